/*
 * Exercises a configuration store that keeps a tree of values in a folder, one file for each first
 * path component, called a section. Most tests load a store on a temporary folder, set values in
 * memory, save, and then look at the raw bytes or at what a second store reads. Others damage
 * files, hold locks, kill a save midway or fill the disk, often in a forked child that reports
 * through its exit status. The last group covers the joined store, where a user store is laid over
 * a system store.
 */
#include "base/fileio.h"
#include "base/stoppoint.h"
#include "base/uxappfullconfig.h"

#include "processhelpers.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using kvtest::TempDir;

// Takes numbers rather than a literal so that zero bytes survive; a std::string made from a C
// string would end at the first of them.
std::string Bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int c : b)
        s += (char)c;
    return s;
}

// A null string becomes a visible marker, so it can be told from an empty one and std::string is
// not built from null.
std::string Str(const _guardchar<char>& g)
{
    return g.Get() ? g.Get() : "<null>";
}

// Pushes a file's modification time forward, as a later save would.
void Touch(const std::string& path, int ahead)
{
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    struct timespec t[2];
    // Whole seconds are added because two saves in one test can fall within the same second and
    // would otherwise be hard to tell apart by time.
    t[0].tv_sec = t[1].tv_sec = st.st_mtime + ahead;
    t[0].tv_nsec = t[1].tv_nsec = 0;
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
}

// Gathers the names in the order the store reports them. The callback captures nothing and reaches
// the vector through the user pointer; its true lets the walk go on to the next child.
std::vector<std::string> Enum(cApplicationConfig& store, const char* path, bool* result = nullptr)
{
    std::vector<std::string> names;
    bool r = store.EnumChildren(
        path,
        [](const char* name, void* user) {
            ((std::vector<std::string>*)user)->push_back(name);
            return true;
        },
        &names);
    if (result)
        *result = r;
    return names;
}

// Uses lstat, so a symbolic link counts as present even if its target is gone.
bool Present(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Lists hidden files too, which is how leftovers of a save show up. The names are sorted because
// readdir promises no order, and a folder that cannot be opened gives an empty list.
std::vector<std::string> FolderFiles(const std::string& dir)
{
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (struct dirent* e = d ? readdir(d) : nullptr)
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
            names.push_back(e->d_name);
    if (d)
        closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ConfigTree, PathsAndTypedValues)
{
    TempDir dir;
    cUXAppConfig store;
    ASSERT_TRUE(store.Load(dir.path().c_str()));
    // Both an empty and a null path mean the root. The root can be found, but it holds no value of
    // its own, so the getters and setters below answer false for it.
    EXPECT_EQ(store.FindNode("", false), store.GetRoot());
    EXPECT_EQ(store.FindNode(nullptr, true), store.GetRoot());
    _guardchar<char> s;
    _typebuf<unsigned char> blob;
    i64 v = 0;
    EXPECT_FALSE(store.GetString("", s));
    EXPECT_FALSE(store.GetBlob("", blob));
    EXPECT_FALSE(store.GetInt64("", v));
    EXPECT_FALSE(store.SetU16("", 1));
    EXPECT_FALSE(store.SetString("", "x", -1));

    // An empty path component is refused wherever it stands: at the start, in the middle or at the
    // end. Asking for the node to be created makes no difference.
    for (const char* bad : {"/a", "a//b", "a/", "//", "a/b/"}) {
        EXPECT_EQ(store.FindNode(bad, true), nullptr) << bad;
        EXPECT_FALSE(store.SetU32(bad, 5)) << bad;
    }
    EXPECT_TRUE(FolderFiles(dir.path()).empty()) << "a bad path made a file";

    // Shorter values are widened without a sign: the two bytes FF FF read as 65535, not -1, and
    // the four bytes below as 4294967295.
    ASSERT_TRUE(store.SetU16("n/short", 0xFFFF));
    EXPECT_EQ(store.GetU32("n/short"), 65535u);
    EXPECT_EQ(store.GetI64("n/short"), 65535);
    EXPECT_TRUE(store.GetInt64("n/short", v));
    EXPECT_EQ(v, 65535);
    ASSERT_TRUE(store.SetU32("n/word", 0xFFFFFFFFu));
    EXPECT_EQ(store.GetI64("n/word"), 4294967295LL);
    ASSERT_TRUE(store.SetI64("n/long", -2));
    EXPECT_EQ(store.GetI64("n/long"), -2);
    // A narrower getter takes the low bits, so -2, stored in eight bytes, gives 0xFFFE.
    EXPECT_EQ(store.GetU16("n/long"), 0xFFFEu);
    // Nine bytes are more than a 64-bit integer holds. GetInt64 then fails and leaves its output
    // alone, which the 77 shows, while the getters that return the number itself answer 0.
    ASSERT_TRUE(store.SetBlob("n/nine", "123456789", 9));
    v = 77;
    EXPECT_FALSE(store.GetInt64("n/nine", v));
    EXPECT_EQ(v, 77);
    EXPECT_EQ(store.GetU16("n/nine"), 0u);
    EXPECT_EQ(store.GetU32("n/missing"), 0u);

    // A length of -1 means up to the terminator. The terminator is not part of the stored value,
    // so the blob has three bytes.
    ASSERT_TRUE(store.SetString("n/text", "abc", -1));
    ASSERT_TRUE(store.GetBlob("n/text", blob));
    EXPECT_EQ(std::string((char*)blob.data, (size_t)blob.count), "abc");
    ASSERT_TRUE(store.GetString("n/text", s));
    EXPECT_EQ(Str(s), "abc");
    ASSERT_TRUE(store.SetString("n/text", "abcdef", 2));
    ASSERT_TRUE(store.GetString("n/text", s));
    EXPECT_EQ(Str(s), "ab");
    // The stored value keeps all five bytes, but read as a C string it ends at the zero after
    // "ab".
    ASSERT_TRUE(store.SetBlob("n/zero", "ab\0cd", 5));
    ASSERT_TRUE(store.GetString("n/zero", s));
    EXPECT_EQ(Str(s), "ab");

    ASSERT_TRUE(store.SetString("n/empty", "", -1));
    // The old content shows that an empty value really overwrites the target: success with an
    // empty string, not an untouched or null one.
    s.Assign("old");
    ASSERT_TRUE(store.GetString("n/empty", s));
    EXPECT_EQ(Str(s), "");
    ASSERT_TRUE(store.GetBlob("n/empty", blob));
    EXPECT_EQ(blob.count, 0);
    // A value of no bytes is a valid string and blob but not an integer.
    EXPECT_FALSE(store.GetInt64("n/empty", v));
    ASSERT_TRUE(store.SetString("n/nulltext", nullptr, -1));
    EXPECT_TRUE(store.GetString("n/nulltext", s));
    EXPECT_EQ(Str(s), "");

    // A node holds a value and children at once.
    ASSERT_TRUE(store.SetU16("n", 7));
    EXPECT_EQ(store.GetU16("n"), 7u);
    EXPECT_EQ(store.GetU16("n/short"), 0xFFFFu);
    EXPECT_FALSE(store.GetString("n/missing", s));
    EXPECT_EQ(Str(s), "");
}

TEST(ConfigSection, EmptyFolderAndExactBytes)
{
    TempDir dir;
    cUXAppConfig store;
    ASSERT_TRUE(store.Load(dir.path().c_str()));
    EXPECT_TRUE(store.sections.IsEmpty());
    i64 v;
    // Looking up a missing value must not create its section file, as the empty folder on the next
    // line confirms.
    EXPECT_FALSE(store.GetInt64("lang/current", v));
    EXPECT_TRUE(FolderFiles(dir.path()).empty());

    ASSERT_TRUE(store.SetU16("lang/current", 0x0102));
    std::string lang = dir.file("lang");
    // Setting the first value creates the file at once, but only with an empty top node: four
    // magic bytes, a two-byte value length of 0 and the end marker 0. The value itself stays in
    // memory, marked by the changed flag, until Save.
    EXPECT_EQ(kvtest::ReadFile(lang), Bytes({'V', 'R', 'K', 'C', 0, 0, 0}));
    EXPECT_EQ(store.sections.Find(cPackedKey("lang"))->changed, 1);
    ASSERT_TRUE(store.Save());
    EXPECT_EQ(store.sections.Find(cPackedKey("lang"))->changed, 0);
    // After the empty top value, 1 opens a child. Its name length is 8, since "current" takes
    // seven bytes and is padded to whole four-byte words. The value length 2, 0 is followed by
    // 0x0102 with its low byte first, then one 0 ends the child and another the top node.
    EXPECT_EQ(kvtest::ReadFile(lang),
              Bytes({'V', 'R', 'K', 'C', 0, 0, 1, 8, 'c', 'u', 'r', 'r', 'e', 'n', 't', 0, 2, 0, 0x02, 0x01, 0, 0}));
    EXPECT_EQ(FolderFiles(dir.path()), std::vector<std::string>{"lang"}); // no temporary file left

    // Names in ascending order, padded to whole words; values raw.
    ASSERT_TRUE(store.SetString("install/b/ver", "1", -1));
    // These keys are set in the order b, ab, a, so the ascending order in the file must come from
    // the store.
    ASSERT_TRUE(store.SetU32("install/ab", 0x04030201));
    ASSERT_TRUE(store.SetString("install/a", "", -1));
    ASSERT_TRUE(store.Save());
    // A child is written inside its parent, before the parent's end marker. Node b has no value,
    // so its length 0, 0 is followed directly by the 1 that opens ver; the two zeros after '1' end
    // ver and then b.
    EXPECT_EQ(kvtest::ReadFile(dir.file("install")),
              Bytes({'V', 'R', 'K', 'C', 0,   0,                        //
                     1,   4,   'a', 0,   0,   0, 0, 0, 0,               // a: empty, no children
                     1,   4,   'a', 'b', 0,   0, 4, 0, 1,   2, 3, 4, 0, // ab
                     1,   4,   'b', 0,   0,   0, 0, 0,                  // b
                     1,   4,   'v', 'e', 'r', 0, 1, 0, '1', 0, 0,       //   ver
                     0}));

    // Another store reads it back.
    cUXAppConfig other;
    ASSERT_TRUE(other.Load(dir.path().c_str()));
    EXPECT_EQ(other.GetU32("install/ab"), 0x04030201u);
    EXPECT_EQ(other.GetU16("lang/current"), 0x0102u);
    EXPECT_EQ(Enum(other, "install"), (std::vector<std::string>{"a", "ab", "b"}));

    // Rewritten shorter: the file ends after the top node's end marker.
    ASSERT_TRUE(store.DeleteKey("install/b"));
    ASSERT_TRUE(store.DeleteKey("install/ab"));
    ASSERT_TRUE(store.Save());
    // The zeros after 'a' are three of name padding, two of value length, one that ends the child
    // and one that ends the top node.
    EXPECT_EQ(kvtest::ReadFile(dir.file("install")), Bytes({'V', 'R', 'K', 'C', 0, 0, 1, 4, 'a', 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ConfigSection, LongValuesNamesAndDeepFiles)
{
    TempDir dir;
    cUXAppConfig store;
    ASSERT_TRUE(store.Load(dir.path().c_str()));
    std::string big(70000, 'v');
    std::string name(300, 'n');
    // Both parts exceed what the store keeps. The call still succeeds, but the value is cut to
    // 65535 bytes, the most a two-byte length can express, and the name to its first 255
    // characters.
    ASSERT_TRUE(store.SetBlob(("s/" + name).c_str(), big.data(), (i64)big.size()));
    ASSERT_TRUE(store.Save());
    cUXAppConfig other;
    ASSERT_TRUE(other.Load(dir.path().c_str()));
    _typebuf<unsigned char> blob;
    ASSERT_TRUE(other.GetBlob(("s/" + name.substr(0, 255)).c_str(), blob));
    EXPECT_EQ(blob.count, 65535);

    // A damaged file nested far deeper than any store writes is refused
    // without exhausting the stack; the nodes read before stay.
    std::string deep = "VRKC";
    // Each round adds an empty value, a child marker and a one-byte name, and no node is ever
    // ended, so the nesting grows by one level per round to 100000.
    for (int i = 0; i < 100000; ++i)
        deep += Bytes({0, 0, 1, 1, 'd'});
    kvtest::WriteFile(dir.file("deep"), deep);
    // Load answers true although one file is refused; the refusal is recorded in that file's
    // section.
    ASSERT_TRUE(other.Load(dir.path().c_str()));
    EXPECT_TRUE(other.Exists("deep/d/d/d"));
    EXPECT_EQ(other.sections.Find(cPackedKey("deep"))->refusal.code, kConfigRefusedTooDeep);
}

TEST(ConfigSection, DamagedAndForeignFiles)
{
    TempDir dir;
    // A marker 0x02 after the first child: the read fails, the child stays.
    kvtest::WriteFile(dir.file("bad"), Bytes({'V', 'R', 'K', 'C', 0, 0, 1, 4, 'k', 0, 0, 0, 1, 0, 'x', 0, 2}));
    kvtest::WriteFile(dir.file("foreign"), "NOTACONFIGFILE");
    kvtest::WriteFile(dir.file("short"), "VRK");
    // The name length says four bytes, but all four are padding, so the name is empty.
    kvtest::WriteFile(dir.file("emptyname"), Bytes({'V', 'R', 'K', 'C', 0, 0, 1, 4, 0, 0, 0, 0, 0, 0, 0}));
    // The file stops right after k's value, where a child or end marker should follow.
    kvtest::WriteFile(dir.file("cut"), Bytes({'V', 'R', 'K', 'C', 0, 0, 1, 4, 'k', 0, 0, 0, 1, 0, 'x'}));
    // The top value claims 65535 bytes while a single byte is left in the file.
    kvtest::WriteFile(dir.file("past"), Bytes({'V', 'R', 'K', 'C', 0xFF, 0xFF, 0}));
    kvtest::WriteFile(dir.file("empty"), "");
    // The smallest complete file, as the control case: an empty top node that is read without
    // refusal.
    kvtest::WriteFile(dir.file("good"), Bytes({'V', 'R', 'K', 'C', 0, 0, 0}));
    cUXAppConfig store;
    ASSERT_TRUE(store.Load(dir.path().c_str()));
    _guardchar<char> s;
    ASSERT_TRUE(store.GetString("bad/k", s));
    EXPECT_EQ(Str(s), "x");
    // A read that was broken off does not count as a change made in memory.
    EXPECT_EQ(store.sections.Find(cPackedKey("bad"))->changed, 0);
    // A refused file still appears as a section; it merely has no children.
    EXPECT_TRUE(store.Exists("foreign"));
    EXPECT_TRUE(Enum(store, "foreign").empty());
    EXPECT_TRUE(Enum(store, "emptyname").empty());
    // Each refused file keeps why in its section.
    const struct {
        const char* section;
        i32 why;
    } reasons[] = {{"bad", kConfigRefusedBadMarker},  {"foreign", kConfigRefusedBadMagic},
                   {"short", kConfigRefusedBadMagic}, {"emptyname", kConfigRefusedEmptyName},
                   {"cut", kConfigRefusedCut},        {"past", kConfigRefusedValuePastEnd},
                   {"empty", kConfigRefusedEmpty},    {"good", 0}};
    // The sections are looked up directly in the map, without going through a path, so this also
    // shows that Load itself has read the files. Code 0 means that nothing was refused.
    for (auto& r : reasons) {
        const sConfigSection* section = store.sections.Find(cPackedKey(r.section));
        ASSERT_NE(section, nullptr) << r.section;
        EXPECT_EQ(section->refusal.code, r.why) << r.section << ": " << section->refusal.Text();
    }

    // A value set in a refused section and then saved replaces the foreign content completely with
    // a well-formed file.
    ASSERT_TRUE(store.SetU16("foreign/k", 1));
    ASSERT_TRUE(store.Save());
    EXPECT_EQ(kvtest::ReadFile(dir.file("foreign")),
              Bytes({'V', 'R', 'K', 'C', 0, 0, 1, 4, 'k', 0, 0, 0, 2, 0, 1, 0, 0, 0}));

    // Not a regular file: nothing found, nothing made.
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
    EXPECT_FALSE(store.SetU16("folder/k", 1));
    EXPECT_FALSE(store.Exists("folder"));

    // A leftover of an interrupted save is no section.
    kvtest::WriteFile(dir.file(".vrkc-save-AbCdEf"), "VRKC\0\0\0");
    ASSERT_TRUE(store.Load(dir.path().c_str()));
    EXPECT_EQ(store.sections.Find(cPackedKey(".vrkc-save-AbCdEf")), nullptr);
}

TEST(ConfigSection, DeleteAndEnumerate)
{
    TempDir dir;
    cUXAppConfig store;
    ASSERT_TRUE(store.Load(dir.path().c_str()));
    EXPECT_FALSE(store.DeleteKey("install"));
    EXPECT_FALSE(store.DeleteKey(""));
    EXPECT_FALSE(store.DeleteKey("/x"));
    ASSERT_TRUE(store.SetString("install/abc/ver", "1", -1));
    ASSERT_TRUE(store.SetString("install/abc/name", "n", -1));
    ASSERT_TRUE(store.Save());
    // Deleting a node takes its children along and marks the section as changed; the file follows
    // at the next Save. A second delete of the same path finds nothing and answers false.
    ASSERT_TRUE(store.DeleteKey("install/abc"));
    EXPECT_FALSE(store.Exists("install/abc/ver"));
    EXPECT_EQ(store.sections.Find(cPackedKey("install"))->changed, 1);
    EXPECT_FALSE(store.DeleteKey("install/abc"));

    // The delete fails because z does not exist, yet on the way to it the section file x and the
    // node x/y are created. The joined store's delete on a pending folder, tested further down,
    // makes nothing.
    EXPECT_FALSE(store.DeleteKey("x/y/z"));
    EXPECT_EQ(GetPathType(dir.file("x").c_str()), (u32)kPathFile);
    EXPECT_TRUE(store.Exists("x/y"));

    // Inserted out of order, so the sorted result below comes from the store.
    for (const char* n : {"b", "a", "ab"})
        ASSERT_TRUE(store.SetU16((std::string("e/") + n).c_str(), 1));
    bool result = false;
    EXPECT_EQ(Enum(store, "e", &result), (std::vector<std::string>{"a", "ab", "b"}));
    EXPECT_TRUE(result);
    // A null callback, the root and a missing node each make the walk answer false.
    EXPECT_FALSE(store.EnumChildren("e", nullptr, nullptr));
    EXPECT_FALSE(store.EnumChildren(
        "", [](const char*, void*) { return true; }, nullptr));
    EXPECT_FALSE(store.EnumChildren(
        "missing/x", [](const char*, void*) { return true; }, nullptr));
    // A node without children answers true; the callback, which would have stopped the walk with
    // false, is not called.
    EXPECT_TRUE(store.EnumChildren(
        "e/a", [](const char*, void*) { return false; }, nullptr));

    std::vector<std::string> seen;
    // A false from the callback stops the walk after the first name and becomes the result of
    // EnumChildren.
    EXPECT_FALSE(store.EnumChildren(
        "e",
        [](const char* n, void* u) {
            ((std::vector<std::string>*)u)->push_back(n);
            return false;
        },
        &seen));
    EXPECT_EQ(seen, std::vector<std::string>{"a"});

    // A callback that deletes the child it was given ends the walk.
    struct Ctx {
        cUXAppConfig* store;
        std::vector<std::string> names;
    } ctx{&store, {}};
    // The walk ends early here but still answers true, since the callback did not ask for a stop.
    // The siblings after the deleted child stay in the store, unvisited.
    EXPECT_TRUE(store.EnumChildren(
        "e",
        [](const char* n, void* u) {
            Ctx* c = (Ctx*)u;
            c->names.push_back(n);
            c->store->DeleteKey((std::string("e/") + n).c_str());
            return true;
        },
        &ctx));
    EXPECT_EQ(ctx.names, std::vector<std::string>{"a"});
    EXPECT_FALSE(store.Exists("e/a"));
    EXPECT_TRUE(store.Exists("e/ab"));
}

TEST(ConfigSection, ChangesOfOtherProcesses)
{
    TempDir dir;
    cUXAppConfig a, b;
    ASSERT_TRUE(a.SetFolder(dir.path().c_str()));
    ASSERT_TRUE(a.SetU16("s/k", 1));
    ASSERT_TRUE(a.Save());
    ASSERT_TRUE(b.Load(dir.path().c_str()));
    EXPECT_EQ(b.GetU16("s/k"), 1u);

    // A newer file is read again on the next access, then not until it
    // changes again.
    ASSERT_TRUE(a.SetU16("s/k", 2));
    ASSERT_TRUE(a.Save());
    // Sets the file's time clearly past the one b recorded when it loaded, so b notices the change
    // even if both saves fell within one second.
    Touch(dir.file("s"), 5);
    EXPECT_EQ(b.GetU16("s/k"), 2u);
    // The recorded time must stay the same over a second access, as the file has not changed in
    // between.
    u32 recorded = b.sections.Find(cPackedKey("s"))->fileTime;
    EXPECT_EQ(b.GetU16("s/k"), 2u);
    EXPECT_EQ(b.sections.Find(cPackedKey("s"))->fileTime, recorded);

    // A section changed in memory is not read again; Revert reads it.
    ASSERT_TRUE(b.SetU16("s/mine", 9));
    ASSERT_TRUE(a.SetU16("s/k", 3));
    ASSERT_TRUE(a.Save());
    // Ten seconds this time, because b has recorded a time five seconds ahead and the new one has
    // to be later still.
    Touch(dir.file("s"), 10);
    EXPECT_EQ(b.GetU16("s/k"), 2u);
    EXPECT_EQ(b.GetU16("s/mine"), 9u);
    // Gives up the unsaved s/mine and takes the 3 from the file.
    ASSERT_TRUE(b.Revert());
    EXPECT_EQ(b.GetU16("s/k"), 3u);
    EXPECT_FALSE(b.Exists("s/mine"));
    EXPECT_EQ(b.sections.Find(cPackedKey("s"))->changed, 0);
}

TEST(ConfigSection, SaveGoesOnPastAFailingSection)
{
    TempDir dir;
    cUXAppConfig store;
    ASSERT_TRUE(store.Load(dir.path().c_str()));
    ASSERT_TRUE(store.SetU16("a/k", 1));
    ASSERT_TRUE(store.SetU16("b/k", 2));
    // A section file removed by someone else is not made again.
    ASSERT_EQ(unlink(dir.file("a").c_str()), 0);
    EXPECT_FALSE(store.Save());
    // The failed section stays marked as changed, so its values still count as unsaved, while b is
    // written and its mark cleared.
    EXPECT_EQ(store.sections.Find(cPackedKey("a"))->changed, 1);
    EXPECT_EQ(store.sections.Find(cPackedKey("b"))->changed, 0);
    cUXAppConfig other;
    ASSERT_TRUE(other.Load(dir.path().c_str()));
    EXPECT_EQ(other.GetU16("b/k"), 2u);
    EXPECT_FALSE(other.Exists("a"));
    EXPECT_FALSE(store.Revert()); // a's file cannot be read
}

TEST(ConfigSection, FilesTheUserMayNotWrite)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to switch to an unprivileged user";
    TempDir dir;
    {
        // Run as root, so that the file of section a belongs to root.
        cUXAppConfig root;
        ASSERT_TRUE(root.Load(dir.path().c_str()));
        ASSERT_TRUE(root.SetU16("a/k", 1));
        ASSERT_TRUE(root.Save());
    }
    // With the folder handed over, the unprivileged user can create b in it, while a's file still
    // belongs to root.
    ASSERT_EQ(chown(dir.path().c_str(), kvtest::kNobody, kvtest::kNobody), 0);
    std::string d = dir.path();
    EXPECT_TRUE(kvtest::RunAsNobody([&] {
        cUXAppConfig store;
        ASSERT_TRUE(store.Load(d.c_str()));
        // A section this user may only read is read under a shared lock.
        EXPECT_TRUE(store.Exists("a/k"));
        EXPECT_EQ(store.GetU16("a/k"), 1u);
        EXPECT_TRUE(store.SetU16("b/k", 2));
        // Setting a value works in memory even though the file may not be written; the failure
        // shows only at Save.
        EXPECT_TRUE(store.SetU16("a/k", 5));
        EXPECT_FALSE(store.Save());
        EXPECT_EQ(store.sections.Find(cPackedKey("a"))->changed, 1);
        EXPECT_EQ(store.sections.Find(cPackedKey("b"))->changed, 0);
        struct stat st;
        ASSERT_EQ(stat((d + "/b").c_str(), &st), 0);
        // An ordinary user's section file is writable by the group. The sandbox test at the end
        // expects no such permission on what the privileged program makes.
        EXPECT_EQ(st.st_mode & 0777, 0664u);
    }));
    // Back as root, a fresh store shows that the failed save left the content of a untouched.
    cUXAppConfig check;
    ASSERT_TRUE(check.Load(d.c_str()));
    EXPECT_EQ(check.GetU16("a/k"), 1u);
}

// Every read and write of a section file waits for the record lock on its
// bytes 0 to 3, here held by another program.
TEST(ConfigSection, WaitsForTheRecordLock)
{
    KV_REQUIRE_PEER(kvtest::kPython);
    TempDir dir;
    {
        cUXAppConfig store;
        ASSERT_TRUE(store.Load(dir.path().c_str()));
        ASSERT_TRUE(store.SetU16("s/k", 4));
        ASSERT_TRUE(store.Save());
    }
    cUXAppConfig reader;
    // Only the folder is set here. Load would read the section file at once, while this way the
    // first read happens inside the thread, when the lock is already held.
    ASSERT_TRUE(reader.SetFolder(dir.path().c_str()));
    auto holder = std::make_unique<kvtest::LockHolder>(dir.file("s"), 0, 4);
    ASSERT_TRUE(holder->locked());
    // GetU16 cannot return -1, so this value means that the thread has not finished its read.
    std::atomic<int> got{-1};
    std::thread t([&] { got = reader.GetU16("s/k"); });
    // Gives the thread time to start and run into the lock.
    usleep(200 * 1000);
    EXPECT_EQ(got.load(), -1) << "the read did not wait for the lock";
    // The lock has to go before the join; the other way round, the join would wait for a thread
    // that is itself waiting for the lock.
    holder.reset();
    t.join();
    EXPECT_EQ(got.load(), 4);

    // A save waits as well, and a reader waiting on the replaced file
    // finds the new content.
    ASSERT_TRUE(reader.SetU16("s/k", 5));
    // Locks the single byte at offset 1. That is enough to hold up the save, because its own lock
    // covers bytes 0 to 3 and the two ranges overlap.
    holder = std::make_unique<kvtest::LockHolder>(dir.file("s"), 1, 1);
    ASSERT_TRUE(holder->locked());
    std::atomic<int> saved{-1};
    std::thread w([&] { saved = reader.Save() ? 1 : 0; });
    usleep(200 * 1000);
    EXPECT_EQ(saved.load(), -1) << "the save did not wait for the lock";
    holder.reset();
    w.join();
    EXPECT_EQ(saved.load(), 1);
    cUXAppConfig check;
    ASSERT_TRUE(check.Load(dir.path().c_str()));
    EXPECT_EQ(check.GetU16("s/k"), 5u);
}

// A save that cannot be completed (the file system is full) answers false
// and leaves the old file whole and loadable.
TEST(ConfigSection, FailedSaveKeepsTheOldFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a private small file system";
    TempDir dir;
    std::string d = dir.path();
    // Empties the buffer before the fork, so the child does not inherit a copy of text still
    // waiting to be printed.
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        // The child gets its own mount namespace and makes all mounts in it private, so the 64 KB
        // file system is not passed on to the parent and disappears with the child. Exit status 3
        // tells the parent that this setup was not possible.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("kvtest", d.c_str(), "tmpfs", 0, "size=64k") != 0)
            _exit(3);
        cUXAppConfig store;
        bool ok = store.Load(d.c_str()) && store.SetString("s/k", "old", -1) && store.Save();
        std::string big(30000, 'x');
        // Four values of 30000 bytes make 120000, far more than the 64 KB available. Setting them
        // succeeds because they stay in memory; the save after the loop is what fails.
        for (int i = 0; ok && i < 4; ++i)
            ok = store.SetBlob(("s/big" + std::to_string(i)).c_str(), big.data(), (i64)big.size());
        bool saved = store.Save();
        cUXAppConfig check;
        _guardchar<char> s;
        // The old value must be readable and none of the new ones present, so the file is neither
        // cut short nor partly replaced.
        bool intact = check.Load(d.c_str()) && check.GetString("s/k", s) && !strcmp(s.Get(), "old") &&
                      !check.Exists("s/big0");
        bool noLeftover = FolderFiles(d) == std::vector<std::string>{"s"};
        bool stillChanged = store.sections.Find(cPackedKey("s"))->changed == 1;
        // Expectations that fail in the child would not reach the parent, so all conditions are
        // folded into the exit status. _exit leaves out the exit handlers inherited from the test
        // program.
        _exit(ok && !saved && intact && noLeftover && stillChanged ? 0 : 1);
    }
    int status = 0;
    // waitpid is repeated when a signal interrupts it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "mount namespaces are not available here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A save that dies after writing its private file leaves it behind; the
// next load of the store removes it, unless a save still holds it or it
// belongs to someone else. The section keeps its old content.
TEST(ConfigSection, LoadRemovesWhatDeadSavesLeft)
{
    TempDir dir;
    {
        cUXAppConfig store;
        ASSERT_TRUE(store.Load(dir.path().c_str()));
        ASSERT_TRUE(store.SetString("s/k", "old", -1));
        ASSERT_TRUE(store.Save());
    }
    // Killed at each stop point of a save: after the data, before its sync,
    // and after the sync, before the rename.
    for (u32 stopAt : {1u, 2u}) {
        fflush(stdout);
        pid_t pid = fork();
        if (pid == 0) {
            // Static, because the observer captures nothing and can therefore use only variables
            // with static lifetime.
            static u32 passed, target;
            passed = 0;
            target = stopAt;
            // Counts the stop points passed and kills the process at the chosen one. SIGKILL
            // cannot be caught, so no cleanup code runs, just as in a real crash.
            SetStopPointObserver([](u32, const char*) {
                if (++passed == target)
                    kill(getpid(), SIGKILL);
            });
            cUXAppConfig store;
            store.Load(dir.path().c_str());
            store.SetString("s/k", "new", -1);
            store.Save();
            // Reached only if no stop point ended the process; the parent's WIFSIGNALED check then
            // fails.
            _exit(0);
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        ASSERT_TRUE(WIFSIGNALED(status)) << stopAt;
        std::vector<std::string> files = FolderFiles(dir.path());
        ASSERT_EQ(files.size(), 2u) << stopAt;
        // The dot sorts before the letter s, so the leftover is the first of the two files. The
        // prefix is 11 characters long.
        EXPECT_EQ(files[0].compare(0, 11, ".vrkc-save-"), 0) << files[0];
        cUXAppConfig store;
        // The dead process holds no lock any more, so this load may remove the leftover.
        ASSERT_TRUE(store.Load(dir.path().c_str()));
        EXPECT_EQ(FolderFiles(dir.path()), std::vector<std::string>{"s"}) << stopAt;
        _guardchar<char> s;
        ASSERT_TRUE(store.GetString("s/k", s));
        EXPECT_EQ(Str(s), "old");
    }
    // A save in the making (its file locked) is left alone, so is a file
    // of another user, and a section may not take a private name.
    const std::string held = dir.file(".vrkc-save-Held00");
    kvtest::WriteFile(held, "VRKC");
    int fd = open(held.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // An flock lock belongs to the open file, not to the process, so the store meets it when it
    // opens the file itself, even though the same process holds it.
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    const std::string foreign = dir.file(".vrkc-save-Other0");
    kvtest::WriteFile(foreign, "VRKC");
    // Only root can give the file to another user. Otherwise it remains the caller's own, unlocked
    // leftover and is removed, which is why its presence is compared with this flag below.
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(foreign.c_str(), kvtest::kNobody, kvtest::kNobody), 0);
    }
    cUXAppConfig store;
    ASSERT_TRUE(store.Load(dir.path().c_str()));
    EXPECT_TRUE(Present(held));
    EXPECT_EQ(Present(foreign), root);
    // Closing the only descriptor releases the lock, so the next load treats the file as a
    // leftover.
    close(fd);
    ASSERT_TRUE(store.Load(dir.path().c_str()));
    EXPECT_FALSE(Present(held));
    // A section name with the private prefix is refused before any file is made.
    EXPECT_FALSE(store.SetU16(".vrkc-job-x/k", 1));
    EXPECT_FALSE(Present(dir.file(".vrkc-job-x")));
}

// A store whose folder does not exist yet makes it, with its missing
// parents, only when a section is written; reads and the joined delete
// make nothing.
TEST(ConfigSection, PendingFolderIsMadeByTheFirstWrite)
{
    TempDir dir;
    const std::string folder = dir.file("etc/vrkcfg/vrk");
    cUXAppConfig store;
    // Accepts a folder whose parents are missing as well; folderPending records that it still has
    // to be made.
    ASSERT_TRUE(store.SetPendingFolder(folder.c_str()));
    EXPECT_TRUE(store.folderPending);
    i64 v;
    EXPECT_FALSE(store.GetInt64("install/abc/ver", v));
    EXPECT_FALSE(store.Exists("install/abc"));
    EXPECT_FALSE(Present(dir.file("etc")));
    cUXAppFullConfig full;
    // The user store uses an existing folder, so the folder under test is reached through the
    // system store alone.
    ASSERT_TRUE(full.userStore.Load(dir.path().c_str()));
    ASSERT_TRUE(full.systemStore.SetPendingFolder(folder.c_str()));
    EXPECT_FALSE(full.DeleteKey("install/abc"));
    // Nothing has changed in either store, so this save succeeds without creating the pending
    // folder.
    EXPECT_TRUE(full.Save());
    EXPECT_FALSE(Present(dir.file("etc")));
    ASSERT_TRUE(full.GetSystemTree()->SetU16("install/abc/lang", 2));
    ASSERT_TRUE(full.SaveSystem());
    EXPECT_EQ(FolderFiles(folder), std::vector<std::string>{"install"});
    EXPECT_FALSE(full.systemStore.folderPending);
    // A pending folder needs an absolute path, and a path that names a regular file is refused
    // too.
    EXPECT_FALSE(store.SetPendingFolder("relative/path"));
    kvtest::WriteFile(dir.file("file"), "x");
    EXPECT_FALSE(store.SetPendingFolder(dir.file("file").c_str()));
}

TEST(ConfigSection, FoldersAndRaisedPrivileges)
{
    TempDir home, work;
    const char* oldHome = getenv("HOME");
    // Copied at once, since the pointer from getenv may no longer be valid after setenv.
    std::string savedHome = oldHome ? oldHome : "";
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    setenv("HOME", home.path().c_str(), 1);
    ASSERT_EQ(chdir(work.path().c_str()), 0);
    // Gives the working folder an entry with the same name, so the expectations below show whether
    // the working folder or HOME is used.
    ASSERT_EQ(mkdir(work.file("cfgname").c_str(), 0755), 0);

    cUXAppConfig store;
    EXPECT_FALSE(store.Load(nullptr));
    ASSERT_TRUE(store.SetFolder("cfgname"));
    // Which branch runs depends on how the tests were started; the RunAsNobody part below covers
    // the ordinary user when they run as root.
    if (RunsWithRaisedPrivileges()) {
        // The working folder is not used; the per-user folder is made.
        EXPECT_EQ(Str(store.folder), home.path() + "/.cfgname");
        // A per-user folder that is not the effective user's own, or that
        // others may write, is refused.
        ASSERT_EQ(chmod((home.path() + "/.cfgname").c_str(), 0777), 0);
        EXPECT_FALSE(store.SetFolder("cfgname"));
        EXPECT_TRUE(store.folderRefused);
        // After a refusal the store has no folder at all, not the previous one, so writing a value
        // fails as well.
        EXPECT_EQ(store.folder.Get(), nullptr);
        EXPECT_FALSE(store.SetU16("a/b", 1));
        ASSERT_EQ(chmod((home.path() + "/.cfgname").c_str(), 0755), 0);
        // The mode is acceptable again, so this time the owner is the reason for the refusal.
        ASSERT_EQ(chown((home.path() + "/.cfgname").c_str(), kvtest::kNobody, kvtest::kNobody), 0);
        EXPECT_FALSE(store.Load("cfgname"));
        ASSERT_EQ(chown((home.path() + "/.cfgname").c_str(), 0, 0), 0);
        EXPECT_TRUE(store.Load("cfgname"));
        EXPECT_TRUE(store.SetFolder(work.file("cfgname").c_str())); // an absolute name is used
        EXPECT_EQ(Str(store.folder), work.file("cfgname"));
    } else {
        EXPECT_EQ(Str(store.folder), "cfgname");
    }
    std::string w = work.path(), h = home.path();
    // Both folders are handed over so that the unprivileged user can create files and folders in
    // them.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(w.c_str(), kvtest::kNobody, kvtest::kNobody), 0);
        ASSERT_EQ(chown(h.c_str(), kvtest::kNobody, kvtest::kNobody), 0);
        EXPECT_TRUE(kvtest::RunAsNobody([&] {
            cUXAppConfig s;
            ASSERT_TRUE(s.SetFolder("cfgname"));
            EXPECT_EQ(Str(s.folder), "cfgname"); // the working folder's, for an ordinary user
            // The working folder has no "other", so the store falls back to HOME, puts a dot
            // before the name and makes the folder.
            ASSERT_TRUE(s.SetFolder("other"));
            EXPECT_EQ(Str(s.folder), h + "/.other");
            struct stat st;
            ASSERT_EQ(stat((h + "/.other").c_str(), &st), 0);
            // The umask can only be read by setting it, so it is set to 0 and restored at once.
            mode_t mask = umask(0);
            umask(mask);
            // With a umask of 022, for example, 0775 becomes 0755.
            EXPECT_EQ(st.st_mode & 0777, 0775u & ~(u32)mask);
        }));
    }
    // Without HOME there is no per-user folder to fall back to, so a name that the working folder
    // lacks cannot be resolved, and the store is left without a place to write.
    unsetenv("HOME");
    EXPECT_FALSE(store.SetFolder("nosuchname"));
    EXPECT_FALSE(store.Load("nosuchname"));
    EXPECT_FALSE(store.SetU16("a/b", 1));
    ASSERT_EQ(chdir(cwd), 0);
    // If HOME was not set at the start, leaving it unset is already the original state.
    if (oldHome)
        setenv("HOME", savedHome.c_str(), 1);
}

// Provides a joined store over two temporary folders. Each inner store is loaded by itself,
// because the joined Load would go to HOME and the system-wide folder. The folders are declared
// before the store and so outlive it.
class JoinedConfig : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(full.userStore.Load(user.path().c_str()));
        ASSERT_TRUE(full.systemStore.Load(system.path().c_str()));
    }
    TempDir user, system;
    cUXAppFullConfig full;
};

TEST_F(JoinedConfig, LookupDeleteAndEnumerate)
{
    // The system store is written through its own tree, whereas a setter called on the joined
    // store goes to the user store.
    ASSERT_TRUE(full.GetSystemTree()->SetString("k/both", "system", -1));
    ASSERT_TRUE(full.SetString("k/both", "user", -1));
    ASSERT_TRUE(full.GetSystemTree()->SetString("k/sys", "old", -1));
    _guardchar<char> s;
    ASSERT_TRUE(full.GetString("k/both", s));
    EXPECT_EQ(Str(s), "user");
    ASSERT_TRUE(full.GetString("k/sys", s));
    EXPECT_EQ(Str(s), "old");
    // Overrides the system value in the user store; the system store itself still says "old"
    // below.
    ASSERT_TRUE(full.SetString("k/sys", "new", -1));
    ASSERT_TRUE(full.GetString("k/sys", s));
    EXPECT_EQ(Str(s), "new");
    ASSERT_TRUE(full.systemStore.GetString("k/sys", s));
    EXPECT_EQ(Str(s), "old");

    // The joined delete removes the key from both stores; otherwise the system value would show
    // through again.
    EXPECT_TRUE(full.DeleteKey("k/both"));
    EXPECT_FALSE(full.Exists("k/both"));
    EXPECT_FALSE(full.GetString("k/both", s));
    ASSERT_TRUE(full.GetSystemTree()->SetString("k/one", "x", -1));
    // The answer is true only if both stores had the key. The key is deleted all the same, as the
    // next check shows.
    EXPECT_FALSE(full.DeleteKey("k/one")); // only in one store
    EXPECT_FALSE(full.Exists("k/one"));

    // An integer the user store cannot give comes from the system store.
    ASSERT_TRUE(full.GetSystemTree()->SetU32("k/n", 42));
    // Nine bytes do not form an integer, and neither does the empty string below, so in both cases
    // the lookup goes on to the system store's 42.
    ASSERT_TRUE(full.SetBlob("k/n", "123456789", 9));
    EXPECT_EQ(full.GetU32("k/n"), 42u);
    ASSERT_TRUE(full.SetString("k/n", "", -1));
    EXPECT_EQ(full.GetI64("k/n"), 42);

    for (const char* n : {"a", "b"})
        ASSERT_TRUE(full.GetSystemTree()->SetU16((std::string("install/") + n).c_str(), 1));
    for (const char* n : {"c", "b"})
        ASSERT_TRUE(full.SetU16((std::string("install/") + n).c_str(), 1));
    bool r = false;
    // The name b exists in both stores and is reported twice; duplicates are not merged.
    EXPECT_EQ(Enum(full, "install", &r), (std::vector<std::string>{"a", "b", "b", "c"}));
    EXPECT_TRUE(r);
    EXPECT_TRUE(full.Exists(""));
    EXPECT_TRUE(full.Exists("install/c"));
    // Two trees stand behind the joined store, so it hands out no node, not even for a path that
    // exists.
    EXPECT_EQ(full.GetRoot(), nullptr);
    EXPECT_EQ(full.FindNode("install", false), nullptr);
    EXPECT_FALSE(full.IsTextStore());
}

TEST_F(JoinedConfig, SaveRevertAndSystemAlone)
{
    ASSERT_TRUE(full.DeleteSystemKey("install/abc") == false);
    // The two bytes are the number 1 with its low byte first, which GetU16 reads back as 1 at the
    // end of the test.
    ASSERT_TRUE(full.SetSystemBlob("install/abc/ver", "\x01\x00", 2));
    ASSERT_TRUE(full.SaveSystem());
    ASSERT_TRUE(full.SetU16("lang/current", 3));
    // A system section that cannot be written: the joined save answers the
    // user store's result.
    ASSERT_TRUE(full.GetSystemTree()->SetU16("gone/k", 1));
    // Removing the file makes the system store's save fail, since a missing section file is not
    // made again.
    ASSERT_EQ(unlink((system.path() + "/gone").c_str()), 0);
    EXPECT_TRUE(full.Save());
    // The section is still marked as changed, which proves that its save failed although the
    // joined save answered true.
    EXPECT_EQ(full.GetSystemTree()->sections.Find(cPackedKey("gone"))->changed, 1);

    // This 4 is never saved, so Revert brings back the 3 from the file.
    ASSERT_TRUE(full.SetU16("lang/current", 4));
    EXPECT_TRUE(full.Revert()); // the system store's failing section does not count
    EXPECT_EQ(full.GetU16("lang/current"), 3u);

    cUXAppFullConfig again;
    ASSERT_TRUE(again.userStore.Load(user.path().c_str()));
    ASSERT_TRUE(again.systemStore.Load(system.path().c_str()));
    EXPECT_EQ(again.GetU16("install/abc/ver"), 1u);
    EXPECT_EQ(again.GetU16("lang/current"), 3u);
}

// With no HOME the joined Load fails, and neither store is left usable: the system store has no
// folder, and reads and writes through the joined store answer false.
TEST(JoinedConfigLoad, WithoutHome)
{
    const char* oldHome = getenv("HOME");
    std::string saved = oldHome ? oldHome : "";
    unsetenv("HOME");
    cUXAppFullConfig full;
    EXPECT_FALSE(full.Load(kConfigName));
    EXPECT_EQ(full.systemStore.folder.Get(), nullptr);
    EXPECT_FALSE(full.SetU16("a/b", 1));
    i64 v;
    EXPECT_FALSE(full.GetInt64("a/b", v));
    if (oldHome)
        setenv("HOME", saved.c_str(), 1);
}

// The real places: HOME's ".vrk" and /etc/vrkcfg/vrk inside the sandbox.
TEST(JoinedConfigLoad, SystemStoreInSandbox)
{
    if (!getenv("KV_IN_SANDBOX"))
        GTEST_SKIP() << "runs inside tools/sandbox-root (see tests/e2e/base_sandbox.sh)";
    TempDir home;
    setenv("HOME", home.path().c_str(), 1);
    {
        cUXAppFullConfig full;
        ASSERT_TRUE(full.Load(kConfigName));
        EXPECT_EQ(Str(full.userStore.folder), home.path() + "/.vrk");
        EXPECT_EQ(Str(full.systemStore.folder), "/etc/vrkcfg/vrk");
        // The key does not exist yet, so the delete answers false; the system store can be written
        // right afterwards.
        ASSERT_TRUE(full.DeleteSystemKey("install/abc") == false);
        ASSERT_TRUE(full.GetSystemTree()->SetString("install/abc/name", "Abc", -1));
        ASSERT_TRUE(full.GetSystemTree()->Save());
        ASSERT_TRUE(full.SetU16("lang/current", 2));
        ASSERT_TRUE(full.Save());
    }
    struct stat st;
    ASSERT_EQ(stat("/etc/vrkcfg/vrk/install", &st), 0);
    // 022 covers the write permission of the group and of others.
    EXPECT_EQ(st.st_mode & 022, 0u); // nothing the privileged program makes is writable by others
    ASSERT_EQ(stat("/etc/vrkcfg/vrk", &st), 0);
    EXPECT_EQ(st.st_mode & 022, 0u);
    cUXAppFullConfig again;
    ASSERT_TRUE(again.Load(kConfigName));
    _guardchar<char> s;
    ASSERT_TRUE(again.GetString("install/abc/name", s));
    EXPECT_EQ(Str(s), "Abc");
    EXPECT_EQ(again.GetU16("lang/current"), 2u);

    // A per-user folder that is not root's own is refused under raised
    // privileges; the system store still loads.
    ASSERT_EQ(chown((home.path() + "/.vrk").c_str(), kvtest::kNobody, kvtest::kNobody), 0);
    cUXAppFullConfig refused;
    EXPECT_FALSE(refused.Load(kConfigName));
    EXPECT_TRUE(refused.userStore.folderRefused);
    // The failed Load does not stop reads from reaching the system store. Writes go to the user
    // store, which has no folder after the refusal, so the set below fails.
    ASSERT_TRUE(refused.GetString("install/abc/name", s));
    EXPECT_EQ(Str(s), "Abc");
    EXPECT_FALSE(refused.SetU16("lang/current", 1));
    unsetenv("HOME");
}

} // namespace
