// The install job on packages built in code, installed below a private
// root: files, modes, the record, updates, the repair of a killed run, and
// every failure leaving the targets as they were.
#include "app/installrecord.h"
#include "app/managerplaces.h"
#include "base/fileio.h"
#include "base/job.h"
#include "insttest.h"
#include "package/installer.h"
#include "package/packagefile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace insttest;

PackageSpec TwoFiles(unsigned minor = 0)
{
    PackageSpec spec;
    spec.version[1] = minor;
    spec.files = {{"bin/tool", "#!/bin/sh\necho tool " + std::to_string(minor) + "\n", 7, 5, 5},
                  {"share/data/notes.txt", std::string(200000, 'n') + std::to_string(minor), 6, 4, 4}};
    return spec;
}

TEST(InstallJob, FirstInstallWritesFilesModesAndRecord)
{
    Env env;
    PackageSpec spec = TwoFiles();
    spec.files.push_back({"share/empty", "", 8, 8, 8});
    spec.files.push_back({"bin/wide", "x", 7, 7, 7});
    sInstallContext context;
    JobHost host;
    ASSERT_EQ(Install(env, WritePackage(env, spec), context, host, env.Folder() + "/"), kInitOk);
    EXPECT_EQ(context.installStatus, (u32)kInstOk);
    for (const FileSpec& f : spec.files) {
        std::string path = env.Folder() + "/" + f.path;
        EXPECT_EQ(kvtest::ReadFile(path), f.bytes) << path;
        EXPECT_FALSE(Exists(path + ".tmp"));
        EXPECT_FALSE(Exists(path + ".bkp"));
    }
    EXPECT_EQ(ModeOf(env.Folder() + "/bin/tool"), 0755);
    EXPECT_EQ(ModeOf(env.Folder() + "/share/data/notes.txt"), 0644);
    // Under raised privileges nothing a package makes is writable by group
    // or others.
    EXPECT_EQ(ModeOf(env.Folder() + "/bin/wide"), geteuid() == 0 ? 0755 : 0777);
    // Steps: preparation, four unpack steps, backup, apply.
    EXPECT_EQ(host.steps, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    // Each unpacking step names the entry it writes, in the list's order,
    // and its text is the one the step's number gives.
    std::vector<std::string> changed;
    for (sPkgFileEntry* e = context.files.first; e; e = e->next)
        if (!IsEntryUnchanged(e))
            changed.push_back(e->path.Get());
    EXPECT_EQ(host.unpacked, changed);
    for (size_t i = 0; i < changed.size(); ++i) {
        _guardchar<char> byNumber, byPath;
        ASSERT_TRUE(GetInstallStepText(context, (u32)i + 1, byNumber));
        ASSERT_TRUE(GetUnpackStepText(changed[i].c_str(), byPath));
        EXPECT_STREQ(byNumber.Get(), byPath.Get());
    }
    env.Reload();
    std::string folder;
    _guardchar<char> text;
    ASSERT_TRUE(env.config.GetString("install/demo-app/path", text));
    EXPECT_STREQ(text.Get(), env.Folder().c_str());
    EXPECT_EQ(env.config.GetU32("install/demo-app/files"), 4u);
    ASSERT_TRUE(env.config.GetString("install/demo-app/file1", text));
    EXPECT_EQ(std::string(text.Get()), env.Folder() + "/share/data/notes.txt");
}

TEST(InstallJob, UpdateReplacesChangedFilesKeepsUnchangedAndDropsOldOnes)
{
    Env env;
    PackageSpec v1 = TwoFiles(0);
    v1.files.push_back({"share/old/gone.txt", "old", 6, 4, 4});
    v1.files.push_back({"share/same.txt", "same", 6, 4, 4});
    sInstallContext first;
    JobHost host;
    ASSERT_EQ(Install(env, WritePackage(env, v1), first, host, env.Folder()), kInitOk);
    ASSERT_EQ(first.installStatus, (u32)kInstOk);
    struct stat before;
    ASSERT_EQ(stat((env.Folder() + "/share/same.txt").c_str(), &before), 0);

    PackageSpec v2 = TwoFiles(1);
    v2.files.push_back({"share/same.txt", "same", 6, 4, 4});
    env.Reload();
    sInstallContext second;
    JobHost host2;
    ASSERT_EQ(Install(env, WritePackage(env, v2, "v2.bin"), second, host2), kInitOk);
    EXPECT_EQ(second.installStatus, (u32)kInstOk);
    EXPECT_EQ(CountChangedEntries(second), 2u);
    EXPECT_EQ(kvtest::ReadFile(env.Folder() + "/bin/tool"), v2.files[0].bytes);
    struct stat after;
    ASSERT_EQ(stat((env.Folder() + "/share/same.txt").c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino) << "an unchanged file is not written again";
    EXPECT_FALSE(Exists(env.Folder() + "/share/old")) << "a dropped file goes with the folder it empties";
    EXPECT_TRUE(Exists(env.Folder() + "/share"));
    env.Reload();
    EXPECT_EQ(env.config.GetU32("install/demo-app/files"), 3u);
}

// Files under a folder the package names as text go where it says, are
// recorded by their absolute paths, replaced and dropped by an update as
// the others are, and a dropped one leaves the folder around it alone.
TEST(InstallJob, LiteralFoldersInstallWhereTheySay)
{
    Env env;
    const std::string pixmaps = env.root + "/usr/share/pixmaps", man = env.root + "/usr/share/man";
    kvtest::Run({"mkdir", "-p", pixmaps, man}, "", nullptr);
    PackageSpec v1 = TwoFiles(0);
    v1.literalFiles = {{pixmaps, {"demo.png", "png 1", 6, 4, 4}},
                       {man + "//.", {"man1/demo.1", "page", 6, 4, 4}},
                       {pixmaps, {"old.png", "old", 6, 4, 4}}};
    sInstallContext first;
    JobHost host;
    ASSERT_EQ(Install(env, WritePackage(env, v1), first, host, env.Folder()), kInitOk);
    ASSERT_EQ(first.installStatus, (u32)kInstOk);
    EXPECT_EQ(kvtest::ReadFile(pixmaps + "/demo.png"), "png 1");
    EXPECT_EQ(kvtest::ReadFile(man + "/man1/demo.1"), "page");
    EXPECT_EQ(ModeOf(pixmaps + "/demo.png"), 0644);
    env.Reload();
    EXPECT_EQ(env.config.GetU32("install/demo-app/files"), 5u);
    _guardchar<char> text;
    ASSERT_TRUE(env.config.GetString("install/demo-app/file3", text));
    EXPECT_EQ(std::string(text.Get()), man + "/man1/demo.1") << "recorded in normal form";

    PackageSpec v2 = TwoFiles(1);
    v2.literalFiles = {{pixmaps, {"demo.png", "png 2", 6, 4, 4}}, {man, {"man1/demo.1", "page", 6, 4, 4}}};
    env.Reload();
    sInstallContext second;
    JobHost host2;
    ASSERT_EQ(Install(env, WritePackage(env, v2, "v2.bin"), second, host2), kInitOk);
    EXPECT_EQ(second.installStatus, (u32)kInstOk);
    EXPECT_EQ(CountChangedEntries(second), 3u) << "the man page is unchanged";
    EXPECT_EQ(kvtest::ReadFile(pixmaps + "/demo.png"), "png 2");
    EXPECT_FALSE(Exists(pixmaps + "/old.png"));
    EXPECT_TRUE(Exists(pixmaps)) << "the folder a dropped file leaves empty is not the package's";
    EXPECT_FALSE(Exists(pixmaps + "/demo.png.bkp"));
}

// A literal target is checked as every other: a foreign file there, a link
// on the way, a folder that is no absolute path without "..".
TEST(InstallJob, LiteralFolderRefusals)
{
    Env env;
    const std::string pixmaps = env.root + "/pixmaps";
    mkdir(pixmaps.c_str(), 0755);
    kvtest::WriteFile(pixmaps + "/foreign.png", "not ours");
    mkdir((env.root + "/real").c_str(), 0755);
    ASSERT_EQ(symlink((env.root + "/real").c_str(), (env.root + "/linked").c_str()), 0);
    struct {
        std::string folder;
        std::string file;
        u32 result;
        std::string failing;
    } cases[] = {
        {pixmaps, "foreign.png", kInitForeignFile, pixmaps + "/foreign.png"},
        {env.root + "/linked", "x.png", kInitInTheWay, env.root + "/linked/x.png"},
        {env.root + "/linked/sub", "x.png", kInitInTheWay, env.root + "/linked/sub/x.png"},
        {"share/pixmaps", "x.png", kInitCannotCreate, "share/pixmaps/x.png"},
        {pixmaps + "/../etc", "x", kInitCannotCreate, pixmaps + "/../etc/x"},
        {"/", "", kInitCannotCreate, "/"},
    };
    for (auto& c : cases) {
        PackageSpec spec = TwoFiles(0);
        spec.literalFiles = {{c.folder, {c.file, "new", 6, 4, 4}}};
        sInstallContext context;
        JobHost host;
        EXPECT_EQ(Install(env, WritePackage(env, spec), context, host, env.Folder()), c.result) << c.folder;
        EXPECT_STREQ(context.failingPath.Get(), c.failing.c_str()) << c.folder;
        EXPECT_EQ(context.installStatus, 0u) << c.folder;
    }
    EXPECT_EQ(kvtest::ReadFile(pixmaps + "/foreign.png"), "not ours");
    std::string out;
    kvtest::Run({"find", env.root + "/real", "-mindepth", "1"}, "", &out);
    EXPECT_EQ(out, "");
}

// Left-overs of a killed run: a temporary file is deleted, a backup goes
// back over its target, a link under either name stops the job with
// status 1 and what it points to stays as it was.
TEST(InstallJob, RepairsLeftoversAndRefusesLinks)
{
    struct Case {
        const char* what;
        bool linkTmp;
        bool linkBkp;
        u32 status;
    } cases[] = {
        {"plain leftovers", false, false, kInstOk},
        {"temporary name is a link", true, false, kInstInTheWay},
        {"backup name is a link", false, true, kInstInTheWay},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Env env;
        sInstallContext first;
        JobHost host;
        ASSERT_EQ(Install(env, WritePackage(env, TwoFiles(0)), first, host, env.Folder()), kInitOk);
        const std::string tool = env.Folder() + "/bin/tool";
        const std::string victim = env.root + "/victim";
        kvtest::WriteFile(victim, "precious");
        if (c.linkTmp)
            ASSERT_EQ(symlink(victim.c_str(), (tool + ".tmp").c_str()), 0);
        else
            kvtest::WriteFile(tool + ".tmp", "half-written");
        if (c.linkBkp) {
            ASSERT_EQ(symlink(victim.c_str(), (tool + ".bkp").c_str()), 0);
        } else {
            // The killed run had moved the old file aside and put a new one
            // in place.
            kvtest::WriteFile(tool + ".bkp", kvtest::ReadFile(tool));
            kvtest::WriteFile(tool, "new from the killed run");
        }
        env.Reload();
        sInstallContext second;
        JobHost host2;
        ASSERT_EQ(Install(env, WritePackage(env, TwoFiles(1), "v2.bin"), second, host2), kInitOk);
        EXPECT_EQ(second.installStatus, c.status);
        EXPECT_EQ(kvtest::ReadFile(victim), "precious");
        if (c.status == kInstOk) {
            EXPECT_EQ(kvtest::ReadFile(tool), TwoFiles(1).files[0].bytes);
            EXPECT_FALSE(Exists(tool + ".tmp"));
            EXPECT_FALSE(Exists(tool + ".bkp"));
        }
    }
}

// Failures before the first rename leave every target untouched and no
// temporary file: a blob whose bytes do not match its digest, an abort
// during unpacking.
TEST(InstallJob, DamagedDataAndAbortChangeNothing)
{
    // The package is read twice: checked whole first, then inflated again
    // as the files are written. Whatever changed in between is caught by
    // each blob's digest before anything is renamed into place.
    const char* const kinds[] = {"abort", "a blob's bytes elsewhere", "the package file rewritten",
                                 "the package file cut"};
    for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kinds[kind]);
        Env env;
        sInstallContext first;
        JobHost host;
        ASSERT_EQ(Install(env, WritePackage(env, TwoFiles(0)), first, host, env.Folder()), kInitOk);
        env.Reload();
        sInstallContext second;
        const std::string v2 = WritePackage(env, TwoFiles(1), "v2.bin");
        second.packagePath.Assign(v2.c_str());
        InitHost init;
        ASSERT_EQ(RunInstallInitialisation(second, &init), kInitOk);
        JobHost host2;
        if (kind == 0) {
            host2.onProgress = [](double) { return false; };
        } else if (kind == 1) {
            // The second file's bytes are looked for a little further on
            // in the record stream: the first file is written, the second
            // fails its digest.
            sPkgBlob* blob = second.package.blobs.Find(second.files.first->next->blob);
            ASSERT_NE(blob, nullptr);
            ASSERT_TRUE(blob->inStream);
            blob->offset += 1;
        } else {
            // Another package's bytes in the same file, or the file cut to
            // its half, after the check.
            std::string other = kvtest::ReadFile(WritePackage(env, TwoFiles(2), "v3.bin"));
            if (kind == 3)
                other = kvtest::ReadFile(v2).substr(0, kvtest::ReadFile(v2).size() / 2);
            FILE* f = fopen(v2.c_str(), "r+b");
            ASSERT_NE(f, nullptr);
            ASSERT_EQ(fwrite(other.data(), 1, other.size(), f), other.size());
            ASSERT_EQ(ftruncate(fileno(f), (off_t)other.size()), 0);
            fclose(f);
        }
        RunInstallJobBody(second, host2);
        // Damaged data fails to open (a deflated blob's start) or to read
        // as its digest says.
        if (kind == 0)
            EXPECT_EQ(second.installStatus, (u32)kInstAborted);
        else
            EXPECT_TRUE(second.installStatus == kInstReadFailed || second.installStatus == kInstNoData)
                << second.installStatus;
        for (const FileSpec& f : TwoFiles(0).files) {
            const std::string path = env.Folder() + "/" + f.path;
            EXPECT_EQ(kvtest::ReadFile(path), f.bytes);
            EXPECT_FALSE(Exists(path + ".tmp"));
            EXPECT_FALSE(Exists(path + ".bkp"));
        }
    }
}

// Files whose blobs lie out of the record stream's order, and files that
// share one blob, are written with the right bytes: the record stream is
// inflated again from its start where a blob lies behind the last one.
TEST(InstallJob, BlobsOutOfOrderAndSharedInstall)
{
    Env env;
    PackageSpec spec;
    std::string big;
    for (int i = 0; big.size() < 300000; ++i)
        big += "line " + std::to_string(i * 7919 % 100003) + "\n";
    spec.files = {{"a/big.txt", big, 6, 4, 4},
                  {"a/small", "small one", 6, 4, 4},
                  {"b/big-copy.txt", big, 6, 4, 4},
                  {"b/other", std::string(5000, 'o'), 6, 4, 4},
                  {"c/small-copy", "small one", 6, 4, 4}};
    spec.blobsOutOfOrder = true;
    sInstallContext context;
    JobHost host;
    ASSERT_EQ(Install(env, WritePackage(env, spec), context, host, env.Folder()), kInitOk);
    EXPECT_EQ(context.installStatus, (u32)kInstOk);
    EXPECT_EQ(context.package.blobs.held.count, 0);
    for (const FileSpec& f : spec.files)
        EXPECT_TRUE(kvtest::ReadFile(env.Folder() + "/" + f.path) == f.bytes) << f.path;
}

// A first installation that does not complete takes away the folders it
// made (the installation folder itself included), and only those.
TEST(InstallJob, AbortedFirstInstallRemovesTheFoldersItMade)
{
    struct Case {
        const char* what;
        std::function<bool(double)> progress;
    } cases[] = {
        {"abort at the first piece", [](double) { return false; }},
        {"abort in the second file", [n = 0](double) mutable { return ++n < 3; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Env env;
        const std::string kept = env.Folder("kept");
        ASSERT_EQ(mkdir(kept.c_str(), 0755), 0);
        sInstallContext context;
        JobHost host;
        host.onProgress = c.progress;
        ASSERT_EQ(Install(env, WritePackage(env, TwoFiles(0)), context, host, kept + "/inst"), kInitOk);
        EXPECT_EQ(context.installStatus, (u32)kInstAborted);
        EXPECT_FALSE(Exists(kept + "/inst")) << "the installation folder stays";
        EXPECT_TRUE(Exists(kept));
        env.Reload();
        _guardchar<char> path;
        EXPECT_FALSE(env.config.GetString("install/demo-app/path", path));
    }
}

// A file that cannot be moved aside (here: a folder appears under its
// backup name) is asked about; trying again after it was freed works,
// giving up puts the files backed up so far back (status 7).
TEST(InstallJob, BusyFileRetriedOrGivenUp)
{
    for (int giveUp = 0; giveUp < 2; ++giveUp) {
        SCOPED_TRACE(giveUp ? "give up" : "retry");
        Env env;
        sInstallContext first;
        JobHost host;
        ASSERT_EQ(Install(env, WritePackage(env, TwoFiles(0)), first, host, env.Folder()), kInitOk);
        env.Reload();
        const std::string notes = env.Folder() + "/share/data/notes.txt";
        sInstallContext second;
        JobHost host2;
        host2.onStep = [&](int step) {
            if (step == 3) {
                mkdir((notes + ".bkp").c_str(), 0755);
                kvtest::WriteFile(notes + ".bkp/busy", "x");
            }
        };
        int asks = 0;
        host2.onAsk = [&](const std::string&) {
            if (giveUp)
                return false;
            if (++asks == 2) {
                unlink((notes + ".bkp/busy").c_str());
                rmdir((notes + ".bkp").c_str());
            }
            return true;
        };
        ASSERT_EQ(Install(env, WritePackage(env, TwoFiles(1), "v2.bin"), second, host2), kInitOk);
        if (giveUp) {
            EXPECT_EQ(second.installStatus, (u32)kInstGaveUp);
            EXPECT_EQ(host2.asked, std::vector<std::string>{notes});
            EXPECT_EQ(kvtest::ReadFile(env.Folder() + "/bin/tool"), TwoFiles(0).files[0].bytes);
            EXPECT_FALSE(Exists(env.Folder() + "/bin/tool.bkp"));
            EXPECT_FALSE(Exists(env.Folder() + "/bin/tool.tmp"));
            EXPECT_EQ(kvtest::ReadFile(notes), TwoFiles(0).files[1].bytes);
        } else {
            EXPECT_EQ(second.installStatus, (u32)kInstOk);
            EXPECT_EQ(host2.asked.size(), 2u);
            EXPECT_EQ(kvtest::ReadFile(notes), TwoFiles(1).files[1].bytes);
        }
    }
}

// A rename into place that fails moves every backup back and deletes the
// new files that replaced nothing: the old installation stays whole.
TEST(InstallJob, ApplyFailureRollsBack)
{
    Env env;
    sInstallContext first;
    JobHost host;
    PackageSpec v1;
    v1.files = {TwoFiles(0).files[0]};
    ASSERT_EQ(Install(env, WritePackage(env, v1), first, host, env.Folder()), kInitOk);
    env.Reload();
    PackageSpec v2 = TwoFiles(1);
    v2.files.push_back({"share/z-last", "last", 6, 4, 4});
    const std::string blocked = env.Folder() + "/share/z-last";
    sInstallContext second;
    JobHost host2;
    host2.onStep = [&](int step) {
        if (step == 5) {
            mkdir(blocked.c_str(), 0755);
            kvtest::WriteFile(blocked + "/in-the-way", "x");
        }
    };
    ASSERT_EQ(Install(env, WritePackage(env, v2, "v2.bin"), second, host2), kInitOk);
    EXPECT_EQ(second.installStatus, (u32)kInstApplyFailed);
    EXPECT_EQ(kvtest::ReadFile(env.Folder() + "/bin/tool"), v1.files[0].bytes);
    EXPECT_FALSE(Exists(env.Folder() + "/share/data/notes.txt"));
    for (const char* p : {"/bin/tool.bkp", "/bin/tool.tmp", "/share/data/notes.txt.tmp", "/share/z-last.tmp"})
        EXPECT_FALSE(Exists(env.Folder() + p)) << p;
    // The folder this run made goes; the one in the way keeps its entry.
    EXPECT_FALSE(Exists(env.Folder() + "/share/data"));
    EXPECT_TRUE(Exists(blocked + "/in-the-way"));
}

// A folder on the way that became a link after the check: the job stops
// with status 1 and writes nothing through it.
TEST(InstallJob, LinkOnTheWayIsInTheWay)
{
    Env env;
    sInstallContext context;
    context.packagePath.Assign(WritePackage(env, TwoFiles(0)).c_str());
    InitHost init;
    ASSERT_EQ(RunInstallInitialisation(context, &init), kInitOk);
    ASSERT_EQ(CheckTargetFolder(context, env.Folder().c_str()), kInitOk);
    const std::string elsewhere = env.root + "/elsewhere";
    mkdir(elsewhere.c_str(), 0755);
    mkdir(env.Folder().c_str(), 0755);
    ASSERT_EQ(symlink(elsewhere.c_str(), (env.Folder() + "/share").c_str()), 0);
    JobHost host;
    RunInstallJobBody(context, host);
    EXPECT_EQ(context.installStatus, (u32)kInstInTheWay);
    std::string out;
    kvtest::Run({"find", elsewhere, "-mindepth", "1"}, "", &out);
    EXPECT_EQ(out, "");
    EXPECT_FALSE(Exists(env.Folder() + "/bin/tool"));
}

// A full disk: the installation folder on a small file system. The short
// write is status 6 and leaves nothing behind.
TEST(InstallJob, FullDiskIsAShortWrite)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    Env env;
    const std::string small = env.root + "/small";
    mkdir(small.c_str(), 0755);
    if (mount("kvtest", small.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    PackageSpec spec;
    spec.files = {{"big.bin", std::string(300000, 'b'), 6, 4, 4}};
    sInstallContext context;
    JobHost host;
    u32 result = Install(env, WritePackage(env, spec), context, host, small + "/inst");
    std::string out;
    kvtest::Run({"find", small, "-type", "f"}, "", &out);
    umount(small.c_str());
    ASSERT_EQ(result, kInitOk);
    EXPECT_EQ(context.installStatus, (u32)kInstWriteFailed);
    EXPECT_EQ(out, "");
}

TEST(InstallJob, MenuEntriesAreWrittenAndOldOnesRemoved)
{
    Env env;
    PackageSpec v1 = TwoFiles(0);
    v1.menuNames = {"Demo Tool", "Old Entry"};
    sInstallContext first;
    JobHost host;
    ASSERT_EQ(Install(env, WritePackage(env, v1), first, host, env.Folder()), kInitOk);
    const std::string tool = env.applications + "/vrk-demo-tool.desktop";
    const std::string old = env.applications + "/vrk-old-entry.desktop";
    ASSERT_TRUE(Exists(tool));
    ASSERT_TRUE(Exists(old));
    EXPECT_EQ(ModeOf(tool), 0644);
    EXPECT_NE(kvtest::ReadFile(tool).find("Exec=" + env.Folder() + "/bin/tool"), std::string::npos);
    PackageSpec v2 = TwoFiles(1);
    v2.menuNames = {"Demo Tool"};
    env.Reload();
    sInstallContext second;
    JobHost host2;
    ASSERT_EQ(Install(env, WritePackage(env, v2, "v2.bin"), second, host2), kInitOk);
    EXPECT_TRUE(Exists(tool));
    EXPECT_FALSE(Exists(old));
    EXPECT_TRUE(Exists(env.applications)) << "the applications folder stays";
    env.Reload();
    EXPECT_EQ(env.config.GetU32("install/demo-app/shortc"), 1u);
}

} // namespace

// The manager is copied only when it is the build the installer file
// carries: the running program's SHA-256, with the padding the installer
// gives it, must be the one the installer's script names for this
// architecture. A bare package names none.
TEST(InstallJob, ManagerCopiedOnlyWhenItIsTheInstallersBuild)
{
    const std::string x64 = "x86-64 stand-in build " + std::string(128, 'x');
    const std::string i386 = "i386 stand-in build " + std::string(108, 'i');
    const std::string own = Is64BitBuild() ? x64 : i386;
    std::string changed = own;
    changed[30] ^= 1;
    struct Case {
        const char* what;
        bool installer;
        std::string source; // empty: the blocks the installer holds
        bool copied;
    } cases[] = {
        {"the build as the script extracts it", true, "", true},
        {"the build file itself", true, own, true},
        {"a byte changed", true, changed, false},
        {"the other architecture's build", true, Is64BitBuild() ? i386 : x64, false},
        {"a bare package", false, changed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Env env;
        const std::string package = WritePackage(env, TwoFiles(0));
        std::string path = package;
        sInstallContext context;
        if (c.installer) {
            sSoftPackage pkg;
            {
                cFileIO file;
                ASSERT_TRUE(file.OpenRegular(package.c_str()));
                ASSERT_TRUE(ReadPackage(pkg, &file));
            }
            kvtest::WriteFile(env.root + "/b64", x64);
            kvtest::WriteFile(env.root + "/b32", i386);
            path = env.root + "/setup.sh";
            testing::internal::CaptureStdout();
            const i32 rc = WriteInstaller(pkg, path.c_str(), (env.root + "/b64").c_str(), (env.root + "/b32").c_str(),
                                          kInstallerScript);
            testing::internal::GetCapturedStdout();
            ASSERT_EQ(rc, kMakeDone);
            i64 f[5];
            ASSERT_TRUE(ComputeInstallerFields((i64)strlen(kInstallerScript), (i64)x64.size(), (i64)i386.size(), f));
            context.packageOffset = (u32)f[0];
        }
        std::string source = c.source;
        if (source.empty()) {
            const std::string file = kvtest::ReadFile(path);
            i64 f[5];
            ASSERT_TRUE(ComputeInstallerFields((i64)strlen(kInstallerScript), (i64)x64.size(), (i64)i386.size(), f));
            const i64 at = Is64BitBuild() ? f[1] : f[3], count = Is64BitBuild() ? f[2] : f[4];
            source = file.substr((size_t)(32 * at), (size_t)(32 * count));
        }
        kvtest::WriteFile(env.root + "/running", source);
        SetManagerPlaces(env.manager.c_str(), (env.root + "/icon.png").c_str(), env.applications.c_str(),
                         (env.root + "/running").c_str());
        JobHost host;
        ASSERT_EQ(Install(env, path, context, host, env.Folder()), kInitOk);
        EXPECT_EQ(context.installStatus, (u32)kInstOk);
        EXPECT_EQ(Exists(env.manager), c.copied);
        if (c.copied) {
            EXPECT_EQ(kvtest::ReadFile(env.manager), source);
        }
        SetManagerPlaces(env.manager.c_str(), (env.root + "/icon.png").c_str(), env.applications.c_str(), "");
    }
}
