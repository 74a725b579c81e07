/*
 * Covers name patterns, making and removing folders, disk space, well-known places and directory
 * listings. Most tests work in a temporary folder and build the entries they look for. Some change
 * state of the whole process, such as the umask, the working folder or HOME, and put it back
 * before going on. The volume test needs real mounts, so it does its work in a child process with
 * a mount namespace of its own and reports through the exit code.
 */
#include "base/dirlisting.h"
#include "base/folders.h"
#include "base/job.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using kvtest::TempDir;

using kvtest::ScopedHome;

TEST(Folders, Wildcards)
{
    // Matching is case-sensitive, an empty or null pattern accepts a name, and a null name matches
    // nothing, not even "*". The long row of a's has no final c: a matcher that retried all
    // earlier stars on failure would take extremely long to find that out.
    struct {
        const char* name;
        const char* pattern;
        bool match;
    } cases[] = {
        {"readme.txt", "*.TXT", false},
        {"readme.txt", "*.t?t", true},
        {"a", "a*", true},
        {"", "*", true},
        {"ab", "a", false},
        {"ab", "", true},
        {"ab", nullptr, true},
        {nullptr, "*", false},
        {"abc", "a?c", true},
        {"abc", "a??c", false},
        {"x.tar.gz", "*.gz", true},
        {"aXbXc", "*X*X*", true},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*a*a*a*a*c", false},
    };
    for (auto& c : cases)
        EXPECT_EQ(WildcardMatch(c.name, c.pattern), c.match)
            << (c.name ? c.name : "null") << " ~ " << (c.pattern ? c.pattern : "null");

    // An empty part in front of a ";" accepts any name, as an empty pattern does, so ";*.jpg" and
    // "*.jpg;;*.gif" both match x.png. Nothing after a final ";" is not a part: "*.jpg;" refuses
    // it.
    struct {
        const char* name;
        const char* list;
        bool match;
    } lists[] = {
        {"x.png", "*.jpg;*.png", true},  {"x.png", "*.jpg;", false},
        {"x.png", "*.jpg;;*.gif", true}, {"x.png", "", true},
        {"x.png", nullptr, true},        {nullptr, "*.png", false},
        {"x.png", ";*.jpg", true},       {"x.png", "*.gif", false},
    };
    for (auto& c : lists)
        EXPECT_EQ(WildcardMatchList(c.name, c.list), c.match)
            << (c.name ? c.name : "null") << " ~ " << (c.list ? c.list : "null");
}

TEST(Folders, SafeFileName)
{
    // Room for four characters and the terminator. The leading spaces are dropped, "/" becomes "="
    // and the tab becomes a space, which gives "a=b " and leaves no room for the c.
    char out[5];
    EXPECT_EQ(MakeSafeFileName("  a/b\tc", out, sizeof out), 4);
    EXPECT_STREQ(out, "a=b ");
    char big[16];
    // Control characters count as spaces, so the leading ones vanish and the one between x and y
    // stays as a single space.
    EXPECT_EQ(MakeSafeFileName("\x01\x02 x\x1Fy", big, sizeof big), 3);
    EXPECT_STREQ(big, "x y");
    EXPECT_EQ(MakeSafeFileName(nullptr, big, sizeof big), 0);
    EXPECT_STREQ(big, "");
}

TEST(Folders, MakeAndRemove)
{
    TempDir dir;
    std::string sub = dir.file("sub"), file = dir.file("file");
    kvtest::WriteFile(file, "x");
    // The umask would take bits away from the new folder's mode and spoil the comparison with
    // NewFolderMode. It applies to the whole process, so it is restored right after the call.
    mode_t old = umask(0);
    EXPECT_TRUE(CreateFolder(sub.c_str()));
    umask(old);
    struct stat st;
    ASSERT_EQ(stat(sub.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, NewFolderMode());
    // An existing folder counts as success, but a file in its place does not, and missing parents
    // are not created.
    EXPECT_TRUE(CreateFolder(sub.c_str()));
    EXPECT_FALSE(CreateFolder(file.c_str()));
    EXPECT_FALSE(CreateFolder(dir.file("no/parent").c_str()));

    EXPECT_TRUE(IsFolderEmpty(sub.c_str()));
    kvtest::WriteFile(sub + "/inside", "y");
    EXPECT_FALSE(IsFolderEmpty(sub.c_str()));
    EXPECT_FALSE(RemoveFolder(sub.c_str()));
    unlink((sub + "/inside").c_str());
    // A dangling link has no status and does not count.
    ASSERT_EQ(symlink("/nonexistent-target", (sub + "/dangling").c_str()), 0);
    EXPECT_TRUE(IsFolderEmpty(sub.c_str()));
    // The folder counts as empty with the link inside, but the system does not remove a folder
    // that still has an entry of any kind.
    unlink((sub + "/dangling").c_str());
    EXPECT_TRUE(RemoveFolder(sub.c_str()));
    // Removing a folder that is already gone succeeds, whereas asking whether it is empty gives
    // false.
    EXPECT_TRUE(RemoveFolder(sub.c_str()));
    EXPECT_FALSE(IsFolderEmpty(sub.c_str()));
    EXPECT_FALSE(RemoveFolder(file.c_str()));

    u64 total = 0, avail = 0;
    EXPECT_TRUE(GetDiskSpace(dir.path().c_str(), total, avail));
    EXPECT_GT(total, 0u);
    EXPECT_LE(avail, total);
    // Start values that a failed call must leave alone: 7 + 7 = 14.
    u64 t2 = 7, a2 = 7;
    EXPECT_FALSE(GetDiskSpace(dir.file("missing").c_str(), t2, a2));
    EXPECT_EQ(t2 + a2, 14u);
}

// The file system of a path that does not exist yet is its nearest
// existing ancestor's, with that file system's own block size.
TEST(Folders, DiskSpaceNearAPathToBeMade)
{
    TempDir dir;
    kvtest::WriteFile(dir.file("file"), "x");
    struct statvfs expected;
    ASSERT_EQ(statvfs(dir.path().c_str(), &expected), 0);
    // statvfs counts its blocks in units of f_frsize; f_bsize stands in where that field is zero.
    const u32 block = (u32)(expected.f_frsize ? expected.f_frsize : expected.f_bsize);
    ASSERT_GT(block, 0u);
    // Covers a final "/", several missing levels, and a path below a regular file. All of them
    // belong to the temporary folder's file system and so must report its block size.
    for (const std::string& path : {dir.path(), dir.path() + "/", dir.file("a/b/c"), dir.file("a/b/c/"),
                                    dir.file("file"), dir.file("file/below")}) {
        u64 total = 0, available = 0;
        u32 got = 0;
        ASSERT_TRUE(GetDiskSpaceNear(path.c_str(), total, available, got)) << path;
        EXPECT_EQ(got, block) << path;
        EXPECT_GT(total, 0u) << path;
        EXPECT_LE(available, total) << path;
    }
    // A relative name that does not exist lies in the working folder.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    u64 total = 0, available = 0;
    u32 got = 0;
    // The result is kept and checked only after the working folder is restored, since a failed
    // assertion here would leave the test with the process still in the temporary folder.
    const bool relative = GetDiskSpaceNear("not/made/yet", total, available, got);
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_TRUE(relative);
    EXPECT_EQ(got, block);
    EXPECT_FALSE(GetDiskSpaceNear("", total, available, got));
    EXPECT_FALSE(GetDiskSpaceNear(nullptr, total, available, got));
}

TEST(Folders, Places)
{
    TempDir home;
    _guardchar<char> out;
    {
        ScopedHome h(home.path().c_str());
        ASSERT_TRUE(GetHomeFolder(out));
        EXPECT_EQ(std::string(out.Get()), home.path());
        ASSERT_TRUE(GetUserConfigFolder(out, "vrk"));
        EXPECT_EQ(std::string(out.Get()), home.path() + "/.vrk");
        EXPECT_EQ(GetPathType(out.Get()), (u32)kPathFolder);
        ASSERT_TRUE(GetUserConfigFolder(out, "vrk")); // exists already
    }
    {
        ScopedHome h(nullptr);
        // A known value shows that both failing calls leave out untouched.
        out.Assign("kept");
        EXPECT_FALSE(GetHomeFolder(out));
        EXPECT_FALSE(GetUserConfigFolder(out, "vrk"));
        EXPECT_STREQ(out.Get(), "kept");
    }
    {
        ScopedHome h("");
        EXPECT_FALSE(GetHomeFolder(out));
    }
    {
        // The folder cannot be made: out holds the home folder.
        std::string notFolder = home.file("plain");
        // A regular file cannot contain a folder, which stops root as well, whereas missing write
        // permission would not.
        kvtest::WriteFile(notFolder, "x");
        ScopedHome h(notFolder.c_str());
        EXPECT_FALSE(GetUserConfigFolder(out, "vrk"));
        EXPECT_EQ(std::string(out.Get()), notFolder);
    }
    EXPECT_TRUE(GetTempFolder(out));
    EXPECT_STREQ(out.Get(), "/tmp");
    GetApplicationsFolder(out);
    // This path ends in "/", unlike the temporary folder above, which matters to code that appends
    // a name.
    EXPECT_STREQ(out.Get(), "/usr/share/applications/");
}

TEST(Folders, SystemConfigFolderInSandbox)
{
    // /etc/vrkcfg exists only inside tools/sandbox-root's private /etc.
    if (!getenv("KV_IN_SANDBOX"))
        GTEST_SKIP() << "runs inside tools/sandbox-root (see tests/e2e/base_sandbox.sh)";
    _guardchar<char> out;
    ASSERT_TRUE(GetSystemConfigFolder(out, "vrktest"));
    EXPECT_STREQ(out.Get(), "/etc/vrkcfg/vrktest");
    EXPECT_EQ(GetPathType("/etc/vrkcfg/vrktest"), (u32)kPathFolder);
    struct stat st;
    ASSERT_EQ(stat("/etc/vrkcfg", &st), 0);
    EXPECT_EQ(st.st_mode & 0002, 0u); // never writable by others
    // The second call finds the folders already made and must still succeed.
    EXPECT_TRUE(GetSystemConfigFolder(out, "vrktest"));
}

TEST(DirListing, ListAndPaths)
{
    TempDir dir;
    kvtest::WriteFile(dir.file("one"), "1");
    kvtest::WriteFile(dir.file("two"), "22");
    kvtest::WriteFile(dir.file(".hidden"), "333");
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0644), 0);

    cDirListing listing;
    ASSERT_TRUE(listing.List(dir.path().c_str(), true));
    // The named pipe is left out by the filter, so the three regular files remain.
    ASSERT_EQ(listing.GetCount(), 3);
    std::set<std::string> names;
    for (i32 i = 0; i < 3; ++i) {
        const sDirEntry* e = listing.GetEntry(i);
        ASSERT_TRUE(e);
        // Entries come in no promised order, so the expected values are chosen by name and not by
        // index.
        std::string n = e->name.Get();
        names.insert(n);
        EXPECT_EQ(e->hidden, n == ".hidden" ? 1 : 0);
        EXPECT_EQ(e->kind, (u32)kPathFile);
        EXPECT_EQ(e->size, n == "one" ? 1u : n == "two" ? 2u : 3u);
        EXPECT_GE(e->modified.year, 2020);
        // Entries of a real folder carry no label; the list of places below does use it.
        EXPECT_EQ(e->label.Get(), nullptr);
    }
    EXPECT_EQ(names, (std::set<std::string>{"one", "two", ".hidden"}));
    EXPECT_EQ(listing.GetEntry(3), nullptr);

    // Unfiltered: the named pipe too, and a link that leads nowhere as a
    // missing entry (the filtered listing leaves it out).
    ASSERT_EQ(symlink("gone", dir.file("dangling").c_str()), 0);
    ASSERT_TRUE(listing.List(dir.path().c_str(), false));
    // Three files, the pipe and the link. List replaces the earlier entries instead of adding to
    // them.
    EXPECT_EQ(listing.GetCount(), 5);
    bool sawPipe = false, sawDangling = false;
    for (i32 i = 0; i < 5; ++i) {
        sawPipe |= listing.GetEntry(i)->kind == (u32)kPathOther;
        sawDangling |= std::string(listing.GetEntry(i)->name.Get()) == "dangling" &&
                       listing.GetEntry(i)->kind == (u32)kPathMissing;
    }
    EXPECT_TRUE(sawPipe);
    EXPECT_TRUE(sawDangling);
    unlink(dir.file("dangling").c_str());

    // The same entry path with or without a final "/".
    _guardchar<char> a, b;
    ASSERT_TRUE(listing.List(dir.path().c_str(), true));
    ASSERT_TRUE(listing.GetEntryPath(0, a));
    // Copied into a string because the next List replaces the entries it comes from.
    std::string first = listing.GetEntry(0)->name.Get();
    ASSERT_TRUE(listing.List((dir.path() + "/").c_str(), true));
    i32 same = -1;
    // The second listing may be in another order, so the entry is looked up again by name.
    for (i32 i = 0; i < 3; ++i)
        if (first == listing.GetEntry(i)->name.Get())
            same = i;
    ASSERT_TRUE(listing.GetEntryPath(same, b));
    EXPECT_STREQ(a.Get(), b.Get());
    EXPECT_EQ(std::string(a.Get()), dir.file(first));
    EXPECT_FALSE(listing.GetEntryPath(7, b));
    sFileInfo info;
    ASSERT_TRUE(listing.GetEntryInfo(same, info));
    EXPECT_EQ(info.size, listing.GetEntry(same)->size);

    EXPECT_FALSE(listing.List(dir.file("one").c_str(), false));
    // A failed listing leaves no entries from the one before.
    EXPECT_EQ(listing.GetCount(), 0);
    EXPECT_FALSE(listing.List(dir.file("missing").c_str(), false));
}

namespace {
// A job that is never started: only its stop request is read.
struct IdleJob : cJob {
    i32 Run() override { return 0; }
};
} // namespace

// The listing a worker runs polls the stop request between entries: once
// it is set the listing ends as a failure, the folder still recorded.
TEST(DirListing, StopRequestEndsTheListing)
{
    TempDir dir;
    for (int i = 0; i < 5; ++i)
        kvtest::WriteFile(dir.file("f" + std::to_string(i)), "x");
    cDirListing listing;
    IdleJob running;
    ASSERT_TRUE(listing.List(dir.path().c_str(), true, running));
    EXPECT_EQ(listing.GetCount(), 5);

    IdleJob stopped;
    // Requested before the listing begins, so the result does not depend on timing.
    stopped.RequestStop();
    EXPECT_FALSE(listing.List(dir.path().c_str(), true, stopped));
    EXPECT_EQ(listing.GetCount(), 0);
    EXPECT_STREQ(listing.folder.Get(), dir.path().c_str());
    EXPECT_FALSE(listing.List(dir.file("f0").c_str(), true, running));
}

TEST(DirListing, FileChooserPlaces)
{
    TempDir home;
    cDirListing places;
    {
        ScopedHome h(home.path().c_str());
        ASSERT_TRUE(GetFileChooserPlaces(places));
        // A lower bound, because volumes mounted on the machine may follow the two fixed places.
        ASSERT_GE(places.GetCount(), 2);
        EXPECT_EQ(std::string(places.GetEntry(0)->name.Get()), home.path());
        EXPECT_STREQ(places.GetEntry(0)->label.Get(), "Home folder");
        EXPECT_EQ(places.GetEntry(0)->kind, (u32)kDirEntryPlace);
        EXPECT_STREQ(places.GetEntry(1)->name.Get(), "/");
        EXPECT_STREQ(places.GetEntry(1)->label.Get(), "File system");
        _guardchar<char> path;
        ASSERT_TRUE(places.GetEntryPath(1, path));
        EXPECT_STREQ(path.Get(), "/"); // a list of places has no folder
    }
    ScopedHome h(nullptr);
    ASSERT_TRUE(GetFileChooserPlaces(places));
    // Without a home folder that entry is left out and the file system moves up to the first
    // place.
    EXPECT_STREQ(places.GetEntry(0)->name.Get(), "/");
}

// Volumes under /media in a private mount namespace: only folders that
// are mount points of further file systems become places, each once.
TEST(DirListing, VolumePlaces)
{
    if (geteuid() != 0 || GetPathType("/media") != kPathFolder)
        GTEST_SKIP() << "needs root and a /media folder";
    // The child gets a copy of the output buffer; emptying it first keeps pending text from being
    // printed twice.
    fflush(stdout);
    // The child leaves through _exit, so it never returns into the test runner. Its code is 0 for
    // the expected list, 1 for a wrong one and 3 if the mounts could not be set up, which the
    // parent turns into a skip.
    pid_t pid = fork();
    if (pid == 0) {
        // Marking the whole tree private keeps the mounts below from spreading to the rest of the
        // system. The tmpfs then hides the real contents of /media, so just the folders made here
        // are seen.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("kvtest", "/media", "tmpfs", 0, "mode=0755") != 0)
            _exit(3);
        mkdir("/media/usb", 0755);
        // An ordinary folder that is no mount point, so it must not show up as a place.
        mkdir("/media/plain", 0755);
        mkdir("/media/cd", 0755);
        if (mount("kvtest", "/media/usb", "tmpfs", 0, nullptr) != 0 ||
            mount("kvtest", "/media/cd", "tmpfs", 0, nullptr) != 0)
            _exit(3);
        // Without HOME the list starts with "/", so the volumes begin at index 1.
        unsetenv("HOME");
        cDirListing places;
        GetFileChooserPlaces(places);
        std::set<std::string> volumes;
        for (i32 i = 1; i < places.GetCount(); ++i)
            volumes.insert(std::string(places.GetEntry(i)->name.Get()) + "|" + places.GetEntry(i)->label.Get());
        // "/" and two volumes make three. The count is needed besides the names because the set
        // would hide a volume listed twice.
        bool ok = places.GetCount() == 3 && volumes.count("/media/usb/|usb") && volumes.count("/media/cd/|cd");
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    // A signal can interrupt the wait before the child has ended, so it is repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "mount namespaces are not available here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
