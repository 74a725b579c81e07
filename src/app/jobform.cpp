/*
 * Puts a small modal window in front of a job and carries the job's questions to it. Creation sets
 * up the label and starts the job. The asking methods hand pointers to the caller's memory to the
 * form inside an action and read the answer once SendAction returns, and PostEnd posts the result
 * without waiting. The destructor stops the job before it takes the label away.
 */
#include "jobform.h"

#include "gui/platform/application.h"

#include <new>
#include <string.h>

namespace {

const u32 kLabelTextColour = 0x00655654;
const u32 kLabelBackColour = 0x00FFFFFF;
const i32 kLabelWidth = 340;
const i32 kLabelHeight = 16;
// How long a stopping form waits for its job.
const i32 kStopTimeoutMs = 10000;

} // namespace

cJobForm::cJobForm() : job(0) {}

cJobForm::~cJobForm()
{
    if (job) {
        job->Stop(kStopTimeoutMs);
        delete job;
        job = 0;
    }
    if (statusLabel.GetParent())
        statusLabel.GetParent()->RemoveChild(&statusLabel);
}

void cJobForm::OnCreate()
{
    cCustomForm::OnCreate();
    GetClientPanel()->AddChild(&statusLabel, 0, 0, kLabelWidth, kLabelHeight);
    statusLabel.SetText(GetString(1), kLabelAlignCentre, false);
    statusLabel.SetColours(kLabelTextColour, kLabelBackColour, kLabelBackColour);
    // Without a started job no end action would ever arrive, so the form ends at once with result
    // 0.
    if (!job || !job->Start())
        EndModal(0);
}

bool cJobForm::CanClose()
{
    return !job || !job->IsRunning();
}

bool cJobForm::AskLanguage(u32& language)
{
    cJobFormAction* a = new (std::nothrow) cJobFormAction(kJobActionLanguage);
    if (!a)
        return false;
    a->language = &language;
    return SendAction(a);
}

bool cJobForm::Confirm(i32 stringIndex)
{
    u8 answer = 0;
    cJobFormAction* a = new (std::nothrow) cJobFormAction(kJobActionConfirm);
    if (!a)
        return false;
    a->answer = &answer;
    a->stringIndex = stringIndex;
    // Anything but exactly 1 counts as no, and so does an action that could not be made or sent.
    return SendAction(a) && answer == 1;
}

bool cJobForm::AskRelease(const char* path)
{
    // Starts as giving up, so a question that gets no answer ends the retries.
    u8 giveUp = 1;
    cJobFormAction* a = new (std::nothrow) cJobFormAction(kJobActionRelease);
    if (!a)
        return false;
    a->answer = &giveUp;
    a->path.Assign(path);
    return SendAction(a) && giveUp == 0;
}

void cJobForm::PostEnd(i32 result)
{
    cJobFormAction* a = new (std::nothrow) cJobFormAction(kJobActionEnd);
    if (!a)
        return;
    a->result = result;
    PostAction(a);
}

void cJobForm::FirstLine(i32 index, _guardchar<char>& out)
{
    const char* str = GetString(index);
    out.Free();
    if (!str)
        return;
    const char* end = strchr(str, '\n');
    if (end)
        out.AssignN(str, (u64)(end - str));
    else
        out.Assign(str);
}

i32 RunJobForm(cJobForm* form, const char* caption, cChildElement* parent, i32 fallback)
{
    if (!form)
        return fallback;
    if (parent)
        return parent->RunModal(caption, kJobFormWidth, kJobFormHeight, form, false);
    cUXApplication* app = cUXApplication::Instance();
    cWindowMaker* maker = app ? app->GetWindowMaker() : 0;
    // Nobody else takes the form on this path, so it is deleted here.
    if (!maker) {
        delete form;
        return fallback;
    }
    return maker->RunModalForm(caption, kJobFormWidth, kJobFormHeight, form, 0, false);
}
