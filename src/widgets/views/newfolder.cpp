/*
 * Runs a small modal form that edits a text owned by the caller. RequestNewFolderName gives the
 * form that text and starts the modal loop; OnCreate fills the field from it, and OnOK writes the
 * field back before it ends the loop with 1. Cancelling ends the loop with 0 and leaves the text
 * as it was. Clicks on the button bar arrive in HandleAction, which passes them to the same OnOK
 * and OnCancel.
 */
#include "newfolder.h"

#include "gui/theme/theme.h"

#include <new>

namespace {

const char* const kEnglish[kNewFolderTextCount] = {"Enter new folder name here", "Accept", "Cancel",
                                                   "Enter new folder name"};

enum : u32 {
    kThemeBarHeight = 7,
    kThemeBarBottomMargin = 8,
    kThemeBarRightMargin = 9,
    kAcceptImage = 77,
    kCancelImage = 78,
};

cPictureList g_newFolderPictures;

} // namespace

cPictureList& cNewFolderNameReqForm::Pictures()
{
    return g_newFolderPictures;
}

void (*cNewFolderNameReqForm::observer)(cNewFolderNameReqForm*, i32) = 0;

cNewFolderNameReqForm::cNewFolderNameReqForm() : text(0), painted(0) {}

cNewFolderNameReqForm::~cNewFolderNameReqForm()
{
    // The bar and the field are members of the form, so they must leave their parents before they
    // are destroyed with it.
    if (buttonBar.GetParent())
        buttonBar.GetParent()->RemoveChild(&buttonBar);
    if (nameField.GetParent())
        nameField.GetParent()->RemoveChild(&nameField);
}

const char* cNewFolderNameReqForm::GetResourceNamespace()
{
    return "uxal::filechoose";
}

const char* cNewFolderNameReqForm::Text(i32 id)
{
    const char* s = GetString(id);
    if (!s && id >= 0 && id < kNewFolderTextCount)
        s = kEnglish[id];
    return s ? s : "";
}

void cNewFolderNameReqForm::Init()
{
    cChildElement::Init();
    cPictureList& pics = Pictures();
    // The list is shared, so the first form that finds a theme fills it; without a theme it stays
    // empty and the next form tries again.
    if (!pics.Find(0)) {
        if (cUXTheme* theme = cUXTheme::Current()) {
            pics.SetBorrowed(0, theme->GetImage(kAcceptImage));
            pics.SetBorrowed(1, theme->GetImage(kCancelImage));
        }
    }
}

bool cNewFolderNameReqForm::OnCreated()
{
    bool ok = cCustomForm::OnCreated();
    if (observer)
        observer(this, 0);
    return ok;
}

void cNewFolderNameReqForm::Paint(cCanvas* canvas)
{
    cCustomForm::Paint(canvas);
    if (!painted) {
        painted = 1;
        if (observer)
            observer(this, 1);
    }
}

void cNewFolderNameReqForm::OnActivate()
{
    cChildElement* had = GetFocusedElement();
    cCustomForm::OnActivate();
    // Only an element inside the form gets the focus back; if the form itself or nothing had it,
    // the base's choice stands.
    if (had && had != this && IsAncestorOf(had) && GetFocusedElement() != had)
        SetFocus(had);
}

void cNewFolderNameReqForm::OnCreate()
{
    cCustomForm::OnCreate();
    Init();
    cPanelChild* panel = GetClientPanel();
    panel->AddChild(&nameField, 5, 0, -11, 20);
    nameField.SetCueText(Text(kNewFolderTextCue));
    if (text && text->Get() && *text->Get())
        nameField.SetText(text->Get(), -1);
    // A provisional place: the buttons must be set before their total width can be measured, and
    // the second AddChild below uses that width.
    AddChild(&buttonBar, 0, 0, 1, 24);
    buttonBar.SetTransparent(true);
    buttonBar.SetButtonImage(0, &Pictures());
    buttonBar.SetButton(1, Text(kNewFolderTextAccept), 0);
    buttonBar.SetButton(2, Text(kNewFolderTextCancel), 1);
    cUXTheme* theme = cUXTheme::Current();
    const i32 m7 = theme ? (i32)theme->GetMetric(kThemeBarHeight, 0) : 0;
    const i32 m8 = theme ? (i32)theme->GetMetric(kThemeBarBottomMargin, 0) : 0;
    const i32 m9 = theme ? (i32)theme->GetMetric(kThemeBarRightMargin, 0) : 0;
    const i32 w = buttonBar.GetButtonsWidth();
    AddChild(&buttonBar, -m9 - w, -(m7 + 1) - m8, w, m7);
    nameField.TakeFocus();
}

bool cNewFolderNameReqForm::HandleAction(cChildElement* sender, cChildAction* action)
{
    if (sender == &buttonBar && action && action->code == kActionToolButton) {
        u32 id = static_cast<cToolBarChild::cTbButtonAction*>(action)->id;
        if (id == 1)
            OnOK();
        else if (id == 2)
            OnCancel();
    }
    return cCustomForm::HandleAction(sender, action);
}

bool cNewFolderNameReqForm::OnOK()
{
    const char* typed = nameField.GetText();
    // An empty name does not end the form; the user is put back into the field.
    if (!typed || !*typed) {
        nameField.TakeFocus();
        return false;
    }
    if (text)
        text->Assign(typed);
    EndModal(1);
    return true;
}

bool cNewFolderNameReqForm::OnCancel()
{
    EndModal(0);
    return true;
}

bool RequestNewFolderName(cChildElement* parent, _guardchar<char>* text, cNewFolderNameReqForm* form)
{
    if (!parent || !text) {
        // The form passed in belongs to this call even when it fails early, so the caller must not
        // delete it afterwards.
        delete form;
        return false;
    }
    if (!form)
        form = new (std::nothrow) cNewFolderNameReqForm;
    if (!form)
        return false;
    form->text = text;
    const char* caption = form->GetStringVia(parent, kNewFolderTextCaption);
    if (!caption)
        caption = kEnglish[kNewFolderTextCaption];
    // The window layer owns and deletes the form from here on.
    return parent->RunModal(caption, kNewFolderFormWidth, kNewFolderFormHeight, form, false) == 1;
}
