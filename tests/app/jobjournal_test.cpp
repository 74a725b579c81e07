// The journal of the install and uninstall jobs: its bytes read back and
// every damaged form refused, and the kill sweep: a job run in a child
// process that is killed (SIGKILL) just before its Nth rename, unlink,
// fsync or section save, for every N, then the next run's recovery and
// the next job. After the recovery every target holds exactly the old or
// exactly the new bytes, as the record says, nothing is left under a
// temporary or backup name, and the record's files and menu entries are
// exactly those on disk.
#include "app/installrecord.h"
#include "app/jobjournal.h"
#include "app/managerplaces.h"
#include "app/removeverb.h"
#include "app/safefiles.h"
#include "base/stoppoint.h"
#include "net/crypto/sha2.h"
#include "insttest.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <map>
#include <set>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace insttest;

// The package: a file that changes, one that stays, one the new version
// drops (its folder goes with it) and one it adds in a new folder, and a
// menu entry of each version.
PackageSpec Version(int v)
{
    PackageSpec spec;
    spec.version[1] = (unsigned)v;
    spec.files = {{"bin/tool", "#!/bin/sh\necho " + std::to_string(v) + "\n", 7, 5, 5},
                  {"share/same.txt", "same in every version", 6, 4, 4}};
    if (v == 1)
        spec.files.push_back({"share/old/gone.txt", "only in version 1", 6, 4, 4});
    if (v == 2)
        spec.files.push_back({"lib/new/added.so", std::string(70000, 'a'), 6, 4, 4});
    if (v == 3)
        spec.files.push_back({"share/old/gone.txt", "only in version 1", 6, 4, 4}); // no file added
    spec.menuNames = {v == 1 ? "Demo One" : "Demo Two"};
    return spec;
}

class UninstallHost : public cUninstallHost {
public:
    u32 AskLanguage(sUninstallContext&, u32 preselected) override { return preselected; }
    bool Confirm(u32) override { return true; }
    bool AskRelease(const char*) override { return false; }
};

class RemoveHost : public cRemoveHost {
public:
    bool Confirm(u32) override { return true; }
};

// Every name below a folder, relative, folders with a "/" at the end.
void Walk(const std::string& root, const std::string& rel, std::set<std::string>& out)
{
    DIR* d = opendir((root + "/" + rel).c_str());
    while (struct dirent* e = d ? readdir(d) : nullptr) {
        std::string n = e->d_name;
        if (n == "." || n == "..")
            continue;
        std::string p = rel.empty() ? n : rel + "/" + n;
        struct stat st;
        if (lstat((root + "/" + p).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            out.insert(p + "/");
            Walk(root, p, out);
        } else {
            out.insert(p);
        }
    }
    if (d)
        closedir(d);
}

std::string Text(const _guardchar<char>& s)
{
    return s.Get() ? s.Get() : "";
}

// What the record of "demo-app" says: its version (-1 when there is no
// record), its files and its menu entries.
struct Recorded {
    long long version = -1;
    std::set<std::string> files, menu;
};

Recorded ReadRecord(Env& env)
{
    Recorded r;
    cApplicationConfig* tree = OpenInstallRecord(env.config, "demo-app");
    if (!tree)
        return r;
    i64 v = -1;
    tree->GetInt64("install/demo-app/ver", v);
    r.version = v;
    for (int menu = 0; menu < 2; ++menu) {
        i64 n = 0;
        tree->GetInt64(menu ? "install/demo-app/shortc" : "install/demo-app/files", n);
        for (i64 i = 0; i < n; ++i) {
            _guardchar<char> p;
            std::string key = std::string("install/demo-app/") + (menu ? "shortc" : "file") + std::to_string(i);
            tree->GetString(key.c_str(), p);
            (menu ? r.menu : r.files).insert(Text(p));
        }
    }
    return r;
}

long long VersionOf(int v)
{
    return (long long)((u64)1 << 48 | (u64)v << 32);
}

// The state after a recovery: the record names version "from" or "to"
// (or none, for either side given as 0), and the disk is exactly that
// version: its files with their bytes, no other file of the package, its
// menu entry, no temporary, backup or journal file anywhere, no empty
// folder left in the installation folder.
void ExpectWhole(Env& env, int from, int to, const std::string& where)
{
    SCOPED_TRACE(where);
    env.Reload();
    const Recorded r = ReadRecord(env);
    int v = 0;
    if (from && r.version == VersionOf(from))
        v = from;
    else if (to && r.version == VersionOf(to))
        v = to;
    else {
        ASSERT_EQ(r.version, -1) << "the record names neither version";
    }
    std::set<std::string> files, menu;
    if (v) {
        for (const FileSpec& f : Version(v).files) {
            const std::string path = env.Folder() + "/" + f.path;
            files.insert(path);
            EXPECT_EQ(kvtest::ReadFile(path), f.bytes) << path << " is not as in version " << v;
        }
        menu.insert(env.applications + (v == 1 ? "/vrk-demo-one.desktop" : "/vrk-demo-two.desktop"));
    }
    EXPECT_EQ(r.files, files);
    std::set<std::string> all;
    Walk(env.root, "", all);
    for (const std::string& p : all) {
        const std::string full = env.root + "/" + p;
        EXPECT_TRUE(p.size() < 4 || (p.compare(p.size() - 4, 4, ".tmp") && p.compare(p.size() - 4, 4, ".bkp")))
            << "left over: " << p;
        EXPECT_EQ(p.find(".vrkc-"), std::string::npos) << "left over: " << p;
        if (!p.empty() && p.back() == '/' && full.compare(0, env.Folder().size(), env.Folder()) == 0) {
            std::set<std::string> inside;
            Walk(full, "", inside);
            EXPECT_FALSE(inside.empty()) << "empty folder left: " << p;
        }
        if (p.back() != '/' && full.compare(0, env.Folder().size() + 1, env.Folder() + "/") == 0) {
            EXPECT_TRUE(files.count(full)) << "not in the record: " << p;
        }
        if (p.back() != '/' && full.compare(0, env.applications.size() + 1, env.applications + "/") == 0) {
            EXPECT_TRUE(menu.count(full)) << "menu entry not in the record: " << p;
        }
    }
    for (const std::string& m : menu)
        EXPECT_TRUE(all.count(m.substr(env.root.size() + 1))) << "recorded menu entry missing: " << m;
    EXPECT_EQ(r.menu, menu);
    if (!v) {
        EXPECT_FALSE(Exists(env.Folder())) << "the installation folder stays";
    }
}

// Counts the stop points and kills the process at the chosen one.
u32 gPassed = 0, gKillAt = 0;
void KillAtStopPoint(u32, const char*)
{
    if (++gPassed == gKillAt)
        kill(getpid(), SIGKILL);
}

// Runs the job in a child killed at stop point n; false when the job
// ended without reaching it.
bool RunKilledAt(u32 n, const std::function<void()>& job)
{
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        gPassed = 0;
        gKillAt = n;
        SetStopPointObserver(KillAtStopPoint);
        job();
        _exit(0);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        return false;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    return true;
}

void InstallVersion(Env& env, int v, u32 wantStatus = kInstOk)
{
    env.Reload();
    sInstallContext context;
    JobHost host;
    const u32 result = Install(env, WritePackage(env, Version(v), "v" + std::to_string(v) + ".bin"), context, host,
                               env.Folder());
    ASSERT_EQ(result, (u32)kInitOk) << Text(context.failingPath);
    ASSERT_EQ(context.installStatus, wantStatus);
}

i32 UninstallDemo(Env& env)
{
    env.Reload();
    sUninstallContext context;
    context.displayCodename.Assign("demo-app");
    context.keyCodename.Assign("demo-app");
    UninstallHost host;
    return RunUninstallBody(context, host);
}

int Recover(Env& env)
{
    env.Reload();
    _guardchar<char> failing;
    return cJobJournal::Recover(env.config, "demo-app", failing);
}

// A sweep: before each run the state of "setup", then "job" killed at
// every stop point in turn; after each kill the recovery leaves version
// from or to whole, and "next" completes.
struct Sweep {
    const char* what;
    int setup;      // version installed first (0: none)
    int jobVersion; // the version the killed job installs (0: an uninstall)
    int from, to;   // what the recovery may leave
    int afterNext;  // what the next job leaves (0: nothing)
};

TEST(JobJournal, EveryStopPointLeavesOneWholeVersion)
{
    const Sweep sweeps[] = {
        {"first installation", 0, 1, 0, 1, 1},
        {"update over an older version", 1, 2, 1, 2, 2},
        {"update that adds no file", 1, 3, 1, 3, 3},
        {"uninstall", 1, 0, 1, 0, 0},
    };
    for (const Sweep& sweep : sweeps) {
        SCOPED_TRACE(sweep.what);
        u32 points = 0;
        for (u32 n = 1;; ++n) {
            Env env;
            if (sweep.setup)
                InstallVersion(env, sweep.setup);
            if (HasFatalFailure())
                return;
            const std::string pkg = sweep.jobVersion ? WritePackage(env, Version(sweep.jobVersion), "job.bin")
                                                     : std::string();
            const bool killed = RunKilledAt(n, [&] {
                env.Reload();
                if (sweep.jobVersion) {
                    sInstallContext context;
                    JobHost host;
                    Install(env, pkg, context, host, env.Folder());
                } else {
                    UninstallDemo(env);
                }
            });
            if (!killed) {
                ExpectWhole(env, 0, sweep.afterNext, "the job ran to its end");
                break;
            }
            ++points;
            const int recovered = Recover(env);
            EXPECT_TRUE(recovered == kRecoveryNone || recovered == kRecoveryRolledBack ||
                        recovered == kRecoveryFinished)
                << "stop point " << n << ": " << recovered;
            ExpectWhole(env, sweep.from, sweep.to, "after the recovery of stop point " + std::to_string(n));
            // The next job of the same kind completes.
            if (sweep.jobVersion && ReadRecord(env).version == VersionOf(sweep.jobVersion)) {
                // Finished by the recovery: nothing is left to do.
                sInstallContext context;
                JobHost host;
                EXPECT_EQ(Install(env, pkg, context, host, env.Folder()), (u32)kInitNothingToDo);
            } else if (sweep.jobVersion) {
                InstallVersion(env, sweep.jobVersion, kInstOk);
            } else if (ReadRecord(env).version != -1) {
                EXPECT_EQ(UninstallDemo(env), kUninstRemoved);
            }
            ExpectWhole(env, 0, sweep.afterNext, "after the next job of stop point " + std::to_string(n));
            if (HasFailure())
                return;
        }
        // The small package passes a few dozen points; all were tried.
        EXPECT_GT(points, 8u);
    }
}

// The recovery itself killed at each of its stop points, for every fifth
// stop point of the job (both a prepared and a committed journal): the
// next recovery still leaves one whole version.
TEST(JobJournal, KilledRecoveryIsDoneAgain)
{
    u32 tried = 0;
    for (u32 n = 3;; n += 5) {
        bool jobKilled = true;
        for (u32 m = 1;; ++m) {
            Env env;
            InstallVersion(env, 1);
            if (HasFatalFailure())
                return;
            const std::string pkg = WritePackage(env, Version(2), "job.bin");
            jobKilled = RunKilledAt(n, [&] {
                env.Reload();
                sInstallContext context;
                JobHost host;
                Install(env, pkg, context, host, env.Folder());
            });
            if (!jobKilled)
                break;
            const bool recoveryKilled = RunKilledAt(m, [&] { Recover(env); });
            const int recovered = Recover(env);
            EXPECT_NE(recovered, kRecoveryFailed) << n << "/" << m;
            EXPECT_NE(recovered, kRecoveryBusy) << n << "/" << m;
            ExpectWhole(env, 1, 2, "job killed at " + std::to_string(n) + ", recovery at " + std::to_string(m));
            if (HasFailure())
                return;
            ++tried;
            if (!recoveryKilled)
                break;
        }
        if (!jobKilled)
            break;
    }
    EXPECT_GT(tried, 10u);
}

// A killed uninstall is finished by the next uninstall, which reports the
// package removed; a killed install is undone or finished by an uninstall
// that comes next, which then removes everything.
TEST(JobJournal, TheNextJobOfAnotherKindRecoversFirst)
{
    for (u32 n = 1;; ++n) {
        Env env;
        InstallVersion(env, 1);
        if (HasFatalFailure())
            return;
        const std::string pkg = WritePackage(env, Version(2), "job.bin");
        const bool killed = RunKilledAt(n, [&] {
            env.Reload();
            sInstallContext context;
            JobHost host;
            Install(env, pkg, context, host, env.Folder());
        });
        if (!killed)
            break;
        EXPECT_EQ(UninstallDemo(env), kUninstRemoved) << "stop point " << n;
        ExpectWhole(env, 0, 0, "uninstall after the install killed at " + std::to_string(n));
        if (HasFailure())
            return;
    }
}

// The removal of the manager, killed anywhere, is completed by the next.
TEST(JobJournal, KilledRemovalIsCompletedByTheNext)
{
    for (u32 n = 1;; ++n) {
        Env env;
        kvtest::WriteFile(env.manager, "#!/bin/sh\n");
        const std::string entry = env.applications + "/vrk-manager.desktop";
        kvtest::WriteFile(entry, "[Desktop Entry]\n");
        ASSERT_TRUE(env.config.SetString("installer/shortcut", entry.c_str(), -1));
        ASSERT_TRUE(env.config.Save());
        const bool killed = RunKilledAt(n, [&] {
            RemoveHost host;
            RunRemoveBody(nullptr, host);
        });
        env.Reload();
        RemoveHost host;
        const i32 status = RunRemoveBody(nullptr, host);
        EXPECT_TRUE(status == kRemoveDone || status == kRemoveFallback) << n << ": " << status;
        EXPECT_FALSE(Exists(env.manager)) << n;
        EXPECT_FALSE(Exists(entry)) << n;
        if (!killed)
            break;
    }
}

// A job that fails on something in the way that is not its own (a folder
// under a temporary or a backup name) rolls back without touching it and
// leaves no journal: the next run goes ahead once it is gone.
TEST(JobJournal, FailedJobLeavesNoJournalBehindForeignObjects)
{
    for (const char* suffix : {".tmp", ".bkp"}) {
        SCOPED_TRACE(suffix);
        Env env;
        InstallVersion(env, 1);
        const std::string blocked = env.Folder() + "/bin/tool" + suffix;
        env.Reload();
        sInstallContext context;
        JobHost host;
        host.onStep = [&](int step) {
            if (step == 1)
                mkdir(blocked.c_str(), 0755);
        };
        ASSERT_EQ(Install(env, WritePackage(env, Version(2), "v2.bin"), context, host, env.Folder()), (u32)kInitOk);
        EXPECT_NE(context.installStatus, (u32)kInstOk);
        std::set<std::string> store;
        Walk(env.systemTree, "", store);
        Walk(env.userTree, "", store);
        for (const std::string& p : store)
            EXPECT_EQ(p.find(".vrkc-job"), std::string::npos) << p;
        EXPECT_TRUE(Exists(blocked));
        ASSERT_EQ(rmdir(blocked.c_str()), 0);
        ExpectWhole(env, 1, 1, "after the failed job");
        InstallVersion(env, 2);
        ExpectWhole(env, 2, 2, "after the next job");
    }
}

TEST(JobJournal, BytesReadBackAndDamageIsRefused)
{
    cJobJournal j;
    j.kind = kJournalUpdate;
    j.installedVersion = 0x0001000000000000ull;
    j.packageVersion = 0x0001000200000000ull;
    j.codename.Assign("demo-app");
    j.folder.Assign("/opt/demo");
    ASSERT_TRUE(j.Add(kJournalReplaced, "/opt/demo/bin/tool"));
    ASSERT_TRUE(j.Add(kJournalNew, "/opt/demo/lib/new/a b\nc"));
    ASSERT_TRUE(j.AddFoldersToMake("/nonexistent-kv/x/y/file"));
    ASSERT_TRUE(j.record.Put("install/demo-app/ver", (const u8*)"\0\0\0\0\2\0\1\0", 8));
    ASSERT_TRUE(j.record.Put("install/demo-app/name", (const u8*)"", 0));
    cGrowBytes bytes;
    ASSERT_TRUE(j.Serialise(bytes));
    const std::string good((const char*)bytes.Data(), bytes.Length());

    cJobJournal back;
    ASSERT_TRUE(back.Parse((const u8*)good.data(), (i64)good.size()));
    EXPECT_EQ(back.kind, kJournalUpdate);
    EXPECT_EQ(back.packageVersion, 0x0001000200000000ull);
    EXPECT_EQ(Text(back.folder), "/opt/demo");
    std::vector<std::pair<int, std::string>> entries;
    for (sJournalEntry* e = back.entries.first; e; e = e->next)
        entries.push_back({e->tag, Text(e->path)});
    EXPECT_EQ(entries, (std::vector<std::pair<int, std::string>>{{kJournalReplaced, "/opt/demo/bin/tool"},
                                                                 {kJournalNew, "/opt/demo/lib/new/a b\nc"},
                                                                 {kJournalFolderMade, "/nonexistent-kv"},
                                                                 {kJournalFolderMade, "/nonexistent-kv/x"},
                                                                 {kJournalFolderMade, "/nonexistent-kv/x/y"}}));
    const sCapturedValue* ver = back.record.values.Find(cPackedKey("install/demo-app/ver"));
    ASSERT_NE(ver, nullptr);
    EXPECT_EQ(ver->bytes.count, 8);
    ASSERT_NE(back.record.values.Find(cPackedKey("install/demo-app/name")), nullptr);

    // Journals written from docs/journal.md by another writer (the fuzz
    // seeds, made by fuzz/make_seeds.py) read as the format says.
    const std::string seed = kvtest::ReadFile(kvtest::SourceDir() + "/fuzz/corpus/app_journal/update");
    cJobJournal other;
    ASSERT_TRUE(other.Parse((const u8*)seed.data(), (i64)seed.size()));
    EXPECT_EQ(other.kind, kJournalUpdate);
    EXPECT_EQ(other.state, kJournalCommitted);
    EXPECT_EQ(Text(other.codename), "demo-app");
    EXPECT_EQ(Text(other.folder), "/usr/lib/demo");
    int tags[kJournalLast + 1] = {};
    for (sJournalEntry* e = other.entries.first; e; e = e->next)
        ++tags[e->tag];
    EXPECT_EQ(tags[kJournalReplaced] + tags[kJournalNew] + tags[kJournalRemoved], 3);
    EXPECT_EQ(tags[kJournalFolderMade], 2);
    const sCapturedValue* seedVer = other.record.values.Find(cPackedKey("install/demo-app/ver"));
    ASSERT_NE(seedVer, nullptr);
    EXPECT_EQ(seedVer->bytes.count, 8);
    const std::string seed2 = kvtest::ReadFile(kvtest::SourceDir() + "/fuzz/corpus/app_journal/uninstall");
    EXPECT_TRUE(other.Parse((const u8*)seed2.data(), (i64)seed2.size()));
    EXPECT_EQ(other.kind, kJournalUninstall);

    // Each damage on its own: the whole journal is refused.
    auto entryAt = [&](int n) {
        size_t at = 24;
        for (int i = 0; i < n; ++i)
            at += 5 + (unsigned char)good[at + 1] + 256 * (unsigned char)good[at + 2];
        return at;
    };
    auto withDigest = [](std::string s) {
        s.resize(s.size() - 37);
        u8 digest[32];
        SHA256OneShot(s.data(), digest, (u32)s.size());
        s += std::string("\0\x20\0\0\0", 5) + std::string((const char*)digest, 32);
        return s;
    };
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"cut in the header", good.substr(0, 20)},
        {"cut before the end", good.substr(0, good.size() - 1)},
        {"a byte more", good + "x"},
        {"another magic", "VRKX" + good.substr(4)},
        {"a newer format", good.substr(0, 4) + "\x02" + good.substr(5)},
        {"an unknown kind", withDigest(good.substr(0, 5) + "\x07" + good.substr(6))},
        {"an unknown state", withDigest(good.substr(0, 6) + "\x03" + good.substr(7))},
        {"a changed byte", good.substr(0, 30) + (char)(good[30] ^ 1) + good.substr(31)},
        {"an unknown tag", withDigest(good.substr(0, entryAt(2)) + "\x2a" + good.substr(entryAt(2) + 1))},
        {"a relative path", withDigest(good.substr(0, entryAt(2) + 5) + "o" + good.substr(entryAt(2) + 6))},
        {"a \"..\" in a path",
         withDigest(good.substr(0, entryAt(2) + 5) + "/../demo/bin/" + good.substr(entryAt(2) + 5 + 13))},
        {"a second codename",
         withDigest(good.substr(0, entryAt(1)) + good.substr(24, entryAt(1) - 24) + good.substr(entryAt(1)))},
        {"a codename that is no plain name", withDigest(good.substr(0, 24 + 5) + "demo/app" + good.substr(24 + 5 + 8))},
        {"a length past the end",
         withDigest(good.substr(0, entryAt(2) + 1) + "\xff\xff\xff\x7f" + good.substr(entryAt(2) + 5))},
    };
    for (const Case& c : cases) {
        cJobJournal r;
        EXPECT_FALSE(r.Parse((const u8*)c.bytes.data(), (i64)c.bytes.size())) << c.what;
    }
    // The damaged journal of a real codename stops the next job, naming it.
    Env env;
    _guardchar<char> path;
    ASSERT_TRUE(cJobJournal::JournalPath(env.systemTree.c_str(), "demo-app", path));
    kvtest::WriteFile(Text(path), cases[8].bytes);
    env.Reload();
    sInstallContext context;
    JobHost host;
    EXPECT_EQ(Install(env, WritePackage(env, Version(1)), context, host, env.Folder()), (u32)kInitCannotWrite);
    EXPECT_EQ(Text(context.failingPath), Text(path));
    EXPECT_FALSE(Exists(env.Folder()));
}

} // namespace
