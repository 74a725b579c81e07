// Unpacking an update archive: the member check against archives that
// Python's tarfile writes (absolute and ".." names, links, devices,
// long-name and extended headers, cut archives), the installer choice in
// member order, extraction into a private folder that is removed again,
// and kvtool's unpack lines.
#include "app/updateunpack.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes a tar with the members the Python expression lists: tuples of
// (name, type, mode, bytes) with type one of "f" (file), "d", "sym",
// "hard", "chr", "fifo"; fmt is the tarfile format.
bool MakeTar(const std::string& path, const std::string& members, const std::string& fmt = "USTAR_FORMAT")
{
    // The member list arrives as Python source and goes through eval, so a test can write 'd' *
    // 120 + '/x' instead of spelling a long name out. For 'sym' and 'hard' the fourth tuple field
    // is the link target: it moves to linkname and the data is emptied, so the header gives a size
    // of 0.
    const std::string script = R"(
import io, sys, tarfile
path, fmt, members = sys.argv[1], sys.argv[2], eval(sys.argv[3])
kinds = {'f': tarfile.REGTYPE, 'd': tarfile.DIRTYPE, 'sym': tarfile.SYMTYPE, 'hard': tarfile.LNKTYPE,
         'chr': tarfile.CHRTYPE, 'fifo': tarfile.FIFOTYPE}
with tarfile.open(path, 'w', format=getattr(tarfile, fmt)) as t:
    for name, kind, mode, data in members:
        i = tarfile.TarInfo(name)
        i.type, i.mode = kinds[kind], mode
        if kind in ('sym', 'hard'):
            i.linkname = data
            data = b''
        i.size = len(data)
        t.addfile(i, io.BytesIO(data) if data else None)
)";
    std::string out, err;
    // With -c, Python puts the script's own arguments at sys.argv[1] onwards, so path, fmt and
    // members must keep this order. An exception in the script, such as an unknown kind, ends
    // Python with a nonzero status and turns into false here.
    return kvtest::Run({"/usr/bin/python3", "-c", script, path, fmt, members}, "", &out, &err) == 0;
}

// Copies of what one UnpackUpdate call gave. They are plain strings because Unpack removes the
// folder before it returns, so a path into it would lead nowhere by then.
struct Unpacked {
    bool ok = false;
    int code = -1;
    std::string installer; // relative to the folder
    std::string installerBytes;
    std::vector<std::string> members;
};

// Runs UnpackUpdate and checks what has to hold for any archive: after success a folder of mode
// 0700 with the installer inside it, which RemoveFolderTree can clear away, and after a refusal no
// folder name at all. The checks are EXPECT ones because ASSERT needs a function returning void.
Unpacked Unpack(const std::string& archive)
{
    Unpacked u;
    sTarMemberList members;
    _guardchar<char> folder, installer;
    sRefusal why;
    u.ok = UnpackUpdate(archive.c_str(), members, folder, installer, why);
    u.code = why.code;
    for (const sTarMember* m = members.first; m; m = m->next)
        u.members.push_back(std::string(m->isFolder ? "d " : "f ") + m->name.Get());
    if (u.ok) {
        // The closing slash makes the prefix test end at a name boundary, so a sibling folder
        // whose name merely starts the same does not pass. It also makes base.size() the offset at
        // which the relative name, such as "setup", begins.
        const std::string base = std::string(folder.Get()) + "/";
        EXPECT_EQ(std::string(installer.Get()).rfind(base, 0), 0u);
        EXPECT_EQ(std::string(folder.Get()).rfind("/tmp/vrksopkg.", 0), 0u);
        struct stat st;
        EXPECT_EQ(lstat(folder.Get(), &st), 0);
        // The mask drops the file type bits that st_mode also carries.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        u.installer = std::string(installer.Get()).substr(base.size());
        // The bytes have to be read before the folder goes in the next step.
        u.installerBytes = kvtest::ReadFile(installer.Get());
        EXPECT_TRUE(RemoveFolderTree(folder.Get()));
        EXPECT_NE(lstat(folder.Get(), &st), 0);
    } else {
        EXPECT_EQ(folder.Get(), nullptr) << "no folder is left after a refusal";
    }
    return u;
}

} // namespace

// The expected installer is the first member at the top level with execute permission: sub/run is
// 0755 and comes earlier, yet setup is chosen. A bad member refuses the whole archive even behind
// a good setup. The name of 120 letters plus "/x" exceeds the 100 bytes of ustar's name field but
// splits at its slash into prefix and name; the names of 150 letters have no slash, so tarfile has
// to write an additional header for them.
TEST(UpdateUnpack, MembersCheckedAndInstallerChosen)
{
    KV_REQUIRE_PEER("/usr/bin/python3");
    struct Case {
        const char* what;
        std::string members;
        const char* format;
        int code;
        // A null installer marks an archive that must be refused; the loop derives the expected ok
        // from it.
        const char* installer;
    } cases[] = {
        {"installer after a folder",
         "[('sub', 'd', 0o755, b''), ('sub/run', 'f', 0o755, b'no'),"
         " ('readme', 'f', 0o644, b'r'), ('setup', 'f', 0o755, b'#!/bin/sh\\n')]",
         "USTAR_FORMAT", kUnpackRefusedNone, "setup"},
        {"member order, not name order", "[('b-setup', 'f', 0o700, b'#!b'), ('a-setup', 'f', 0o755, b'#!a')]",
         "USTAR_FORMAT", kUnpackRefusedNone, "b-setup"},
        {"a ./ name", "[('./', 'd', 0o755, b''), ('./install', 'f', 0o755, b'#!i')]", "GNU_FORMAT", kUnpackRefusedNone,
         "install"},
        {"long names in ustar's prefix", "[('d' * 120 + '/x', 'f', 0o644, b'x'), ('go', 'f', 0o755, b'#!g')]",
         "USTAR_FORMAT", kUnpackRefusedNone, "go"},
        {"nothing executable", "[('readme', 'f', 0o644, b'r'), ('sub/run', 'f', 0o755, b'x')]", "USTAR_FORMAT",
         kUnpackNoInstaller, nullptr},
        {"absolute name", "[('setup', 'f', 0o755, b'#!'), ('/tmp/evil', 'f', 0o644, b'x')]", "USTAR_FORMAT",
         kUnpackAbsoluteName, nullptr},
        {"parent name", "[('setup', 'f', 0o755, b'#!'), ('../evil', 'f', 0o644, b'x')]", "USTAR_FORMAT",
         kUnpackParentName, nullptr},
        {"parent inside", "[('a/b/../../../evil', 'f', 0o644, b'x')]", "USTAR_FORMAT", kUnpackParentName, nullptr},
        {"symbolic link", "[('setup', 'sym', 0o777, '/bin/sh')]", "USTAR_FORMAT", kUnpackLink, nullptr},
        {"hard link", "[('a', 'f', 0o755, b'x'), ('setup', 'hard', 0o755, 'a')]", "USTAR_FORMAT", kUnpackLink, nullptr},
        {"device", "[('null', 'chr', 0o666, b'')]", "USTAR_FORMAT", kUnpackDevice, nullptr},
        {"fifo", "[('pipe', 'fifo', 0o666, b'')]", "USTAR_FORMAT", kUnpackDevice, nullptr},
        {"GNU long name", "[('l' * 150, 'f', 0o755, b'x')]", "GNU_FORMAT", kUnpackRenamingHeader, nullptr},
        {"extended header", "[('p' * 150, 'f', 0o755, b'x')]", "PAX_FORMAT", kUnpackRenamingHeader, nullptr},
    };
    kvtest::TempDir dir;
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string tar = dir.file("u.tar");
        // Stops the test on failure, since the cases share one path and going on could unpack the
        // previous case's archive.
        ASSERT_TRUE(MakeTar(tar, c.members, c.format));
        Unpacked u = Unpack(tar);
        EXPECT_EQ(u.code, c.code);
        EXPECT_EQ(u.ok, c.installer != nullptr);
        if (c.installer) {
            EXPECT_EQ(u.installer, c.installer);
            // The accepted installers all start with "#!" while sub/run in the first case holds
            // "no", so two bytes are enough to show that the right member was written.
            EXPECT_EQ(u.installerBytes.substr(0, 2), "#!");
        }
    }
}

TEST(UpdateUnpack, DamagedArchivesRefused)
{
    KV_REQUIRE_PEER("/usr/bin/python3");
    kvtest::TempDir dir;
    const std::string good = dir.file("good.tar");
    // The member has 2 + 3000 = 3002 bytes, which tar pads to 3072, six blocks of 512. With the
    // header in front, the data ends at 512 + 3072 and the zero end blocks follow; the cuts below
    // are counted from this layout.
    ASSERT_TRUE(MakeTar(good, "[('setup', 'f', 0o755, b'#!' + b'x' * 3000)]"));
    const std::string bytes = kvtest::ReadFile(good);
    std::string badSum = bytes;
    // The first byte of the header is the name's 's'. Changing it to 'S' lowers the sum of the
    // header bytes by 32 while the stored checksum stays as it was.
    badSum[0] = 'S';
    // The first cut leaves 1024 of the member's 3002 bytes, so its size points past the end of the
    // file. The second keeps the member whole with its padding and loses just the end blocks,
    // which is refused with a different code.
    struct Case {
        const char* what;
        std::string bytes;
        int code;
    } cases[] = {
        {"empty", "", kUnpackNotTar},
        {"not a tar", std::string(2048, 'z'), kUnpackNotTar},
        {"checksum", badSum, kUnpackNotTar},
        {"cut in the member", bytes.substr(0, 512 + 1024), kUnpackSizeOutside},
        {"cut before the end blocks", bytes.substr(0, 512 + 3072), kUnpackNotTar},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::WriteFile(dir.file("bad.tar"), c.bytes);
        Unpacked u = Unpack(dir.file("bad.tar"));
        EXPECT_FALSE(u.ok);
        EXPECT_EQ(u.code, c.code);
    }
    // The undamaged archive has to pass, or the refusals above would prove nothing about the
    // damage.
    EXPECT_TRUE(Unpack(good).ok);
    EXPECT_FALSE(Unpack(dir.file("missing.tar")).ok);
}

TEST(UpdateUnpack, RemovalNeverFollowsLinks)
{
    kvtest::TempDir dir;
    // This folder stands beside the unpack folder, and its file "keep" shows whether removal ever
    // went through a link.
    const std::string outside = dir.file("outside");
    mkdir(outside.c_str(), 0755);
    kvtest::WriteFile(outside + "/keep", "k");
    _guardchar<char> folder;
    ASSERT_TRUE(MakeUnpackFolder(folder));
    const std::string f = folder.Get();
    mkdir((f + "/a").c_str(), 0755);
    mkdir((f + "/a/locked").c_str(), 0755);
    kvtest::WriteFile(f + "/a/locked/file", "x");
    // The mode is taken away after the file is written, because an ordinary user could not create
    // it afterwards. For such a user the removal can succeed only if RemoveFolderTree regains
    // access to the folder first; root is not held up by the mode.
    chmod((f + "/a/locked").c_str(), 0);
    // One link sits in a subfolder and one at the top level. Both lead to a folder, so a walk that
    // used stat instead of lstat would take them for folders and delete "keep".
    ASSERT_EQ(symlink(outside.c_str(), (f + "/a/link").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (f + "/top").c_str()), 0);
    EXPECT_TRUE(RemoveFolderTree(f.c_str()));
    struct stat st;
    EXPECT_NE(lstat(f.c_str(), &st), 0);
    EXPECT_EQ(kvtest::ReadFile(outside + "/keep"), "k");
    // A link given as the folder itself is not followed either.
    ASSERT_EQ(symlink(outside.c_str(), dir.file("alias").c_str()), 0);
    // Here the call has to report failure, unlike above, where links inside the tree are removed
    // as entries of their own.
    EXPECT_FALSE(RemoveFolderTree(dir.file("alias").c_str()));
    EXPECT_EQ(kvtest::ReadFile(outside + "/keep"), "k");
}

TEST(UpdateUnpack, KvtoolLines)
{
    KV_REQUIRE_PEER("/usr/bin/python3");
    kvtest::TempDir dir;
    struct Case {
        std::string members;
        int exit;
        // The lines come in archive order and stop at the refusal: "ok" is still listed, while
        // "../x" gets the refusal line in place of a member line.
        std::string out;
    } cases[] = {
        {"[('doc', 'd', 0o755, b''), ('setup', 'f', 0o755, b'#!')]", 0,
         "member folder doc/\nmember file setup\ninstaller: setup\n"},
        {"[('ok', 'f', 0o644, b''), ('../x', 'f', 0o644, b'')]", 1,
         "member file ok\nrefused: a member's name holds \"..\"\n"},
    };
    for (Case& c : cases) {
        // A failure here must end the test, or kvtool could be run on the archive left by the case
        // before.
        ASSERT_TRUE(MakeTar(dir.file("k.tar"), c.members));
        std::string out, err;
        EXPECT_EQ(
            kvtest::Run({kvtest::BuildDir() + "/tools/kvtool", "update", "unpack", dir.file("k.tar")}, "", &out, &err),
            c.exit)
            << err;
        EXPECT_EQ(out, c.out);
    }
}
