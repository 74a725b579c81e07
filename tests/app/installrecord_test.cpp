// Install records written into temporary trees and read back by the
// program's own readers and by an independent reader of the section files.
#include "app/installrecord.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using kvtest::TempDir;

// Every value of a tree folder's section files, as "path" -> hex bytes,
// read by python3 from the files themselves.
std::map<std::string, std::string> ReadSections(const std::string& folder)
{
    // Each section file is a magic followed by one recursive node: a 16-bit little-endian length,
    // that many value bytes, then children. A child is announced by marker 1 with an 8-bit length
    // and its name, which is cut at the first NUL; marker 0 ends the list. The last assert rejects
    // bytes left over after the root node. Names starting with a dot are skipped.
    static const char kReader[] = R"PY(
import os, struct, sys
for section in sorted(os.listdir(sys.argv[1])):
    if section.startswith('.'):
        continue
    data = open(os.path.join(sys.argv[1], section), 'rb').read()
    assert data[:4] == b'VRKC', section
    pos = 4
    def node(path):
        global pos
        (n,) = struct.unpack_from('<H', data, pos); pos += 2
        value = data[pos:pos + n]; pos += n
        print(path, value.hex())
        while True:
            marker = data[pos]; pos += 1
            if marker == 0:
                return
            assert marker == 1
            n = data[pos]; pos += 1
            name = data[pos:pos + n].split(b'\0')[0].decode(); pos += n
            node(path + '/' + name)
    node(section)
    assert pos == len(data), (section, pos, len(data))
)PY";
    std::string out, err;
    std::map<std::string, std::string> values;
    // A failed assert makes python3 exit with a nonzero status, so a malformed section fails the
    // test here with the traceback in err. The caller then gets an empty map.
    if (kvtest::Run({"/usr/bin/python3", "-c", kReader, folder}, "", &out, &err) != 0) {
        ADD_FAILURE() << "python3 could not read " << folder << ": " << err;
        return values;
    }
    size_t pos = 0;
    // The first blank ends the path, so a key name must not contain one. An empty value still
    // prints its blank, so "install " becomes the key "install" with an empty string.
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        std::string line = out.substr(pos, end - pos);
        size_t blank = line.find(' ');
        values[line.substr(0, blank)] = line.substr(blank + 1);
        pos = end + 1;
    }
    return values;
}

// Lower-case digits match what Python's hex() prints. The unsigned loop variable keeps bytes from
// 0x80 up from becoming a negative index.
std::string Hex(const std::string& text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The lowest byte comes first: LE(2, 2) is "0200", and LE(0x0002000300040005, 8) is
// "0500040003000200".
std::string LE(unsigned long long v, int bytes)
{
    std::string s;
    for (int i = 0; i < bytes; ++i)
        s += (char)(v >> (8 * i));
    return Hex(s);
}

// The program is relative to the install folder. An empty caption and null arguments are both
// meaningful cases: the first keeps the item out of the record, the second leaves the command line
// without quotes.
struct RunItem {
    const char* caption;
    const char* program;
    const char* arguments;
};

// An installation of "demo" in language 2 with two files, one menu entry
// and the run items given.
void FillContext(sInstallContext& c, bool withIcon, const std::vector<RunItem>& items)
{
    // The texts are stored under language -1 while the current language is 2, so the record's name
    // and paths have to be found without an entry for language 2.
    sSoftPackage& p = c.package;
    p.SetStringForLanguage(-1, kPkgKeyInstallFolder, "/opt/demo");
    p.SetStringForLanguage(-1, kPkgKeyName, "Demo App");
    p.updatesUrl.Assign("https://example.org/updates");
    p.supportUrl.Assign("https://example.org/support");
    p.currentLanguage = 2;
    if (withIcon) {
        p.iconFolder.Assign(kPkgKeyInstallFolder);
        p.iconPath.Assign("share/demo.png");
    }
    // The number counts items, not arguments: a second item without arguments uses "cap1" and
    // leaves "args1" undefined.
    int n = 0;
    for (const RunItem& r : items) {
        sPkgRunItem* item = AddPkgRunItem(p.runItems);
        std::string caption = "cap" + std::to_string(n), args = "args" + std::to_string(n);
        ++n;
        p.SetStringForLanguage(-1, caption.c_str(), r.caption);
        // The item holds the key of its caption, not the text itself; the record must contain the
        // text looked up through that key. Arguments work the same way.
        item->label.Assign(caption.c_str());
        item->commandFolder.Assign(kPkgKeyInstallFolder);
        item->commandPath.Assign(r.program);
        if (r.arguments) {
            p.SetStringForLanguage(-1, args.c_str(), r.arguments);
            item->arguments.Assign(args.c_str());
        }
    }
    c.codename.Assign("demo");
    c.recordName.Assign("demo");
    c.packageVersion = 0x0002000300040005ull;
    for (const char* f : {"/opt/demo/bin/demo", "/opt/demo/share/demo.png"})
        c.files.Append(new sPkgFileEntry())->path.Assign(f);
    c.menuEntriesWritten.Append(new sStrListItem())->text.Assign("/usr/share/applications/demo.desktop");
}

// The whole tree is compared as one map, so a key too many fails just like a missing key or a
// value of the wrong width.
TEST(InstallRecord, WritesEveryKeyWithItsWidth)
{
    TempDir dir;
    cUXAppFullConfig config;
    ASSERT_TRUE(config.userStore.Load(dir.path().c_str()));
    sInstallContext c;
    FillContext(c, true,
                {{"Start Demo", "bin/demo", "--go \"now\""},
                 {"Read me", "share/readme.txt", nullptr},
                 {"", "bin/hidden", nullptr}, // no caption: not recorded, takes no number
                 {"Tool", "bin/tool", "-x"}});
    // Taken before the write, so the recorded time must lie between this value and the clock read
    // after it, whatever second the write falls in.
    const time_t before = time(nullptr);
    ASSERT_TRUE(WriteInstallRecord(c, config, "install/demo"));
    ASSERT_TRUE(config.Save());
    std::map<std::string, std::string> got = ReadSections(dir.path());
    // A missing key yields an empty string here, so the size check that follows catches absence as
    // well as a wrong width.
    const std::string utime = got["install/demo/utime"];
    ASSERT_EQ(utime.size(), 8u) << "32-bit";
    // Turns the little-endian hex pairs round before parsing: "78563412" becomes "12345678", that
    // is 0x12345678.
    const unsigned long long t = std::stoull(
        utime.substr(6, 2) + utime.substr(4, 2) + utime.substr(2, 2) + utime.substr(0, 2), nullptr, 16);
    EXPECT_GE(t, (unsigned long long)before);
    EXPECT_LE(t, (unsigned long long)time(nullptr));
    // The time differs from run to run and has been checked above, so it is taken out before the
    // exact comparison.
    got.erase("install/demo/utime");
    // Folder nodes appear with empty values, and so does "publisher", which the context leaves
    // unset. A program with arguments is quoted, one without stands bare. The item without a
    // caption is third in the input, so "Tool", the fourth, gets number 2.
    const std::map<std::string, std::string> want = {
        {"install", ""},
        {"install/demo", ""},
        {"install/demo/ver", LE(0x0002000300040005ull, 8)},
        {"install/demo/lang", LE(2, 2)},
        {"install/demo/path", Hex("/opt/demo")},
        {"install/demo/name", Hex("Demo App")},
        {"install/demo/updates", Hex("https://example.org/updates")},
        {"install/demo/support", Hex("https://example.org/support")},
        {"install/demo/publisher", ""},
        {"install/demo/icon", Hex("/opt/demo/share/demo.png")},
        {"install/demo/files", LE(2, 4)},
        {"install/demo/file0", Hex("/opt/demo/bin/demo")},
        {"install/demo/file1", Hex("/opt/demo/share/demo.png")},
        {"install/demo/shortc", LE(1, 4)},
        {"install/demo/shortc0", Hex("/usr/share/applications/demo.desktop")},
        {"install/demo/cplns0", Hex("Start Demo")},
        {"install/demo/cplcs0", Hex("\"/opt/demo/bin/demo\" --go \"now\"")},
        {"install/demo/cplns1", Hex("Read me")},
        {"install/demo/cplcs1", Hex("/opt/demo/share/readme.txt")},
        {"install/demo/cplns2", Hex("Tool")},
        {"install/demo/cplcs2", Hex("\"/opt/demo/bin/tool\" -x")},
        {"lang", ""},
        {"lang/current", LE(2, 2)},
    };
    EXPECT_EQ(got, want);

    // Without an icon no icon key is written; a record name that is not a
    // plain package name writes nothing.
    TempDir other;
    cUXAppFullConfig second;
    ASSERT_TRUE(second.userStore.Load(other.path().c_str()));
    sInstallContext plain;
    FillContext(plain, false, {});
    ASSERT_TRUE(WriteInstallRecord(plain, second, "install/demo"));
    EXPECT_FALSE(second.Exists("install/demo/icon"));
    EXPECT_FALSE(second.Exists("install/demo/cplns0"));
    // A fresh tree for each name keeps one case from hiding another. Neither "install" nor "lang"
    // may exist afterwards, so the name has to be refused before the first key is set. "installer"
    // begins with the right letters but lacks the slash.
    for (const char* bad : {"install/../x", "install/", "install/a/b", "lang/current", "installer", ""}) {
        TempDir empty;
        cUXAppFullConfig tree;
        ASSERT_TRUE(tree.userStore.Load(empty.path().c_str()));
        EXPECT_FALSE(WriteInstallRecord(plain, tree, bad)) << bad;
        EXPECT_FALSE(tree.Exists("install")) << bad;
        EXPECT_FALSE(tree.Exists("lang")) << bad;
    }
    EXPECT_FALSE(WriteInstallRecord(plain, second, nullptr));
}

// The system road when its folder can be saved; else the per-user road,
// with "lang/current" and the manager's keys beside the record.
TEST(InstallRecord, StoresOnTheRoadThatSaves)
{
    // Which of the two folders accept a save, and the result StoreInstallRecord must return for
    // that combination.
    struct Case {
        bool systemSaves;
        bool userSaves;
        int where;
    };
    const Case cases[] = {
        {true, true, kRecordInSystemTree},
        {true, false, kRecordInSystemTree},
        {false, true, kRecordInUserTree},
        {false, false, kRecordNotStored},
    };
    for (const Case& k : cases) {
        TempDir dir;
        const std::string user = dir.file("user"), system = dir.file("system");
        mkdir(user.c_str(), 0700);
        mkdir(system.c_str(), 0755);
        {
            // An earlier record of the same package in the system tree.
            cUXAppFullConfig earlier;
            // The system folder is loaded as the user store of a separate configuration, so a
            // plain Save() puts the earlier record there. The new package has just file0 and
            // file1, so a surviving file7 would show that old and new keys were merged. Language 5
            // differs from the new 2 for the same reason.
            ASSERT_TRUE(earlier.userStore.Load(system.c_str()));
            earlier.SetString("install/demo/file7", "/old/file", -1);
            earlier.SetU16(KV_LANG_CURRENT_KEY, 5);
            ASSERT_TRUE(earlier.Save());
        }
        cUXAppFullConfig config;
        // Both stores are loaded while their folders still exist, so the old record is in memory
        // and it is the later save that fails.
        ASSERT_TRUE(config.userStore.Load(user.c_str()));
        ASSERT_TRUE(config.systemStore.Load(system.c_str()));
        // A folder replaced by a plain file cannot be saved into, even by
        // root.
        for (const std::string& f : {k.systemSaves ? std::string() : system, k.userSaves ? std::string() : user})
            if (!f.empty()) {
                // The folder is moved aside, not deleted, so its files can be examined after the
                // store attempt.
                ASSERT_EQ(rename(f.c_str(), (f + ".gone").c_str()), 0);
                kvtest::WriteFile(f, "");
            }
        sInstallContext c;
        FillContext(c, false, {});
        EXPECT_EQ(StoreInstallRecord(config, c, "/usr/bin/kavrin", "/usr/share/applications/kavrin.desktop"), k.where);
        // With neither folder usable both paths are plain files, so there is no tree to read back.
        if (k.where == kRecordNotStored)
            continue;
        const std::string saved = k.where == kRecordInSystemTree ? system : user;
        std::map<std::string, std::string> got = ReadSections(saved);
        EXPECT_EQ(got["install/demo/ver"], LE(0x0002000300040005ull, 8));
        EXPECT_EQ(got["lang/current"], LE(2, 2));
        EXPECT_EQ(got["installer/app"], Hex("/usr/bin/kavrin"));
        EXPECT_EQ(got["installer/shortcut"], Hex("/usr/share/applications/kavrin.desktop"));
        EXPECT_EQ(got.count("install/demo/file7"), 0u) << "the old record was replaced";
        if (k.where == kRecordInUserTree) {
            // Removes the plain file and puts the real folder back, so that the reader sees the
            // section files from before the attempt. Language 5 there shows that the fallback did
            // not alter them.
            unlink(system.c_str());
            rename((system + ".gone").c_str(), system.c_str());
            EXPECT_EQ(ReadSections(system)["lang/current"], LE(5, 2)) << "the system files stay as they were";
        }
        // The same configuration object is asked without reloading, so its stores in memory must
        // already agree with the place the record was saved to.
        cApplicationConfig* tree = OpenInstallRecord(config, "demo");
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(tree, k.where == kRecordInSystemTree ? (cApplicationConfig*)&config.systemStore
                                                       : (cApplicationConfig*)&config.userStore);
    }
}

// A record in both trees is read from the newer one (a tie: the system
// tree), never mixed.
TEST(InstallRecord, ReadersSeeTheNewerRecord)
{
    struct Case {
        long long userTime;   // -1: no record in the per-user tree
        long long systemTime; // -1: none in the system tree
        const char* seen;     // "user", "system" or nullptr
    };
    // The last case has a time above the signed 32-bit range: read as signed, 0xFFFFFFF0 would be
    // -16 and lose to 5, so it passes only with an unsigned comparison.
    const Case cases[] = {
        {100, -1, "user"},    {-1, 100, "system"}, {200, 100, "user"},        {100, 200, "system"},
        {100, 100, "system"}, {-1, -1, nullptr},   {0xFFFFFFF0ll, 5, "user"},
    };
    for (const Case& k : cases) {
        TempDir dir;
        const std::string user = dir.file("user"), system = dir.file("system");
        mkdir(user.c_str(), 0700);
        mkdir(system.c_str(), 0755);
        cUXAppFullConfig config;
        ASSERT_TRUE(config.userStore.Load(user.c_str()));
        ASSERT_TRUE(config.systemStore.Load(system.c_str()));
        // The records are set in memory and never saved; the choice between trees is made on the
        // loaded stores.
        if (k.userTime >= 0) {
            config.userStore.SetU32("install/demo/utime", (u32)k.userTime);
            config.userStore.SetString("install/demo/name", "user", -1);
        }
        if (k.systemTime >= 0) {
            config.systemStore.SetU32("install/demo/utime", (u32)k.systemTime);
            config.systemStore.SetString("install/demo/name", "system", -1);
            // Just the system record has an icon. If a missing key were filled in from the other
            // tree, a winning user record would show this icon, which the last check of the loop
            // rules out.
            config.systemStore.SetString("install/demo/icon", "/system/icon.png", -1);
        }
        cApplicationConfig* tree = OpenInstallRecord(config, "demo");
        if (!k.seen) {
            EXPECT_EQ(tree, nullptr);
            continue;
        }
        ASSERT_NE(tree, nullptr) << k.userTime << " " << k.systemTime;
        _guardchar<char> name, icon;
        ASSERT_TRUE(tree->GetString("install/demo/name", name));
        EXPECT_STREQ(name.Get(), k.seen) << k.userTime << " " << k.systemTime;
        EXPECT_EQ(tree->GetString("install/demo/icon", icon), std::string(k.seen) == "system");
    }
    TempDir dir;
    cUXAppFullConfig config;
    ASSERT_TRUE(config.userStore.Load(dir.path().c_str()));
    // "install/x/name" really exists, so "x/name" must be refused for its form and not because
    // nothing is found. The final check shows that the plain name "x" opens, even though its
    // record has no time.
    config.SetString("install/x/name", "x", -1);
    for (const char* bad : std::vector<const char*>{"../x", "", "x/name", nullptr})
        EXPECT_EQ(OpenInstallRecord(config, bad), nullptr);
    EXPECT_NE(OpenInstallRecord(config, "x"), nullptr);
}

} // namespace
