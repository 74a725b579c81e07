// kvtool app message KIND [TEXT] and app choose-language: the
// application's message form and language window, for scripts that answer
// them with real input (see app.cpp for the output).
#include "command.h"

#include "app/applang.h"
#include "app/langselect.h"
#include "app/langswitchctl.h"
#include "app/installrecord.h"
#include "base/uxappfullconfig.h"
#include "widgets/form.h"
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

// Runs the application's message form, language window and language button as commands and prints
// window ids and outcomes for a driving script. Each command checks its arguments, opens the
// display through StartAppWindows, runs one modal form and prints how it ended. Observers and
// small host forms print while the form is still up. The application instance and the observers
// are global pointers, set before the form runs and cleared after it, because the application
// object is a local of the command.
void BoxObserver(cMessageForm* form, i32 event)
{
    if (event != 1)
        return;
    if (cXWnd* w = form->GetRootWindow())
        printf("box 0x%lX\n", (unsigned long)w->window);
    // The form stays open after this line, and stdout into a pipe is buffered, so without the
    // flush a waiting script would not see the id.
    fflush(stdout);
}

// Event 1 prints the window id; event 2 prints the language now in force with the start button's
// caption, where a null caption becomes an empty string because printf must not get null for %s.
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
    // The language pack is registered before a language is set, and the language is set before the
    // display opens and forms can be built.
    RegisterAppLanguagePack();
    SetAppLanguage(GetAppDefaultLanguage());
    cUXApplication::SetInstance(&app);
    cWindowMaker* maker = StartLibrary(0, nullptr, 0, nullptr);
    if (!maker) {
        // app is the caller's local and goes when the command returns, so the global pointer must
        // not stay behind.
        cUXApplication::SetInstance(nullptr);
        return false;
    }
    app.SetWindowMaker(maker);
    return true;
}

// strtoul accepts a minus sign and wraps the value, hence the test of the first character. id is
// written only on success.
bool ParseId(const std::string& text, u32& id)
{
    char* end = nullptr;
    const unsigned long v = strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end || text[0] == '-' || v > 0xFFFFFFFFul)
        return false;
    id = (u32)v;
    return true;
}

// Carries the answer out of the carrier form; it stays at no choice if the carrier ends before the
// language window has run.
u32 gCarrierChosen = kNoLanguageChoice;

// A carrier form for --over: once it is up it runs the language window
// over itself and ends with the answer.
class cLangCarrier : public cCustomForm {
public:
    // list and product are borrowed from RunAppChooseLanguage, whose locals outlive the modal run.
    const sPkgLanguageList* list;
    u32 preselect;
    const char* product;

    cLangCarrier(const sPkgLanguageList* l, u32 p, const char* name) : list(l), preselect(p), product(name) {}
    void OnCreate() override
    {
        cCustomForm::OnCreate();
        // Posted instead of calling SelectLanguage here, which would run a modal window before
        // OnCreate had returned.
        PostAction(new cChildAction(kActionMain));
    }
    bool HandleAction(cChildElement* sender, cChildAction* action) override
    {
        if (sender != this || !action || action->code != kActionMain)
            return cCustomForm::HandleAction(sender, action);
        gCarrierChosen = SelectLanguage(list, preselect, product, this);
        // The 1 carries no information: the caller ignores the form's result and reads
        // gCarrierChosen.
        EndModal(1);
        return true;
    }
};

} // namespace

int RunAppChooseLanguage(const std::vector<std::string>& args)
{
    u32 preselect = kNoLanguageChoice;
    std::string product;
    bool haveProduct = false;
    bool over = false;
    sPkgLanguageList list;
    for (size_t i = 1; i < args.size(); ++i) {
        // An option that lacks its value falls through to the last branch, where it fails as an id
        // and brings up the usage.
        if (args[i] == "--preselect" && i + 1 < args.size()) {
            if (!ParseId(args[++i], preselect))
                return kvUsage("app");
        } else if (args[i] == "--over") {
            over = true;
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
    // Keeps a missing --product (null) apart from an empty one (an empty string). The pointer
    // leads into product, which must stay unchanged while the window runs.
    const char* name = haveProduct ? product.c_str() : nullptr;
    u32 chosen = kNoLanguageChoice;
    if (over) {
        // The maker deletes the carrier with its window; it leaves the
        // answer behind.
        app.GetWindowMaker()->RunModalForm("kvtool carrier", 420, 420, new cLangCarrier(&list, preselect, name), 0,
                                           false);
        chosen = gCarrierChosen;
    } else {
        chosen = SelectLanguage(&list, preselect, name, nullptr);
    }
    cMessageForm::observer = nullptr;
    cLangSelectionForm::observer = nullptr;
    cUXApplication::SetInstance(nullptr);
    printf("chosen: %u\n", chosen);
    fflush(stdout);
    return 0;
}

namespace {

// The language button on a form of its own: the switch it reports ends the
// form with 10, as the installed-software form does to be built again.
class cLangButtonHost : public cCustomForm {
public:
    cLangSwitchCtl button;
    bool painted = false;

    void OnCreate() override
    {
        cCustomForm::OnCreate();
        GetClientPanel()->AddChild(&button, 10, 10, 40, 24);
        button.TakeFocus();
    }
    // The toolkit's activation focuses the form itself when a child had
    // the focus; the button keeps it, as the language window does.
    void OnActivate() override
    {
        cCustomForm::OnActivate();
        // Focus moves only when nothing or the form itself has it; another focused child would
        // keep it.
        cChildElement* now = GetFocusedElement();
        if (!now || now == this)
            SetFocus(&button);
    }
    void Paint(cCanvas* canvas) override
    {
        cCustomForm::Paint(canvas);
        // Prints once, after the first base paint, so the script learns the id when the form has
        // begun to draw.
        if (!painted) {
            painted = true;
            if (cXWnd* w = GetRootWindow())
                printf("window 0x%lX\nshown: %u\n", (unsigned long)w->window, button.shownId);
            fflush(stdout);
        }
    }
    bool HandleAction(cChildElement* sender, cChildAction* action) override
    {
        if (sender == &button && action && action->code == kLangSwitchedCode) {
            printf("switched: %u\n", button.shownId);
            fflush(stdout);
            EndModal(10);
            return true;
        }
        return cCustomForm::HandleAction(sender, action);
    }
    ~cLangButtonHost() override
    {
        // button is a member, destroyed right after this body and before the base class. It leaves
        // its parent first so that no pointer to it remains there. It has no parent if OnCreate
        // never ran.
        if (button.GetParent())
            button.GetParent()->RemoveChild(&button);
    }
};

} // namespace

int RunAppLangButton(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        return kvUsage("app");
    cUXApplication app;
    cUXAppFullConfig* config = new cUXAppFullConfig;
    app.SetConfig(config);
    // A failed load opens the folder and tries once more. The second answer is not checked;
    // present, below, tells whether a stored language was found.
    if (!config->Load(kConfigName)) {
        config->OpenFolder(kConfigName);
        config->Load(kConfigName);
    }
    if (!StartAppWindows(app))
        return kvFail("cannot open the X display");
    i64 stored = 0;
    const bool present = config->GetInt64(KV_LANG_CURRENT_KEY, stored);
    // Has to follow StartAppWindows, which sets the default language and would otherwise overwrite
    // the stored one, and to precede the form that shows it.
    ApplyStoredAppLanguage(stored, present);
    const i32 result = app.GetWindowMaker()->RunModalForm("kvtool langbutton", 200, 140, new cLangButtonHost, 0, false);
    cUXApplication::SetInstance(nullptr);
    printf("result: %d language: %u\n", result, GetLanguage());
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
            // Turns a backslash followed by n into a newline, so the four characters a\nb become
            // three. Other backslashes, including a last one, stay as they are.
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
    // Without TEXT the form gets null, not an empty string, so the two cases stay distinct.
    const i32 result = RunMessageForm((u32)kind, args.size() == 3 ? text.c_str() : nullptr);
    cMessageForm::observer = nullptr;
    cUXApplication::SetInstance(nullptr);
    printf("result: %d\n", result);
    fflush(stdout);
    return 0;
}
