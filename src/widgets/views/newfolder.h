// cNewFolderNameReqForm: the small modal form that asks for the name of a
// new folder: one edit field with a cue text and Accept and Cancel. It only
// collects the name, exactly as typed; the caller checks and creates it.
#ifndef KV_WIDGETS_VIEWS_NEWFOLDER_H
#define KV_WIDGETS_VIEWS_NEWFOLDER_H

#include "widgets/edit.h"
#include "widgets/form.h"
#include "widgets/toolbar.h"

// Entries of "uxal::filechoose" the form reads.
enum : i32 {
    kNewFolderTextCue = 0,
    kNewFolderTextAccept = 1,
    kNewFolderTextCancel = 2,
    kNewFolderTextCaption = 3,
    kNewFolderTextCount = 4,
};

enum : i32 {
    kNewFolderFormWidth = 250,
    kNewFolderFormHeight = 100,
};

class cNewFolderNameReqForm : public cCustomForm {
public:
    cEditChild nameField;
    cToolBarChild buttonBar;
    // The caller's text: the field's first content, then the accepted name.
    _guardchar<char>* text;

    cNewFolderNameReqForm();

    void OnCreate() override;
    bool HandleAction(cChildElement* sender, cChildAction* action) override;
    const char* GetResourceNamespace() override;
    void Init() override;
    bool OnCancel() override;
    bool OnOK() override;
    ~cNewFolderNameReqForm() override;

    // For tools that script the form: called when its window exists
    // (event 0) and after its first paint (event 1).
    static void (*observer)(cNewFolderNameReqForm* form, i32 event);
    bool OnCreated() override;
    void Paint(cCanvas* canvas) override;
    // The window's activation keeps the field's focus when it already has
    // it (the element base would move the focus to the form itself when
    // the activation arrives after the field took the focus).
    void OnActivate() override;
    u8 painted;

    // A string of the form's table, or the built-in English text.
    const char* Text(i32 id);
    // The pictures of Accept (0) and Cancel (1), shared by all such forms.
    static cPictureList& Pictures();
};

// Runs the form (a new one when form is null) modally over parent at
// 250 x 100; true only when Accept ended it, text then holding the name.
// False for a null parent or text, Cancel, the window closed, or a parent
// without a window.
bool RequestNewFolderName(cChildElement* parent, _guardchar<char>* text, cNewFolderNameReqForm* form);

#endif
