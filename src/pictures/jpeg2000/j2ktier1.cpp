#include "j2ktier1.h"

#include "pictures/mqstates.h"

#include <string.h>

// Entry 2 x state + MPS: the state's Qe, its MPS, the entry an MPS leads to
// and the entry an LPS leads to (with the MPS exchanged where the state
// says so).
#define J2K_MQ_ROW(i) kMQStateRows[(i) / 2]
#define J2K_MQ(i)                                                                       \
    {                                                                                   \
        J2K_MQ_ROW(i).qe, (i) % 2u, &kJ2kMqStates[2u * J2K_MQ_ROW(i).nmps + (i) % 2u], \
            &kJ2kMqStates[2u * J2K_MQ_ROW(i).nlps + ((i) % 2u ^ J2K_MQ_ROW(i).switchMps)] \
    }
#define J2K_MQ2(i) J2K_MQ(i), J2K_MQ((i) + 1)
#define J2K_MQ10(i) J2K_MQ2(i), J2K_MQ2((i) + 2), J2K_MQ2((i) + 4), J2K_MQ2((i) + 6), J2K_MQ2((i) + 8)

constexpr J2KMqState kJ2kMqStates[kJ2kMqStateEntries] = {
    J2K_MQ10(0),  J2K_MQ10(10), J2K_MQ10(20), J2K_MQ10(30), J2K_MQ10(40),
    J2K_MQ10(50), J2K_MQ10(60), J2K_MQ10(70), J2K_MQ10(80), J2K_MQ2(90), J2K_MQ2(92),
};

#undef J2K_MQ10
#undef J2K_MQ2
#undef J2K_MQ
#undef J2K_MQ_ROW

namespace {

static_assert(2 * kMQStateCount == kJ2kMqStateEntries, "two entries a state");

// The contexts' initial states (entry 2 x state, MPS 0).
const u32 kInitialState[kJ2kContexts] = {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 46};

// Bypass leaves the first four bit-planes (ten passes) arithmetic-coded.
const i64 kBypassArithmeticPlanes = 4;

enum : u32 {
    kPassSignificance = 0,
    kPassRefinement = 1,
    kPassCleanup = 2,
};

constexpr u32 Bit(u32 f, u32 mask)
{
    return (f & mask) ? 1u : 0u;
}

// Zero coding (T.800 Table D.1) of a band orientation from the counts of
// significant horizontal, vertical and diagonal neighbours.
constexpr u8 ZeroCodingContext(u32 f, u32 orient)
{
    u32 h = Bit(f, kJ2kT1SigE) + Bit(f, kJ2kT1SigW);
    u32 v = Bit(f, kJ2kT1SigN) + Bit(f, kJ2kT1SigS);
    const u32 d = Bit(f, kJ2kT1SigNE) + Bit(f, kJ2kT1SigSE) + Bit(f, kJ2kT1SigSW) + Bit(f, kJ2kT1SigNW);
    if (orient == 3) {
        const u32 hv = h + v;
        if (d >= 3)
            return 8;
        if (d == 2)
            return hv >= 1 ? 7 : 6;
        if (d == 1)
            return hv >= 2 ? 5 : hv == 1 ? 4 : 3;
        return hv >= 2 ? 2 : hv == 1 ? 1 : 0;
    }
    if (orient == 1) {
        const u32 t = h;
        h = v;
        v = t;
    }
    if (h == 2)
        return 8;
    if (h == 1)
        return v >= 1 ? 7 : d >= 1 ? 6 : 5;
    if (v == 2)
        return 4;
    if (v == 1)
        return 3;
    return d >= 2 ? 2 : d == 1 ? 1 : 0;
}

// The contribution of one direct neighbour to the sign context: 1 when
// significant and positive, -1 when significant and negative.
constexpr int SignContribution(u32 i, u32 sig, u32 neg)
{
    return (i & sig) ? ((i & neg) ? -1 : 1) : 0;
}

constexpr int Clamp1(int v)
{
    return v > 1 ? 1 : v < -1 ? -1 : v;
}

// Sign coding (T.800 Table D.3) on bits 4 - 11 of the flag word: the
// context and the prediction XORed with the decoded bit.
constexpr void SignContext(u32 i, u8* context, u8* prediction)
{
    const u32 n = kJ2kT1SigN >> 4, e = kJ2kT1SigE >> 4, s = kJ2kT1SigS >> 4, w = kJ2kT1SigW >> 4;
    const int hc = Clamp1(SignContribution(i, e, kJ2kT1SgnE >> 4) + SignContribution(i, w, kJ2kT1SgnW >> 4));
    const int vc = Clamp1(SignContribution(i, n, kJ2kT1SgnN >> 4) + SignContribution(i, s, kJ2kT1SgnS >> 4));
    int h = hc, v = vc;
    *prediction = 0;
    if (h < 0 || (h == 0 && v < 0)) {
        h = -h;
        v = -v;
        *prediction = 1;
    }
    // h is now 0 or 1; with h 0, v is 0 or 1.
    *context = (u8)(h == 0 ? kJ2kCtxSign + (u32)v : kJ2kCtxSign + 3 + (u32)v);
}

constexpr J2KTier1Tables MakeTables()
{
    J2KTier1Tables t{};
    for (u32 orient = 0; orient < 4; ++orient)
        for (u32 f = 0; f < 256; ++f)
            t.zeroCoding[orient * 256 + f] = ZeroCodingContext(f, orient);
    for (u32 i = 0; i < 256; ++i)
        SignContext(i, &t.sign[i], &t.prediction[i]);
    return t;
}

// The MQ registers, held in locals while a pass runs.
struct sMq {
    u32 c;
    u32 a;
    u32 ct;
    const u8* bp;
    const u8* end;
};

inline sMq MqLoad(const J2KTier1Decoder* t1)
{
    return sMq{t1->c, t1->a, t1->ct, t1->bp, t1->end};
}

inline void MqStore(J2KTier1Decoder* t1, const sMq& m)
{
    t1->c = m.c;
    t1->a = m.a;
    t1->ct = m.ct;
    t1->bp = m.bp;
}

// BYTEIN: a 0xFF followed by a byte above 0x8F is a marker, which stays
// and feeds 0xFF bytes, as does the end of the segment.
inline void MqByteIn(sMq& m)
{
    if (m.end - m.bp > 1) {
        const u32 next = m.bp[1];
        if (*m.bp == 0xFF) {
            if (next > 0x8F) {
                m.c += 0xFF00;
                m.ct = 8;
            } else {
                ++m.bp;
                m.c += next << 9;
                m.ct = 7;
            }
        } else {
            ++m.bp;
            m.c += next << 8;
            m.ct = 8;
        }
    } else {
        m.c += 0xFF00;
        m.ct = 8;
    }
}

inline void MqRenorm(sMq& m)
{
    do {
        if (m.ct == 0)
            MqByteIn(m);
        m.a <<= 1;
        m.c <<= 1;
        --m.ct;
    } while (m.a < 0x8000);
}

// DECODE with the conditional exchanges (T.800 C.3.2).
inline u32 MqDecode(sMq& m, const J2KMqState** ctx)
{
    const J2KMqState* s = *ctx;
    const u32 qe = s->qe;
    m.a -= qe;
    u32 d;
    if ((m.c >> 16) < qe) {
        if (m.a < qe) {
            d = s->mps;
            *ctx = s->nmps;
        } else {
            d = s->mps ^ 1;
            *ctx = s->nlps;
        }
        m.a = qe;
    } else {
        m.c -= qe << 16;
        if (m.a & 0x8000)
            return s->mps;
        if (m.a < qe) {
            d = s->mps ^ 1;
            *ctx = s->nlps;
        } else {
            d = s->mps;
            *ctx = s->nmps;
        }
    }
    MqRenorm(m);
    return d;
}

// The raw decoder's state, in locals while a pass runs.
struct sRaw {
    u32 c;
    u32 ct;
    u32 index;
    u32 length;
    const u8* data;
};

inline sRaw RawLoad(const J2KTier1Decoder* t1)
{
    return sRaw{t1->rawC, t1->rawCt, t1->rawIndex, t1->rawLength, t1->rawData};
}

inline void RawStore(J2KTier1Decoder* t1, const sRaw& r)
{
    t1->rawC = r.c;
    t1->rawCt = r.ct;
    t1->rawIndex = r.index;
}

// Bits from the most significant end; seven bits of a byte after 0xFF;
// 0xFF bytes past the end.
inline u32 RawDecode(sRaw& r)
{
    if (r.ct == 0) {
        r.ct = r.c == 0xFF ? 7 : 8;
        r.c = r.index < r.length ? r.data[r.index++] : 0xFF;
    }
    --r.ct;
    return (r.c >> r.ct) & 1;
}

inline void UpdateFlags(u16* fp, u32 s, u32 stride)
{
    u16* np = fp - stride;
    u16* sp = fp + stride;
    np[-1] |= kJ2kT1SigSE;
    np[0] |= (u16)(kJ2kT1SigS | (s ? (u32)kJ2kT1SgnS : 0u));
    np[1] |= kJ2kT1SigSW;
    fp[-1] |= (u16)(kJ2kT1SigE | (s ? (u32)kJ2kT1SgnE : 0u));
    fp[0] |= kJ2kT1Sig;
    fp[1] |= (u16)(kJ2kT1SigW | (s ? (u32)kJ2kT1SgnW : 0u));
    sp[-1] |= kJ2kT1SigNE;
    sp[0] |= (u16)(kJ2kT1SigN | (s ? (u32)kJ2kT1SgnN : 0u));
    sp[1] |= kJ2kT1SigNW;
}

// A flag word as context formation sees it: with the vertically causal
// bit, the last row of a stripe ignores the stripe below.
template <bool kVsc>
inline u32 SeenFlags(const u16* fp, u32 row)
{
    const u32 f = *fp;
    return kVsc && row == 3 ? f & ~(u32)kJ2kT1South : f;
}

inline u32 DecodeSign(sMq& m, const J2KMqState** ctxs, u32 f)
{
    const u32 i = (f >> 4) & 0xFF;
    return MqDecode(m, &ctxs[kJ2kTier1Tables.sign[i]]) ^ kJ2kTier1Tables.prediction[i];
}

template <bool kVsc>
void SignificancePass(J2KTier1Decoder* t1, i32 p, u32 orient)
{
    const i32 oneplushalf = 3 << p;
    const u8* zc = kJ2kTier1Tables.zeroCoding + orient * 256;
    const u32 w = t1->w, h = t1->h, fs = t1->flagsStride;
    const J2KMqState** ctxs = t1->ctxs;
    sMq m = MqLoad(t1);
    for (u32 k = 0; k < h; k += 4) {
        const u32 rows = h - k < 4 ? h - k : 4;
        u16* column = t1->flags.data + (k + 1) * fs + 1;
        i32* dcolumn = t1->data.data + k * w;
        for (u32 i = 0; i < w; ++i) {
            u16* fp = column + i;
            i32* dp = dcolumn + i;
            for (u32 j = 0; j < rows; ++j, fp += fs, dp += w) {
                const u32 f = SeenFlags<kVsc>(fp, j);
                if ((f & (kJ2kT1Sig | kJ2kT1Visited)) || !(f & kJ2kT1SigNeighbours))
                    continue;
                if (MqDecode(m, &ctxs[zc[f & 0xFF]])) {
                    const u32 s = DecodeSign(m, ctxs, f);
                    *dp = s ? -oneplushalf : oneplushalf;
                    UpdateFlags(fp, s, fs);
                }
                *fp |= kJ2kT1Visited;
            }
        }
    }
    MqStore(t1, m);
}

template <bool kVsc>
void SignificancePassRaw(J2KTier1Decoder* t1, i32 p)
{
    const i32 oneplushalf = 3 << p;
    const u32 w = t1->w, h = t1->h, fs = t1->flagsStride;
    sRaw r = RawLoad(t1);
    for (u32 k = 0; k < h; k += 4) {
        const u32 rows = h - k < 4 ? h - k : 4;
        for (u32 i = 0; i < w; ++i) {
            u16* fp = t1->flags.data + (k + 1) * fs + 1 + i;
            i32* dp = t1->data.data + k * w + i;
            for (u32 j = 0; j < rows; ++j, fp += fs, dp += w) {
                const u32 f = SeenFlags<kVsc>(fp, j);
                if ((f & (kJ2kT1Sig | kJ2kT1Visited)) || !(f & kJ2kT1SigNeighbours))
                    continue;
                if (RawDecode(r)) {
                    const u32 s = RawDecode(r);
                    *dp = s ? -oneplushalf : oneplushalf;
                    UpdateFlags(fp, s, fs);
                }
                *fp |= kJ2kT1Visited;
            }
        }
    }
    RawStore(t1, r);
}

template <bool kVsc>
void RefinementPass(J2KTier1Decoder* t1, i32 p)
{
    const i32 half = 1 << p;
    const u32 w = t1->w, h = t1->h, fs = t1->flagsStride;
    const J2KMqState** ctxs = t1->ctxs;
    sMq m = MqLoad(t1);
    for (u32 k = 0; k < h; k += 4) {
        const u32 rows = h - k < 4 ? h - k : 4;
        u16* column = t1->flags.data + (k + 1) * fs + 1;
        i32* dcolumn = t1->data.data + k * w;
        for (u32 i = 0; i < w; ++i) {
            u16* fp = column + i;
            i32* dp = dcolumn + i;
            for (u32 j = 0; j < rows; ++j, fp += fs, dp += w) {
                const u32 f = SeenFlags<kVsc>(fp, j);
                if ((f & (kJ2kT1Sig | kJ2kT1Visited)) != kJ2kT1Sig)
                    continue;
                const u32 ctx = (f & kJ2kT1Refined) ? kJ2kCtxMagnitude + 2
                                : (f & kJ2kT1SigNeighbours) ? kJ2kCtxMagnitude + 1
                                                             : kJ2kCtxMagnitude;
                const u32 bit = MqDecode(m, &ctxs[ctx]);
                *dp += (bit ^ (u32)(*dp < 0)) ? half : -half;
                *fp |= kJ2kT1Refined;
            }
        }
    }
    MqStore(t1, m);
}

void RefinementPassRaw(J2KTier1Decoder* t1, i32 p)
{
    const i32 half = 1 << p;
    const u32 w = t1->w, h = t1->h, fs = t1->flagsStride;
    sRaw r = RawLoad(t1);
    for (u32 k = 0; k < h; k += 4) {
        const u32 rows = h - k < 4 ? h - k : 4;
        for (u32 i = 0; i < w; ++i) {
            u16* fp = t1->flags.data + (k + 1) * fs + 1 + i;
            i32* dp = t1->data.data + k * w + i;
            for (u32 j = 0; j < rows; ++j, fp += fs, dp += w) {
                if ((*fp & (kJ2kT1Sig | kJ2kT1Visited)) != kJ2kT1Sig)
                    continue;
                const u32 bit = RawDecode(r);
                *dp += (bit ^ (u32)(*dp < 0)) ? half : -half;
                *fp |= kJ2kT1Refined;
            }
        }
    }
    RawStore(t1, r);
}

template <bool kVsc>
void CleanupPass(J2KTier1Decoder* t1, i32 p, u32 orient, u32 cblksty)
{
    const i32 oneplushalf = 3 << p;
    const u8* zc = kJ2kTier1Tables.zeroCoding + orient * 256;
    const u32 w = t1->w, h = t1->h, fs = t1->flagsStride;
    const J2KMqState** ctxs = t1->ctxs;
    const u32 busy = kJ2kT1Sig | kJ2kT1Visited | kJ2kT1SigNeighbours;
    sMq m = MqLoad(t1);
    for (u32 k = 0; k < h; k += 4) {
        const u32 rows = h - k < 4 ? h - k : 4;
        for (u32 i = 0; i < w; ++i) {
            u16* fp = t1->flags.data + (k + 1) * fs + 1 + i;
            i32* dp = t1->data.data + k * w + i;
            u32 j = 0;
            // Run-length mode: a full column whose coefficients are all
            // insignificant, unvisited and without significant neighbours.
            if (rows == 4 && !((fp[0] | fp[fs] | fp[2 * fs] | SeenFlags<kVsc>(fp + 3 * fs, 3)) & busy)) {
                if (!MqDecode(m, &ctxs[kJ2kCtxRunLength]))
                    continue;
                j = MqDecode(m, &ctxs[kJ2kCtxUniform]) << 1;
                j |= MqDecode(m, &ctxs[kJ2kCtxUniform]);
                u16* fj = fp + j * fs;
                const u32 s = DecodeSign(m, ctxs, SeenFlags<kVsc>(fj, j));
                dp[j * w] = s ? -oneplushalf : oneplushalf;
                UpdateFlags(fj, s, fs);
                ++j;
            }
            for (; j < rows; ++j) {
                u16* fj = fp + j * fs;
                const u32 f = SeenFlags<kVsc>(fj, j);
                if (!(f & (kJ2kT1Sig | kJ2kT1Visited)) && MqDecode(m, &ctxs[zc[f & 0xFF]])) {
                    const u32 s = DecodeSign(m, ctxs, f);
                    dp[j * w] = s ? -oneplushalf : oneplushalf;
                    UpdateFlags(fj, s, fs);
                }
                *fj &= (u16)~kJ2kT1Visited;
            }
        }
    }
    // The segmentation symbol: four decisions, not checked.
    if (cblksty & kJ2kBlockSegmentSymbols)
        for (int n = 0; n < 4; ++n)
            MqDecode(m, &ctxs[kJ2kCtxUniform]);
    MqStore(t1, m);
}

bool Tier1Refuse(J2KTier1Decoder* t1, i32 code, const char* text)
{
    if (t1->refusal)
        t1->refusal->Set(code, text);
    return false;
}

// Places a decoded code-block's coefficients at dst (row stride `stride`):
// the region-of-interest shift undone, then halved (5/3) or scaled by the
// band's step size (9/7).
void PlaceCodeBlock(const J2KTier1Decoder* t1, i32* dst, i64 stride, u32 roishift, bool reversible, float step)
{
    const i32 thresh = roishift > 0 && roishift < 31 ? (i32)1 << roishift : 0;
    for (u32 y = 0; y < t1->h; ++y) {
        const i32* src = t1->data.data + (i64)y * t1->w;
        i32* out = dst + y * stride;
        for (u32 x = 0; x < t1->w; ++x) {
            i32 v = src[x];
            if (thresh) {
                const i32 mag = v < 0 ? -v : v;
                if (mag >= thresh)
                    v = v < 0 ? -(mag >> roishift) : mag >> roishift;
            }
            if (reversible) {
                out[x] = v / 2;
            } else {
                const float f = (float)v * step;
                memcpy(&out[x], &f, sizeof(f));
            }
        }
    }
}

} // namespace

constexpr J2KTier1Tables kJ2kTier1Tables = MakeTables();

void J2KT1UpdateFlags(u16* flagp, u32 sign, u32 stride)
{
    UpdateFlags(flagp, sign, stride);
}

void J2KTier1ResetContexts(J2KTier1Decoder* t1)
{
    for (u32 i = 0; i < kJ2kContexts; ++i)
        t1->ctxs[i] = &kJ2kMqStates[2 * kInitialState[i]];
    t1->curctx = &t1->ctxs[0];
}

bool J2KMqInit(J2KTier1Decoder* t1, const u8* data, u32 length)
{
    sMq m{0, 0, 0, data, data + length};
    t1->start = data;
    m.c = (length ? (u32)data[0] : 0xFFu) << 16;
    MqByteIn(m);
    m.c <<= 7;
    m.ct -= 7;
    m.a = 0x8000;
    t1->end = m.end;
    MqStore(t1, m);
    return true;
}

u32 J2KMqDecode(J2KTier1Decoder* t1, u32 ctx)
{
    sMq m = MqLoad(t1);
    t1->curctx = &t1->ctxs[ctx];
    const u32 d = MqDecode(m, t1->curctx);
    MqStore(t1, m);
    return d;
}

void J2KRawInit(J2KTier1Decoder* t1, const u8* data, u32 length)
{
    t1->rawC = 0;
    t1->rawCt = 0;
    t1->rawIndex = 0;
    t1->rawLength = length;
    t1->rawData = data;
}

u32 J2KRawDecode(J2KTier1Decoder* t1)
{
    sRaw r = RawLoad(t1);
    const u32 bit = RawDecode(r);
    RawStore(t1, r);
    return bit;
}

void J2KSignificancePass(J2KTier1Decoder* t1, i32 p, u32 orient)
{
    SignificancePass<false>(t1, p, orient);
}

void J2KSignificancePassVsc(J2KTier1Decoder* t1, i32 p, u32 orient)
{
    SignificancePass<true>(t1, p, orient);
}

void J2KSignificancePassRaw(J2KTier1Decoder* t1, i32 p, bool vsc)
{
    if (vsc)
        SignificancePassRaw<true>(t1, p);
    else
        SignificancePassRaw<false>(t1, p);
}

void J2KRefinementPass(J2KTier1Decoder* t1, i32 p)
{
    RefinementPass<false>(t1, p);
}

void J2KRefinementPassVsc(J2KTier1Decoder* t1, i32 p)
{
    RefinementPass<true>(t1, p);
}

void J2KRefinementPassRaw(J2KTier1Decoder* t1, i32 p)
{
    RefinementPassRaw(t1, p);
}

void J2KCleanupPass(J2KTier1Decoder* t1, i32 p, u32 orient, u32 cblksty)
{
    if (cblksty & kJ2kBlockVerticallyCausal)
        CleanupPass<true>(t1, p, orient, cblksty);
    else
        CleanupPass<false>(t1, p, orient, cblksty);
}

bool J2KTier1Allocate(J2KTier1Decoder* t1, u32 w, u32 h)
{
    if (w == 0 || h == 0 || (i64)w * h > kJ2kMaxCodeBlockSamples)
        return Tier1Refuse(t1, kJ2kBadTile, "a code-block of no size or beyond 4096 samples");
    const i64 n = (i64)w * h, fn = (i64)(w + 2) * (h + 2);
    if (t1->data.count < n) {
        if (!t1->data.ResizeByteBuffer(n))
            return Tier1Refuse(t1, kJ2kNoMemory, "no memory for a code-block's coefficients");
    } else {
        memset(t1->data.data, 0, (size_t)n * sizeof(i32));
    }
    if (t1->flags.count < fn) {
        if (!t1->flags.ResizeByteBuffer(fn))
            return Tier1Refuse(t1, kJ2kNoMemory, "no memory for a code-block's flags");
    } else {
        memset(t1->flags.data, 0, (size_t)fn * sizeof(u16));
    }
    t1->w = w;
    t1->h = h;
    t1->flagsStride = w + 2;
    return true;
}

bool J2KTier1DecodeCodeBlock(J2KTier1Decoder* t1, const J2KCodeBlock* cblk, u32 orient, u32 roishift, u32 cblksty)
{
    const i64 w = cblk->x1 - cblk->x0, h = cblk->y1 - cblk->y0;
    if (w <= 0 || h <= 0 || w * h > kJ2kMaxCodeBlockSamples)
        return Tier1Refuse(t1, kJ2kBadTile, "a code-block of no size or beyond 4096 samples");
    if (!J2KTier1Allocate(t1, (u32)w, (u32)h))
        return false;
    J2KTier1ResetContexts(t1);
    u64 passes = 0;
    for (u32 s = 0; s < cblk->segmentsInUse; ++s)
        passes += cblk->segments[s].decodablePasses;
    if (passes == 0)
        return true;
    const i64 top = (i64)roishift + cblk->numbps - 1;
    if (top >= kJ2kMaxBitPlane)
        return Tier1Refuse(t1, kJ2kBadTile, "a code-block's region-of-interest shift and bit-planes pass 30 bits");
    const bool vsc = (cblksty & kJ2kBlockVerticallyCausal) != 0;
    const bool reset = (cblksty & kJ2kBlockReset) != 0;
    const bool bypass = (cblksty & kJ2kBlockBypass) != 0;
    i32 p = (i32)top;
    u32 type = kPassCleanup;
    for (u32 s = 0; s < cblk->segmentsInUse && p >= 0; ++s) {
        const J2KSegment* seg = &cblk->segments[s];
        if (!seg->data || !seg->decodablePasses)
            continue;
        // An empty segment decodes as if 0xFF bytes followed; it may come
        // before the code-block has any data.
        if (seg->length && ((u64)seg->dataIndex + seg->length > cblk->dataLength || !*seg->data))
            return Tier1Refuse(t1, kJ2kBadTile, "a code-block segment beyond the code-block's data");
        const u8* bytes = seg->length ? *seg->data + seg->dataIndex : 0;
        const bool raw = bypass && type != kPassCleanup && p < (i64)cblk->numbps - kBypassArithmeticPlanes;
        if (raw)
            J2KRawInit(t1, bytes, seg->length);
        else if (!J2KMqInit(t1, bytes, seg->length))
            return Tier1Refuse(t1, kJ2kBadTile, "a code-block segment cannot start the arithmetic decoder");
        for (u32 n = 0; n < seg->decodablePasses && p >= 0; ++n) {
            if (type == kPassSignificance) {
                if (raw)
                    J2KSignificancePassRaw(t1, p, vsc);
                else if (vsc)
                    SignificancePass<true>(t1, p, orient);
                else
                    SignificancePass<false>(t1, p, orient);
            } else if (type == kPassRefinement) {
                if (raw)
                    RefinementPassRaw(t1, p);
                else if (vsc)
                    RefinementPass<true>(t1, p);
                else
                    RefinementPass<false>(t1, p);
            } else {
                J2KCleanupPass(t1, p, orient, cblksty);
            }
            if (reset && !raw)
                J2KTier1ResetContexts(t1);
            if (type == kPassCleanup) {
                type = kPassSignificance;
                --p;
            } else {
                ++type;
            }
        }
    }
    return true;
}

bool J2KTier1DecodeTileComponent(J2KTier1Decoder* t1, J2KTileComponent* tc, const J2KComponentCodingParams* tccp)
{
    const i64 stride = tc->x1 - tc->x0, rows = tc->y1 - tc->y0;
    const bool reversible = tccp->qmfbid == 1;
    for (u32 r = 0; r < tc->resolutionsToDecode && r < tc->resolutions.count; ++r) {
        const J2KResolution* res = &tc->resolutions.data[r];
        const J2KResolution* lower = r > 0 ? &tc->resolutions.data[r - 1] : 0;
        for (u32 b = 0; b < res->numbands; ++b) {
            const J2KBand* band = &res->bands[b];
            for (i64 pi = 0; pi < band->precincts.count; ++pi) {
                const J2KPrecinct* prc = &band->precincts.data[pi];
                for (i64 j = 0; j < prc->cblks.count; ++j) {
                    const J2KCodeBlock* cblk = &prc->cblks.data[j];
                    if (!J2KTier1DecodeCodeBlock(t1, cblk, band->bandno, tccp->roishift, tccp->cblksty))
                        return false;
                    i64 x = cblk->x0 - band->x0, y = cblk->y0 - band->y0;
                    if (lower && (band->bandno & 1))
                        x += lower->x1 - lower->x0;
                    if (lower && (band->bandno & 2))
                        y += lower->y1 - lower->y0;
                    if (x < 0 || y < 0 || x + t1->w > stride || y + t1->h > rows)
                        return Tier1Refuse(t1, kJ2kBadTile, "a code-block outside its tile component");
                    PlaceCodeBlock(t1, tc->data.data + y * stride + x, stride, tccp->roishift, reversible,
                                   band->stepsize);
                }
            }
        }
    }
    return true;
}

bool J2KTier1DecodeTile(J2KTileDecoder* td)
{
    J2KTier1Decoder t1{};
    t1.refusal = td->refusal;
    J2KTile* tile = td->tile;
    for (u32 c = 0; c < tile->numcomps; ++c)
        if (!J2KTier1DecodeTileComponent(&t1, &tile->comps[c], &td->tcp->tccps[c]))
            return false;
    return true;
}
