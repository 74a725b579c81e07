// The program's configuration object as code outside the application core
// reaches it: the core sets it once it has loaded the store, and readers
// of settings ask for it (null while none is set).
#ifndef KV_APP_PROGRAMCONFIG_H
#define KV_APP_PROGRAMCONFIG_H

#include "base/uxappfullconfig.h"

cUXAppFullConfig* GetProgramConfig();
void SetProgramConfig(cUXAppFullConfig* config);

#endif
