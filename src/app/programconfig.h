// The program's configuration object as code outside the application core
// reaches it: the core sets it once it has loaded the store, and readers
// of settings ask for it (null while none is set). Setting it also hands
// the network code, which cannot read settings, the trust store bundle
// that "net/castore" names (before the first https request only).
#ifndef KV_APP_PROGRAMCONFIG_H
#define KV_APP_PROGRAMCONFIG_H

#include "base/uxappfullconfig.h"

// The setting naming the bundle of trusted certificate authorities; the
// default is the system's bundle (KV_TRUST_STORE_DEFAULT).
#define KV_TRUST_STORE_KEY "net/castore"

cUXAppFullConfig* GetProgramConfig();
void SetProgramConfig(cUXAppFullConfig* config);

#endif
