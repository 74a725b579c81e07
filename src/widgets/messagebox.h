// cMessageForm: the toolkit's modal message box - an icon, a bold first
// line, further plain lines and a button bar with OK or Yes and No. The
// five entry points build a form sized from the text, run it modally over
// the caller's window and return the answer.
#ifndef KV_WIDGETS_MESSAGEBOX_H
#define KV_WIDGETS_MESSAGEBOX_H

#include "form.h"
#include "static.h"
#include "toolbar.h"

enum : i32 {
    kMessageInfo = 0,
    kMessageQuestion = 1,
    kMessageWarning = 2,
    kMessageError = 3,
    kMessageButtonsOk = 0,
    kMessageButtonsYesNo = 1,
};

// Entries of "uxal::messages".
enum : i32 {
    kMessageTextOk = 0,
    kMessageTextYes = 1,
    kMessageTextNo = 2,
    kMessageTextInformation = 3,
    kMessageTextWarning = 4,
    kMessageTextError = 5,
    kMessageTextConfirm = 6,
    kMessageTextCount = 7,
};

class cMessageForm : public cCustomForm {
public:
    // One line of the text and the label that shows it; the label leaves
    // its parent before it goes.
    class cStrTokenItem : public cListItem {
    public:
        _guardchar<char> text;
        cStaticElement label;
        ~cStrTokenItem() override;
    };

    cStaticElement iconLabel;
    cToolBarChild buttonBar;
    sItemList lines;
    i32 iconKind;
    const char* caption;
    i32 buttons;
    i32 lineHeight;
    cFontObject* boldFont;

    cMessageForm(i32 kind, const char* captionText, i32 buttonSet);

    // For tools that script the box: called when a box's window exists
    // (event 0) and after its first paint (event 1).
    static void (*observer)(cMessageForm* form, i32 event);
    bool OnCreated() override;
    void Paint(cCanvas* canvas) override;
    u8 painted;

    void OnCreate() override;
    bool HandleAction(cChildElement* sender, cChildAction* action) override;
    const char* GetResourceNamespace() override;
    void Init() override;
    bool OnCancel() override;
    bool OnOK() override;
    ~cMessageForm() override;

    // A string of the form's table, or the built-in English text.
    const char* Text(i32 id);

    // False at once for a null parent or text; otherwise true when the
    // modal result is not 0 (also -1, when the parent has no window).
    static bool ShowMessage(cChildElement* parent, const char* text, const char* caption, i32 captionId, i32 iconKind,
                            i32 buttons);
    // The modal result (0 for a null parent or text, -1 when the parent has
    // no window).
    static i32 RunMessage(cChildElement* parent, const char* text, const char* caption, i32 captionId, i32 iconKind,
                          i32 buttons);
    // The form size ShowMessage asks for: {w, h}. lineCount and lineHeight
    // of the measured text; widest the widest line with the first line's
    // extra room.
    static void FormSize(i32 widest, i32 lineHeight, i32 lineCount, i32 size[2]);
    // The message pictures (buttons 0 and 1, icons 10 to 13).
    static cPictureList& Pictures();
};

bool ShowInfo(cChildElement* parent, const char* text, const char* caption);
bool ShowWarning(cChildElement* parent, const char* text, const char* caption);
bool ShowError(cChildElement* parent, const char* text, const char* caption);
// True only for Yes (or Enter).
bool AskYesNo(cChildElement* parent, const char* text, const char* caption);
bool AskWarningYesNo(cChildElement* parent, const char* text, const char* caption);

#endif
