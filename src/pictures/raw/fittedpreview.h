// The JPEG preview a camera RAW file stores beside its sensor data,
// decoded into the caller's picture and scaled down while decoding when it
// is larger than the caller asked for.
#ifndef KV_PICTURES_RAW_FITTEDPREVIEW_H
#define KV_PICTURES_RAW_FITTEDPREVIEW_H

#include "pictures/pictbase.h"

// Why a preview was refused (the thread's refusal; a failed JPEG decode
// leaves the JPEG decoder's own).
enum : i32 {
    kRawPreviewOutside = 200,
    kRawPreviewNotJpeg,
    kRawPreviewNoSize,
    kRawPreviewNoMemory,
    kRawPreviewBeyondData,
};

// The JPEG of length bytes at offset of the stream into target as 32-bit
// pixels: at its own size when it fits maxWidth x maxHeight (a null
// maximum always fits), else scaled by the smaller ratio. size (width,
// height) is the preview's size when the container records it; null
// takes the JPEG's. A preview whose data is too short for its JPEG frame
// (a bit per 8 x 8 block), or whose fitted picture would be larger than
// that frame, is refused before anything is allocated. On failure the
// target is left as it was.
bool LoadFittedJpegPreview(cFileIOTarget* stream, i64 offset, i64 length, const i64* size, cPictBase* target,
                           const i64* maxWidth, const i64* maxHeight);

#endif
