// The install initialisation and the target-folder check: each result
// reached from a package and a previous installation set up for it.
#include "app/installrecord.h"
#include "app/safefiles.h"
#include "insttest.h"

#include <gtest/gtest.h>

#include <utility>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

using namespace insttest;

// Builds the two-file package used throughout these tests. Only bin/tool carries the minor number
// in its bytes, so packages of two different minors differ in one file, while share/a.txt stays
// the same.
PackageSpec Simple(unsigned minor = 0)
{
    PackageSpec spec;
    spec.version[1] = minor;
    spec.folder = "demo";
    spec.files = {{"bin/tool", "tool " + std::to_string(minor), 7, 5, 5}, {"share/a.txt", "a", 6, 4, 4}};
    return spec;
}

// Sets only the package path before running the initialisation. Other inputs, such as programPath
// or packageOffset, must be in the context before the call. Without a host given, a default
// InitHost that lives until the call returns is used.
u32 Init(Env& env, const std::string& package, sInstallContext& context, InitHost* host = nullptr)
{
    (void)env;
    InitHost fallback;
    context.packagePath.Assign(package.c_str());
    return RunInstallInitialisation(context, host ? host : &fallback);
}

// Brings the environment to the state after a first successful installation. It returns void
// because the ASSERT macros need that, and a failure in them leaves only this helper, not the
// calling test. The final Reload lets a later initialisation start from the record the job wrote.
void InstallFirst(Env& env, const PackageSpec& spec)
{
    sInstallContext context;
    JobHost host;
    ASSERT_EQ(Install(env, WritePackage(env, spec, "first.bin"), context, host, env.Folder()), kInitOk);
    ASSERT_EQ(context.installStatus, (u32)kInstOk);
    env.Reload();
}

TEST(InstallInit, PackageFileResults)
{
    Env env;
    sInstallContext missing;
    EXPECT_EQ(Init(env, env.root + "/nothing.bin", missing), kInitNoPackage);
    sInstallContext empty;
    EXPECT_EQ(Init(env, "", empty), kInitNoPackage);
    // A path that exists but is a folder counts as no package, just as a missing file or an empty
    // path does.
    sInstallContext folder;
    EXPECT_EQ(Init(env, env.root, folder), kInitNoPackage);
    // The text opens with the same eight characters as the header built below, so the refusal has
    // to come from what follows them.
    kvtest::WriteFile(env.root + "/junk.bin", "VRKSOPKG but not really");
    sInstallContext junk;
    EXPECT_EQ(Init(env, env.root + "/junk.bin", junk), kInitDamaged);
    // A header announcing 2.25 GiB of records over 3 MiB of packed bytes:
    // the package is read as it is inflated, never held whole, so every
    // build finds the bytes are no zlib.
    std::string huge = "VRKSOPKG";
    huge += '\x01';
    // 0x90000000 is 2415919104, above the largest signed 32-bit value, so this size also has to
    // survive being handled as unsigned.
    const u32 sizes[2] = {0x90000000u, 3u << 20};
    // Appends each size with its lowest byte first: 3u << 20 is 0x00300000 and becomes the bytes
    // 00 00 30 00.
    for (u32 v : sizes)
        for (int i = 0; i < 4; i++)
            huge += (char)(v >> (8 * i));
    // The body really has the 3 MiB the header announces, so the file is not refused merely for
    // being cut short.
    huge += std::string(32, '\0') + std::string(3u << 20, '\0');
    kvtest::WriteFile(env.root + "/huge.bin", huge);
    sInstallContext large;
    EXPECT_EQ(Init(env, env.root + "/huge.bin", large), kInitDamaged);
    PackageSpec nameless = Simple();
    // The codename is part of the record's keys, as in "install/demo-app/ver", so a package
    // without one is refused even though the rest of it is well formed.
    nameless.codename = "";
    sInstallContext noCodename;
    EXPECT_EQ(Init(env, WritePackage(env, nameless, "nameless.bin"), noCodename), kInitDamaged);

    // A "./" path missing here is looked for beside the program.
    const std::string package = WritePackage(env, Simple());
    sInstallContext beside;
    beside.programPath.Assign((env.root + "/kavrin").c_str());
    char cwd[4096];
    // If the tests ran inside env.root, "./pkg.bin" would be found directly and the search beside
    // the program would not be tested.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_NE(std::string(cwd), env.root);
    EXPECT_EQ(Init(env, "./pkg.bin", beside), kInitOk);
    EXPECT_STREQ(beside.packagePath.Get(), package.c_str());
    EXPECT_STREQ(beside.codename.Get(), "demo-app");
    // Two files of a few bytes count as 64 KiB each, 131072 bytes in all, since no target folder
    // is known yet.
    EXPECT_EQ(beside.installSize, 2u * 65536);

    // The package after an offset inside a larger file.
    kvtest::WriteFile(env.root + "/wrapped.bin", std::string(4096, '#') + kvtest::ReadFile(package));
    sInstallContext wrapped;
    // Init leaves packageOffset alone, so it is set beforehand. It skips exactly the 4096 filler
    // bytes in front of the package.
    wrapped.packageOffset = 4096;
    EXPECT_EQ(Init(env, env.root + "/wrapped.bin", wrapped), kInitOk);
}

// Many small files are estimated with the block of the file system that
// will hold them, not with 64 KiB each: a folder that can hold the files is
// never refused for want of room.
TEST(InstallInit, InstallSizeUsesTheTargetFileSystemsBlock)
{
    Env env;
    PackageSpec spec = Simple();
    spec.files.clear();
    // Sizes run from 1 byte to 1 + 299 * 7 = 2094 bytes, so the modulus never takes effect here.
    // With 4096-byte blocks each file would take one block, 1228800 bytes in all, against 19660800
    // at 64 KiB each.
    for (int i = 0; i < 300; ++i)
        spec.files.push_back({"f" + std::to_string(i), std::string(1 + i * 7 % 3000, 'a' + i % 26), 6, 4, 4});
    sInstallContext context;
    ASSERT_EQ(Init(env, WritePackage(env, spec), context), kInitOk);
    u64 bytes = 0;
    for (const FileSpec& f : spec.files)
        bytes += f.bytes.size();
    struct statvfs fs;
    ASSERT_EQ(statvfs(env.root.c_str(), &fs), 0);
    // The fragment size is the unit in which statvfs counts blocks. The preferred I/O size stands
    // in only where the fragment size is reported as zero.
    const u64 block = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
    ASSERT_GT(block, 0u);
    // Each file is rounded up by itself before adding: with a block of 4096, 2094 bytes become
    // (2094 + 4095) / 4096 * 4096 = 4096. Rounding the sum instead would give too small a figure.
    u64 rounded = 0;
    for (const FileSpec& f : spec.files)
        rounded += (f.bytes.size() + block - 1) / block * block;
    // The folder need not exist yet: its nearest ancestor is asked.
    EXPECT_EQ(GetInstallSizeFor(context.package, (env.root + "/not/made/yet").c_str()), rounded);
    EXPECT_EQ(GetInstallSizeFor(context.package, env.root.c_str()), rounded);
    EXPECT_GE(rounded, bytes);
    // No folder, or nothing to ask: 64 KiB a file.
    EXPECT_EQ(GetInstallSizeFor(context.package, nullptr), 300u * 65536);
    EXPECT_EQ(GetInstallSizeFor(context.package, ""), 300u * 65536);
    EXPECT_EQ(context.installSize, 300u * 65536);
}

TEST(InstallInit, LanguagesAskOnlyWithSeveral)
{
    Env env;
    // The host notes in asked the language preselected at each question, so an empty list proves
    // that no question was put.
    InitHost one;
    sInstallContext single;
    EXPECT_EQ(Init(env, WritePackage(env, Simple()), single, &one), kInitOk);
    EXPECT_TRUE(one.asked.empty());

    PackageSpec two = Simple();
    two.languages = {0, 2};
    InitHost host;
    host.answer = 2;
    sInstallContext context;
    EXPECT_EQ(Init(env, WritePackage(env, two, "two.bin"), context, &host), kInitOk);
    EXPECT_EQ(host.asked, std::vector<u32>{0});
    EXPECT_EQ(context.package.GetLanguage(), 2u);

    // Installed in language 2, the next run preselects it.
    JobHost job;
    // A first installation needs this call between initialisation and job, because it sets the
    // folder and the target path of each entry.
    ASSERT_EQ(CheckTargetFolder(context, env.Folder().c_str()), kInitOk);
    RunInstallJobBody(context, job);
    ASSERT_EQ(context.installStatus, (u32)kInstOk);
    env.Reload();
    // The version is raised so that the next run is an update; the recorded version again would
    // leave nothing to do.
    two.version[1] = 1;
    InitHost again;
    // 13 is not among the package's languages, 0 and 2, and such an answer ends the initialisation
    // as cancelled. The question has been noted by then, so the preselected language can still be
    // checked.
    again.answer = 13;
    sInstallContext cancelled;
    EXPECT_EQ(Init(env, WritePackage(env, two, "two-1.bin"), cancelled, &again), kInitCancelled);
    EXPECT_EQ(again.asked, std::vector<u32>{2});
}

TEST(InstallInit, PreviousInstallationResults)
{
    Env env;
    InstallFirst(env, Simple(1));

    // None of the contexts in this test runs the job, so version 1 stays the installed one and
    // every package below is compared with it.
    sInstallContext same;
    EXPECT_EQ(Init(env, WritePackage(env, Simple(1), "same.bin"), same), kInitNothingToDo);
    sInstallContext older;
    EXPECT_EQ(Init(env, WritePackage(env, Simple(0), "older.bin"), older), kInitNewerInstalled);
    sInstallContext newer;
    EXPECT_EQ(Init(env, WritePackage(env, Simple(2), "newer.bin"), newer), kInitOk);
    // An update takes its folder from the record, so no CheckTargetFolder call is needed before
    // the targets can be checked.
    EXPECT_STREQ(newer.package.GetString("pgm"), env.Folder().c_str());
    EXPECT_EQ(CountChangedEntries(newer), 1u) << "share/a.txt is unchanged";

    // A new target where a foreign file lies; the same file is accepted.
    PackageSpec more = Simple(2);
    more.files.push_back({"share/b.txt", "b", 6, 4, 4});
    // Accepted because its bytes equal those the package would write. The same path with other
    // bytes is refused below as a foreign file.
    kvtest::WriteFile(env.Folder() + "/share/b.txt", "b");
    sInstallContext sameFile;
    EXPECT_EQ(Init(env, WritePackage(env, more, "more.bin"), sameFile), kInitOk);
    kvtest::WriteFile(env.Folder() + "/share/b.txt", "not b");
    sInstallContext foreign;
    EXPECT_EQ(Init(env, WritePackage(env, more, "more.bin"), foreign), kInitForeignFile);
    EXPECT_EQ(std::string(foreign.failingPath.Get()), env.Folder() + "/share/b.txt");

    // A regular file where a folder must go, and a link on the way.
    unlink((env.Folder() + "/share/b.txt").c_str());
    // The installed share/a.txt is a regular file, so it cannot also be the folder that holds
    // inner.
    PackageSpec deep = Simple(2);
    deep.files.push_back({"share/a.txt/inner", "x", 6, 4, 4});
    sInstallContext blocked;
    EXPECT_EQ(Init(env, WritePackage(env, deep, "deep.bin"), blocked), kInitInTheWay);
    PackageSpec linked = Simple(2);
    linked.files.push_back({"lib/x.so", "x", 6, 4, 4});
    // The link leads to an existing folder, yet it is refused rather than followed. The failing
    // path reported is the target below it, not the link.
    ASSERT_EQ(symlink(env.root.c_str(), (env.Folder() + "/lib").c_str()), 0);
    sInstallContext link;
    EXPECT_EQ(Init(env, WritePackage(env, linked, "linked.bin"), link), kInitInTheWay);
    EXPECT_EQ(std::string(link.failingPath.Get()), env.Folder() + "/lib/x.so");
}

// A newer version whose files are all the same as the installed ones is
// an update all the same: nothing is rewritten, the new version recorded.
TEST(InstallInit, NewerVersionWithUnchangedFilesIsInstalled)
{
    Env env;
    InstallFirst(env, Simple(1));
    const std::string tool = env.Folder() + "/bin/tool";
    struct stat before;
    ASSERT_EQ(stat(tool.c_str(), &before), 0);
    PackageSpec same = Simple(1);
    // Only the third version number goes up while the bytes stay those of minor 1, so the version
    // alone makes this an update.
    same.version[2] = 7;
    sInstallContext context;
    ASSERT_EQ(Init(env, WritePackage(env, same, "same-newer.bin"), context), kInitOk);
    EXPECT_EQ(CountChangedEntries(context), 0u);
    JobHost host;
    // The job can run straight after Init here, because the recorded installation has already
    // supplied the target folder.
    RunInstallJobBody(context, host);
    EXPECT_EQ(context.installStatus, (u32)kInstOk);
    struct stat after;
    ASSERT_EQ(stat(tool.c_str(), &after), 0);
    // A rewritten file is made under a temporary name and renamed into place, which would give it
    // another inode. The same inode therefore shows that the file was left alone, which comparing
    // bytes could not.
    EXPECT_EQ(after.st_ino, before.st_ino) << "an unchanged file is not rewritten";
    env.Reload();
    i64 version = 0;
    ASSERT_TRUE(env.config.GetInt64("install/demo-app/ver", version));
    // The four version numbers are packed 16 bits each, the first one highest: 1, 1, 7, 0 give
    // 0x0001000100070000.
    EXPECT_EQ((u64)version, 0x0001000100070000ull);
    // That version again has nothing to do.
    sInstallContext again;
    EXPECT_EQ(Init(env, WritePackage(env, same, "same-newer.bin"), again), kInitNothingToDo);
}

TEST(InstallInit, DamagedOrMissingPreviousInstallation)
{
    // Each case spoils a fresh installation of version 1 in one way and names the result that
    // initialising version 2 must then give.
    struct Case {
        const char* what;
        std::function<void(Env&)> damage;
        u32 result;
    } cases[] = {
        {"folder gone",
         [](Env& e) {
             kvtest::Run({"rm", "-rf", e.Folder()}, "", nullptr);
         },
         kInitFolderMissing},
        {"folder is a link",
         [](Env& e) {
             // The files are still reachable with the right bytes through the link, but an
             // installation folder that is itself a link is refused.
             rename(e.Folder().c_str(), (e.root + "/moved").c_str());
             symlink((e.root + "/moved").c_str(), e.Folder().c_str());
         },
         kInitInTheWay},
        {"file recorded twice",
         [](Env& e) {
             // Copies the path of file0 over that of file1, so that two entries claim one file.
             // The change must be saved, because the loop reloads the configuration before
             // initialising.
             _guardchar<char> first;
             e.config.GetString("install/demo-app/file0", first);
             e.config.systemStore.SetString("install/demo-app/file1", first.Get(), -1);
             e.config.SaveSystem();
         },
         kInitRecordDamaged},
        // A per-user record names files outside the installation folder
        // only inside the user's home; the system store's is root's.
        {"per-user record of a file outside the folder and the home",
         [](Env& e) {
             kvtest::WriteFile(e.root + "/outside", "x");
             e.config.systemStore.SetString("install/demo-app/file1", (e.root + "/outside").c_str(), -1);
             e.config.SaveSystem();
             MoveRecordToUserStore(e);
         },
         kInitRecordDamaged},
        {"system record of a file outside the folder",
         [](Env& e) {
             // The same entry as in the case before, but left in the system store, where it is
             // accepted.
             kvtest::WriteFile(e.root + "/outside", "x");
             e.config.systemStore.SetString("install/demo-app/file1", (e.root + "/outside").c_str(), -1);
             e.config.SaveSystem();
         },
         kInitOk},
        {"system record of a path not in normal form",
         [](Env& e) {
             // The path leads to the same place as in the case before, so its ".." alone is what
             // gets it refused. No file exists there in this case, and the entry is still not
             // skipped as a missing one.
             e.config.systemStore.SetString("install/demo-app/file1", (e.root + "/inst/../outside").c_str(), -1);
             e.config.SaveSystem();
         },
         kInitRecordDamaged},
        {"recorded file is a link",
         [](Env& e) {
             // Unlike a recorded file that is simply gone, which is skipped, a link in its place
             // makes the whole record count as damaged.
             unlink((e.Folder() + "/share/a.txt").c_str());
             symlink("/etc/passwd", (e.Folder() + "/share/a.txt").c_str());
         },
         kInitRecordDamaged},
        {"no file count",
         [](Env& e) {
             e.config.systemStore.DeleteKey("install/demo-app/files");
             e.config.SaveSystem();
         },
         kInitRecordDamaged},
        {"recorded file gone is skipped", [](Env& e) { unlink((e.Folder() + "/share/a.txt").c_str()); }, kInitOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Env env;
        InstallFirst(env, Simple(1));
        c.damage(env);
        // Drops what the configuration held in memory, so that the initialisation sees the damage
        // as it was stored.
        env.Reload();
        sInstallContext context;
        // Minor 2 is newer than the installed version, so an intact record would give kInitOk and
        // any other result comes from the damage.
        EXPECT_EQ(Init(env, WritePackage(env, Simple(2), "v2.bin"), context), c.result);
    }
}

TEST(InstallInit, TargetFolderCheck)
{
    Env env;
    sInstallContext context;
    ASSERT_EQ(Init(env, WritePackage(env, Simple()), context), kInitOk);
    _guardchar<char> proposed;
    // The package's folder name "demo" is put below /usr/lib. This is only a proposal; the check
    // below decides on the folder really given.
    ASSERT_TRUE(ProposedInstallFolder(context, proposed));
    EXPECT_STREQ(proposed.Get(), "/usr/lib/demo");

    EXPECT_EQ(CheckTargetFolder(context, "relative/place"), kInitCannotCreate);
    EXPECT_EQ(CheckTargetFolder(context, (env.root + "/../x").c_str()), kInitCannotCreate);
    // Doubled slashes, "." parts and a trailing slash are cleaned away before the folder is stored
    // and the entry paths are built from it. A ".." part is refused instead, as the call above
    // shows.
    EXPECT_EQ(CheckTargetFolder(context, (env.root + "//new/./inst/").c_str()), kInitOk);
    EXPECT_EQ(std::string(context.package.GetString("pgm")), env.root + "/new/inst");
    EXPECT_EQ(std::string(context.files.first->path.Get()), env.root + "/new/inst/bin/tool");

    kvtest::WriteFile(env.root + "/plain", "x");
    EXPECT_EQ(CheckTargetFolder(context, (env.root + "/plain").c_str()), kInitInTheWay);
    mkdir((env.root + "/real").c_str(), 0755);
    // The link points to a real, usable folder, so it is refused for being a link and not for what
    // lies behind it.
    symlink((env.root + "/real").c_str(), (env.root + "/link").c_str());
    EXPECT_EQ(CheckTargetFolder(context, (env.root + "/link").c_str()), kInitInTheWay);
    // The result is 0 when the path could be made, 1 for an empty path or one already taken by a
    // file, and 2 when a regular file stands where a parent folder is needed.
    EXPECT_EQ(CheckCreatable(""), 1u);
    EXPECT_EQ(CheckCreatable((env.root + "/plain").c_str()), 1u);
    EXPECT_EQ(CheckCreatable((env.root + "/a/b/c").c_str()), 0u);
    EXPECT_EQ(CheckCreatable((env.root + "/plain/c").c_str()), 2u);
}

// A target under another target: one path cannot be a file and the folder
// of a file at once, whichever comes first in the list.
TEST(InstallInit, TargetUnderAnotherTarget)
{
    Env env;
    for (bool fileFirst : {true, false}) {
        PackageSpec spec = Simple();
        spec.files = {{"run", "a", 6, 4, 4}, {"run/x", "b", 6, 4, 4}};
        if (!fileFirst)
            std::swap(spec.files[0], spec.files[1]);
        sInstallContext context;
        // Without an earlier installation the targets have no folder yet, so the clash passes here
        // and shows only in CheckTargetFolder. The path reported is the deeper one, run/x, in both
        // orders.
        ASSERT_EQ(Init(env, WritePackage(env, spec), context), kInitOk);
        EXPECT_EQ(CheckTargetFolder(context, (env.root + "/inst").c_str()), kInitInTheWay);
        EXPECT_EQ(std::string(context.failingPath.Get()), env.root + "/inst/run/x");
    }
    // Names that only begin alike are no folder of each other.
    PackageSpec spec = Simple();
    // "runner/x" and "run.d/x" begin with "run", but no slash follows it. A comparison of bare
    // prefixes would wrongly refuse this package.
    spec.files = {{"run", "a", 6, 4, 4}, {"runner/x", "b", 6, 4, 4}, {"run.d/x", "c", 6, 4, 4}};
    sInstallContext context;
    ASSERT_EQ(Init(env, WritePackage(env, spec), context), kInitOk);
    EXPECT_EQ(CheckTargetFolder(context, (env.root + "/inst").c_str()), kInitOk);
}

TEST(InstallInit, DeprecatedProductsOfThisManager)
{
    Env env;
    PackageSpec old = Simple(0);
    old.codename = "old-app";
    old.name = "Old App";
    // The old product has the major version 3, which the limits in the cases below are measured
    // against.
    old.version[0] = 3;
    InstallFirst(env, old);
    // The record names the manager that uninstalls it.
    kvtest::WriteFile(env.manager, "#!/bin/sh\n");
    env.config.systemStore.SetString("installer/app", env.manager.c_str(), -1);
    env.config.SaveSystem();
    env.Reload();
    struct Case {
        int version;
        bool listed;
    } cases[] = {{65535, true}, {3, true}, {2, false}};
    for (const Case& c : cases) {
        PackageSpec spec = Simple();
        // The second product has no record, so it must not be listed. The check that next is null
        // relies on this.
        spec.deprecated = {{"old-app", c.version}, {"never-installed", 65535}};
        sInstallContext context;
        ASSERT_EQ(Init(env, WritePackage(env, spec, "new.bin"), context), kInitOk);
        // Must be fatal, since the checks below follow the first list element.
        ASSERT_EQ(context.deprecated.first != nullptr, c.listed) << c.version;
        if (c.listed) {
            EXPECT_STREQ(context.deprecated.first->first.Get(), "Old App");
            // The program path and the codename are each quoted, so that a space in either does
            // not split the command.
            EXPECT_EQ(std::string(context.deprecated.first->second.Get()),
                      "\"" + env.manager + "\" uninstall \"old-app\"");
            EXPECT_EQ(context.deprecated.first->selected, 1u);
            EXPECT_EQ(context.deprecated.first->next, nullptr);
        }
    }
}

} // namespace
