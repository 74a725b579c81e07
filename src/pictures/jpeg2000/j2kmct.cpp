/*
 * Undoes the component transform of a decoded tile, then turns its samples into final integers
 * within the range of their precision, all in the tile's own buffers. Those buffers are i32
 * arrays, but a component whose qmfbid is not 1 keeps the bits of floats in them until the DC
 * shift replaces them with integers. J2KMctDecode therefore has to run before J2KDcShiftAndClamp,
 * and the shift may run just once per tile. The SSE2 helpers do the leading multiple of four
 * samples and return how many they did; the plain loops finish the row from there.
 */
#include "j2kmct.h"

#include "pictures/pictsimd.h"

#include <math.h>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

const float kJ2kIctRV = 1.402f;
const float kJ2kIctGU = 0.34413f;
const float kJ2kIctGV = 0.71414f;
const float kJ2kIctBU = 1.772f;

namespace {

// A float truncated towards zero, within the 32-bit range (NaN is 0).
inline i32 TruncToInt(float f)
{
    // Only NaN differs from itself; it has to go first, as both range tests below are false for it
    // and the cast would be undefined.
    if (!(f == f))
        return 0;
    if (f <= -2147483648.0f)
        return INT32_MIN;
    // The constant rounds to 2^31 as a float. The next float below is 2147483520, so whatever
    // passes this test fits the cast.
    if (f >= 2147483647.0f)
        return INT32_MAX;
    return (i32)f;
}

inline float LoadAsFloat(const i32* p)
{
    // The four bytes are copied, not converted: the i32 slot already holds a float's bit pattern,
    // and memcpy reads it without breaking the aliasing rules.
    float f;
    memcpy(&f, p, 4);
    return f;
}

inline void StoreFloat(i32* p, float f)
{
    memcpy(p, &f, 4);
}

#if defined(__x86_64__)
// Four samples at a time, with the plain code's operations in its order:
// the same floats (x86-64's plain float arithmetic is SSE's too).
i64 InverseIctSse(float* c0, float* c1, float* c2, i64 n)
{
    const __m128 rv = _mm_set1_ps(kJ2kIctRV), gu = _mm_set1_ps(kJ2kIctGU);
    const __m128 gv = _mm_set1_ps(kJ2kIctGV), bu = _mm_set1_ps(kJ2kIctBU);
    i64 i = 0;
    // Stops before a partial group: for n = 10 it handles 8 and returns 8, leaving two to the
    // caller.
    for (; i + 4 <= n; i += 4) {
        const __m128 y = _mm_loadu_ps(c0 + i), u = _mm_loadu_ps(c1 + i), v = _mm_loadu_ps(c2 + i);
        _mm_storeu_ps(c0 + i, _mm_add_ps(y, _mm_mul_ps(rv, v)));
        // Subtracts in two steps, as the plain loop does; adding the two products first could
        // round differently.
        _mm_storeu_ps(c1 + i, _mm_sub_ps(_mm_sub_ps(y, _mm_mul_ps(gu, u)), _mm_mul_ps(gv, v)));
        _mm_storeu_ps(c2 + i, _mm_add_ps(y, _mm_mul_ps(bu, u)));
    }
    return i;
}

// The first x samples of a row, four at a time: clamped to the bounds
// before the shift (a - shift, b - shift), then shifted; the same as the
// plain sum clamped where those bounds are 32-bit.
i64 DcShiftIntSse(i32* row, i64 w, i64 shift, i64 lo, i64 hi)
{
    // For unsigned 8-bit samples with shift 128 the bounds are -128 and 127: a sample of 200 is
    // cut to 127 and then becomes 255. Clamping first means the 32-bit addition cannot wrap.
    const __m128i a = _mm_set1_epi32((i32)(lo - shift)), b = _mm_set1_epi32((i32)(hi - shift));
    const __m128i s = _mm_set1_epi32((i32)shift);
    i64 x = 0;
    for (; x + 4 <= w; x += 4) {
        __m128i* p = (__m128i*)(void*)(row + x);
        __m128i v = _mm_loadu_si128(p);
        // SSE2 has no signed 32-bit minimum or maximum, so a comparison mask picks the bound or
        // the sample in each lane.
        const __m128i under = _mm_cmpgt_epi32(a, v);
        v = _mm_or_si128(_mm_and_si128(under, a), _mm_andnot_si128(under, v));
        const __m128i over = _mm_cmpgt_epi32(v, b);
        v = _mm_or_si128(_mm_and_si128(over, b), _mm_andnot_si128(over, v));
        _mm_storeu_si128(p, _mm_add_epi32(v, s));
    }
    return x;
}

// Bounds after the shift that a float holds exactly.
const i64 kExactFloatInt = (i64)1 << 24;

// The first x samples of a row, four at a time: NaN becomes 0, the float
// is clamped to the bounds before the shift (both whole numbers, so the
// same as clamping after truncation), truncated and shifted.
i64 DcShiftFloatSse(i32* row, i64 w, i64 shift, i64 lo, i64 hi)
{
    const __m128 a = _mm_set1_ps((float)(lo - shift)), b = _mm_set1_ps((float)(hi - shift));
    const __m128i s = _mm_set1_epi32((i32)shift);
    i64 x = 0;
    for (; x + 4 <= w; x += 4) {
        __m128 f = _mm_loadu_ps((const float*)(const void*)(row + x));
        // The mask is zero for NaN lanes, which makes them 0. It must come before the maximum,
        // which would turn NaN into the lower bound instead.
        f = _mm_and_ps(f, _mm_cmpord_ps(f, f));
        f = _mm_min_ps(_mm_max_ps(f, a), b);
        _mm_storeu_si128((__m128i*)(void*)(row + x), _mm_add_epi32(_mm_cvttps_epi32(f), s));
    }
    return x;
}
#endif

} // namespace

void J2KInverseRCT(i32* c0, i32* c1, i32* c2, i64 n)
{
    for (i64 i = 0; i < n; ++i) {
        i64 y = c0[i], u = c1[i], v = c2[i];
        // The shift rounds down, also for negative sums (-3 >> 2 is -1). With y = 20, u = 13, v =
        // -10: g = 20 - (3 >> 2) = 20, then 10 and 33 for the outer two. The 64-bit locals keep
        // the sums from overflowing.
        i64 g = y - ((u + v) >> 2);
        c0[i] = (i32)(v + g);
        c1[i] = (i32)g;
        c2[i] = (i32)(u + g);
    }
}

void J2KInverseICT(float* c0, float* c1, float* c2, i64 n)
{
    i64 i = 0;
#if defined(__x86_64__)
    if (PictUseSse2())
        i = InverseIctSse(c0, c1, c2, n);
#endif
    for (; i < n; ++i) {
        float y = c0[i], u = c1[i], v = c2[i];
        c0[i] = y + kJ2kIctRV * v;
        c1[i] = y - kJ2kIctGU * u - kJ2kIctGV * v;
        c2[i] = y + kJ2kIctBU * u;
    }
}

bool J2KDecodingMatrix(i32** comps, const bool* reversible, u32 m, i64 n, const float* matrix)
{
    // One block holds the m inputs and, behind them, the m outputs. The outputs need their own
    // space because each row of the matrix reads all the inputs of the position.
    float* v = J2KNewZeroed<float>(2 * (i64)m);
    if (!v)
        return false;
    float* out = v + m;
    for (i64 i = 0; i < n; ++i) {
        for (u32 k = 0; k < m; ++k)
            v[k] = reversible[k] ? (float)comps[k][i] : LoadAsFloat(&comps[k][i]);
        for (u32 j = 0; j < m; ++j) {
            float s = 0;
            const float* row = matrix + (i64)j * m;
            for (u32 k = 0; k < m; ++k)
                s += row[k] * v[k];
            out[j] = s;
        }
        for (u32 j = 0; j < m; ++j) {
            if (reversible[j])
                comps[j][i] = TruncToInt(out[j]);
            else
                StoreFloat(&comps[j][i], out[j]);
        }
    }
    delete[] v;
    return true;
}

void J2KSampleBounds(u32 prec, bool sgnd, i64* lo, i64* hi)
{
    // A precision of 0 counts as 1, since the signed case would otherwise shift by -1.
    if (prec == 0)
        prec = 1;
    if (sgnd) {
        *lo = -((i64)1 << (prec - 1));
        *hi = ((i64)1 << (prec - 1)) - 1;
    } else {
        *lo = 0;
        *hi = ((i64)1 << prec) - 1;
    }
    if (*lo < INT32_MIN)
        *lo = INT32_MIN;
    // Matters for unsigned 32-bit precision, whose upper bound 2^32 - 1 does not fit an i32
    // sample.
    if (*hi > INT32_MAX)
        *hi = INT32_MAX;
}

void J2KDcShiftInt(i32* samples, i64 stride, i64 w, i64 h, i64 shift, i64 lo, i64 hi)
{
#if defined(__x86_64__)
    // The vector path needs the shift and both moved bounds to fit 32 bits; otherwise the plain
    // loop does the whole row in 64-bit arithmetic.
    const bool sse = PictUseSse2() && shift >= INT32_MIN && shift <= INT32_MAX && lo - shift >= INT32_MIN &&
                     hi - shift <= INT32_MAX;
#endif
    for (i64 y = 0; y < h; ++y) {
        i32* row = samples + y * stride;
        i64 x = 0;
#if defined(__x86_64__)
        if (sse)
            x = DcShiftIntSse(row, w, shift, lo, hi);
#endif
        for (; x < w; ++x) {
            i64 v = (i64)row[x] + shift;
            row[x] = (i32)(v < lo ? lo : v > hi ? hi : v);
        }
    }
}

void J2KDcShiftFloat(i32* samples, i64 stride, i64 w, i64 h, i64 shift, i64 lo, i64 hi)
{
#if defined(__x86_64__)
    // Beyond 2^24 a float skips whole numbers (2^24 + 1 has none), so a bound could round and
    // clamp wrongly; such ranges go to the plain loop.
    const bool sse = PictUseSse2() && shift >= -kExactFloatInt && shift <= kExactFloatInt &&
                     lo - shift >= -kExactFloatInt && hi - shift <= kExactFloatInt;
#endif
    for (i64 y = 0; y < h; ++y) {
        i32* row = samples + y * stride;
        i64 x = 0;
#if defined(__x86_64__)
        if (sse)
            x = DcShiftFloatSse(row, w, shift, lo, hi);
#endif
        for (; x < w; ++x) {
            i64 v = (i64)TruncToInt(LoadAsFloat(&row[x])) + shift;
            row[x] = (i32)(v < lo ? lo : v > hi ? hi : v);
        }
    }
}

bool J2KMctDecode(J2KTileDecoder* td)
{
    J2KTile* tile = td->tile;
    const J2KTileCodingParams* tcp = td->tcp;
    if (tile->numcomps < 3 || tcp->mct == 0)
        return true;
    u32 m = tcp->mct == 2 ? tile->numcomps : 3;
    if (tcp->mct == 2 && !tcp->mctDecodingMatrix)
        return true;
    if (tcp->mct != 1 && tcp->mct != 2)
        return true;
    const J2KTileComponent* t0 = &tile->comps[0];
    // One n serves all the mixed components, so they must agree in width and height; their origins
    // may differ.
    for (u32 c = 1; c < m; ++c) {
        const J2KTileComponent* tc = &tile->comps[c];
        if (tc->x1 - tc->x0 != t0->x1 - t0->x0 || tc->y1 - tc->y0 != t0->y1 - t0->y0)
            return J2KTileRefuse(td, kJ2kBadTile, "a component transform mixes components of different sizes");
    }
    i64 n = (t0->x1 - t0->x0) * (t0->y1 - t0->y0);
    if (tcp->mct == 2) {
        i32** comps = J2KNewZeroed<i32*>(m);
        bool* rev = J2KNewZeroed<bool>(m);
        bool ok = comps && rev;
        for (u32 c = 0; ok && c < m; ++c) {
            // The buffers stay the tile's; only the two helper arrays are freed below.
            comps[c] = tile->comps[c].data.data;
            rev[c] = tcp->tccps[c].qmfbid == 1;
        }
        ok = ok && J2KDecodingMatrix(comps, rev, m, n, tcp->mctDecodingMatrix);
        delete[] comps;
        delete[] rev;
        if (!ok)
            return J2KTileRefuse(td, kJ2kNoMemory, "no memory for the component transform");
        return true;
    }
    u32 q0 = tcp->tccps[0].qmfbid == 1, q1 = tcp->tccps[1].qmfbid == 1, q2 = tcp->tccps[2].qmfbid == 1;
    if (q0 != q1 || q0 != q2)
        return J2KTileRefuse(td, kJ2kBadTile, "a component transform mixes reversible and irreversible components");
    i32* c0 = tile->comps[0].data.data;
    i32* c1 = tile->comps[1].data.data;
    i32* c2 = tile->comps[2].data.data;
    if (q0)
        J2KInverseRCT(c0, c1, c2, n);
    else
        J2KInverseICT((float*)(void*)c0, (float*)(void*)c1, (float*)(void*)c2, n);
    return true;
}

bool J2KDcShiftAndClamp(J2KTileDecoder* td)
{
    J2KTile* tile = td->tile;
    for (u32 c = 0; c < tile->numcomps; ++c) {
        J2KTileComponent* tc = &tile->comps[c];
        if (!tc->resolutions.count || !tc->data.count)
            continue;
        const J2KResolution* res = &tc->resolutions.data[J2KDecodedResolution(td, c)];
        const J2KImageComponent* comp = &td->image->comps[c];
        const J2KComponentCodingParams* tccp = &td->tcp->tccps[c];
        i64 lo, hi;
        J2KSampleBounds(comp->prec, comp->sgnd != 0, &lo, &hi);
        // The decoded resolution may be smaller than the tile-component, but its rows keep the
        // full width as stride: at half size, a 64-wide component has 32 samples to shift in each
        // row of 64.
        i64 w = res->x1 - res->x0, h = res->y1 - res->y0, stride = tc->x1 - tc->x0;
        if (tccp->qmfbid == 1)
            J2KDcShiftInt(tc->data.data, stride, w, h, tccp->dcLevelShift, lo, hi);
        else
            J2KDcShiftFloat(tc->data.data, stride, w, h, tccp->dcLevelShift, lo, hi);
    }
    return true;
}
