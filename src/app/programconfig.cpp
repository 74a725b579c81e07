#include "programconfig.h"

#include "net/cert/truststore.h"

namespace {

// Set on the main thread at start-up and read from worker jobs.
cUXAppFullConfig* gProgramConfig = 0;

} // namespace

cUXAppFullConfig* GetProgramConfig()
{
    return __atomic_load_n(&gProgramConfig, __ATOMIC_ACQUIRE);
}

void SetProgramConfig(cUXAppFullConfig* config)
{
    __atomic_store_n(&gProgramConfig, config, __ATOMIC_RELEASE);
    if (!config)
        return;
    _guardchar<char> bundle;
    if (config->GetString(KV_TRUST_STORE_KEY, bundle) && bundle.Get() && bundle.Get()[0])
        SetTrustStoreFile(bundle.Get());
    else
        SetTrustStoreFile(KV_TRUST_STORE_DEFAULT);
}
