// Reducing pictures into a caller's 32-bit destination: the scale target
// record, the decode-time sink (members of cPictBase, defined in
// scale.cpp) through which a decoder writes a reduced picture while it
// decodes, RenderFit for a picture already decoded, and FitPictInto.
#ifndef KV_PICTURES_SCALE_H
#define KV_PICTURES_SCALE_H

#include "pictbase.h"

// How a target shows the picture.
enum {
    kPictScaleFit = 0,  // the whole picture reduced uniformly and centred
    kPictScaleZoom = 1, // the picture at a zoom, clipped and panned
};

// A caller's 32-bit destination; rows are counted from the bottom as in
// the picture object. The pan offsets (zoom mode only) count source
// pixels.
struct PictScaleTarget {
    u32* pixels;
    i64 width;
    i64 height;
    i64 offsetX;
    i64 offsetY;
    u32 background;
    double zoom;
    u32 mode;

    PictScaleTarget() : pixels(0), width(0), height(0), offsetX(0), offsetY(0), background(0), zoom(1.0), mode(0) {}
    // Over a picture's 32-bit buffer and size; all zero for null.
    explicit PictScaleTarget(cPictBase* pict);
};

// The size of a w x h picture reduced uniformly to fit maxWidth x
// maxHeight and never enlarged: each side rounded, and at least 1 so that
// a thin picture keeps a line of pixels. False when a size or a bound is
// below 1.
bool PictFitSize(i64 w, i64 h, i64 maxWidth, i64 maxHeight, i64* fitWidth, i64* fitHeight);

// Makes dst a 32-bit picture no larger than maxWidth x maxHeight showing
// src; src's pixels move or are released on success.
bool FitPictInto(cPictBase* src, cPictBase* dst, i64 maxWidth, i64 maxHeight, u32 background);

#endif
