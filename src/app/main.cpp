// The program's entry: the application object runs through the toolkit's
// run sequence, which opens the X display before any verb runs (without
// an X server every verb, version included, ends with exit code 1).
#include "app/zerevarapp.h"
#include "base/uxappfullconfig.h"
#include "gui/x/runapp.h"

#include <dlfcn.h>
#include <new>
#include <stdint.h>

int main(int argc, char** argv)
{
    u64 module = 0;
    Dl_info info;
    if (dladdr((void*)&main, &info) && info.dli_fbase)
        module = (u64)(uintptr_t)info.dli_fbase;
    cZereVarApp* app = new (std::nothrow) cZereVarApp;
    cUXAppFullConfig* config = new (std::nothrow) cUXAppFullConfig;
    return RunApplication(app, module, 0, 0, argc, argv, config, kConfigName);
}
