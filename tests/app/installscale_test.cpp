// The install and the uninstall of many tiny files cost work that grows
// with the number of files, not with its square: the configuration
// store's lookups, nodes visited, enumerations and section bytes, and the
// folder walks of the safe-file layer are counted for packages of n and
// 4n files laid out as a real SDK is (a few levels of folders, tens of
// files each). Nothing here is timed; the counts are the measure.
#include "app/installrecord.h"
#include "app/safefiles.h"
#include "base/applicationconfig.h"
#include "insttest.h"

#include <gtest/gtest.h>

#include <linux/magic.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

using namespace insttest;

// Files of the smaller package; the larger one has four times as many.
// ASan makes each file several times dearer, so its tree counts less.
#if defined(__SANITIZE_ADDRESS__)
const int kFiles = 1250;
#else
const int kFiles = 5000;
#endif

// n tiny files, 20 to a folder, 8 folders to a group, alternately below
// "lib" and "share": lib/gG/dD/fileF.dat; or, flat, all in one folder.
PackageSpec ManyFiles(int n, bool flat)
{
    PackageSpec spec;
    spec.files.reserve((size_t)n);
    for (int i = 0; i < n; ++i) {
        const int folder = i / 40, group = folder / 8;
        char path[96];
        if (flat)
            snprintf(path, sizeof path, "lib/file%d.dat", i);
        else
            snprintf(path, sizeof path, "%s/g%d/d%d/file%d.dat", i % 2 ? "share" : "lib", group, folder, i);
        spec.files.push_back({path, "x" + std::to_string(i), 6, 4, 4});
    }
    return spec;
}

// Puts the test's root on a memory file system where one has room: the
// counts do not depend on the file system, and tens of thousands of
// renames and unlinks on a busy disk's journal take a minute.
class MemoryRoot {
public:
    MemoryRoot()
    {
        const char* old = getenv("TMPDIR");
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        struct statfs fs;
        struct statvfs space;
        if (statfs("/dev/shm", &fs) == 0 && fs.f_type == TMPFS_MAGIC && statvfs("/dev/shm", &space) == 0 &&
            (double)space.f_bavail * space.f_frsize > 1024.0 * 1024 * 1024 && access("/dev/shm", W_OK) == 0)
            setenv("TMPDIR", "/dev/shm", 1);
    }
    ~MemoryRoot()
    {
        if (had_)
            setenv("TMPDIR", old_.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

private:
    bool had_ = false;
    std::string old_;
};

class Host : public cUninstallHost {
public:
    u32 AskLanguage(sUninstallContext&, u32 preselected) override { return preselected; }
    bool Confirm(u32) override { return true; }
    bool AskRelease(const char*) override { return false; }
};

// The counters one run moved.
struct Work {
    static const int kCount = 12;
    u64 v[kCount];
    static const char* Name(int i)
    {
        static const char* const names[kCount] = {
            "store lookups",    "store nodes visited",    "store children listed", "store sections read",
            "store bytes read", "store sections written", "store bytes written",   "walks",
            "walks from root",  "components opened",      "folders made",          "entries listed"};
        return names[i];
    }
    static Work Now()
    {
        const sConfigStoreWork s = GetConfigStoreWork();
        const sSafeFileWork f = GetSafeFileWork();
        Work w = {{s.lookups, s.nodesVisited, s.childrenListed, s.sectionsRead, s.bytesRead, s.sectionsWritten,
                   s.bytesWritten, f.walks, f.walksFromRoot, f.componentsOpened, f.foldersMade, f.entriesListed}};
        return w;
    }
    Work Since(const Work& before) const
    {
        Work d;
        for (int i = 0; i < kCount; ++i)
            d.v[i] = v[i] - before.v[i];
        return d;
    }
};

struct Runs {
    Work install, uninstall;
};

Runs InstallAndUninstall(int n, bool flat = false)
{
    Runs runs;
    MemoryRoot memory;
    Env env;
    const std::string package = WritePackage(env, ManyFiles(n, flat));
    EXPECT_FALSE(package.empty());
    sInstallContext context;
    JobHost host;
    const Work beforeInstall = Work::Now();
    EXPECT_EQ(Install(env, package, context, host, env.Folder()), kInitOk);
    runs.install = Work::Now().Since(beforeInstall);
    EXPECT_EQ(context.installStatus, (u32)kInstOk);
    EXPECT_TRUE(Exists(env.Folder() + (flat ? "/lib/file0.dat" : "/lib/g0/d0/file0.dat")));

    env.Reload();
    Host uhost;
    sUninstallContext ucontext;
    ucontext.displayCodename.Assign("demo-app");
    ucontext.keyCodename.Assign("demo-app");
    const Work beforeUninstall = Work::Now();
    EXPECT_EQ(RunUninstallBody(ucontext, uhost), kUninstRemoved);
    runs.uninstall = Work::Now().Since(beforeUninstall);
    EXPECT_FALSE(Exists(env.Folder()));
    return runs;
}

// Each counter: at most perFile for each file of the larger run, and the
// larger run's count at most maxRatio times the smaller one's (linear
// work gives 4, a square term 16).
void ExpectLinear(const char* what, const Work& small, const Work& large, int n, const double* perFile)
{
    const double kMaxRatio = 6;
    for (int i = 0; i < Work::kCount; ++i) {
        const double a = (double)small.v[i], b = (double)large.v[i];
        printf("%s, %s: %.0f for %d files (%.3f a file), %.0f for %d files (%.3f a file), ratio %.2f\n", what,
               Work::Name(i), a, n, a / n, b, 4 * n, b / (4 * n), b / (a > 0 ? a : 1));
        EXPECT_LE(b, perFile[i] * 4 * n) << what << ": " << Work::Name(i) << " per file";
        // A count of a few dozen at most (a fixed cost) has no ratio to hold.
        if (b > 64) {
            EXPECT_LE(b, kMaxRatio * a) << what << ": " << Work::Name(i) << " grows faster than the files";
        }
    }
}

TEST(InstallScale, StoreWorkAndFolderWalksGrowLinearlyWithTheFiles)
{
    const Runs small = InstallAndUninstall(kFiles);
    const Runs large = InstallAndUninstall(4 * kFiles);
    // Bounds a file, each some twice what an install and an uninstall
    // measure, in the order of Work's counters.
    // Nodes visited grow as n log n (a tree's depth a lookup). Both roads
    // keep the folders they walk: a walk from "/" or a folder opened again
    // for each file is a walk per file that no longer shares its folders.
    // The uninstall looks into each emptied file's folder.
    static const double kInstall[Work::kCount] = {12, 200, 1, 0.01, 200, 0.01, 200, 28, 0.01, 0.5, 0.2, 1};
    static const double kUninstall[Work::kCount] = {12, 80, 1, 0.01, 200, 0.01, 200, 8, 0.01, 0.5, 0.01, 6};
    ExpectLinear("install", small.install, large.install, kFiles, kInstall);
    ExpectLinear("uninstall", small.uninstall, large.uninstall, kFiles, kUninstall);
}

// All files in one folder: the uninstall asks after each file whether the
// folder is empty, which must not read the entries still there.
TEST(InstallScale, OneFlatFolderCostsNoMoreAFile)
{
    const int n = kFiles / 2;
    const Runs small = InstallAndUninstall(n, true);
    const Runs large = InstallAndUninstall(4 * n, true);
    static const double kInstall[Work::kCount] = {12, 200, 1, 0.01, 200, 0.01, 200, 28, 0.01, 0.5, 0.2, 1};
    static const double kUninstall[Work::kCount] = {12, 80, 1, 0.01, 200, 0.01, 200, 8, 0.01, 0.5, 0.01, 6};
    ExpectLinear("flat install", small.install, large.install, n, kInstall);
    ExpectLinear("flat uninstall", small.uninstall, large.uninstall, n, kUninstall);
}

} // namespace
