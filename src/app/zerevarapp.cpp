/*
 * Turns the command line into a mode with arguments and then runs the verb of that mode. Init sets
 * up the theme, the configuration and the language, and lets an armed command block take
 * precedence over the words given; otherwise ParseCommandLine checks them against a table of
 * verbs. Run picks the verb by mode and returns its exit code. The flags initialised and ran let
 * the destructor tell an accepted command that never ran from one that did.
 */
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
#include "base/fileio.h"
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

cZereVarApp::cZereVarApp() : mode(kModeNone), packageOffset(0), quiet(0), initialised(0), ran(0) {}

cZereVarApp::~cZereVarApp()
{
    // A command line that was accepted but never ran: the run sequence
    // could not open the display.
    if (initialised && !ran) {
        const char* name = getenv("DISPLAY");
        fprintf(stderr, "kavrin: cannot open the X display %s%s\n", name && *name ? name : "(DISPLAY is not set)",
                "; kavrin needs an X server for every verb");
    }
    // The shared pointer is cleared only while it still names this application's configuration, so
    // that nobody finds it after the store is gone.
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
    // The cast gives null when the store is of another type, so users of GetProgramConfig have to
    // check for null.
    SetProgramConfig(dynamic_cast<cUXAppFullConfig*>(store));

    RegisterAppLanguagePack();
    i64 stored = 0;
    // The flag tells a language that was never stored from a stored value of 0.
    const bool present = store->GetInt64(KV_LANG_CURRENT_KEY, stored);

    mode = kModeNone;
    packageOffset = 0;
    quiet = 0;
    commandPath.Assign(argv && argc > 0 && argv[0] ? argv[0] : "");

    // An armed copy installs its package whatever the command line says.
    _guardchar<char> package;
    u32 offset = 0;
    // This comes before the parsing and returns early, so with an armed block the words after the
    // program's name are neither read nor checked.
    if (ResolveCommandBlock(commandPath.Get(), package, offset)) {
        ApplyStoredAppLanguage(stored, present, true);
        mode = kModeInstall;
        firstArgument.Assign(package.Get());
        packageOffset = offset;
        initialised = 1;
        return true;
    }
    // Parsing comes before the language is applied because the mode decides whether interface
    // fonts are needed.
    const bool parsed = ParseCommandLine(argc, argv);
    // "version" shows nothing, so the interface fonts are not looked for
    // (that reads every system font folder).
    ApplyStoredAppLanguage(stored, present, !parsed || mode != kModeVersion);
    if (!parsed) {
        if (refusal.Get())
            fprintf(stderr, "kavrin: %s\n", refusal.Get());
        fputs(kUsage, stderr);
        return false;
    }
    // Set only for an accepted command line, so the destructor stays silent about the display
    // after a refusal.
    initialised = 1;
    return true;
}

namespace {

// An offset word: decimal digits, or "0x" and hexadecimal digits, of a
// value up to kMaxPackageOffset.
bool ParseOffsetWord(const char* word, u32& offset)
{
    // On a refusal the caller's offset is left untouched.
    if (!word || !*word)
        return false;
    const bool hex = word[0] == '0' && word[1] == 'x';
    const char* p = hex ? word + 2 : word;
    // Refuses "0x" with nothing after it. An upper-case "0X" is no prefix here and fails at the X
    // below.
    if (!*p)
        return false;
    u64 value = 0;
    for (; *p; ++p) {
        u32 digit;
        if (*p >= '0' && *p <= '9')
            digit = (u32)(*p - '0');
        else if (hex && *p >= 'a' && *p <= 'f')
            digit = (u32)(*p - 'a' + 10);
        else if (hex && *p >= 'A' && *p <= 'F')
            digit = (u32)(*p - 'A' + 10);
        else
            return false;
        // "0x1F" goes 1, then 1 * 16 + 15 = 31. The limit is checked after each digit, so the
        // value before a step is below 2^32 and the 64-bit product cannot overflow.
        value = value * (hex ? 16 : 10) + digit;
        if (value > kMaxPackageOffset)
            return false;
    }
    offset = (u32)value;
    return true;
}

} // namespace

bool cZereVarApp::ParseCommandLine(i32 argc, char** argv)
{
    refusal.Free();
    // No words at all is a valid command line: it opens the installed-software form.
    if (argc <= 1 || !argv || !argv[1]) {
        mode = kModeNone;
        return true;
    }
    const char* verb = argv[1];
    // The verbs and how many words each takes after the program's name.
    static const struct {
        const char* verb;
        u32 mode;
        // Both counts include the program's name and the verb, as argc does: install takes 3 to 4,
        // which is a package and perhaps an offset.
        i32 least, most;
        const char* words;
    } kVerbs[] = {
        {"install", kModeInstall, 3, 4, "a package file and an optional offset"},
        {"uninstall", kModeUninstall, 3, 3, "one codename"},
        {"update", kModeUpdate, 3, 4, "a codename and optionally the word quite"},
        {"make", kModeMake, 5, 5, "a scenario, a target file and the other architecture's build"},
        {"remove", kModeRemove, 2, 2, "no arguments"},
        {"version", kModeVersion, 2, 2, "no arguments"},
    };
    i32 row = -1;
    for (i32 i = 0; i < (i32)(sizeof kVerbs / sizeof kVerbs[0]); ++i)
        if (!strcmp(verb, kVerbs[i].verb))
            row = i;
    char text[600];
    if (row < 0) {
        StrPrintf(text, sizeof text, "the command line fits no verb (\"%.200s\")", verb);
        refusal.Assign(text);
        return false;
    }
    // A null word ends the list early, so the copies and comparisons below do not meet one.
    for (i32 i = 2; i < argc; ++i) {
        if (!argv[i]) {
            argc = i;
            break;
        }
    }
    // The message subtracts 2 so that it counts only the words after the verb.
    if (argc < kVerbs[row].least || argc > kVerbs[row].most) {
        StrPrintf(text, sizeof text, "%s takes %s (%d given)", verb, kVerbs[row].words, argc - 2);
        refusal.Assign(text);
        return false;
    }
    mode = kVerbs[row].mode;
    packageOffset = 0;
    quiet = 0;
    if (argc >= 3)
        firstArgument.Assign(argv[2]);
    switch (mode) {
    case kModeInstall:
        if (argc == 4) {
            u32 offset = 0;
            if (!ParseOffsetWord(argv[3], offset)) {
                StrPrintf(text, sizeof text,
                          "the offset \"%.200s\" is not a number of bytes from 0 to 4294967294 (decimal digits, or "
                          "hexadecimal digits after 0x)",
                          argv[3]);
                refusal.Assign(text);
                return false;
            }
            // The package starts inside its file.
            sFileInfo info;
            // The offset must leave at least one byte: for a file of 1000 bytes 999 passes and
            // 1000 is refused. Offset 0 and a path that is no readable regular file skip this
            // test; a missing package is left for the install to report.
            if (offset && GetPathType(argv[2]) == kPathFile && GetFileInfo(argv[2], info) && offset >= info.size) {
                StrPrintf(text, sizeof text, "the offset %u lies past the end of %.300s (%llu bytes)", offset, argv[2],
                          (unsigned long long)info.size);
                refusal.Assign(text);
                return false;
            }
            packageOffset = offset;
        }
        return true;
    case kModeUpdate:
        if (argc == 4) {
            // The comparison is exact and uses the spelling of the usage text. A different fourth
            // word is refused rather than ignored.
            if (strcmp(argv[3], "quite")) {
                StrPrintf(text, sizeof text, "update takes %s, not \"%.200s\"", kVerbs[row].words, argv[3]);
                refusal.Assign(text);
                mode = kModeNone;
                return false;
            }
            quiet = 1;
        }
        return true;
    case kModeMake:
        secondArgument.Assign(argv[3]);
        thirdArgument.Assign(argv[4]);
        return true;
    default:
        return true;
    }
}

i32 cZereVarApp::Run()
{
    // Set before the verb starts, so a verb that fails is not reported as a display that could not
    // be opened.
    ran = 1;
    switch (mode) {
    case kModeMake:
        return MakeVerb(commandPath.Get(), firstArgument.Get(), secondArgument.Get(), thirdArgument.Get());
    case kModeVersion:
        return RunVersionVerb();
    case kModeUpdate: {
        // The result is kept across the wait, so the exit code is that of the update and not of
        // the installer it started.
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
        // The form can start an update as well, so the same wait follows it.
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
    // The size is 0 exactly when GetIconPixels gives null, so the two answers agree.
    return GetWindowIconPixels() ? kWindowIconSize : 0;
}
