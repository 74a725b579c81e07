// cJobForm: the shape shared by the install, uninstall and removal forms:
// a small modal form with a one-line status label at the top, whose job
// starts when the form is created; the form cannot be closed while the job
// runs and stops a job still running when it goes. The job talks to the
// form only through actions: questions are sent (the job waits for the
// answer), the end is posted.
#ifndef KV_APP_JOBFORM_H
#define KV_APP_JOBFORM_H

#include "base/job.h"
#include "widgets/form.h"
#include "widgets/static.h"

const i32 kJobFormWidth = 350;
const i32 kJobFormHeight = 110;

// Action codes between a form's job and the form.
enum : u32 {
    kJobActionEnd = 8,
    kJobActionLanguage = 9,
    kJobActionConfirm = 10,
    kJobActionRelease = 11,
};

// A question or the end of the job. Answers go to memory the job owns.
class cJobFormAction : public cChildElement::cSentChildAction {
public:
    i32 result;            // the end: the job's result
    u32* language;         // language: the preselected id in, the choice out
    u8* answer;            // confirm and release: the answer
    i32 stringIndex;       // confirm: the question's string
    _guardchar<char> path; // release: the file in question
    explicit cJobFormAction(u32 actionCode)
        : cSentChildAction(actionCode), result(0), language(0), answer(0), stringIndex(0)
    {
    }
};

class cJobForm : public cCustomForm {
public:
    cStaticElement statusLabel;
    cJob* job;

    cJobForm();
    ~cJobForm() override;
    void OnCreate() override;
    bool CanClose() override;

    // Called by the job's thread.
    bool AskLanguage(u32& language);
    bool Confirm(i32 stringIndex);
    // True to try again.
    bool AskRelease(const char* path);
    void PostEnd(i32 result);

    // The first line of a string of the form's table.
    void FirstLine(i32 index, _guardchar<char>& out);
};

// Runs a job form modally: over the parent's window when one is given,
// else on its own through the window maker. The form is taken in every
// case; answers its result, or fallback when there is no window maker.
i32 RunJobForm(cJobForm* form, const char* caption, cChildElement* parent, i32 fallback);

#endif
