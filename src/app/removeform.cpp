/*
 * Runs the manager's removal as a job behind a modal form. The job is also the host of
 * RunRemoveBody, so its question passes through the form, and its status comes back as an end
 * action. HandleAction turns that status into a message and a modal result, which RunRemoverForm
 * reduces to true or false.
 */
#include "removeform.h"

#include "gui/lang/stringtable.h"
#include "widgets/messagebox.h"

#include <new>

namespace {

const i32 kStartPauseMs = 500;

} // namespace

i32 cRemoverJob::Run()
{
    SleepMs(kStartPauseMs);
    return RunRemoveBody(fallbackPath.Get(), *this);
}

void cRemoverJob::OnThreadEnd(i32 result)
{
    form->PostEnd(result);
}

bool cRemoverJob::Confirm(u32 stringIndex)
{
    return form->Confirm((i32)stringIndex);
}

cRemoverUI::cRemoverUI(const char* fallbackPath)
{
    job = new (std::nothrow) cRemoverJob(this, fallbackPath);
}

const char* cRemoverUI::GetResourceNamespace()
{
    return KV_REMOVE_TABLE;
}

bool cRemoverUI::HandleAction(cChildElement* sender, cChildAction* action)
{
    if (sender != this || !action)
        return cJobForm::HandleAction(sender, action);
    const u32 code = action->code;
    // The code is checked before the cast, so only these four codes are treated as a
    // cJobFormAction.
    if (code != kJobActionEnd && code != kJobActionLanguage && code != kJobActionConfirm && code != kJobActionRelease)
        return cJobForm::HandleAction(sender, action);
    cJobFormAction* a = static_cast<cJobFormAction*>(action);
    if (action->code == kJobActionEnd) {
        // 2 stays for a refusal, a declined question and an unlisted status; the last two show no
        // message.
        i32 result = 2;
        switch (a->result) {
        case kRemoveDone:
            ShowInfo(this, GetString(3), 0);
            result = 1;
            break;
        case kRemovePackagesRecorded:
            ShowError(this, GetString(4), 0);
            break;
        case kRemoveNotAFile:
            ShowError(this, GetString(5), 0);
            break;
        case kRemoveFallback:
            ShowInfo(this, GetString(6), 0);
            // The fallback status counts as removed too, so the verb then answers 0.
            result = 1;
            break;
        default:
            break;
        }
        EndModal(result);
        return true;
    }
    if (action->code == kJobActionConfirm) {
        // The answer goes back through the action's pointer, 1 for Yes and 0 for No.
        if (a->answer)
            *a->answer = AskYesNo(this, GetString(a->stringIndex), 0) ? 1 : 0;
        return true;
    }
    return cJobForm::HandleAction(sender, action);
}

bool RunRemoverForm(const char* fallbackPath, cChildElement* parent)
{
    const sStringArray* table = GetUIStringStore().FindTable(KV_REMOVE_TABLE);
    if (!table)
        return false;
    cRemoverUI* form = new (std::nothrow) cRemoverUI(fallbackPath);
    if (!form)
        return false;
    return RunJobForm(form, table->Get(0), parent, 0) == 1;
}

i32 RunRemoveVerb()
{
    _guardchar<char> own;
    GetOwnProgramFile(own);
    return RunRemoverForm(own.Get(), 0) ? 0 : 1;
}
