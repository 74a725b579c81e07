// The property sheet's sections and their headers, the placing of rows,
// the column split, painting, the translation of the row elements'
// notifications into the sheet's action codes, collapsing and the Up and
// Down keys.
#include "propsheet.h"

#include "gui/theme/theme.h"

namespace {

cUXTheme* Theme()
{
    return cUXTheme::Current();
}

u32 ThemeColour(u32 index)
{
    cUXTheme* theme = Theme();
    return theme ? theme->GetColour(index) : 0;
}

cPicture* ThemeImage(u32 index)
{
    cUXTheme* theme = Theme();
    return theme ? theme->GetImage(index) : 0;
}

enum : u32 {
    kMetricHeaderHeight = 24,
    kColourHeaderFrame = 46,
    kColourHeaderBk = 47,
    kColourHeaderText = 49,
    kColourValueBk = 51,
    kImageCollapsed = 66,
    kImageExpanded = 67,
    kCollapseButtonSize = 16,
};

// Header height when none is set, 18 without a theme. Init, SetHeight and Layout all take it from
// here, so the button's centring and the row offset agree.
i32 HeaderMetric()
{
    cUXTheme* theme = Theme();
    return theme ? (i32)theme->GetMetric(kMetricHeaderHeight, 0) : 18;
}

// Elements are looked up by address alone, without touching the object. An entry must therefore
// leave the maps before its element is destroyed, or a later element at the same address would be
// taken for the old row.
u64 Key(const cChildElement* e)
{
    return (u64)(uintptr_t)e;
}

} // namespace

// ---- header ------------------------------------------------------------

cPropSheetChild::cSectionHeaderChild::cSectionHeaderChild() : height(0) {}

cPropSheetChild::cSectionHeaderChild::~cSectionHeaderChild() {}

const char* cPropSheetChild::cSectionHeaderChild::GetResourceNamespace()
{
    return "uxal::propsheet";
}

void cPropSheetChild::cSectionHeaderChild::Init()
{
    cStaticElement::Init();
    u32 bk = ThemeColour(kColourHeaderBk);
    u32 frame = ThemeColour(kColourHeaderFrame);
    cChildElement* section = GetParent();
    // The sheet's colours apply only if the header already sits in a section that sits in a sheet;
    // otherwise the theme's stay. They are read once, here, and the title and button below reuse
    // bk.
    if (cPropSheetChild* sheet = dynamic_cast<cPropSheetChild*>(section ? section->GetParent() : 0)) {
        bk = sheet->headerColour;
        frame = sheet->headerFrameColour;
    }
    SetBkColour(bk);
    SetFrameColour(frame);

    const i32 m = HeaderMetric();
    // Centres the button and uses the same margin on the left: a header of 18 gives (18 - 16) / 2
    // = 1.
    const i32 at = (m - kCollapseButtonSize) / 2;
    AddChild(&collapseButton, at, at, kCollapseButtonSize, kCollapseButtonSize);
    collapseButton.SetFocusable(false);
    collapseButton.SetCursorKind(3);
    collapseButton.SetButtonStyle(4, false);
    collapseButton.SetFillColour(bk, true);
    collapseButton.SetStateTextColour(kButtonNormal, bk, false);
    collapseButton.SetStateColours(kButtonNormal, bk, bk);
    collapseButton.GetStatePictures(kButtonNormal).SetBorrowed(ThemeImage(kImageExpanded));
    const char* hint = GetString(kPropTextHide);
    collapseButton.SetHint(hint ? hint : "Click to hide this section", 0);

    AddChild(&title, m + 2, 1, -3 - m, -3);
    title.SetFont(GetDefaultBoldFont());
    title.SetColours(ThemeColour(kColourHeaderText), bk, bk);
}

// Only stores the height and moves the button. The header itself is resized by the next Layout,
// which reads the stored value. A height of 24 puts the button at 4, 4.
void cPropSheetChild::cSectionHeaderChild::SetHeight(u32 h)
{
    height = h;
    const i32 full = h ? (i32)h : HeaderMetric();
    const i32 at = (full - kCollapseButtonSize) / 2;
    collapseButton.SetPosition(at, at, kCollapseButtonSize, kCollapseButtonSize);
}

void cPropSheetChild::cSectionHeaderChild::SetTitle(const char* utf8)
{
    title.SetText(utf8, (i32)0, false);
}

void cPropSheetChild::cSectionHeaderChild::SetButtonPicture(cPicture* pic)
{
    collapseButton.GetStatePictures(kButtonNormal).SetBorrowed(pic);
    collapseButton.InvalidateRect(0);
}

void cPropSheetChild::cSectionHeaderChild::SetButtonHint(const char* utf8)
{
    collapseButton.SetHint(utf8, 0);
}

// ---- value panel ---------------------------------------------------------

cPropSheetChild::cWTPanelChild::~cWTPanelChild() {}

bool cPropSheetChild::cWTPanelChild::OnPaintBackground(cCanvas* canvas, const i32* area)
{
    if (!canvas || !area)
        return false;
    // Looked up on every paint, so the panel follows whichever theme is current.
    const u32 colour = ThemeColour(kColourValueBk);
    const i32 r[4] = {0, 0, area[2], area[3]};
    canvas->FillRect(r, colour, colour);
    return true;
}

// ---- section -------------------------------------------------------------

cPropSheetChild::cSectionChild::cSectionChild()
    : labels(kPropElementsBudget), buttons(kPropElementsBudget), choices(kPropElementsBudget),
      links(kPropElementsBudget), fields(kPropElementsBudget), rows(kPropRowsBudget), collapsed(0), showHints(0),
      split(50.0), panelBkColour(0)
{
}

cPropSheetChild::cSectionChild::~cSectionChild()
{
    // First() is asked anew on each pass because the call destroys the row just visited. The loop
    // ends only because every call also takes that row out of the tree.
    while (tRows::Node* n = rows.First())
        RemoveRowElements(n->key);
}

void cPropSheetChild::cSectionChild::Init()
{
    cChildElement::Init();
    const i32 m = HeaderMetric();
    AddChild(&header, 0, 0, -1, m);
    AddChild(&splitter, 0, m, -1, 1);
    splitter.SetProportional(true);
    splitter.InsertPane(1, &labelPanel, 50);
    splitter.InsertPane(2, &valuePanel, 50);
    // panelBkColour has to be set before Init, which reads it here. The fields below are the
    // opposite case: Init overwrites them, so they have to be set after it.
    labelPanel.SetBkColour(panelBkColour);
    valuePanel.SetBkColour(panelBkColour);
    collapsed = 0;
    showHints = 0;
    split = 50.0;
}

void cPropSheetChild::cSectionChild::SetTitle(const char* utf8)
{
    header.SetTitle(utf8);
}

// Turns the split into pane widths, rounded to the nearest pixel and less 3 each. A width of 400
// with a split of 30 gives 117 and 277, and each pane a minimum of 40.
void cPropSheetChild::cSectionChild::ApplyWidth()
{
    const i32 w = GetWidth();
    const i32 least = (i32)(w * 0.1);
    labelPanel.SetMinSize(least, 0);
    valuePanel.SetMinSize(least, 0);
    splitter.SetPaneWidth(1, (i32)(w * split / 100.0 + 0.5) - 3);
    splitter.SetPaneWidth(2, (i32)(w * (100.0 - split) / 100.0 + 0.5) - 3);
}

void cPropSheetChild::cSectionChild::OnResized()
{
    ApplyWidth();
}

void cPropSheetChild::cSectionChild::SetSplit(double percent)
{
    if (percent == split || percent < 10.0 || percent > 90.0)
        return;
    split = percent;
    ApplyWidth();
}

// Places the rows from the top of the two panels, then sizes the splitter to hold them. Relayout
// uses the returned height to place the next section, so it has to cover the header and all rows.
i32 cPropSheetChild::cSectionChild::Layout(u8 showHeader)
{
    i32 hh = 0;
    if (showHeader) {
        hh = header.height ? (i32)header.height : HeaderMetric();
        // Init has already added the header; AddChild is called again to give it its current
        // height. The rows and the splitter below are placed the same way on each pass.
        AddChild(&header, 0, 0, -1, hh);
        header.Show(false);
    } else {
        header.Hide(false);
    }
    i32 y = 0;
    for (tRows::Node* n = rows.First(); n; n = tRows::Next(n)) {
        sPropSheetRow* row = n->value;
        const bool button = row->kind == kPropRowTextButton || row->kind == kPropRowReadOnlyButton;
        // Skipping the rest leaves y at 0, so a collapsed section is only as high as its header.
        if (collapsed) {
            row->label.Hide(false);
            row->value->Hide(false);
            row->button.Hide(false);
            continue;
        }
        row->label.Show(false);
        row->value->Show(false);
        i32 height, step, valueWidth = -1;
        // These tests rely on the numeric order of the row kinds. A new kind must be put in the
        // range of its group, since anything below kPropRowEdit is cast to cStaticElement without
        // a check.
        if (row->kind >= kPropRowChoice) {
            height = 19;
            step = 20;
        } else if (row->kind >= kPropRowEdit) {
            height = 18;
            step = 19;
        } else {
            i32 size[2] = {0, 0};
            static_cast<cStaticElement*>(row->value)->GetPreferredSize(size);
            // A value with no preferred height takes the label's instead, so the row does not
            // shrink to the padding. A text height of 14 gives a row of 18 and a step of 19.
            if (size[1] == 0)
                row->label.GetPreferredSize(size);
            height = size[1] + 4;
            step = size[1] + 5;
        }
        // The button takes the right end of the value column and the value is narrowed to make
        // room. Both get the same y and height, which keeps them level.
        if (button) {
            row->button.Show(false);
            valuePanel.AddChild(&row->button, -20, y, 19, height);
            valueWidth = -20;
        }
        labelPanel.AddChild(&row->label, 1, y, -2, height);
        valuePanel.AddChild(row->value, 0, y, valueWidth, height);
        if (showHints && row->description.Get())
            row->label.SetHint(row->description.Get(), 0);
        y += step;
    }
    ApplyWidth();
    AddChild(&splitter, 0, hh, -1, y);
    ApplyWidth();
    // With a header of 18 and three edit rows at a step of 19, the result is 18 + 57 = 75.
    return hh + y;
}

bool cPropSheetChild::cSectionChild::HandleAction(cChildElement* sender, cChildAction* action)
{
    // A click on the collapse button is passed on as the section's own action. The sheet looks for
    // the section as sender under kSelectableActionSelect, so collapsing depends on
    // kPropActionSelect having the same value.
    if (sender == &header.collapseButton && action && action->code == kActionMain) {
        PostCode(kPropActionSelect);
        return true;
    }
    return cChildElement::HandleAction(sender, action);
}

// ---- sheet ---------------------------------------------------------------

void cPropSheetChild::Relayout()
{
    i32 y = 0;
    for (tSections::Node* n = sections.First(); n; n = tSections::Next(n)) {
        // Layout runs first because its result is the height AddChild needs. Sections 75 and 18
        // high land at 0 and 75, with a content height of 93.
        const i32 h = n->value->Layout(showHeaders);
        AddChild(n->value, 0, y, -1, h);
        y += h;
    }
    SetContentHeight(y);
    InvalidateRect(0);
}

void cPropSheetChild::PaintScrolled(cCanvas* canvas)
{
    if (!canvas)
        return;
    const i32 r[4] = {0, 0, canvas->GetWidth(), canvas->GetHeight()};
    canvas->FillRect(r, sheetBkColour, sheetBkColour);
}

// Copies the ids out of ref, so the action does not depend on the map entry afterwards. The
// constant true lets HandleAction return the call directly and mark the element's notification as
// handled.
bool cPropSheetChild::Post(u32 code, const sRowRef& ref)
{
    PostAction(new (std::nothrow) cPropSheetAction(code, ref.section, ref.row));
    return true;
}

// The picture shows the new state while the hint names what the next click will do. Relayout is
// called directly, so a toggle takes effect at once even between BeginUpdate and EndUpdate.
void cPropSheetChild::ToggleSection(cSectionChild* section)
{
    section->collapsed = section->collapsed ? 0 : 1;
    section->header.SetButtonPicture(ThemeImage(section->collapsed ? kImageCollapsed : kImageExpanded));
    section->header.SetButtonHint(Text(section->collapsed ? kPropTextExpand : kPropTextHide));
    Relayout();
}

bool cPropSheetChild::HandleAction(cChildElement* sender, cChildAction* action)
{
    // The sheet's own actions carry the sheet as sender and skip the translation, going straight
    // to the base class.
    if (action && sender != this) {
        const u64 key = Key(sender);
        for (tSections::Node* n = sections.First(); n; n = tSections::Next(n)) {
            cSectionChild* s = n->value;
            const sRowRef* ref = 0;
            // The map that holds the sender decides the meaning: the same select code becomes
            // Select from a label, Enter from a field and Choice from a choice element.
            switch (action->code) {
            case kSelectableActionSelect:
                if ((ref = s->labels.Find(key)))
                    return Post(kPropActionSelect, *ref);
                if ((ref = s->fields.Find(key)))
                    return Post(kPropActionEnter, *ref);
                if ((ref = s->choices.Find(key)))
                    return Post(kPropActionChoice, *ref);
                if (sender == s) {
                    ToggleSection(s);
                    // The toggle may have changed nothing else: look on.
                }
                break;
            case kSelectableActionActivate:
                if ((ref = s->labels.Find(key)))
                    return Post(kPropActionActivate, *ref);
                break;
            case kEditActionLeave:
                if ((ref = s->fields.Find(key)))
                    return Post(kPropActionLeave, *ref);
                break;
            case kActionMain:
                if ((ref = s->buttons.Find(key)))
                    return Post(kPropActionButton, *ref);
                if ((ref = s->links.Find(key)))
                    return Post(kPropActionLink, *ref);
                break;
            default:
                break;
            }
        }
    }
    // Also reached after a toggle, because a section is in none of the maps, so the base class
    // sees that action too.
    return cScrollableElement::HandleAction(sender, action);
}

bool cPropSheetChild::DispatchKeyDown(u32 key, bool shift, bool ctrl, bool alt)
{
    if (key != kKeyUp && key != kKeyDown)
        return cScrollableElement::DispatchKeyDown(key, shift, ctrl, alt);
    cChildElement* focused = GetFocusedElement();
    const sRowRef* ref = 0;
    // Arrow keys move between rows only while a row's label has the focus. With the focus
    // elsewhere, such as in an edit field, or nowhere, ref stays null and the base class gets the
    // key.
    for (tSections::Node* n = focused ? sections.First() : 0; n && !ref; n = tSections::Next(n))
        ref = n->value->labels.Find(Key(focused));
    if (!ref)
        return cScrollableElement::DispatchKeyDown(key, shift, ctrl, alt);
    const i32 sectionId = ref->section;
    const i32 rowId = ref->row;
    tSections::Node* s = sections.FindNode(sectionId);
    tRows::Node* r = s ? s->value->rows.FindNode(rowId) : 0;
    if (!r)
        return true;
    r = key == kKeyDown ? tRows::Next(r) : tRows::Prev(r);
    // Crosses into neighbouring sections and passes over empty ones: Down on the last row of
    // section 1, with section 2 empty, lands on the first row of section 3. Up enters a section at
    // its last row.
    while (!r) {
        s = key == kKeyDown ? tSections::Next(s) : tSections::Prev(s);
        // At either end of the sheet the key is consumed and the selection stays where it is.
        if (!s)
            return true;
        r = key == kKeyDown ? s->value->rows.First() : s->value->rows.Last();
    }
    SelectRow(s->key, r->key, 1);
    return true;
}
