// Fuji's lossless, line-predictive sensor data code: the picture is coded
// in 768-column blocks of six-row line groups; each colour's samples are
// held in 512-entry lines, predicted from the lines above them and coded
// with an adaptive Golomb-like code whose length follows per-gradient
// statistics. FujiDecompress turns one coded data block into a plane of
// 16-bit samples in the sensor's 6 x 6 colour arrangement.
#ifndef KV_PICTURES_RAW_FUJICOMPRESSED_H
#define KV_PICTURES_RAW_FUJICOMPRESSED_H

#include "base/buffers"
#include "base/types.h"

// Limits and fixed values of the coded stream's header.
const u32 kFujiSignature = 0x4953;
const u32 kFujiHeaderBytes = 16;
const u32 kFujiBlockColumns = 768;
const u32 kFujiMaxSide = 12288;
const u32 kFujiMaxBlocks = 16;
const u32 kFujiMaxLineGroups = 2048;
const u32 kFujiLineWidth = 512;
const u32 kFujiLineStride = kFujiLineWidth + 2;
const u32 kFujiLineCount = 18;
const u32 kFujiGradients = 41;
const i32 kFujiMaxCount = 64;

// Why FujiDecompress refused its data (the thread's refusal).
enum : i32 {
    kFujiShortHeader = 1,
    kFujiBadSignature,
    kFujiBadVersion,
    kFujiBadHeight,
    kFujiBadRoundedWidth,
    kFujiBadRawWidth,
    kFujiBadBlockSize,
    kFujiBadBlocks,
    kFujiBadLineGroups,
    kFujiBadBits,
    kFujiBadRawType,
    kFujiSamplesTooSmall,
    kFujiNoMemory,
    kFujiBlockTablePastEnd,
    kFujiBlockPastEnd,
    kFujiBadCode,
    kFujiDataEnds,
};

// The 16-byte stream header (big-endian in the data).
struct sFujiHeader {
    u32 signature, version, rawType, rawBits;
    u32 rawHeight, rawWidth, roundedWidth, blockSize, blocksPerLine, lineGroups;
};

// Decoder parameters, fixed per picture.
struct sFujiDecodeParams {
    i32 maxValue, totalValues, rawBits, maxBits, minValue;
    i32 q1, q2, q3, maxCount, lineWidth;
    // Quantised difference for d = -maxValue .. maxValue at index d + maxValue.
    _typebuf<i8> quant;
};

struct sFujiGradient {
    i32 sum, count;
};

// One block's state: line buffers, gradient statistics (even and odd set,
// three groups each) and the bit reader over the block's bytes.
struct sFujiBlockState {
    _typebuf<u16> lines;
    sFujiGradient even[3][kFujiGradients];
    sFujiGradient odd[3][kFujiGradients];
    // The bytes this block may read (up to 16 into its successor, never past
    // the data end) and the position in bits from their start.
    const u8* bytes;
    u64 byteCount;
    u64 bitPos;
};

// Fills samples (row stride the rounded width) from the whole coded data
// block; true when every block decoded. A refusal names the reason in the
// thread's refusal.
bool FujiDecompress(u16* samples, i64 sampleCount, const u8* data, i64 size);

// The header's fields, checked in the order the format sets; false with
// the reason before anything is sized from them.
bool FujiReadHeader(const u8* data, i64 size, sFujiHeader* h);

bool FujiDecodeBlock(const sFujiDecodeParams& p, u32 blockIndex, u64 blockOffset, u64 blockSize, const sFujiHeader& h,
                     const u8* data, u64 size, u16* samples);
bool FujiDecodeLineGroup(sFujiBlockState* s, const sFujiDecodeParams& p);
i32 FujiDecodeSampleEven(sFujiBlockState* s, const sFujiDecodeParams& p, u16* line, i32 pos, sFujiGradient* grads);
i32 FujiDecodeSampleOdd(sFujiBlockState* s, const sFujiDecodeParams& p, u16* line, i32 pos, sFujiGradient* grads);
void FujiInterpolateEven(i32 lineWidth, u16* line, i32 pos);
// For lines first .. last: left border from sample 0, right border from
// sample 511 of the line before.
void FujiExtendLines(u16* lines, i32 lineWidth, i32 first, i32 last);
bool FujiCountZeroBits(sFujiBlockState* s, i32* count);
bool FujiReadBits(sFujiBlockState* s, i32* value, i32 n);

#endif
