/*
 * Runs the first stage of an installation, from the verb's arguments to the wizard. RunInstallVerb
 * fills a context, a modal form runs the initialisation job on it, and the wizard gets the same
 * context only if the form ended with 1. The job does no display itself: its result and its
 * language question come to the form as actions, and HandleAction shows the message or the choice.
 */
#include "installform.h"

#include "app/installwizard.h"
#include "app/langselect.h"
#include "app/safefiles.h"
#include "gui/lang/stringtable.h"
#include "widgets/messagebox.h"

#include <new>

namespace {

const i32 kStartPauseMs = 500;

// The language packs have no text for a package too large to be held in
// memory; it is told in English rather than under the "damaged" text.
const char kTooLargeText[] =
    "The installation package is too large for this Software Manager!\n"
    "The package cannot be held in the memory available to this program. Install it with the 64-bit "
    "Software Manager, or on a computer with more free memory.\nThis installation will exit now.";

} // namespace

i32 cInstallInitJob::Run()
{
    SleepMs(kStartPauseMs);
    // The job passes itself as the host, so the question for a language comes back through
    // AskLanguage below.
    return (i32)RunInstallInitialisation(*context, this);
}

void cInstallInitJob::OnThreadEnd(i32 result)
{
    form->PostEnd(result);
}

u32 cInstallInitJob::AskLanguage(sInstallContext&, u32 preselected)
{
    u32 language = preselected;
    // Without an answer it returns kPkgMaxLanguage, which is no valid language; the initialisation
    // takes any value from there up as cancelled.
    return form->AskLanguage(language) ? language : (u32)kPkgMaxLanguage;
}

cInstallInitUI::cInstallInitUI(sInstallContext* c) : context(c)
{
    job = new (std::nothrow) cInstallInitJob(this, c);
}

const char* cInstallInitUI::GetResourceNamespace()
{
    return KV_INSTALL_INIT_TABLE;
}

bool cInstallInitUI::HandleAction(cChildElement* sender, cChildAction* action)
{
    if (sender != this || !action)
        return cJobForm::HandleAction(sender, action);
    // Sender and code are both matched before the cast to cJobFormAction; every other action goes
    // to the base form.
    if (action->code != kJobActionEnd && action->code != kJobActionLanguage)
        return cJobForm::HandleAction(sender, action);
    cJobFormAction* a = static_cast<cJobFormAction*>(action);
    if (action->code == kJobActionEnd) {
        const i32 r = a->result;
        if (r < 0 || r >= kInitResultCount)
            return true;
        _guardchar<char> text;
        switch (r) {
        case kInitOk:
            EndModal(1);
            return true;
        // Cancelling shows no message, but ends the form with 0 like the failures.
        case kInitCancelled:
            break;
        case kInitNewerInstalled:
        case kInitNothingToDo:
            ShowInfo(this, GetString(r), 0);
            break;
        case kInitTooLarge:
            ShowError(this, kTooLargeText, 0);
            break;
        case kInitCannotRead:
        case kInitCannotWrite:
        case kInitInTheWay:
        case kInitForeignFile:
        case kInitCannotCreate:
            // These texts have a place for the path that failed; it is filled with an empty string
            // when the context names none.
            FormatOneText(text, GetString(r), context->failingPath.Get() ? context->failingPath.Get() : "");
            ShowError(this, text.Get() ? text.Get() : "", 0);
            break;
        default:
            // Results 1, 2, 5 and 6 show strings 2, 3, 5 and 6.
            ShowError(this, GetString(r == kInitNoPackage || r == kInitDamaged ? r + 1 : r), 0);
            break;
        }
        EndModal(0);
        return true;
    }
    // The language of the installation, among the package's.
    if (a->language)
        *a->language = SelectLanguage(&context->languages, *a->language, context->codename.Get(), this);
    return true;
}

bool RunInstallInitForm(sInstallContext& context)
{
    // The table is looked up before the form is made, because its string 0 is passed to
    // RunJobForm; without the table the installation stops here.
    const sStringArray* table = GetUIStringStore().FindTable(KV_INSTALL_INIT_TABLE);
    if (!table)
        return false;
    cInstallInitUI* form = new (std::nothrow) cInstallInitUI(&context);
    if (!form)
        return false;
    return RunJobForm(form, table->Get(0), 0, 0) == 1;
}

i32 RunInstallVerb(const char* programPath, const char* packagePath, u32 packageOffset)
{
    // The form and its job keep pointers to this context and the wizard works on it too, so it has
    // to live until both have ended.
    sInstallContext context;
    context.programPath.Assign(programPath ? programPath : "");
    context.packagePath.Assign(packagePath ? packagePath : "");
    context.packageOffset = packageOffset;
    if (!RunInstallInitForm(context))
        return 1;
    return RunInstallerWizard(context);
}
