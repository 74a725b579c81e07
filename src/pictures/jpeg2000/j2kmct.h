// The inverse multiple-component transforms of JPEG 2000 (the reversible
// RCT on integers, the irreversible ICT on floats, and the array-based
// decoding matrix of the multiple-component extension) and the DC level
// shift with clamping that ends the reconstruction of a tile.
#ifndef KV_PICTURES_JPEG2000_J2KMCT_H
#define KV_PICTURES_JPEG2000_J2KMCT_H

#include "j2ktile.h"

// The ICT's constants: R = Y + a V, G = Y - b U - c V, B = Y + d U.
extern const float kJ2kIctRV;
extern const float kJ2kIctGU;
extern const float kJ2kIctGV;
extern const float kJ2kIctBU;

// n positions of three components, in place: Y, U, V become R, G, B.
void J2KInverseRCT(i32* c0, i32* c1, i32* c2, i64 n);
void J2KInverseICT(float* c0, float* c1, float* c2, i64 n);
// n positions of m components: v becomes M v (M is m x m, row-major) in
// floats; a component marked reversible holds integers, which are turned
// into floats and back (truncated towards zero, within the 32-bit range).
bool J2KDecodingMatrix(i32** comps, const bool* reversible, u32 m, i64 n, const float* matrix);

// The sample bounds of a precision: -2^(p-1) .. 2^(p-1) - 1 signed, else
// 0 .. 2^p - 1, within the 32-bit range.
void J2KSampleBounds(u32 prec, bool sgnd, i64* lo, i64* hi);
// w x h samples (row stride `stride`) shifted by `shift` and clamped; float
// samples are truncated towards zero first.
void J2KDcShiftInt(i32* samples, i64 stride, i64 w, i64 h, i64 shift, i64 lo, i64 hi);
void J2KDcShiftFloat(i32* samples, i64 stride, i64 w, i64 h, i64 shift, i64 lo, i64 hi);

// The tile's component transform, when its flag asks for one; refused when
// the components it mixes differ in size or in wavelet transform.
bool J2KMctDecode(J2KTileDecoder* td);
// Every component's decoded area shifted and clamped.
bool J2KDcShiftAndClamp(J2KTileDecoder* td);

#endif
