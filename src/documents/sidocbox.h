// The boxes a formatted document is shown as: containers that flow their
// children into lines (left, right, centred or justified), one-word text
// runs, links, pictures and picture links. A box holds a font index and
// asks its cSiDocFontProvider (the document loader) for the font object
// when it is measured or drawn; drawn links report their rectangles to the
// layout context's cSiDocActiveTarget (the viewer).
#ifndef KV_DOCUMENTS_SIDOCBOX_H
#define KV_DOCUMENTS_SIDOCBOX_H

#include "base/buffers"
#include "gui/canvas/canvas.h"
#include "gui/fonts/uifonts.h"
#include "gui/picture/picture.h"

// A colour (0x00BBGGRR) or a font index that was not set.
enum : u32 {
    kSiDocNoColour = 0xFFFFFFFFu,
    kSiDocNoFont = 0xFFFFFFFFu,
};

// Container alignments.
enum : u32 {
    kSiDocAlignLeft = 0,
    kSiDocAlignRight = 1,
    kSiDocAlignCentre = 2,
    kSiDocAlignJustify = 3,
};

// Picture modes: natural size clipped to the box, or stretched to it.
enum : u32 {
    kSiDocImageNatural = 0,
    kSiDocImageStretch = 1,
};

// Turns the font index of a box into a font object.
class cSiDocFontProvider {
public:
    // Null when the index is not in the provider's table.
    virtual cFontObject* GetFont(i32 index) = 0;
    virtual ~cSiDocFontProvider() {}
};

// Receives the rectangle of every link drawn.
class cSiDocActiveTarget {
public:
    virtual void ClearLinkZones() = 0;
    virtual bool AddLinkZone(const char* reference, i32 x, i32 y, i32 width, i32 height) = 0;
    virtual ~cSiDocActiveTarget() {}
};

// What a box is measured and drawn under; a container hands each child a
// fresh copy. The limits are coordinates (-1: none).
struct sSiDocLayoutContext {
    cFontObject* font;
    u32 background;
    u32 textColour;
    i32 x;
    i32 y;
    i32 rightLimit;
    i32 bottomLimit;
    cSiDocActiveTarget* activeTarget;

    sSiDocLayoutContext()
        : font(0), background(0x00FFFFFF), textColour(0), x(0), y(0), rightLimit(-1), bottomLimit(-1), activeTarget(0)
    {
    }
};

class cSiDocBox {
public:
    i32 leftMargin;
    i32 rightMargin;
    i32 topMargin;
    i32 bottomMargin;
    i32 width;  // -1: automatic
    i32 height; // -1: automatic
    u32 background;
    i32 breakFlag;
    // Set on a word that follows the previous word with no white space
    // between: no word gap before it, and no line break.
    u8 joined;
    // Set on a piece of a word of CJK text after the first (a word breaks
    // into pieces where a line may break without a space): no word gap
    // before it, though a line may end before it.
    u8 gapless;
    // Written by the parent container's Measure, read by that Measure.
    i32 measuredWidth;
    i32 measuredHeight;

    cSiDocBox();
    virtual ~cSiDocBox();
    // Both write size[] = {width, height} on every path.
    virtual bool Draw(cCanvas* canvas, const sSiDocLayoutContext* context, i32 size[2]) = 0;
    virtual bool Measure(cCanvas* canvas, const sSiDocLayoutContext* context, i32 size[2]) = 0;

    cSiDocBox(const cSiDocBox&) = delete;
    cSiDocBox& operator=(const cSiDocBox&) = delete;

    // Negative arguments keep the old margin.
    void SetMargins(i32 left, i32 top, i32 right, i32 bottom);
    // -1 or at least 1; anything else is ignored.
    void SetWidth(i32 w);
    void SetHeight(i32 h);
    void SetBackground(u32 colour) { background = colour; }
    void SetFlag(bool on) { breakFlag = on ? 1 : 0; }
    void SetJoined(bool on) { joined = on ? 1 : 0; }
    void SetGapless(bool on) { gapless = on ? 1 : 0; }
};

// One word of text.
class cSiDocText : public cSiDocBox {
public:
    cSiDocFontProvider* fontProvider;
    u32 fontIndex;
    u32 textColour;
    _guardchar<char> text;

    cSiDocText();
    ~cSiDocText() override;
    bool Draw(cCanvas* canvas, const sSiDocLayoutContext* context, i32 size[2]) override;
    bool Measure(cCanvas* canvas, const sSiDocLayoutContext* context, i32 size[2]) override;

    void SetFont(cSiDocFontProvider* provider, u32 index);
    void SetColor(u32 colour) { textColour = colour; }
    // Copies the text; null leaves the box without text.
    void SetText(const char* value);
    bool HasText() const { return text.Get() != 0; }
};

class cSiDocLink : public cSiDocText {
public:
    const char* reference; // not owned: the loader's link table

    cSiDocLink();
    bool Draw(cCanvas* canvas, const sSiDocLayoutContext* context, i32 size[2]) override;
    void SetReference(const char* ref) { reference = ref; }
};

class cSiDocContainer : public cSiDocBox {
public:
    struct sChild {
        cSiDocBox* box;
        sChild* next;
    };

    cSiDocFontProvider* fontProvider;
    u32 fontIndex;
    u32 textColour;
    sChild* first;
    sChild* last;
    u32 alignment;

    cSiDocContainer();
    ~cSiDocContainer() override;
    bool Draw(cCanvas* canvas, const sSiDocLayoutContext* context, i32 size[2]) override;
    bool Measure(cCanvas* canvas, const sSiDocLayoutContext* context, i32 size[2]) override;

    void SetFont(cSiDocFontProvider* provider, u32 index);
    void SetColor(u32 colour) { textColour = colour; }
    void SetAlign(u32 a) { alignment = a; }
    // Takes ownership of the box; false (and nothing taken) for null or
    // when memory runs out.
    bool AddChild(cSiDocBox* box);

private:
    bool Layout(cCanvas* canvas, const sSiDocLayoutContext* context, i32 size[2], bool draw);
};

class cSiDocImage : public cSiDocBox {
public:
    cPicture* picture; // not owned: the loader's picture table
    u32 mode;

    cSiDocImage();
    bool Draw(cCanvas* canvas, const sSiDocLayoutContext* context, i32 size[2]) override;
    bool Measure(cCanvas* canvas, const sSiDocLayoutContext* context, i32 size[2]) override;
    void SetPicture(cPicture* p) { picture = p; }
    void SetMode(u32 m) { mode = m; }
};

class cSiDocImageLink : public cSiDocImage {
public:
    const char* reference;

    cSiDocImageLink();
    bool Draw(cCanvas* canvas, const sSiDocLayoutContext* context, i32 size[2]) override;
    void SetReference(const char* ref) { reference = ref; }
};

#endif
