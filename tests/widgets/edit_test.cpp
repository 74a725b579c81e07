// The edit box: the selection model and the key table as key sequences,
// typing and the maximum length, characters outside the BMP kept whole,
// the clipboard (control characters filtered, nothing copied from a
// password), the hit test, the menu's items, focus, and painting.
#include "recordcanvas.h"
#include "widgets/edit.h"
#include "widgettest.h"

#include "gui/theme/theme.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

u32 Theme(u32 i)
{
    return cUXTheme::Current()->GetColour(i);
}

std::u16string Units(const cEditChild& e)
{
    return std::u16string((const char16_t*)e.GetUnits(), (size_t)e.GetLength());
}

// The lenient UTF-8 the program stores: every unit by itself.
std::string Lenient(const std::u16string& units)
{
    std::string out;
    for (char16_t u : units) {
        if (u < 0x80) {
            out += (char)u;
        } else if (u < 0x800) {
            out += (char)(0xC0 | (u >> 6));
            out += (char)(0x80 | (u & 0x3F));
        } else {
            out += (char)(0xE0 | (u >> 12));
            out += (char)(0x80 | ((u >> 6) & 0x3F));
            out += (char)(0x80 | (u & 0x3F));
        }
    }
    return out;
}

// An edit of 200 x 22 in a fake root, focused, its text set, no selection,
// the caret where asked.
struct sEdit {
    sFakeRoot r;
    cEditChild e;
    explicit sEdit(const std::u16string& text = u"", i64 caret = -1, bool focus = true)
    {
        r.root.AttachChild(&e, 10, 10, 200, 22, 0);
        // Painted straight into the test's canvas, whose log shows the calls.
        e.SetDoubleBuffered(false);
        e.SetText(Lenient(text).c_str(), -1);
        if (focus)
            r.root.SetFocus(&e);
        e.ClearSelection();
        e.SetCaret(caret < 0 ? e.GetLength() : caret);
        r.Pump();
        r.log.clear();
    }
    void Paint()
    {
        cRecordCanvas c(e.rect[2], e.rect[3]);
        e.Paint(&c);
    }
    // The codes of the edit's actions that reached the root.
    std::vector<u32> Actions()
    {
        r.Pump();
        std::vector<u32> codes;
        for (const std::string& l : r.log)
            if (l.compare(0, 12, "root action ") == 0)
                codes.push_back((u32)std::stoul(l.substr(12)));
        r.log.clear();
        return codes;
    }
};

struct sKey {
    u32 code;
    bool shift;
    bool ctrl;
};

const sKey L{kKeyLeft, false, false}, SL{kKeyLeft, true, false}, CL{kKeyLeft, false, true};
const sKey R{kKeyRight, false, false}, SR{kKeyRight, true, false}, CR{kKeyRight, false, true};
const sKey SHome{kKeyHome, true, false}, Up{kKeyUp, false, false}, Down{kKeyDown, false, false};
const sKey SDown{kKeyDown, true, false}, BS{kKeyBackSpace, false, false}, Del{kKeyDelete, false, false};
const sKey CA{'A', false, true}, Esc{kKeyEscape, false, false}, CSL{kKeyLeft, true, true};

} // namespace

TEST(Edit, KeySequences)
{
    const std::u16string pair = u"\U0001F600";
    struct Case {
        std::u16string text;
        i64 caret;
        std::vector<sKey> keys;
        std::u16string after;
        i64 caretAfter, start, end;
    } cases[] = {
        // Shift+Left twice from the end selects the last two units; Shift+Right
        // twice shrinks the selection to the last unit, then clears it.
        {u"abc", 3, {SL, SL}, u"abc", 1, 1, 2},
        {u"abc", 3, {SL, SL, SR}, u"abc", 2, 2, 2},
        {u"abc", 3, {SL, SL, SR, SR}, u"abc", 3, -1, -1},
        // From the right end of a selection past its start.
        {u"abcdef", 2, {SR, SR, SHome}, u"abcdef", 0, 0, 1},
        // A move without Shift drops the selection.
        {u"abc", 3, {SL, SL, L}, u"abc", 0, -1, -1},
        {u"abc", 0, {L, R, R, R, R}, u"abc", 3, -1, -1},
        // Words: over the word, or over the blanks before the caret.
        {u"one two  three", 14, {CL}, u"one two  three", 9, -1, -1},
        {u"one two  three", 14, {CL, CL}, u"one two  three", 7, -1, -1},
        {u"one two  three", 14, {CL, CL, CL}, u"one two  three", 4, -1, -1},
        {u"one two  three", 0, {CR}, u"one two  three", 3, -1, -1},
        {u"one two  three", 0, {CR, CR}, u"one two  three", 4, -1, -1},
        {u"one two  three", 14, {CSL}, u"one two  three", 9, 9, 13},
        // Up and Down act as Home and End.
        {u"abc", 1, {Up}, u"abc", 0, -1, -1},
        {u"abc", 1, {Down}, u"abc", 3, -1, -1},
        {u"abc", 1, {SDown}, u"abc", 3, 1, 2},
        // BackSpace at 0 without a selection deletes nothing.
        {u"abc", 0, {BS}, u"abc", 0, -1, -1},
        {u"abc", 2, {BS}, u"ac", 1, -1, -1},
        {u"abc", 1, {Del}, u"ac", 1, -1, -1},
        {u"abc", 3, {Del}, u"abc", 3, -1, -1},
        {u"abcd", 3, {SL, SL, Del}, u"ad", 1, -1, -1},
        {u"abcd", 3, {SL, SL, BS}, u"ad", 1, -1, -1},
        {u"abc", 1, {CA}, u"abc", 3, 0, 2},
        {u"abc", 1, {CA, BS}, u"", 0, -1, -1},
        // A character outside the BMP is one step, one deletion, one
        // selected character.
        {u"a" + pair + u"b", 4, {L, L}, u"a" + pair + u"b", 1, -1, -1},
        {u"a" + pair + u"b", 1, {R}, u"a" + pair + u"b", 3, -1, -1},
        {u"a" + pair + u"b", 3, {BS}, u"ab", 1, -1, -1},
        {u"a" + pair + u"b", 1, {Del}, u"ab", 1, -1, -1},
        {u"a" + pair + u"b", 3, {SL}, u"a" + pair + u"b", 1, 1, 2},
        {u"a" + pair, 3, {SL, Del}, u"a", 1, -1, -1},
    };
    for (const Case& c : cases) {
        sEdit t(c.text, c.caret);
        for (const sKey& k : c.keys)
            t.r.root.DispatchKeyDown(k.code, k.shift, k.ctrl, false);
        SCOPED_TRACE(Lenient(c.text) + " keys " + std::to_string(c.keys.size()));
        EXPECT_TRUE(Units(t.e) == c.after) << Lenient(Units(t.e));
        EXPECT_EQ(t.e.GetCaret(), c.caretAfter);
        EXPECT_EQ(t.e.GetSelStart(), c.start);
        EXPECT_EQ(t.e.GetSelEnd(), c.end);
    }
}

TEST(Edit, EnterEscapeAndFocusLossPostTheirCodes)
{
    sEdit t(u"abc", 3);
    t.r.root.DispatchKeyDown(kKeyEnter, false, false, false);
    EXPECT_EQ(t.Actions(), std::vector<u32>{kEditActionEnter});
    // Escape with a selection only clears it; a second Escape posts code 8.
    t.r.root.DispatchKeyDown(kKeyLeft, true, false, false);
    t.r.root.DispatchKeyDown(kKeyEscape, false, false, false);
    EXPECT_FALSE(t.e.HasSelection());
    EXPECT_TRUE(t.Actions().empty());
    t.r.root.DispatchKeyDown(kKeyEscape, false, false, false);
    EXPECT_EQ(t.Actions(), std::vector<u32>{kEditActionEscape});
    // Taking the focus selects all; losing it clears and posts code 9.
    cChildElement other;
    t.r.root.AttachChild(&other, 0, 100, 10, 10, 0);
    t.r.root.SetFocus(&other);
    t.r.root.SetFocus(&t.e);
    EXPECT_EQ(t.e.GetSelStart(), 0);
    EXPECT_EQ(t.e.GetSelEnd(), 2);
    t.r.root.SetFocus(&other);
    EXPECT_FALSE(t.e.HasSelection());
    std::vector<u32> codes = t.Actions();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), kEditActionLeave), 2);
    t.r.root.RemoveChild(&other);
}

TEST(Edit, TypingStopsAtTheMaximumAndKeepsPairsWhole)
{
    sEdit t;
    t.e.SetMaxLength(4);
    for (char16_t u : std::u16string(u"ab\U0001F600c"))
        t.r.root.DispatchChar(u, false, false, false);
    // a, b and the pair fill the four units; c is dropped.
    EXPECT_TRUE(Units(t.e) == u"ab\U0001F600");
    EXPECT_EQ(t.e.GetCaret(), 4);
    t.r.root.DispatchKeyDown(kKeyBackSpace, false, false, false);
    EXPECT_TRUE(Units(t.e) == u"ab");
    // With one unit left a pair goes in not at all (no lone half).
    t.r.root.DispatchChar('x', false, false, false);
    for (char16_t u : std::u16string(u"\U0001F600"))
        t.r.root.DispatchChar(u, false, false, false);
    EXPECT_TRUE(Units(t.e) == u"abx");
    // Typing replaces the selection; a read-only edit takes nothing.
    t.r.root.DispatchKeyDown('A', false, true, false);
    t.r.root.DispatchChar(0xE9, false, false, false);
    EXPECT_TRUE(Units(t.e) == u"\u00E9");
    EXPECT_STREQ(t.e.GetText(), "\xC3\xA9");
    t.e.SetReadOnly(true);
    t.r.root.DispatchChar('z', false, false, false);
    t.r.root.DispatchKeyDown(kKeyBackSpace, false, false, false);
    t.r.root.DispatchKeyDown(kKeyDelete, true, false, false);
    EXPECT_TRUE(Units(t.e) == u"\u00E9");
}

TEST(Edit, SetTextRaisesTheMaximumForALongerText)
{
    sEdit t;
    std::string s256(256, 'x'), s300(300, 'y');
    t.e.SetText(s256.c_str(), -1);
    EXPECT_EQ(t.e.GetMaxLength(), 256);
    EXPECT_EQ(t.e.GetLength(), 256);
    t.e.SetText(s300.c_str(), -1);
    EXPECT_EQ(t.e.GetMaxLength(), 300);
    EXPECT_EQ(std::string(t.e.GetText()), s300);
    EXPECT_EQ(t.e.GetCaret(), 0);
    // A byte length takes only that much.
    t.e.SetText("hello", 2);
    EXPECT_STREQ(t.e.GetText(), "he");
    char small[4];
    t.e.SetText("abcdef", -1);
    t.e.CopyText(small, sizeof small);
    EXPECT_STREQ(small, "abc");
}

TEST(Edit, FormatNumberAndParse)
{
    struct Case {
        i64 value;
        bool hex;
        char sep;
        const char* text;
    } cases[] = {
        {1234567, false, ',', "1,234,567"},
        {-123, false, ',', "-,123"},
        {123, false, ',', "123"},
        {1234, false, 0, "1234"},
        {0x1234, true, 0, "0x1234"},
        {0x12345, true, '.', "0.x12.345"},
        {-1, false, ' ', "-1"},
    };
    sEdit t;
    for (const Case& c : cases) {
        t.e.FormatNumber(c.value, c.hex, c.sep);
        EXPECT_STREQ(t.e.GetText(), c.text);
    }
    t.e.SetText("0x1F", -1);
    EXPECT_EQ(t.e.GetTextAsInt(), 31);
    t.e.SetText("42", -1);
    EXPECT_EQ(t.e.GetTextAsInt(), 42);
}

TEST(Edit, CopyAndCutGoToTheClipboardAsRealUtf8)
{
    sEdit t(u"a\U0001F600\u00E9z", 1);
    t.r.root.DispatchKeyDown(kKeyRight, true, false, false);
    t.r.root.DispatchKeyDown(kKeyRight, true, false, false);
    t.r.root.DispatchKeyDown('C', false, true, false);
    EXPECT_EQ(t.r.window.clipboard, "\xF0\x9F\x98\x80\xC3\xA9");
    t.r.root.DispatchKeyDown('X', false, true, false);
    EXPECT_TRUE(Units(t.e) == u"az");
    // Ctrl+Insert copies, Shift+Insert pastes, Shift+Delete cuts.
    t.r.window.clipboard.clear();
    t.r.root.DispatchKeyDown('A', false, true, false);
    t.r.root.DispatchKeyDown(0x163, false, true, false);
    EXPECT_EQ(t.r.window.clipboard, "az");
    t.r.root.DispatchKeyDown(kKeyDelete, true, false, false);
    EXPECT_TRUE(Units(t.e).empty());
    t.r.root.DispatchKeyDown(0x163, true, false, false);
    t.r.root.DispatchKeyDown(0x163, true, false, false);
    EXPECT_TRUE(Units(t.e) == u"azaz");
}

TEST(Edit, PasteDropsControlCharactersAndStopsAtTheMaximum)
{
    struct Case {
        std::string clip;
        i64 max;
        std::u16string before;
        i64 caret;
        std::u16string after;
        i64 caretAfter;
    } cases[] = {
        {"x\ty\nz\x01\x7F!", 20, u"", 0, u"xyz!", 4},
        {"/etc/\x1b[0mpasswd\r\n", 40, u"", 0, u"/etc/[0mpasswd", 14},
        {"12345", 6, u"ab", 1, u"a1234b", 5},
        {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 5, u"ab", 2, u"ab\U0001F600", 4},
        {"\xC3\xA9t\xC3\xA9", 10, u"", 0, u"\u00E9t\u00E9", 3},
        // A byte that starts no sequence arrives as its Latin-1 character.
        {"a\xFF"
         "b",
         10, u"", 0, u"a\u00FFb", 3},
    };
    for (const Case& c : cases) {
        sEdit t;
        t.e.SetMaxLength(c.max);
        t.e.SetText(Lenient(c.before).c_str(), -1);
        t.e.SetCaret(c.caret);
        t.r.window.clipboard = c.clip;
        t.r.window.haveClipboard = true;
        t.r.root.DispatchKeyDown('V', false, true, false);
        EXPECT_TRUE(Units(t.e) == c.after) << c.clip << " -> " << Lenient(Units(t.e));
        EXPECT_EQ(t.e.GetCaret(), c.caretAfter);
        EXPECT_LE(t.e.GetLength(), c.max);
    }
}

TEST(Edit, PasswordCopiesAndCutsNothingAndWipesItsCopies)
{
    sEdit t(u"secret-password", 15);
    t.e.SetPassword(true);
    t.r.window.clipboard = "before";
    t.r.root.DispatchKeyDown('A', false, true, false);
    t.r.root.DispatchKeyDown('C', false, true, false);
    t.r.root.DispatchKeyDown('X', false, true, false);
    t.r.root.DispatchKeyDown(0x163, false, true, false);
    t.r.root.DispatchKeyDown(kKeyDelete, true, false, false);
    EXPECT_EQ(t.r.window.clipboard, "before");
    EXPECT_TRUE(std::none_of(t.r.window.calls.begin(), t.r.window.calls.end(),
                             [](const std::string& c) { return c.compare(0, 4, "clip") == 0; }));
    EXPECT_STREQ(t.e.GetText(), "secret-password");
    int ids[5];
    i32 n = t.e.GetMenuItems(ids);
    EXPECT_TRUE(std::find(ids, ids + n, (int)kEditMenuCopy) == ids + n);
    EXPECT_TRUE(std::find(ids, ids + n, (int)kEditMenuCut) == ids + n);
    // GetText's copy is wiped when it is replaced: the old bytes past the
    // new text are zero in the reused block.
    const char* first = t.e.GetText();
    t.e.SetText("ab", -1);
    const char* second = t.e.GetText();
    ASSERT_EQ(first, second);
    EXPECT_STREQ(second, "ab");
    for (int i = 3; i < 16; ++i)
        EXPECT_EQ(second[i], 0) << i;
    // The mask is drawn, never the text.
    cRecordCanvas c(200, 22);
    t.e.Paint(&c);
    for (const std::string& l : c.Calls("text "))
        EXPECT_EQ(l.find("ab"), std::string::npos) << l;
}

TEST(Edit, NearestBoundaryFromThePaintedEdges)
{
    // 7 pixels a unit, text drawn from x = 2.
    sEdit t(u"abcd", 0);
    t.Paint();
    struct Case {
        i32 x;
        i64 pos;
    } cases[] = {{-5, 0}, {2, 0}, {5, 0}, {6, 1}, {11, 1}, {13, 2}, {29, 4}, {500, 4}};
    for (const Case& c : cases)
        EXPECT_EQ(t.e.NearestBoundary(c.x), c.pos) << c.x;
    // Never inside a pair; an empty text answers 0.
    sEdit p(u"a\U0001F600b", 0);
    p.Paint();
    for (i32 x = 0; x < 40; ++x)
        EXPECT_NE(p.e.NearestBoundary(x), 2) << x;
    sEdit empty;
    empty.Paint();
    EXPECT_EQ(empty.e.NearestBoundary(50), 0);
    // A text set after the last paint is not read past its end.
    t.e.SetText("a", -1);
    EXPECT_LE(t.e.NearestBoundary(500), 1);
}

TEST(Edit, MouseSelectsByPressDragAndDoubleClick)
{
    sEdit t(u"one two three", 0);
    t.Paint();
    // Press at boundary 1 (x = 2 + 7), drag to boundary 5.
    t.e.OnMouseButton(9, 5, 1, true);
    EXPECT_EQ(t.e.GetCaret(), 1);
    t.e.OnMouseMove(2 + 35, 5);
    t.e.OnMouseButton(2 + 35, 5, 1, false);
    EXPECT_EQ(t.e.GetSelStart(), 1);
    EXPECT_EQ(t.e.GetSelEnd(), 4);
    EXPECT_EQ(t.e.GetCaret(), 5);
    // A move without the button selects nothing more.
    t.e.OnMouseMove(2 + 70, 5);
    EXPECT_EQ(t.e.GetSelEnd(), 4);
    // A press that brings the focus keeps the caret where it lands; the
    // focus from a key or a call selects everything.
    sEdit u(u"abcdef", 0, false);
    u.Paint();
    u.r.root.DispatchMouseButton(10 + 2 + 14, 15, 1, true, false, false);
    u.r.root.DispatchLButtonDown(10 + 2 + 14, 15, 1, 0, 0);
    u.r.root.DispatchMouseButton(10 + 2 + 14, 15, 1, false, false, false);
    EXPECT_TRUE(u.e.HasFocus());
    EXPECT_FALSE(u.e.HasSelection());
    EXPECT_EQ(u.e.GetCaret(), 2);
    // Double click: the word under the pointer, or the blanks.
    t.e.OnDoubleClick(2 + 7 * 5, 5);
    EXPECT_EQ(t.e.GetSelStart(), 4);
    EXPECT_EQ(t.e.GetSelEnd(), 6);
    EXPECT_EQ(t.e.GetCaret(), 7);
    t.e.OnDoubleClick(2 + 7 * 3 + 2, 5);
    EXPECT_EQ(t.e.GetSelStart(), 3);
    EXPECT_EQ(t.e.GetSelEnd(), 3);
}

TEST(Edit, MenuItemsFollowSelectionReadOnlyAndClipboard)
{
    struct Case {
        std::u16string text;
        bool selectAll, readOnly, clip;
        std::vector<int> ids;
    } cases[] = {
        {u"", false, false, false, {}},
        {u"", false, false, true, {kEditMenuPaste}},
        {u"abc", false, false, false, {kEditMenuSelectAll}},
        {u"abc", true, false, true, {kEditMenuCut, kEditMenuCopy, kEditMenuPaste, kEditMenuDelete}},
        {u"abc", true, true, true, {kEditMenuCopy}},
        {u"abc", false, true, true, {kEditMenuSelectAll}},
    };
    for (const Case& c : cases) {
        sEdit t(c.text);
        t.r.window.haveClipboard = c.clip;
        if (c.selectAll)
            t.e.SelectAll();
        t.e.SetReadOnly(c.readOnly);
        int ids[5];
        i32 n = t.e.GetMenuItems(ids);
        EXPECT_EQ(std::vector<int>(ids, ids + n), c.ids) << Lenient(c.text);
    }
}

TEST(Edit, PaintsStatesSelectionCaretAndCue)
{
    sEdit t(u"abcdef", 6);
    t.r.root.DispatchKeyDown(kKeyLeft, true, false, false);
    t.r.root.DispatchKeyDown(kKeyLeft, true, false, false);
    cRecordCanvas c(200, 22);
    t.e.Paint(&c);
    // Focused colours and frame; the selected units in the selection colours.
    EXPECT_EQ(c.Pixel(100, 1), Theme(29));
    EXPECT_EQ(c.Pixel(0, 10), Theme(34));
    EXPECT_EQ(c.Pixel(2 + 7 * 4 + 1, 5), Theme(17));
    EXPECT_EQ(c.Pixel(2 + 7 * 4 + 2, 10), Theme(10));
    // The caret: a line in the text colour at boundary 4.
    std::vector<std::string> lines = c.Calls("line ");
    ASSERT_EQ(lines.size(), 1u);
    char want[64];
    snprintf(want, sizeof want, "line %d 4 %d 17 %06X", 7 * 4 + 1, 7 * 4 + 1, Theme(4) & 0xFFFFFF);
    EXPECT_EQ(lines[0], want);
    // Unfocused and empty: the cue text in theme colour 8, no caret.
    sEdit cue(u"", -1, false);
    cue.e.SetCueText("Search");
    cRecordCanvas k(200, 22);
    cue.e.Paint(&k);
    EXPECT_EQ(k.Calls("text ").size(), 1u);
    EXPECT_NE(k.Calls("text ")[0].find("Search"), std::string::npos);
    EXPECT_TRUE(k.Calls("line ").empty());
    EXPECT_EQ(k.Pixel(0, 10), Theme(32));
    // Disabled: state 3.
    cue.e.Disable(false);
    cRecordCanvas d(200, 22);
    cue.e.Paint(&d);
    EXPECT_EQ(d.Pixel(100, 1), Theme(30));
}

TEST(Edit, ScrollKeepsTheCaretInView)
{
    // 100 units of 7 pixels in a 200-pixel edit.
    sEdit t(std::u16string(100, u'w'), 100);
    // The caret stays between x = 1 and the width - 2 whatever jump it makes.
    for (i64 caret : {100, 60, 0, 30, 99}) {
        t.e.SetCaret(caret);
        cRecordCanvas c(200, 22);
        t.e.Paint(&c);
        std::vector<std::string> lines = c.Calls("line ");
        ASSERT_EQ(lines.size(), 1u);
        int x = std::stoi(lines[0].substr(5));
        EXPECT_GE(x, 1) << caret;
        EXPECT_LE(x, 200 - 2) << caret;
        EXPECT_LE(t.e.scroll, 0);
        if (caret == 0) {
            EXPECT_EQ(x, 1);
        }
        if (caret == 100) {
            EXPECT_EQ(x, 198);
        }
        // Only the units that show are drawn (28 or 29 of 7 pixels).
        size_t drawn = 0;
        for (const std::string& l : c.Calls("text "))
            drawn += l.size() - l.rfind(' ') - 1;
        EXPECT_GE(drawn, 28u) << caret;
        EXPECT_LE(drawn, 30u) << caret;
    }
}

TEST(Edit, RightReleaseOpensTheMenuAndRunsThePick)
{
    sEdit t(u"abc", 3);
    t.e.SelectAll();
    t.r.window.modalResult = kEditMenuCut;
    t.r.root.DispatchMouseButton(30, 20, 2, true, false, false);
    t.r.root.DispatchMouseButton(30, 20, 2, false, false, false);
    EXPECT_EQ(std::count(t.r.window.calls.begin(), t.r.window.calls.end(), "popup"), 1);
    EXPECT_EQ(t.r.window.clipboard, "abc");
    EXPECT_TRUE(Units(t.e).empty());
    EXPECT_FALSE(t.e.menuOpen);
    // A dismissed menu changes nothing; an empty edit with an empty
    // clipboard opens none.
    t.r.window.haveClipboard = false;
    t.r.window.modalResult = -1;
    t.r.root.DispatchMouseButton(30, 20, 2, false, false, false);
    EXPECT_EQ(std::count(t.r.window.calls.begin(), t.r.window.calls.end(), "popup"), 1);
    t.e.SetText("xy", -1);
    t.r.root.DispatchMouseButton(30, 20, 2, false, false, false);
    EXPECT_EQ(std::count(t.r.window.calls.begin(), t.r.window.calls.end(), "popup"), 2);
    EXPECT_STREQ(t.e.GetText(), "xy");
    // A disabled edit opens none.
    t.e.Disable(false);
    t.e.OnMouseButton(30, 10, 2, false);
    EXPECT_EQ(std::count(t.r.window.calls.begin(), t.r.window.calls.end(), "popup"), 2);
}
