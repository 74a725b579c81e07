// cXKnownContent: what the client knows of a drawable's pixels while it is
// painted: rectangles last filled with one colour, wholly inside the clip
// the drawable's GC had then. A canvas that must read pixels back (text
// drawn without a background, pictures blended over what lies beneath)
// takes them from here when one such rectangle covers the area, without a
// round trip; the pixels are those the server would answer (the colour as
// the visual shows it). Every drawing operation on the drawable forgets
// the rectangles it touches.
#ifndef KV_GUI_X_XKNOWN_H
#define KV_GUI_X_XKNOWN_H

#include "gui/picture/picture.h"
#include "xpixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

class cXKnownContent {
public:
    cXKnownContent();
    ~cXKnownContent();

    // The region now set on the drawable's GC (copied); null: unknown.
    void SetClip(Region region);
    // Whether the GC's clip is region as SetClip recorded it.
    bool ClipIs(Region region) const;
    // A drawing operation touches {x, y, w, h} (drawable coordinates).
    void Touch(i64 x, i64 y, i64 w, i64 h);
    // {x, y, w, h} was just filled with colour (0x00BBGGRR) through the
    // GC's clip: known when the clip holds the whole rectangle.
    void Filled(i64 x, i64 y, i64 w, i64 h, u32 colour);
    // The pixels of {x, y, w, h} as the server would read them back into
    // out (resized), when one known rectangle covers them; false otherwise.
    // inClip: only the part inside the GC's clip must be covered (the
    // pixels are to be put back through it; the others are the fill's).
    bool Read(const sXPixelFormat& format, i64 x, i64 y, i64 w, i64 h, bool inClip, cPicture& out) const;
    // The colour one known rectangle covering {x, y, w, h} (or its part
    // inside the clip) was filled with; false when none covers it.
    bool FillUnder(i64 x, i64 y, i64 w, i64 h, bool inClip, u32& colour) const;
    // Forgets everything (the clip too), and gives the GC its graphics
    // exposures back.
    void Clear();
    // Copies from pixmaps the server keeps expose nothing: the GC's
    // graphics exposures are turned off while the drawable is painted
    // (once), and back on for a copy that may expose (RestoreExposures).
    bool ExposuresOff() const { return exposureGC != 0; }
    void NoteExposuresOff(Display* display, GC gc);
    void RestoreExposures();

    cXKnownContent(const cXKnownContent&) = delete;
    cXKnownContent& operator=(const cXKnownContent&) = delete;

private:
    struct sFill {
        i64 x, y, w, h;
        u32 colour;
    };
    enum { kFills = 32 };
    sFill fills[kFills];
    i32 count;
    Region clip;
    // The clip's bounds.
    XRectangle clipBox;
    Display* exposureDisplay;
    GC exposureGC;
};

// The pixel (0xAARRGGBB, alpha 0xFF) that reading back a pixel filled with
// colour (0x00BBGGRR) gives.
u32 ShownPixelOfColour(const sXPixelFormat& format, u32 colour);

#endif
