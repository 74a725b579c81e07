// The property sheet: sections and rows by id, the value element and
// button each kind gets, values, numbers, choices and colours by kind
// group, the update bracket, the column split, section heights, the
// action codes that clicks and keys produce, collapsing and painting.
#include "recordcanvas.h"
#include "widgets/views/propsheet.h"
#include "widgets/views/propsheetex.h"
#include "widgettest.h"

#include "gui/theme/theme.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

namespace {

// The colour is looked up at call time, so the expectations follow whatever theme is current
// instead of fixed values.
u32 Theme(u32 i)
{
    return cUXTheme::Current()->GetColour(i);
}

// Keeps the sheet's actions as "code section row".
class cSheetHost : public cChildElement {
public:
    // The ids are stored as signed numbers, so a section with the id -2 would read "-2" here and
    // not as a large unsigned value.
    std::vector<std::string> seen;
    const cChildElement* sheet = nullptr;
    bool HandleAction(cChildElement* sender, cChildAction* a) override
    {
        // Sender and code range are both checked before the cast, because only actions of the
        // sheet in this range are taken to be cPropSheetAction; with any other action the id
        // fields would be read from the wrong type.
        if (sender == sheet && a->code >= kPropActionSelect && a->code <= kPropActionLeave) {
            auto* p = static_cast<cPropSheetChild::cPropSheetAction*>(a);
            seen.push_back(std::to_string(a->code) + " " + std::to_string((i32)p->sectionId) + " " +
                           std::to_string((i32)p->rowId));
        }
        return true;
    }
};

// A sheet 300 x 250 at (10, 10) of a host on a fake root.
struct sSheet {
    // Members are destroyed in reverse order, so the sheet goes first, then the host and last the
    // root they are attached to. Keep the root declared first.
    sFakeRoot r{400, 300};
    cSheetHost host;
    cPropSheetChild sheet;
    sSheet()
    {
        // The host has to know the sheet before anything can be reported, or HandleAction drops
        // the action as one from a stranger.
        host.sheet = &sheet;
        r.root.AttachChild(&host, 0, 0, 400, 300, 0);
        host.AttachChild(&sheet, 10, 10, 300, 250, 0);
    }
    // Find gives a pointer to the stored section pointer, and it is dereferenced unchecked, so
    // call this only with the id of a section that exists at that moment.
    cPropSheetChild::cSectionChild* Section(i32 id) { return *sheet.sections.Find(id); }
    void Pump()
    {
        // Several passes, so that work posted while an earlier message is handled is delivered
        // too. Tests that look at reported actions pump before they call Take.
        for (int i = 0; i < 4; ++i)
            r.Pump();
    }
    // Presses and releases the button at half the element's height, and at half its width unless
    // dx gives an offset from its left edge. An element at x 200 that is 19 wide is hit at 209, or
    // at 203 with dx 3.
    void ClickAt(cChildElement* e, i32 dx = -1)
    {
        i32 rc[4];
        // In a helper, a failed ASSERT leaves only the helper: the test goes on without the click,
        // and its next check on the actions fails as well.
        ASSERT_TRUE(r.root.GetDescendantRect(e, rc));
        const i32 x = rc[0] + (dx < 0 ? rc[2] / 2 : dx), y = rc[1] + rc[3] / 2;
        r.root.DispatchMouseButton(x, y, 1, true, false, false);
        r.root.DispatchLButtonDown(x, y, 1, false, false);
        r.root.DispatchMouseButton(x, y, 1, false, false, false);
        Pump();
    }
    // The key goes to the root and not to a chosen element, so which element gets it depends on
    // the focus at that moment.
    void Key(u32 key)
    {
        r.root.DispatchKeyDown(key, false, false, false);
        Pump();
    }
    std::vector<std::string> Take()
    {
        std::vector<std::string> s;
        // The swap also empties the host's list, so each call returns just the actions that
        // arrived since the call before.
        s.swap(host.seen);
        return s;
    }
};

TEST(PropSheet, SectionsByIdRetitleRefuseAndRemove)
{
    sSheet t;
    // A null title is refused outright and leaves no half-made section behind.
    EXPECT_FALSE(t.sheet.AddSection(1, nullptr));
    EXPECT_FALSE(t.sheet.HasSection(1));
    EXPECT_TRUE(t.sheet.RemoveAllSections()); // empty sheet
    // The ids are added in descending order and one is negative, so the stacking checked below
    // can't come from the order of adding, and an unsigned comparison of ids would show.
    ASSERT_TRUE(t.sheet.AddSection(5, "Five"));
    ASSERT_TRUE(t.sheet.AddSection(-2, "Minus two"));
    ASSERT_TRUE(t.sheet.AddRow(5, 1, "a", nullptr, "x", kPropRowText));
    // An existing id only changes that section's title; its rows stay.
    EXPECT_TRUE(t.sheet.AddSection(5, "Renamed"));
    EXPECT_STREQ(t.sheet.GetSectionTitle(5), "Renamed");
    EXPECT_STREQ(t.sheet.GetSectionTitleElement(5)->GetText(), "Renamed");
    // The title fills the header right of the collapse button.
    i32 tr[4], hr[4];
    t.sheet.GetSectionTitleElement(5)->GetRect(tr);
    t.Section(5)->header.GetRect(hr);
    // The button is a square inside the header with a margin of one pixel. With a header 18 high,
    // the title starts at x 20, ends at the header's right edge and is 16 high.
    EXPECT_EQ(tr[0], hr[3] + 2);
    EXPECT_EQ(tr[0] + tr[2], hr[2]);
    EXPECT_EQ(tr[3], hr[3] - 2);
    EXPECT_TRUE(t.sheet.HasRow(5, 1));
    int count = 0;
    // Next is a static function of the container, whose type is reached through decltype. A count
    // of two shows that retitling section 5 did not insert a second one.
    for (auto* n = t.sheet.sections.First(); n; n = decltype(t.sheet.sections)::Next(n))
        ++count;
    EXPECT_EQ(count, 2);
    // Sections stack in ascending id whatever the order of adding.
    i32 a[4], b[4];
    t.Section(-2)->GetRect(a);
    t.Section(5)->GetRect(b);
    // Section -2 was added second but lies at the top, and section 5 follows without a gap, so the
    // content height is the plain sum of both heights.
    EXPECT_EQ(a[1], 0);
    EXPECT_EQ(b[1], a[3]);
    EXPECT_EQ(t.sheet.GetContentHeight(), a[3] + b[3]);

    // Unknown ids are answered with false or null, unlike RemoveAllSections, which succeeds on an
    // empty sheet. A negative header height is refused too; 0 is a valid value with a meaning of
    // its own.
    EXPECT_FALSE(t.sheet.RemoveSection(7));
    EXPECT_EQ(t.sheet.GetSectionSplitter(7), nullptr);
    EXPECT_EQ(t.sheet.GetSectionTitle(7), nullptr);
    EXPECT_FALSE(t.sheet.SetSectionHeaderHeight(5, -1));
    EXPECT_TRUE(t.sheet.RemoveSection(-2));
    EXPECT_FALSE(t.sheet.HasSection(-2));
    // The removal relayouts at once: what is left is the height of section 5 alone.
    EXPECT_EQ(t.sheet.GetContentHeight(), b[3]);
    EXPECT_TRUE(t.sheet.RemoveAllSections());
    EXPECT_FALSE(t.sheet.HasSection(5));
    EXPECT_EQ(t.sheet.GetContentHeight(), 0);
    EXPECT_EQ(t.sheet.GetFirstChild() != nullptr, true); // the scroll bars stay
}

TEST(PropSheet, EachKindBuildsItsValueElementAndButton)
{
    struct sCase {
        u32 kind;
        // A type_info can't be copied, so the table holds references. They stay valid because the
        // objects that typeid names live until the program ends.
        const std::type_info& element;
        bool button;
        bool edit;
        bool readOnly;
        bool doubleBuffered;
    } cases[] = {
        {kPropRowText, typeid(cStaticElement), false, false, false, true},
        {kPropRowTextButton, typeid(cStaticElement), true, false, false, false},
        {kPropRowLink, typeid(cLinkElement), false, false, false, true},
        {kPropRowEdit, typeid(cEditChild), false, true, false, false},
        {kPropRowReadOnlyButton, typeid(cEditChild), true, true, true, false},
        {kPropRowReadOnly, typeid(cEditChild), false, true, true, false},
        {kPropRowChoice, typeid(cComboBoxChild), false, true, true, false},
        {kPropRowEditChoice, typeid(cComboBoxChild), false, true, false, false},
    };
    sSheet t;
    ASSERT_TRUE(t.sheet.AddSection(1, "S"));
    auto* s = t.Section(1);
    for (const sCase& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        // Row ids are the kind plus 10, which keeps an id from being mistaken for a kind. The
        // read-only button kind, 4, thus becomes row 14, the one removed at the end.
        const i32 row = (i32)c.kind + 10;
        ASSERT_TRUE(t.sheet.AddRow(1, row, "Label", "Says what", "value", c.kind));
        EXPECT_EQ(t.sheet.GetRowKind(1, row), c.kind);
        cChildElement* v = t.sheet.GetRowValueElement(1, row);
        ASSERT_NE(v, nullptr);
        // typeid on the dereferenced pointer gives the dynamic type, so this asks for exactly that
        // class; an element of a derived class would fail.
        EXPECT_EQ(typeid(*v), c.element);
        EXPECT_EQ(v->GetParent(), &s->valuePanel);
        // Double buffering is checked for the first three kinds only. The table's value for the
        // field and choice kinds is not looked at.
        if (c.kind <= kPropRowLink) {
            EXPECT_EQ(v->IsDoubleBuffered(), c.doubleBuffered);
        }
        EXPECT_EQ(t.sheet.GetRowButton(1, row) != nullptr, c.button);
        // The button is a member of the row whatever its kind, so its address exists even for rows
        // that show none. Whether it is a child of the value panel is what tells the two apart.
        EXPECT_EQ(s->valuePanel.HasChild(&(*s->rows.Find(row))->button), c.button);
        // For the two choice kinds this is the edit part inside the combo box, not the value
        // element itself, so the edit column is true for them although the element's type is
        // cComboBoxChild.
        cEditChild* e = t.sheet.GetRowEdit(1, row);
        EXPECT_EQ(e != nullptr, c.edit);
        if (e) {
            EXPECT_EQ(e->IsReadOnly(), c.readOnly);
        }
        EXPECT_STREQ(t.sheet.GetRowValueText(1, row), "value");
        EXPECT_STREQ(t.sheet.GetRowLabel(1, row), "Label");
        EXPECT_STREQ(t.sheet.GetRowDescription(1, row), "Says what");
        EXPECT_EQ(t.sheet.GetRowUserData(1, row), 0u);
    }
    // Refusals leave what exists as it was.
    EXPECT_FALSE(t.sheet.AddRow(1, 10, "Other", nullptr, "other", kPropRowEdit));
    // Row 10 was added as a text row and keeps its kind and value, since adding an id that is in
    // use does not retitle it as AddSection would.
    EXPECT_EQ(t.sheet.GetRowKind(1, 10), kPropRowText);
    EXPECT_STREQ(t.sheet.GetRowValueText(1, 10), "value");
    // kPropRowKindCount is the first number past the valid kinds, so it tests the upper limit
    // exactly.
    EXPECT_FALSE(t.sheet.AddRow(1, 99, "Bad", nullptr, "", kPropRowKindCount));
    EXPECT_FALSE(t.sheet.HasRow(1, 99));
    // Adding a row does not create its section; section 2 doesn't exist here.
    EXPECT_FALSE(t.sheet.AddRow(2, 1, "No section", nullptr, "", kPropRowText));
    EXPECT_EQ(t.sheet.GetRowDescription(1, 10 + kPropRowText) != nullptr, true);
    ASSERT_TRUE(t.sheet.AddRow(1, 50, "No description", nullptr, "", kPropRowText));
    // A missing description stays null and does not turn into an empty string, so callers must be
    // ready for null.
    EXPECT_EQ(t.sheet.GetRowDescription(1, 50), nullptr);

    // Removing a row takes every element out of the panels and the maps.
    cButtonChild* button = t.sheet.GetRowButton(1, 14);
    // Both pointers are fetched before the removal, since the row can't be asked for them
    // afterwards. From then on they serve only as identities, to be looked up or passed to
    // IsAlive, and the test does not dereference them.
    cChildElement* field = t.sheet.GetRowValueElement(1, 14);
    EXPECT_TRUE(t.sheet.RemoveRow(1, 14));
    EXPECT_FALSE(t.sheet.RemoveRow(1, 14));
    EXPECT_FALSE(t.sheet.HasRow(1, 14));
    EXPECT_FALSE(s->valuePanel.HasChild(button));
    EXPECT_FALSE(cChildElement::IsAlive(field));
    EXPECT_EQ(s->buttons.Find((u64)(uintptr_t)button), nullptr);
    EXPECT_EQ(s->labels.Find((u64)(uintptr_t)button), nullptr);
}

TEST(PropSheet, NumbersChoicesAndValuesByKindGroup)
{
    sSheet t;
    ASSERT_TRUE(t.sheet.AddSection(1, "S"));
    // Here the row id equals the kind, so the kind constants below double as row ids.
    for (u32 k = 0; k < kPropRowKindCount; ++k)
        ASSERT_TRUE(t.sheet.AddRow(1, (i32)k, "L", nullptr, "", k));
    // Numbers are parsed from the text of a field: "0x1F" is read as hexadecimal, 16 + 15 = 31,
    // and a leading minus is kept. Text and link rows have no field, so they give 0 even though
    // their text is "77".
    struct sNumber {
        i32 row;
        const char* text;
        i64 expect;
    } numbers[] = {
        {kPropRowEdit, "0x1F", 31}, {kPropRowReadOnly, "-12", -12}, {kPropRowEditChoice, "250", 250},
        {kPropRowText, "77", 0},    {kPropRowLink, "77", 0},
    };
    for (const sNumber& n : numbers) {
        SCOPED_TRACE(n.text);
        ASSERT_TRUE(t.sheet.SetRowValueText(1, n.row, n.text));
        EXPECT_STREQ(t.sheet.GetRowValueText(1, n.row), n.text);
        EXPECT_EQ(t.sheet.GetRowNumber(1, n.row), n.expect);
    }
    // A missing row or section gives -1, while an existing row without a field gives 0. As fields
    // can hold negative numbers, -1 alone doesn't prove that the row is missing.
    EXPECT_EQ(t.sheet.GetRowNumber(1, 42), -1);
    EXPECT_EQ(t.sheet.GetRowNumber(9, 0), -1);
    // Formatted numbers land in the value element or the edit part.
    ASSERT_TRUE(t.sheet.SetRowNumber(1, kPropRowText, 1234567, 0, ','));
    // With 0 as the format the number is decimal and the last argument separates groups of three
    // digits. With 1 it becomes hexadecimal with a 0x prefix, which GetRowNumber can read back:
    // 255 is shown as "0xFF" and read as 255.
    EXPECT_STREQ(t.sheet.GetRowValueText(1, kPropRowText), "1,234,567");
    ASSERT_TRUE(t.sheet.SetRowNumber(1, kPropRowEdit, 255, 1, 0));
    EXPECT_STREQ(t.sheet.GetRowValueText(1, kPropRowEdit), "0xFF");
    EXPECT_EQ(t.sheet.GetRowNumber(1, kPropRowEdit), 255);
    ASSERT_TRUE(t.sheet.SetRowNumber(1, kPropRowChoice, 42, 0, 0));
    EXPECT_EQ(t.sheet.GetRowNumber(1, kPropRowChoice), 42);

    // Choices: only the choice kinds take them.
    EXPECT_EQ(t.sheet.GetRowChoice(1, 42), 0);
    // For choices the two answers are the other way round from GetRowNumber: a missing row gives
    // 0, and a row of another kind gives -1.
    EXPECT_EQ(t.sheet.GetRowChoice(1, kPropRowEdit), -1);
    EXPECT_FALSE(t.sheet.SetRowChoice(1, kPropRowEdit, 1, 5, "one", 1));
    EXPECT_FALSE(t.sheet.ClearRowChoices(1, kPropRowText));
    EXPECT_FALSE(t.sheet.SetRowChoice(1, kPropRowChoice, -1, 5, "refused", 1));
    // The last argument says whether the choice is selected as well. "one" goes in unselected with
    // 0, then "two" with 1 becomes the selection, and its text becomes the row's value text.
    ASSERT_TRUE(t.sheet.SetRowChoice(1, kPropRowChoice, 1, 100, "one", 0));
    ASSERT_TRUE(t.sheet.SetRowChoice(1, kPropRowChoice, 2, 200, "two", 1));
    EXPECT_EQ(t.sheet.GetRowChoice(1, kPropRowChoice), 2);
    EXPECT_EQ(t.sheet.GetRowChoiceData(1, kPropRowChoice), 200u);
    EXPECT_STREQ(t.sheet.GetRowValueText(1, kPropRowChoice), "two");
    ASSERT_TRUE(t.sheet.SelectRowChoice(1, kPropRowChoice, 1));
    EXPECT_EQ(t.sheet.GetRowChoiceData(1, kPropRowChoice), 100u);
    ASSERT_TRUE(t.sheet.ClearRowChoices(1, kPropRowChoice));
    // After clearing, the index is negative, which no choice can have since negative indexes are
    // refused. The data falls back to 0, so data of 0 does not by itself mean that something is
    // selected.
    EXPECT_LT(t.sheet.GetRowChoice(1, kPropRowChoice), 0);
    EXPECT_EQ(t.sheet.GetRowChoiceData(1, kPropRowChoice), 0u);
    t.Pump();
    EXPECT_TRUE(t.Take().empty()); // selecting by the program notifies nobody

    // The value has bits only above the lower 32, so storing it in 32 bits anywhere on the way
    // would return 0.
    ASSERT_TRUE(t.sheet.SetRowUserData(1, 3, 0xFEEDull << 32));
    EXPECT_EQ(t.sheet.GetRowUserData(1, 3), 0xFEEDull << 32);
    EXPECT_FALSE(t.sheet.SetRowUserData(1, 42, 1));
}

TEST(PropSheet, ColoursAndPicturesByKindGroup)
{
    sSheet t;
    ASSERT_TRUE(t.sheet.AddSection(1, "S"));
    for (u32 k = 0; k < kPropRowKindCount; ++k)
        ASSERT_TRUE(t.sheet.AddRow(1, (i32)k, "L", nullptr, "v", k));
    auto* s = t.Section(1);
    // Returns the address of the label inside the row, so it is valid only as long as the row
    // exists.
    auto label = [&](i32 row) { return &(*s->rows.Find(row))->label; };
    const u32 valueBk = Theme(51), text = Theme(50);
    u32 lt, lb, lf;
    label(0)->GetNormalColours(&lt, &lb, &lf);
    EXPECT_EQ(lt, text);
    EXPECT_EQ(lb, valueBk);
    // The button kind shows its focus by a frame in a colour of its own. The plain read-only kind
    // gets a frame in the background colour, which can't be seen.
    EXPECT_EQ(t.sheet.GetRowEdit(1, kPropRowReadOnlyButton)->GetStateFrameColour(kEditStateFocused), Theme(28));
    EXPECT_EQ(t.sheet.GetRowEdit(1, kPropRowReadOnly)->GetStateFrameColour(kEditStateFocused), valueBk);

    // Text rows recolour their label as well; fields take the colour in
    // three states over the value background; choices refuse.
    EXPECT_TRUE(t.sheet.SetRowTextColour(1, kPropRowText, 0x0000FF));
    EXPECT_EQ(static_cast<cStaticElement*>(t.sheet.GetRowValueElement(1, 0))->textColour, 0x0000FFu);
    label(0)->GetNormalColours(&lt, &lb, &lf);
    EXPECT_EQ(lt, 0x0000FFu);
    EXPECT_TRUE(t.sheet.SetRowTextColour(1, kPropRowEdit, 0x00FF00));
    // Each state keeps its own pair of colours, so setting only the normal one would let the old
    // colour return as soon as the field is hovered or focused.
    for (u32 st : {kEditStateNormal, kEditStateHover, kEditStateFocused}) {
        EXPECT_EQ(t.sheet.GetRowEdit(1, kPropRowEdit)->GetStateTextColour(st), 0x00FF00u);
        EXPECT_EQ(t.sheet.GetRowEdit(1, kPropRowEdit)->GetStateBkColour(st), valueBk);
    }
    // Unlike a text row, an edit row passes the colour to its field only, and its label keeps the
    // theme's text colour.
    label(kPropRowEdit)->GetNormalColours(&lt, &lb, &lf);
    EXPECT_EQ(lt, text);
    // The colour is noted first, so the refusal is shown to leave the choice untouched and not
    // only to return false.
    const u32 before = t.sheet.GetRowEdit(1, kPropRowChoice)->GetStateTextColour(kEditStateNormal);
    EXPECT_FALSE(t.sheet.SetRowTextColour(1, kPropRowChoice, 0x123456));
    EXPECT_EQ(t.sheet.GetRowEdit(1, kPropRowChoice)->GetStateTextColour(kEditStateNormal), before);
    // The value colour alone reaches a choice's edit part and keeps its background.
    EXPECT_TRUE(t.sheet.SetRowValueTextColour(1, kPropRowChoice, 0x123456));
    EXPECT_EQ(t.sheet.GetRowEdit(1, kPropRowChoice)->GetStateTextColour(kEditStateNormal), 0x123456u);
    EXPECT_EQ(t.sheet.GetRowEdit(1, kPropRowChoice)->GetStateBkColour(kEditStateNormal), valueBk);

    cPicture* pic = cUXTheme::Current()->GetImage(29);
    ASSERT_NE(pic, nullptr);
    // Pictures belong to the kinds with a static element or link. Fields and choices refuse them,
    // and so does a text row when the picture is null.
    EXPECT_FALSE(t.sheet.SetRowPicture(1, kPropRowEdit, pic));
    EXPECT_FALSE(t.sheet.SetRowPicture(1, kPropRowChoice, pic));
    EXPECT_FALSE(t.sheet.SetRowPicture(1, kPropRowText, nullptr));
    EXPECT_TRUE(t.sheet.SetRowPicture(1, kPropRowLink, pic));
    // The cast works for the link row because a link element is also a static element.
    EXPECT_EQ(static_cast<cStaticElement*>(t.sheet.GetRowValueElement(1, kPropRowLink))->GetPicture(), pic);
    EXPECT_FALSE(t.sheet.SetRowImage(1, kPropRowText, 0)); // no image list
}

TEST(PropSheet, UpdateBracketRelayoutsOnceAtTheEnd)
{
    sSheet t;
    EXPECT_EQ(t.sheet.GetContentHeight(), 0);
    t.sheet.EndUpdate(); // without a bracket: nothing
    t.sheet.BeginUpdate();
    t.sheet.BeginUpdate(); // does not nest
    ASSERT_TRUE(t.sheet.AddSection(1, "S"));
    for (i32 i = 0; i < 10; ++i)
        ASSERT_TRUE(t.sheet.AddRow(1, i, "L", nullptr, "", kPropRowEdit));
    // Rows are stored at once, but the layout waits: the height is still that of the empty sheet,
    // and dirty records that there is work for EndUpdate.
    EXPECT_EQ(t.sheet.GetContentHeight(), 0);
    EXPECT_TRUE(t.sheet.dirty);
    t.sheet.EndUpdate();
    // The header takes 18 and each of the ten edit rows 19, its 18 pixels and a gap of one: 18 +
    // 190 = 208.
    EXPECT_EQ(t.sheet.GetContentHeight(), 18 + 10 * 19);
    // One EndUpdate closed the bracket although BeginUpdate was called twice. Code that brackets
    // inside another bracket therefore ends the outer one too.
    EXPECT_FALSE(t.sheet.inUpdate);
    // An empty bracket changes nothing.
    t.sheet.BeginUpdate();
    t.sheet.EndUpdate();
    EXPECT_FALSE(t.sheet.dirty);
}

TEST(PropSheet, SectionHeightsByKindHeadersAndCollapse)
{
    sSheet t;
    ASSERT_TRUE(t.sheet.AddSection(1, "S"));
    ASSERT_TRUE(t.sheet.AddSection(2, "Empty"));
    // height is that of the value element, step the distance to the next row, which is one pixel
    // more.
    struct sCase {
        u32 kind;
        i32 height;
        i32 step;
    } cases[] = {{kPropRowEdit, 18, 19},
                 {kPropRowReadOnlyButton, 18, 19},
                 {kPropRowChoice, 19, 20},
                 {kPropRowEditChoice, 19, 20}};
    // Runs along as the y at which the next row must start. The four rows begin at 0, 19, 38 and
    // 58, and the sum after them is 78.
    i32 sum = 0;
    for (const sCase& c : cases) {
        ASSERT_TRUE(t.sheet.AddRow(1, (i32)c.kind, "L", nullptr, "v", c.kind));
        i32 rc[4];
        t.sheet.GetRowValueElement(1, (i32)c.kind)->GetRect(rc);
        EXPECT_EQ(rc[1], sum) << c.kind;
        EXPECT_EQ(rc[3], c.height) << c.kind;
        sum += c.step;
    }
    // A text row without a value text takes the label's height.
    ASSERT_TRUE(t.sheet.AddRow(1, 20, "Label", nullptr, "", kPropRowText));
    i32 pref[2] = {0, 0};
    ASSERT_TRUE((*t.Section(1)->rows.Find(20))->label.GetPreferredSize(pref));
    ASSERT_GT(pref[1], 0);
    // The label's own height decides here, plus 5 pixels for margins and gap. It is measured and
    // not written as a number, because it depends on the font.
    sum += pref[1] + 5;
    i32 rc[4];
    t.Section(1)->GetRect(rc);
    EXPECT_EQ(rc[3], 18 + sum);
    t.Section(2)->GetRect(rc);
    EXPECT_EQ(rc[3], 18);

    // The kind 4 button sits at the value panel's right edge, the field
    // up to the button.
    i32 b[4], p[4], f[4];
    t.sheet.GetRowButton(1, kPropRowReadOnlyButton)->GetRect(b);
    t.sheet.GetRowValueElement(1, kPropRowReadOnlyButton)->GetRect(f);
    t.Section(1)->valuePanel.GetRect(p);
    // These rectangles are relative to different parents: button and field to the value panel, the
    // panel to its section. So the button's right edge is compared with the panel's width and not
    // with its right edge.
    EXPECT_EQ(b[0] + b[2], p[2]);
    EXPECT_EQ(b[2], 19);
    EXPECT_EQ(f[0] + f[2], b[0]);

    t.sheet.SetShowHeaders(0);
    // Hiding headers reaches sections that exist already. The empty section shrinks from 18 to 0,
    // so only the rows of the first one count.
    EXPECT_EQ(t.sheet.GetContentHeight(), sum);
    EXPECT_FALSE(t.Section(1)->header.IsVisible());
    t.sheet.SetShowHeaders(1);
    EXPECT_EQ(t.sheet.GetContentHeight(), 18 + sum + 18);

    // Collapsed by its header button: only the header, and removing a row
    // leaves that height.
    t.ClickAt(&t.Section(1)->header.collapseButton);
    EXPECT_TRUE(t.Section(1)->collapsed);
    EXPECT_STREQ(t.Section(1)->header.collapseButton.GetHintText(), "Click to expand this section");
    EXPECT_EQ(t.Section(1)->header.collapseButton.GetStatePictures(kButtonNormal).Get(),
              cUXTheme::Current()->GetImage(66));
    // Two headers of 18. The rows are hidden but still exist, so the one removed next must not
    // lower this height; its 19 pixels are missing only after the section is expanded.
    EXPECT_EQ(t.sheet.GetContentHeight(), 36);
    EXPECT_FALSE(t.sheet.GetRowValueElement(1, kPropRowEdit)->IsVisible());
    ASSERT_TRUE(t.sheet.RemoveRow(1, kPropRowEdit));
    EXPECT_EQ(t.sheet.GetContentHeight(), 36);
    t.sheet.SetShowHeaders(0);
    // Collapsed and without headers, the first section has nothing to show, and the second has no
    // rows.
    EXPECT_EQ(t.sheet.GetContentHeight(), 0);
    t.sheet.SetShowHeaders(1);
    // A header click relayouts at once, also inside a bracket.
    t.sheet.BeginUpdate();
    t.ClickAt(&t.Section(1)->header.collapseButton);
    EXPECT_FALSE(t.Section(1)->collapsed);
    EXPECT_STREQ(t.Section(1)->header.collapseButton.GetHintText(), "Click to hide this section");
    // Header 18, the rows less the 19 of the removed edit row, and the second header 18. The
    // height is right before EndUpdate is called.
    EXPECT_EQ(t.sheet.GetContentHeight(), 18 + sum - 19 + 18);
    t.sheet.EndUpdate();
    // Collapsing and expanding reports none of the row actions to the host.
    EXPECT_TRUE(t.Take().empty());

    // A header height of its own, and 0 for the theme's again.
    EXPECT_TRUE(t.sheet.SetSectionHeaderHeight(2, 30));
    EXPECT_EQ(t.sheet.GetContentHeight(), 18 + sum - 19 + 30);
    EXPECT_TRUE(t.sheet.SetSectionHeaderHeight(2, 0));
    t.Section(2)->header.collapseButton.GetRect(b);
    // Back at the theme's header height of 18, the button is again at (1, 1) with a side of 18 - 2
    // = 16.
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[1], 1);
    EXPECT_EQ(b[2], 16);
}

TEST(PropSheet, SplitReachesExistingSectionsWithinLimits)
{
    sSheet t;
    ASSERT_TRUE(t.sheet.AddSection(1, "S"));
    ASSERT_TRUE(t.sheet.AddRow(1, 1, "L", nullptr, "v", kPropRowEdit));
    // 9.99 and 90.01 lie just outside 10 to 90, so a limit that is rounded or set a little too
    // wide would show. The comparison can be exact because 50 and 30 are stored as given, not
    // computed.
    for (double p : {5.0, 95.0, 9.99, 90.01}) {
        t.sheet.SetSplit(p);
        EXPECT_EQ(t.Section(1)->split, 50.0) << p;
    }
    t.sheet.SetSplit(30.0);
    EXPECT_EQ(t.Section(1)->split, 30.0);
    i32 l[4], v[4];
    t.Section(1)->labelPanel.GetRect(l);
    t.Section(1)->valuePanel.GetRect(v);
    // The share is taken from the two panels only, without whatever lies between them, and panel
    // widths are whole pixels, hence the tolerance of 0.02.
    EXPECT_NEAR((double)l[2] / (l[2] + v[2]), 0.30, 0.02);
    ASSERT_TRUE(t.sheet.AddSection(2, "Later"));
    // SetSplit changes the sections present at the time of the call. A later section starts at 50
    // again, so set the split after adding the sections.
    EXPECT_EQ(t.Section(2)->split, 50.0);
}

TEST(PropSheet, SettingsReachOnlyLaterSections)
{
    sSheet t;
    ASSERT_TRUE(t.sheet.AddSection(1, "Before"));
    EXPECT_EQ(t.Section(1)->header.labelBkColour, Theme(47));
    EXPECT_EQ(t.Section(1)->header.frameColour, Theme(46));
    // These settings are taken over when a section is added. Section 1 keeps the theme's colours
    // and shows no hints; call the setters before AddSection for them to have effect.
    t.sheet.SetHeaderColour(0x010203);
    t.sheet.SetHeaderFrameColour(0x040506);
    t.sheet.SetShowHints(1);
    ASSERT_TRUE(t.sheet.AddSection(2, "After"));
    EXPECT_EQ(t.Section(1)->header.labelBkColour, Theme(47));
    EXPECT_EQ(t.Section(1)->showHints, 0);
    EXPECT_EQ(t.Section(2)->header.labelBkColour, 0x010203u);
    EXPECT_EQ(t.Section(2)->header.frameColour, 0x040506u);
    EXPECT_EQ(t.Section(2)->showHints, 1);
    // Hints show the description only in a section that shows hints.
    ASSERT_TRUE(t.sheet.AddRow(1, 1, "L", "Described", "v", kPropRowText));
    ASSERT_TRUE(t.sheet.AddRow(2, 1, "L", "Described", "v", kPropRowText));
    EXPECT_EQ((*t.Section(1)->rows.Find(1))->label.GetHintText(), nullptr);
    EXPECT_STREQ((*t.Section(2)->rows.Find(1))->label.GetHintText(), "Described");
}

TEST(PropSheet, ClicksAndKeysPostCodesWithSectionAndRow)
{
    sSheet t;
    ASSERT_TRUE(t.sheet.AddSection(3, "Three"));
    ASSERT_TRUE(t.sheet.AddSection(5, "Empty"));
    ASSERT_TRUE(t.sheet.AddSection(8, "Eight"));
    ASSERT_TRUE(t.sheet.AddRow(3, 1, "Text", nullptr, "v", kPropRowTextButton));
    ASSERT_TRUE(t.sheet.AddRow(3, 2, "Link", nullptr, "link", kPropRowLink));
    ASSERT_TRUE(t.sheet.AddRow(3, 4, "Field", nullptr, "f", kPropRowEdit));
    ASSERT_TRUE(t.sheet.AddRow(8, 6, "RO", nullptr, "r", kPropRowReadOnlyButton));
    // Section 1 is added last but sorts before section 3, which the last step relies on when it
    // goes up from row 3/1.
    ASSERT_TRUE(t.sheet.AddSection(1, "One"));
    ASSERT_TRUE(t.sheet.AddRow(1, 9, "Choice", nullptr, "c", kPropRowEditChoice));
    auto label = [&](i32 s, i32 r) { return &(*t.Section(s)->rows.Find(r))->label; };

    t.ClickAt(label(3, 1));
    // Each entry reads code, section, row: code 7 for a selection, in section 3, row 1.
    EXPECT_EQ(t.Take(), std::vector<std::string>{"7 3 1"});
    EXPECT_TRUE(label(3, 1)->IsSelected());
    // The click also gave the label the focus, so Enter is reported for the selected row with code
    // 10. Enter inside a field has other codes, 12 for an edit row and 11 for a choice.
    t.Key(kKeyEnter);
    EXPECT_EQ(t.Take(), std::vector<std::string>{"10 3 1"});
    t.ClickAt(t.sheet.GetRowButton(3, 1));
    EXPECT_EQ(t.Take(), std::vector<std::string>{"8 3 1"});
    // The click goes 3 pixels in from the left edge, where the short link text starts; the middle
    // of the value column could lie to the right of it.
    t.ClickAt(t.sheet.GetRowValueElement(3, 2), 3);
    EXPECT_EQ(t.Take(), std::vector<std::string>{"9 3 2"});

    // Down and Up walk rows across sections, skipping those without rows.
    ASSERT_TRUE(t.sheet.SelectRow(3, 4, 1));
    t.Pump();
    // With 1 as the last argument, SelectRow reports the selection as a click would. With 0, as
    // further down, it selects silently.
    EXPECT_EQ(t.Take(), std::vector<std::string>{"7 3 4"});
    t.Key(kKeyDown);
    // Section 5 has no rows and is passed over, so Down goes from the last row of section 3 to the
    // first row of section 8. The focus moves along with the selection, which lets the next key
    // arrive at the sheet again.
    EXPECT_EQ(t.Take(), std::vector<std::string>{"7 8 6"});
    EXPECT_TRUE(label(8, 6)->HasFocus());
    t.Key(kKeyDown); // the last row: consumed, nothing moves
    EXPECT_TRUE(t.Take().empty());
    EXPECT_TRUE(label(8, 6)->IsSelected());
    t.Key(kKeyUp);
    EXPECT_EQ(t.Take(), std::vector<std::string>{"7 3 4"});
    t.Key(kKeyUp);
    EXPECT_EQ(t.Take(), std::vector<std::string>{"7 3 2"});

    // Fields: Enter and leaving report for kind 3, nothing for kind 4.
    ASSERT_TRUE(t.sheet.FocusRowValue(3, 4));
    t.Pump();
    t.Key(kKeyEnter);
    // Only Enter is reported; giving the field the focus by program adds no entry of its own.
    EXPECT_EQ(t.Take(), std::vector<std::string>{"12 3 4"});
    t.Key(kKeyDown); // a field has the focus: not the sheet's key
    EXPECT_TRUE(t.Take().empty());
    ASSERT_TRUE(t.sheet.FocusRowValue(8, 6));
    t.Pump();
    // The action names the row that lost the focus, 3/4, and not row 8/6 that received it.
    EXPECT_EQ(t.Take(), std::vector<std::string>{"14 3 4"});
    t.Key(kKeyEnter);
    // Selected silently, so that the single check below covers Enter in the read-only field and
    // leaving it: either would show up as an entry.
    ASSERT_TRUE(t.sheet.SelectRow(3, 1, 0));
    label(3, 1)->TakeFocus();
    t.Pump();
    EXPECT_TRUE(t.Take().empty());
    // Enter in a choice's edit part reports the choice.
    ASSERT_TRUE(t.sheet.FocusRowValue(1, 9));
    t.Pump();
    t.Key(kKeyEnter);
    EXPECT_EQ(t.Take(), std::vector<std::string>{"11 1 9"});
    // Up on a section's first row reaches the last row of the one before.
    ASSERT_TRUE(t.sheet.SelectRow(3, 1, 1));
    t.Pump();
    // Drops the selection's own action and anything the left choice field reported, so that only
    // the Up key is checked.
    t.Take();
    t.Key(kKeyUp);
    EXPECT_EQ(t.Take(), std::vector<std::string>{"7 1 9"});
}

TEST(PropSheet, PaintFillsWithTheSheetBackground)
{
    sSheet t;
    // The canvas starts in a colour of its own, so finding the background in the first and the
    // last pixel shows that PaintScrolled filled the whole area, even without any section.
    cRecordCanvas c(300, 250, 0x123456);
    t.sheet.PaintScrolled(&c);
    EXPECT_EQ(c.Pixel(0, 0), Theme(48));
    EXPECT_EQ(c.Pixel(299, 249), Theme(48));
    EXPECT_EQ(t.sheet.GetContentHeight(), 0);
    EXPECT_STREQ(t.sheet.GetResourceNamespace(), "uxal::propsheet");
}

} // namespace

namespace {

// The extended sheet 300 x 400 on a fake root.
struct sExSheet {
    sFakeRoot r{400, 500};
    cPropSheetExChild ex;
    explicit sExSheet(double share)
    {
        // The share is set before the attach, so that it is in place when the panes are created;
        // the stored pane values checked below derive from it.
        ex.leftShare = share;
        r.root.AttachChild(&ex, 0, 0, 300, 400, 0);
    }
    void Pump()
    {
        // The description area is updated by the sheet's select action, so after SelectRow the
        // queue has to run before the area is checked.
        for (int i = 0; i < 4; ++i)
            r.Pump();
    }
};

TEST(PropSheetEx, ShareOutsideTheRangeTakesTheDefault)
{
    // 0 and 100 count as outside the range and give the default of 75, that is 75 x 5 = 375 and 25
    // x 5 = 125. 60 is kept and gives 300 and 200. For 99.5 the products 497.5 and 2.5 lose their
    // fractions and become 497 and 2.
    struct sCase {
        double share;
        double top;
        double bottom;
    } cases[] = {{0.0, 375, 125}, {100.0, 375, 125}, {-10.0, 375, 125}, {60.0, 300, 200}, {99.5, 497, 2}};
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.share);
        sExSheet t(c.share);
        double top = 0, bottom = 0;
        // Only the ratio of the two values is compared, so their scale doesn't matter. The
        // tolerance is still fine enough to tell 497 / 499 from 0.995.
        ASSERT_TRUE(t.ex.GetStoredValue(1, &top));
        ASSERT_TRUE(t.ex.GetStoredValue(2, &bottom));
        // The panes went in as share x 5 and (100 - share) x 5.
        EXPECT_NEAR(top / (top + bottom), c.top / (c.top + c.bottom), 1e-9);
        EXPECT_EQ(t.ex.GetPane(1), &t.ex.sheet);
        EXPECT_EQ(t.ex.GetPane(2), &t.ex.area);
    }
}

TEST(PropSheetEx, SelectedRowShowsItsLabelAndDescription)
{
    sExSheet t(75.0);
    ASSERT_TRUE(t.ex.sheet.AddSection(1, "S"));
    ASSERT_TRUE(t.ex.sheet.AddRow(1, 1, "Size", "How big it is", "10", kPropRowText));
    ASSERT_TRUE(t.ex.sheet.AddRow(1, 2, "Bare", nullptr, "", kPropRowEdit));
    ASSERT_TRUE(t.ex.sheet.SelectRow(1, 1, 1));
    t.Pump();
    EXPECT_STREQ(t.ex.area.title.Get(), "Size");
    EXPECT_STREQ(t.ex.area.GetText(), "How big it is");
    ASSERT_TRUE(t.ex.sheet.SelectRow(1, 2, 1));
    t.Pump();
    EXPECT_STREQ(t.ex.area.title.Get(), "Bare");
    // A row without a description must clear the area; otherwise the text of the row selected
    // before would stay under the new title.
    EXPECT_EQ(t.ex.area.GetText(), nullptr);
    // ShowRow works directly, without an action and so without pumping. A row that doesn't exist
    // empties the title.
    t.ex.ShowRow(1, 9);
    EXPECT_EQ(t.ex.area.title.Get(), nullptr);

    // The area's resize action is answered with its content height.
    t.ex.ShowRow(1, 1);
    cRecordCanvas c(300, 100);
    // Painting lays out the text and makes the area ask for its height, and the pump after it
    // delivers that request. Without the paint there would be no new height to check.
    t.ex.area.PaintScrolled(&c);
    t.Pump();
    EXPECT_GT(t.ex.area.GetContentHeight(), 10);

    // Clearing also has to empty the area, which would otherwise go on describing a row that is
    // gone.
    EXPECT_TRUE(t.ex.Clear());
    EXPECT_FALSE(t.ex.sheet.HasSection(1));
    EXPECT_EQ(t.ex.area.title.Get(), nullptr);
    EXPECT_EQ(t.ex.area.GetText(), nullptr);
}

} // namespace
