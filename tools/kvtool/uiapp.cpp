// kvtool app message KIND [TEXT]: the application's message form, for
// scripts that answer its box (see app.cpp for the output).
#include "command.h"

#include "app/applang.h"
#include "app/messageform.h"
#include "gui/platform/application.h"
#include "gui/x/runapp.h"
#include "gui/x/xwnd.h"
#include "widgets/messagebox.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void BoxObserver(cMessageForm* form, i32 event)
{
    if (event != 1)
        return;
    if (cXWnd* w = form->GetRootWindow())
        printf("box 0x%lX\n", (unsigned long)w->window);
    fflush(stdout);
}

} // namespace

int RunAppMessage(const std::vector<std::string>& args)
{
    if (args.size() != 2 && args.size() != 3)
        return kvUsage("app");
    char* end = nullptr;
    const unsigned long kind = strtoul(args[1].c_str(), &end, 10);
    if (args[1].empty() || *end)
        return kvUsage("app");
    std::string text;
    if (args.size() == 3)
        for (size_t i = 0; i < args[2].size(); ++i) {
            if (args[2][i] == '\\' && i + 1 < args[2].size() && args[2][i + 1] == 'n') {
                text += '\n';
                ++i;
            } else {
                text += args[2][i];
            }
        }
    RegisterAppLanguagePack();
    SetAppLanguage(GetAppDefaultLanguage());
    cUXApplication app;
    cUXApplication::SetInstance(&app);
    cWindowMaker* maker = StartLibrary(0, nullptr, 0, nullptr);
    if (!maker) {
        cUXApplication::SetInstance(nullptr);
        return kvFail("cannot open the X display");
    }
    app.SetWindowMaker(maker);
    cMessageForm::observer = BoxObserver;
    const i32 result = RunMessageForm((u32)kind, args.size() == 3 ? text.c_str() : nullptr);
    cMessageForm::observer = nullptr;
    cUXApplication::SetInstance(nullptr);
    printf("result: %d\n", result);
    fflush(stdout);
    return 0;
}

