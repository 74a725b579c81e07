/*
 * Turns charstring bytes into number and operator tokens, collects outline points in a run, and
 * converts a finished run into the points and metrics of a glyph. The interpreters read tokens,
 * keep operands and the current point in one tCharStringRun, and draw through the path helpers,
 * which wrap coordinates and append points. These helpers rely on pathOpen and the start point
 * matching the current subpath, so closing, moving and drawing have to come in that order.
 * CharStringFinishGlyph comes last, because it closes the path and copies the points out.
 */
#include "fonts/charstring/charstring.h"

#include "base/byteorder.h"
#include "base/strutil.h"
#include "fonts/glyphprovider.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// The default provider has no subroutines. Both interpreters treat a null answer as an error, so a
// charstring that calls one fails unless the provider overrides this.
const sCharString* cPDFType1CharStringProvider::GetLocalSubr(i32)
{
    return 0;
}

const sCharString* cPDFType1CharStringProvider::GetGlobalSubr(i32)
{
    return 0;
}

void tCharStringRun::Clear()
{
    points.Free();
    points.SetLimit(kCharStringMaxPoints);
    width = verticalWidth = 0;
    memset(stack, 0, sizeof(stack));
    operandCount = 0;
    pathOpen = 0;
    x = y = startX = startY = 0;
    depth = stemCount = 0;
    tokens = 0;
    originX = originY = 0;
    flexActive = 0;
    flexCount = 0;
    memset(flexX, 0, sizeof(flexX));
    memset(flexY, 0, sizeof(flexY));
    type2WidthSeen = type2WidthChecked = 0;
    type2Width = 0;
}

bool tCharStringRun::AddPoint(float px, float py, u8 type)
{
    sRunPoint* p = points.Extend(1);
    if (!p)
        return false;
    p->x = px;
    p->y = py;
    p->type = type;
    return true;
}

// The closing line is added before the count is read, so the copy includes it. pathOpen stays set,
// so call this once per run: a second call would append the closing line again.
PathPoint* tCharStringRun::TakePath(i64& count)
{
    if (pathOpen && (x != startX || y != startY))
        AddPoint(startX, startY, kPathLineTo);
    count = points.count;
    if (!points.count)
        return 0;
    PathPoint* out = new (std::nothrow) PathPoint[(size_t)points.count];
    if (!out) {
        count = 0;
        return 0;
    }
    for (i32 i = 0; i < points.count; ++i) {
        out[i].x = points.data[i].x;
        out[i].y = points.data[i].y;
        out[i].type = points.data[i].type;
    }
    return out;
}

// The order of the tests matters: 28, 29 and the escape byte have to be caught before the general
// operator range up to 31. A token cut off by the end of the bytes answers 0, like an invalid one.
i32 ReadCharStringOperand(const u8* b, i64 avail, i32& value, bool& isOperator, bool allow29)
{
    if (!b || avail < 1)
        return 0;
    const u8 b0 = b[0];
    isOperator = false;
    if (b0 == 28) {
        if (avail < 3)
            return 0;
        value = LoadBE16(b + 1);
        return 3;
    }
    // Without allow29 the byte falls through to the operator range and comes back as operator 29,
    // which the Type 2 interpreter needs for callgsubr.
    if (b0 == 29 && allow29) {
        if (avail < 5)
            return 0;
        value = (i32)LoadBE32(b + 1);
        return 5;
    }
    if (b0 == kCharStringEscape) {
        if (avail < 2 || b[1] > kCharStringMaxEscape)
            return 0;
        isOperator = true;
        value = kCharStringEscapeBase + b[1];
        return 2;
    }
    if (b0 <= 31) {
        isOperator = true;
        value = b0;
        return 1;
    }
    // One byte covers -107 to 107: byte 32 gives -107, byte 139 gives 0.
    if (b0 <= 246) {
        value = b0 - 139;
        return 1;
    }
    // Two bytes continue from there: 247 0 gives 108, and 250 255 gives 3 * 256 + 255 + 108 =
    // 1131. The next branch mirrors this for -108 down to -1131.
    if (b0 <= 250) {
        if (avail < 2)
            return 0;
        value = (b0 - 247) * 256 + b[1] + 108;
        return 2;
    }
    if (b0 <= 254) {
        if (avail < 2)
            return 0;
        value = -(b0 - 251) * 256 - b[1] - 108;
        return 2;
    }
    if (avail < 5)
        return 0;
    value = (i32)LoadBE32(b + 1);
    return 5;
}

i32 ReadType2Operand(const u8* b, i64 avail, i32& value, bool& isOperator, bool allow29)
{
    // In Type 2, byte 255 starts a 16.16 fixed-point number instead of a 32-bit integer. The upper
    // 16 bits are returned as a signed integer and all five bytes are consumed: FF 00 05 80 00
    // gives 5.
    if (b && avail >= 1 && b[0] == 255) {
        if (avail < 5)
            return 0;
        isOperator = false;
        value = (i16)LoadBE16(b + 1);
        return 5;
    }
    return ReadCharStringOperand(b, avail, value, isOperator, allow29);
}

i32 ReadCFFReal(const u8* b, i64 avail, float& value)
{
    if (!b || avail < 1)
        return 0;
    char text[48];
    i32 n = 0, nibbles = 0;
    // Each byte holds two nibbles and one is needed for the terminator, so two bytes allow three;
    // from ten bytes on the cap is 19. Only the single "e-" adds two characters, so the text needs
    // at most 21 bytes with its zero.
    const i32 limit = avail > 10 ? 19 : (i32)(2 * avail - 1);
    bool point = false, exponent = false;
    for (i64 i = 0; i < avail; ++i) {
        for (int half = 0; half < 2; ++half) {
            const u8 nib = half ? b[i] & 15 : b[i] >> 4;
            const char* add = 0;
            char digit[2] = {0, 0};
            switch (nib) {
            case 0xA:
                if (point || exponent)
                    return 0;
                point = true;
                add = ".";
                break;
            case 0xB:
            case 0xC:
                if (exponent)
                    return 0;
                exponent = true;
                add = nib == 0xB ? "e" : "e-";
                break;
            case 0xD:
                return 0;
            case 0xE:
                if (n != 0 || i != 0 || half != 0)
                    return 0;
                add = "-";
                break;
            // The terminator may sit in either half, and its byte counts as used: bytes 3A 5F
            // build "3.5" and answer 2. With no digits before it sscanf fails and value stays
            // untouched.
            case 0xF: {
                text[n] = 0;
                float v;
                if (sscanf(text, "%f", &v) != 1)
                    return 0;
                value = v;
                return (i32)(i + 1);
            }
            default:
                digit[0] = (char)('0' + nib);
                add = digit;
                break;
            }
            // The limit counts nibbles; "e-" is one.
            if (++nibbles > limit)
                return 0;
            for (const char* p = add; *p; ++p)
                text[n++] = *p;
        }
    }
    return 0;
}

// Reads the two topmost operands, so the caller must check the operand count first; both
// interpreters demand five. base and accent are written only when both codes map to a Unicode
// value.
bool SeacComponents(cPDFType1CharStringProvider* provider, const tCharStringRun& run, const sCharString*& base,
                    const sCharString*& accent)
{
    const i32 n = run.operandCount;
    i32 b, a;
    if (!CharStringInt(run.stack[n - 2], b) || !CharStringInt(run.stack[n - 1], a))
        return false;
    if (b < 32 || b > 251 || a < 32 || a > 251)
        return false;
    const u16 bu = SeacCodeToUnicode(b), au = SeacCodeToUnicode(a);
    if (!bu || !au)
        return false;
    base = provider->GetCharStringByCode(bu);
    accent = provider->GetCharStringByCode(au);
    return true;
}

// Codes 32 to 126 are returned unchanged; above that only the listed codes map. The 0 for the
// others makes SeacComponents fail, which ends the run.
u16 SeacCodeToUnicode(i32 code)
{
    if (code >= 32 && code <= 126)
        return (u16)code;
    switch (code) {
    case 161:
        return 0x00A1;
    case 162:
        return 0x00A2;
    case 163:
        return 0x00A3;
    case 164:
        return 0x2044;
    case 165:
        return 0x00A5;
    case 166:
        return 0x0192;
    case 167:
        return 0x00A7;
    case 168:
        return 0x00A4;
    case 170:
        return 0x201C;
    case 171:
        return 0x00AB;
    case 172:
        return 0x2039;
    case 173:
        return 0x203A;
    case 174:
        return 0xFB01;
    case 175:
        return 0xFB02;
    case 177:
        return 0x2013;
    case 178:
        return 0x2020;
    case 179:
        return 0x2021;
    case 180:
        return 0x00B7;
    case 182:
        return 0x00B6;
    case 183:
        return 0x2219;
    case 184:
        return 0x201A;
    case 185:
        return 0x201E;
    case 186:
        return 0x201D;
    case 187:
        return 0x00BB;
    case 188:
        return 0x22EF;
    case 189:
        return 0x2030;
    case 191:
        return 0x00BF;
    case 193:
        return 0x0300;
    case 194:
        return 0x00B4;
    case 195:
        return 0x0302;
    case 196:
        return 0x0303;
    case 197:
        return 0x00AF;
    case 198:
        return 0x02D8;
    case 199:
        return 0x02D9;
    case 200:
        return 0x00A8;
    case 202:
        return 0x00B0;
    case 203:
        return 0x00B8;
    case 205:
        return 0x02DD;
    case 206:
        return 0x02DB;
    case 207:
        return 0x02C7;
    case 208:
        return 0x2014;
    case 225:
        return 0x00C6;
    case 227:
        return 0x00AA;
    case 232:
        return 0x0141;
    case 233:
        return 0x00D8;
    case 234:
        return 0x0152;
    case 235:
        return 0x00BA;
    case 241:
        return 0x00E6;
    case 245:
        return 0x0131;
    case 248:
        return 0x0142;
    case 249:
        return 0x00F8;
    case 250:
        return 0x0153;
    case 251:
        return 0x00DF;
    default:
        return 0;
    }
}

bool CharStringInt(float v, i32& out)
{
    // The negated test also rejects NaN, for which both comparisons are false. The upper bound is
    // exclusive because 2147483647 has no exact float, and casting a value outside the range would
    // be undefined.
    if (!(v >= -2147483648.0f && v < 2147483648.0f))
        return false;
    out = (i32)v;
    return true;
}

// Undoes the unsigned reading of operand 28 after it was added to a position. A delta of -200
// arrives as 65336; from x = 100 the sum is 65436, which wraps to -100.
float CharStringCoord(float v)
{
    while (v > 32767.0f)
        v -= 65536.0f;
    return v;
}

// Has to run before the current point changes, because that point becomes the start to which the
// subpath is later closed.
void CharStringStartPath(tCharStringRun& r)
{
    if (!r.pathOpen) {
        r.startX = r.x;
        r.startY = r.y;
        r.pathOpen = 1;
    }
}

// The current point stays where drawing stopped, although the line leads back to the start: the
// move that follows is relative to that last point.
bool CharStringCloseBeforeMove(tCharStringRun& r)
{
    bool ok = true;
    if (r.pathOpen && (r.x != r.startX || r.y != r.startY))
        ok = r.AddPoint(r.startX, r.startY, kPathLineTo);
    r.pathOpen = 0;
    return ok;
}

// The path counts as open at once, but with the current point on its start, so two moves in a row
// get no closing line between them.
bool CharStringMove(tCharStringRun& r, float x, float y)
{
    r.x = CharStringCoord(x);
    r.y = CharStringCoord(y);
    r.startX = r.x;
    r.startY = r.y;
    r.pathOpen = 1;
    return r.AddPoint(r.x, r.y, kPathMoveTo);
}

bool CharStringLine(tCharStringRun& r, float x, float y)
{
    CharStringStartPath(r);
    r.x = CharStringCoord(x);
    r.y = CharStringCoord(y);
    return r.AddPoint(r.x, r.y, kPathLineTo);
}

bool CharStringCurve(tCharStringRun& r, float x1, float y1, float x2, float y2, float x3, float y3)
{
    CharStringStartPath(r);
    x1 = CharStringCoord(x1);
    y1 = CharStringCoord(y1);
    x2 = CharStringCoord(x2);
    y2 = CharStringCoord(y2);
    r.x = CharStringCoord(x3);
    r.y = CharStringCoord(y3);
    return r.AddPoint(x1, y1, kPathCubic) && r.AddPoint(x2, y2, kPathCubic) && r.AddPoint(r.x, r.y, kPathCubic);
}

void CharStringFinishGlyph(GlyphEntry& r, tCharStringRun& run, const float* m, float defaultAdvance)
{
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
    // The extent covers the cubic control points too, so it can be larger than the drawn shape.
    // The first point seeds all four values; without points they stay 0.
    for (i32 i = 0; i < run.points.count; ++i) {
        const sRunPoint& p = run.points.data[i];
        if (i == 0 || p.x < minX)
            minX = p.x;
        if (i == 0 || p.x > maxX)
            maxX = p.x;
        if (i == 0 || p.y < minY)
            minY = p.y;
        if (i == 0 || p.y > maxY)
            maxY = p.y;
    }
    // A positive setAdvance wins over the advance already in the glyph. The negated test below
    // also catches NaN. With m[0] = 0.001, an outline 500 wide and a default advance of 1, the
    // fallback is 0.5 + 0.4 = 0.9.
    if (r.setAdvance > 0)
        r.advance = r.setAdvance;
    if (!(r.advance > 0))
        r.advance = m[0] * (maxX - minX) + 0.4f * defaultAdvance;
    r.descent = minY < 0 ? -minY * m[3] : 0.0f;
    r.ascent = maxY > 0 ? maxY * m[3] : 0.0f;
    r.xMin = minX * m[0];
    // A slanted matrix shifts the top of the outline sideways by maxY * m[2]. The translation in
    // m[4] and m[5] is not part of these extents.
    r.xMax = maxX * m[0] + maxY * m[2];
    i64 count;
    PathPoint* pts = run.TakePath(count);
    for (i64 i = 0; i < count; ++i) {
        // Both coordinates are read first, since each result needs the untransformed pair.
        float x = pts[i].x, y = pts[i].y;
        pts[i].x = m[0] * x + m[2] * y + m[4];
        pts[i].y = m[1] * x + m[3] * y + m[5];
    }
    // Dropping the outline leaves the advance as computed above, so the glyph still takes up its
    // space.
    if (!GlyphPointsPlausible(pts, count)) {
        FreeGlyphBuffer(pts);
        count = 0;
        r.ascent = r.descent = r.xMin = r.xMax = 0.0f;
    }
    FreeGlyphBuffer(r.points);
    r.points = pts;
    r.pointCount = count;
}
