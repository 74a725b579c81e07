// The charstring machinery that the Type 1 and CFF loaders share: the
// charstring source interface, the run state an interpreter fills, the
// token readers (also used for CFF DICT data) and the interpreters of
// Type 1 and Type 2 charstrings. An interpreter turns one charstring into
// outline points in charstring units (moves, lines, cubic segments) and a
// width; it does no hinting.
#ifndef KV_FONTS_CHARSTRING_CHARSTRING_H
#define KV_FONTS_CHARSTRING_CHARSTRING_H

#include "base/buffers"
#include "base/growbuf.h"
#include "raster/path/pathpoint.h"

struct GlyphEntry;

enum {
    kCharStringType1 = 1,
    kCharStringType2 = 2,
    kCharStringMaxOperands = 48,
    // Subroutine and seac nesting.
    kCharStringMaxDepth = 10,
    // Tokens one glyph may run through, subroutines included: crafted
    // subroutines cannot make a glyph take exponential time.
    kCharStringMaxTokens = 65536,
    // Operators 12 x are numbered 128 + x.
    kCharStringEscape = 12,
    kCharStringEscapeBase = 128,
    kCharStringMaxEscape = 38,
    // Points of one run: the first ones live inside the run, which holds
    // most glyphs whole; no run holds more than the most.
    kCharStringInlinePoints = 64,
    kCharStringMaxPoints = 1 << 26,
};

// A charstring held by its provider.
struct sCharString {
    const u8* bytes;
    i64 length;
};

class cPDFType1CharStringProvider {
public:
    u32 charStringType;

    cPDFType1CharStringProvider() : charStringType(kCharStringType2) {}
    virtual i64 GetCharStringCount() = 0;
    virtual const sCharString* GetCharString(i64 glyph) = 0;
    // The charstring of the glyph for a Unicode value (seac).
    virtual const sCharString* GetCharStringByCode(u16 code) = 0;
    virtual ~cPDFType1CharStringProvider() {}
    virtual const sCharString* GetLocalSubr(i32 number);
    virtual const sCharString* GetGlobalSubr(i32 number);

    cPDFType1CharStringProvider(const cPDFType1CharStringProvider&) = delete;
    cPDFType1CharStringProvider& operator=(const cPDFType1CharStringProvider&) = delete;
};

struct sRunPoint {
    float x;
    float y;
    u8 type;
};

// One run: the caller zeroes it (Clear), runs one charstring, reads it.
struct tCharStringRun {
    _growbuf<sRunPoint, kCharStringInlinePoints> points;
    i32 width;
    i32 verticalWidth;
    float stack[kCharStringMaxOperands];
    i32 operandCount;
    u8 pathOpen;
    float x, y;
    float startX, startY;
    i32 depth;
    i32 stemCount;
    // Not part of the charstring formats' state: the tokens run so far,
    // and the advance a Type 2 charstring gives before its first
    // stack-clearing operator (width operand seen, its value).
    i32 tokens;
    // Type 1: where hsbw and sbw place the side bearing (the accent's
    // origin inside seac), and the flex being collected.
    float originX, originY;
    u8 flexActive;
    i32 flexCount;
    float flexX[7], flexY[7];
    u8 type2WidthSeen;
    u8 type2WidthChecked;
    float type2Width;

    tCharStringRun() { Clear(); }
    void Clear();
    bool AddPoint(float x, float y, u8 type);
    // Closes an open subpath whose current point is off its start, then
    // copies the points out (a new array; null for none).
    PathPoint* TakePath(i64& count);
};

// One token. Answers the bytes used (0: invalid or incomplete).
i32 ReadCharStringOperand(const u8* bytes, i64 available, i32& value, bool& isOperator, bool allow29);
i32 ReadType2Operand(const u8* bytes, i64 available, i32& value, bool& isOperator, bool allow29);
// A CFF real after its prefix byte 30.
i32 ReadCFFReal(const u8* bytes, i64 available, float& value);

bool RunType1(cPDFType1CharStringProvider* provider, tCharStringRun& run, const u8* bytes, i64 length);
bool RunType2(cPDFType1CharStringProvider* provider, tCharStringRun& run, const u8* bytes, i64 length);

// StandardEncoding code to the Unicode value seac asks for (0: none).
u16 SeacCodeToUnicode(i32 code);
// The base and accent that seac names in its last two operands: false for
// codes it cannot name; either comes back null when the font lacks it.
bool SeacComponents(cPDFType1CharStringProvider* provider, const tCharStringRun& run, const sCharString*& base,
                    const sCharString*& accent);

// Gives a glyph the outline of a finished run through the font matrix m,
// with its ascent, descent and x extent, and an advance from the outline's
// width when neither the charstring nor the caller set one. An outline
// with points no real font has (GlyphPointsPlausible) is dropped.
void CharStringFinishGlyph(GlyphEntry& r, tCharStringRun& run, const float* m, float defaultAdvance);

// Shared pieces of both interpreters.
float CharStringCoord(float v);
// An operand as an integer (truncated): false for NaN and values beyond the
// 32-bit range, which name no subroutine, code or width.
bool CharStringInt(float v, i32& out);
void CharStringStartPath(tCharStringRun& run);
bool CharStringCloseBeforeMove(tCharStringRun& run);
bool CharStringMove(tCharStringRun& run, float x, float y);
bool CharStringLine(tCharStringRun& run, float x, float y);
bool CharStringCurve(tCharStringRun& run, float x1, float y1, float x2, float y2, float x3, float y3);

#endif
