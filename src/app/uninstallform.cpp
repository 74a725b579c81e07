/*
 * Drives the uninstall form: a job runs RunUninstallBody and the form shows its questions and its
 * closing message. The job is the body's host, so a question goes from the body through the job to
 * the form, comes to HandleAction as an action, and is answered through the pointer that action
 * carries. When the job ends, its status travels the same way and HandleAction turns it into a
 * message and the form's result. Both sides work on one sUninstallContext, which the caller owns
 * and must keep until the form has ended.
 */
#include "uninstallform.h"

#include "app/langselect.h"
#include "app/safefiles.h"
#include "gui/lang/stringtable.h"
#include "widgets/messagebox.h"

#include <new>
#include <string.h>

namespace {

// The pause before the job starts, so that the form is seen.
const i32 kStartPauseMs = 500;

// Joins lines into one text.
void AddLine(_guardchar<char>& text, const char* line)
{
    const u64 a = text.Get() ? strlen(text.Get()) : 0, b = strlen(line);
    // Room for both texts, the line feed and the terminator: 5 and 3 characters need 5 + 1 + 3 + 1
    // = 10 bytes.
    char* joined = new (std::nothrow) char[a + b + 2];
    // Without memory the text keeps the lines it has, so the message still appears with fewer
    // names.
    if (!joined)
        return;
    if (a)
        memcpy(joined, text.Get(), a);
    joined[a] = '\n';
    memcpy(joined + a + 1, line, b + 1);
    text.Assign(joined);
    delete[] joined;
}

} // namespace

i32 cUninstallInitJob::Run()
{
    SleepMs(kStartPauseMs);
    return RunUninstallBody(*context, *this);
}

void cUninstallInitJob::OnThreadEnd(i32 result)
{
    form->PostEnd(result);
}

u32 cUninstallInitJob::AskLanguage(sUninstallContext&, u32 preselected)
{
    // The form works on a local copy; when it answers false the copy is dropped and
    // kPkgMaxLanguage stands for no choice.
    u32 language = preselected;
    return form->AskLanguage(language) ? language : (u32)kPkgMaxLanguage;
}

bool cUninstallInitJob::Confirm(u32 stringIndex)
{
    return form->Confirm((i32)stringIndex);
}

bool cUninstallInitJob::AskRelease(const char* path)
{
    return form->AskRelease(path);
}

cUninstallInitUI::cUninstallInitUI(sUninstallContext* c) : context(c)
{
    job = new (std::nothrow) cUninstallInitJob(this, c);
}

const char* cUninstallInitUI::GetResourceNamespace()
{
    return KV_UNINSTALL_TABLE;
}

bool cUninstallInitUI::HandleAction(cChildElement* sender, cChildAction* action)
{
    if (sender != this || !action)
        return cJobForm::HandleAction(sender, action);
    // Only these four codes are known to come as a cJobFormAction, so the cast below must stay
    // behind this test.
    const u32 code = action->code;
    if (code != kJobActionEnd && code != kJobActionLanguage && code != kJobActionConfirm && code != kJobActionRelease)
        return cJobForm::HandleAction(sender, action);
    cJobFormAction* a = static_cast<cJobFormAction*>(action);
    switch (action->code) {
    case kJobActionEnd: {
        // Only kUninstRemoved turns this into 0; a removed registration, a cancel and files left
        // behind all end with 1.
        i32 result = 1;
        switch (a->result) {
        case kUninstRemoved:
            ShowInfo(this, GetString(5), 0);
            result = 0;
            break;
        case kUninstNoLanguage:
        case kUninstNotInstalled:
        case kUninstCannotStart:
        case kUninstFailed:
            // Statuses 1 to 4 select strings 6 to 9, so their numbers and the table's order must
            // change together.
            ShowError(this, GetString(a->result + 5), 0);
            break;
        case kUninstRegistrationOnly:
            ShowInfo(this, GetString(10), 0);
            break;
        case kUninstCancelled:
            ShowInfo(this, GetString(11), 0);
            break;
        case kUninstFilesLeft: {
            // What could not be removed stays recorded; the message names it.
            _guardchar<char> str;
            FirstLine(4, str);
            for (sStrListItem* s = context->left.first; s; s = s->next)
                AddLine(str, s->text.Get());
            ShowError(this, str.Get() ? str.Get() : "", 0);
            break;
        }
        default:
            break;
        }
        // Comes after the message, which uses this form as its parent.
        EndModal(result);
        return true;
    }
    case kJobActionLanguage:
        // The pointer serves both ways: it brings the preselected language and takes the chosen
        // one.
        if (a->language)
            *a->language = SelectLanguage(&context->languages, *a->language, context->displayCodename.Get(), this);
        return true;
    case kJobActionConfirm:
        if (a->answer)
            *a->answer = AskYesNo(this, GetString(a->stringIndex), 0) ? 1 : 0;
        return true;
    case kJobActionRelease: {
        if (!a->answer)
            return true;
        if (!a->path.Get()) {
            *a->answer = 1;
            return true;
        }
        // Yes stores 0 here and No stores 1, the reverse of the confirmation above. If no text can
        // be formatted, the bare path is shown.
        _guardchar<char> str;
        FormatOneText(str, GetString(4), a->path.Get());
        *a->answer = AskWarningYesNo(this, str.Get() ? str.Get() : a->path.Get(), 0) ? 0 : 1;
        return true;
    }
    default:
        return cJobForm::HandleAction(sender, action);
    }
}

i32 RunUninstallForm(sUninstallContext& context, cChildElement* parent)
{
    const sStringArray* table = GetUIStringStore().FindTable(KV_UNINSTALL_TABLE);
    if (!table)
        return 0;
    cUninstallInitUI* form = new (std::nothrow) cUninstallInitUI(&context);
    if (!form)
        return 0;
    return RunJobForm(form, table->Get(0), parent, 0);
}

i32 RunUninstallVerb(const char* codename, cChildElement* parent)
{
    if (!codename || !*codename)
        return 1;
    // Lives on this stack frame, which is enough because the form is modal and its run ends before
    // the return.
    sUninstallContext context;
    context.displayCodename.Assign(codename);
    context.keyCodename.Assign(codename);
    return RunUninstallForm(context, parent);
}
