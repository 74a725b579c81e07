// cZereVarApp: the program's application object. Init reads the command
// line's verb, Run carries it out once the display is open. The verbs
// served so far are version and make.
#ifndef KV_APP_ZEREVARAPP_H
#define KV_APP_ZEREVARAPP_H

#include "gui/platform/application.h"

class cZereVarApp : public cUXApplication {
public:
    enum eVerb { kVerbNone, kVerbVersion, kVerbMake };

    eVerb verb;
    char** arguments;
    i32 argumentCount;
    u8 ran;

    cZereVarApp();
    // Says why when an accepted command line never ran.
    ~cZereVarApp() override;
    // False (exit code 1, the usage or the reason on stderr) for a command
    // line with no verb it serves.
    bool Init(i32 argc, char** argv, i32* exitCode) override;
    i32 Run() override;
};

#endif
