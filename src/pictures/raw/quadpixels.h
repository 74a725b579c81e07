// Colour-filter pages that the TIFF reader decodes with each group of four
// sensor samples of a row as one pixel (photometric 65534): the sensor
// array taken back out of such a picture, and its development.
#ifndef KV_PICTURES_RAW_QUADPIXELS_H
#define KV_PICTURES_RAW_QUADPIXELS_H

#include "bayerfilter.h"

#include "base/refusal.h"
#include "pictures/pictbase.h"

// Why such a page did not develop (beside the development's own codes).
enum : i32 {
    kRawQuadNoPixels = 120,
    kRawQuadTooLarge,
    kRawQuadNoMemory,
    kRawQuadNoFilter,
};

// The picture's pixels (rows top-down, width x 4 samples a row) as a
// sensor array: the four 16-bit channels of 64-bit pixels from bit 0 up,
// or the four bytes of 32-bit pixels from bit 0 up widened to samples of 0
// to 255. False with a reason when there are no pixels or no memory.
bool RawSensorFromQuadPixels(cPictBase* pict, _typebuf<u16>* sensor, i64* width, i64* height, sRefusal* why);

// The sensor array of the picture's pixels demosaiced with the pattern
// and the multipliers (black level 0), then the shared tone steps. The
// picture holds the developed pixels, or none on failure.
bool DevelopQuadPixels(cPictBase* pict, const CfaPattern& pattern, const double* multipliers, cFileIOTarget* stream,
                       sRefusal* why);

#endif
