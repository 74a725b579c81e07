/*
 * Implements a single-line text field that stores UTF-16 units in a fixed-size, zero-terminated
 * buffer and takes and returns UTF-8. Keyboard, mouse, clipboard and menu commands all work on the
 * same caret and selection, and change the text through InsertUnits, DeleteSelection and
 * RemoveUnits. The selection is an inclusive range of units, with -1 for none, while the caret is
 * a position between units. Painting also measures the text: it fills the edge table that the
 * mouse hit test reads, and adjusts the scroll offset to keep the caret in view. Text buffers and
 * temporary copies are wiped where they are given up, as the field may hold a password.
 */
#include "edit.h"

#include "base/casemap.h"
#include "base/codepage.h"
#include "base/growbuf.h"
#include "base/strutil.h"
#include "base/utf8exact.h"
#include "gui/fonts/uifonts.h"
#include "gui/theme/theme.h"
#include "net/crypto/wipe.h"
#include "popupmenu.h"

#include <stdio.h>
#include <string.h>

namespace {

u32 ThemeColour(u32 index)
{
    cUXTheme* theme = cUXTheme::Current();
    return theme ? theme->GetColour(index) : 0;
}

const wchar16 kMaskUnit = 0x2022;
const u32 kEditKeyInsert = 0x163;
const u32 kThemeSelectedText = 10;
const u32 kThemeCueText = 8;

// Theme colours of the five states: background, text, frame.
const u32 kStateThemeColours[kEditStateCount][3] = {
    {27, 4, 32}, {29, 4, 34}, {28, 4, 33}, {30, 5, 35}, {31, 4, 36},
};

// Characters above U+FFFF take two UTF-16 units, a high one followed by a low one: U+1F600 is
// stored as D83D DE00. Caret moves, deletion and drawing use these tests to keep such a pair
// together.
bool IsHigh(wchar16 u)
{
    return u >= 0xD800 && u < 0xDC00;
}

bool IsLow(wchar16 u)
{
    return u >= 0xDC00 && u < 0xE000;
}

// Characters a single-line field takes from the keyboard or a paste.
bool IsTypeable(wchar16 u)
{
    return u >= 0x20 && u != 0x7F;
}

void WipeBuf(_typebuf<wchar16>& b)
{
    if (b.data)
        CryptoWipe(b.data, (size_t)b.count * sizeof(wchar16));
}

} // namespace

cEditChild::cEditChild()
    : textFont(0), cueFont(0), edgeCount(0), menuOpen(0), frame(1), marked(0), selBkFocused(0), selBkUnfocused(0),
      caret(0), scroll(0), selStart(-1), selEnd(-1), mouseSelecting(0), hover(0), readOnly(0), password(0),
      selectAllOnFocus(1), selectableReadOnly(1), pendingHigh(0)
{
    for (u32 s = 0; s < kEditStateCount; ++s)
        for (u32 k = 0; k < 3; ++k)
            colours[s][k] = ThemeColour(kStateThemeColours[s][k]);
    selBkFocused = ThemeColour(17);
    selBkUnfocused = ThemeColour(18);
    doubleBuffered = 1;
    SetMaxLength(kEditDefaultMaxLength);
}

// The wiping has to happen in the destructor's body, while the buffers still exist; their own
// destructors run after it.
cEditChild::~cEditChild()
{
    WipeUtf8Copy();
    WipeBuf(textBuf);
    WipeBuf(maskBuf);
}

void cEditChild::WipeUtf8Copy()
{
    if (utf8Copy.data)
        CryptoWipe(utf8Copy.data, (size_t)utf8Copy.count);
}

bool cEditChild::DefaultDoubleBuffered()
{
    return true;
}

bool cEditChild::DefaultTabStop()
{
    return true;
}

bool cEditChild::DefaultFullRepaintOnResize()
{
    return true;
}

bool cEditChild::WantsArrowKeys()
{
    return true;
}

const char* cEditChild::GetResourceNamespace()
{
    return "uxal::edit";
}

void cEditChild::OnCreate()
{
    transparent = 0;
    cursorKind = 1;
    textFont = CreateFont(5, 13, GetDefaultFontFamily(), false, false, false);
    cueFont = CreateFont(5, 13, GetDefaultFontFamily(), false, true, false);
}

void cEditChild::Init()
{
    cChildElement::Init();
    menuOpen = 0;
    selStart = selEnd = -1;
}

// The length is not stored but found by scanning for the first zero unit, so the units after the
// text must stay zero. The last slot is kept for the terminator and is never counted.
i64 cEditChild::GetLength() const
{
    if (!textBuf.data)
        return 0;
    i64 n = 0;
    while (n < textBuf.count - 1 && textBuf.data[n])
        ++n;
    return n;
}

// Changing the maximum discards the text, the caret and the selection, so a caller who wants the
// text kept must set it again. All buffers are sized together; if one allocation fails, all are
// freed, and later calls have to cope with a null text buffer.
bool cEditChild::SetMaxLength(i64 n)
{
    if (n < 0)
        return false;
    WipeBuf(textBuf);
    WipeBuf(maskBuf);
    edges.BufFree();
    edgeCount = 0;
    caret = 0;
    scroll = 0;
    selStart = selEnd = -1;
    if (!textBuf.ResizeByteBuffer(n + 1) || !maskBuf.ResizeByteBuffer(n + 1) || (n > 0 && !edges.ResizeByteBuffer(n))) {
        textBuf.BufFree();
        maskBuf.BufFree();
        edges.BufFree();
        return false;
    }
    // The mask is filled once for the full length, so a password of any length is drawn from its
    // first units and needs no update while typing.
    for (i64 i = 0; i < n; ++i)
        maskBuf.data[i] = kMaskUnit;
    return true;
}

// Replaces the whole text without a repaint or an action. A text longer than the present maximum
// raises the maximum instead of being cut; a null text empties the field.
void cEditChild::SetText(const char* utf8, i64 length)
{
    _typebuf<wchar16> units;
    if (utf8)
        BufAssignStrToWide(utf8, length, units);
    // The conversion may count a terminator.
    i64 n = units.count;
    while (n > 0 && units.data[n - 1] == 0)
        --n;
    if (n > GetMaxLength() || !textBuf.data)
        SetMaxLength(n > GetMaxLength() ? n : GetMaxLength());
    if (textBuf.data) {
        WipeBuf(textBuf);
        // The copy also stops one short of the buffer's end, which leaves the terminator in place.
        for (i64 i = 0; i < n && i < textBuf.count - 1; ++i)
            textBuf.data[i] = units.data[i];
    }
    WipeBuf(units);
    caret = 0;
    scroll = 0;
    selStart = selEnd = -1;
    pendingHigh = 0;
}

void cEditChild::SetText(const char* utf8, i64 length, bool repaint)
{
    SetText(utf8, length);
    if (repaint)
        Invalidate(0);
}

void cEditChild::SetCueText(const char* utf8)
{
    cueText.Assign(utf8);
}

// The returned pointer belongs to the field and holds good until the next call, which wipes the
// copy and may reallocate it. If the buffer cannot grow, the result is an empty string, not null.
const char* cEditChild::GetText()
{
    WipeUtf8Copy();
    const i64 len = GetLength();
    const i64 bytes = len > 0 ? Utf8LengthOfWide(textBuf.data, len) : 0;
    // The old block is reused while the text fits, so that no copy of an
    // earlier text is left behind in freed memory.
    if (bytes + 1 > utf8Copy.count && !utf8Copy.ResizeByteBuffer(bytes + 1))
        return "";
    if (len > 0)
        WideToUtf8Buf(textBuf.data, len, utf8Copy.data, utf8Copy.count);
    utf8Copy.data[bytes] = 0;
    return utf8Copy.data;
}

void cEditChild::CopyText(char* buf, i64 size)
{
    if (!buf || size < 1)
        return;
    // Clearing the whole buffer first supplies the terminator: with a size of 8 and a text of 10
    // bytes, 7 bytes are copied and the last stays zero.
    memset(buf, 0, (size_t)size);
    _guardchar<char> copy;
    WideToUtf8(textBuf.data, GetLength(), copy);
    if (copy.text) {
        size_t n = strlen(copy.text);
        if ((i64)n > size - 1)
            n = (size_t)(size - 1);
        memcpy(buf, copy.text, n);
        CryptoWipe(copy.text, strlen(copy.text));
    }
}

void cEditChild::ClearText()
{
    WipeBuf(textBuf);
}

void cEditChild::SetSelectableWhenReadOnly(bool on)
{
    if ((selectableReadOnly != 0) == on)
        return;
    selectableReadOnly = on ? 1 : 0;
    Invalidate(0);
}

void cEditChild::SetColours(u32 bk, u32 fg, u32 frameColour)
{
    // The loop stops before the marked state, which keeps its own colours.
    for (u32 s = 0; s < kEditStateMarked; ++s) {
        colours[s][0] = bk;
        colours[s][1] = fg;
        colours[s][2] = frameColour;
    }
}

void cEditChild::SetStateColours(u32 state, u32 bk, u32 fg)
{
    if (state >= kEditStateCount)
        return;
    if (colours[state][0] == bk && colours[state][1] == fg)
        return;
    colours[state][0] = bk;
    colours[state][1] = fg;
    Invalidate(0);
}

void cEditChild::SetStateFrameColour(u32 state, u32 frameColour)
{
    if (state >= kEditStateCount || colours[state][2] == frameColour)
        return;
    colours[state][2] = frameColour;
    if (frame)
        Invalidate(0);
}

void cEditChild::FormatNumber(i64 value, bool hex, char separator)
{
    char printed[60];
    snprintf(printed, sizeof printed, hex ? "0x%llX" : "%lld", hex ? (unsigned long long)value : (long long)value);
    if (!separator) {
        SetText(printed, -1);
        return;
    }
    // At most one separator for every three characters.
    char grouped[90];
    // A separator goes in wherever the number of characters still to come is a multiple of three:
    // 1234567 with a comma has 6 left after the 1 and 3 left after the 4, giving 1,234,567.
    const size_t n = strlen(printed);
    size_t o = 0;
    for (size_t i = 0; i < n; ++i) {
        grouped[o++] = printed[i];
        const size_t after = n - 1 - i;
        if (after > 0 && after % 3 == 0)
            grouped[o++] = separator;
    }
    grouped[o] = 0;
    SetText(grouped, -1);
}

i64 cEditChild::GetTextAsInt()
{
    const char* t = GetText();
    if (!t)
        return -1;
    return ParseInt64(t);
}

// ---- selection and editing ---------------------------------------------------

bool cEditChild::SplitsPair(i64 pos) const
{
    // The start and the end of the text never split a pair, so the two neighbouring units can be
    // read without leaving the text.
    return textBuf.data && pos > 0 && pos < GetLength() && IsHigh(textBuf.data[pos - 1]) && IsLow(textBuf.data[pos]);
}

// Steps back one character, not one unit: from behind a pair, one step lands between its halves,
// so a second is taken. NextBoundary mirrors this to the right.
i64 cEditChild::PrevBoundary(i64 pos) const
{
    if (pos <= 0)
        return 0;
    --pos;
    return SplitsPair(pos) ? pos - 1 : pos;
}

i64 cEditChild::NextBoundary(i64 pos) const
{
    const i64 len = GetLength();
    if (pos >= len)
        return len;
    ++pos;
    return SplitsPair(pos) ? pos + 1 : pos;
}

void cEditChild::SetCaret(i64 pos)
{
    const i64 len = GetLength();
    if (pos < 0)
        pos = 0;
    if (pos > len)
        pos = len;
    // A position between the halves of a pair moves to the front of it, so an insertion cannot
    // tear the character apart.
    if (SplitsPair(pos))
        --pos;
    caret = pos;
    Invalidate(0);
}

void cEditChild::ClearSelection()
{
    selStart = selEnd = -1;
    Invalidate(0);
}

// Moves one end of the selection from a to b; a is where the caret was, and the opposite end is
// the anchor. With units 2 to 4 selected and the caret at 5, the anchor is 2, so moving to 6
// selects 2 to 5. With the caret at 2 the anchor is 5, so moving to 1 selects 1 to 4.
void cEditChild::ExtendSelection(i64 a, i64 b)
{
    if (a == b || (readOnly && !selectableReadOnly) || b > GetLength() || b < 0)
        return;
    i64 anchor;
    if (!HasSelection())
        anchor = a;
    else if (a == selStart)
        anchor = selEnd + 1;
    else if (a == selEnd + 1)
        anchor = selStart;
    else {
        // The old caret touches neither end of the selection, so there is no anchor to extend from
        // and the selection is dropped.
        ClearSelection();
        return;
    }
    // Coming back to the anchor leaves nothing selected, which the inclusive range can express
    // only as no selection.
    if (b == anchor) {
        ClearSelection();
        return;
    }
    selStart = anchor < b ? anchor : b;
    selEnd = (anchor < b ? b : anchor) - 1;
    Invalidate(0);
}

void cEditChild::MoveCaret(i64 to, bool extend)
{
    const i64 from = caret;
    // The selection is extended before the caret changes, because the old caret position is what
    // identifies the moving end.
    if (extend)
        ExtendSelection(from, to);
    else
        ClearSelection();
    caret = to;
    Invalidate(0);
}

void cEditChild::SelectAll()
{
    ClearSelection();
    const i64 len = GetLength();
    if (len > 0) {
        selStart = 0;
        selEnd = len - 1;
    }
    caret = len;
    Invalidate(0);
}

// Closes the gap and clears the freed units, which keeps the zero tail that GetLength depends on.
// Removing 2 units at 1 from abcdef moves def down to give adef and clears units 4 and 5. The
// caret and the selection are left to the caller.
void cEditChild::RemoveUnits(i64 from, i64 n)
{
    const i64 len = GetLength();
    if (from < 0 || n <= 0 || from + n > len)
        return;
    memmove(textBuf.data + from, textBuf.data + from + n, (size_t)(len - from - n) * sizeof(wchar16));
    for (i64 i = len - n; i < len; ++i)
        textBuf.data[i] = 0;
}

// False means that nothing was removed, which the Backspace and Delete keys take as the sign to
// remove a single character instead.
bool cEditChild::DeleteSelection()
{
    if (readOnly || !HasSelection())
        return false;
    const i64 len = GetLength();
    i64 s = selStart, e = selEnd;
    if (s >= len)
        return false;
    // A selection reaching past the text is cut to the last unit before the removal.
    if (e >= len)
        e = len - 1;
    RemoveUnits(s, e - s + 1);
    caret = s;
    selStart = selEnd = -1;
    Invalidate(0);
    return true;
}

// Inserts all the units or none: if they do not fit the maximum length it returns false and
// changes nothing. The terminator is not moved, as the slot after the new end is already zero. The
// caret ends up behind the inserted units; repainting is up to the caller.
bool cEditChild::InsertUnits(const wchar16* units, i64 n)
{
    const i64 len = GetLength();
    if (n <= 0 || len + n > GetMaxLength())
        return false;
    memmove(textBuf.data + caret + n, textBuf.data + caret, (size_t)(len - caret) * sizeof(wchar16));
    for (i64 i = 0; i < n; ++i)
        textBuf.data[caret + i] = units[i];
    caret += n;
    return true;
}

void cEditChild::Copy()
{
    if (password || !HasSelection())
        return;
    const i64 len = GetLength();
    if (selStart >= len)
        return;
    const i64 e = selEnd < len ? selEnd : len - 1;
    _guardchar<char> bytes;
    WideToUtf8Exact(textBuf.data + selStart, e - selStart + 1, bytes);
    if (bytes.text) {
        const size_t n = strlen(bytes.text);
        // The length passed on includes the terminating zero.
        SetClipboardText(bytes.text, (i64)n + 1);
        CryptoWipe(bytes.text, n);
    }
}

void cEditChild::Cut()
{
    // A password is neither copied nor cut.
    if (password)
        return;
    // In a read-only field this copies and no more, since DeleteSelection refuses to change the
    // text.
    Copy();
    DeleteSelection();
}

void cEditChild::Paste()
{
    if (readOnly)
        return;
    // The selection goes first so that its units count towards the room left for the pasted text.
    DeleteSelection();
    _typebuf<u8> clip;
    if (!GetClipboardText(clip))
        return;
    _typebuf<wchar16> pasted;
    const char* bytes = (const char*)clip.data;
    i64 n = clip.count;
    // Trailing zeros are dropped so that the clipboard's terminator is not converted as part of
    // the text.
    while (n > 0 && bytes[n - 1] == 0)
        --n;
    bool ok = Utf8ExactToWide(bytes, n, pasted);
    CryptoWipe(clip.data, (size_t)clip.count);
    if (!ok)
        return;
    // Control characters never enter a single-line field, and the text
    // never passes the maximum length; a character whose halves do not
    // both fit is left out whole.
    const i64 len = GetLength();
    const i64 room = GetMaxLength() - len;
    _growbuf<wchar16> keep;
    for (i64 i = 0; i < pasted.count && keep.count < room; ++i) {
        wchar16 u = pasted.data[i];
        if (!IsTypeable(u))
            continue;
        if (IsHigh(u) && i + 1 < pasted.count && IsLow(pasted.data[i + 1])) {
            // With room for 3 units, two letters followed by a pair paste just the letters, since
            // the pair would need a fourth unit.
            if (keep.count + 2 > room)
                break;
            keep.Push(u);
            keep.Push(pasted.data[++i]);
            continue;
        }
        keep.Push(u);
    }
    WipeBuf(pasted);
    if (keep.count > 0)
        InsertUnits(keep.data, keep.count);
    CryptoWipe(keep.data, (size_t)keep.count * sizeof(wchar16));
    Invalidate(0);
}

// Turns a mouse x into the nearest caret position, using the edges of the last paint; before a
// paint has measured the text the answer is 0. Each entry is the right edge of its unit. With
// edges 8, 16, 24 and no scroll, x = 15 gives 13 in text coordinates, inside unit 1; its right
// edge is 3 away and its left edge 5, so the position is 2.
i64 cEditChild::NearestBoundary(i32 x) const
{
    const i64 len = GetLength();
    i64 n = edgeCount < len ? edgeCount : len;
    if (len == 0 || n == 0)
        return 0;
    // The text is drawn 2 pixels right of the scroll offset.
    const i64 xs = (i64)x - scroll - 2;
    i64 pos;
    if (xs < edges.data[0]) {
        pos = 2 * xs > edges.data[0] ? 1 : 0;
    } else {
        i64 i = 0;
        while (i < n && edges.data[i] <= xs)
            ++i;
        // A point right of the last measured edge puts the caret behind that unit.
        if (i >= n) {
            pos = n;
        } else {
            const i64 before = edges.data[i - 1 >= 0 ? i - 1 : 0];
            pos = (edges.data[i] - xs < xs - before) ? i + 1 : i;
        }
    }
    if (pos > len)
        pos = len;
    if (SplitsPair(pos)) {
        // Between the halves of a pair: the nearer edge of the character.
        const i64 left = pos >= 2 ? edges.data[pos - 2] : 0;
        const i64 right = pos < n ? edges.data[pos] : edges.data[n - 1];
        pos = (xs - left <= right - xs) ? pos - 1 : pos + 1;
    }
    return pos;
}

// Fills in just the commands that would have an effect now and returns how many there are, five at
// most. A password field offers neither cut nor copy but can still delete, and Select all is left
// out when everything is selected already.
i32 cEditChild::GetMenuItems(i32 ids[5])
{
    const i64 len = GetLength();
    const bool sel = HasSelection() && selStart < len;
    const bool whole = sel && selStart == 0 && selEnd >= len - 1;
    i32 n = 0;
    if (sel && !readOnly && !password)
        ids[n++] = kEditMenuCut;
    if (sel && !password)
        ids[n++] = kEditMenuCopy;
    if (!readOnly && HasClipboardText(true))
        ids[n++] = kEditMenuPaste;
    if (sel && !readOnly)
        ids[n++] = kEditMenuDelete;
    if (len > 0 && !whole)
        ids[n++] = kEditMenuSelectAll;
    return n;
}

void cEditChild::RunMenuCommand(i32 id)
{
    switch (id) {
    case kEditMenuCut:
        Cut();
        break;
    case kEditMenuCopy:
        Copy();
        break;
    case kEditMenuPaste:
        Paste();
        break;
    case kEditMenuDelete:
        DeleteSelection();
        break;
    case kEditMenuSelectAll:
        SelectAll();
        break;
    default:
        break;
    }
    Invalidate(0);
}

bool cEditChild::OpenContextMenu(i32 screenX, i32 screenY)
{
    // The items' texts by table index, English when the table is missing.
    static const char* const kEnglish[5] = {"Copy (Ctrl+C)", "Cut (Ctrl+X)", "Paste (Ctrl+V)", "Delete (Del)",
                                            "Select all (Ctrl+A)"};
    static const i32 kIds[5] = {kEditMenuCopy, kEditMenuCut, kEditMenuPaste, kEditMenuDelete, kEditMenuSelectAll};
    i32 ids[5];
    const i32 n = GetMenuItems(ids);
    if (n == 0)
        return false;
    tMenuItems items(kMenuItemsBudget);
    for (i32 k = 0; k < n; ++k) {
        i32 index = 0;
        // The search needs no bound because every id from GetMenuItems is also in kIds. The id
        // array and the English texts must keep the same order, as one index serves both and the
        // string table.
        while (kIds[index] != ids[k])
            ++index;
        const char* str = GetString(index);
        if (sMenuItem* item = items.FindOrInsert(ids[k]))
            item->text.Assign(str ? str : kEnglish[index]);
    }
    PopupStyle style;
    cPopupMaster::InitStyle(&style);
    style.minWidth = 100;
    style.imageList = 0;
    style.preselectedId = -1;
    // While the menu is open, focus changes neither clear nor select.
    menuOpen = 1;
    const i32 picked = cPopupMaster::Popup(this, &items, screenX, screenY, &style);
    menuOpen = 0;
    // A dismissed menu gives a negative id and runs no command.
    if (picked >= 0)
        RunMenuCommand(picked);
    Invalidate(0);
    return true;
}

// ---- input -------------------------------------------------------------------

void cEditChild::OnChar(u16 unit, bool, bool, bool)
{
    if (readOnly)
        return;
    wchar16 u = unit;
    // A character outside the basic range arrives as two calls. The high half is held back until
    // its low half comes, so the text never contains half of a typed character; for U+1F600, D83D
    // waits and DE00 completes it.
    if (IsHigh(u)) {
        pendingHigh = u;
        return;
    }
    wchar16 units[2];
    i64 n = 0;
    if (IsLow(u)) {
        // A low half without a waiting high half is dropped.
        if (!pendingHigh)
            return;
        units[n++] = pendingHigh;
    }
    pendingHigh = 0;
    if (!IsTypeable(u))
        return;
    units[n++] = u;
    // Typing replaces the selection, and removing it first also makes room in a field that is
    // full.
    DeleteSelection();
    if (!InsertUnits(units, n))
        return;
    Invalidate(0);
}

void cEditChild::OnKey(u32 key, bool shift, bool ctrl, bool)
{
    const i64 len = GetLength();
    switch (key) {
    case kKeyLeft: {
        i64 to = PrevBoundary(caret);
        if (ctrl && textBuf.data) {
            to = caret;
            // With Ctrl one run is crossed at a time, either blanks or non-blanks. In "ab  cd"
            // with the caret at 6, the first step stops at 4, the next at 2 and the third at 0.
            if (to > 0 && IsSpaceWChar(textBuf.data[to - 1]))
                while (to > 0 && IsSpaceWChar(textBuf.data[to - 1]))
                    --to;
            else
                while (to > 0 && !IsSpaceWChar(textBuf.data[to - 1]))
                    --to;
        }
        MoveCaret(to, shift);
        return;
    }
    case kKeyRight: {
        i64 to = NextBoundary(caret);
        if (ctrl && textBuf.data) {
            to = caret;
            if (to < len && !IsSpaceWChar(textBuf.data[to]))
                while (to < len && !IsSpaceWChar(textBuf.data[to]))
                    ++to;
            else
                while (to < len && IsSpaceWChar(textBuf.data[to]))
                    ++to;
        }
        MoveCaret(to, shift);
        return;
    }
    case kKeyHome:
    case kKeyUp:
        MoveCaret(0, shift);
        return;
    case kKeyEnd:
    case kKeyDown:
        MoveCaret(len, shift);
        return;
    case kKeyBackSpace:
        if (readOnly)
            return;
        // A selection is deleted as a whole; only without one does the key remove the character
        // before the caret, which may be two units.
        if (!DeleteSelection() && caret > 0) {
            // Nothing before the caret: nothing to delete.
            const i64 from = PrevBoundary(caret);
            RemoveUnits(from, caret - from);
            caret = from;
            Invalidate(0);
        }
        return;
    case kKeyDelete:
        if (readOnly)
            return;
        if (shift && !ctrl) {
            Cut();
            return;
        }
        if (!DeleteSelection() && caret < len) {
            RemoveUnits(caret, NextBoundary(caret) - caret);
            Invalidate(0);
        }
        return;
    case kEditKeyInsert:
        if (ctrl)
            Copy();
        else if (shift)
            Paste();
        return;
    case kKeyEnter:
        PostCode(kEditActionEnter);
        return;
    case kKeyEscape:
        // The first Escape just drops the selection; the action is posted once nothing is
        // selected, so a parent sees the key only then.
        if (HasSelection())
            ClearSelection();
        else
            PostCode(kEditActionEscape);
        return;
    default:
        break;
    }
    if (!ctrl)
        return;
    switch (key) {
    case 'A':
        SelectAll();
        break;
    case 'C':
        Copy();
        break;
    case 'V':
        Paste();
        break;
    case 'X':
        Cut();
        break;
    default:
        break;
    }
}

void cEditChild::OnMouseButton(i32 x, i32 y, i32 button, bool down)
{
    if (button == 1) {
        if (down) {
            ClearSelection();
            // Capture keeps the moves coming while the pointer is dragged outside the field, and
            // the release ends both the capture and the drag.
            CaptureMouse(false);
            mouseSelecting = 1;
            caret = NearestBoundary(x);
        } else {
            ReleaseMouse();
            mouseSelecting = 0;
        }
        Invalidate(0);
        return;
    }
    if (button == 2 && !down && IsEnabled()) {
        i32 origin[2] = {0, 0};
        GetScreenOrigin(origin);
        // Just off the pointer's point: a menu mapped right under the
        // pointer is dismissed at once by the window layer.
        OpenContextMenu(origin[0] + x + 2, origin[1] + y + 2);
    }
}

void cEditChild::OnMouseMove(i32 x, i32)
{
    if (!mouseSelecting)
        return;
    const i64 p = NearestBoundary(x);
    if (p != caret) {
        // The old caret is passed as the moving end, so it must be updated only after the call;
        // the spot where the button went down stays the anchor.
        ExtendSelection(caret, p);
        caret = p;
        Invalidate(0);
    }
}

// Selects the run of blanks or non-blanks around the pointer and puts the caret behind it. In "ab
// cd" a double click on the c selects units 4 to 5 and leaves the caret at 6.
void cEditChild::OnDoubleClick(i32 x, i32)
{
    const i64 len = GetLength();
    if (len == 0 || !textBuf.data)
        return;
    const i64 p = NearestBoundary(x);
    // A click behind the last character counts as one on it, so the index stays within the text.
    const i64 at = p < len ? p : len - 1;
    const bool blank = IsSpaceWChar(textBuf.data[at]);
    i64 s = at, e = at;
    while (s > 0 && IsSpaceWChar(textBuf.data[s - 1]) == blank)
        --s;
    while (e + 1 < len && IsSpaceWChar(textBuf.data[e + 1]) == blank)
        ++e;
    ClearSelection();
    selStart = s;
    selEnd = e;
    caret = e + 1;
    Invalidate(0);
}

void cEditChild::OnMouseEnter()
{
    hover = 1;
    Invalidate(0);
}

void cEditChild::OnMouseLeave()
{
    hover = 0;
    Invalidate(0);
}

void cEditChild::OnSetFocus(u32 reason, u8 a, u8 b)
{
    cChildElement::OnSetFocus(reason, a, b);
    if (menuOpen)
        return;
    // A press that brings the focus has placed the caret already: it keeps
    // its place (and may start a drag) instead of selecting everything.
    if (selectAllOnFocus && !readOnly && !mouseSelecting)
        SelectAll();
    Invalidate(0);
}

void cEditChild::OnLostFocus(u8 a, u8 b)
{
    cChildElement::OnLostFocus(a, b);
    // The popup takes the focus while the field's own menu is open, and its commands need the
    // selection, so the clearing and the leave action are skipped.
    if (menuOpen)
        return;
    pendingHigh = 0;
    ClearSelection();
    PostCode(kEditActionLeave);
}

// ---- painting ----------------------------------------------------------------

u32 cEditChild::StateOf() const
{
    if (!IsEnabled())
        return kEditStateDisabled;
    if (marked)
        return kEditStateMarked;
    if (hasFocus)
        return kEditStateFocused;
    if (hover)
        return kEditStateHover;
    return kEditStateNormal;
}

// Ranks hover above focus, the reverse of StateOf, so a focused field keeps its focused background
// while its frame reacts to the pointer. The marked state has no effect on the frame.
u32 cEditChild::FrameStateOf() const
{
    if (!IsEnabled())
        return kEditStateDisabled;
    if (hover)
        return kEditStateHover;
    if (hasFocus)
        return kEditStateFocused;
    return kEditStateNormal;
}

// Besides drawing, this updates the edge table, the caret limit and the scroll offset, so hit
// tests after a text change are exact once the field has been repainted.
void cEditChild::PaintContent(cCanvas* canvas)
{
    if (!canvas)
        return;
    const i32 W = rect[2], H = rect[3];
    const u32 state = StateOf();
    const u32 bk = colours[state][0], ink = colours[state][1];
    const u32 frameColour = frame ? colours[FrameStateOf()][2] : bk;
    i32 all[4] = {0, 0, W, H};
    canvas->FillRect(all, bk, frameColour);
    if (frame) {
        // Clipping to one pixel inside the border keeps scrolled text off the frame; the full area
        // is restored at the end.
        i32 inner[4] = {1, 1, W - 2, H - 2};
        canvas->ExcludeClipRect(all);
        canvas->IncludeClipRect(inner);
        canvas->ApplyClip();
    }
    const i64 len = GetLength();
    if (!hasFocus && len == 0) {
        if (cueText.text && cueText.text[0]) {
            if (cueFont)
                canvas->SetFont(cueFont);
            i32 size[2] = {0, 0};
            canvas->MeasureTextUtf8("W", 1, size);
            canvas->SetTextColours(ThemeColour(kThemeCueText), bk);
            canvas->DrawTextUtf8(2, (H - size[1]) / 2, true, cueText.text, -1);
        }
    } else {
        if (textFont)
            canvas->SetFont(textFont);
        i32 size[2] = {0, 0};
        canvas->MeasureTextUtf8("W", 1, size);
        const i32 textH = size[1];
        const i32 y = (H - textH) / 2;
        const wchar16* shown = password ? maskBuf.data : textBuf.data;
        // The edges of every unit: widths are the canvas's 32-bit sums,
        // kept non-decreasing so that an overflowing sum cannot turn the
        // hit test around.
        edgeCount = 0;
        if (len > 0 && shown && edges.count >= len && canvas->GetCharPositions(shown, len, edges.data)) {
            for (i64 i = 0; i < len; ++i) {
                if (edges.data[i] < 0 || (i > 0 && edges.data[i] < edges.data[i - 1]))
                    edges.data[i] = i > 0 ? edges.data[i - 1] : 0;
            }
            edgeCount = len;
        }
        if (caret > len)
            caret = len;
        i64 cw = 0;
        if (caret == 0)
            scroll = 0;
        else if (caret <= edgeCount)
            cw = edges.data[caret - 1];
        i64 caretX = cw + scroll + 1;
        // The caret has passed the right side, so the text is shifted to put it two pixels inside.
        // With a width of 100 and the caret's edge at 150, scroll becomes -53 and the caret is
        // drawn at 98.
        if (caretX >= W - 1) {
            scroll = (i64)W - 2 - 1 - cw;
            caretX = cw + scroll + 1;
        }
        // Near the left side the text moves back by at least a quarter of the width, so that some
        // text before the caret shows. With a width of 100, scroll -53 and the edge at 40, the
        // caret would be at -12; scroll grows by 25 to -28 and the caret lands at 13. Scroll never
        // rises above zero, which would leave a gap before the text.
        if (caretX < W / 8) {
            i64 grow = 1 - caretX;
            if (grow < W / 4)
                grow = W / 4;
            scroll += grow;
            if (scroll > 0)
                scroll = 0;
            caretX = cw + scroll + 1;
        }
        const i64 x0 = scroll + 2;
        // Gives the width of the first so many units, which is the right edge of the last of them,
        // and zero without a table.
        auto edgeAt = [&](i64 units) -> i64 {
            return units <= 0 || edgeCount == 0 ? 0 : edges.data[(units <= edgeCount ? units : edgeCount) - 1];
        };
        const bool validSel = HasSelection() && selEnd < len;
        // Only the units that show are drawn: from the first whose right
        // edge passes the left side to the last that starts before the
        // right side (a pair is kept whole).
        i64 first = 0, last = len;
        if (edgeCount == len && len > 0) {
            while (first < len && x0 + edges.data[first] <= 0)
                ++first;
            if (first > 0 && first < len && IsLow(shown[first]) && IsHigh(shown[first - 1]))
                --first;
            last = first;
            while (last < len && x0 + edgeAt(last) < W)
                ++last;
            if (last < len && IsLow(shown[last]))
                ++last;
        }
        // Each run is cut to the visible units but still placed by its own edge, so the parts
        // before, inside and after the selection join without gaps.
        auto drawRun = [&](i64 from, i64 to, u32 fg, u32 back) {
            if (from < first)
                from = first;
            if (to > last)
                to = last;
            if (from >= to)
                return;
            canvas->SetTextColours(fg, back);
            canvas->DrawText((i32)(x0 + edgeAt(from)), y, false, shown + from, to - from);
        };
        if (len > 0 && shown) {
            if (!validSel) {
                drawRun(0, len, ink, bk);
            } else {
                // While the context menu is open the selection keeps its focused colour, although
                // the field has lost the focus to the popup.
                const u32 selBk = (hasFocus || menuOpen) ? selBkFocused : selBkUnfocused;
                drawRun(0, selStart, ink, bk);
                drawRun(selStart, selEnd + 1, ThemeColour(kThemeSelectedText), selBk);
                drawRun(selEnd + 1, len, ink, bk);
            }
        }
        // A read-only field that does not allow selecting shows no caret, even with the focus.
        if (hasFocus && IsEnabled() && (!readOnly || selectableReadOnly)) {
            canvas->SetPen(ink, 1);
            i32 from[2] = {(i32)caretX, y}, to[2] = {(i32)caretX, y + textH};
            canvas->DrawLine(from, to);
        }
    }
    if (frame) {
        canvas->ExcludeClipRect(all);
        canvas->IncludeClipRect(all);
        canvas->ApplyClip();
    }
}
