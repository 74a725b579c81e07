/*
 * Finds the command block in a program file, reads what it asks for, and writes a program file
 * back without its arming. Byte 0 of the block selects the path: the two armed modes yield a
 * package path and offset, and blank yields none. The restoring copy runs through the file once,
 * front to back, taking bytes from the file, from the block's records or from a blank block.
 * Functions without a block parameter pass the running program's block to those that take one.
 */
#include "commandblock.h"

#include "appicons.h"

#include "base/byteorder.h"
#include "base/fileio.h"
#include "base/growbuf.h"
#include "base/strutil.h"

#include <string.h>

// The block itself, in writable data so that it lies in the program file
// where arming finds it.
__attribute__((used, section(".data"))) u8 gCommandBlock[kCommandBlockSize] = KV_CMD_BLANK_HEAD;

namespace {

// Reads go through a pointer the compiler cannot see through, so that no
// read of the block is folded into the blank block's constant bytes.
const u8* volatile gBlockRef = gCommandBlock;

// The largest program file FindCommandBlock reads into memory.
const i64 kMaxProgramSize = (i64)1 << 30;
const u32 kCopyPiece = 65536;

// Copies count bytes from the source's position to the target.
bool CopyBytes(cFileIO& source, cFileIOTarget* target, u64 count, u8* buffer)
{
    // Works in pieces of the buffer's size: 150000 bytes go as 65536, 65536 and 18928. On failure
    // the pieces already written stay in the target.
    while (count > 0) {
        u32 n = count > kCopyPiece ? kCopyPiece : (u32)count;
        if (!source.ReadExact(buffer, n) || !target->WriteExact(buffer, n))
            return false;
        count -= n;
    }
    return true;
}

bool WriteBlankBlock(cFileIOTarget* target)
{
    // Built from the constants and not copied from gCommandBlock, which may be armed.
    u8 blank[kCommandBlockSize];
    memset(blank, 0, sizeof blank);
    memcpy(blank, KV_CMD_BLANK_HEAD, kCmdBlankHeadSize);
    return target->WriteExact(blank, sizeof blank);
}

} // namespace

const u8* GetCommandBlock()
{
    return gBlockRef;
}

bool IsBlankCommandBlock(const u8* block)
{
    return block && !memcmp(block, KV_CMD_BLANK_HEAD, kCmdBlankHeadSize) &&
           IsAllZero(block + kCmdBlankHeadSize, kCommandBlockSize - kCmdBlankHeadSize);
}

bool IsCommandBlockBlank()
{
    return IsBlankCommandBlock(GetCommandBlock());
}

i64 FindCommandBlock(cFileIOTarget* stream)
{
    if (!IsCommandBlockBlank() || !stream)
        return -1;
    const i64 size = stream->GetSize();
    if (size < kCommandBlockSize || size > kMaxProgramSize || !stream->Seek(0))
        return -1;
    _growbuf<u8> data;
    u8* bytes = data.Extend(size);
    if (!bytes)
        return -1;
    for (i64 done = 0; done < size;) {
        u32 n = size - done > (i64)kCopyPiece ? kCopyPiece : (u32)(size - done);
        if (!stream->ReadExact(bytes + done, n))
            return -1;
        done += n;
    }
    // A block must end before the last byte of the stream: with a size of 8193 only position 0 is
    // tried. The memchr length keeps the same bound, so the full compare of a hit stays inside the
    // buffer.
    for (i64 p = 0; p + kCommandBlockSize < size; ++p) {
        const u8* hit = (const u8*)memchr(bytes + p, kCmdModeBlank, (size_t)(size - kCommandBlockSize - p));
        if (!hit)
            break;
        // Jumps to the hit; if it is no blank block, the loop's increment goes on one byte after
        // it.
        p = hit - bytes;
        if (IsBlankCommandBlock(hit))
            return p;
    }
    return -1;
}

bool ResolveCommandBlock(const char* programPath, _guardchar<char>& packagePath, u32& packageOffset)
{
    return ResolveCommandBlockOf(GetCommandBlock(), programPath, packagePath, packageOffset);
}

bool ResolveCommandBlockOf(const u8* block, const char* programPath, _guardchar<char>& packagePath, u32& packageOffset)
{
    if (!block)
        return false;
    if (block[0] == kCmdModeOwnFile) {
        if (!programPath || GetPathType(programPath) != kPathFile)
            return false;
        packagePath.Assign(programPath);
    } else if (block[0] == kCmdModeNamedFile) {
        const char* text = (const char*)block + kCmdPathField;
        // The limit of 255 ends a name without a terminator at byte 255, just before the package
        // offset at 256.
        const u64 length = strnlen(text, kCmdPathMax);
        if (length == 0)
            return false;
        // A "./" name is relative to the program's folder, not to the working directory. With
        // /opt/a/setup and ./b.pkg the slash is at 6, folder is 7, and the joined path
        // /opt/a/b.pkg gets its terminator at 7 + 7 - 2 = 12.
        if (length >= 2 && text[0] == '.' && text[1] == '/') {
            const char* slash = programPath ? strrchr(programPath, '/') : 0;
            if (!slash)
                return false;
            const u64 folder = (u64)(slash - programPath) + 1;
            char path[4096 + kCmdPathMax + 1];
            if (folder >= 4096)
                return false;
            memcpy(path, programPath, (size_t)folder);
            memcpy(path + folder, text + 2, (size_t)(length - 2));
            path[folder + length - 2] = 0;
            if (GetPathType(path) != kPathFile)
                return false;
            packagePath.Assign(path);
        } else {
            // Any other name is taken as it stands; unlike the two cases above, it is not checked
            // here to be an existing file.
            packagePath.AssignN(text, length);
        }
    } else {
        return false;
    }
    packageOffset = LoadLE32(block + kCmdPackageOffsetField);
    return packagePath.Get() != 0;
}

bool WriteCleanManagerCopy(const char* programPath, cFileIOTarget* target)
{
    if (!target || !programPath)
        return false;
    cFileIO icon;
    if (icon.Create(KV_MANAGER_ICON_PATH, kFileWrite)) {
        u32 size = 0;
        const u8* png = GetManagerIconPng(size);
        icon.WriteExact(png, size);
        icon.Close();
    }
    return WriteCleanCopyOf(GetCommandBlock(), programPath, target);
}

bool WriteCleanCopyOf(const u8* block, const char* programPath, cFileIOTarget* target)
{
    if (!block || !target || !programPath)
        return false;
    if (block[0] != kCmdModeBlank && block[0] != kCmdModeOwnFile && block[0] != kCmdModeNamedFile)
        return false;
    cFileIO program;
    if (!program.Open(programPath, kFileRead))
        return false;
    const i64 size = program.GetSize();
    if (size < 0 || !program.Seek(0))
        return false;
    _growbuf<u8> piece;
    u8* buffer = piece.Extend(kCopyPiece);
    if (!buffer)
        return false;
    // A blank block means that nothing was patched, so the whole file is copied as it is and the
    // record fields are not read.
    if (block[0] == kCmdModeBlank)
        return CopyBytes(program, target, (u64)size, buffer);

    const u64 cleanSize = LoadLE32(block + kCmdCleanSizeField);
    const u64 blockOffset = LoadLE32(block + kCmdBlockOffsetField);
    // The file may be longer than cleanSize, as with an appended package; the final copy stops at
    // cleanSize and leaves the rest out.
    if ((u64)size < cleanSize)
        return false;
    // Every record lies within the clean size and outside the block, and
    // the block itself is restored: a copy that kept the armed block
    // would install its package at every start.
    if (blockOffset + kCommandBlockSize > cleanSize)
        return false;
    const u8* record = block + kCmdRecordsField;
    u64 budget = kCmdRecordsSize;
    // p is how far the output has got, as a position in the file. With cleanSize 20000, a record
    // of 4 bytes at 100 and the block at 5000, the copy takes 0 to 99, writes the 4 record bytes,
    // takes 104 to 4999, writes 8192 blank bytes and takes the last 6808 from 13192.
    u64 p = 0;
    bool blockRestored = false;
    for (;;) {
        // The budget is checked before the head is read, so parsing cannot leave the record area.
        // The seek is needed on each turn because replaced bytes are written without being read
        // from the file.
        if (budget < kCmdRecordHead || !program.Seek((i64)p))
            return false;
        const u32 offset = LoadLE32(record);
        const u32 length = LoadLE16(record + 4);
        if (length + kCmdRecordHead > budget)
            return false;
        if (offset == kCmdRecordsEnd)
            return blockRestored && CopyBytes(program, target, cleanSize - p, buffer);
        // Records must come in ascending order without overlap, since the output cannot go back.
        // The sum is made in 64 bits so that a large offset does not wrap past the check.
        if (offset < p || offset + (u64)length > cleanSize)
            return false;
        if (!CopyBytes(program, target, offset - p, buffer))
            return false;
        p = offset;
        // The block has a record of its own, with length 0, that marks where the blank one goes;
        // without it the end record is refused.
        if (offset == blockOffset) {
            if (length != 0 || !WriteBlankBlock(target))
                return false;
            p += kCommandBlockSize;
            blockRestored = true;
        } else {
            // A record may touch the block but not reach into it: one that starts 4 bytes before
            // it may have length 4, not 5.
            if (offset + (u64)length > blockOffset && offset < blockOffset + kCommandBlockSize)
                return false;
            if (length && !target->WriteExact(record + kCmdRecordHead, length))
                return false;
            p += length;
        }
        budget -= kCmdRecordHead + length;
        record += kCmdRecordHead + length;
    }
}
