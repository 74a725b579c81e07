/*
 * Carries one message box on a small modal window. RunMessageForm builds the form and runs it;
 * OnCreate adds the status label and posts an action to the form itself. HandleAction receives
 * that action, shows the box for the stored kind and ends the modal run with the answer, which
 * RunMessageForm returns.
 */
#include "messageform.h"

#include "gui/lang/stringtable.h"
#include "gui/platform/application.h"
#include "widgets/messagebox.h"

#include <new>

namespace {

// Colours of the status label (red in the low byte).
const u32 kStatusTextColour = 0x00655654;
const u32 kStatusBackColour = 0x00FFFFFF;
const i32 kStatusWidth = 340;
const i32 kStatusHeight = 16;

} // namespace

cWLMsgForm::cWLMsgForm(u32 messageKind, const char* message) : kind(messageKind)
{
    if (message)
        text.Assign(message);
}

cWLMsgForm::~cWLMsgForm()
{
    // The label is a member of this form, so it is taken out of its parent before it is destroyed
    // with the form.
    if (statusLabel.GetParent())
        statusLabel.GetParent()->RemoveChild(&statusLabel);
}

const char* cWLMsgForm::GetResourceNamespace()
{
    return KV_MESSAGE_FORM_TABLE;
}

void cWLMsgForm::OnCreate()
{
    cCustomForm::OnCreate();
    GetClientPanel()->AddChild(&statusLabel, 0, 0, kStatusWidth, kStatusHeight);
    statusLabel.SetText(GetString(1), kLabelAlignCentre, false);
    statusLabel.SetColours(kStatusTextColour, kStatusBackColour, kStatusBackColour);
    // The box opens once the window is shown and the nested loop runs.
    PostAction(new cChildAction(kActionMain));
}

bool cWLMsgForm::HandleAction(cChildElement* sender, cChildAction* action)
{
    // The form reacts to its own main action alone; everything else goes to the base class.
    if (sender != this || !action || action->code != kActionMain)
        return cCustomForm::HandleAction(sender, action);
    // A null message is shown as an empty text.
    const char* message = text.Get() ? text.Get() : "";
    i32 result = 0;
    switch (kind) {
    case kMessageFormInfo:
        ShowInfo(this, message, 0);
        break;
    case kMessageFormError:
        ShowError(this, message, 0);
        break;
    case kMessageFormWarning:
        ShowWarning(this, message, 0);
        break;
    case kMessageFormAskWarning:
        // The one kind that can give 1; the others, and an unknown kind, end with 0.
        result = AskWarningYesNo(this, message, 0) ? 1 : 0;
        break;
    default:
        break;
    }
    EndModal(result);
    return true;
}

i32 RunMessageForm(u32 kind, const char* text)
{
    const sStringArray* table = GetUIStringStore().FindTable(KV_MESSAGE_FORM_TABLE);
    cUXApplication* app = cUXApplication::Instance();
    cWindowMaker* maker = app ? app->GetWindowMaker() : 0;
    // This 0 looks the same to the caller as a question answered No.
    if (!table || !maker)
        return 0;
    cWLMsgForm* form = new (std::nothrow) cWLMsgForm(kind, text);
    if (!form)
        return 0;
    return maker->RunModalForm(table->Get(0), kMessageFormWidth, kMessageFormHeight, form, 0, false);
}

void ShowInfoMessage(const char* text)
{
    RunMessageForm(kMessageFormInfo, text);
}

void ShowErrorMessage(const char* text)
{
    RunMessageForm(kMessageFormError, text);
}
