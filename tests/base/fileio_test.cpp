/*
 * Runs cFileIO, the Raw functions beneath it, cSafeFD and the path helpers against real files in a
 * temporary folder. Results are mostly checked from outside, through stat, fcntl or a second
 * process, so that a wrong answer from the class cannot confirm itself. Some expectations depend
 * on the user: permissions differ between root and an unprivileged account, and one test switches
 * to the latter. The time test sets the process time zone, which affects local time conversions
 * until it is removed at the end.
 */
#include "base/fileio.h"

#include "processhelpers.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using kvtest::TempDir;

// Keeps the permission bits together with setuid, setgid and sticky. On failure it returns
// 0xFFFFFFFF, which the 07777 mask can never produce, so a missing file cannot match an expected
// mode.
u32 Perms(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (u32)(st.st_mode & 07777) : 0xFFFFFFFFu;
}

// Whole seconds of the modification time, or -1 if the file has no status.
i64 MTime(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (i64)st.st_mtime : -1;
}

TEST(FileIO, CreateOpenAndPermissions)
{
    TempDir dir;
    std::string p = dir.file("a");
    kvtest::WriteFile(p, "old content");
    // Narrower than what Create should leave behind, so the permission check below shows that
    // Create also sets the mode of a file that already exists.
    chmod(p.c_str(), 0600);
    cFileIO f;
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(f.IsStore(), 1u);
    ASSERT_TRUE(f.Create(p.c_str(), kFileReadWrite));
    EXPECT_EQ(f.GetSize(), 0);
    EXPECT_STREQ(f.path.Get(), p.c_str());
    // Raised privileges (these tests run as root): nothing is group-writable.
    EXPECT_EQ(Perms(p), RunsWithRaisedPrivileges() ? 0644u : 0664u);
    EXPECT_EQ(f.Write("hello", 5), 5u);
    EXPECT_EQ(f.GetSize(), 5);
    f.Close();
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(f.Read((void*)p.data(), 0), 0u);

    // Mode 1: created or emptied, opened for reading only.
    ASSERT_TRUE(f.Create(p.c_str(), kFileRead));
    EXPECT_EQ(f.GetSize(), 0);
    EXPECT_EQ(f.Write("x", 1), 0u);

    // A missing file: closed, the earlier path and mode kept.
    EXPECT_FALSE(f.Open(dir.file("missing").c_str(), kFileReadWrite));
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(f.GetSize(), 0);
    EXPECT_STREQ(f.path.Get(), p.c_str());
    // Still the mode of the last successful Create, although the failed Open asked for read and
    // write.
    EXPECT_EQ(f.mode, (u32)kFileRead);
    EXPECT_FALSE(f.Create(dir.file("no/such/folder").c_str(), kFileWrite));
}

TEST(FileIO, CreatePermissionsWithoutPrivileges)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to switch to an unprivileged user";
    TempDir dir;
    // The unprivileged user must own the folder, or it could not create files in it.
    ASSERT_EQ(chown(dir.path().c_str(), kvtest::kNobody, kvtest::kNobody), 0);
    std::string p = dir.file("b");
    EXPECT_TRUE(kvtest::RunAsNobody([&] {
        EXPECT_FALSE(RunsWithRaisedPrivileges());
        kvtest::WriteFile(p, "x");
        chmod(p.c_str(), 0600);
        cFileIO f;
        ASSERT_TRUE(f.Create(p.c_str(), kFileWrite));
        EXPECT_EQ(Perms(p), 0664u);
        EXPECT_EQ(NewFolderMode(), 0775u);
        // Readable and writable, not executable.
        EXPECT_EQ(GetPathAccess(p.c_str()), 6u);
    }));
}

TEST(FileIO, PositionsAndClone)
{
    TempDir dir;
    std::string p = dir.file("c");
    cFileIO f;
    ASSERT_TRUE(f.Create(p.c_str(), kFileReadWrite));
    ASSERT_TRUE(f.WriteExact("abc", 3));
    // Seeking past the end is allowed and does not grow the file. The read there finds nothing;
    // the write then lands at offset 10, so the size becomes 11 and offsets 3 to 9 read as seven
    // zero bytes.
    EXPECT_TRUE(f.Seek(10));
    char buf[16];
    EXPECT_EQ(f.Read(buf, sizeof buf), 0u);
    EXPECT_TRUE(f.WriteExact("z", 1));
    EXPECT_EQ(f.GetSize(), 11);
    EXPECT_EQ(kvtest::ReadFile(p), std::string("abc\0\0\0\0\0\0\0z", 11));
    EXPECT_FALSE(f.Seek(-1));
    // A negative value counts back from the end here: 11 - 2 = 9, which leaves two bytes for a
    // read of four.
    EXPECT_TRUE(f.SeekFromEnd(-2));
    EXPECT_EQ(f.Read(buf, 4), 2u);
    EXPECT_TRUE(f.SetSize(2));
    EXPECT_EQ(f.GetSize(), 2);

    // Moves f off the start so that the two positions can be told apart: the copy reads 'a' at 0,
    // while f goes on with 'b' at 1.
    ASSERT_TRUE(f.Seek(1));
    std::unique_ptr<cFileIOTarget> copy(f.Clone(true));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->IsStore(), 1u);
    EXPECT_EQ(copy->Read(buf, 1), 1u);
    EXPECT_EQ(buf[0], 'a'); // its own position, from 0
    EXPECT_EQ(f.Read(buf, 1), 1u);
    EXPECT_EQ(buf[0], 'b');
    f.Close();
    EXPECT_EQ(f.Clone(false), nullptr);
    EXPECT_FALSE(f.Seek(0));
    EXPECT_FALSE(f.SetSize(0));
    EXPECT_TRUE(f.SeekFromEnd(0));
}

TEST(FileIO, RecordLocksAgainstAnotherProcess)
{
    KV_REQUIRE_PEER(kvtest::kPython);
    TempDir dir;
    std::string p = dir.file("lock");
    kvtest::WriteFile(p, "VRKC\0\0\0");
    cFileIO f;
    ASSERT_TRUE(f.Open(p.c_str(), kFileReadWrite));
    {
        // An overlap of a single byte is enough to refuse the whole range 0..3, while bytes 4 and
        // 5 remain free.
        kvtest::LockHolder other(p, 2, 1); // one byte inside 0..3
        ASSERT_TRUE(other.locked());
        EXPECT_FALSE(f.TryLockRange(0, 4));
        EXPECT_TRUE(f.TryLockRange(4, 2)); // outside the held byte
        EXPECT_TRUE(f.UnlockRange(4, 2));
    }
    EXPECT_TRUE(f.TryLockRange(0, 4));
    // Locking a range that this process already holds succeeds at once instead of waiting for
    // itself.
    EXPECT_TRUE(f.LockRange(0, 4));
    {
        // Ours now: the other process cannot take it.
        kvtest::LockHolder other(p, 0, 4);
        EXPECT_FALSE(other.locked());
    }
    EXPECT_TRUE(f.UnlockRange(0, 4));
    {
        kvtest::LockHolder other(p, 0, 4);
        EXPECT_TRUE(other.locked());
    }

    cFileIO readOnly;
    ASSERT_TRUE(readOnly.Open(p.c_str(), kFileRead));
    // Nobody holds the range by now, so the refusal comes from the file being open for reading
    // only.
    EXPECT_FALSE(readOnly.TryLockRange(0, 4));
    cFileIO closed;
    EXPECT_FALSE(closed.TryLockRange(0, 4));
    EXPECT_FALSE(closed.LockRange(0, 4));
}

TEST(FileIO, FileTimes)
{
    TempDir dir;
    std::string p = dir.file("t");
    // Fixes the zone so that the numbers below do not depend on the machine: UTC+1 in winter,
    // UTC+2 from the last Sunday of March to the last Sunday of October. tzset makes the C library
    // take up the new value.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    cFileIO f;
    ASSERT_TRUE(f.Create(p.c_str(), kFileReadWrite));
    // Local seconds of 2012-01-15 10:00 in CET: one hour ahead of UTC.
    ASSERT_TRUE(f.SetFileTimeUnix(1326621600u + 3600));
    EXPECT_EQ(MTime(p), 1326621600);
    EXPECT_FALSE(f.SetFileTimeUnix(0xFFFFFFFFu));
    EXPECT_EQ(MTime(p), 1326621600);
    // 02:00 local time less two hours is midnight UTC on 1 July, 1341100800. A conversion that
    // used the winter offset would be 3600 seconds too high.
    ASSERT_TRUE(f.SetFileTime(2012, 7, 1, 2, 0, 0)); // summer: UTC+2
    EXPECT_EQ(MTime(p), 1341100800);
    sFileInfo info;
    ASSERT_TRUE(GetFileInfo(p.c_str(), info));
    EXPECT_EQ(info.modified.year, 2012);
    EXPECT_EQ(info.modified.month, 7);
    EXPECT_EQ(info.modified.day, 1);
    EXPECT_EQ(info.modified.hour, 2);
    // The access time was set along with the modification time.
    EXPECT_EQ(info.accessed.hour, 2);
    EXPECT_TRUE(S_ISREG(info.mode));
    EXPECT_EQ(info.size, 0u);
    f.Close();
    EXPECT_FALSE(f.SetFileTimeUnix(1000));

    EXPECT_FALSE(SetPathFileTimeUnix(p.c_str(), 0, 0xFFFFFFFFu, 0));
    EXPECT_FALSE(SetPathFileTimeUnix(p.c_str(), 0xFFFFFFFFu, 5, 5));
    EXPECT_FALSE(SetPathFileTimeUnix(nullptr, 5, 5, 5));
    // The value right after the path becomes the modification time, again in local seconds, and
    // zeros in the other two places are accepted.
    EXPECT_TRUE(SetPathFileTimeUnix(p.c_str(), 1326621600u + 3600, 0, 0));
    EXPECT_EQ(MTime(p), 1326621600);
    EXPECT_TRUE(SetPathFileTime(p.c_str(), 2012, 7, 1, 2, 0, 0));
    EXPECT_EQ(MTime(p), 1341100800);
    EXPECT_FALSE(SetPathFileTime(dir.file("missing").c_str(), 2012, 7, 1, 2, 0, 0));

    sFileInfo untouched;
    // A fill pattern makes a stray write visible: the failed call must leave all eight bytes of
    // size at 0x5A.
    memset(&untouched, 0x5A, sizeof untouched);
    EXPECT_FALSE(GetFileInfo(dir.file("missing").c_str(), untouched));
    EXPECT_EQ(untouched.size, 0x5A5A5A5A5A5A5A5Aull);
    unsetenv("TZ");
    tzset();
}

TEST(FileIO, PathKindsAndAccess)
{
    TempDir dir;
    std::string file = dir.file("f"), sub = dir.file("d"), fifo = dir.file("p"), sock = dir.file("s");
    kvtest::WriteFile(file, "x");
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_EQ(symlink(sub.c_str(), dir.file("tofolder").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("nothing").c_str(), dir.file("dangling").c_str()), 0);
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // sun_path is a short fixed array and the temporary folder's name may be long. The strict
    // comparison leaves room for the terminator that strcpy adds; if the name does not fit, the
    // socket check is left out.
    bool haveSocket = sock.size() < sizeof addr.sun_path;
    if (haveSocket) {
        strcpy(addr.sun_path, sock.c_str());
        haveSocket = bind(s, (struct sockaddr*)&addr, sizeof addr) == 0;
    }
    // Links are followed: one to a folder counts as a folder (2), and one that leads nowhere
    // counts as missing (0), the same as a path that does not exist.
    struct {
        std::string path;
        u32 kind;
    } cases[] = {
        {file, 1}, {sub, 2},         {dir.file("tofolder"), 2}, {dir.file("dangling"), 0}, {dir.file("missing"), 0},
        {fifo, 7}, {"/dev/null", 5},
    };
    for (auto& c : cases)
        EXPECT_EQ(GetPathType(c.path.c_str()), c.kind) << c.path;
    if (haveSocket) {
        EXPECT_EQ(GetPathType(sock.c_str()), 6u);
    }
    close(s);
    EXPECT_EQ(GetPathType(nullptr), 0u);

    // The answer is made of the usual mode bits, 4 for read, 2 for write and 1 for execute, so
    // 0644 gives 6 and 0755 gives 7. The value 8 lies outside their range and marks a missing
    // path.
    EXPECT_EQ(GetPathAccess(dir.file("missing").c_str()), 8u);
    chmod(file.c_str(), 0644);
    EXPECT_EQ(GetPathAccess(file.c_str()), 6u);
    chmod(file.c_str(), 0755);
    EXPECT_EQ(GetPathAccess(file.c_str()), 7u);
    EXPECT_TRUE(IsExecutablePath(file.c_str()));
    EXPECT_TRUE(IsReadablePath(file.c_str()));
    EXPECT_TRUE(IsWritablePath(file.c_str()));
    EXPECT_FALSE(IsWritablePath(dir.file("missing").c_str()));
    EXPECT_TRUE(IsValidPath(nullptr));

    // One octal digit each for owner, group and others, which together make 0751.
    SetFileMode(file.c_str(), 7, 5, 1);
    EXPECT_EQ(Perms(file), 0751u);
}

TEST(FileIO, DeleteAndRename)
{
    TempDir dir;
    std::string a = dir.file("a"), b = dir.file("b");
    kvtest::WriteFile(a, "A");
    kvtest::WriteFile(b, "B");
    EXPECT_TRUE(FileRename(a.c_str(), b.c_str())); // replaces b
    EXPECT_EQ(kvtest::ReadFile(b), "A");
    EXPECT_EQ(GetPathType(a.c_str()), 0u);
    // The first rename took a away, so there is nothing left to move.
    EXPECT_FALSE(FileRename(a.c_str(), b.c_str()));
    EXPECT_TRUE(FileDelete(b.c_str()));
    EXPECT_FALSE(FileDelete(b.c_str()));
    EXPECT_FALSE(FileDelete(nullptr));
}

TEST(FileIO, RawLayerAndSafeDescriptor)
{
    TempDir dir;
    std::string p = dir.file("r");
    i64 fd = RawCreate(p.c_str(), kFileReadWrite);
    ASSERT_TRUE(IsValidDescriptor(fd));
    EXPECT_FALSE(IsValidDescriptor(InvalidDescriptor()));
    EXPECT_EQ(RawWrite(fd, "abcd", 4), 4u);
    EXPECT_EQ(RawGetSize(fd), 4);
    EXPECT_TRUE(RawSeek(fd, 1));
    char c = 0;
    EXPECT_EQ(RawRead(fd, &c, 1), 1u);
    EXPECT_EQ(c, 'b');
    EXPECT_TRUE(RawSetSize(fd, 1));
    EXPECT_EQ(RawGetSize(fd), 1);
    // Descriptors are not inherited by programs the process starts.
    EXPECT_TRUE(fcntl((int)fd, F_GETFD) & FD_CLOEXEC);
    RawClose(fd);
    EXPECT_EQ(RawOpen(dir.file("missing").c_str(), kFileRead), -1);
    EXPECT_EQ(RawGetSize(-1), 0);

    int raw = open(p.c_str(), O_RDONLY);
    // cSafeFD treats 0 as holding nothing, so the test needs a higher number. As open hands out
    // the lowest free descriptor, this also shows that 0 is in use, which the check after the
    // block relies on.
    ASSERT_GT(raw, 0);
    {
        cSafeFD safe(raw);
        EXPECT_TRUE(safe.IsValid());
        // dup gives the same open file a second number, so closing raw leaves other usable and the
        // two can be checked apart.
        int other = dup(raw);
        safe.Reset(other);
        EXPECT_EQ(fcntl(raw, F_GETFD), -1); // the first one was closed
        safe.Close();
        EXPECT_EQ(safe.descriptor, 0);
        EXPECT_FALSE(safe.IsValid());
        // The destructor now runs while the value is 0 and must leave standard input open.
        safe.Reset(0); // descriptor 0 is never closed
    }
    EXPECT_NE(fcntl(0, F_GETFD), -1);
    EXPECT_FALSE(IsValidSafeDescriptor(0));
    EXPECT_TRUE(IsValidSafeDescriptor(3));
}

} // namespace

// Only regular files open for reading: a FIFO without a writer (which a
// plain open would wait on for ever), a folder and a device are refused at
// once, and the opened file reads normally (blocking mode restored).
TEST(FileIO, OpenRegularRefusesWhatIsNoFile)
{
    TempDir dir;
    std::string file = dir.file("icon.png"), fifo = dir.file("fifo");
    kvtest::WriteFile(file, "picture bytes");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    cFileIO f;
    ASSERT_TRUE(f.OpenRegular(file.c_str()));
    char buf[8] = {};
    EXPECT_EQ(f.Read(buf, 7), 7u);
    EXPECT_EQ(std::string(buf, 7), "picture");
    EXPECT_EQ(f.GetSize(), 13);
    EXPECT_EQ(fcntl(f.Descriptor(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(f.mode, (u32)kFileRead);
    // A fresh object for each path, so that a refusal cannot be mistaken for state left by the
    // previous one.
    for (const std::string& p : {fifo, dir.path(), std::string("/dev/null"), dir.file("missing")}) {
        cFileIO g;
        EXPECT_FALSE(g.OpenRegular(p.c_str())) << p;
        EXPECT_FALSE(g.IsOpen()) << p;
    }
    EXPECT_FALSE(f.OpenRegular(nullptr));
}
