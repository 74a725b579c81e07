// cPropDispAreaChild: a scrollable area showing a word-wrapped title above
// a justified description in its own colours and fonts. After each paint
// it reports a changed content height to its owner (code 7), who answers
// with SetContentHeight.
#ifndef KV_WIDGETS_VIEWS_PROPDISPAREA_H
#define KV_WIDGETS_VIEWS_PROPDISPAREA_H

#include "widgets/scrollable.h"

enum : u32 { kPropDispActionResize = 7 };

class cPropDispAreaChild : public cScrollableElement {
public:
    class cPropDispResizeAction : public cChildAction {
    public:
        i32 height;
        explicit cPropDispResizeAction(i32 h) : cChildAction(kPropDispActionResize), height(h) {}
    };

    _guardchar<char> title;
    _guardchar<char> description;
    u32 frameColour;
    u32 bkColourArea;
    u32 textColour;
    cFontObject* titleFont;
    cFontObject* descriptionFont;
    u32 titleSpacing;

    cPropDispAreaChild();
    ~cPropDispAreaChild() override;

    const char* GetText() override { return description.Get(); }
    bool DefaultDoubleBuffered() override { return true; }
    i32 DefaultBorderWidth() override { return 1; }
    void Init() override;
    void PaintScrolled(cCanvas* canvas) override;

    // Null clears a text.
    void SetTexts(const char* newTitle, const char* newDescription);
    // A negative length takes the whole text, any other at most that many
    // bytes (fewer at a NUL).
    void SetTextsN(const char* newTitle, i64 titleLength, const char* newDescription, i64 descriptionLength);
    void SetColours(u32 frame, u32 background, u32 text);
    // A negative value is ignored.
    void SetTitleSpacing(i32 units);
};

#endif
