/*
 * Carries an application object from its configuration through Init, library start and run to its
 * deletion. StartLibrary comes between Init and Run, because Init may refuse and Run needs a
 * started maker with its string store set; without a maker the application does not run.
 */
#include "runapp.h"

#include "base/uxappfullconfig.h"
#include "gui/lang/langswitch.h"
#include "gui/lang/stringtable.h"
#include "gui/lang/uxallang.h"
#include "xwmaker.h"

#include <new>

cWindowMaker* StartLibrary(u64 module, const u32* iconPixels, i32 iconSize, cWindowMaker* maker)
{
    if (!maker)
        maker = CreateXWMaker();
    if (!maker)
        return 0;
    if (!maker->Init(module, iconPixels, iconSize)) {
        delete maker;
        return 0;
    }
    // Made once and never destroyed; it registers itself behind the
    // providers registered before it.
    static cUXALLang* toolkitLanguage = 0;
    if (!toolkitLanguage) {
        toolkitLanguage = new (std::nothrow) cUXALLang;
        u32 id = GetLanguage();
        // Ids 0 to 12 are set as they are; 13 and above fall back to the default language.
        if (id <= 12)
            SetLanguage(id);
        else
            SetDefaultLanguage();
    }
    maker->stringStore = &GetUIStringStore();
    return maker;
}

i32 RunApplication(cUXApplication* app, u64 module, u64, u64, i32 argc, char** argv, cApplicationConfig* config,
                   const char* configName)
{
    if (!app)
        return 1;
    cUXApplication::SetInstance(app);
    app->module = module;
    if (argc != 0)
        app->SetProgramPath(argv ? argv[0] : 0);
    if (!config)
        config = new (std::nothrow) cUXAppFullConfig;
    app->SetConfig(config);
    // A failed Load leads to OpenFolder and one more Load, whose result does not stop the start.
    if (app->config && !app->config->Load(configName)) {
        app->config->OpenFolder(configName);
        app->config->Load(configName);
    }
    // Stays 1 unless Init writes another through the pointer or Run answers.
    i32 exitCode = 1;
    if (app->Init(argc, argv, &exitCode)) {
        const u32* icon = app->GetIconPixels();
        i32 iconSize = app->GetIconSize();
        cWindowMaker* maker = StartLibrary(module, icon, iconSize, app->windowMaker);
        // StartLibrary deleted a maker it could not start.
        app->windowMaker = 0;
        app->SetWindowMaker(maker);
        if (maker) {
            exitCode = app->Run();
            app->AfterRun();
        } else {
            exitCode = 1;
        }
    }
    // Cleared before the deletion, so that the instance pointer does not outlive the object.
    cUXApplication::SetInstance(0);
    delete app;
    return exitCode;
}
