// cStaticElement: the toolkit's label, a line or block of UTF-8 text with
// an optional picture to its left, its own colours, font, alignment and
// layout mode. Its text may be replaced from any thread: a lock of its own
// guards it, and painting draws from a copy taken under that lock.
// cLinkElement: a label that looks and acts like a hyperlink (hand pointer,
// link colour, underlined font) and reports a click with a code-0 action.
// Made focusable by its owner, it also reports Space and Enter and shows
// the focus as a thin frame.
#ifndef KV_WIDGETS_STATIC_H
#define KV_WIDGETS_STATIC_H

#include "base/critsect.h"
#include "element.h"

// Text modes of a label.
enum : i32 {
    kLabelBox = 0,     // one line in a box, shortened with "..." when too long
    kLabelLine = 1,    // one line cut at the box
    kLabelWrapped = 2, // word-wrapped lines
};

// Alignments of a label's text (3 draws like 0).
enum : i32 {
    kLabelAlignLeft = 0,
    kLabelAlignCentre = 1,
    kLabelAlignRight = 2,
};

// The buffer SetNumber prints into.
enum : u32 { kLabelNumberRoom = 60 };

class cStaticElement : public cChildElement {
public:
    cCriticalSection lock;
    double lineSpacing;
    cPicture* picture;
    cFontObject* font;
    u32 textColour;
    u32 labelBkColour;
    u32 frameColour;
    i32 textMode;
    i32 textOffset;
    i32 alignment;

    cStaticElement();

    void PaintContent(cCanvas* canvas) override;
    ~cStaticElement() override;
    bool DefaultFocusable() override;
    void Init() override;

    // Extra left indent before picture and text.
    virtual i32 GetIndent();
    // colours = {text, background} of a disabled label, before greying.
    virtual void AdjustDisabledColours(u32 colours[2]);
    // Not owned.
    virtual void SetPicture(cPicture* pic, bool repaint);
    // Indent, picture and text with their margins; false for a null size
    // or a text that cannot be measured.
    virtual bool GetPreferredSize(i32 size[2]);

    // Any thread: stores the alignment, then the text under the lock.
    void SetText(const char* utf8, i32 align, bool repaint);
    // The element base's form, under the lock too (a length, not an
    // alignment: call it with an i64 or through the base).
    void SetText(const char* utf8, i64 length, bool repaint) override;
    // "%lld" or "0x%llX"; a separator groups the digits by three from the
    // right (never after a minus sign or the "0x" prefix).
    void SetNumber(i64 value, bool hex, char separator);
    // A copy of the text taken under the lock (empty for none).
    void CopyTextLocked(_guardchar<char>& out);

    // Repaint when the value changed and the label is visible.
    void SetFont(cFontObject* f);
    void SetTextColour(u32 c);
    void SetBkColour(u32 c);
    void SetFrameColour(u32 c);
    void SetColours(u32 text, u32 bk, u32 frame);
    void SetTextMode(i32 mode);
    void SetTextOffset(i32 offset);
    // For extra >= 0 the distance becomes extra + 1.0 (a repaint in mode 2).
    void SetLineSpacing(double extra);
    cPicture* GetPicture() const { return picture; }
    cFontObject* GetFont() const { return font; }
};

class cLinkElement : public cStaticElement {
public:
    u64 userData;

    cLinkElement();
    void OnMouseButton(i32 x, i32 y, i32 button, bool down) override;
    void OnKey(u32 key, bool shift, bool ctrl, bool alt) override;
    void OnGotFocus(u8 a, u8 b) override;
    void OnLostFocus(u8 a, u8 b) override;
    void PaintContent(cCanvas* canvas) override;
    ~cLinkElement() override;
    u32 DefaultCursor() override;
    void Init() override;

    void SetUserData(u64 value) { userData = value; }
    u64 GetUserData() const { return userData; }
};

// The digits of text grouped by three from the right with separator (a
// leading "-" or "0x" kept apart); false when out (room bytes) is too
// small.
bool GroupDigits(const char* text, char separator, char* out, u32 room);

#endif
