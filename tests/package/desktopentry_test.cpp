// Menu entries: the file name, the fixed layout, the privilege forms and
// the escaping that keeps every package text inside its own value; the
// files pass desktop-file-validate.
#include "package/desktopentry.h"
#include "pkgtest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The privilege probe looks up gksudo and kdesudo on PATH: a
// private PATH decides what it finds.
class DesktopEntry : public ::testing::Test {
protected:
    // Holds bin, the only folder on PATH during a test, and apps, where the entries are written.
    // No test in this fixture touches the real applications folder.
    kvtest::TempDir dir;
    // PATH as it was before the test. An unset PATH is kept as an empty string, so TearDown then
    // sets it to empty and does not unset it.
    std::string savedPath;

    void SetUp() override
    {
        savedPath = getenv("PATH") ? getenv("PATH") : "";
        mkdir(dir.file("bin").c_str(), 0755);
        mkdir(dir.file("apps").c_str(), 0755);
        // Once Tools has run, PATH names only the private bin, so a lookup that runs which by name
        // needs a link to it there. The two usual places are tried because systems differ in where
        // they keep it.
        const char* which = access("/usr/bin/which", X_OK) == 0 ? "/usr/bin/which" : "/bin/which";
        symlink(which, dir.file("bin/which").c_str());
        Tools("");
    }
    // PATH belongs to the whole process, so it is put back for the tests that follow. The probe is
    // forgotten after that, so that no answer found on the private PATH outlives this test.
    void TearDown() override
    {
        setenv("PATH", savedPath.c_str(), 1);
        ForgetPrivilegeProbe();
    }
    // Which privilege tools exist: "gksudo", "kdesudo" or none.
    void Tools(const std::string& tool)
    {
        // Both tools are removed first, so at most one exists afterwards and a test can switch
        // from gksudo to kdesudo by calling this again. Unlinking a tool that isn't there fails
        // harmlessly.
        unlink(dir.file("bin/gksudo").c_str());
        unlink(dir.file("bin/kdesudo").c_str());
        if (!tool.empty()) {
            kvtest::WriteFile(dir.file("bin/" + tool), "#!/bin/sh\n");
            chmod(dir.file("bin/" + tool).c_str(), 0755);
        }
        setenv("PATH", dir.file("bin").c_str(), 1);
        // This has to come after the files and PATH are in place: the next privilege question must
        // be answered from the new state and not from an earlier lookup.
        ForgetPrivilegeProbe();
    }
    // Creates an entry in apps and returns the text of the file, or an empty string when no path
    // was handed back. Standard output is captured meanwhile to keep it out of the test log.
    std::string Write(const char* name, const char* cmd, const char* args, bool privileged, const char* comment = 0,
                      const char* icon = 0, const char* categories = "Utility;")
    {
        _guardchar<char> path;
        std::string out = pkgtest::CaptureStdout([&] {
            EXPECT_TRUE(CreateDesktopEntryIn(dir.file("apps").c_str(), path, name, categories, cmd, icon, comment,
                                             privileged, args));
        });
        return path.Get() ? kvtest::ReadFile(path.Get()) : "";
    }
    static std::string Line(const std::string& text, const std::string& key)
    {
        // The newline in front makes the key match only at the start of a line, so "Exec=" inside
        // a Name value isn't taken for the Exec key. A missing key gives "(none)", which differs
        // from a key with an empty value.
        size_t at = text.find("\n" + key + "=");
        if (at == std::string::npos)
            return "(none)";
        // Skips the newline, the key and the equals sign: for Exec that is 4 + 2 = 6 characters.
        at += key.size() + 2;
        return text.substr(at, text.find('\n', at) - at);
    }
    void Validate(const std::string& file)
    {
        // The validator is optional: without it the check passes silently and only the exact
        // comparisons in the tests remain.
        if (!kvtest::HavePeer("desktop-file-validate"))
            return;
        std::string out, err;
        int rc = kvtest::Run({"desktop-file-validate", file}, "", &out, &err);
        EXPECT_EQ(rc, 0) << out << err;
        // The exit status alone isn't trusted; the word "error" in either output fails the test
        // too.
        EXPECT_EQ((out + err).find("error"), std::string::npos) << out << err;
    }
};

// Blanks, slashes and control characters each become a dash and ASCII letters become small, while
// the UTF-8 bytes of other letters stay. In "../../etc/x" the second dot of each pair turns into a
// dash as well, so "../" gives ".--" and no parent folder is left in the name.
TEST_F(DesktopEntry, FileNames)
{
    struct {
        const char* name;
        const char* file;
    } cases[] = {
        {"My Tool", "vrk-my-tool.desktop"},         {"A/B", "vrk-a-b.desktop"},
        {"../../etc/x", "vrk-.--.--etc-x.desktop"}, {"a\nb\tc", "vrk-a-b-c.desktop"},
        {"Caf\xc3\xa9", "vrk-caf\xc3\xa9.desktop"},
    };
    for (auto& c : cases) {
        _guardchar<char> out;
        ASSERT_TRUE(DesktopEntryFileName("/apps", c.name, out));
        EXPECT_EQ(std::string(out.Get()), std::string("/apps/") + c.file) << c.name;
    }
    _guardchar<char> out;
    EXPECT_FALSE(DesktopEntryFileName("/apps", "", out));
}

TEST_F(DesktopEntry, Layout)
{
    Tools("gksudo");
    const std::string t = Write("My Tool", "/opt/t/run", "-x", false, "Does things", "/opt/t/i.png");
    // The whole text is compared, so a changed order of keys, or a new key, fails here even if
    // every value is right.
    EXPECT_EQ(t, "[Desktop Entry]\nVersion=1.0\nEncoding=UTF-8\nName=My Tool\nComment=Does things\n"
                 "Exec=/opt/t/run -x\nIcon=/opt/t/i.png\nTerminal=false\nX-MultipleArgs=false\nType=Application\n"
                 "Categories=Utility;\nStartupNotify=false\nMimeType=application/x-run\n");
    Validate(dir.file("apps/vrk-my-tool.desktop"));
    const std::string bare = Write("Bare", "run", 0, false);
    // Optional texts passed as null leave their line out altogether; they don't produce an empty
    // value.
    EXPECT_EQ(Line(bare, "Comment"), "(none)");
    EXPECT_EQ(Line(bare, "Icon"), "(none)");
    EXPECT_EQ(Line(bare, "Exec"), "run");
    EXPECT_EQ(Line(bare, "MimeType"), "application/x-run");
    _guardchar<char> path;
    // An empty name, an empty command and a target folder that doesn't exist are each refused.
    EXPECT_FALSE(CreateDesktopEntryIn(dir.file("apps").c_str(), path, "", "U;", "/bin/x", 0, 0, 0, 0));
    EXPECT_FALSE(CreateDesktopEntryIn(dir.file("apps").c_str(), path, "n", "U;", "", 0, 0, 0, 0));
    EXPECT_FALSE(CreateDesktopEntryIn(dir.file("nofolder").c_str(), path, "n", "U;", "/bin/x", 0, 0, 0, 0));
}

TEST_F(DesktopEntry, PrivilegeForms)
{
    Tools("gksudo");
    std::string t = Write("G", "/opt/t/run", "-x", true);
    // The command and its arguments reach gksudo as one quoted argument, not as separate words.
    EXPECT_EQ(Line(t, "Exec"), "gksudo \"/opt/t/run -x\"");
    EXPECT_EQ(Line(t, "Terminal"), "false");
    Validate(dir.file("apps/vrk-g.desktop"));

    Tools("kdesudo");
    t = Write("K", "/opt/t/run", "-x", true);
    EXPECT_EQ(Line(t, "Exec"), "kdesudo \"/opt/t/run -x\"");

    Tools("");
    t = Write("S", "/opt/t/run", "-x", true);
    // Root is let onto the X display first, and sudo runs only if that worked. The semicolon
    // before the second xhost makes the permission end even when the command fails.
    EXPECT_EQ(Line(t, "Exec"), "bash -c \"xhost +SI:localuser:root && sudo /opt/t/run -x; xhost -SI:localuser:root\"");
    EXPECT_EQ(Line(t, "Terminal"), "true");
    Validate(dir.file("apps/vrk-s.desktop"));
    // A command path with a blank stays one word for the shell.
    t = Write("S2", "/opt/my t/run", "-x", true);
    EXPECT_EQ(Line(t, "Exec"),
              "bash -c \"xhost +SI:localuser:root && sudo '/opt/my t/run' -x; xhost -SI:localuser:root\"");
    Validate(dir.file("apps/vrk-s2.desktop"));
    // The terminal is for the sudo form's password: an entry that does not
    // run through sudo needs none, on a machine without gksudo too (a
    // launcher without a terminal could not start it at all).
    t = Write("S3", "/opt/t/run", 0, false);
    EXPECT_EQ(Line(t, "Exec"), "/opt/t/run");
    EXPECT_EQ(Line(t, "Terminal"), "false");
    Validate(dir.file("apps/vrk-s3.desktop"));
}

TEST_F(DesktopEntry, TextsCannotAddKeysOrWords)
{
    const std::string t = Write("Evil\nExec=rm -rf ~\n[X]", "/opt/my app/run", "a \"b c\" $(id) `id` ;rm %f \\\\",
                                false, "line\r\nTerminal=true", "/i\n.png", "Utility;\nX=1");
    // Nothing of the texts begins a line of its own.
    int lines = 0;
    // The texts above contain raw newlines. If one got through unescaped, the file would have more
    // lines than the layout allows.
    for (char c : t)
        lines += c == '\n';
    // The group header and twelve keys, the same count as the full entry in the Layout test.
    EXPECT_EQ(lines, 13) << t;
    EXPECT_EQ(Line(t, "Name"), "Evil\\nExec=rm -rf ~\\n[X]");
    EXPECT_EQ(Line(t, "Comment"), "line\\r\\nTerminal=true");
    // Two layers of escaping add up. Quoting a word puts a backslash before a dollar sign, and
    // escaping the value doubles that backslash, so the file holds two before $(id). Two
    // backslashes in the argument become four, then eight. The percent sign is doubled so that %f
    // isn't read as a field code.
    EXPECT_EQ(Line(t, "Exec"),
              "\"/opt/my app/run\" a \"b c\" \"\\\\$(id)\" \"\\\\`id\\\\`\" \";rm\" %%f \"\\\\\\\\\\\\\\\\\"");
    EXPECT_EQ(Line(t, "MimeType"), "application/x-run");
    Validate(dir.file("apps/vrk-evil-exec=rm--rf-~-[x].desktop"));

    Tools("");
    const std::string s = Write("Root", "/opt/run", "it's $HOME;x", true);
    // Here the shell adds a third layer. The file has four backslashes between the quotes of it's;
    // undoing the value escape leaves two, undoing the Exec quoting leaves one, and bash reads
    // 'it'\''s'. The single quotes around $HOME;x stop bash from expanding or splitting it.
    EXPECT_EQ(Line(s, "Exec"),
              "bash -c \"xhost +SI:localuser:root && sudo /opt/run 'it'\\\\\\\\''s' '\\\\$HOME;x'; xhost "
              "-SI:localuser:root\"");
    Validate(dir.file("apps/vrk-root.desktop"));
}

TEST_F(DesktopEntry, TextsBecomeValidUtf8)
{
    // A stray byte reads as its Latin-1 character; two encoded halves of a
    // surrogate pair become the one character they stand for.
    const std::string t = Write("A\xe9 \xed\xa0\xbd\xed\xb8\x80 \xed\xa0\xbd", "/bin/x", 0, false);
    // The halves D83D and DE00 combine to U+1F600, the four bytes starting with F0. The last half
    // has no partner and becomes the replacement character U+FFFD.
    EXPECT_EQ(Line(t, "Name"), "A\xc3\xa9 \xf0\x9f\x98\x80 \xef\xbf\xbd");
    EXPECT_STREQ(DesktopEntryKind(), "desktop");
}

// The real applications folder, inside tools/sandbox-root.
TEST(DesktopEntryInSandbox, WritesIntoTheApplicationsFolder)
{
    // This test writes to the system's own folder, so it runs only when the sandbox says so
    // through the environment.
    if (!getenv("KV_IN_SANDBOX"))
        GTEST_SKIP() << "runs inside tools/sandbox-root (see tests/e2e/package_sandbox.sh)";
    mkdir("/usr/share/applications", 0755);
    _guardchar<char> path;
    ASSERT_TRUE(CreateDesktopEntry(path, "Sandbox Tool", "Utility;", "/opt/s/run", 0, 0, 0, 0));
    EXPECT_STREQ(path.Get(), "/usr/share/applications//vrk-sandbox-tool.desktop");
    EXPECT_NE(kvtest::ReadFile(path.Get()).find("Name=Sandbox Tool\n"), std::string::npos);
}

} // namespace
