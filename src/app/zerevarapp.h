// cZereVarApp: the program's application object. Init installs the
// program's look, reads the interface language and turns the command line
// (or an armed command block) into a mode with its arguments; Run carries
// out that mode once the display is open, and its result is the exit code.
#ifndef KV_APP_ZEREVARAPP_H
#define KV_APP_ZEREVARAPP_H

#include "gui/platform/application.h"

class cZereVarApp : public cUXApplication {
public:
    enum eMode : u32 {
        kModeNone = 0, // the installed-software form
        kModeInstall = 1,
        kModeUninstall = 2,
        kModeUpdate = 3,
        kModeMake = 4,
        kModeRemove = 5,
        kModeVersion = 6,
    };

    u32 mode;
    _guardchar<char> commandPath;    // argv[0], as the program was started
    _guardchar<char> firstArgument;  // install: package; uninstall, update: codename; make: scenario
    _guardchar<char> secondArgument; // make: target installer
    _guardchar<char> thirdArgument;  // make: the other architecture's build
    u32 packageOffset;               // install: where the package starts in its file
    u8 quiet;                        // update: the fourth word was "quite"
    u8 initialised;                  // Init accepted the command line
    u8 ran;
    _guardchar<char> refusal; // why ParseCommandLine refused, in words

    cZereVarApp();
    // Says why when an accepted command line never ran.
    ~cZereVarApp() override;
    // False (exit code 1, the usage or the reason on stderr) for a command
    // line that fits no verb, or without a configuration.
    bool Init(i32 argc, char** argv, i32* exitCode) override;
    i32 Run() override;
    void AfterRun() override;
    const u32* GetIconPixels() override;
    i32 GetIconSize() override;

    // The command-line part of Init: the mode and its arguments; false,
    // with the reason in refusal, for a command line that fits no verb:
    // an unknown verb, missing or extra words, or an offset that is not
    // digits (decimal, or hexadecimal after "0x") up to 0xFFFFFFFE or lies
    // past the end of an existing package file.
    bool ParseCommandLine(i32 argc, char** argv);
};

#endif
