// cEditChild: the single-line text input. UTF-16 text in a fixed buffer
// with a caret, a keyboard and mouse selection, clipboard commands, a
// right-click menu, a password mask, a cue text shown while it is empty,
// five colour states and horizontal scrolling that keeps the caret in view.
// It reports Return (code 7), Escape without a selection (code 8) and the
// loss of the focus (code 9) with plain actions to itself.
#ifndef KV_WIDGETS_EDIT_H
#define KV_WIDGETS_EDIT_H

#include "element.h"

// The edit's own action codes.
enum : u32 {
    kEditActionEnter = 7,
    kEditActionEscape = 8,
    kEditActionLeave = 9,
};

// The colour states of an edit (shown when: enabled and neither focused
// nor hovered, focused, hovered, disabled, marked).
enum : u32 {
    kEditStateNormal = 0,
    kEditStateFocused = 1,
    kEditStateHover = 2,
    kEditStateDisabled = 3,
    kEditStateMarked = 4,
    kEditStateCount = 5,
};

// Ids of the context menu's items, in menu order.
enum : i32 {
    kEditMenuCut = 10,
    kEditMenuCopy = 20,
    kEditMenuPaste = 30,
    kEditMenuDelete = 40,
    kEditMenuSelectAll = 50,
};

enum : i64 { kEditDefaultMaxLength = 256 };

class cEditChild : public cChildElement {
public:
    _typebuf<wchar16> textBuf;
    _typebuf<wchar16> maskBuf;
    _guardchar<char> cueText;
    // GetText's copy; its block is kept and wiped whenever it is replaced.
    _typebuf<char> utf8Copy;
    cFontObject* textFont;
    cFontObject* cueFont;
    // Right edge of every painted unit from the start of the text; the
    // first edgeCount entries are valid.
    _typebuf<i32> edges;
    i64 edgeCount;
    u32 colours[kEditStateCount][3];
    u8 menuOpen;
    u8 frame;
    u8 marked;
    u32 selBkFocused;
    u32 selBkUnfocused;
    i64 caret;
    i64 scroll;
    i64 selStart;
    i64 selEnd;
    u8 mouseSelecting;
    u8 hover;
    u8 readOnly;
    u8 password;
    u8 selectAllOnFocus;
    u8 selectableReadOnly;
    // A high surrogate typed on its own, waiting for its low half.
    wchar16 pendingHigh;

    cEditChild();

    const char* GetText() override;
    void CopyText(char* buf, i64 size) override;
    void ClearText() override;
    void OnCreate() override;
    void PaintContent(cCanvas* canvas) override;
    void OnMouseButton(i32 x, i32 y, i32 button, bool down) override;
    void OnMouseMove(i32 x, i32 y) override;
    void OnMouseEnter() override;
    void OnMouseLeave() override;
    void OnDoubleClick(i32 x, i32 y) override;
    void OnChar(u16 unit, bool shift, bool ctrl, bool alt) override;
    void OnKey(u32 key, bool shift, bool ctrl, bool alt) override;
    void OnSetFocus(u32 reason, u8 a, u8 b) override;
    void OnLostFocus(u8 a, u8 b) override;
    ~cEditChild() override;
    bool DefaultDoubleBuffered() override;
    bool DefaultTabStop() override;
    bool DefaultFullRepaintOnResize() override;
    bool WantsArrowKeys() override;
    const char* GetResourceNamespace() override;
    void Init() override;

    // UTF-8 text (length in bytes or -1); a text longer than the maximum
    // length raises it. Caret and scroll at 0, no selection, no repaint.
    virtual void SetText(const char* utf8, i64 length);
    // Null: no cue text.
    virtual void SetCueText(const char* utf8);

    // The base's form (repaints when asked).
    void SetText(const char* utf8, i64 length, bool repaint) override;

    // Reallocates the buffers for n units (the text is lost); false when
    // memory runs out.
    bool SetMaxLength(i64 n);
    i64 GetMaxLength() const { return textBuf.count > 0 ? textBuf.count - 1 : 0; }
    i64 GetLength() const;
    const wchar16* GetUnits() const { return textBuf.data; }

    void SetReadOnly(bool on) { readOnly = on ? 1 : 0; }
    bool IsReadOnly() const { return readOnly != 0; }
    void SetPassword(bool on) { password = on ? 1 : 0; }
    bool IsPassword() const { return password != 0; }
    void SetSelectableWhenReadOnly(bool on);
    void SetSelectAllOnFocus(bool on) { selectAllOnFocus = on ? 1 : 0; }
    void SetFrame(bool on) { frame = on ? 1 : 0; }

    // States 0 to 3 get the three colours; state 4 keeps its own.
    void SetColours(u32 bk, u32 text, u32 frameColour);
    void SetStateColours(u32 state, u32 bk, u32 text);
    void SetStateFrameColour(u32 state, u32 frameColour);
    u32 GetStateBkColour(u32 state) const { return state < kEditStateCount ? colours[state][0] : 0; }
    u32 GetStateTextColour(u32 state) const { return state < kEditStateCount ? colours[state][1] : 0; }
    u32 GetStateFrameColour(u32 state) const { return state < kEditStateCount ? colours[state][2] : 0; }
    u32 GetFocusedSelectionBkColour() const { return selBkFocused; }
    u32 GetUnfocusedSelectionBkColour() const { return selBkUnfocused; }

    void SetTextFont(cFontObject* font) { textFont = font; }

    // "0x%llX" or "%lld"; a separator after every third character from the
    // end whenever more characters precede it.
    void FormatNumber(i64 value, bool hex, char separator);
    // The text parsed as a number; -1 without a text.
    i64 GetTextAsInt();

    // ---- selection, caret and editing (also the keys' and menu's work) ----
    i64 GetCaret() const { return caret; }
    // Moves the caret to a whole-character boundary at or below pos.
    void SetCaret(i64 pos);
    bool HasSelection() const { return selStart >= 0 && selEnd >= selStart; }
    i64 GetSelStart() const { return selStart; }
    i64 GetSelEnd() const { return selEnd; }
    // The caret moved from a to b while the selection is extended.
    void ExtendSelection(i64 a, i64 b);
    void ClearSelection();
    void SelectAll();
    bool DeleteSelection();
    void Copy();
    void Cut();
    void Paste();
    // The boundary nearest to element x, from the edges of the last paint.
    i64 NearestBoundary(i32 x) const;
    // Which menu items an open menu would hold, in menu order; answers
    // their count (at most 5).
    i32 GetMenuItems(i32 ids[5]);
    // Runs a menu item's command.
    void RunMenuCommand(i32 id);
    // Opens the context menu at a screen point; false when it has no item.
    virtual bool OpenContextMenu(i32 screenX, i32 screenY);

private:
    // Whether a boundary falls between the halves of a surrogate pair.
    bool SplitsPair(i64 pos) const;
    i64 PrevBoundary(i64 pos) const;
    i64 NextBoundary(i64 pos) const;
    void MoveCaret(i64 to, bool extend);
    bool InsertUnits(const wchar16* units, i64 n);
    void RemoveUnits(i64 from, i64 n);
    u32 StateOf() const;
    u32 FrameStateOf() const;
    void WipeUtf8Copy();
};

#endif
