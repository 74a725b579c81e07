// Uninstalling what the install job put in place, the removal of the
// manager, and the removal of deprecated products, below a private root.
#include "app/installrecord.h"
#include "app/managerplaces.h"
#include "app/removeverb.h"
#include "app/safefiles.h"
#include "insttest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace insttest;

// Plays the person answering the uninstall. The questions are kept in confirmed and asked, and the
// answers come from yes and onAsk, so a test can steer a run and then check what was put to the
// user and in which order.
class Host : public cUninstallHost {
public:
    bool yes = true;
    std::vector<u32> confirmed;
    std::vector<std::string> asked;
    // Left empty, AskRelease answers false, so a file that can't be moved is given up at its first
    // question.
    std::function<bool(const std::string&)> onAsk;
    u32 AskLanguage(sUninstallContext&, u32 preselected) override { return preselected; }
    bool Confirm(u32 index) override
    {
        confirmed.push_back(index);
        return yes;
    }
    bool AskRelease(const char* path) override
    {
        asked.push_back(path);
        return onAsk ? onAsk(path) : false;
    }
};

// The files lie at different depths on purpose. share/deep/er holds nothing but data, so its
// folders empty out one after the other, while share also holds keep and can go only after both
// files have.
PackageSpec Nested()
{
    PackageSpec spec;
    spec.files = {{"bin/tool", "tool", 7, 5, 5}, {"share/deep/er/data", "data", 6, 4, 4}, {"share/keep", "k", 6, 4, 4}};
    spec.menuNames = {"Demo Tool"};
    return spec;
}

// Puts a package in place as the starting point of a test. A failed ASSERT leaves just this
// helper: the calling test runs on with an incomplete setup, so the first failure reported is the
// one to look at.
void InstallFirst(Env& env, const PackageSpec& spec)
{
    sInstallContext context;
    JobHost host;
    ASSERT_EQ(Install(env, WritePackage(env, spec), context, host, env.Folder()), kInitOk);
    ASSERT_EQ(context.installStatus, (u32)kInstOk);
    env.Reload();
}

// Sets both codenames to the same text and runs the uninstall body. The context belongs to the
// caller because the list of left paths is read from it afterwards. env has no part in the call,
// but its private root must already be set up when this runs.
i32 Uninstall(Env& env, Host& host, sUninstallContext& context, const char* codename = "demo-app")
{
    (void)env;
    context.displayCodename.Assign(codename);
    context.keyCodename.Assign(codename);
    return RunUninstallBody(context, host);
}

// Copies the linked list into a vector in list order, so a comparison checks the order of the
// reported paths as well as their names.
std::vector<std::string> Left(const sUninstallContext& context)
{
    std::vector<std::string> out;
    for (sStrListItem* s = context.left.first; s; s = s->next)
        out.push_back(s->text.Get());
    return out;
}

TEST(Uninstall, RemovesFilesFoldersMenuEntriesAndRecord)
{
    Env env;
    InstallFirst(env, Nested());
    // A neighbour in the same menu folder that the record doesn't name; it shows that the entries
    // go one by one and the folder is not cleared.
    kvtest::WriteFile(env.applications + "/other.desktop", "not ours");
    Host host;
    sUninstallContext context;
    EXPECT_EQ(Uninstall(env, host, context), kUninstRemoved);
    // Comparing the whole vector proves two things: the question carried index 3, and it was put
    // once.
    EXPECT_EQ(host.confirmed, std::vector<u32>{3});
    EXPECT_FALSE(Exists(env.Folder())) << "the emptied installation folder goes too";
    EXPECT_TRUE(Exists(env.root)) << "but nothing above it";
    EXPECT_FALSE(Exists(env.applications + "/vrk-demo-tool.desktop"));
    EXPECT_TRUE(Exists(env.applications + "/other.desktop"));
    // Reloaded first, so that the lookup sees what the uninstall stored and not what env held
    // before the run.
    env.Reload();
    EXPECT_FALSE(env.config.Exists("install/demo-app"));
}

TEST(Uninstall, AnsweringNoOrUnknownPackageChangesNothing)
{
    Env env;
    InstallFirst(env, Nested());
    Host no;
    // The answer no must leave all three traces of the package: its file, its menu entry and its
    // record.
    no.yes = false;
    sUninstallContext context;
    EXPECT_EQ(Uninstall(env, no, context), kUninstCancelled);
    EXPECT_TRUE(Exists(env.Folder() + "/bin/tool"));
    EXPECT_TRUE(Exists(env.applications + "/vrk-demo-tool.desktop"));
    env.Reload();
    EXPECT_TRUE(env.config.Exists("install/demo-app"));
    Host host;
    // A fresh context keeps the results of the cancelled run out of this one. This host would
    // answer yes, so the status comes from the missing record and not from a refusal.
    sUninstallContext unknown;
    EXPECT_EQ(Uninstall(env, host, unknown, "not-installed"), kUninstNotInstalled);
}


// Recorded paths that a record may not name are left alone and reported,
// and the record stays while anything recorded is left. A per-user record
// names files inside the installation folder and the user's home only.
TEST(Uninstall, RefusedRecordedPathsAreLeftAndReported)
{
    Env env;
    // The home is a subfolder of the root. The two files written directly under the root below are
    // therefore outside the user's home as well as outside the installation folder.
    kvtest::ScopedHome home((env.root + "/home").c_str());
    InstallFirst(env, Nested());
    const std::string outside = env.root + "/precious";
    kvtest::WriteFile(outside, "keep me");
    const std::string menuOutside = env.root + "/vrk-x.desktop";
    kvtest::WriteFile(menuOutside, "keep me too");
    // The recorded path stays inside the installation folder, but a link to the outside file now
    // stands there. The uninstall must report the link and leave its target's content as it was.
    const std::string linked = env.Folder() + "/share/keep";
    unlink(linked.c_str());
    ASSERT_EQ(symlink(outside.c_str(), linked.c_str()), 0);
    // Entries count from 0, so file1 is the second file, share/deep/er/data. Its path is replaced
    // here, while file0 still names bin/tool, which is expected to go below.
    env.config.systemStore.SetString("install/demo-app/file1", outside.c_str(), -1);
    // The package has one menu entry. The count is raised to 2 so that the added shortc1 belongs
    // to the record.
    env.config.systemStore.SetU32("install/demo-app/shortc", 2);
    env.config.systemStore.SetString("install/demo-app/shortc1", menuOutside.c_str(), -1);
    env.config.SaveSystem();
    MoveRecordToUserStore(env);
    Host host;
    sUninstallContext context;
    EXPECT_EQ(Uninstall(env, host, context), kUninstFilesLeft);
    // Files come first in record order, then menu entries. share/deep/er/data is not in the list
    // although nothing deleted it: its entry was overwritten above, so the record no longer names
    // it.
    EXPECT_EQ(Left(context), (std::vector<std::string>{outside, linked, menuOutside}));
    EXPECT_EQ(kvtest::ReadFile(outside), "keep me");
    EXPECT_EQ(kvtest::ReadFile(menuOutside), "keep me too");
    EXPECT_FALSE(Exists(env.Folder() + "/bin/tool"));
    env.Reload();
    EXPECT_TRUE(env.config.Exists("install/demo-app"));
}

// Files under folders the package named as text are removed with the
// rest, each alone: the folders around them stay. The system store's
// record is root's and names such files anywhere; a per-user record only
// inside the user's home folder.
TEST(Uninstall, LiteralFolderFilesGoTheFoldersAroundThemStay)
{
    Env env;
    kvtest::ScopedHome home((env.root + "/home").c_str());
    // pixmaps lies beside the home and mine inside it. Both hang below the outer env, so they
    // outlast the separate root that each case gets.
    const std::string pixmaps = env.root + "/usr/share/pixmaps", mine = env.root + "/home/.local/share/icons";
    kvtest::Run({"mkdir", "-p", pixmaps, mine}, "", nullptr);
    // Each case pairs the store holding the record with the place of the files. Only the per-user
    // record with a folder outside the home, {true, pixmaps, false}, must leave its files.
    struct {
        bool userRecord;
        std::string folder;
        bool removed;
    } cases[] = {
        {false, pixmaps, true},
        {false, mine, true},
        {true, mine, true},
        {true, pixmaps, false},
    };
    for (auto& c : cases) {
        Env each;
        PackageSpec spec = Nested();
        // The second file sits in a subfolder, so the case also covers a path with a folder of its
        // own below the named one.
        spec.literalFiles = {{c.folder, {"demo.png", "png", 6, 4, 4}}, {c.folder, {"sub/demo.txt", "t", 6, 4, 4}}};
        InstallFirst(each, spec);
        ASSERT_EQ(kvtest::ReadFile(c.folder + "/demo.png"), "png");
        if (c.userRecord)
            MoveRecordToUserStore(each);
        Host host;
        sUninstallContext context;
        const i32 status = Uninstall(each, host, context);
        EXPECT_EQ(status, c.removed ? kUninstRemoved : kUninstFilesLeft) << c.folder;
        // The two flags must differ: the file exists exactly when the case says that it is not
        // removed.
        EXPECT_NE(Exists(c.folder + "/demo.png"), c.removed) << c.folder;
        EXPECT_NE(Exists(c.folder + "/sub/demo.txt"), c.removed) << c.folder;
        EXPECT_TRUE(Exists(c.folder)) << c.folder;
        // This holds in the refused case too, because the literal files lie elsewhere and don't
        // keep the package's own folder filled.
        EXPECT_FALSE(Exists(each.Folder())) << "the package's own folder goes";
        if (!c.removed) {
            EXPECT_EQ(Left(context), (std::vector<std::string>{c.folder + "/demo.png", c.folder + "/sub/demo.txt"}));
        }
        // The two folders are used by two cases each, so what one case leaves there must not be
        // met by the next install.
        kvtest::Run({"rm", "-rf", c.folder + "/demo.png", c.folder + "/sub"}, "", nullptr);
    }
}

TEST(Uninstall, BusyFileGivenUpRestoresEarlierFiles)
{
    Env env;
    InstallFirst(env, Nested());
    const std::string data = env.Folder() + "/share/deep/er/data";
    // A folder under the backup name keeps the file from being moved.
    mkdir((data + ".bkp").c_str(), 0755);
    // With a file inside, the blocking folder can't be cleared by a plain rmdir either.
    kvtest::WriteFile(data + ".bkp/x", "x");
    Host host;
    sUninstallContext context;
    // onAsk is empty, so the question about the blocked file is answered with false. The whole run
    // then counts as cancelled, not as finished with files left.
    EXPECT_EQ(Uninstall(env, host, context), kUninstCancelled);
    EXPECT_EQ(host.asked, std::vector<std::string>{data});
    // bin/tool comes before data in the record and was already moved aside when data blocked.
    // Giving up must bring it back under its own name and leave no backup, or a cancelled
    // uninstall would have damaged the package.
    EXPECT_EQ(kvtest::ReadFile(env.Folder() + "/bin/tool"), "tool");
    EXPECT_FALSE(Exists(env.Folder() + "/bin/tool.bkp"));
    env.Reload();
    EXPECT_TRUE(env.config.Exists("install/demo-app"));
}

TEST(Uninstall, DeleteFileAndEmptyParentsStaysInsideItsFolder)
{
    Env env;
    const std::string top = env.root + "/top";
    // a/other is an empty sibling of a/b. It keeps a from becoming empty and so marks where the
    // climb has to end.
    kvtest::Run({"mkdir", "-p", top + "/a/b/c", top + "/a/other"}, "", nullptr);
    kvtest::WriteFile(top + "/a/b/c/file", "x");
    kvtest::WriteFile(env.root + "/outside", "x");
    // Deleting the file empties c, then b, and both go. a still holds other, so the climb ends
    // there, well below top.
    EXPECT_TRUE(DeleteFileAndEmptyParents((top + "/a/b/c/file").c_str(), top.c_str()));
    EXPECT_FALSE(Exists(top + "/a/b"));
    EXPECT_TRUE(Exists(top + "/a/other"));
    // A file that is already gone counts as deleted, so a repeated removal can succeed.
    EXPECT_TRUE(DeleteFileAndEmptyParents((top + "/a/missing").c_str(), top.c_str()));
    // Three refusals follow: a path outside top, one that begins with top's text but leaves it
    // through "..", and a folder where a file is expected.
    EXPECT_FALSE(DeleteFileAndEmptyParents((env.root + "/outside").c_str(), top.c_str()));
    EXPECT_FALSE(DeleteFileAndEmptyParents((top + "/../outside").c_str(), top.c_str()));
    EXPECT_FALSE(DeleteFileAndEmptyParents((top + "/a").c_str(), top.c_str()));
    EXPECT_TRUE(Exists(env.root + "/outside"));
    // An installed file outside the installation folder goes alone.
    kvtest::Run({"mkdir", "-p", env.root + "/lit/sub"}, "", nullptr);
    kvtest::WriteFile(env.root + "/lit/sub/f", "x");
    // The same top is passed, but the file lies outside it. It is deleted all the same, and its
    // folder stays although it is now empty.
    EXPECT_TRUE(DeleteInstalledFile((env.root + "/lit/sub/f").c_str(), top.c_str()));
    EXPECT_FALSE(Exists(env.root + "/lit/sub/f"));
    EXPECT_TRUE(Exists(env.root + "/lit/sub"));
    // As above, a missing file is a success, while a folder or a path with ".." is refused.
    EXPECT_TRUE(DeleteInstalledFile((env.root + "/lit/sub/f").c_str(), top.c_str()));
    EXPECT_FALSE(DeleteInstalledFile((env.root + "/lit/sub").c_str(), top.c_str()));
    EXPECT_FALSE(DeleteInstalledFile((env.root + "/lit/../outside").c_str(), top.c_str()));
    EXPECT_TRUE(Exists(env.root + "/outside"));
}

// Counts the questions and checks that each carries index 2, so a test can also prove that none
// was put.
class RemoveHost : public cRemoveHost {
public:
    bool yes = true;
    int asked = 0;
    bool Confirm(u32 index) override
    {
        ++asked;
        EXPECT_EQ(index, 2u);
        return yes;
    }
};

// The blocks share one Env and run in order, each starting from what the one before left on disk.
TEST(RemoveVerb, Statuses)
{
    Env env;
    const std::string fallback = env.root + "/own-copy";
    const std::string shortcut = env.applications + "/vrk-soft-manager.desktop";
    // Puts the manager, a second copy and a menu entry in place, and records shortcutValue as the
    // entry to delete. The value is a parameter so that a block can record a path other than the
    // real entry.
    auto Setup = [&](const std::string& shortcutValue) {
        kvtest::WriteFile(env.manager, "#!/bin/sh\n");
        kvtest::WriteFile(fallback, "me");
        kvtest::WriteFile(shortcut, "[Desktop Entry]\n");
        env.config.systemStore.SetString("installer/shortcut", shortcutValue.c_str(), -1);
        env.config.SaveSystem();
    };
    {
        Setup(shortcut);
        RemoveHost no;
        no.yes = false;
        EXPECT_EQ(RunRemoveBody(fallback.c_str(), no), kRemoveDeclined);
        EXPECT_TRUE(Exists(env.manager));
        RemoveHost host;
        // While the manager exists, it and its recorded menu entry go, and the copy passed in is
        // not touched.
        EXPECT_EQ(RunRemoveBody(fallback.c_str(), host), kRemoveDone);
        EXPECT_FALSE(Exists(env.manager));
        EXPECT_FALSE(Exists(shortcut));
        EXPECT_TRUE(Exists(env.root + "/bin")) << "the manager's folder stays";
        EXPECT_TRUE(Exists(fallback));
        // The manager is gone now, so the same call deletes the path it was given and reports that
        // with a status of its own.
        EXPECT_EQ(RunRemoveBody(fallback.c_str(), host), kRemoveFallback);
        EXPECT_FALSE(Exists(fallback));
    }
    {
        // A recorded entry that is no menu entry of ours is not deleted.
        const std::string foreign = env.root + "/vrk-evil.desktop";
        // The name has the prefix and ending of a menu entry but lies outside the applications
        // folder, so a fitting name alone must not be enough. The removal of the manager still
        // succeeds.
        kvtest::WriteFile(foreign, "x");
        Setup(foreign);
        RemoveHost host;
        EXPECT_EQ(RunRemoveBody(fallback.c_str(), host), kRemoveDone);
        EXPECT_TRUE(Exists(foreign));
    }
    {
        // The block before removed the manager, which leaves its path free for a folder. The
        // folder is taken away again so that the next block doesn't find it.
        mkdir(env.manager.c_str(), 0755);
        RemoveHost host;
        EXPECT_EQ(RunRemoveBody(fallback.c_str(), host), kRemoveNotAFile);
        rmdir(env.manager.c_str());
    }
    {
        InstallFirst(env, Nested());
        RemoveHost host;
        EXPECT_EQ(RunRemoveBody(fallback.c_str(), host), kRemovePackagesRecorded);
        // With a package still recorded, the run ends before the user is asked anything.
        EXPECT_EQ(host.asked, 0);
    }
}

class StepsHost : public cRemovalStepsHost {
public:
    std::vector<int> steps;
    void SetStep(i32 index) override { steps.push_back(index); }
    bool OnProgress(double) override { return true; }
};

// Only the manager's own uninstall command is run, with an argument list;
// any other command fails its row with -1 and runs nothing.
TEST(DeprecatedRemoval, RunsOnlyTheManagersOwnCommand)
{
    Env env;
    const std::string marker = env.root + "/ran";
    // The script stands in for the manager. It appends the codename it was given to the marker,
    // which shows which rows ran, and exits with 0 for good-app alone, which gives one row that
    // succeeds and one that fails.
    kvtest::WriteFile(env.manager,
                      "#!/bin/sh\n[ \"$1\" = uninstall ] && echo \"$2\" >> " + marker + "\n[ \"$2\" = good-app ]\n");
    chmod(env.manager.c_str(), 0755);
    // The script belongs to whoever runs the tests, so it is root's only when they run as root.
    // The expectations below split on that.
    const bool rootOwned = geteuid() == 0;
    sStrPairList list;
    auto Add = [&](const std::string& name, const std::string& command, u32 selected) {
        sStrPairListItem* item = list.Append(new sStrPairListItem());
        item->first.Assign(name.c_str());
        item->second.Assign(command.c_str());
        item->selected = selected;
    };
    const std::string q = "\"" + env.manager + "\" uninstall ";
    Add("Good", q + "\"good-app\"", 1);
    Add("Failing", q + "\"bad-app\"", 1);
    // The last three ticked or unticked kinds each test one reason not to run: another program,
    // text after the closing quote that a shell would take as a second command, and a codename
    // that holds a path. Each would leave a trace if it ran.
    Add("Foreign", "\"/bin/sh\" -c \"touch " + marker + "-foreign\"", 1);
    Add("Injected", q + "\"x\"; touch " + marker + "-injected", 1);
    Add("Not plain", q + "\"../x\"", 1);
    Add("Unticked", q + "\"good-app\"", 0);
    StepsHost host;
    EXPECT_EQ(RunDeprecatedRemoval(list, host), 0);
    // Each of the six rows is announced as a step, the refused and the unticked ones too.
    EXPECT_EQ(host.steps, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // Read after the run, because a row that succeeds is taken out of the list. Good is therefore
    // missing below, Failing keeps the script's exit status 1, and the unticked row still has 0.
    std::vector<std::pair<std::string, int>> rows;
    for (sStrPairListItem* i = list.first; i; i = i->next)
        rows.push_back({i->first.Get(), (int)i->word});
    if (rootOwned) {
        EXPECT_EQ(rows, (std::vector<std::pair<std::string, int>>{
                            {"Failing", 1}, {"Foreign", -1}, {"Injected", -1}, {"Not plain", -1}, {"Unticked", 0}}));
        EXPECT_EQ(kvtest::ReadFile(marker), "good-app\nbad-app\n");
    } else {
        // A manager not owned by root is never run.
        EXPECT_EQ(rows.size(), 6u);
        EXPECT_FALSE(Exists(marker));
    }
    EXPECT_FALSE(Exists(marker + "-foreign"));
    EXPECT_FALSE(Exists(marker + "-injected"));
}

} // namespace
