// cPictXPM: the XPM decoder (version 3, the text of a static array of
// quoted strings). It reads a strict subset: each colour is given by the
// "c" key alone, as "None" or a hexadecimal "#" colour; colour names, the
// other keys and extensions are refused.
#ifndef KV_PICTURES_XPM_H
#define KV_PICTURES_XPM_H

#include "pictbase.h"

// Limits of this decoder.
enum : u32 {
    kXpmHeaderRead = 255, // bytes the probe looks at
    kXpmMaxKey = 4,       // characters a pixel
    // A pixel row's line holds its k x width characters and this much room
    // for the quotes, the comma, white space and a comment.
    kXpmLineRoom = 4096,
};

// Why an XPM operation refused (GetRefusal).
enum {
    kXpmNoStream = 1,
    kXpmBadHeader,
    kXpmNoDeclaration,
    kXpmBadBody,
    kXpmBadValues,
    kXpmTooLarge,
    kXpmBadColour,
    kXpmDuplicateKey,
    kXpmBadRow,
    kXpmUnknownKey,
    kXpmLongLine,
    kXpmNoRows,
    kXpmNoMemory,
};

class cPictXPM : public cPictBase {
public:
    static bool Probe(cFileIOTarget* stream, PictHeaderInfo* info);

    i32 GetFormatId() override { return kPictFormatXPM; }
    // Looks at the first 255 bytes only; the picture is not touched.
    bool ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info) override;
    bool Load(cFileIOTarget* stream) override;
    bool CanScaleWhileDecoding() override { return true; }

private:
    bool Decode(cFileIOTarget* stream);
};

#endif
