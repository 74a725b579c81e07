#include "j2kdwt.h"

#include "pictures/pictsimd.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

const float kJ2kDwtLowGain = 1.2301741f;
const float kJ2kDwtHighGain = 1.6257324f;
const float kJ2kDwtLift[4] = {-0.44350687f, -0.8829111f, 0.052980117f, 1.5861343f};

namespace {

// Columns filtered together by the vertical passes: 64 columns make a
// quarter of a kilobyte of each row, so that a pass walks the rows fewer
// times.
const u32 kLanes53 = 64;
const u32 kLanes97 = 64;

// Sums and differences wrap instead of overflowing: damaged coefficients
// give damaged samples, never undefined arithmetic.
inline i32 Add(i32 a, i32 b)
{
    return (i32)((u32)a + (u32)b);
}
inline i32 Sub(i32 a, i32 b)
{
    return (i32)((u32)a - (u32)b);
}
// floor((a + b + 2) / 4) and floor((a + b) / 2).
inline i32 Quarter(i32 a, i32 b)
{
    return (i32)((u32)a + (u32)b + 2u) >> 2;
}
inline i32 Half(i32 a, i32 b)
{
    return (i32)((u32)a + (u32)b) >> 1;
}

// The mirror image of position k in a line of n >= 2 samples.
inline i64 Mirror(i64 k, i64 n)
{
    return k < 0 ? -k : k >= n ? 2 * (n - 1) - k : k;
}

// Adds the update of every sample of one kind (those at first, first + 2,
// ...) from its two neighbours, in the lanes from `from` on; only the ends
// need the mirror.
template <class Op>
inline void Lift53(i32* line, i64 n, i64 first, u32 lanes, u32 from, Op op)
{
    auto at = [&](i64 p) {
        i32* c = line + p * lanes;
        const i32* l = line + Mirror(p - 1, n) * lanes;
        const i32* r = line + Mirror(p + 1, n) * lanes;
        for (u32 g = from; g < lanes; ++g)
            c[g] = op(c[g], l[g], r[g]);
    };
    i64 p = first;
    if (p == 0) {
        at(0);
        p = 2;
    }
    i64 last = n - 1;
    if (lanes == 1) {
        for (; p < last; p += 2)
            line[p] = op(line[p], line[p - 1], line[p + 1]);
    } else {
        for (; p < last; p += 2) {
            i32* c = line + p * lanes;
            const i32* l = c - lanes;
            const i32* r = c + lanes;
            for (u32 g = from; g < lanes; ++g)
                c[g] = op(c[g], l[g], r[g]);
        }
    }
    if (p == last)
        at(last);
}

#if defined(__x86_64__)
// The two 5/3 steps on the first 4 x groups lanes, four at a time: the
// same wrapping sums and arithmetic shifts as Sub(c, Quarter(l, r)) and
// Add(c, Half(l, r)).
template <bool kPredict>
inline void Lift53SseStep(i32* c, const i32* l, const i32* r, u32 groups)
{
    const __m128i two = _mm_set1_epi32(2);
    for (u32 q = 0; q < groups; ++q) {
        const __m128i sum = _mm_add_epi32(_mm_loadu_si128((const __m128i*)(const void*)(l + 4 * q)),
                                          _mm_loadu_si128((const __m128i*)(const void*)(r + 4 * q)));
        __m128i* cp = (__m128i*)(void*)(c + 4 * q);
        const __m128i cv = _mm_loadu_si128(cp);
        _mm_storeu_si128(cp, kPredict ? _mm_sub_epi32(cv, _mm_srai_epi32(_mm_add_epi32(sum, two), 2))
                                      : _mm_add_epi32(cv, _mm_srai_epi32(sum, 1)));
    }
}

template <bool kPredict>
void Lift53Sse(i32* line, i64 n, i64 first, u32 lanes, u32 groups)
{
    i64 p = first;
    if (p == 0) {
        Lift53SseStep<kPredict>(line, line + lanes, line + lanes, groups);
        p = 2;
    }
    const i64 last = n - 1;
    for (; p < last; p += 2) {
        i32* c = line + p * lanes;
        Lift53SseStep<kPredict>(c, c - lanes, c + lanes, groups);
    }
    if (p == last) {
        i32* c = line + p * lanes;
        Lift53SseStep<kPredict>(c, c - lanes, c - lanes, groups);
    }
}
#endif

// Lanes from `from` on.
inline void Lift97(float* line, i64 n, i64 first, float k, u32 lanes, u32 from)
{
    for (i64 p = first; p < n; p += 2) {
        float* c = line + p * lanes;
        const float* l = line + Mirror(p - 1, n) * lanes;
        const float* r = line + Mirror(p + 1, n) * lanes;
        for (u32 g = from; g < lanes; ++g)
            c[g] += k * (l[g] + r[g]);
    }
}

#if defined(__x86_64__)
// The scaling and one lifting step on the first 4 x groups lanes of every
// element, four at a time: each lane takes the plain code's operations in
// the plain code's order, so the floats are the same bits (x86-64 only:
// its plain float arithmetic is SSE's too, where the i386 build's may not
// be).
void Scale97Sse(float* line, i64 n, i64 lowFirst, u32 lanes, u32 groups)
{
    const __m128 low = _mm_set1_ps(kJ2kDwtLowGain), high = _mm_set1_ps(kJ2kDwtHighGain);
    for (i64 p = 0; p < n; ++p) {
        const __m128 k = ((p & 1) == lowFirst) ? low : high;
        float* e = line + p * lanes;
        for (u32 q = 0; q < groups; ++q)
            _mm_storeu_ps(e + 4 * q, _mm_mul_ps(_mm_loadu_ps(e + 4 * q), k));
    }
}

template <bool kOneGroup>
inline void Lift97SseStep(float* c, const float* l, const float* r, __m128 k, u32 groups)
{
    for (u32 q = 0; q < (kOneGroup ? 1 : groups); ++q) {
        const __m128 sum = _mm_add_ps(_mm_loadu_ps(l + 4 * q), _mm_loadu_ps(r + 4 * q));
        _mm_storeu_ps(c + 4 * q, _mm_add_ps(_mm_loadu_ps(c + 4 * q), _mm_mul_ps(k, sum)));
    }
}

// Only the ends need the mirror.
template <bool kOneGroup>
void Lift97Sse(float* line, i64 n, i64 first, float k, u32 lanes, u32 groups)
{
    const __m128 kv = _mm_set1_ps(k);
    i64 p = first;
    if (p == 0) {
        Lift97SseStep<kOneGroup>(line, line + lanes, line + lanes, kv, groups);
        p = 2;
    }
    const i64 last = n - 1;
    for (; p < last; p += 2) {
        float* c = line + p * lanes;
        Lift97SseStep<kOneGroup>(c, c - lanes, c + lanes, kv, groups);
    }
    if (p == last) {
        float* c = line + p * lanes;
        Lift97SseStep<kOneGroup>(c, c - lanes, c - lanes, kv, groups);
    }
}

template <bool kOneGroup>
void Decode97Sse(float* line, i64 n, i64 lowFirst, u32 lanes, u32 groups)
{
    Scale97Sse(line, n, lowFirst, lanes, groups);
    Lift97Sse<kOneGroup>(line, n, lowFirst, kJ2kDwtLift[0], lanes, groups);
    Lift97Sse<kOneGroup>(line, n, 1 - lowFirst, kJ2kDwtLift[1], lanes, groups);
    Lift97Sse<kOneGroup>(line, n, lowFirst, kJ2kDwtLift[2], lanes, groups);
    Lift97Sse<kOneGroup>(line, n, 1 - lowFirst, kJ2kDwtLift[3], lanes, groups);
}

// Four rows of low-pass then high-pass samples (row stride `stride`)
// interleaved into w, four samples an element, and back: 4 x 4 blocks
// turned over, the rest one by one. The samples are moved as they are
// (floats of the 9/7 filter or integers of the 5/3 one).
void GatherRowsSse(const float* rows, i64 stride, float* w, i64 sn, i64 dn, u32 parity)
{
    for (u32 half = 0; half < 2; ++half) {
        const float* src = rows + (half ? sn : 0);
        const i64 count = half ? dn : sn;
        float* dst = w + 4 * (half ? 1 - parity : parity);
        i64 i = 0;
        for (; i + 4 <= count; i += 4) {
            __m128 r0 = _mm_loadu_ps(src + i), r1 = _mm_loadu_ps(src + stride + i);
            __m128 r2 = _mm_loadu_ps(src + 2 * stride + i), r3 = _mm_loadu_ps(src + 3 * stride + i);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            _mm_storeu_ps(dst + 8 * i, r0);
            _mm_storeu_ps(dst + 8 * i + 8, r1);
            _mm_storeu_ps(dst + 8 * i + 16, r2);
            _mm_storeu_ps(dst + 8 * i + 24, r3);
        }
        for (; i < count; ++i)
            for (u32 g = 0; g < 4; ++g)
                dst[8 * i + g] = src[g * stride + i];
    }
}

void ScatterRowsSse(const float* w, float* rows, i64 stride, i64 n)
{
    i64 p = 0;
    for (; p + 4 <= n; p += 4) {
        __m128 r0 = _mm_loadu_ps(w + 4 * p), r1 = _mm_loadu_ps(w + 4 * p + 4);
        __m128 r2 = _mm_loadu_ps(w + 4 * p + 8), r3 = _mm_loadu_ps(w + 4 * p + 12);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_storeu_ps(rows + p, r0);
        _mm_storeu_ps(rows + stride + p, r1);
        _mm_storeu_ps(rows + 2 * stride + p, r2);
        _mm_storeu_ps(rows + 3 * stride + p, r3);
    }
    for (; p < n; ++p)
        for (u32 g = 0; g < 4; ++g)
            rows[g * stride + p] = w[4 * p + g];
}
#endif

// The 9/7 steps on interleaved lines of `lanes` floats an element.
void Decode97Lanes(float* line, i64 sn, i64 dn, u32 parity, u32 lanes)
{
    i64 n = sn + dn;
    if (n < 2)
        return;
    i64 lowFirst = parity == 0 ? 0 : 1;
    u32 from = 0;
#if defined(__x86_64__)
    // Whole groups of four lanes with SSE, the rest below.
    if (lanes >= 4 && PictUseSse2()) {
        const u32 groups = lanes / 4;
        if (groups == 1)
            Decode97Sse<true>(line, n, lowFirst, lanes, groups);
        else
            Decode97Sse<false>(line, n, lowFirst, lanes, groups);
        from = 4 * groups;
        if (from == lanes)
            return;
    }
#endif
    for (i64 p = 0; p < n; ++p) {
        float k = ((p & 1) == lowFirst) ? kJ2kDwtLowGain : kJ2kDwtHighGain;
        float* e = line + p * lanes;
        for (u32 g = from; g < lanes; ++g)
            e[g] *= k;
    }
    Lift97(line, n, lowFirst, kJ2kDwtLift[0], lanes, from);
    Lift97(line, n, 1 - lowFirst, kJ2kDwtLift[1], lanes, from);
    Lift97(line, n, lowFirst, kJ2kDwtLift[2], lanes, from);
    Lift97(line, n, 1 - lowFirst, kJ2kDwtLift[3], lanes, from);
}

// Where interleaved position p of a line takes its sample from: the
// low-pass samples come first in the array, then the high-pass ones.
inline i64 Source(i64 p, i64 sn, u32 parity)
{
    bool low = ((p & 1) == 0) == (parity == 0);
    return low ? p >> 1 : sn + (p >> 1);
}

// One line of low-pass then high-pass samples interleaved into work.
inline void Interleave(const i32* src, i32* w, i64 sn, i64 dn, u32 parity)
{
    i32* lo = w + parity;
    i32* hi = w + 1 - parity;
    for (i64 i = 0; i < sn; ++i)
        lo[2 * i] = src[i];
    for (i64 i = 0; i < dn; ++i)
        hi[2 * i] = src[sn + i];
}

bool Decode53(i32* samples, i64 stride, const J2KResolution* res, u32 top, _j2karray<i32>* work)
{
    for (u32 r = 1; r <= top; ++r) {
        const J2KResolution* cur = &res[r];
        const J2KResolution* low = &res[r - 1];
        i64 rw = cur->x1 - cur->x0, rh = cur->y1 - cur->y0;
        i64 longest = rw > rh ? rw : rh;
        if (!work->Resize(longest * kLanes53))
            return false;
        i32* w = work->data;
        // Rows.
        i64 sn = low->x1 - low->x0, dn = rw - sn;
        u32 parity = (u32)(cur->x0 & 1);
        if (rw > 0) {
            i64 y = 0;
#if defined(__x86_64__)
            // Four rows at a time, as four lanes.
            if (PictUseSse2()) {
                for (; y + 4 <= rh; y += 4) {
                    float* rows = (float*)(void*)(samples + y * stride);
                    GatherRowsSse(rows, stride, (float*)(void*)w, sn, dn, parity);
                    J2KDwtDecode53Line(w, sn, dn, parity, 4);
                    ScatterRowsSse((const float*)(void*)w, rows, stride, rw);
                }
            }
#endif
            for (; y < rh; ++y) {
                i32* line = samples + y * stride;
                Interleave(line, w, sn, dn, parity);
                J2KDwtDecode53Line(w, sn, dn, parity, 1);
                memcpy(line, w, (size_t)rw * 4);
            }
        }
        // Columns, kLanes53 at a time.
        sn = low->y1 - low->y0;
        dn = rh - sn;
        parity = (u32)(cur->y0 & 1);
        if (rh > 0) {
            for (i64 x = 0; x < rw; x += kLanes53) {
                u32 lanes = (u32)(rw - x < kLanes53 ? rw - x : kLanes53);
                for (i64 p = 0; p < rh; ++p) {
                    const i32* src = samples + Source(p, sn, parity) * stride + x;
                    memcpy(w + p * lanes, src, lanes * 4);
                }
                J2KDwtDecode53Line(w, sn, dn, parity, lanes);
                for (i64 p = 0; p < rh; ++p)
                    memcpy(samples + p * stride + x, w + p * lanes, lanes * 4);
            }
        }
    }
    return true;
}

bool Decode97(float* samples, i64 stride, const J2KResolution* res, u32 top, _j2karray<float>* work)
{
    for (u32 r = 1; r <= top; ++r) {
        const J2KResolution* cur = &res[r];
        const J2KResolution* low = &res[r - 1];
        i64 rw = cur->x1 - cur->x0, rh = cur->y1 - cur->y0;
        i64 longest = rw > rh ? rw : rh;
        if (!work->Resize((longest + 5) * kLanes97))
            return false;
        float* w = work->data;
        // Rows, four at a time.
        i64 sn = low->x1 - low->x0, dn = rw - sn;
        u32 parity = (u32)(cur->x0 & 1);
        for (i64 y = 0; y < rh && rw > 0; y += 4) {
            u32 lanes = (u32)(rh - y < 4 ? rh - y : 4);
#if defined(__x86_64__)
            if (lanes == 4 && PictUseSse2()) {
                float* rows = samples + y * stride;
                GatherRowsSse(rows, stride, w, sn, dn, parity);
                J2KDwtDecode97(w, sn, dn, parity);
                ScatterRowsSse(w, rows, stride, rw);
                continue;
            }
#endif
            for (i64 p = 0; p < rw; ++p) {
                i64 s = Source(p, sn, parity);
                for (u32 g = 0; g < 4; ++g)
                    w[p * 4 + g] = g < lanes ? samples[(y + g) * stride + s] : 0.0f;
            }
            J2KDwtDecode97(w, sn, dn, parity);
            for (u32 g = 0; g < lanes; ++g) {
                float* line = samples + (y + g) * stride;
                for (i64 p = 0; p < rw; ++p)
                    line[p] = w[p * 4 + g];
            }
        }
        // Columns, kLanes97 at a time (groups of four floats side by
        // side, so that a row's part is one run of memory).
        sn = low->y1 - low->y0;
        dn = rh - sn;
        parity = (u32)(cur->y0 & 1);
        for (i64 x = 0; x < rw && rh > 0; x += kLanes97) {
            u32 lanes = (u32)(rw - x < kLanes97 ? rw - x : kLanes97);
            for (i64 p = 0; p < rh; ++p)
                memcpy(w + p * lanes, samples + Source(p, sn, parity) * stride + x, lanes * 4);
            Decode97Lanes(w, sn, dn, parity, lanes);
            for (i64 p = 0; p < rh; ++p)
                memcpy(samples + p * stride + x, w + p * lanes, lanes * 4);
        }
    }
    return true;
}

} // namespace

void J2KDwtDecode53Line(i32* line, i64 sn, i64 dn, u32 parity, u32 lanes)
{
    i64 n = sn + dn;
    if (n == 1) {
        // A single high-pass sample is halved (towards zero); a single
        // low-pass sample stays.
        if (parity == 1)
            for (u32 g = 0; g < lanes; ++g)
                line[g] /= 2;
        return;
    }
    if (n < 2)
        return;
    i64 lowFirst = parity == 0 ? 0 : 1;
    u32 from = 0;
#if defined(__x86_64__)
    if (lanes >= 4 && PictUseSse2()) {
        const u32 groups = lanes / 4;
        Lift53Sse<true>(line, n, lowFirst, lanes, groups);
        Lift53Sse<false>(line, n, 1 - lowFirst, lanes, groups);
        from = 4 * groups;
        if (from == lanes)
            return;
    }
#endif
    Lift53(line, n, lowFirst, lanes, from, [](i32 c, i32 l, i32 r) { return Sub(c, Quarter(l, r)); });
    Lift53(line, n, 1 - lowFirst, lanes, from, [](i32 c, i32 l, i32 r) { return Add(c, Half(l, r)); });
}

void J2KDwtDecode97(float* line, i64 sn, i64 dn, u32 parity)
{
    Decode97Lanes(line, sn, dn, parity, 4);
}

bool J2KDwtDecodeSamples(i32* samples, i64 stride, const J2KResolution* resolutions, u32 top, bool reversible,
                         _j2karray<i32>* work53, _j2karray<float>* work97)
{
    if (reversible)
        return Decode53(samples, stride, resolutions, top, work53);
    return Decode97((float*)(void*)samples, stride, resolutions, top, work97);
}

bool J2KDwtDecodeTile(J2KTileDecoder* td)
{
    for (u32 c = 0; c < td->tile->numcomps; ++c) {
        J2KTileComponent* tc = &td->tile->comps[c];
        if (!tc->resolutions.count || !tc->data.count)
            continue;
        u32 top = J2KDecodedResolution(td, c);
        bool reversible = td->tcp->tccps[c].qmfbid == 1;
        if (!J2KDwtDecodeSamples(tc->data.data, tc->x1 - tc->x0, tc->resolutions.data, top, reversible, &td->work53,
                                 &td->work97))
            return J2KTileRefuse(td, kJ2kNoMemory, "no memory for the wavelet transform");
    }
    return true;
}
