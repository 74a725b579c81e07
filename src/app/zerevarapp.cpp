#include "zerevarapp.h"

#include "app/appicons.h"
#include "app/applang.h"
#include "app/commandblock.h"
#include "app/installrecord.h"
#include "app/programconfig.h"
#include "app/installform.h"
#include "app/removeform.h"
#include "app/uninstallform.h"
#include "app/updateinstall.h"
#include "app/updateverb.h"
#include "app/zerevarform.h"
#include "base/fatalsignal.h"
#include "base/strutil.h"
#include "base/uxappfullconfig.h"
#include "gui/theme/theme.h"
#include "package/installer.h"
#include "version.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

const char kUsage[] = "usage: kavrin                            (the installed software)\n"
                      "       kavrin install PACKAGE [OFFSET]\n"
                      "       kavrin uninstall CODENAME\n"
                      "       kavrin update CODENAME [quite]\n"
                      "       kavrin make SCENARIO TARGET OTHER_BUILD\n"
                      "       kavrin remove\n"
                      "       kavrin version\n"
                      "  (OTHER_BUILD: the i386 build when this is the x86-64 one, and the other way round)\n";

// The largest package offset an install takes: a value that does not
// fit in 32 bits, or all ones, leaves the offset at 0.
const u64 kMaxPackageOffset = 0xFFFFFFFEull;

} // namespace

cZereVarApp::cZereVarApp()
    : mode(kModeNone), packageOffset(0), quiet(0), initialised(0), ran(0)
{
}

cZereVarApp::~cZereVarApp()
{
    // A command line that was accepted but never ran: the run sequence
    // could not open the display.
    if (initialised && !ran) {
        const char* name = getenv("DISPLAY");
        fprintf(stderr, "kavrin: cannot open the X display %s%s\n", name && *name ? name : "(DISPLAY is not set)",
                "; kavrin needs an X server for every verb");
    }
    if (GetProgramConfig() == config)
        SetProgramConfig(0);
}

bool cZereVarApp::Init(i32 argc, char** argv, i32* exitCode)
{
    if (!cUXApplication::Init(argc, argv, exitCode))
        return false;
    InstallFatalSignalHandlers();
    cUXTheme::Replace(cUXTheme::BuiltinTables());
    if (!cUXApplication::Instance() || !cUXApplication::Instance()->GetConfig()) {
        fputs("kavrin: no configuration store\n", stderr);
        return false;
    }
    // The settings, for the update check and the certificate checks.
    cApplicationConfig* store = cUXApplication::Instance()->GetConfig();
    SetProgramConfig(dynamic_cast<cUXAppFullConfig*>(store));

    RegisterAppLanguagePack();
    i64 stored = 0;
    const bool present = store->GetInt64(KV_LANG_CURRENT_KEY, stored);

    mode = kModeNone;
    packageOffset = 0;
    quiet = 0;
    commandPath.Assign(argv && argc > 0 && argv[0] ? argv[0] : "");

    // An armed copy installs its package whatever the command line says.
    _guardchar<char> package;
    u32 offset = 0;
    if (ResolveCommandBlock(commandPath.Get(), package, offset)) {
        ApplyStoredAppLanguage(stored, present, true);
        mode = kModeInstall;
        firstArgument.Assign(package.Get());
        packageOffset = offset;
        initialised = 1;
        return true;
    }
    const bool parsed = ParseCommandLine(argc, argv);
    // "version" shows nothing, so the interface fonts are not looked for
    // (that reads every system font folder).
    ApplyStoredAppLanguage(stored, present, !parsed || mode != kModeVersion);
    if (!parsed) {
        if (argc >= 2 && argv[1])
            fprintf(stderr, "kavrin: the command line fits no verb (\"%s\")\n", argv[1]);
        fputs(kUsage, stderr);
        return false;
    }
    initialised = 1;
    return true;
}

bool cZereVarApp::ParseCommandLine(i32 argc, char** argv)
{
    if (argc <= 1 || !argv || !argv[1]) {
        mode = kModeNone;
        return true;
    }
    const char* verb = argv[1];
    if (!strcmp(verb, "install") && argc >= 3) {
        mode = kModeInstall;
        firstArgument.Assign(argv[2]);
        if (argc >= 4) {
            const u64 v = (u64)ParseInt64(argv[3]);
            if (v <= kMaxPackageOffset)
                packageOffset = (u32)v;
        }
        return true;
    }
    if (!strcmp(verb, "uninstall") && argc >= 3) {
        mode = kModeUninstall;
        firstArgument.Assign(argv[2]);
        return true;
    }
    if (!strcmp(verb, "update") && argc >= 3) {
        mode = kModeUpdate;
        firstArgument.Assign(argv[2]);
        quiet = argc >= 4 && argv[3] && !strcmp(argv[3], "quite");
        return true;
    }
    if (!strcmp(verb, "make") && argc == 5) {
        mode = kModeMake;
        firstArgument.Assign(argv[2]);
        secondArgument.Assign(argv[3]);
        thirdArgument.Assign(argv[4]);
        return true;
    }
    if (!strcmp(verb, "remove")) {
        mode = kModeRemove;
        return true;
    }
    if (!strcmp(verb, "version")) {
        mode = kModeVersion;
        return true;
    }
    return false;
}

i32 cZereVarApp::Run()
{
    ran = 1;
    switch (mode) {
    case kModeMake:
        return MakeVerb(commandPath.Get(), firstArgument.Get(), secondArgument.Get(), thirdArgument.Get());
    case kModeVersion:
        return RunVersionVerb();
    case kModeUpdate: {
        const i32 rc = RunUpdateVerb(firstArgument.Get(), quiet != 0);
        // An installer the update started runs from a folder of ours.
        WaitForStartedInstaller();
        return rc;
    }
    case kModeInstall:
        return RunInstallVerb(commandPath.Get(), firstArgument.Get(), packageOffset);
    case kModeUninstall:
        return RunUninstallVerb(firstArgument.Get(), 0);
    case kModeRemove:
        return RunRemoveVerb();
    case kModeNone: {
        const i32 rc = RunManagerForm();
        WaitForStartedInstaller();
        return rc;
    }
    default:
        return 0;
    }
}

void cZereVarApp::AfterRun() {}

const u32* cZereVarApp::GetIconPixels()
{
    return GetWindowIconPixels();
}

i32 cZereVarApp::GetIconSize()
{
    return GetWindowIconPixels() ? kWindowIconSize : 0;
}
