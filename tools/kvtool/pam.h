// Pictures written as PAM files (top-down RGBA, 16 bits a sample for a
// 16-bit picture), the form in which kvtool hands decoded pixels to outside
// checks.
#ifndef KVTOOL_PAM_H
#define KVTOOL_PAM_H

#include "gui/picture/picture.h"
#include "pictures/pictbase.h"

#include <functional>
#include <string>

// The bytes of a PAM file of width x height pixels, top row first, with
// channels samples a pixel: 1 (GRAYSCALE) or 4 (RGB_ALPHA, in that order),
// 8 bits each or, when wide, 16 bits big-endian. pixel(x, y, samples)
// gives the samples of a pixel.
std::string kvPamBytes(i64 width, i64 height, int channels, bool wide,
                       const std::function<void(i64 x, i64 y, u32* samples)>& pixel);

// The R, G, B, A samples of a 0xAARRGGBB pixel.
void kvPamSamples(u32 argb, u32* samples);

// A decoded picture (its rows bottom-up) as an RGBA PAM file.
bool kvWritePam(const std::string& path, cPictBase* pict);
// A toolkit picture (its rows top first) as an 8-bit RGBA PAM file.
bool kvWritePam(const std::string& path, const cPicture& pict);

#endif
