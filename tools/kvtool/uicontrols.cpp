// kvtool ui edit (and the later control commands): forms of the toolkit's
// input controls for scripts that drive them with real keys and pointer
// events. Each prints "window 0xID", "layout NAME X Y W H", "ready", one
// line per action (texts as UTF-8) and last "result N".
#include "ui.h"
#include "uiform.h"

#include "base/utf8exact.h"
#include "command.h"
#include "widgets/button.h"
#include "widgets/edit.h"

#include <cstdlib>

namespace {

// The edit's text as UTF-8 for the log.
std::string EditText(const cEditChild& e)
{
    _guardchar<char> out;
    WideToUtf8Exact(e.GetUnits(), e.GetLength(), out);
    return out.text ? out.text : "";
}

class cEditForm : public cUiWidgetForm {
public:
    cEditChild edit;
    cButtonChild other;
    bool password = false, readOnly = false;
    long maxLength = -1;
    std::string cue, text;
    bool haveText = false;

    void OnCreate() override
    {
        cCustomForm::OnCreate();
        Init();
        Place(&edit, "edit", 10, 10, 190, 22);
        if (maxLength >= 0)
            edit.SetMaxLength(maxLength);
        if (haveText)
            edit.SetText(text.c_str(), -1);
        if (!cue.empty())
            edit.SetCueText(cue.c_str());
        edit.SetPassword(password);
        edit.SetReadOnly(readOnly);
        Place(&other, "other", 210, 9, 70, 24)->SetCaption("Other");
        other.SetCaptionAlignment(1, false);
    }
    void OnReady() override { SetFocus(&edit); }
    bool HandleAction(cChildElement* sender, cChildAction* action) override
    {
        if (action && sender == &edit) {
            switch (action->code) {
            case kEditActionEnter:
                UiLog("enter %s", EditText(edit).c_str());
                EndModal(1);
                return true;
            case kEditActionEscape:
                UiLog("escape");
                return true;
            case kEditActionLeave:
                UiLog("leave %s", EditText(edit).c_str());
                return true;
            default:
                break;
            }
        }
        if (action && sender == &other && action->code == kActionMain) {
            UiLog("click other");
            return true;
        }
        return cUiWidgetForm::HandleAction(sender, action);
    }
    // Escape and Enter belong to the edit.
    bool OnCancel() override { return false; }
};

bool ParseCount(const std::string& s, long& out)
{
    char* end = nullptr;
    out = strtol(s.c_str(), &end, 10);
    return !s.empty() && !*end && out >= 0 && out <= 1000000;
}

} // namespace

int RunUiEdit(const std::vector<std::string>& args)
{
    cEditForm* form = new cEditForm;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--password") {
            form->password = true;
        } else if (a == "--readonly") {
            form->readOnly = true;
        } else if (a == "--max" && i + 1 < args.size() && ParseCount(args[i + 1], form->maxLength)) {
            ++i;
        } else if (a == "--cue" && i + 1 < args.size()) {
            form->cue = args[++i];
        } else if (!form->haveText && (a.empty() || a[0] != '-')) {
            form->text = a;
            form->haveText = true;
        } else {
            delete form;
            return kvUsage("ui");
        }
    }
    return RunUiForm(form, "kvtool edit", 300, 110, false);
}
