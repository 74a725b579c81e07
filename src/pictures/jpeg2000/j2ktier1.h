// Tier-1 of the JPEG 2000 decoder: the MQ arithmetic decoder, the raw
// (bypass) bit reader and the three coding passes with their context
// modelling turn the segments that tier-2 gathered for each code-block
// into coefficients; these are scaled back from region-of-interest
// shifting, dequantised and placed in the tile component's samples. The
// passes walk the code-block in stripes of four rows, column by column;
// each column of a stripe has one flag word holding the significance of
// its samples and of their neighbours, the signs, and which samples were
// visited and refined, so that a pass reads one word for four samples and
// a context is a table lookup on a few of its bits. Each pass exists for
// arithmetic and raw segments, with and without vertically causal
// contexts, so that the inner loops test no mode.
#ifndef KV_PICTURES_JPEG2000_J2KTIER1_H
#define KV_PICTURES_JPEG2000_J2KTIER1_H

#include "j2ktile.h"

// One entry of the MQ state table; entry 2 x state + MPS holds the state's
// values, with the MPS exchange folded into the LPS successor.
struct J2KMqState {
    u32 qe;
    u32 mps;
    const J2KMqState* nmps;
    const J2KMqState* nlps;
};

enum : u32 {
    kJ2kMqStateEntries = 94,
    kJ2kContexts = 19,
    kJ2kCtxZeroCoding = 0, // 0 - 8
    kJ2kCtxSign = 9,       // 9 - 13
    kJ2kCtxMagnitude = 14, // 14 - 16
    kJ2kCtxRunLength = 17,
    kJ2kCtxUniform = 18,
    // A code-block whose first bit-plane (its region-of-interest shift plus
    // its magnitude bit-planes, less 1) reaches this is refused: its
    // coefficients, with their fractional bit, would pass 31 bits.
    kJ2kMaxBitPlane = 30,
    // The largest code-block: exponents of at most 10 that add up to 12.
    kJ2kMaxCodeBlockSamples = 1 << 12,
};

extern const J2KMqState kJ2kMqStates[kJ2kMqStateEntries];

// The flag word of a column of a stripe. Rows -1 to 4 (the row above the
// stripe, its four rows, the row below) are rows 0 to 5 here. Row r holds
// three significance bits at 3r: the column to the left, the column, the
// column to the right; so the eight neighbours and the sample of stripe
// row j are the nine bits from 3j. Then the signs of the column's own
// rows (1 negative), and for stripe rows 0 - 3 whether the sample was
// visited by this bit-plane's significance pass and whether it was
// refined.
enum : u32 {
    kJ2kT1SigBits = 0x3FFFF,
    kJ2kT1SignShift = 18,
    kJ2kT1VisitedShift = 24,
    kJ2kT1RefinedShift = 28,
    kJ2kT1Visited = 0xFu << kJ2kT1VisitedShift,
    // The nine bits of a sample: bit 4 is the sample itself.
    kJ2kT1Self = 0x10,
    kJ2kT1Neighbours = 0x1EF,
    // What the vertically causal context keeps of the last row's nine
    // bits: nothing of the stripe below.
    kJ2kT1CausalRows = 0x3F,
};

// The context tables: zero coding by band orientation (0 LL, 1 HL, 2 LH,
// 3 HH) and a sample's nine bits; sign coding and sign prediction by the
// direct neighbours' significance where the nine bits hold it (bits 1
// north, 3 west, 5 east, 7 south) and their signs (bits 0 north, 2 south,
// 4 west, 6 east).
struct J2KTier1Tables {
    u8 zeroCoding[4 * 512];
    u8 sign[256];
    u8 prediction[256];
};
extern const J2KTier1Tables kJ2kTier1Tables;

struct J2KTier1Decoder {
    // The MQ decoder: registers, the current byte, the segment's bounds.
    u32 c;
    u32 a;
    u32 ct;
    const u8* bp;
    const u8* start;
    const u8* end;
    const J2KMqState* ctxs[kJ2kContexts];
    const J2KMqState** curctx;
    // The raw decoder: the byte last read, its bits left, the segment.
    u32 rawC;
    u32 rawCt;
    u32 rawLength;
    u32 rawIndex;
    const u8* rawData;
    // Coefficients, four to a column of a stripe (stripe by stripe, the
    // columns left to right, the rows of a column together), and the
    // columns' flag words, with a column each side and a stripe above and
    // below; both only grow and are cleared for each code-block.
    _typebuf<i32> data;
    _typebuf<u32> flags;
    u32 w;
    u32 h;
    u32 flagsStride;
    sRefusal* refusal;
};

// Every code-block of every component of the tile decoder's current tile,
// placed into the tile components' samples.
bool J2KTier1DecodeTile(J2KTileDecoder* td);
bool J2KTier1DecodeTileComponent(J2KTier1Decoder* t1, J2KTileComponent* tc, const J2KComponentCodingParams* tccp);
// The coefficients of one code-block into t1->data.
bool J2KTier1DecodeCodeBlock(J2KTier1Decoder* t1, const J2KCodeBlock* cblk, u32 orient, u32 roishift, u32 cblksty);
bool J2KTier1Allocate(J2KTier1Decoder* t1, u32 w, u32 h);
// Every context back to its initial state.
void J2KTier1ResetContexts(J2KTier1Decoder* t1);

// The MQ decoder on a segment, and one decision in context ctx.
bool J2KMqInit(J2KTier1Decoder* t1, const u8* data, u32 length);
u32 J2KMqDecode(J2KTier1Decoder* t1, u32 ctx);
// The raw decoder on a segment, and one bit.
void J2KRawInit(J2KTier1Decoder* t1, const u8* data, u32 length);
u32 J2KRawDecode(J2KTier1Decoder* t1);

// The coefficient of a decoded code-block at column x, row y.
inline i32 J2KTier1Coefficient(const J2KTier1Decoder* t1, u32 x, u32 y)
{
    return t1->data.data[((i64)(y >> 2) * t1->w + x) * 4 + (y & 3)];
}

#endif
