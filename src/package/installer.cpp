/*
 * Builds the self-extracting installer and reads back the digests such a file carries. MakeVerb
 * turns a scenario into a package and passes it to WriteInstaller, which works in a temporary
 * file: it writes the script with its block positions filled in, then both builds, hashed as they
 * are copied, then the package, and finally goes back to put the digests into the script and
 * renames the file to the target. Positions are fixed before the first write, so a build whose
 * size changes during the copy stops the work. HashEmbeddedBuild and ReadInstallerBuildDigest
 * depend on the same padding and script text.
 */
#include "installer.h"

#include "base/byteorder.h"
#include "base/fileio.h"
#include "base/job.h"
#include "net/crypto/sha2.h"
#include "package/packagefile.h"
#include "package/scenario.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// The build for the machine is extracted into a private temporary folder
// (never a fixed name that another user could replace before the
// privileged start) in large blocks (its blocks, padding included), and
// is started only when its SHA-256 is the one make wrote into the script
// (hashed while the script looks for the privilege tools); every path is
// quoted, and X access is granted to root alone for the time the manager
// runs; an interrupt or any other exit takes the access back and removes
// the extracted program.
const char kInstallerScript[] =
    "#!/bin/sh\n"
    "this_path=\"$(readlink -f \"$0\")\"\n"
    "export this_path\n"
    "export scenario_pos=\"000000000\"\n"
    "echo \"Starting software installation...\"\n"
    "export curr_arch=`uname -m`;\n"
    "if [ \"$curr_arch\" = \"x86_64\" ]; then\n"
    "    export src_pos=\"000000000\";\n"
    "    export src_count=\"000000000\";\n"
    "    export src_sha256=\"" KV_INSTALLER_DIGEST_X64 "\";\n"
    "    echo \"Assuming 64bit Linux\"\n"
    "else\n"
    "    export src_pos=\"000000000\";\n"
    "    export src_count=\"000000000\";\n"
    "    export src_sha256=\"" KV_INSTALLER_DIGEST_I386 "\";\n"
    "    echo \"Assuming 32bit Linux\"\n"
    "fi\n"
    "echo \"Unpacking software manager...\"\n"
    "x_granted=\"\"\n"
    "tmp_dir=\"\"\n"
    "take_back() {\n"
    "    if [ -n \"$x_granted\" ]; then\n"
    "        xhost -SI:localuser:root\n"
    "        x_granted=\"\"\n"
    "    fi\n"
    "    if [ -n \"$tmp_dir\" ]; then\n"
    "        rm -rf \"$tmp_dir\"\n"
    "    fi\n"
    "}\n"
    "trap take_back EXIT\n"
    "trap 'exit 129' HUP\n"
    "trap 'exit 130' INT\n"
    "trap 'exit 143' TERM\n"
    "tmp_dir=\"$(mktemp -d \"${TMPDIR:-/tmp}/kavrin.XXXXXXXXXX\")\"\n"
    "if [ \"$?\" -ne \"0\" ] || [ -z \"$tmp_dir\" ]; then\n"
    "    echo \"Failed creating a temporary file for Software Manger\"\n"
    "    exit 1\n"
    "fi\n"
    "tmp_bin=\"$tmp_dir/kavrin\"\n"
    "src_skip=${src_pos#\"${src_pos%%[!0]*}\"}\n"
    "src_blocks=${src_count#\"${src_count%%[!0]*}\"}\n"
    "dd if=\"$0\" of=\"$tmp_bin\" bs=1048576 iflag=skip_bytes,count_bytes skip=$((${src_skip:-0} * 32))"
    " count=$((${src_blocks:-0} * 32)) 2>/dev/null\n"
    "if [ \"$?\" -ne \"0\" ]; then\n"
    "    echo \"Failed unpacking Software Manager\"\n"
    "    echo \"Re-download package from the vendor!\"\n"
    "    exit 1\n"
    "fi\n"
    "sha256sum \"$tmp_bin\" > \"$tmp_dir/sum\" 2>/dev/null &\n"
    "sum_job=$!\n"
    "chmod +x \"$tmp_bin\"\n"
    "if [ \"$?\" -ne \"0\" ]; then\n"
    "    echo \"Failed setting permissions on Software Manger\"\n"
    "    echo \"Re-download package from the vendor!\"\n"
    "    exit 1\n"
    "fi\n"
    "gksudo_path=`which gksudo 2>/dev/null`\n"
    "kdesudo_path=`which kdesudo 2>/dev/null`\n"
    "wait \"$sum_job\"\n"
    "src_sum=\"\"\n"
    "read src_sum < \"$tmp_dir/sum\"\n"
    "if [ \"${src_sum%% *}\" != \"$src_sha256\" ]; then\n"
    "    echo \"The unpacked Software Manager is damaged\"\n"
    "    echo \"Re-download package from the vendor!\"\n"
    "    exit 1\n"
    "fi\n"
    "if [ -x \"$gksudo_path\" ]; then\n"
    "    echo \"Stating Software Manager via gksudo\"\n"
    "    gksudo -D \"VRK Software Manager\" \"$tmp_bin\" install \"$this_path\" \"$scenario_pos\"\n"
    "elif [ -x \"$kdesudo_path\" ]; then\n"
    "    echo \"Stating Software Manager via kdesudo\"\n"
    "    kdesudo \"$tmp_bin\" install \"$this_path\" \"$scenario_pos\"\n"
    "else\n"
    "    echo \"Trying to start Software Manager via sudo\"\n"
    "    x_granted=1\n"
    "    xhost +SI:localuser:root\n"
    "    sudo \"$tmp_bin\" version\n"
    "    if [ \"$?\" -ne \"0\" ]; then\n"
    "        echo \"Failed. Starting software manager as it is...\"\n"
    "        \"$tmp_bin\" install \"$this_path\" \"$scenario_pos\"\n"
    "    else\n"
    "        sudo \"$tmp_bin\" install \"$this_path\" \"$scenario_pos\"\n"
    "    fi\n"
    "fi\n"
    "export rc=$?\n"
    "take_back\n"
    "echo \"Software Manager is exited with code $rc\"\n"
    "exit $rc\n"
    "######\n";

namespace {

// Prints with fputs, so percent signs in a scenario's report come out as they are. The flush shows
// progress at once even when stdout is a pipe and fully buffered. The text must not be null;
// MakeVerb passes an empty string instead.
void Say(const char* text)
{
    fputs(text, stdout);
    fflush(stdout);
}

// The format goes straight to printf, so it has to be a fixed text with one %s; the path is plain
// data and may hold percent signs.
void SayPath(const char* format, const char* path)
{
    printf(format, path);
    fflush(stdout);
}

// Rounds up to whole blocks: 64 bytes give 2, 65 bytes give (65 + 31) / 32 = 3, and 0 bytes give
// 0.
i64 Blocks(i64 size)
{
    return (size + kInstallerBlock - 1) / kInstallerBlock;
}

// The padding after a part of the given size: "#" and zeros up to the
// next block, or nothing. A build's padding is hashed with it.
bool WritePadding(cFileIOTarget& out, i64 size, sSHA256Ctx* sha = 0)
{
    // For 70 bytes the rest is 6, so 26 bytes follow, a "#" and 25 zeros, and the part ends at 96,
    // the 3 blocks that Blocks counts. The two must agree, or the positions in the script miss
    // their parts.
    const u32 rest = (u32)(size % kInstallerBlock);
    if (!rest)
        return true;
    u8 pad[kInstallerBlock] = {'#'};
    // The script's own padding comes without a context, since no digest covers the script.
    if (sha)
        SHA256Update(sha, pad, kInstallerBlock - rest);
    return out.WriteExact(pad, kInstallerBlock - rest);
}

// Copies a build, hashing what it writes; 1 for a short write, 2 when the
// file did not yield the size it had when it was measured.
int CopyBuild(cFileIO& from, i64 size, cFileIOTarget& out, sSHA256Ctx& sha)
{
    u8 small[kInstallerCopyPiece];
    _typebuf<u8> large;
    u8* piece = small;
    u32 pieceSize = sizeof small;
    // Without the memory for a large piece the small one does the same work.
    if (large.ResizeByteBuffer(kInstallerBuildCopyPiece)) {
        piece = large.data;
        pieceSize = kInstallerBuildCopyPiece;
    }
    i64 copied = 0;
    if (!from.Seek(0))
        return 2;
    for (;;) {
        u32 n = from.Read(piece, pieceSize);
        // A zero count ends the loop without telling why; the comparison with size after the loop
        // decides whether the copy is whole.
        if (n == 0)
            break;
        // Tested before the write: the script already holds positions computed from size, and a
        // build that grew would push whatever follows it off its block.
        if (copied + n > size)
            return 2;
        SHA256Update(&sha, piece, n);
        if (!out.WriteExact(piece, n))
            return 1;
        copied += n;
    }
    return copied == size ? 0 : 2;
}

// Writes exactly 64 characters and no terminator, high half of each byte first: 0x3e becomes "3e".
// The letters must stay lower case, because the script compares the text with sha256sum's output
// as a string.
void HexDigest(const u8* digest, char* hex)
{
    static const char kDigits[] = "0123456789abcdef";
    for (u32 i = 0; i < kInstallerDigestSize; ++i) {
        hex[2 * i] = kDigits[digest[i] >> 4];
        hex[2 * i + 1] = kDigits[digest[i] & 15];
    }
}

// Accepts the digits HexDigest writes and nothing else; upper-case letters give -1 too.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

// The limit is compared in blocks: 999999999 / 32 is 31249999, and that many blocks are 999999968
// bytes, still nine digits. The order of the results is the order in which the fields stand in the
// script.
bool ComputeInstallerFields(i64 scriptLength, i64 x64Size, i64 i386Size, i64* fields)
{
    if (scriptLength < 0 || x64Size < 0 || i386Size < 0)
        return false;
    const i64 s = Blocks(scriptLength);
    const i64 n64 = Blocks(x64Size);
    const i64 n32 = Blocks(i386Size);
    // Every value is at most the package offset, which must fit.
    if (s + n64 + n32 > kInstallerFieldMax / kInstallerBlock)
        return false;
    // The first value is in bytes, the other four in blocks, which the script multiplies by 32. A
    // script of 5000 bytes with builds of 100 (x86-64) and 64 (i386) takes 157, 4 and 2 blocks,
    // giving 5216, 157, 4, 161, 2.
    fields[0] = kInstallerBlock * (s + n64 + n32);
    fields[1] = s;
    fields[2] = n64;
    fields[3] = s + n64;
    fields[4] = n32;
    return true;
}

// Works in three passes, finding the places, checking the values and then writing, so that a false
// answer leaves the script untouched.
bool FillInstallerFields(char* script, i64 length, const i64* values)
{
    char* at[kInstallerFieldCount];
    i64 from = 0;
    for (int i = 0; i < kInstallerFieldCount; ++i) {
        at[i] = 0;
        // The search resumes behind the previous match, so two fields cannot share digits. Fields
        // are known by their nine zeros alone: another such run placed earlier in the script would
        // be taken for one.
        for (i64 k = from; k + kInstallerFieldDigits <= length; ++k) {
            if (memcmp(script + k, "000000000", kInstallerFieldDigits) == 0) {
                at[i] = script + k;
                from = k + kInstallerFieldDigits;
                break;
            }
        }
        if (!at[i])
            return false;
    }
    for (int i = 0; i < kInstallerFieldCount; ++i) {
        if (values[i] < 0 || values[i] > kInstallerFieldMax)
            return false;
    }
    for (int i = 0; i < kInstallerFieldCount; ++i) {
        char digits[16];
        // The range check above makes this exactly nine digits, 5216 becoming "000005216", so the
        // script keeps its length. The script strips the leading zeros before it calculates, as
        // shell arithmetic would read them as octal.
        snprintf(digits, sizeof digits, "%09lld", (long long)values[i]);
        // Copies the digits without snprintf's terminator, which would overwrite the quote behind
        // the field.
        memcpy(at[i], digits, kInstallerFieldDigits);
    }
    return true;
}

namespace {

// The reason of the last failed system call, for the line after an (e) text.
void SayWhy(const char* path, const char* reason)
{
    printf("%s: %s\n", path ? path : "", reason);
    fflush(stdout);
}

// Takes the error as a value because printing may change errno; callers save it before their first
// text.
void SayErrno(const char* path, int err)
{
    SayWhy(path, strerror(err));
}

// Why a build path is not a regular file.
const char* NotAFileReason(const char* path)
{
    // A regular file has no case here, since callers ask after they have found the path to be
    // something else.
    switch (GetPathType(path)) {
    case kPathMissing:
        return "no such file";
    case kPathFolder:
        return "is a folder, not the program file";
    default:
        return "is not a regular file";
    }
}

// The umask of the process, read without changing it for long: make runs
// on one thread when it asks.
u32 CurrentUmask()
{
    // umask has no form that just reads: it sets a mask and returns the old one. The second call
    // puts the old one back.
    const mode_t mask = umask(022);
    umask(mask);
    return (u32)mask;
}

// The installer under construction: a private file in the target's folder
// that becomes the target by a rename once it is complete, and is removed
// on every other path.
class cTempTarget {
public:
    cFileIO file;
    _guardchar<char> path;
    // Set once the rename has succeeded; until then the destructor owns the removal of the file.
    bool renamed;

    cTempTarget() : renamed(false) {}
    // Covers each early return of WriteInstaller. The path stays null when Create failed, so there
    // is nothing to unlink then.
    ~cTempTarget()
    {
        file.Close();
        if (path.Get() && !renamed)
            unlink(path.Get());
    }

    // errno tells why on false.
    bool Create(const char* target)
    {
        // The temporary name keeps the target's folder, slash included, because rename cannot
        // cross file systems. "/a/b/setup" gives "/a/b/.setup.XXXXXX", and a target without a
        // slash gives a name in the current folder.
        const char* slash = strrchr(target, '/');
        const char* base = slash ? slash + 1 : target;
        const size_t folder = slash ? (size_t)(slash - target) + 1 : 0;
        // The 16 spare bytes hold the second dot, the six X and the terminator; the 1 is for the
        // leading dot.
        const size_t length = folder + 1 + strlen(base) + 16;
        char* name = GuardAllocUnits<char>(length);
        if (!name) {
            errno = ENOMEM;
            return false;
        }
        snprintf(name, length, "%.*s.%s.XXXXXX", (int)folder, target, base);
        const int fd = mkstemp(name);
        if (fd < 0) {
            // Kept across delete[], which may change errno, because the caller reports it.
            const int err = errno;
            delete[] name;
            errno = err;
            return false;
        }
        path.Adopt(name);
        // The file is already open from mkstemp, so the object is filled in by hand instead of
        // being opened by name again. It needs both modes' worth of access, as the digests are
        // written after a seek back.
        file.descriptor = fd;
        file.path.Assign(name);
        file.mode = kFileReadWrite;
        return true;
    }

    // The installer is run as a program: 0755 less the umask.
    bool Commit(const char* target)
    {
        // mkstemp creates the file with mode 0600, so the program bits are added here, while the
        // descriptor is still open. A umask of 077 gives 0700, one of 022 gives 0755.
        if (fchmod(file.Descriptor(), (mode_t)(0755 & ~CurrentUmask())) != 0)
            return false;
        file.Close();
        // The rename replaces an existing target in one step, so a reader sees either the old
        // installer or the complete new one.
        if (rename(path.Get(), target) != 0)
            return false;
        renamed = true;
        return true;
    }
};

// The target must not be a file make reads: the installer would replace
// it. Answers what it is, or null.
const char* SameFileAs(const char* target, const char* x64Build, const char* i386Build, const sMakeGuards* guards,
                       _guardchar<char>& which)
{
    struct stat t, st;
    // Files are compared by device and inode, not by name, so another spelling of the path, a hard
    // link or a symbolic link to an input is recognised too. A target that does not exist yet
    // matches nothing.
    if (stat(target, &t) != 0)
        return 0;
    if (x64Build && stat(x64Build, &st) == 0 && st.st_dev == t.st_dev && st.st_ino == t.st_ino) {
        which.Assign(x64Build);
        return "the x86-64 build";
    }
    if (i386Build && stat(i386Build, &st) == 0 && st.st_dev == t.st_dev && st.st_ino == t.st_ino) {
        which.Assign(i386Build);
        return "the i386 build";
    }
    // These inputs carry the device and inode recorded in the scenario's list, so no second stat
    // is made for them.
    for (const sScenarioInput* in = guards ? guards->inputs : 0; in; in = in->next) {
        if (in->device == (u64)t.st_dev && in->inode == (u64)t.st_ino) {
            which.Assign(in->path.Get());
            return in->what.Get() && *in->what.Get() ? in->what.Get() : "a file the scenario reads";
        }
    }
    return 0;
}

} // namespace

bool CheckBuildArchitecture(const char* path, bool x64, _guardchar<char>& why)
{
    u8 id[kElfIdentSize];
    cFileIO file;
    if (!path || !file.Open(path, kFileRead)) {
        why.Assign(strerror(errno));
        return false;
    }
    const char* wanted = x64 ? "an x86-64 program (ELF64, little-endian, machine x86-64)"
                             : "an i386 program (ELF32, little-endian, machine i386)";
    char text[256];
    // A file shorter than the 20 bytes read here gets the same answer as one without the ELF mark.
    if (!file.ReadExact(id, sizeof id) || memcmp(id, "\177ELF", 4) != 0) {
        snprintf(text, sizeof text, "is not a program: the build must be %s", wanted);
        why.Assign(text);
        return false;
    }
    // The machine field lies at offset 18 in the file's own byte order, given by byte 5. Reading
    // it in that order lets the message name the right number for a big-endian program as well.
    const u16 machine = id[5] == kElfDataLittle ? LoadLE16(id + 18) : LoadBE16(id + 18);
    // This text serves the message and does not decide the result. Class and machine must match
    // together: an ELF32 file with machine 62 counts as another architecture.
    const char* is = machine == kElfMachineX86_64 && id[4] == kElfClass64 ? "an x86-64 program"
                     : machine == kElfMachineI386 && id[4] == kElfClass32 ? "an i386 program"
                                                                          : "a program of another architecture";
    const bool ok = id[4] == (x64 ? kElfClass64 : kElfClass32) && id[5] == kElfDataLittle &&
                    machine == (x64 ? kElfMachineX86_64 : kElfMachineI386);
    if (!ok) {
        snprintf(text, sizeof text, "is %s (ELF class %u, machine %u): the build must be %s", is, id[4],
                 (unsigned)machine, wanted);
        why.Assign(text);
    }
    return ok;
}

i32 WriteInstaller(sSoftPackage& package, const char* target, const char* x64Build, const char* i386Build,
                   const char* scriptText, const sMakeGuards* guards)
{
    if (!target || !*target) {
        SayPath("(e) Creating target failed: %s\n", "");
        SayWhy("", "no target path given");
        return kMakeFailed;
    }
    _guardchar<char> same;
    // Tested before anything is created, since the final rename would put the installer in place
    // of the input.
    if (const char* what = SameFileAs(target, x64Build, i386Build, guards, same)) {
        SayPath("(e) Creating target failed: %s\n", target);
        printf("%s: is the same file as %s (%s); choose another target\n", target, what, same.Get());
        fflush(stdout);
        return kMakeFailed;
    }
    if (GetPathType(target) == kPathFolder) {
        SayPath("(e) Creating target failed: %s\n", target);
        SayWhy(target, "is a folder; name the installer file to make");
        return kMakeFailed;
    }
    // From here on a plain return is enough to clean up: the destructor closes and removes the
    // unfinished file, and the target stays untouched.
    cTempTarget temp;
    if (!temp.Create(target)) {
        const int err = errno;
        SayPath("(e) Creating target failed: %s\n", target);
        SayErrno(target, err);
        return kMakeFailed;
    }
    cFileIO& out = temp.file;
    if (GetPathType(i386Build) != kPathFile) {
        SayPath("(e) Invalid path for 32bit binary: %s\n", i386Build ? i386Build : "");
        SayWhy(i386Build, NotAFileReason(i386Build));
        return kMakeFailed;
    }
    if (GetPathType(x64Build) != kPathFile) {
        SayPath("(e) Invalid path for 64bit binary: %s\n", x64Build ? x64Build : "");
        SayWhy(x64Build, NotAFileReason(x64Build));
        return kMakeFailed;
    }
    printf("(i) Using [%s] as 32 bit pkgmgr;\n          [%s] as 64 bit pkgmgr.\n", i386Build, x64Build);
    fflush(stdout);
    cFileIO build32, build64;
    if (!build32.Open(i386Build, kFileRead)) {
        const int err = errno;
        SayPath("(e) Openning %s failed\n", i386Build);
        SayErrno(i386Build, err);
        return kMakeFailed;
    }
    const i64 size32 = build32.GetSize();
    if (!build64.Open(x64Build, kFileRead)) {
        const int err = errno;
        SayPath("(e) Openning %s failed\n", x64Build);
        SayErrno(x64Build, err);
        return kMakeFailed;
    }
    const i64 size64 = build64.GetSize();
    if (size32 < 0 || size64 < 0) {
        const int err = errno;
        SayPath("(e) Openning %s failed\n", size32 < 0 ? i386Build : x64Build);
        SayErrno(size32 < 0 ? i386Build : x64Build, err);
        return kMakeFailed;
    }
    // Without guards, or with the flag off, any regular file is accepted as a build.
    if (guards && guards->checkArchitectures) {
        _guardchar<char> why;
        if (!CheckBuildArchitecture(i386Build, false, why)) {
            SayPath("(e) Invalid 32bit binary: %s\n", i386Build);
            SayWhy(i386Build, why.Get() ? why.Get() : "");
            return kMakeFailed;
        }
        if (!CheckBuildArchitecture(x64Build, true, why)) {
            SayPath("(e) Invalid 64bit binary: %s\n", x64Build);
            SayWhy(x64Build, why.Get() ? why.Get() : "");
            return kMakeFailed;
        }
    }

    _typebuf<char> script;
    // A null script counts as empty. Both end in kMakeNoFields, as does a lack of memory for the
    // copy.
    const i64 length = scriptText ? (i64)strlen(scriptText) : 0;
    if (!script.ResizeByteBuffer(length) || !length)
        return kMakeNoFields;
    memcpy(script.data, scriptText, (size_t)length);
    i64 fields[kInstallerFieldCount] = {0, 0, 0, 0, 0};
    // A trial run with zeros: it shows whether all five fields exist before the sizes are judged,
    // and writing zeros over zeros leaves the text as it was.
    if (!FillInstallerFields(script.data, length, fields))
        return kMakeNoFields;
    if (!ComputeInstallerFields(length, size64, size32, fields)) {
        printf("(e) Builds too large: the package offset does not fit the installer's nine-digit fields\n");
        fflush(stdout);
        return kMakeFailed;
    }
    memcpy(script.data, scriptText, (size_t)length);
    // The answer needs no check: the trial run found the five fields, and ComputeInstallerFields
    // has bounded the values.
    FillInstallerFields(script.data, length, fields);
    // Where the builds' digests go once the builds are written (a script
    // without the digest fields gets none).
    i64 digestAt[2] = {-1, -1};
    const char* marks[2] = {KV_INSTALLER_DIGEST_X64, KV_INSTALLER_DIGEST_I386};
    for (int i = 0; i < 2; ++i) {
        // Notes the first place of each mark. HexDigest later yields as many characters as a mark
        // has, so writing the digest in place moves nothing behind it.
        for (i64 k = 0; k + kInstallerDigestHex <= length; ++k) {
            if (!memcmp(script.data + k, marks[i], kInstallerDigestHex)) {
                digestAt[i] = k;
                break;
            }
        }
    }

    // Cleared so that a failure which sets no errno is told apart from an old error; such a
    // failure is reported as EIO.
    errno = 0;
    // WriteExact is given a 32-bit count, so a longer script must be refused before the cast cuts
    // its length.
    if (length > (i64)0xFFFFFFFFu || !out.WriteExact(script.data, (u32)length)) {
        const int err = errno;
        Say("(e) Write failed\n");
        SayErrno(target, err ? err : EIO);
        return kMakeFailed;
    }
    if (!WritePadding(out, length)) {
        const int err = errno;
        Say("(e) WriteP failed\n");
        SayErrno(target, err ? err : EIO);
        return kMakeFailed;
    }
    // The x86-64 build comes first, as the positions from ComputeInstallerFields assume; swapping
    // the rows would make the script extract the wrong build.
    struct {
        cFileIO* file;
        i64 size;
        const char* path;
    } builds[2] = {{&build64, size64, x64Build}, {&build32, size32, i386Build}};
    u8 digests[2][kInstallerDigestSize];
    for (int i = 0; i < 2; ++i) {
        auto& b = builds[i];
        sSHA256Ctx sha;
        SHA256Init(&sha);
        errno = 0;
        int rc = CopyBuild(*b.file, b.size, out, sha);
        if (rc == 1) {
            const int err = errno;
            Say("(e) Write failed\n");
            SayErrno(target, err ? err : EIO);
            return kMakeFailed;
        }
        if (rc == 2) {
            SayPath("(e) Reading %s failed\n", b.path);
            // With errno still zero no call has failed, so the byte count must have differed from
            // the size measured at the start.
            SayWhy(b.path, errno ? strerror(errno) : "the file changed while it was copied");
            return kMakeFailed;
        }
        // The padding goes into the digest because the script extracts whole blocks and hashes
        // them as they are. A build of 70 bytes is therefore hashed as 96.
        if (!WritePadding(out, b.size, &sha)) {
            const int err = errno;
            Say("(e) WriteP failed\n");
            SayErrno(target, err ? err : EIO);
            return kMakeFailed;
        }
        SHA256Final(&sha, digests[i]);
    }
    errno = 0;
    // The output now stands on the block boundary stored in the first field, which the script
    // passes to the manager as the package's position.
    if (!WritePackage(package, &out)) {
        const int err = errno;
        // The package reads some of its sources while it is being written, so a failure here may
        // lie with a source file and not with the target; the recorded source decides which one is
        // named.
        if (const char* source = package.blobs.failedSource.Get()) {
            // A file of the package was read as the package was written.
            SayPath("(e) Reading %s failed\n", source);
            SayWhy(source, package.blobs.failedSourceError ? strerror(package.blobs.failedSourceError)
                                                           : "the file changed while it was packed");
            return kMakeFailed;
        }
        Say("(e) Save failed\n");
        SayWhy(target, err ? strerror(err) : "the package holds a field too large for its format");
        return kMakeFailed;
    }
    // The digests are known once the builds have been copied, long after the script was written,
    // so they are put in by seeking back. This does not disturb the hashes, which leave the script
    // out.
    for (int i = 0; i < 2; ++i) {
        if (digestAt[i] < 0)
            continue;
        char hex[kInstallerDigestHex];
        HexDigest(digests[i], hex);
        errno = 0;
        if (!out.Seek(digestAt[i]) || !out.WriteExact(hex, kInstallerDigestHex)) {
            const int err = errno;
            Say("(e) Write failed\n");
            SayErrno(target, err ? err : EIO);
            return kMakeFailed;
        }
    }
    // Comes last, so that the target's name stands for a file with its digests in place.
    if (!temp.Commit(target)) {
        const int err = errno;
        SayPath("(e) Creating target failed: %s\n", target);
        SayErrno(target, err);
        return kMakeFailed;
    }
    Say("(i) DONE\n");
    return kMakeDone;
}

bool HashEmbeddedBuild(cFileIOTarget* build, u8* digest)
{
    if (!build || !build->Seek(0))
        return false;
    sSHA256Ctx sha;
    SHA256Init(&sha);
    u8 piece[kInstallerCopyPiece];
    i64 size = 0;
    for (;;) {
        const u32 n = build->Read(piece, sizeof piece);
        if (n == 0)
            break;
        SHA256Update(&sha, piece, n);
        size += n;
    }
    // A read that ended early would give the digest of a part; the comparison refuses it before
    // digest is written.
    if (size != build->GetSize())
        return false;
    const u32 rest = (u32)(size % kInstallerBlock);
    // Must produce the same bytes as WritePadding, "#" and zeros, or the result cannot equal the
    // digest make stored.
    if (rest) {
        u8 pad[kInstallerBlock] = {'#'};
        SHA256Update(&sha, pad, kInstallerBlock - rest);
    }
    SHA256Final(&sha, digest);
    return true;
}

i32 ReadInstallerBuildDigest(cFileIOTarget* installer, i64 packageOffset, bool x64, u8* digest)
{
    // Both texts have to match kInstallerScript letter for letter; changing those lines there
    // without these makes the digests impossible to find.
    static const char kShell[] = "#!/bin/sh\n";
    static const char kField[] = "export src_sha256=\"";
    if (!installer || packageOffset <= 0)
        return kBuildDigestNone;
    const i64 room = packageOffset < (i64)kInstallerScriptMax ? packageOffset : (i64)kInstallerScriptMax;
    _typebuf<char> head;
    // The extra byte is for the terminator that strstr needs. The search also ends at the first
    // zero byte in the data, such as one in the padding after the script.
    if (!head.ResizeByteBuffer(room + 1) || !installer->Seek(0))
        return kBuildDigestNone;
    const u32 got = installer->Read(head.data, (u32)room);
    head.data[got] = 0;
    if (got < sizeof kShell - 1 || memcmp(head.data, kShell, sizeof kShell - 1))
        return kBuildDigestNone;
    // The x86-64 branch comes first, the other one second.
    const char* at = strstr(head.data, kField);
    // Starting one character past the first match makes strstr find the second field, so the order
    // of the script's two branches matters here.
    if (at && !x64)
        at = strstr(at + 1, kField);
    if (!at)
        return kBuildDigestNone;
    at += sizeof kField - 1;
    // All 64 digits and the closing quote must lie within the bytes read; a field cut off or of
    // another length is malformed, not absent.
    if ((i64)(at - head.data) + kInstallerDigestHex + 1 > (i64)got || at[kInstallerDigestHex] != '"')
        return kBuildDigestMalformed;
    // Turns "3e" into 3 * 16 + 14 = 62. A field make has not filled fails at once, as its text
    // begins with "S". Bytes before a bad digit are already stored, so digest counts only with
    // kBuildDigestFound.
    for (u32 i = 0; i < kInstallerDigestSize; ++i) {
        const int hi = HexValue(at[2 * i]), lo = HexValue(at[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return kBuildDigestMalformed;
        digest[i] = (u8)(hi * 16 + lo);
    }
    return kBuildDigestFound;
}

i32 MakeVerb(const char* ownProgram, const char* scenario, const char* target, const char* otherBuild)
{
    sSoftPackage package;
    sScenarioReport report;
    i32 line = 0;
    Say("(i) Loading scenario... ");
    const i32 rc = ParseScenario(package, scenario, line, &report);
    _guardchar<char> words;
    // The report is put into words for every result, but printed after a failure; on success
    // FormatScenarioWarnings supplies the text.
    FormatScenarioReport(scenario, report, words);
    if (rc == kScnCannotOpen) {
        Say("FAIL (No source file)\n");
        Say(words.Get() ? words.Get() : "");
        return kMakeFailed;
    }
    if (rc == kScnUnknownSection) {
        printf("ERROR:\n - at line %d: Unknown section!\n", line);
        Say(words.Get() ? words.Get() : "");
        return kMakeFailed;
    }
    if (rc != kScnOk) {
        printf("ERROR:\n - at line %d: error code %d!\n", line, rc);
        Say(words.Get() ? words.Get() : "");
        return kMakeFailed;
    }
    Say("OK!\n");
    // What builds but cannot work is said before the build goes on.
    _guardchar<char> warnings;
    FormatScenarioWarnings(scenario, report, warnings);
    Say(warnings.Get() ? warnings.Get() : "");
    // The running program is itself one of the two builds, so otherBuild has to be the other
    // architecture; the header check that the guards switch on catches a mix-up.
    const char* x64 = Is64BitBuild() ? ownProgram : otherBuild;
    const char* i386 = Is64BitBuild() ? otherBuild : ownProgram;
    // The guards point into report's list of inputs, so report must live until WriteInstaller
    // returns.
    const sMakeGuards guards = {report.inputs.first, true};
    return WriteInstaller(package, target, x64, i386, kInstallerScript, &guards);
}
