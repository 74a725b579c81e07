/*
 * Lets the user pick one of a package's languages in a modal window and builds the web address
 * behind that window's link. SelectLanguage answers empty and one-entry lists itself; otherwise it
 * runs a form whose OnCreate fills the grid and whose HandleAction turns a new selection into an
 * application-wide language switch. The result travels through EndModal as one number, with 0 kept
 * for a cancel. The grid works on its own copy of the ids, but the form holds just a pointer to
 * the list, which must therefore stay alive until the window is created.
 */
#include "langselect.h"

#include "app/appfonts.h"
#include "app/applang.h"
#include "app/programconfig.h"
#include "base/desktopopen.h"
#include "gui/canvas/canvas.h"
#include "gui/lang/langpack.h"
#include "gui/lang/langswitch.h"
#include "gui/lang/stringtable.h"
#include "gui/platform/application.h"
#include "gui/platform/windowmaker.h"
#include "widgets/focusmark.h"
#include "widgets/messagebox.h"

#include <new>
#include <string.h>

namespace {

// Colours, 0x00BBGGRR.
const u32 kWindowColour = 0x00E7E7E7;
const u32 kHeadingColour = 0x00655654;
const u32 kPanelColour = 0x00FFFFFF;
const u32 kPanelFrameColour = 0x00DBCAC7;
const u32 kCellColour = 0x00FFFFFF;
const u32 kSelectedCellColour = 0x00F4E8DD;
const u32 kSelectedCellFrame = 0x00DFCAB7;
const u32 kLinkColour = 0x00A03030;

// Strings of "zudo::langs".
enum : i32 {
    kLangTextTitle = 0,
    kLangTextPrompt = 1,
    kLangTextStart = 2,
    kLangTextCancel = 3,
    kLangTextOthers = 4,
};

// The grid's codes and the button's click.
const u32 kClickCode = 0;

// A null list counts as empty, so callers need no check of their own before they read list->first.
u32 CountIds(const sPkgLanguageList* list)
{
    u32 n = 0;
    for (const sPkgLanguageNode* p = list ? list->first : 0; p; p = p->next)
        ++n;
    return n;
}

// The characters that may stand unescaped in a URL. Fixed ranges keep the answer independent of
// the locale, and UTF-8 bytes from 0x80 up fall outside them, so they get escaped.
bool IsUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

} // namespace

// ---- cLangsGrid -----------------------------------------------------------------

cLangsGrid::cLangsGrid() : ids(0), idCount(0) {}

cLangsGrid::~cLangsGrid()
{
    delete[] ids;
}

// The old ids go first, so a failed allocation leaves an empty grid and not the previous
// languages. idCount grows along with the fill and ends at the number of ids written.
bool cLangsGrid::SetLanguages(const sPkgLanguageList* list)
{
    delete[] ids;
    ids = 0;
    idCount = 0;
    const u32 n = CountIds(list);
    if (n) {
        ids = new (std::nothrow) u32[n];
        if (!ids)
            return false;
        for (const sPkgLanguageNode* p = list->first; p; p = p->next)
            ids[idCount++] = p->language;
    }
    // The layout depends on GetCellCount, which answers from idCount, so it is renewed after the
    // count is final.
    UpdateLayout(true);
    return true;
}

// Both an index of -1 and one past the end give 13, which lies above kLastLanguageId; one
// comparison with that limit is then enough for the callers.
u32 cLangsGrid::GetLanguageAt(i32 index) const
{
    return index >= 0 && index < idCount ? ids[index] : kNoLanguageChoice;
}

// Gives the first cell when an id occurs twice, and -1 when it is not there.
i32 cLangsGrid::IndexOf(u32 id) const
{
    for (i32 i = 0; i < idCount; ++i)
        if (ids[i] == id)
            return i;
    return -1;
}

void cLangsGrid::PaintCell(cCanvas* canvas, i32 index, bool selected)
{
    if (index < 0 || index >= idCount)
        return;
    const i32 cell[4] = {0, 0, GetCellWidth(), kLangCellHeight};
    const u32 fill = selected ? kSelectedCellColour : kCellColour;
    // An unselected cell gets a frame in its fill colour, so no frame shows.
    canvas->FillRect(cell, fill, selected ? kSelectedCellFrame : fill);
    // A language without a name keeps its cell, filled but blank, so the indexes of the others do
    // not shift.
    const char* name = GetLanguageName((i32)ids[index]);
    if (!name || !*name)
        return;
    if (cFontObject* font = GetTitleFont())
        canvas->SetFont(font);
    i32 size[2] = {0, 0};
    canvas->MeasureTextUtf8(name, -1, size);
    canvas->SetTextColours(kHeadingColour, fill);
    // Centred both ways: a text 80 wide and 16 high in a cell 300 by 30 starts at 110, 7.
    canvas->DrawTextUtf8((cell[2] - size[0]) / 2, (cell[3] - size[1]) / 2, true, name, -1);
    // The keyboard's place: the chosen cell, inside its frame.
    if (selected && HasFocus())
        DrawFocusMark(canvas, 2, 2, cell[2] - 4, cell[3] - 4);
}

// PaintCell draws the focus mark by HasFocus, so a change of focus has to repaint the grid even
// though the selection stays the same.
void cLangsGrid::OnGotFocus(u8 a, u8 b)
{
    cSimpleGridChild::OnGotFocus(a, b);
    Invalidate(0);
}

void cLangsGrid::OnLostFocus(u8 a, u8 b)
{
    cSimpleGridChild::OnLostFocus(a, b);
    Invalidate(0);
}

void cLangsGrid::Init()
{
    cSimpleGridChild::Init();
    // No content width of its own: the one column is as wide as the area
    // beside the vertical bar, so no horizontal bar ever shows.
    SetContentWidth(0);
}

i32 cLangsGrid::GetCellWidth()
{
    i32 size[2] = {0, 0};
    GetClientSize(size);
    return size[0];
}

i32 cLangsGrid::GetCellHeight()
{
    return kLangCellHeight;
}

i32 cLangsGrid::GetCellCount()
{
    return idCount;
}

i32 cLangsGrid::GetGap()
{
    return 0;
}

i32 cLangsGrid::GetMaxColumnGap()
{
    return 0;
}

// ---- cLangSelectionForm -------------------------------------------------------------

void (*cLangSelectionForm::observer)(cLangSelectionForm* form, i32 event) = 0;

// A null or empty product leaves productName unset, which PlaceLink takes as the sign to make no
// link.
cLangSelectionForm::cLangSelectionForm(const sPkgLanguageList* list, u32 preselectedId, const char* product)
    : languages(list), preselected(preselectedId), painted(0)
{
    if (product && *product)
        productName.Assign(product);
}

// The parts are members, destroyed before the base class's destructor runs, so they are taken out
// of the tree while they still exist. The grid leaves before the panel that holds it. A part may
// have no parent, such as the link when there is no product name.
cLangSelectionForm::~cLangSelectionForm()
{
    cChildElement* parts[] = {&startButton, &link, &grid, &panel};
    for (cChildElement* e : parts)
        if (e->GetParent())
            e->GetParent()->RemoveChild(e);
}

const char* cLangSelectionForm::GetResourceNamespace()
{
    return KV_LANG_SELECT_TABLE;
}

void cLangSelectionForm::OnCreate()
{
    cChildElement::OnCreate();
    Init();
    SetBkColour(kWindowColour);
    AddChild(&panel, 15, 85, -31, 230);
    panel.SetColours(kPanelColour, kPanelFrameColour);
    grid.SetLanguages(languages);
    panel.AddChild(&grid, 8, 10, -17, -21);
    grid.SetBkColour(kPanelColour);
    grid.UpdateLayout(false);
    // The link at the bottom left comes before Start at the bottom right in
    // the keyboard's tab order.
    PlaceLink();
    AddChild(&startButton, -116, 330, 100, 26);
    const char* start = GetString(kLangTextStart);
    startButton.SetText(start ? start : "", (i64)-1, false);
    // The search needs the ids SetLanguages copied above. With the list 3, 0, 7 a preselected 7
    // gives cell 2; an id that is not in the list selects nothing here.
    const i32 at = grid.IndexOf(preselected);
    if (at >= 0) {
        grid.SetSelected(at, false);
        grid.EnsureVisible(at);
    }
    grid.TakeFocus();
}

// Runs at creation and again after each preview switch, because both the text and its width depend
// on the language.
void cLangSelectionForm::PlaceLink()
{
    if (!productName.Get())
        return;
    const char* text = GetString(kLangTextOthers);
    // The hidden link stays a child, so a later switch to a language that has the text can show it
    // again.
    if (!text || text[0] == '-') {
        if (link.GetParent())
            link.Hide(true);
        return;
    }
    link.SetText(text, kLabelAlignLeft, false);
    i32 size[2] = {0, 0};
    if (!link.GetParent()) {
        // Measured once it is in the tree, where the window's fonts are.
        AddChild(&link, 15, 335, 1, 1);
        link.SetColours(kLinkColour, kWindowColour, kWindowColour);
        link.SetFocusable(true);
        link.SetTabStop(true);
    }
    link.GetPreferredSize(size);
    // Gives the link its measured size, replacing the 1 by 1 it was first added with; this also
    // resizes it after a language switch.
    AddChild(&link, 15, 335, size[0], size[1]);
    link.Show(true);
    link.Invalidate(0);
}

void cLangSelectionForm::PaintContent(cCanvas* canvas)
{
    const i32 all[4] = {0, 0, GetWidth(), GetHeight()};
    canvas->FillRect(all, kWindowColour, kWindowColour);
    struct sHeading {
        i32 id;
        cFontObject* font;
        i32 baseline;
    } headings[] = {
        {kLangTextTitle, GetHugeFont(), 25},
        {kLangTextPrompt, GetNormalFont(), 55},
    };
    canvas->SetTextColours(kHeadingColour, kWindowColour);
    // A heading whose string or font is absent is skipped without losing the other. Its top lies
    // four fifths of the text height above the baseline: height 20 at baseline 25 gives 25 - 20 +
    // 4 = 9, so the box reaches a fifth of its height below.
    for (const sHeading& h : headings) {
        const char* text = GetString(h.id);
        if (!text || !h.font)
            continue;
        canvas->SetFont(h.font);
        i32 size[2] = {0, 0};
        canvas->MeasureTextUtf8(text, -1, size);
        // The text's line sits at the baseline: its box ends there.
        canvas->DrawTextUtf8((GetWidth() - size[0]) / 2, h.baseline - size[1] + size[1] / 5, true, text, -1);
    }
    // The flag is set before the call, so a repaint caused by the observer cannot report the first
    // paint again.
    if (!painted) {
        painted = 1;
        if (observer)
            observer(this, 1);
    }
}

void cLangSelectionForm::OnActivate()
{
    // The window itself never keeps the focus (arrows would then walk to
    // the button instead of the grid): an activation that leaves it there
    // gives it back to the element that had it, or to the grid.
    cChildElement* before = GetFocusedElement();
    cChildElement::OnActivate();
    cChildElement* now = GetFocusedElement();
    if (!now || now == this)
        SetFocus(before && before != this ? before : &grid);
}

// Plain Escape and Enter are taken before the base class sees them, so Enter accepts the grid's
// selection even while the link has the focus. With Shift, Ctrl or Alt held they pass on.
bool cLangSelectionForm::DispatchKeyDown(u32 key, bool shift, bool ctrl, bool alt)
{
    if (!shift && !ctrl && !alt) {
        if (key == kKeyEscape) {
            AskCancel();
            return true;
        }
        if (key == kKeyEnter) {
            Accept();
            return true;
        }
    }
    return cChildElement::DispatchKeyDown(key, shift, ctrl, alt);
}

void cLangSelectionForm::Accept()
{
    const u32 id = grid.GetLanguageAt(grid.GetSelected());
    // The added 1 keeps language 0 apart from a cancel: it ends the window with 1. Without a
    // selected language the id is 13 and the window stays open.
    if (id <= kLastLanguageId)
        EndModal((i32)id + 1);
}

void cLangSelectionForm::AskCancel()
{
    const char* question = GetString(kLangTextCancel);
    if (AskYesNo(this, question ? question : "", 0))
        EndModal(0);
}

void cLangSelectionForm::OpenOptionsPage()
{
    _guardchar<char> pattern;
    cUXAppFullConfig* config = GetProgramConfig();
    // The default steps in when there is no configuration or no stored pattern. A stored pattern
    // that MakeLangOptionsUrl refuses is not replaced by it; then nothing opens.
    if (!config || !config->GetString(KV_LANG_PAGE_KEY, pattern) || !pattern.Get())
        pattern.Assign(KV_LANG_PAGE_DEFAULT);
    _guardchar<char> address;
    if (MakeLangOptionsUrl(pattern.Get(), productName.Get(), address))
        OpenUrl(address.Get());
}

bool cLangSelectionForm::HandleAction(cChildElement* sender, cChildAction* action)
{
    if (!action)
        return cChildElement::HandleAction(sender, action);
    if (sender == &grid && action->code == kGridActionSelect) {
        const u32 id = grid.GetLanguageAt(grid.GetSelected());
        // Selecting the language already in use does no work, and neither does a selection without
        // a valid id.
        if (id <= kLastLanguageId && id != GetLanguage()) {
            // The switch comes first, since the strings fetched after it must be in the new
            // language. The button and the link hold their own text and are set again; the
            // headings are fetched at each paint, so a repaint is enough.
            SetAppLanguage(id);
            const char* start = GetString(kLangTextStart);
            startButton.SetText(start ? start : "", (i64)-1, true);
            PlaceLink();
            Invalidate(0);
            if (observer)
                observer(this, 2);
        }
        return true;
    }
    if ((sender == &grid && action->code == kGridActionActivate) ||
        (sender == &startButton && action->code == kClickCode)) {
        Accept();
        return true;
    }
    if (sender == &link && action->code == kClickCode) {
        OpenOptionsPage();
        return true;
    }
    return cChildElement::HandleAction(sender, action);
}

// ---- running it -------------------------------------------------------------------

u32 SelectLanguage(const sPkgLanguageList* list, u32 preselectedId, const char* productName, cChildElement* parent)
{
    const u32 n = CountIds(list);
    if (n == 0)
        return kNoLanguageChoice;
    if (n == 1)
        return list->first->language;
    cLangSelectionForm* form = new (std::nothrow) cLangSelectionForm(list, preselectedId, productName);
    if (!form)
        return kNoLanguageChoice;
    // Every top-level window has a title for the window manager and the
    // task bar: the product's name, else the window's heading.
    const char* title = productName && *productName ? productName : 0;
    if (!title) {
        const sStringArray* table = GetUIStringStore().FindTable("zudo::langs");
        title = table ? table->Get(kLangTextTitle) : 0;
    }
    if (!title)
        title = "";
    i32 r;
    if (parent) {
        r = parent->RunModal(title, kLangSelectWidthOver, kLangSelectHeight, form, false);
    } else {
        cUXApplication* app = cUXApplication::Instance();
        cWindowMaker* maker = app ? app->GetWindowMaker() : 0;
        if (!maker) {
            // The form is deleted here because it was not handed to a modal run.
            delete form;
            return kNoLanguageChoice;
        }
        r = maker->RunModalForm(title, kLangSelectWidth, kLangSelectHeight, form, 0, false);
    }
    // 0 is a cancel or a closed window, below 0 no window at all.
    if (r <= 0 || (u32)(r - 1) > kLastLanguageId)
        return kNoLanguageChoice;
    // Takes off the 1 that Accept added: 1 becomes language 0 and 13 becomes 12, the last one.
    return (u32)(r - 1);
}

// Checks the whole pattern before building anything. out is emptied first, so after a refusal it
// holds no earlier address.
bool MakeLangOptionsUrl(const char* pattern, const char* product, _guardchar<char>& out)
{
    out.Free();
    if (!pattern)
        return false;
    const char* at = 0;
    for (const char* p = pattern; *p; ++p) {
        if (*p != '%')
            continue;
        // A "%" at the very end is refused too: p[1] is then the terminator, so nothing is read
        // beyond the string. A second "%s" fails because at is already set.
        if (p[1] != 's' || at)
            return false;
        at = p++;
    }
    if (!at)
        return false;
    static const char hex[] = "0123456789ABCDEF";
    _growbuf<char, 256> text;
    bool ok = text.Append(pattern, (i64)(at - pattern));
    // Bytes are read unsigned so that the shift gives 0 to 15 as an index into hex. A space
    // becomes %20, and the UTF-8 pair C3 A9 becomes %C3%A9. A null product adds nothing.
    for (const unsigned char* p = (const unsigned char*)(product ? product : ""); ok && *p; ++p) {
        if (IsUnreserved(*p)) {
            ok = text.Push((char)*p);
        } else {
            const char escaped[3] = {'%', hex[*p >> 4], hex[*p & 15]};
            ok = text.Append(escaped, 3);
        }
    }
    // Goes on behind the two characters of "%s"; an append that failed earlier skips the rest.
    ok = ok && text.Append(at + 2, (i64)strlen(at + 2)) && text.Push('\0');
    if (!ok)
        return false;
    out.Assign(text.data);
    return out.Get() != 0;
}
