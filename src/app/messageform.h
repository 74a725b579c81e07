// cWLMsgForm: a small carrier window for verbs that must tell the user
// something before any window of their own exists. It shows a one-line
// status text and, once its window is up, opens the toolkit's message box
// of the requested kind over itself and ends with the box's answer.
#ifndef KV_APP_MESSAGEFORM_H
#define KV_APP_MESSAGEFORM_H

#include "widgets/form.h"
#include "widgets/static.h"

#define KV_MESSAGE_FORM_TABLE "zudo::resp"

// The kinds of message.
enum : u32 {
    kMessageFormInfo = 1,
    kMessageFormError = 2,
    kMessageFormWarning = 3,
    kMessageFormAskWarning = 4, // a warning question with Yes and No
};

const i32 kMessageFormWidth = 350;
const i32 kMessageFormHeight = 110;

class cWLMsgForm : public cCustomForm {
public:
    cStaticElement statusLabel;
    u32 kind;

    cWLMsgForm(u32 messageKind, const char* message);
    void OnCreate() override;
    bool HandleAction(cChildElement* sender, cChildAction* action) override;
    ~cWLMsgForm() override;
    const char* GetResourceNamespace() override;
};

// Runs the carrier modally (no parent window, not resizable) and answers
// its result: 1 only when a kind 4 question was answered Yes. 0 without
// the "zudo::resp" table or a window maker (nothing is shown then).
i32 RunMessageForm(u32 kind, const char* text);

void ShowInfoMessage(const char* text);
void ShowErrorMessage(const char* text);

#endif
