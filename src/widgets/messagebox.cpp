/*
 * Builds a message box from a text, runs it modally and turns the closing button or key into a
 * result. RunMessage splits and measures the text through the parent, because the form's size must
 * be known before its window exists, and hands the filled form to RunModal. OnCreate then places
 * the prepared lines, the icon and the buttons. Clicks arrive in HandleAction and share OnOK and
 * OnCancel with the keys; the value these give to EndModal is what the callers test.
 */
#include "messagebox.h"

#include "gui/fonts/uifonts.h"
#include "gui/theme/theme.h"

#include <new>
#include <string.h>

namespace {

// The English texts, for a window whose store lacks the table.
const char* const kEnglish[kMessageTextCount] = {"Ok", "Yes", "No", "Information", "Warning", "Error", "Confirm"};

// The kTheme entries are indices for the theme's GetMetric and GetColour, the rest are pixels.
// kFirstLineExtra is the further indent of the first line beside the icon: its label starts at 42,
// the others at 5.
enum : u32 {
    kThemeBarHeight = 7,
    kThemeBarBottomMargin = 8,
    kThemeBarRightMargin = 9,
    kThemeLineTextColour = 61,
    kFirstLineExtra = 37,
    kEmptyFormW = 30,
    kEmptyFormH = 105,
};

// One list serves every message box; the first Init fills it with pictures borrowed from the
// theme.
cPictureList g_messagePictures;

} // namespace

cPictureList& cMessageForm::Pictures()
{
    return g_messagePictures;
}

cMessageForm::cStrTokenItem::~cStrTokenItem()
{
    if (cChildElement* p = label.GetParent())
        p->RemoveChild(&label);
}

// A kind outside 0 to 3 becomes 0, since only pictures 10 to 13 are icons. The caption is kept as
// a pointer, not copied, so its text must stay valid while the form uses it.
cMessageForm::cMessageForm(i32 kind, const char* captionText, i32 buttonSet)
    : iconKind(kind < 0 || kind > 3 ? 0 : kind), caption(captionText), buttons(buttonSet), lineHeight(0), boldFont(0),
      painted(0)
{
}

void (*cMessageForm::observer)(cMessageForm*, i32) = 0;

bool cMessageForm::OnCreated()
{
    bool ok = cCustomForm::OnCreated();
    if (observer)
        observer(this, 0);
    return ok;
}

void cMessageForm::Paint(cCanvas* canvas)
{
    cCustomForm::Paint(canvas);
    // The flag is set before the call, so a paint caused by the observer does not report event 1
    // again.
    if (!painted) {
        painted = 1;
        if (observer)
            observer(this, 1);
    }
}

// The labels and the bar are members and are destroyed before the base class, so they leave their
// parents here, while the element tree is still whole.
cMessageForm::~cMessageForm()
{
    ListDeleteAll(lines);
    if (buttonBar.GetParent())
        buttonBar.GetParent()->RemoveChild(&buttonBar);
    if (iconLabel.GetParent())
        iconLabel.GetParent()->RemoveChild(&iconLabel);
}

const char* cMessageForm::GetResourceNamespace()
{
    return "uxal::messages";
}

const char* cMessageForm::Text(i32 id)
{
    const char* s = GetString(id);
    if (!s && id >= 0 && id < kMessageTextCount)
        s = kEnglish[id];
    return s ? s : "";
}

void cMessageForm::Init()
{
    cCustomForm::Init();
    cPictureList& pics = Pictures();
    // Picture 0 marks the list as filled, so later boxes skip this. Theme images 73 to 76 become
    // icons 10 to 13 in the order of the kMessage kinds.
    if (!pics.Find(0)) {
        cUXTheme* theme = cUXTheme::Current();
        pics.SetBorrowed(0, theme->GetImage(77));
        pics.SetBorrowed(1, theme->GetImage(78));
        for (i32 i = 0; i < 4; ++i)
            pics.SetBorrowed(10 + i, theme->GetImage(73 + i));
    }
}

void cMessageForm::OnCreate()
{
    cCustomForm::OnCreate();
    Init();
    cUXTheme* theme = cUXTheme::Current();
    const u32 panelColour = theme->GetColour(0);
    cPanelChild* panel = GetClientPanel();
    const i32 pw = panel->GetWidth();
    // Further lines start at 42, below the icon row of 29, and step by one and a half line heights
    // cut to whole pixels. With a line height of 13 the first label sits at (29 - 13) / 2 = 8 and
    // the others at 42, 61 and 80.
    i32 y = 42;
    bool first = true;
    for (cListItem* it = lines.first; it; it = it->next) {
        cStrTokenItem* line = static_cast<cStrTokenItem*>(it);
        if (first) {
            panel->AddChild(&line->label, 42, (29 - lineHeight) / 2, pw - 47, lineHeight + 2);
            line->label.SetColours(theme->GetColour(kThemeLineTextColour), panelColour, panelColour);
            line->label.SetText(line->text.text ? line->text.text : "", kLabelAlignLeft, true);
            if (boldFont)
                line->label.SetFont(boldFont);
            first = false;
        } else {
            panel->AddChild(&line->label, 5, y, pw - 10, lineHeight + 2);
            line->label.SetBkColour(panelColour);
            line->label.SetFrameColour(panelColour);
            line->label.SetText(line->text.text ? line->text.text : "", kLabelAlignLeft, true);
            y += (i32)(lineHeight * 1.5);
        }
    }
    // The bar's width is known only after its buttons are set, so it goes in with a width of 1 and
    // is placed again below with the measured one.
    AddChild(&buttonBar, 0, 0, 1, 24);
    buttonBar.SetTransparent(true);
    buttonBar.SetButtonImage(0, &Pictures());
    if (buttons == kMessageButtonsYesNo) {
        buttonBar.SetButton(1, Text(kMessageTextYes), 0);
        buttonBar.SetButton(2, Text(kMessageTextNo), 1);
    } else {
        buttonBar.SetButton(1, Text(kMessageTextOk), 0);
    }
    const i32 bw = buttonBar.GetButtonsWidth();
    const i32 m7 = (i32)theme->GetMetric(kThemeBarHeight, 0);
    const i32 m8 = (i32)theme->GetMetric(kThemeBarBottomMargin, 0);
    const i32 m9 = (i32)theme->GetMetric(kThemeBarRightMargin, 0);
    AddChild(&buttonBar, -m9 - bw, -m7 - 1 - m8, bw, m7);
    panel->AddChild(&iconLabel, 5, 0, 33, 29);
    iconLabel.SetPicture(Pictures().Find(10 + iconKind), false);
    iconLabel.SetBkColour(panelColour);
    iconLabel.SetFrameColour(panelColour);
}

// The ids are those OnCreate gave the buttons: 1 for Ok or Yes, 2 for No. The code is checked
// before the cast, because only a tool button action carries an id.
bool cMessageForm::HandleAction(cChildElement* sender, cChildAction* action)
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

bool cMessageForm::OnOK()
{
    EndModal(1);
    return true;
}

// Escape ends here in a box with only an Ok button too, so such a box can also return 0.
bool cMessageForm::OnCancel()
{
    EndModal(0);
    return true;
}

// Uses the same 1.5 line step as OnCreate. A widest line of 200 and three lines of 13 give 230 by
// 58 + 115 = 173.
void cMessageForm::FormSize(i32 widest, i32 height, i32 lineCount, i32 size[2])
{
    if (lineCount <= 0) {
        size[0] = kEmptyFormW;
        size[1] = kEmptyFormH;
        return;
    }
    size[0] = widest + 30;
    size[1] = (i32)((double)height * lineCount * 1.5) + 115;
}

i32 cMessageForm::RunMessage(cChildElement* parent, const char* text, const char* caption, i32 captionId, i32 iconKind,
                             i32 buttons)
{
    if (!parent || !text)
        return 0;
    cMessageForm* form = new (std::nothrow) cMessageForm(iconKind, caption, buttons);
    if (!form)
        return 0;
    // A caption passed in wins, then the string found through the parent, then the built-in
    // English one. An id outside the table leaves the caption null.
    if (!form->caption) {
        form->caption = form->GetStringVia(parent, captionId);
        if (!form->caption && captionId >= 0 && captionId < kMessageTextCount)
            form->caption = kEnglish[captionId];
    }
    cFontObject* regular = parent->CreateFont(5, 13, GetDefaultFontFamily(), false, false, false);
    form->boldFont = parent->CreateFont(6, 13, GetDefaultFontFamily(), true, false, false);
    i32 widest = 0, count = 0;
    const char* p = text;
    // Empty lines between others are kept, but a final line feed adds none: "a\n\nb" gives three
    // lines, "a\n" one. An empty text gives no lines and the fixed small form.
    while (*p) {
        const char* end = strchr(p, '\n');
        size_t n = end ? (size_t)(end - p) : strlen(p);
        cStrTokenItem* line = new (std::nothrow) cStrTokenItem;
        if (!line)
            break;
        line->text.AssignN(p, (u64)n);
        if (!line->text.text)
            line->text.Assign("");
        ListAppend(form->lines, line);
        i32 size[2] = {0, 0};
        // The first line is measured in bold, as it will be shown, with its extra indent. The
        // tallest line sets the height for all of them.
        if (parent->MeasureText(line->text.text ? line->text.text : "", size, count == 0 ? form->boldFont : regular)) {
            i32 w = size[0] + (count == 0 ? (i32)kFirstLineExtra : 0);
            if (w > widest)
                widest = w;
            if (size[1] > form->lineHeight)
                form->lineHeight = size[1];
        }
        ++count;
        if (!end)
            break;
        p = end + 1;
    }
    i32 size[2];
    FormSize(widest, form->lineHeight, count, size);
    // The window layer owns and deletes the form from here on.
    const char* title = form->caption;
    return parent->RunModal(title, size[0], size[1], form, false);
}

bool cMessageForm::ShowMessage(cChildElement* parent, const char* text, const char* caption, i32 captionId,
                               i32 iconKind, i32 buttons)
{
    if (!parent || !text)
        return false;
    return RunMessage(parent, text, caption, captionId, iconKind, buttons) != 0;
}

bool ShowInfo(cChildElement* parent, const char* text, const char* caption)
{
    return cMessageForm::ShowMessage(parent, text, caption, kMessageTextInformation, kMessageInfo, kMessageButtonsOk);
}

bool ShowWarning(cChildElement* parent, const char* text, const char* caption)
{
    return cMessageForm::ShowMessage(parent, text, caption, kMessageTextWarning, kMessageWarning, kMessageButtonsOk);
}

bool ShowError(cChildElement* parent, const char* text, const char* caption)
{
    return cMessageForm::ShowMessage(parent, text, caption, kMessageTextError, kMessageError, kMessageButtonsOk);
}

// Compares with 1 rather than testing for non-zero, so the -1 of a parent without a window does
// not count as Yes.
bool AskYesNo(cChildElement* parent, const char* text, const char* caption)
{
    return cMessageForm::RunMessage(parent, text, caption, kMessageTextConfirm, kMessageQuestion,
                                    kMessageButtonsYesNo) == 1;
}

bool AskWarningYesNo(cChildElement* parent, const char* text, const char* caption)
{
    return cMessageForm::RunMessage(parent, text, caption, kMessageTextConfirm, kMessageWarning,
                                    kMessageButtonsYesNo) == 1;
}
