/*
 * Checks a tar archive header by header, extracts it with the system's tar into a fresh folder,
 * and removes such folders again. UnpackUpdate drives the sequence: CheckTarMembers fills the
 * member list, ChooseInstaller picks from it, MakeUnpackFolder creates the target, and only then
 * does tar run. The order matters, since a refusal during the first two steps leaves nothing on
 * disk to undo, while a later failure must remove the folder. Removal works through open folder
 * descriptors and does not follow symbolic links, and RemovePreviousUnpackFolder adds a test of
 * name, type and owner before it deletes.
 */
#include "updateunpack.h"

#include "base/desktopopen.h"
#include "base/fileio.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <new>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bounds the recursion of RemoveBelow, where each level keeps two descriptors open while it works
// on the level below.
enum { kRemoveMaxDepth = 512 };

// An octal field as tar writes it: optional spaces, digits, then a space
// or NUL (or the field's end). False for anything else, the base-256 form
// included.
bool ReadOctal(const u8* field, u32 width, u64& out)
{
    u32 i = 0;
    while (i < width && field[i] == ' ')
        ++i;
    u64 value = 0;
    u32 digits = 0;
    for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i, ++digits) {
        // Tested before the multiplication: a value below 2^60 gives at most 2^63 - 1 after one
        // more digit, so it cannot wrap.
        if (value >> 60)
            return false;
        value = value * 8 + (u64)(field[i] - '0');
    }
    // "0000644" followed by NUL gives 420. A blank field has no digits and fails, and so does
    // "12x", whose digits end at neither a space nor NUL.
    if (!digits || (i < width && field[i] != ' ' && field[i] != 0))
        return false;
    out = value;
    return true;
}

bool IsZeroBlock(const u8* block)
{
    for (u32 i = 0; i < kTarBlock; ++i)
        if (block[i])
            return false;
    return true;
}

bool ChecksumMatches(const u8* block)
{
    u64 stored = 0;
    if (!ReadOctal(block + 148, 8, stored))
        return false;
    u64 plain = 0;
    i64 sign = 0;
    for (u32 i = 0; i < kTarBlock; ++i) {
        // The checksum field, bytes 148 to 155, counts as eight spaces, since the sum was formed
        // before it was filled in.
        const u8 c = (i >= 148 && i < 156) ? (u8)' ' : block[i];
        plain += c;
        sign += (i8)c;
    }
    // Some old tar programs summed signed bytes. The two sums differ only when a header holds
    // bytes above 127, and either one is accepted.
    return stored == plain || (i64)stored == sign;
}

// The bytes of a fixed field up to its first NUL.
u32 FieldLength(const u8* field, u32 width)
{
    // A name that fills its field has no NUL, so the full width is the length and strlen must not
    // be used on the field.
    const void* nul = memchr(field, 0, width);
    return nul ? (u32)((const u8*)nul - field) : width;
}

// Skips leading "./" parts.
const char* SkipDotParts(const char* name)
{
    while (name[0] == '.' && name[1] == '/')
        name += 2;
    // Extra slashes go too, so ".//setup" becomes "setup"; "./" alone becomes an empty text.
    while (*name == '/')
        ++name;
    return name;
}

bool HasParentPart(const char* name)
{
    for (const char* p = name; *p;) {
        const char* slash = strchr(p, '/');
        const size_t n = slash ? (size_t)(slash - p) : strlen(p);
        // Only a whole part counts: "a/../b" is caught, "a..b" is not.
        if (n == 2 && p[0] == '.' && p[1] == '.')
            return true;
        p += n;
        while (*p == '/')
            ++p;
    }
    return false;
}

bool RemoveBelow(int folder, int depth)
{
    if (depth > kRemoveMaxDepth)
        return false;
    // closedir also closes the descriptor given to fdopendir. The duplicate is spent on that, and
    // the caller's folder stays open for the calls relative to it.
    const int listing = dup(folder);
    if (listing < 0)
        return false;
    DIR* dir = fdopendir(listing);
    if (!dir) {
        close(listing);
        return false;
    }
    bool ok = true;
    while (struct dirent* e = readdir(dir)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
            continue;
        struct stat st;
        // Looks at the entry itself, so a link to a folder is unlinked below as a file and its
        // target is not entered.
        if (fstatat(folder, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            const int sub = openat(folder, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                ok = false;
                continue;
            }
            // A folder the owner may not list or change is opened up first.
            fchmod(sub, 0700);
            // The call stands before "&& ok" so that it runs even after an earlier failure: as
            // much as possible is removed, and ok only remembers that something stayed.
            ok = RemoveBelow(sub, depth + 1) && ok;
            close(sub);
            ok = unlinkat(folder, e->d_name, AT_REMOVEDIR) == 0 && ok;
        } else {
            ok = unlinkat(folder, e->d_name, 0) == 0 && ok;
        }
    }
    closedir(dir);
    return ok;
}

} // namespace

bool CheckTarMembers(cFileIOTarget* archive, sTarMemberList& out, sRefusal& why)
{
    why.Clear();
    const i64 size = archive ? archive->GetSize() : -1;
    if (size < kTarBlock || !archive->Seek(0))
        return why.Set(kUnpackNotTar, "the archive is shorter than one tar block");
    u8 block[kTarBlock];
    i64 pos = 0;
    for (;;) {
        // pos is the start of a header and stays a multiple of 512. This test also keeps size -
        // pos - kTarBlock from going negative further down.
        if (pos + kTarBlock > size)
            return why.Set(kUnpackNotTar, "the archive ends without its end blocks");
        if (!archive->Seek(pos) || !archive->ReadExact(block, kTarBlock))
            return why.Set(kUnpackNotTar, "the archive cannot be read");
        if (IsZeroBlock(block))
            break;
        if (!ChecksumMatches(block))
            return why.Set(kUnpackNotTar, "a member header's checksum does not match");
        u64 mode = 0, length = 0;
        if (!ReadOctal(block + 100, 8, mode) || !ReadOctal(block + 124, 12, length))
            return why.Set(kUnpackNotTar, "a member header's mode or size is not octal");
        const u8 type = block[156];
        // Such a header changes the name tar uses for a later member, so the names checked here
        // would not be the names written.
        if (type == 'L' || type == 'K' || type == 'x' || type == 'g' || type == 'X')
            return why.Set(kUnpackRenamingHeader, "a long-name or extended header would rename members");
        if (type == '1' || type == '2')
            return why.Set(kUnpackLink, "a member is a link");
        if (type == '3' || type == '4' || type == '6')
            return why.Set(kUnpackDevice, "a member is a device or a FIFO");
        // A NUL type is the older mark for a regular file.
        if (type != '0' && type != 0 && type != '5')
            return why.Set(kUnpackOtherType, "a member is neither a regular file nor a folder");
        // ustar keeps a name prefix beside the name.
        char name[160 + 1 + 100 + 1];
        u32 n = 0;
        if (!memcmp(block + 257, "ustar", 5)) {
            // The prefix holds at most 155 bytes and the name 100; with the slash and the final
            // NUL that is 257, within the 262 of the buffer.
            const u32 p = FieldLength(block + 345, 155);
            if (p) {
                memcpy(name, block + 345, p);
                n = p;
                name[n++] = '/';
            }
        }
        const u32 m = FieldLength(block, 100);
        memcpy(name + n, block, m);
        n += m;
        name[n] = 0;
        if (!m || strlen(name) != n)
            return why.Set(kUnpackNotTar, "a member has no name");
        if (name[0] == '/')
            return why.Set(kUnpackAbsoluteName, "a member's name is absolute");
        if (HasParentPart(name))
            return why.Set(kUnpackParentName, "a member's name holds \"..\"");
        // Contents fill whole blocks: 1000 bytes take 1024, and 0 bytes take none. The next header
        // follows directly after them.
        const u64 padded = (length + kTarBlock - 1) / kTarBlock * kTarBlock;
        if (length > (u64)size || padded > (u64)(size - pos - kTarBlock))
            return why.Set(kUnpackSizeOutside, "a member's bytes reach past the archive's end");
        sTarMember* member = out.Append(new (std::nothrow) sTarMember());
        if (!member)
            return why.Set(kUnpackNotTar, "no memory for the member list");
        member->name.Assign(name);
        member->isFolder = type == '5';
        member->mode = (u32)(mode & 07777);
        member->size = length;
        pos += kTarBlock + (i64)padded;
    }
    return true;
}

const sTarMember* ChooseInstaller(const sTarMemberList& members)
{
    for (const sTarMember* m = members.first; m; m = m->next) {
        // 0100 is the owner's execute bit; the mode comes from the header, so UnpackUpdate looks
        // at the extracted file again.
        if (m->isFolder || !(m->mode & 0100) || !m->name.Get())
            continue;
        // "./setup" counts as top level, "bin/setup" does not.
        const char* rest = SkipDotParts(m->name.Get());
        if (*rest && !strchr(rest, '/'))
            return m;
    }
    return 0;
}

bool MakeUnpackFolder(_guardchar<char>& out, const char* parent)
{
    static const char kName[] = "/vrksopkg.XXXXXX";
    out.Free();
    _growbuf<char> path;
    // sizeof kName includes the NUL, which ends the joined path for mkdtemp.
    if (!parent || !path.Append(parent, (i64)strlen(parent)) || !path.Append(kName, (i64)sizeof kName))
        return false;
    // mkdtemp replaces the six X in place and creates the folder with mode 0700, so name and
    // folder come from one step.
    if (!mkdtemp(path.data))
        return false;
    out.Assign(path.data);
    return out.Get() != 0;
}

bool RemoveFolderTree(const char* path)
{
    if (!path)
        return false;
    const int folder = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A folder that is already gone counts as removed; any other failure to open it does not.
    if (folder < 0)
        return errno == ENOENT;
    const bool ok = RemoveBelow(folder, 0);
    close(folder);
    // rmdir comes first so that it is tried even when something below could not be removed.
    return rmdir(path) == 0 && ok;
}

bool RemovePreviousUnpackFolder(const char* path, const char* parent)
{
    static const char kPrefix[] = "/vrksopkg.";
    const u32 prefixLength = sizeof kPrefix - 1;
    if (!path || !parent)
        return false;
    const u32 n = (u32)strlen(parent);
    const char* name = path + n;
    // With parent "/tmp", the rest must be "/vrksopkg." plus exactly six characters, 16 in all,
    // without a further slash. The prefix comparison stands first because name lies inside path
    // only when path begins with parent.
    if (strncmp(path, parent, n) != 0 || strlen(name) != prefixLength + 6 || memcmp(name, kPrefix, prefixLength) != 0 ||
        strchr(name + prefixLength, '/') || strstr(name, ".."))
        return false;
    struct stat st;
    // lstat does not follow a link, so a link with a fitting name fails the folder test.
    if (lstat(path, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return false;
    return RemoveFolderTree(path);
}

bool UnpackUpdate(const char* archivePath, sTarMemberList& members, _guardchar<char>& folder,
                  _guardchar<char>& installer, sRefusal& why, const char* parent)
{
    folder.Free();
    installer.Free();
    members.Clear();
    {
        // The block ends the archive object's life before tar opens the same file by its path.
        cFileIO archive;
        if (!archivePath || !archive.OpenRegular(archivePath))
            return why.Set(kUnpackNotTar, "the archive cannot be opened");
        if (!CheckTarMembers(&archive, members, why))
            return false;
    }
    // chosen points into members, so the list must stay unchanged until its name is used after the
    // extraction.
    const sTarMember* chosen = ChooseInstaller(members);
    if (!chosen)
        return why.Set(kUnpackNoInstaller, "the archive holds no executable file at its top level");
    if (!MakeUnpackFolder(folder, parent))
        return why.Set(kUnpackNoFolder, "no private folder could be made");
    // --no-overwrite-dir: a "./" member must not open the private folder up.
    char* argv[] = {(char*)"/bin/tar",           (char*)"-x",
                    (char*)"--no-same-owner",    (char*)"--no-same-permissions",
                    (char*)"--no-overwrite-dir", (char*)"-C",
                    (char*)folder.Get(),         (char*)"-f",
                    (char*)archivePath,          0};
    const pid_t pid = RunProgramArgv(argv, 0, 0);
    // Any result but 0 counts as failure, and tar may take up to 600000 ms. A partly filled folder
    // is removed, and folder is emptied so the caller gets no stale path.
    if (pid < 0 || WaitForProgram(pid, kUnpackTarTimeoutMs) != 0) {
        RemoveFolderTree(folder.Get());
        folder.Free();
        return why.Set(kUnpackExtractFailed, "tar could not extract the archive");
    }
    // What tar wrote must still be that member: a regular executable file.
    _growbuf<char> path;
    // The same skipping as in ChooseInstaller, so "./setup" becomes folder + "/setup". The last
    // Append takes one byte more than strlen, the NUL that lstat needs.
    const char* rest = SkipDotParts(chosen->name.Get());
    struct stat st;
    if (!path.Append(folder.Get(), (i64)strlen(folder.Get())) || !path.Append("/", 1) ||
        !path.Append(rest, (i64)strlen(rest) + 1) || lstat(path.data, &st) != 0 || !S_ISREG(st.st_mode) ||
        !(st.st_mode & S_IXUSR)) {
        RemoveFolderTree(folder.Get());
        folder.Free();
        return why.Set(kUnpackNoInstaller, "the chosen installer is not an executable file after extraction");
    }
    installer.Assign(path.data);
    return true;
}
