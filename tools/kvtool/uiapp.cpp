// kvtool app message KIND [TEXT] and app choose-language: the
// application's message form and language window, for scripts that answer
// them with real input (see app.cpp for the output).
#include "command.h"

#include "app/applang.h"
#include "app/langselect.h"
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

void LangObserver(cLangSelectionForm* form, i32 event)
{
    if (event == 1) {
        if (cXWnd* w = form->GetRootWindow())
            printf("window 0x%lX\n", (unsigned long)w->window);
    } else if (event == 2) {
        const char* start = form->startButton.GetText();
        printf("preview: %u start: %s\n", GetLanguage(), start ? start : "");
    }
    fflush(stdout);
}

// Opens the display for the application's forms in the default language;
// false when there is none.
bool StartAppWindows(cUXApplication& app)
{
    RegisterAppLanguagePack();
    SetAppLanguage(GetAppDefaultLanguage());
    cUXApplication::SetInstance(&app);
    cWindowMaker* maker = StartLibrary(0, nullptr, 0, nullptr);
    if (!maker) {
        cUXApplication::SetInstance(nullptr);
        return false;
    }
    app.SetWindowMaker(maker);
    return true;
}

bool ParseId(const std::string& text, u32& id)
{
    char* end = nullptr;
    const unsigned long v = strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end || text[0] == '-' || v > 0xFFFFFFFFul)
        return false;
    id = (u32)v;
    return true;
}

} // namespace

int RunAppChooseLanguage(const std::vector<std::string>& args)
{
    u32 preselect = kNoLanguageChoice;
    std::string product;
    bool haveProduct = false;
    sPkgLanguageList list;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--preselect" && i + 1 < args.size()) {
            if (!ParseId(args[++i], preselect))
                return kvUsage("app");
        } else if (args[i] == "--product" && i + 1 < args.size()) {
            product = args[++i];
            haveProduct = true;
        } else {
            u32 id = 0;
            if (!ParseId(args[i], id))
                return kvUsage("app");
            sPkgLanguageNode* node = new sPkgLanguageNode;
            node->language = id;
            list.Append(node);
        }
    }
    cUXApplication app;
    if (!StartAppWindows(app))
        return kvFail("cannot open the X display");
    cLangSelectionForm::observer = LangObserver;
    cMessageForm::observer = BoxObserver;
    const u32 chosen = SelectLanguage(&list, preselect, haveProduct ? product.c_str() : nullptr, nullptr);
    cMessageForm::observer = nullptr;
    cLangSelectionForm::observer = nullptr;
    cUXApplication::SetInstance(nullptr);
    printf("chosen: %u\n", chosen);
    fflush(stdout);
    return 0;
}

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
    cUXApplication app;
    if (!StartAppWindows(app))
        return kvFail("cannot open the X display");
    cMessageForm::observer = BoxObserver;
    const i32 result = RunMessageForm((u32)kind, args.size() == 3 ? text.c_str() : nullptr);
    cMessageForm::observer = nullptr;
    cUXApplication::SetInstance(nullptr);
    printf("result: %d\n", result);
    fflush(stdout);
    return 0;
}

