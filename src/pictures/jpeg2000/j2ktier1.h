// Tier-1 of the JPEG 2000 decoder: the MQ arithmetic decoder, the raw
// (bypass) bit reader and the three coding passes with their context
// modelling turn the segments that tier-2 gathered for each code-block
// into coefficients; these are scaled back from region-of-interest
// shifting, dequantised and placed in the tile component's samples. Each
// pass exists for arithmetic segments, arithmetic segments with vertically
// causal contexts and raw segments, so that the inner loops test no mode;
// every context comes from a table lookup on the coefficient's flag word,
// and a border of flag words around the code-block removes the edge tests.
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
    kJ2kCtxZeroCoding = 0,   // 0 - 8
    kJ2kCtxSign = 9,         // 9 - 13
    kJ2kCtxMagnitude = 14,   // 14 - 16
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

// The flag word of a coefficient.
enum : u32 {
    kJ2kT1SigNE = 0x0001,
    kJ2kT1SigSE = 0x0002,
    kJ2kT1SigSW = 0x0004,
    kJ2kT1SigNW = 0x0008,
    kJ2kT1SigN = 0x0010,
    kJ2kT1SigE = 0x0020,
    kJ2kT1SigS = 0x0040,
    kJ2kT1SigW = 0x0080,
    kJ2kT1SigNeighbours = 0x00FF,
    kJ2kT1SgnN = 0x0100,
    kJ2kT1SgnE = 0x0200,
    kJ2kT1SgnS = 0x0400,
    kJ2kT1SgnW = 0x0800,
    kJ2kT1Sig = 0x1000,
    kJ2kT1Refined = 0x2000,
    kJ2kT1Visited = 0x4000,
    // What the vertically causal context hides of the row below.
    kJ2kT1South = kJ2kT1SigS | kJ2kT1SigSW | kJ2kT1SigSE | kJ2kT1SgnS,
};

// The context tables: zero coding by band orientation (0 LL, 1 HL, 2 LH,
// 3 HH) and the eight neighbour bits; sign coding and sign prediction by
// bits 4 - 11 (the direct neighbours' significance and signs).
struct J2KTier1Tables {
    u8 zeroCoding[4 * 256];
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
    // Coefficients (w x h) and flag words ((w + 2) x (h + 2)); both only
    // grow and are cleared for each code-block.
    _typebuf<i32> data;
    _typebuf<u16> flags;
    u32 w;
    u32 h;
    u32 flagsStride;
    sRefusal* refusal;
};

// Every code-block of every component of the tile decoder's current tile,
// placed into the tile components' samples.
bool J2KTier1DecodeTile(J2KTileDecoder* td);
bool J2KTier1DecodeTileComponent(J2KTier1Decoder* t1, J2KTileComponent* tc, const J2KComponentCodingParams* tccp);
// The coefficients of one code-block into t1->data (w x h, row by row).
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

// The passes over the code-block in t1 for bit-plane p.
void J2KSignificancePass(J2KTier1Decoder* t1, i32 p, u32 orient);
void J2KSignificancePassVsc(J2KTier1Decoder* t1, i32 p, u32 orient);
void J2KSignificancePassRaw(J2KTier1Decoder* t1, i32 p, bool vsc);
void J2KRefinementPass(J2KTier1Decoder* t1, i32 p);
void J2KRefinementPassVsc(J2KTier1Decoder* t1, i32 p);
void J2KRefinementPassRaw(J2KTier1Decoder* t1, i32 p);
void J2KCleanupPass(J2KTier1Decoder* t1, i32 p, u32 orient, u32 cblksty);
// A coefficient becomes significant with sign (1 negative): its flag and
// its eight neighbours' flags.
void J2KT1UpdateFlags(u16* flagp, u32 sign, u32 stride);

#endif
