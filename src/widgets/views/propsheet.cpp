// The property sheet's model: settings, the update bracket, sections, rows
// and their values, and how a row's elements are built and removed.
#include "propsheet.h"

#include "gui/theme/theme.h"

#include <new>

namespace {

u32 ThemeColour(u32 index)
{
    cUXTheme* theme = cUXTheme::Current();
    return theme ? theme->GetColour(index) : 0;
}

cPicture* ThemeImage(u32 index)
{
    cUXTheme* theme = cUXTheme::Current();
    return theme ? theme->GetImage(index) : 0;
}

enum : u32 {
    kColourFocusFrame = 28,
    kColourHeaderFrame = 46,
    kColourHeaderBk = 47,
    kColourSheetBk = 48,
    kColourText = 50,
    kColourValueBk = 51,
    kImageRowButton = 29,
};

// An element's address is its key in the maps of a section, so its entries have to be removed
// before the element is freed and the address can be used again.
u64 Key(const cChildElement* e)
{
    return (u64)(uintptr_t)e;
}

// True for the kinds shown by a static element or a link. This test and IsFieldKind depend on the
// order of the kind values, so a new kind has to be placed within its own group.
bool IsTextKind(u32 kind)
{
    return kind <= kPropRowLink;
}

bool IsFieldKind(u32 kind)
{
    return kind >= kPropRowEdit && kind <= kPropRowReadOnly;
}

bool IsChoiceKind(u32 kind)
{
    return kind == kPropRowChoice || kind == kPropRowEditChoice;
}

bool HasButton(u32 kind)
{
    return kind == kPropRowTextButton || kind == kPropRowReadOnlyButton;
}

// A kPropRowReadOnly row gives these states the colours of the normal one, so that it does not
// react visibly to the mouse or the focus.
const u32 kHotStates[] = {kEditStateHover, kEditStateFocused};
const u32 kLiveStates[] = {kEditStateNormal, kEditStateHover, kEditStateFocused};

const char* const kEnglish[] = {"Click to hide this section", "Click to expand this section", "Change value"};

} // namespace

cPropSheetChild::cPropSheetAction::~cPropSheetAction() {}

cPropSheetChild::cPropSheetChild()
    : inUpdate(0), dirty(0), showHeaders(1), showHints(0), headerColour(0), headerFrameColour(0), imageList(0),
      sheetBkColour(0), valueBkColour(0), textColour(0), sections(kPropSectionsBudget)
{
}

cPropSheetChild::~cPropSheetChild()
{
    // The sections leave the tree before the map deletes them.
    for (tSections::Node* n = sections.First(); n; n = tSections::Next(n))
        RemoveChild(n->value);
    sections.Clear();
}

const char* cPropSheetChild::GetResourceNamespace()
{
    return "uxal::propsheet";
}

bool cPropSheetChild::WantsArrowKeys()
{
    return true;
}

// Puts the settings back to their defaults and the theme's colours, so anything set on the sheet
// before this call is lost. Without a theme each colour becomes 0.
void cPropSheetChild::Init()
{
    cScrollableElement::Init();
    inUpdate = 0;
    dirty = 0;
    showHeaders = 1;
    showHints = 0;
    headerColour = ThemeColour(kColourHeaderBk);
    headerFrameColour = ThemeColour(kColourHeaderFrame);
    sheetBkColour = ThemeColour(kColourSheetBk);
    valueBkColour = ThemeColour(kColourValueBk);
    textColour = ThemeColour(kColourText);
    SetContentWidth(0);
    SetContentHeight(0);
    SetScrollSteps(5, 13);
}

// The string table comes first, then the built-in English text; the result is null for an id that
// neither of them has.
const char* cPropSheetChild::Text(i32 id)
{
    const char* s = GetString(id);
    if (!s && id >= 0 && id < (i32)(sizeof kEnglish / sizeof kEnglish[0]))
        s = kEnglish[id];
    return s;
}

// Changes that affect the layout end here. Inside an update bracket they only leave a mark for
// EndUpdate, so adding 50 rows costs one layout instead of 50.
void cPropSheetChild::RelayoutOrMark()
{
    if (inUpdate)
        dirty = 1;
    else
        Relayout();
}

void cPropSheetChild::SetShowHeaders(u8 show)
{
    if (show == showHeaders)
        return;
    showHeaders = show;
    RelayoutOrMark();
}

void cPropSheetChild::SetShowHints(u8 show)
{
    if (show == showHints)
        return;
    showHints = show;
    RelayoutOrMark();
}

void cPropSheetChild::SetHeaderColour(u32 colour)
{
    if (colour == headerColour)
        return;
    headerColour = colour;
    RelayoutOrMark();
}

void cPropSheetChild::SetHeaderFrameColour(u32 colour)
{
    if (colour == headerFrameColour)
        return;
    headerFrameColour = colour;
    RelayoutOrMark();
}

// The sheet does not store the value: it goes to the sections present now, and AddSection does not
// apply it to later ones.
void cPropSheetChild::SetSplit(double percent)
{
    for (tSections::Node* n = sections.First(); n; n = tSections::Next(n))
        n->value->SetSplit(percent);
}

// The bracket does not nest. A second BeginUpdate is ignored and the first EndUpdate closes the
// bracket, so an inner pair ends the outer one early.
void cPropSheetChild::BeginUpdate()
{
    if (inUpdate)
        return;
    inUpdate = 1;
    dirty = 0;
}

void cPropSheetChild::EndUpdate()
{
    if (!inUpdate)
        return;
    // The layout runs while inUpdate is still set. Should it lead back to RelayoutOrMark, that
    // call only sets the mark, which is cleared below, and no second layout starts inside the
    // first.
    if (dirty)
        Relayout();
    dirty = 0;
    inUpdate = 0;
}

// ---- sections ----------------------------------------------------------

bool cPropSheetChild::AddSection(i32 id, const char* title)
{
    if (!title)
        return false;
    // A known id counts as success: the section gets the new title and keeps its rows and its
    // collapsed state.
    if (cSectionChild** existing = sections.Find(id)) {
        (*existing)->SetTitle(title);
        return true;
    }
    cSectionChild* section = new (std::nothrow) cSectionChild;
    if (!section)
        return false;
    // The entry is made before the section is attached, so that on failure the section can be
    // deleted without having to leave the tree first.
    cSectionChild** slot = sections.FindOrInsert(id);
    if (!slot) {
        delete section;
        return false;
    }
    *slot = section;
    section->panelBkColour = sheetBkColour;
    AttachChild(section, -1, -1, 1, 1, 0);
    section->SetTitle(title);
    section->collapsed = 0;
    section->showHints = showHints;
    RelayoutOrMark();
    return true;
}

bool cPropSheetChild::RemoveSection(i32 id)
{
    cSectionChild** slot = sections.Find(id);
    if (!slot)
        return false;
    // The slot lies in the map and RemoveKey deletes the section, so the section has to be taken
    // out of the tree while both still exist.
    RemoveChild(*slot);
    sections.RemoveKey(id);
    RelayoutOrMark();
    return true;
}

bool cPropSheetChild::RemoveAllSections()
{
    // Starts from First() each time, because RemoveKey frees the node that a walk with Next would
    // continue from.
    while (tSections::Node* n = sections.First()) {
        RemoveChild(n->value);
        sections.RemoveKey(n->key);
    }
    RelayoutOrMark();
    return true;
}

const char* cPropSheetChild::GetSectionTitle(i32 id)
{
    cSectionChild** s = sections.Find(id);
    return s ? (*s)->header.title.GetText() : 0;
}

cStaticElement* cPropSheetChild::GetSectionTitleElement(i32 id)
{
    cSectionChild** s = sections.Find(id);
    return s ? &(*s)->header.title : 0;
}

cSplitterChild* cPropSheetChild::GetSectionSplitter(i32 id)
{
    cSectionChild** s = sections.Find(id);
    return s ? &(*s)->splitter : 0;
}

bool cPropSheetChild::SetSectionHeaderHeight(i32 id, i32 height)
{
    cSectionChild** s = sections.Find(id);
    // A negative height is refused before the cast to u32, which would turn -1 into 4294967295.
    if (!s || height < 0)
        return false;
    if ((u32)height == (*s)->header.height)
        return true;
    (*s)->header.SetHeight((u32)height);
    RelayoutOrMark();
    return true;
}

// ---- rows --------------------------------------------------------------

sPropSheetRow* cPropSheetChild::FindRow(i32 sectionId, i32 rowId) const
{
    cSectionChild** s = sections.Find(sectionId);
    if (!s)
        return 0;
    sPropSheetRow** r = (*s)->rows.Find(rowId);
    return r ? *r : 0;
}

// Works in three stages: it creates the row and its value element, reserves the map entries, then
// attaches and colours the elements. The result is false for an unknown section, a kind out of
// range, a row id already used in the section, or when memory runs out. Unlike AddSection, it does
// not update an existing entry.
bool cPropSheetChild::AddRow(i32 sectionId, i32 rowId, const char* label, const char* description, const char* value,
                             u32 kind)
{
    cSectionChild** found = sections.Find(sectionId);
    if (!found || kind >= kPropRowKindCount)
        return false;
    cSectionChild* s = *found;
    if (s->rows.Find(rowId))
        return false;

    sPropSheetRow* row = new (std::nothrow) sPropSheetRow;
    cChildElement* element = 0;
    if (row) {
        if (IsTextKind(kind))
            element = kind == kPropRowLink ? new (std::nothrow) cLinkElement : new (std::nothrow) cStaticElement;
        else if (IsFieldKind(kind))
            element = new (std::nothrow) cEditChild;
        else
            element = new (std::nothrow) cComboBoxChild;
    }
    // Every entry is made before anything is attached, so that a map that
    // refuses one leaves the section as it was.
    const sRowRef ref = {sectionId, rowId};
    // Link, field and choice elements get an entry that leads from their address to the section
    // and row. Plain text rows need none here, and neither do the two kinds with a button, where
    // the button gets the entry instead.
    tElementMap* valueMap = kind == kPropRowLink                               ? &s->links
                            : kind == kPropRowEdit || kind == kPropRowReadOnly ? &s->fields
                            : IsChoiceKind(kind)                               ? &s->choices
                                                                               : 0;
    sPropSheetRow** slot = 0;
    sRowRef* labelRef = 0;
    sRowRef* valueRef = 0;
    sRowRef* buttonRef = 0;
    // Each step runs only if the ones before it worked, so a pointer that is still null below
    // means that its entry was not made.
    bool ok = element && (slot = s->rows.FindOrInsert(rowId)) != 0;
    ok = ok && (labelRef = s->labels.FindOrInsert(Key(&row->label))) != 0;
    ok = ok && (!valueMap || (valueRef = valueMap->FindOrInsert(Key(element))) != 0);
    ok = ok && (!HasButton(kind) || (buttonRef = s->buttons.FindOrInsert(Key(&row->button))) != 0);
    // Undoes just the entries that were made. The button's entry needs no undoing: it is the last
    // step, so once it exists ok is true.
    if (!ok) {
        if (slot)
            s->rows.RemoveKey(rowId); // null value: nothing deleted
        if (labelRef)
            s->labels.RemoveKey(Key(&row->label));
        if (valueRef)
            valueMap->RemoveKey(Key(element));
        // The row does not know the element until row->value is set further down, so the two are
        // deleted separately.
        delete element;
        delete row;
        return false;
    }
    *slot = row;
    *labelRef = ref;
    if (valueRef)
        *valueRef = ref;
    if (buttonRef)
        *buttonRef = ref;
    row->kind = kind;
    row->description.Assign(description);
    row->value = element;

    // No step from here on makes the call fail. The 1 x 1 rectangles are placeholders until the
    // sheet is laid out.
    s->valuePanel.AttachChild(element, 0, 0, 1, 1, 0);
    if (IsTextKind(kind)) {
        cStaticElement* textElement = static_cast<cStaticElement*>(element);
        if (kind == kPropRowLink) {
            cLinkElement* link = static_cast<cLinkElement*>(element);
            link->SetUserData(0);
            link->SetBkColour(valueBkColour);
            // A frame in the background's colour does not show. The field and choice rows below do
            // the same for their normal state.
            link->SetFrameColour(valueBkColour);
        } else {
            textElement->SetTextColour(textColour);
            textElement->SetBkColour(valueBkColour);
        }
        textElement->SetDoubleBuffered(kind != kPropRowTextButton);
        textElement->SetText(value, (i64)-1, false);
    } else if (IsFieldKind(kind)) {
        cEditChild* edit = static_cast<cEditChild*>(element);
        edit->SetText(value, -1);
        edit->SetStateColours(kEditStateNormal, valueBkColour, textColour);
        edit->SetStateFrameColour(kEditStateNormal, valueBkColour);
        // Among the field kinds this covers kPropRowReadOnly and kPropRowReadOnlyButton.
        if (kind != kPropRowEdit)
            edit->SetReadOnly(true);
        if (kind == kPropRowReadOnly) {
            for (u32 state : kHotStates) {
                edit->SetStateColours(state, valueBkColour, textColour);
                edit->SetStateFrameColour(state, valueBkColour);
            }
        } else if (kind == kPropRowReadOnlyButton) {
            // Here the frame does show hover and focus, although the text is just as read-only as
            // in the branch above.
            edit->SetStateFrameColour(kEditStateHover, ThemeColour(kColourFocusFrame));
            edit->SetStateFrameColour(kEditStateFocused, ThemeColour(kColourFocusFrame));
        }
    } else {
        cComboBoxChild* combo = static_cast<cComboBoxChild*>(element);
        combo->SetText(value, -1);
        combo->edit.SetStateColours(kEditStateNormal, valueBkColour, textColour);
        combo->edit.SetStateFrameColour(kEditStateNormal, valueBkColour);
        // This kind only picks from the list; kPropRowEditChoice stays editable and also takes
        // typed text.
        if (kind == kPropRowChoice)
            combo->SetEditable(false);
    }

    if (HasButton(kind)) {
        s->valuePanel.AttachChild(&row->button, 0, 0, 1, 1, 0);
        row->button.SetTransparent(true);
        row->button.GetStatePictures(kButtonNormal).SetBorrowed(ThemeImage(kImageRowButton));
        row->button.SetButtonStyle(3, true);
        row->button.SetHint(Text(kPropTextChangeValue), 0);
    }

    s->labelPanel.AttachChild(&row->label, 0, 0, 1, 1, 0);
    row->label.SetText(label, (i32)0, false);
    row->label.SetNormalColours(textColour, valueBkColour, valueBkColour);

    RelayoutOrMark();
    return true;
}

// Takes the row's elements out of the panels, then drops their map entries, and the row itself
// last. The label and the button are part of the row and the other keys are read from it, so
// removing the row any earlier would leave the remaining steps with freed memory.
void cPropSheetChild::cSectionChild::RemoveRowElements(i32 rowId)
{
    sPropSheetRow** slot = rows.Find(rowId);
    if (!slot)
        return;
    sPropSheetRow* row = *slot;
    labelPanel.RemoveChild(&row->label);
    // Only kinds with a button have attached it, so for the others there is nothing to take out.
    if (valuePanel.HasChild(&row->button))
        valuePanel.RemoveChild(&row->button);
    if (row->value)
        valuePanel.RemoveChild(row->value);
    // The kind is not looked at: the keys are tried in each map, though a row has entries only in
    // those that suit it.
    labels.RemoveKey(Key(&row->label));
    buttons.RemoveKey(Key(&row->button));
    choices.RemoveKey(Key(row->value));
    fields.RemoveKey(Key(row->value));
    links.RemoveKey(Key(row->value));
    rows.RemoveKey(rowId);
}

bool cPropSheetChild::RemoveRow(i32 sectionId, i32 rowId)
{
    cSectionChild** s = sections.Find(sectionId);
    // RemoveRowElements does not report whether it found the row, so that is checked here for the
    // result.
    if (!s || !(*s)->rows.Find(rowId))
        return false;
    (*s)->RemoveRowElements(rowId);
    RelayoutOrMark();
    return true;
}

// A missing row gives 0, which is also a valid kind, so the result alone does not show whether the
// row exists.
u32 cPropSheetChild::GetRowKind(i32 sectionId, i32 rowId) const
{
    sPropSheetRow* row = FindRow(sectionId, rowId);
    return row ? row->kind : 0;
}

const char* cPropSheetChild::GetRowLabel(i32 sectionId, i32 rowId)
{
    sPropSheetRow* row = FindRow(sectionId, rowId);
    return row ? row->label.GetText() : 0;
}

const char* cPropSheetChild::GetRowDescription(i32 sectionId, i32 rowId) const
{
    sPropSheetRow* row = FindRow(sectionId, rowId);
    return row ? row->description.Get() : 0;
}

bool cPropSheetChild::SetRowValueText(i32 sectionId, i32 rowId, const char* str)
{
    sPropSheetRow* row = FindRow(sectionId, rowId);
    if (!row)
        return false;
    // The casts are unchecked and rely on the class AddRow chose for the kind, so a row's kind
    // must not change after it was built.
    if (IsTextKind(row->kind))
        row->value->SetText(str, -1, true);
    else if (IsFieldKind(row->kind))
        static_cast<cEditChild*>(row->value)->SetText(str, -1);
    else
        static_cast<cComboBoxChild*>(row->value)->SetText(str, -1);
    return true;
}

const char* cPropSheetChild::GetRowValueText(i32 sectionId, i32 rowId)
{
    sPropSheetRow* row = FindRow(sectionId, rowId);
    return row ? row->value->GetText() : 0;
}

bool cPropSheetChild::SetRowNumber(i32 sectionId, i32 rowId, u64 value, u8 hex, u8 separator)
{
    sPropSheetRow* row = FindRow(sectionId, rowId);
    if (!row)
        return false;
    // A row that is not a text kind has an edit, either its own or the combo box's, so GetRowEdit
    // does not return null in the other branch.
    if (IsTextKind(row->kind))
        static_cast<cStaticElement*>(row->value)->SetNumber((i64)value, hex != 0, (char)separator);
    else
        GetRowEdit(sectionId, rowId)->FormatNumber((i64)value, hex != 0, (char)separator);
    return true;
}

// Gives -1 for a missing row and 0 for a text row, which has no edit to read, even if SetRowNumber
// has put a number there. A field that holds -1 gives the same result as a missing row.
i64 cPropSheetChild::GetRowNumber(i32 sectionId, i32 rowId)
{
    sPropSheetRow* row = FindRow(sectionId, rowId);
    if (!row)
        return -1;
    cEditChild* edit = GetRowEdit(sectionId, rowId);
    return edit ? edit->GetTextAsInt() : 0;
}

bool cPropSheetChild::SetRowUserData(i32 sectionId, i32 rowId, u64 data)
{
    sPropSheetRow* row = FindRow(sectionId, rowId);
    if (!row)
        return false;
    row->userData = data;
    return true;
}

u64 cPropSheetChild::GetRowUserData(i32 sectionId, i32 rowId) const
{
    sPropSheetRow* row = FindRow(sectionId, rowId);
    return row ? row->userData : 0;
}

// For rows with an edit only the normal state changes; hover and focus keep their colours, unlike
// in SetRowTextColour.
bool cPropSheetChild::SetRowValueTextColour(i32 sectionId, i32 rowId, u32 colour)
{
    sPropSheetRow* row = FindRow(sectionId, rowId);
    if (!row)
        return false;
    if (IsTextKind(row->kind)) {
        static_cast<cStaticElement*>(row->value)->SetTextColour(colour);
    } else {
        cEditChild* edit = GetRowEdit(sectionId, rowId);
        // The call sets background and text together, so the present background is read and passed
        // back unchanged.
        edit->SetStateColours(kEditStateNormal, edit->GetStateBkColour(kEditStateNormal), colour);
    }
    return true;
}

// A text row has its value and its label coloured. A field row has its value coloured in the
// normal, hover and focused states and its label left alone, and a choice row is refused.
bool cPropSheetChild::SetRowTextColour(i32 sectionId, i32 rowId, u32 colour)
{
    sPropSheetRow* row = FindRow(sectionId, rowId);
    if (!row || IsChoiceKind(row->kind))
        return false;
    if (IsTextKind(row->kind)) {
        static_cast<cStaticElement*>(row->value)->SetTextColour(colour);
        row->label.SetNormalTextColour(colour);
    } else {
        cEditChild* edit = static_cast<cEditChild*>(row->value);
        for (u32 state : kLiveStates)
            edit->SetStateColours(state, valueBkColour, colour);
    }
    return true;
}

bool cPropSheetChild::SetRowPicture(i32 sectionId, i32 rowId, cPicture* picture)
{
    sPropSheetRow* row = FindRow(sectionId, rowId);
    if (!row || !picture || !IsTextKind(row->kind))
        return false;
    static_cast<cStaticElement*>(row->value)->SetPicture(picture, true);
    return true;
}

// Takes the picture from the sheet's image list, which is null until one is set. The row must also
// be a text kind, which SetRowPicture checks.
bool cPropSheetChild::SetRowImage(i32 sectionId, i32 rowId, i32 imageId)
{
    if (!imageList || !FindRow(sectionId, rowId))
        return false;
    cPicture* picture = imageList->Find(imageId);
    return picture && SetRowPicture(sectionId, rowId, picture);
}

cButtonChild* cPropSheetChild::GetRowButton(i32 sectionId, i32 rowId) const
{
    sPropSheetRow* row = FindRow(sectionId, rowId);
    // Each row contains a button, but for most kinds it is not part of the tree; null keeps
    // callers from working with one that is not shown.
    return row && HasButton(row->kind) ? &row->button : 0;
}

cChildElement* cPropSheetChild::GetRowValueElement(i32 sectionId, i32 rowId) const
{
    sPropSheetRow* row = FindRow(sectionId, rowId);
    return row ? row->value : 0;
}

// The common way to a row's editable part: the field itself, or the edit inside a combo box. Null
// means a missing row or a text kind, so callers that have not ruled these out must check the
// result.
cEditChild* cPropSheetChild::GetRowEdit(i32 sectionId, i32 rowId) const
{
    sPropSheetRow* row = FindRow(sectionId, rowId);
    if (!row || IsTextKind(row->kind))
        return 0;
    if (IsFieldKind(row->kind))
        return static_cast<cEditChild*>(row->value);
    return &static_cast<cComboBoxChild*>(row->value)->edit;
}

bool cPropSheetChild::ClearRowChoices(i32 sectionId, i32 rowId)
{
    sPropSheetRow* row = FindRow(sectionId, rowId);
    if (!row || !IsChoiceKind(row->kind))
        return false;
    static_cast<cComboBoxChild*>(row->value)->Clear();
    return true;
}

bool cPropSheetChild::SetRowChoice(i32 sectionId, i32 rowId, i32 itemId, u64 data, const char* str, u8 select)
{
    sPropSheetRow* row = FindRow(sectionId, rowId);
    if (!row || !IsChoiceKind(row->kind))
        return false;
    cComboBoxChild* combo = static_cast<cComboBoxChild*>(row->value);
    if (!combo->SetItem(itemId, str, data, -1))
        return false;
    // Selecting comes after SetItem has succeeded, so that the item is there to be selected.
    if (select)
        combo->SetCurSel(itemId, false);
    return true;
}

bool cPropSheetChild::SelectRowChoice(i32 sectionId, i32 rowId, i32 itemId)
{
    sPropSheetRow* row = FindRow(sectionId, rowId);
    if (!row || !IsChoiceKind(row->kind))
        return false;
    // The result only says that the row takes choices; whether the list has this item is not
    // reported.
    static_cast<cComboBoxChild*>(row->value)->SetCurSel(itemId, false);
    return true;
}

// A missing row gives 0 and a row without choices gives -1, so 0 can mean either item 0 or no such
// row.
i32 cPropSheetChild::GetRowChoice(i32 sectionId, i32 rowId) const
{
    sPropSheetRow* row = FindRow(sectionId, rowId);
    if (!row)
        return 0;
    return IsChoiceKind(row->kind) ? static_cast<cComboBoxChild*>(row->value)->GetCurSel() : -1;
}

// The number SetRowChoice stored with the item now selected. It is 0 for a missing row or one
// without choices, which looks the same as an item stored with 0.
u64 cPropSheetChild::GetRowChoiceData(i32 sectionId, i32 rowId) const
{
    sPropSheetRow* row = FindRow(sectionId, rowId);
    if (!row || !IsChoiceKind(row->kind))
        return 0;
    cComboBoxChild* combo = static_cast<cComboBoxChild*>(row->value);
    return combo->GetItemData(combo->GetCurSel());
}

bool cPropSheetChild::SelectRow(i32 sectionId, i32 rowId, u8 notify)
{
    sPropSheetRow* row = FindRow(sectionId, rowId);
    if (!row)
        return false;
    row->label.Select(notify != 0);
    return true;
}

// True only means that the row exists. A text row leaves the focus where it is, and for a choice
// row the edit inside the combo box takes it, not the box itself.
bool cPropSheetChild::FocusRowValue(i32 sectionId, i32 rowId)
{
    sPropSheetRow* row = FindRow(sectionId, rowId);
    if (!row)
        return false;
    if (IsFieldKind(row->kind))
        row->value->TakeFocus();
    else if (IsChoiceKind(row->kind))
        static_cast<cComboBoxChild*>(row->value)->edit.TakeFocus();
    return true;
}
