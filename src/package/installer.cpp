#include "installer.h"

#include "base/fileio.h"
#include "base/job.h"
#include "package/packagefile.h"
#include "package/scenario.h"

#include <stdio.h>
#include <string.h>

// The build for the machine is extracted into a private temporary file
// (never a fixed name that another user could replace before the
// privileged start), every path is quoted, and X access is granted to
// root alone for the time the manager runs.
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
    "    echo \"Assuming 64bit Linux\"\n"
    "else\n"
    "    export src_pos=\"000000000\";\n"
    "    export src_count=\"000000000\";\n"
    "    echo \"Assuming 32bit Linux\"\n"
    "fi\n"
    "echo \"Unpacking software manager...\"\n"
    "tmp_bin=\"$(mktemp \"${TMPDIR:-/tmp}/kavrin.XXXXXXXXXX\")\"\n"
    "if [ \"$?\" -ne \"0\" ] || [ -z \"$tmp_bin\" ]; then\n"
    "    echo \"Failed creating a temporary file for Software Manger\"\n"
    "    exit 1\n"
    "fi\n"
    "dd if=\"$0\" of=\"$tmp_bin\" bs=32 count=\"$src_count\" skip=\"$src_pos\" 2>/dev/null\n"
    "chmod +x \"$tmp_bin\"\n"
    "if [ \"$?\" -ne \"0\" ]; then\n"
    "    echo \"Failed setting permissions on Software Manger\"\n"
    "    echo \"Re-download package from the vendor!\"\n"
    "    rm -f \"$tmp_bin\"\n"
    "    exit 1\n"
    "fi\n"
    "x_granted=\"\"\n"
    "if [ -x \"`which gksudo 2>/dev/null`\" ]; then\n"
    "    echo \"Stating Software Manager via gksudo\"\n"
    "    gksudo -D \"VRK Software Manager\" \"$tmp_bin\" install \"$this_path\" \"$scenario_pos\"\n"
    "elif [ -x \"`which kdesudo 2>/dev/null`\" ]; then\n"
    "    echo \"Stating Software Manager via kdesudo\"\n"
    "    kdesudo \"$tmp_bin\" install \"$this_path\" \"$scenario_pos\"\n"
    "else\n"
    "    echo \"Trying to start Software Manager via sudo\"\n"
    "    xhost +SI:localuser:root\n"
    "    x_granted=1\n"
    "    sudo \"$tmp_bin\" version\n"
    "    if [ \"$?\" -ne \"0\" ]; then\n"
    "        echo \"Failed. Starting software manager as it is...\"\n"
    "        \"$tmp_bin\" install \"$this_path\" \"$scenario_pos\"\n"
    "    else\n"
    "        sudo \"$tmp_bin\" install \"$this_path\" \"$scenario_pos\"\n"
    "    fi\n"
    "fi\n"
    "export rc=$?\n"
    "if [ -n \"$x_granted\" ]; then\n"
    "    xhost -SI:localuser:root\n"
    "fi\n"
    "rm -f \"$tmp_bin\"\n"
    "echo \"Software Manager is exited with code $rc\"\n"
    "exit $rc\n"
    "######\n";

namespace {

void Say(const char* text)
{
    fputs(text, stdout);
    fflush(stdout);
}

void SayPath(const char* format, const char* path)
{
    printf(format, path);
    fflush(stdout);
}

i64 Blocks(i64 size)
{
    return (size + kInstallerBlock - 1) / kInstallerBlock;
}

// The padding after a part of the given size: "#" and zeros up to the
// next block, or nothing.
bool WritePadding(cFileIOTarget& out, i64 size)
{
    const u32 rest = (u32)(size % kInstallerBlock);
    if (!rest)
        return true;
    u8 pad[kInstallerBlock] = {'#'};
    return out.WriteExact(pad, kInstallerBlock - rest);
}

// Copies a build; 1 for a short write, 2 when the file did not yield the
// size it had when it was measured.
int CopyBuild(cFileIO& from, i64 size, cFileIOTarget& out)
{
    u8 piece[kInstallerCopyPiece];
    i64 copied = 0;
    if (!from.Seek(0))
        return 2;
    for (;;) {
        u32 n = from.Read(piece, sizeof piece);
        if (n == 0)
            break;
        if (copied + n > size)
            return 2;
        if (!out.WriteExact(piece, n))
            return 1;
        copied += n;
    }
    return copied == size ? 0 : 2;
}

} // namespace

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
    fields[0] = kInstallerBlock * (s + n64 + n32);
    fields[1] = s;
    fields[2] = n64;
    fields[3] = s + n64;
    fields[4] = n32;
    return true;
}

bool FillInstallerFields(char* script, i64 length, const i64* values)
{
    char* at[kInstallerFieldCount];
    i64 from = 0;
    for (int i = 0; i < kInstallerFieldCount; ++i) {
        at[i] = 0;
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
        snprintf(digits, sizeof digits, "%09lld", (long long)values[i]);
        memcpy(at[i], digits, kInstallerFieldDigits);
    }
    return true;
}

i32 WriteInstaller(sSoftPackage& package, const char* target, const char* x64Build, const char* i386Build,
                   const char* scriptText)
{
    cFileIO out;
    if (!target || !out.Create(target, kFileReadWrite)) {
        SayPath("(e) Creating target failed: %s\n", target ? target : "");
        return kMakeFailed;
    }
    if (GetPathType(i386Build) != kPathFile) {
        SayPath("(e) Invalid path for 32bit binary: %s\n", i386Build ? i386Build : "");
        return kMakeFailed;
    }
    if (GetPathType(x64Build) != kPathFile) {
        SayPath("(e) Invalid path for 64bit binary: %s\n", x64Build ? x64Build : "");
        return kMakeFailed;
    }
    printf("(i) Using [%s] as 32 bit pkgmgr;\n          [%s] as 64 bit pkgmgr.\n", i386Build, x64Build);
    fflush(stdout);
    cFileIO build32, build64;
    if (!build32.Open(i386Build, kFileRead)) {
        SayPath("(e) Openning %s failed\n", i386Build);
        return kMakeFailed;
    }
    const i64 size32 = build32.GetSize();
    if (!build64.Open(x64Build, kFileRead)) {
        SayPath("(e) Openning %s failed\n", x64Build);
        return kMakeFailed;
    }
    const i64 size64 = build64.GetSize();
    if (size32 < 0 || size64 < 0) {
        SayPath("(e) Openning %s failed\n", size32 < 0 ? i386Build : x64Build);
        return kMakeFailed;
    }

    _typebuf<char> script;
    const i64 length = scriptText ? (i64)strlen(scriptText) : 0;
    if (!script.ResizeByteBuffer(length) || !length)
        return kMakeNoFields;
    memcpy(script.data, scriptText, (size_t)length);
    i64 fields[kInstallerFieldCount] = {0, 0, 0, 0, 0};
    if (!FillInstallerFields(script.data, length, fields))
        return kMakeNoFields;
    if (!ComputeInstallerFields(length, size64, size32, fields)) {
        printf("(e) Builds too large: the package offset does not fit the installer's nine-digit fields\n");
        fflush(stdout);
        return kMakeFailed;
    }
    memcpy(script.data, scriptText, (size_t)length);
    FillInstallerFields(script.data, length, fields);

    if (length > (i64)0xFFFFFFFFu || !out.WriteExact(script.data, (u32)length)) {
        Say("(e) Write failed\n");
        return kMakeFailed;
    }
    if (!WritePadding(out, length)) {
        Say("(e) WriteP failed\n");
        return kMakeFailed;
    }
    struct {
        cFileIO* file;
        i64 size;
        const char* path;
    } builds[2] = {{&build64, size64, x64Build}, {&build32, size32, i386Build}};
    for (auto& b : builds) {
        int rc = CopyBuild(*b.file, b.size, out);
        if (rc == 1) {
            Say("(e) Write failed\n");
            return kMakeFailed;
        }
        if (rc == 2) {
            SayPath("(e) Reading %s failed\n", b.path);
            return kMakeFailed;
        }
        if (!WritePadding(out, b.size)) {
            Say("(e) WriteP failed\n");
            return kMakeFailed;
        }
    }
    if (!WritePackage(package, &out)) {
        Say("(e) Save failed\n");
        return kMakeFailed;
    }
    Say("(i) DONE\n");
    return kMakeDone;
}

i32 MakeVerb(const char* ownProgram, const char* scenario, const char* target, const char* otherBuild)
{
    sSoftPackage package;
    i32 line = 0;
    Say("(i) Loading scenario... ");
    const i32 rc = ParseScenario(package, scenario, line);
    if (rc == kScnCannotOpen) {
        Say("FAIL (No source file)\n");
        return kMakeFailed;
    }
    if (rc == kScnUnknownSection) {
        printf("ERROR:\n - at line %d: Unknown section!\n", line);
        fflush(stdout);
        return kMakeFailed;
    }
    if (rc != kScnOk) {
        printf("ERROR:\n - at line %d: error code %d!\n", line, rc);
        fflush(stdout);
        return kMakeFailed;
    }
    Say("OK!\n");
    const char* x64 = Is64BitBuild() ? ownProgram : otherBuild;
    const char* i386 = Is64BitBuild() ? otherBuild : ownProgram;
    return WriteInstaller(package, target, x64, i386, kInstallerScript);
}
