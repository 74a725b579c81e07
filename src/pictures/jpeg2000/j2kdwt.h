// The inverse discrete wavelet transforms of JPEG 2000: the reversible 5/3
// filter on integers and the irreversible 9/7 filter on floats, both by
// lifting with symmetric extension. A resolution is rebuilt from the four
// bands in the top-left of a component's sample array, every row first,
// then every column.
#ifndef KV_PICTURES_JPEG2000_J2KDWT_H
#define KV_PICTURES_JPEG2000_J2KDWT_H

#include "j2ktile.h"

// The 9/7 filter's constants: the scaling of the low-pass and high-pass
// samples, then the four lifting steps in their order.
extern const float kJ2kDwtLowGain;
extern const float kJ2kDwtHighGain;
extern const float kJ2kDwtLift[4];

// One interleaved line of sn low-pass and dn high-pass samples, the first
// one low-pass when parity is 0 and high-pass when it is 1; element i of
// lane g sits at line[i * lanes + g]. The line is filtered in place.
void J2KDwtDecode53Line(i32* line, i64 sn, i64 dn, u32 parity, u32 lanes);
// Four interleaved lines of 9/7 samples, four floats an element.
void J2KDwtDecode97(float* line, i64 sn, i64 dn, u32 parity);

// The inverse transform of one component's samples (row stride `stride`)
// from resolution 1 up to resolution top, with each resolution's bounds.
bool J2KDwtDecodeSamples(i32* samples, i64 stride, const J2KResolution* resolutions, u32 top, bool reversible,
                         _j2karray<i32>* work53, _j2karray<float>* work97);
// Every component of the tile, over the resolutions decoded.
bool J2KDwtDecodeTile(J2KTileDecoder* td);

#endif
