/*
 * Builds a Windows shell link (.lnk) in memory and writes it to disk in one go. CreateShellLink
 * checks its paths, then appends the header, target ID list, link info, strings and closing block
 * to one growing byte buffer, in the order the format fixes. Sizes that are known only once a part
 * is complete are first written as zero and patched in afterwards. Failed appends are not tested
 * one by one: the buffer remembers them, and its state is tested before the file is created.
 */
#include "shelllink.h"

#include "base/buffers"
#include "base/byteorder.h"
#include "base/casemap.h"
#include "base/datetime.h"
#include "base/fileio.h"
#include "base/growbytes.h"

#include <string.h>

namespace {

// Little-endian bytes put together.
class cBytes : public cGrowBytes {
public:
    void U8(u8 v) { Add(&v, 1); }
    void U16(u32 v)
    {
        u8 b[2];
        StoreLE16(b, (u16)v);
        Add(b, 2);
    }
    void U32(u32 v)
    {
        u8 b[4];
        StoreLE32(b, v);
        Add(b, 4);
    }
    void U64(u64 v)
    {
        U32((u32)v);
        U32((u32)(v >> 32));
    }
    void Zeros(u64 n)
    {
        for (u64 i = 0; i < n; ++i)
            U8(0);
    }
    // Overwrites a placeholder already in the buffer. It does nothing once an append has failed or
    // when the field would reach past the end, so callers need no check of their own.
    void PutU16At(u64 at, u32 v)
    {
        if (Ok() && at + 2 <= Length())
            StoreLE16(Data() + at, (u16)v);
    }
    void PutU32At(u64 at, u32 v)
    {
        if (Ok() && at + 4 <= Length())
            StoreLE32(Data() + at, v);
    }
};

const u8 kLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                           0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
// The computer folder, 20D04FE0-3AEA-1069-A2D8-08002B30309D.
const u8 kComputerClsid[16] = {0xE0, 0x4F, 0xD0, 0x20, 0xEA, 0x3A, 0x69, 0x10,
                               0xA2, 0xD8, 0x08, 0x00, 0x2B, 0x30, 0x30, 0x9D};

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// A text as UTF-16 units, at most 65535 of them.
bool Wide(const char* text, _guardchar<wchar16>& out, u64& units)
{
    Utf8ToWide(text ? text : "", -1, out);
    units = GuardTextLength(out.Get());
    // Counted strings store their length in 16 bits, hence the limit.
    return out.Get() && units < 65536;
}

// One file or folder item of the target ID list: the short entry with an
// 8.3-style ASCII name and an extension block holding the name in UTF-16.
bool AddPathItem(cBytes& b, const char* name, u64 length, bool folder, u32 size)
{
    _guardchar<char> part;
    part.AssignN(name, length);
    _guardchar<wchar16> wide;
    u64 units = 0;
    if (!part.Get() || !Wide(part.Get(), wide, units))
        return false;
    const u64 start = b.Length();
    // Placeholder for the item size, patched at the end of the function.
    b.U16(0);
    b.U8(folder ? 0x31 : 0x32);
    b.U8(0);
    b.U32(folder ? 0 : size);
    b.U32(0); // modification date and time
    b.U16(folder ? kLnkAttrDirectory : kLnkAttrArchive);
    u64 shortLength = 0;
    for (u64 i = 0; i < length; ++i) {
        u8 c = (u8)name[i];
        // Works on bytes, so a non-ASCII character gives one underscore for each of its UTF-8
        // bytes; the exact name follows in UTF-16.
        b.U8(c >= 0x20 && c < 0x7F ? (u8)ToUpperChar((char)c) : '_');
        ++shortLength;
    }
    b.U8(0);
    // The extension block must start at an even offset. "ab" and its terminator take 3 bytes and
    // get one pad byte; "abc" takes 4 and gets none.
    if ((shortLength + 1) % 2)
        b.U8(0);
    const u64 block = b.Length();
    b.U16(0);
    b.U16(3);
    b.U32(0xBEEF0004u);
    b.U32(0); // creation date and time
    b.U32(0); // access date and time
    b.U16(0x14);
    for (u64 i = 0; i < units; ++i)
        b.U16(wide.Get()[i]);
    b.U16(0);
    // The block ends with its own offset inside the item. For "ab" that is 14 fixed bytes plus 4
    // for the padded name, so 18.
    b.U16((u32)(block - start));
    // Both sizes are 16-bit fields, and a longer item would be cut silently by the patches below.
    if (b.Length() - start > 0xFFFF)
        return false;
    b.PutU16At(block, (u32)(b.Length() - block));
    b.PutU16At(start, (u32)(b.Length() - start));
    return true;
}

// Writes the count of UTF-16 units and then the units, without a terminator. Null text becomes a
// count of 0.
bool AddCountedString(cBytes& b, const char* text)
{
    _guardchar<wchar16> wide;
    u64 units = 0;
    if (!Wide(text, wide, units))
        return false;
    b.U16((u32)units);
    for (u64 i = 0; i < units; ++i)
        b.U16(wide.Get()[i]);
    return true;
}

} // namespace

bool CreateShellLink(const char* linkPath, const char* targetPath, const char* workingFolder, const char* iconFile,
                     u32 iconIndex, const char* description, u8 runAsUser, const char* arguments)
{
    if (!linkPath || !*linkPath || !targetPath)
        return false;
    const char drive = (char)ToUpperChar(targetPath[0]);
    // An empty path fails on the drive letter, before its second character is read.
    if (drive < 'A' || drive > 'Z' || targetPath[1] != ':')
        return false;
    const u32 kind = GetPathType(targetPath);
    if (kind != kPathFile && kind != kPathFolder)
        return false;
    if (workingFolder && GetPathType(workingFolder) != kPathFolder)
        return false;
    if (iconFile && GetPathType(iconFile) != kPathFile)
        return false;
    sFileInfo info;
    u32 size = 0;
    // The field has 32 bits, so larger files are recorded as 0xFFFFFFFF. Folders keep 0.
    if (kind == kPathFile && GetFileInfo(targetPath, info))
        size = info.size > 0xFFFFFFFFu ? 0xFFFFFFFFu : (u32)info.size;

    // Each optional flag must match a string written near the end, since a reader finds the
    // strings by these flags alone.
    u32 flags = kLnkHasLinkTargetIdList | kLnkHasLinkInfo | kLnkIsUnicode | kLnkEnableTargetMetadata;
    if (runAsUser)
        flags |= kLnkRunAsUser;
    if (description)
        flags |= kLnkHasName;
    if (workingFolder)
        flags |= kLnkHasWorkingDir;
    if (arguments)
        flags |= kLnkHasArguments;
    if (iconFile)
        flags |= kLnkHasIconLocation;

    cBytes b;
    // Unix seconds turned into 100-nanosecond ticks and moved to the FILETIME epoch.
    const u64 now = kFileTimeUnixEpoch + (u64)TimeNow() * 10000000ull;
    b.U32(kLnkHeaderSize);
    b.Add(kLinkClsid, 16);
    b.U32(flags);
    b.U32(kind == kPathFolder ? kLnkAttrDirectory : kLnkAttrArchive);
    b.U64(now);
    b.U64(now);
    b.U64(now);
    b.U32(size);
    b.U32(iconIndex);
    b.U32(1); // show normally
    b.U16(0); // no hot key
    b.Zeros(10);

    // The ID list: the computer, the drive, then one item per component.
    const u64 listStart = b.Length();
    // Size of the whole list, patched after the last item.
    b.U16(0);
    b.U16(0x14);
    b.U8(0x1F);
    b.U8(0x50);
    b.Add(kComputerClsid, 16);
    b.U16(0x19);
    b.U8(0x2F);
    const char root[3] = {drive, ':', '\\'};
    b.Add(root, 3);
    // Fills the drive item up to its stated 25 bytes: 6 are written above, 19 zeros follow.
    b.Zeros(0x19 - 6);
    const char* p = targetPath + 2;
    for (;;) {
        while (IsSeparator(*p))
            ++p;
        if (!*p)
            break;
        const char* end = p;
        while (*end && !IsSeparator(*end))
            ++end;
        // Looks past the separators so that a trailing one does not hide the last component.
        // "C:\Apps\tool.exe" gives a folder item "Apps" and a file item "tool.exe"; "C:\" gives
        // none.
        const char* rest = end;
        while (IsSeparator(*rest))
            ++rest;
        const bool last = !*rest;
        if (!AddPathItem(b, p, (u64)(end - p), last ? kind == kPathFolder : true, size))
            return false;
        p = end;
    }
    // An item of size zero ends the list. The list size counts it but not the size field itself.
    b.U16(0);
    if (b.Length() - listStart - 2 > 0xFFFF)
        return false;
    b.PutU16At(listStart, (u32)(b.Length() - listStart - 2));

    // The link info: a fixed volume and the local path with backslashes.
    const u64 infoStart = b.Length();
    b.U32(0);
    b.U32(0x1C);
    b.U32(1); // a volume and a local base path
    b.U32(0x1C);
    // The local path follows the 28-byte header and the 17-byte volume record, at offset 45.
    b.U32(0x1C + 17);
    b.U32(0);
    b.U32(0);
    b.U32(17);
    b.U32(kLnkDriveFixed);
    b.U32(0);
    b.U32(0x10);
    b.U8(0);
    for (const char* q = targetPath; *q; ++q)
        b.U8(*q == '/' ? '\\' : (u8)*q);
    b.U8(0);
    // Offset 24 holds the position of the common path suffix, which is the empty string written
    // next.
    b.PutU32At(infoStart + 24, (u32)(b.Length() - infoStart));
    b.U8(0);
    b.PutU32At(infoStart, (u32)(b.Length() - infoStart));

    _guardchar<char> work, icon;
    if (workingFolder) {
        work.Assign(workingFolder);
        for (char* q = work.Get(); q && *q; ++q)
            if (*q == '/')
                *q = '\\';
    }
    if (iconFile) {
        icon.Assign(iconFile);
        for (char* q = icon.Get(); q && *q; ++q)
            if (*q == '/')
                *q = '\\';
    }
    // The order is fixed by the format: description, working folder, arguments, icon. A null
    // argument writes nothing, while an empty one still writes a zero count because its flag is
    // set.
    if ((description && !AddCountedString(b, description)) || (workingFolder && !AddCountedString(b, work.Get())) ||
        (arguments && !AddCountedString(b, arguments)) || (iconFile && !AddCountedString(b, icon.Get())))
        return false;
    b.U32(0); // no extra data
    if (!b.Ok() || b.Length() > 0xFFFFFFFFu)
        return false;
    cFileIO file;
    if (!file.Create(linkPath, kFileWrite))
        return false;
    const bool written = file.WriteExact(b.Data(), (u32)b.Length());
    file.Close();
    return written;
}
