// The toolkit's entry: RunApplication runs an application object from
// start to end (configuration, command line, GUI library, run) and answers
// the process exit code; StartLibrary brings up the window maker and the
// toolkit's language provider.
#ifndef KV_GUI_X_RUNAPP_H
#define KV_GUI_X_RUNAPP_H

#include "gui/platform/application.h"

// The application is always destroyed (null: exit code 1). Without a
// configuration a new cUXAppFullConfig is used. Exit code 1 when Init
// refuses (unless it set another) or no display can be opened.
i32 RunApplication(cUXApplication* app, u64 module, u64 reserved1, u64 reserved2, i32 argc, char** argv,
                   cApplicationConfig* config, const char* configName);

// A null maker makes a new X window maker. Null when the maker cannot be
// made or started (it is then deleted).
cWindowMaker* StartLibrary(u64 module, const u32* iconPixels, i32 iconSize, cWindowMaker* maker);

#endif
