// The run sequence: what RunApplication does with the program path, the
// configuration and the application's slots, without a display; and the
// action lock's queue operations.
#include "gui/platform/application.h"
#include "gui/x/runapp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Filled in by the application and the configuration through a pointer. It lives in the test, so
// it can still be read after RunApplication has deleted the application.
struct sSeen {
    std::string path, folder;
    bool hadConfig = false;
    bool ran = false;
    bool destroyed = false;
    bool instanceDuringInit = false;
    std::vector<std::string> configCalls;
};

// A configuration that records what the run sequence asks of it.
class cFakeConfig : public cApplicationConfig {
public:
    sSeen* seen;
    int loadsToFail;
    cFakeConfig(sSeen* s, int fail) : seen(s), loadsToFail(fail) {}
    tConfigNode GetRoot() override { return 0; }
    tConfigNode GetChild(const char*, tConfigNode, bool) override { return 0; }
    bool GetValueSize(tConfigNode, i64&) override { return false; }
    bool IsTextStore() override { return false; }
    bool OpenFolder(const char* name) override
    {
        seen->configCalls.push_back(std::string("folder ") + name);
        return true;
    }
    bool Load(const char* name) override
    {
        seen->configCalls.push_back(std::string("load ") + name);
        // Counts down on each call: with 0 the first Load succeeds, with 5 the first two calls
        // both fail.
        return loadsToFail-- <= 0;
    }
};

class cTestApp : public cUXApplication {
public:
    sSeen* seen;
    bool accept;
    i32 code;
    cTestApp(sSeen* s, bool ok, i32 c) : seen(s), accept(ok), code(c) {}
    ~cTestApp() override { seen->destroyed = true; }
    // Notes what is already in place when Init is called. The exit code is written only on
    // refusal, so an accepting Init leaves the caller's value alone.
    bool Init(i32, char**, i32* exitCode) override
    {
        seen->path = GetProgramPath() ? GetProgramPath() : "(none)";
        seen->folder = GetProgramFolder() ? GetProgramFolder() : "(none)";
        seen->hadConfig = GetConfig() != nullptr;
        seen->instanceDuringInit = Instance() == this;
        if (!accept)
            *exitCode = code;
        return accept;
    }
    i32 Run() override
    {
        seen->ran = true;
        // 7 differs from the exit codes the tests expect, so a run that should not have happened
        // would show in the result.
        return 7;
    }
};

// Runs without any X server to reach.
struct NoDisplay {
    std::string saved;
    bool had;
    // Remembers whether DISPLAY was set at all, because restoring an unset variable as an empty
    // one would change the environment for later tests.
    NoDisplay()
    {
        const char* d = getenv("DISPLAY");
        had = d != nullptr;
        if (had)
            saved = d;
        // Points at a display number for which no server is expected, so that opening the display
        // fails.
        setenv("DISPLAY", ":987654", 1);
    }
    ~NoDisplay()
    {
        if (had)
            setenv("DISPLAY", saved.c_str(), 1);
        else
            unsetenv("DISPLAY");
    }
};

} // namespace

// The folder is the text before the last slash, so "/tool" gives an empty one, and a name without
// a slash gives "./". A null argv[0] still gives "./", but with argc 0 neither path nor folder is
// set.
TEST(RunApplication, ProgramPathAndFolder)
{
    struct Case {
        const char* argv0;
        int argc;
        const char* path;
        const char* folder;
    } cases[] = {
        {"/usr/bin/tool", 1, "/usr/bin/tool", "/usr/bin"},
        {"tool", 1, "tool", "./"},
        {"/tool", 1, "/tool", ""},
        {nullptr, 1, "(none)", "./"},
        {"/usr/bin/tool", 0, "(none)", "(none)"},
    };
    for (const Case& c : cases) {
        sSeen seen;
        char* argv[2] = {(char*)c.argv0, nullptr};
        // Init refuses here, so the sequence ends before a display is needed. The application is
        // handed over and deleted by the call, which is why it is made with new and not freed.
        i32 code = RunApplication(new cTestApp(&seen, false, 0), 0x1234, 0, 0, c.argc, argv, new cFakeConfig(&seen, 0),
                                  "vrk");
        EXPECT_EQ(code, 0);
        EXPECT_EQ(seen.path, c.path) << (c.argv0 ? c.argv0 : "null");
        EXPECT_EQ(seen.folder, c.folder) << (c.argv0 ? c.argv0 : "null");
        EXPECT_TRUE(seen.destroyed);
        EXPECT_TRUE(seen.instanceDuringInit);
    }
    // The instance pointer is set by the time Init runs and must be cleared once the application
    // is gone.
    EXPECT_EQ(cUXApplication::Instance(), nullptr);
}

TEST(RunApplication, ConfigurationIsLoadedOrMadeAndLoadedAgain)
{
    sSeen seen;
    char* argv[2] = {(char*)"prog", nullptr};
    RunApplication(new cTestApp(&seen, false, 0), 0, 0, 0, 1, argv, new cFakeConfig(&seen, 0), "vrk");
    EXPECT_EQ(seen.configCalls, std::vector<std::string>({"load vrk"}));
    EXPECT_TRUE(seen.hadConfig);
    sSeen again;
    RunApplication(new cTestApp(&again, false, 0), 0, 0, 0, 1, argv, new cFakeConfig(&again, 5), "vrk");
    // After a failed load the folder is made and the load tried once more. The second load fails
    // as well, since the counter is still at 4, and there is no third attempt.
    EXPECT_EQ(again.configCalls, std::vector<std::string>({"load vrk", "folder vrk", "load vrk"}));
}

TEST(RunApplication, ExitCodes)
{
    char* argv[2] = {(char*)"prog", nullptr};
    // Without an application there is nothing to run, and the result is 1.
    EXPECT_EQ(RunApplication(nullptr, 0, 0, 0, 1, argv, nullptr, "vrk"), 1);
    // Init refuses: its code stands (1 unless it set one), nothing runs.
    sSeen a;
    // The 0 written by Init comes back unchanged, so a refusal can still end the program with
    // success.
    EXPECT_EQ(RunApplication(new cTestApp(&a, false, 0), 0, 0, 0, 1, argv, new cFakeConfig(&a, 0), "vrk"), 0);
    EXPECT_FALSE(a.ran);
    sSeen b;
    EXPECT_EQ(RunApplication(new cTestApp(&b, false, 1), 0, 0, 0, 1, argv, new cFakeConfig(&b, 0), "vrk"), 1);
    // Init accepts but no display can be opened: 1, Run is never called.
    NoDisplay none;
    sSeen c;
    // Init has already accepted when opening the display fails, so the 1 comes from the run
    // sequence. The application is deleted on this path too.
    EXPECT_EQ(RunApplication(new cTestApp(&c, true, 0), 0, 0, 0, 1, argv, new cFakeConfig(&c, 0), "vrk"), 1);
    EXPECT_FALSE(c.ran);
    EXPECT_TRUE(c.destroyed);
}

TEST(ActionLock, TakeAndDetach)
{
    sItemList queue, out;
    // Taking from an empty queue is allowed and leaves both lists empty.
    TakeActionsLocked(queue, out);
    EXPECT_EQ(queue.first, nullptr);
    EXPECT_EQ(out.first, nullptr);
    cListItem* a = new cListItem;
    cListItem* b = new cListItem;
    cListItem* stale = new cListItem;
    // Puts an old node into the output list, to be cleared out by the next take.
    ListAppend(out, stale);
    AppendActionLocked(queue, a);
    AppendActionLocked(queue, b);
    // The output list's old nodes are deleted, the queue moves in order.
    TakeActionsLocked(queue, out);
    EXPECT_EQ(queue.first, nullptr);
    // The same nodes are relinked rather than copied, so the pointers can be compared directly.
    EXPECT_EQ(out.first, a);
    EXPECT_EQ(out.last, b);
    // Detaching only unlinks the node; it now belongs to the caller, who deletes it below. The
    // second call no longer finds it and returns false.
    EXPECT_TRUE(DetachActionLocked(out, a));
    EXPECT_FALSE(DetachActionLocked(out, a));
    delete a;
    ListDeleteAll(out);
}
