#include "j2ktier1.h"

#include "pictures/mqstates.h"
#include "pictures/pictsimd.h"

#include <string.h>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

// Entry 2 x state + MPS: the state's Qe, its MPS, the entry an MPS leads to
// and the entry an LPS leads to (with the MPS exchanged where the state
// says so).
#define J2K_MQ_ROW(i) kMQStateRows[(i) / 2]
#define J2K_MQ(i) \
    { \
        J2K_MQ_ROW(i).qe, (i) % 2u, &kJ2kMqStates[2u * J2K_MQ_ROW(i).nmps + (i) % 2u], \
            &kJ2kMqStates[2u * J2K_MQ_ROW(i).nlps + ((i) % 2u ^ J2K_MQ_ROW(i).switchMps)] \
    }
#define J2K_MQ2(i) J2K_MQ(i), J2K_MQ((i) + 1)
#define J2K_MQ10(i) J2K_MQ2(i), J2K_MQ2((i) + 2), J2K_MQ2((i) + 4), J2K_MQ2((i) + 6), J2K_MQ2((i) + 8)

constexpr J2KMqState kJ2kMqStates[kJ2kMqStateEntries] = {
    J2K_MQ10(0),  J2K_MQ10(10), J2K_MQ10(20), J2K_MQ10(30), J2K_MQ10(40), J2K_MQ10(50),
    J2K_MQ10(60), J2K_MQ10(70), J2K_MQ10(80), J2K_MQ2(90),  J2K_MQ2(92),
};

#undef J2K_MQ10
#undef J2K_MQ2
#undef J2K_MQ
#undef J2K_MQ_ROW

// The decisions' paths are forced inline into the passes: the compiler
// would otherwise call them, and a call per decision is most of the time.
#define J2K_T1_INLINE inline __attribute__((always_inline))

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

constexpr u32 Bit(u32 f, u32 bit)
{
    return (f >> bit) & 1u;
}

// Bits of a sample's nine: the rows above, level and below, each west,
// self, east.
enum : u32 {
    kNbNW = 0,
    kNbN = 1,
    kNbNE = 2,
    kNbW = 3,
    kNbE = 5,
    kNbSW = 6,
    kNbS = 7,
    kNbSE = 8,
};

// Zero coding (T.800 Table D.1) of a band orientation from the counts of
// significant horizontal, vertical and diagonal neighbours.
constexpr u8 ZeroCodingContext(u32 f, u32 orient)
{
    u32 h = Bit(f, kNbE) + Bit(f, kNbW);
    u32 v = Bit(f, kNbN) + Bit(f, kNbS);
    const u32 d = Bit(f, kNbNE) + Bit(f, kNbSE) + Bit(f, kNbSW) + Bit(f, kNbNW);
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
constexpr int SignContribution(u32 i, u32 sig, u32 sign)
{
    return Bit(i, sig) ? (Bit(i, sign) ? -1 : 1) : 0;
}

constexpr int Clamp1(int v)
{
    return v > 1 ? 1 : v < -1 ? -1 : v;
}

// Sign coding (T.800 Table D.3) on the direct neighbours' significance
// where a sample's nine bits have it (bits 1 north, 3 west, 5 east, 7
// south) and their signs in the bits between (0 north, 2 south, 4 west,
// 6 east): the context and the prediction XORed with the decoded bit.
constexpr void SignContext(u32 i, u8* context, u8* prediction)
{
    const int hc = Clamp1(SignContribution(i, kNbE, 6) + SignContribution(i, kNbW, 4));
    const int vc = Clamp1(SignContribution(i, kNbN, 0) + SignContribution(i, kNbS, 2));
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
        for (u32 f = 0; f < 512; ++f)
            t.zeroCoding[orient * 512 + f] = ZeroCodingContext(f, orient);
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

// RENORMD: A doubled until it reaches 0x8000, C with it, a byte read
// whenever CT runs out: the shifts up to the end of CT at once, then a
// byte, until CT holds the rest.
J2K_T1_INLINE void MqRenorm(sMq& m)
{
    u32 n = (u32)__builtin_clz(m.a) - 16;
    while (m.ct < n) {
        m.a <<= m.ct;
        m.c <<= m.ct;
        n -= m.ct;
        m.ct = 0;
        MqByteIn(m);
    }
    m.a <<= n;
    m.c <<= n;
    m.ct -= n;
}

// DECODE with the conditional exchanges (T.800 C.3.2). The common case,
// an MPS that leaves A at 0x8000 or more, needs no renormalisation.
J2K_T1_INLINE u32 MqDecode(sMq& m, const J2KMqState** ctx)
{
    const J2KMqState* s = *ctx;
    const u32 qe = s->qe;
    m.a -= qe;
    u32 d;
    if (m.c >= qe << 16) {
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
    } else {
        if (m.a < qe) {
            d = s->mps;
            *ctx = s->nmps;
        } else {
            d = s->mps ^ 1;
            *ctx = s->nlps;
        }
        m.a = qe;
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
J2K_T1_INLINE u32 RawDecode(sRaw& r)
{
    if (r.ct == 0) {
        r.ct = r.c == 0xFF ? 7 : 8;
        r.c = r.index < r.length ? r.data[r.index++] : 0xFF;
    }
    --r.ct;
    return (r.c >> r.ct) & 1;
}

// The nine bits of stripe row J in a column's flag word; with vertically
// causal contexts the last row sees nothing of the stripe below.
template <bool kVsc, u32 J>
J2K_T1_INLINE u32 Nine(u32 f)
{
    return (f >> (3 * J)) & (kVsc && J == 3 ? (u32)kJ2kT1CausalRows : 0x1FFu);
}

template <u32 J>
constexpr u32 SelfBit()
{
    return (u32)kJ2kT1Self << (3 * J);
}

template <u32 J>
constexpr u32 VisitedBit()
{
    return 1u << (kJ2kT1VisitedShift + J);
}

template <u32 J>
constexpr u32 RefinedBit()
{
    return 1u << (kJ2kT1RefinedShift + J);
}

// The sign context index of stripe row J from its column's flag word f
// and the words of the columns west (fw) and east (fe): the direct
// neighbours' significance as the nine bits hold it, with the signs of the
// rows above and below in this column and of the row itself in the
// columns each side moved between them. A sign is set only with its
// significance; with vertically causal contexts the last row sees neither
// of the row below.
template <bool kVsc, u32 J>
J2K_T1_INLINE u32 SignIndex(u32 f, u32 fw, u32 fe)
{
    const u32 direct = Nine<kVsc, J>(f) & (1u << kNbN | 1u << kNbW | 1u << kNbE | 1u << kNbS);
    const u32 above = (f >> (kJ2kT1SignShift + J)) & (kVsc && J == 3 ? 1u : 5u);
    return direct | above | ((fw >> (kJ2kT1SignShift + 1 + J - 4)) & 0x10) |
           ((fe >> (kJ2kT1SignShift + 1 + J - 6)) & 0x40);
}

// What a pass needs besides the decoder's registers.
struct sPass {
    const u8* zc;
    u32 fs;
    i32 one;  // a sample becoming significant: 3 << p (the bit and a half)
    i32 half; // a refinement: 1 << p
};

// Stripe row J of the column at fp becomes significant with sign s (1
// negative); f is the column's word, held by the caller. The columns each
// side, and the stripes above and below for the edge rows, learn of it.
template <u32 J>
J2K_T1_INLINE void BecomeSignificant(u32* fp, u32& f, u32 s, u32 fs)
{
    f |= SelfBit<J>() | s << (kJ2kT1SignShift + 1 + J);
    fp[-1] |= 1u << (3 * J + 5);
    fp[1] |= 1u << (3 * J + 3);
    if (J == 0) {
        u32* up = fp - fs;
        up[-1] |= 1u << 17;
        up[0] |= 1u << 16 | s << (kJ2kT1SignShift + 5);
        up[1] |= 1u << 15;
    }
    if (J == 3) {
        u32* down = fp + fs;
        down[-1] |= 1u << 2;
        down[0] |= 1u << 1 | s << kJ2kT1SignShift;
        down[1] |= 1u;
    }
}

// The sign of stripe row J, decoded, and the sample made significant.
template <bool kVsc, u32 J, class Bits>
J2K_T1_INLINE void DecodeSignificant(Bits& bits, const sPass& ps, u32* fp, u32& f, i32* dp)
{
    const u32 s = bits.Sign(SignIndex<kVsc, J>(f, fp[-1], fp[1]));
    dp[J] = s ? -ps.one : ps.one;
    BecomeSignificant<J>(fp, f, s, ps.fs);
}

// Decisions from the MQ decoder or the raw decoder, as the passes ask.
struct sMqBits {
    sMq m;
    const J2KMqState** ctxs;
    J2K_T1_INLINE u32 Decide(u32 ctx) { return MqDecode(m, &ctxs[ctx]); }
    J2K_T1_INLINE u32 Sign(u32 i)
    {
        return MqDecode(m, &ctxs[kJ2kTier1Tables.sign[i]]) ^ kJ2kTier1Tables.prediction[i];
    }
};

struct sRawBits {
    sRaw r;
    J2K_T1_INLINE u32 Decide(u32) { return RawDecode(r); }
    J2K_T1_INLINE u32 Sign(u32) { return RawDecode(r); }
};

// Significance propagation of stripe row J: an insignificant sample with a
// significant neighbour is coded, and visited.
template <bool kVsc, u32 J, class Bits>
J2K_T1_INLINE void SignificanceRow(Bits& bits, const sPass& ps, u32* fp, u32& f, i32* dp)
{
    const u32 nine = Nine<kVsc, J>(f);
    if ((nine & kJ2kT1Self) || !nine)
        return;
    if (bits.Decide(ps.zc[nine]))
        DecodeSignificant<kVsc, J>(bits, ps, fp, f, dp);
    f |= VisitedBit<J>();
}

template <bool kVsc, class Bits>
void SignificancePass(Bits& io, J2KTier1Decoder* t1, const sPass& ps)
{
    // A copy in locals, so that the registers stay in registers.
    Bits bits = io;
    const u32 w = t1->w, h = t1->h, fs = ps.fs;
    for (u32 k = 0; k < h; k += 4) {
        u32* fp = t1->flags.data + (k / 4 + 1) * fs + 1;
        i32* dp = t1->data.data + (i64)k * w;
        const u32 rows = h - k < 4 ? h - k : 4;
        for (u32 i = 0; i < w; ++i, ++fp, dp += 4) {
            u32 f = *fp;
            // Nothing significant in or beside the column: nothing to code.
            if (!(f & kJ2kT1SigBits))
                continue;
            SignificanceRow<kVsc, 0>(bits, ps, fp, f, dp);
            if (rows > 1)
                SignificanceRow<kVsc, 1>(bits, ps, fp, f, dp);
            if (rows > 2)
                SignificanceRow<kVsc, 2>(bits, ps, fp, f, dp);
            if (rows > 3)
                SignificanceRow<kVsc, 3>(bits, ps, fp, f, dp);
            *fp = f;
        }
    }
    io = bits;
}

// Magnitude refinement of stripe row J: a sample significant before this
// bit-plane's significance pass gains a bit.
template <bool kVsc, u32 J, class Bits>
J2K_T1_INLINE void RefinementRow(Bits& bits, const sPass& ps, u32& f, i32* dp)
{
    if ((f & (SelfBit<J>() | VisitedBit<J>())) != SelfBit<J>())
        return;
    const u32 ctx = (f & RefinedBit<J>())                   ? kJ2kCtxMagnitude + 2
                    : (Nine<kVsc, J>(f) & kJ2kT1Neighbours) ? kJ2kCtxMagnitude + 1
                                                            : kJ2kCtxMagnitude;
    const u32 bit = bits.Decide(ctx);
    dp[J] += (bit ^ (u32)(dp[J] < 0)) ? ps.half : -ps.half;
    f |= RefinedBit<J>();
}

template <bool kVsc, class Bits>
void RefinementPass(Bits& io, J2KTier1Decoder* t1, const sPass& ps)
{
    // A copy in locals, so that the registers stay in registers.
    Bits bits = io;
    const u32 w = t1->w, h = t1->h, fs = ps.fs;
    const u32 selves = SelfBit<0>() | SelfBit<1>() | SelfBit<2>() | SelfBit<3>();
    for (u32 k = 0; k < h; k += 4) {
        u32* fp = t1->flags.data + (k / 4 + 1) * fs + 1;
        i32* dp = t1->data.data + (i64)k * w;
        const u32 rows = h - k < 4 ? h - k : 4;
        for (u32 i = 0; i < w; ++i, ++fp, dp += 4) {
            u32 f = *fp;
            if (!(f & selves))
                continue;
            RefinementRow<kVsc, 0>(bits, ps, f, dp);
            if (rows > 1)
                RefinementRow<kVsc, 1>(bits, ps, f, dp);
            if (rows > 2)
                RefinementRow<kVsc, 2>(bits, ps, f, dp);
            if (rows > 3)
                RefinementRow<kVsc, 3>(bits, ps, f, dp);
            *fp = f;
        }
    }
    io = bits;
}

// Cleanup of stripe row J: a sample neither significant nor visited is
// coded.
template <bool kVsc, u32 J>
J2K_T1_INLINE void CleanupRow(sMqBits& bits, const sPass& ps, u32* fp, u32& f, i32* dp)
{
    if (f & (SelfBit<J>() | VisitedBit<J>()))
        return;
    if (bits.Decide(ps.zc[Nine<kVsc, J>(f)]))
        DecodeSignificant<kVsc, J>(bits, ps, fp, f, dp);
}

// The rest of a column after the run-length decisions found stripe row J
// significant.
template <bool kVsc, u32 J>
J2K_T1_INLINE void CleanupAfterRun(sMqBits& bits, const sPass& ps, u32* fp, u32& f, i32* dp)
{
    DecodeSignificant<kVsc, J>(bits, ps, fp, f, dp);
    if (J < 1)
        CleanupRow<kVsc, 1>(bits, ps, fp, f, dp);
    if (J < 2)
        CleanupRow<kVsc, 2>(bits, ps, fp, f, dp);
    if (J < 3)
        CleanupRow<kVsc, 3>(bits, ps, fp, f, dp);
}

template <bool kVsc>
void CleanupPass(sMqBits& io, J2KTier1Decoder* t1, const sPass& ps, u32 cblksty)
{
    // A copy in locals, so that the registers stay in registers.
    sMqBits bits = io;
    const u32 w = t1->w, h = t1->h, fs = ps.fs;
    // Run-length mode: a full column whose samples are all insignificant,
    // unvisited and without significant neighbours.
    const u32 busy = (kVsc ? 0x7FFFu : (u32)kJ2kT1SigBits) | kJ2kT1Visited;
    for (u32 k = 0; k < h; k += 4) {
        u32* fp = t1->flags.data + (k / 4 + 1) * fs + 1;
        i32* dp = t1->data.data + (i64)k * w;
        const u32 rows = h - k < 4 ? h - k : 4;
        for (u32 i = 0; i < w; ++i, ++fp, dp += 4) {
            u32 f = *fp;
            if (rows == 4) {
                if (!(f & busy)) {
                    if (!bits.Decide(kJ2kCtxRunLength))
                        continue;
                    u32 j = bits.Decide(kJ2kCtxUniform) << 1;
                    j |= bits.Decide(kJ2kCtxUniform);
                    if (j == 0)
                        CleanupAfterRun<kVsc, 0>(bits, ps, fp, f, dp);
                    else if (j == 1)
                        CleanupAfterRun<kVsc, 1>(bits, ps, fp, f, dp);
                    else if (j == 2)
                        CleanupAfterRun<kVsc, 2>(bits, ps, fp, f, dp);
                    else
                        CleanupAfterRun<kVsc, 3>(bits, ps, fp, f, dp);
                } else {
                    CleanupRow<kVsc, 0>(bits, ps, fp, f, dp);
                    CleanupRow<kVsc, 1>(bits, ps, fp, f, dp);
                    CleanupRow<kVsc, 2>(bits, ps, fp, f, dp);
                    CleanupRow<kVsc, 3>(bits, ps, fp, f, dp);
                }
            } else {
                CleanupRow<kVsc, 0>(bits, ps, fp, f, dp);
                if (rows > 1)
                    CleanupRow<kVsc, 1>(bits, ps, fp, f, dp);
                if (rows > 2)
                    CleanupRow<kVsc, 2>(bits, ps, fp, f, dp);
            }
            *fp = f & ~(u32)kJ2kT1Visited;
        }
    }
    // The segmentation symbol: four decisions, not checked.
    if (cblksty & kJ2kBlockSegmentSymbols)
        for (int n = 0; n < 4; ++n)
            bits.Decide(kJ2kCtxUniform);
    io = bits;
}

sPass PassParams(const J2KTier1Decoder* t1, i32 p, u32 orient)
{
    return sPass{kJ2kTier1Tables.zeroCoding + orient * 512, t1->flagsStride, 3 << p, 1 << p};
}

bool Tier1Refuse(J2KTier1Decoder* t1, i32 code, const char* text)
{
    if (t1->refusal)
        t1->refusal->Set(code, text);
    return false;
}

// One coefficient as the tile component holds it: the region-of-interest
// shift undone, then halved (5/3) or scaled by the band's step size (9/7,
// as the float's bits).
template <bool kReversible, bool kRoi>
inline i32 Placed(i32 v, i32 thresh, u32 roishift, float step)
{
    if (kRoi) {
        const i32 mag = v < 0 ? -v : v;
        if (mag >= thresh)
            v = v < 0 ? -(mag >> roishift) : mag >> roishift;
    }
    if (kReversible)
        return v / 2;
    const float f = (float)v * step;
    i32 bits;
    memcpy(&bits, &f, sizeof(bits));
    return bits;
}

// Places a decoded code-block's coefficients at dst (row stride `stride`),
// stripe by stripe: each column's four rows are together in t1->data.
template <bool kReversible, bool kRoi>
void PlaceStripes(const J2KTier1Decoder* t1, i32* dst, i64 stride, u32 roishift, float step)
{
    const i32 thresh = kRoi ? (i32)1 << roishift : 0;
    const u32 w = t1->w;
    for (u32 k = 0; k < t1->h; k += 4) {
        const i32* src = t1->data.data + (i64)k * w;
        i32* out = dst + (i64)k * stride;
        const u32 rows = t1->h - k < 4 ? t1->h - k : 4;
        if (rows == 4) {
            for (u32 x = 0; x < w; ++x, src += 4) {
                out[x] = Placed<kReversible, kRoi>(src[0], thresh, roishift, step);
                out[x + stride] = Placed<kReversible, kRoi>(src[1], thresh, roishift, step);
                out[x + 2 * stride] = Placed<kReversible, kRoi>(src[2], thresh, roishift, step);
                out[x + 3 * stride] = Placed<kReversible, kRoi>(src[3], thresh, roishift, step);
            }
        } else {
            for (u32 x = 0; x < w; ++x, src += 4)
                for (u32 j = 0; j < rows; ++j)
                    out[x + j * stride] = Placed<kReversible, kRoi>(src[j], thresh, roishift, step);
        }
    }
}

#if defined(__x86_64__)
// Full stripes without a region of interest, four columns at a time: the
// 4 x 4 block turned over into rows, halved towards zero (5/3) or
// converted and scaled (9/7) as the plain code does it (x86-64's plain
// float arithmetic is SSE's too); the columns left over the plain way.
template <bool kReversible>
void PlaceStripesSse(const J2KTier1Decoder* t1, i32* dst, i64 stride, float step)
{
    const u32 w = t1->w;
    const __m128 sv = _mm_set1_ps(step);
    auto place = [&](__m128i v) {
        if (kReversible)
            return _mm_srai_epi32(_mm_add_epi32(v, _mm_srli_epi32(v, 31)), 1);
        return _mm_castps_si128(_mm_mul_ps(_mm_cvtepi32_ps(v), sv));
    };
    for (u32 k = 0; k < t1->h; k += 4) {
        const i32* src = t1->data.data + (i64)k * w;
        i32* out = dst + (i64)k * stride;
        const u32 rows = t1->h - k < 4 ? t1->h - k : 4;
        u32 x = 0;
        if (rows == 4) {
            for (; x + 4 <= w; x += 4, src += 16) {
                const __m128i c0 = _mm_loadu_si128((const __m128i*)(const void*)src);
                const __m128i c1 = _mm_loadu_si128((const __m128i*)(const void*)(src + 4));
                const __m128i c2 = _mm_loadu_si128((const __m128i*)(const void*)(src + 8));
                const __m128i c3 = _mm_loadu_si128((const __m128i*)(const void*)(src + 12));
                const __m128i t0 = _mm_unpacklo_epi32(c0, c1), t1v = _mm_unpacklo_epi32(c2, c3);
                const __m128i t2 = _mm_unpackhi_epi32(c0, c1), t3 = _mm_unpackhi_epi32(c2, c3);
                _mm_storeu_si128((__m128i*)(void*)(out + x), place(_mm_unpacklo_epi64(t0, t1v)));
                _mm_storeu_si128((__m128i*)(void*)(out + stride + x), place(_mm_unpackhi_epi64(t0, t1v)));
                _mm_storeu_si128((__m128i*)(void*)(out + 2 * stride + x), place(_mm_unpacklo_epi64(t2, t3)));
                _mm_storeu_si128((__m128i*)(void*)(out + 3 * stride + x), place(_mm_unpackhi_epi64(t2, t3)));
            }
        }
        for (; x < w; ++x, src += 4)
            for (u32 j = 0; j < rows; ++j)
                out[x + j * stride] = Placed<kReversible, false>(src[j], 0, 0, step);
    }
}
#endif

void PlaceCodeBlock(const J2KTier1Decoder* t1, i32* dst, i64 stride, u32 roishift, bool reversible, float step)
{
    const bool roi = roishift > 0 && roishift < 31;
#if defined(__x86_64__)
    if (!roi && PictUseSse2()) {
        if (reversible)
            PlaceStripesSse<true>(t1, dst, stride, step);
        else
            PlaceStripesSse<false>(t1, dst, stride, step);
        return;
    }
#endif
    if (reversible && roi)
        PlaceStripes<true, true>(t1, dst, stride, roishift, step);
    else if (reversible)
        PlaceStripes<true, false>(t1, dst, stride, roishift, step);
    else if (roi)
        PlaceStripes<false, true>(t1, dst, stride, roishift, step);
    else
        PlaceStripes<false, false>(t1, dst, stride, roishift, step);
}

// The passes of one segment, from bit-plane *p and pass type *type on;
// both move on with the passes.
template <bool kVsc>
void ArithmeticSegment(J2KTier1Decoder* t1, u32 passes, i32* p, u32* type, u32 orient, u32 cblksty)
{
    const bool reset = (cblksty & kJ2kBlockReset) != 0;
    sMqBits bits{MqLoad(t1), t1->ctxs};
    for (u32 n = 0; n < passes && *p >= 0; ++n) {
        const sPass ps = PassParams(t1, *p, orient);
        if (*type == kPassSignificance)
            SignificancePass<kVsc>(bits, t1, ps);
        else if (*type == kPassRefinement)
            RefinementPass<kVsc>(bits, t1, ps);
        else
            CleanupPass<kVsc>(bits, t1, ps, cblksty);
        if (reset)
            J2KTier1ResetContexts(t1);
        if (*type == kPassCleanup) {
            *type = kPassSignificance;
            --*p;
        } else {
            ++*type;
        }
    }
    MqStore(t1, bits.m);
}

// A raw segment: significance and refinement passes only (tier-2 ends a
// raw segment before a cleanup pass); a cleanup pass met here is decoded
// with the arithmetic decoder where the last arithmetic segment left it,
// and resets no contexts.
template <bool kVsc>
void RawSegment(J2KTier1Decoder* t1, u32 passes, i32* p, u32* type, u32 orient, u32 cblksty)
{
    sRawBits bits{RawLoad(t1)};
    for (u32 n = 0; n < passes && *p >= 0; ++n) {
        const sPass ps = PassParams(t1, *p, orient);
        if (*type == kPassSignificance) {
            SignificancePass<kVsc>(bits, t1, ps);
        } else if (*type == kPassRefinement) {
            RefinementPass<kVsc>(bits, t1, ps);
        } else {
            sMqBits mq{MqLoad(t1), t1->ctxs};
            CleanupPass<kVsc>(mq, t1, ps, cblksty);
            MqStore(t1, mq.m);
        }
        if (*type == kPassCleanup) {
            *type = kPassSignificance;
            --*p;
        } else {
            ++*type;
        }
    }
    RawStore(t1, bits.r);
}

} // namespace

constexpr J2KTier1Tables kJ2kTier1Tables = MakeTables();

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

bool J2KTier1Allocate(J2KTier1Decoder* t1, u32 w, u32 h)
{
    if (w == 0 || h == 0 || (i64)w * h > kJ2kMaxCodeBlockSamples)
        return Tier1Refuse(t1, kJ2kBadTile, "a code-block of no size or beyond 4096 samples");
    const i64 stripes = (h + 3) / 4;
    const i64 n = stripes * w * 4, fn = (i64)(w + 2) * (stripes + 2);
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
        memset(t1->flags.data, 0, (size_t)fn * sizeof(u32));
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
        if (raw) {
            J2KRawInit(t1, bytes, seg->length);
            if (vsc)
                RawSegment<true>(t1, seg->decodablePasses, &p, &type, orient, cblksty);
            else
                RawSegment<false>(t1, seg->decodablePasses, &p, &type, orient, cblksty);
        } else {
            if (!J2KMqInit(t1, bytes, seg->length))
                return Tier1Refuse(t1, kJ2kBadTile, "a code-block segment cannot start the arithmetic decoder");
            if (vsc)
                ArithmeticSegment<true>(t1, seg->decodablePasses, &p, &type, orient, cblksty);
            else
                ArithmeticSegment<false>(t1, seg->decodablePasses, &p, &type, orient, cblksty);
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
