// The Type 2 charstring interpreter: outlines only. Hints are counted,
// arithmetic and storage operators skipped; the advance a charstring puts
// before its first stack-clearing operator is noted beside the run's
// width (which only hsbw and sbw set).
#include "fonts/charstring/charstring.h"

#include <math.h>

namespace {

// Besides the Type 2 operators the list holds Type 1 ones such as hsbw, seac, closepath and
// setcurrentpoint, so charstrings that mix them still run. Escaped operators start at 128: 12 35
// is 163, flex.
enum {
    kHstem = 1,
    kVstem = 3,
    kVmoveto = 4,
    kRlineto = 5,
    kHlineto = 6,
    kVlineto = 7,
    kRrcurveto = 8,
    kClosepath = 9,
    kCallsubr = 10,
    kReturn = 11,
    kHsbw = 13,
    kEndchar = 14,
    kCallothersubrOld = 16,
    kHstemhm = 18,
    kHintmask = 19,
    kCntrmask = 20,
    kRmoveto = 21,
    kHmoveto = 22,
    kVstemhm = 23,
    kRcurveline = 24,
    kRlinecurve = 25,
    kVvcurveto = 26,
    kHhcurveto = 27,
    kCallgsubr = 29,
    kVhcurveto = 30,
    kHvcurveto = 31,
    kDotsection = 128,
    kVstem3 = 129,
    kHstem3 = 130,
    kSeac = 134,
    kSbw = 135,
    kDiv = 140,
    kCallothersubr = 144,
    kPop = 145,
    kSetcurrentpoint = 161,
    kHflex = 162,
    kFlex = 163,
    kHflex1 = 164,
    kFlex1 = 165,
};

// Names the operators that Run passes over without effect: their operands stay on the stack. An
// operator neither listed here nor handled in Run ends the run with failure.
bool SkippedOperator(i32 op)
{
    switch (op) {
    case 128:
    case 131:
    case 132:
    case 133:
    case 136:
    case 137:
    case 138:
    case 139:
    case 141:
    case 142:
    case 143:
    case 146:
    case 148:
    case 149:
    case 150:
    case 151:
    case 152:
    case 154:
    case 155:
    case 156:
    case 157:
    case 158:
        return true;
    default:
        return false;
    }
}

// Works like the Type 1 runner: nested Run calls for subroutines and seac components share one
// run, including the stem count and the width check. Methods answer false to give up the whole
// run.
struct cRunner2 {
    cPDFType1CharStringProvider* provider;
    tCharStringRun& r;

    void Clear() { r.operandCount = 0; }

    // The width operand: an odd operand before the first stack-clearing
    // operator's own pattern.
    void NoteWidth(bool extra)
    {
        // Only the first call decides, whether or not it finds a width. Later operators may have
        // spare operands for other reasons. Callers have to call this before Clear, because the
        // width is read from the bottom of the stack.
        if (r.type2WidthChecked)
            return;
        r.type2WidthChecked = 1;
        if (extra && r.operandCount > 0) {
            r.type2WidthSeen = 1;
            // Operand 28 arrives unsigned; a width is a signed 16-bit value.
            r.type2Width = CharStringCoord(r.stack[0]);
        }
    }

    // Each pair is relative to the point before it, not to the curve's start. The sums are left
    // unwrapped here; CharStringCurve brings them into range.
    bool Curve(float d1x, float d1y, float d2x, float d2y, float d3x, float d3y)
    {
        float x1 = r.x + d1x, y1 = r.y + d1y, x2 = x1 + d2x, y2 = y1 + d2y;
        return CharStringCurve(r, x1, y1, x2, y2, x2 + d3x, y2 + d3y);
    }

    // A flex curve pair: six points, no subpath started.
    bool FlexPoints(const float* xs, const float* ys)
    {
        // xs and ys are absolute positions. The current point moves only after all six points are
        // in.
        for (int i = 0; i < 6; ++i)
            if (!r.AddPoint(CharStringCoord(xs[i]), CharStringCoord(ys[i]), kPathCubic))
                return false;
        r.x = CharStringCoord(xs[5]);
        r.y = CharStringCoord(ys[5]);
        return true;
    }

    // Handles vhcurveto and hvcurveto: four operands a curve, with the starting direction
    // switching each time. A last single operand bends the end of the final curve, which otherwise
    // arrives exactly horizontal or vertical.
    bool AlternatingCurves(bool vertical)
    {
        const float* s = r.stack;
        const i32 n = r.operandCount;
        if (n < 4)
            return false;
        // The operands are split into pairs of curves (eight each) and a remainder. 13 operands
        // give k = 1 and m = 5: one leading curve from s[0] to s[3], a pair from s[4] to s[11],
        // and s[12] as the extra.
        const i32 k = n / 8, m = n % 8;
        struct C {
            bool v;
            float d[4];
        };
        // 48 operands make at most 12 curves, so the 13 places suffice.
        C curves[kCharStringMaxOperands / 4 + 1];
        i32 count = 0;
        i32 i = 0;
        bool orient = vertical;
        float extra = 0;
        bool haveExtra = false;
        if (m == 4 || m == 5) {
            curves[count++] = {orient, {s[0], s[1], s[2], s[3]}};
            // With no pairs to follow, the fifth operand belongs to this curve. Otherwise it is
            // the last operand of all and is picked up after the loop.
            if (m == 5 && k == 0) {
                extra = s[4];
                haveExtra = true;
            }
            i = (m == 5 && k == 0) ? 5 : 4;
            orient = !orient;
        }
        for (i32 g = 0; g < k; ++g, i += 8) {
            curves[count++] = {orient, {s[i], s[i + 1], s[i + 2], s[i + 3]}};
            curves[count++] = {!orient, {s[i + 4], s[i + 5], s[i + 6], s[i + 7]}};
        }
        // Nine operands take this path: two curves, then s[8] as the extra.
        if (n % 4 == 1 && !haveExtra && k > 0) {
            extra = s[n - 1];
            haveExtra = true;
        }
        for (i32 c = 0; c < count; ++c) {
            const C& q = curves[c];
            // Only the final curve receives the extra. One that starts vertically ends
            // horizontally, so there it is the missing dy; in the other direction it is the
            // missing dx.
            float e = (c == count - 1 && haveExtra) ? extra : 0;
            bool ok = q.v ? Curve(0, q.d[0], q.d[1], q.d[2], q.d[3], e) : Curve(q.d[0], 0, q.d[1], q.d[2], e, q.d[3]);
            if (!ok)
                return false;
        }
        Clear();
        return true;
    }

    // Runs the base glyph, then the accent from (adx, ady). Unlike in the Type 1 runner, asb is
    // not used: hsbw leaves the current point alone here, so the accent's first relative move
    // counts straight from that offset. Run has checked for five operands.
    bool Seac(i32 depth)
    {
        const i32 n = r.operandCount;
        const sCharString *base = 0, *accent = 0;
        if (!SeacComponents(provider, r, base, accent))
            return false;
        const float adx = r.stack[n - 4], ady = r.stack[n - 3];
        // The offsets are already copied, so the stack can be emptied for the component
        // charstrings, which share it.
        Clear();
        if (!base || !accent)
            return true;
        if (depth + 1 > kCharStringMaxDepth)
            return false;
        r.depth = depth + 1;
        if (!Run(base->bytes, base->length))
            return false;
        r.x = CharStringCoord(adx);
        r.y = CharStringCoord(ady);
        if (!Run(accent->bytes, accent->length))
            return false;
        r.depth = depth;
        Clear();
        return true;
    }

    // Executes one charstring or subroutine. Numbers pile up on the stack until an operator uses
    // them, and n keeps the count from before the operator. Moves take their operands from the
    // top, so a width lying at the bottom does not disturb them.
    bool Run(const u8* bytes, i64 length)
    {
        i64 p = 0;
        while (p < length) {
            if (++r.tokens > kCharStringMaxTokens)
                return false;
            i32 v;
            bool op;
            // Passing false makes byte 29 arrive as an operator, callgsubr, not as the start of a
            // 32-bit number.
            const i32 used = ReadType2Operand(bytes + p, length - p, v, op, false);
            if (!used)
                return false;
            p += used;
            if (!op) {
                if (r.operandCount >= kCharStringMaxOperands)
                    return false;
                r.stack[r.operandCount++] = (float)v;
                continue;
            }
            const i32 n = r.operandCount;
            float* s = r.stack;
            switch (v) {
            // Each stem hint takes two operands, so an odd count means a width lies below them:
            // five operands are a width and two stems. The stems are counted only because the
            // length of the hint masks depends on them.
            case kHstem:
            case kVstem:
            case kHstemhm:
            case kVstemhm:
                NoteWidth(n % 2 == 1);
                r.stemCount += n / 2;
                Clear();
                break;
            case kHintmask:
            case kCntrmask: {
                NoteWidth(n % 2 == 1);
                // Operands still on the stack here are stem hints given without their own
                // operator. They must be counted before the mask length is worked out.
                r.stemCount += n / 2;
                Clear();
                // The mask has one bit for each stem, rounded up to whole bytes: 9 stems need (9 +
                // 7) / 8 = 2. It has to be skipped exactly, or its bits would be read as tokens.
                const i64 maskBytes = ((i64)r.stemCount + 7) / 8;
                if (maskBytes > length - p)
                    return false;
                p += maskBytes;
                break;
            }
            case kRmoveto:
                if (n < 2)
                    return false;
                NoteWidth(n > 2);
                // Closing leaves the current point unchanged, so the new position still counts
                // from the last drawn point.
                if (!CharStringCloseBeforeMove(r) || !CharStringMove(r, r.x + s[n - 2], r.y + s[n - 1]))
                    return false;
                Clear();
                break;
            case kHmoveto:
            case kVmoveto:
                if (n < 1)
                    return false;
                NoteWidth(n > 1);
                if (!CharStringCloseBeforeMove(r) ||
                    !CharStringMove(r, v == kHmoveto ? r.x + s[n - 1] : r.x, v == kVmoveto ? r.y + s[n - 1] : r.y))
                    return false;
                Clear();
                break;
            case kRlineto: {
                if (n < 2)
                    return false;
                // An odd operand at the bottom is skipped: with five, the lines use s[1], s[2] and
                // s[3], s[4].
                const i32 o = n % 2;
                for (i32 i = 0; i < n / 2; ++i)
                    if (!CharStringLine(r, r.x + s[o + 2 * i], r.y + s[o + 2 * i + 1]))
                        return false;
                Clear();
                break;
            }
            case kHlineto:
            case kVlineto: {
                if (n < 1)
                    return false;
                bool horizontal = v == kHlineto;
                // The direction flips after each operand, so three operands of hlineto draw
                // horizontal, vertical, horizontal.
                for (i32 i = 0; i < n; ++i) {
                    if (!CharStringLine(r, horizontal ? r.x + s[i] : r.x, horizontal ? r.y : r.y + s[i]))
                        return false;
                    horizontal = !horizontal;
                }
                Clear();
                break;
            }
            case kRrcurveto: {
                if (n < 6)
                    return false;
                // Starting at the remainder aligns the curves with the top of the stack: 13
                // operands skip s[0] and draw from s[1] and s[7].
                for (i32 o = n % 6; o + 6 <= n; o += 6)
                    if (!Curve(s[o], s[o + 1], s[o + 2], s[o + 3], s[o + 4], s[o + 5]))
                        return false;
                Clear();
                break;
            }
            case kRcurveline: {
                if (n < 8 || n % 6 < 2)
                    return false;
                // Two operands are kept for the closing line and surplus ones at the bottom are
                // skipped. With 15, o starts at 1, the curves use s[1] to s[12], and the line uses
                // s[13] and s[14].
                i32 o = n % 6 - 2;
                for (i32 c = 0; c < n / 6; ++c, o += 6)
                    if (!Curve(s[o], s[o + 1], s[o + 2], s[o + 3], s[o + 4], s[o + 5]))
                        return false;
                if (!CharStringLine(r, r.x + s[o], r.y + s[o + 1]))
                    return false;
                Clear();
                break;
            }
            case kRlinecurve: {
                if (n < 8 || n % 2)
                    return false;
                i32 o = 0;
                // The last six operands are reserved for the curve. With ten, lines are drawn at o
                // = 0 and 2, and the curve starts at s[4].
                for (; o + 6 < n; o += 2)
                    if (!CharStringLine(r, r.x + s[o], r.y + s[o + 1]))
                        return false;
                if (!Curve(s[o], s[o + 1], s[o + 2], s[o + 3], s[o + 4], s[o + 5]))
                    return false;
                Clear();
                break;
            }
            case kVvcurveto:
            case kHhcurveto: {
                if (n < 4)
                    return false;
                const i32 rest = n % 4;
                // The odd operand is the first control point's offset across the main direction.
                // No outline point is added for the shift, so in an open path the curve still
                // begins at the last point. From (0, 0), hhcurveto with 5 10 20 30 40 gives (10,
                // 5), (30, 35) and (70, 35).
                if (rest == 1) {
                    if (v == kVvcurveto)
                        r.x = CharStringCoord(r.x + s[0]);
                    else
                        r.y = CharStringCoord(r.y + s[0]);
                }
                for (i32 o = rest; o + 4 <= n; o += 4) {
                    bool ok = v == kVvcurveto ? Curve(0, s[o], s[o + 1], s[o + 2], 0, s[o + 3])
                                              : Curve(s[o], 0, s[o + 1], s[o + 2], s[o + 3], 0);
                    if (!ok)
                        return false;
                }
                Clear();
                break;
            }
            case kVhcurveto:
            case kHvcurveto:
                if (!AlternatingCurves(v == kVhcurveto))
                    return false;
                break;
            // Twelve operands are the six point offsets. The thirteenth, the flex depth, is not
            // used: the two curves are drawn whatever its value.
            case kFlex: {
                if (n != 13)
                    return false;
                float xs[6], ys[6], x = r.x, y = r.y;
                for (int i = 0; i < 6; ++i) {
                    x += s[2 * i];
                    y += s[2 * i + 1];
                    xs[i] = x;
                    ys[i] = y;
                }
                if (!FlexPoints(xs, ys))
                    return false;
                Clear();
                break;
            }
            // Only one operand is vertical; the curve pair leaves the starting height and returns
            // to it. From (0, 0), the operands 10 20 5 30 30 20 10 give (10, 0), (30, 5), (60, 5),
            // (90, 5), (110, 0) and (120, 0).
            case kHflex: {
                if (n != 7)
                    return false;
                const float y0 = r.y;
                float xs[6], ys[6];
                xs[0] = r.x + s[0], ys[0] = r.y;
                xs[1] = xs[0] + s[1], ys[1] = ys[0] + s[2];
                xs[2] = xs[1] + s[3], ys[2] = ys[1];
                xs[3] = xs[2] + s[4], ys[3] = ys[2];
                xs[4] = xs[3] + s[5], ys[4] = y0;
                xs[5] = xs[4] + s[6], ys[5] = y0;
                if (!FlexPoints(xs, ys))
                    return false;
                Clear();
                break;
            }
            // Here the outer control points may be off the starting height as well. The last point
            // is set to y0 directly, so its one operand is horizontal.
            case kHflex1: {
                if (n != 9)
                    return false;
                const float y0 = r.y;
                float xs[6], ys[6];
                xs[0] = r.x + s[0], ys[0] = r.y + s[1];
                xs[1] = xs[0] + s[2], ys[1] = ys[0] + s[3];
                xs[2] = xs[1] + s[4], ys[2] = ys[1];
                xs[3] = xs[2] + s[5], ys[3] = ys[2];
                xs[4] = xs[3] + s[6], ys[4] = ys[3] + s[7];
                xs[5] = xs[4] + s[8], ys[5] = y0;
                if (!FlexPoints(xs, ys))
                    return false;
                Clear();
                break;
            }
            case kFlex1: {
                if (n != 11)
                    return false;
                const float x0 = r.x, y0 = r.y;
                float xs[6], ys[6], x = r.x, y = r.y;
                for (int i = 0; i < 5; ++i) {
                    x += s[2 * i];
                    y += s[2 * i + 1];
                    xs[i] = x;
                    ys[i] = y;
                }
                // The last operand is a single offset along the longer direction of the first five
                // points; the other coordinate returns to its start. With a distance of 100 across
                // and 3 up, s[10] extends x and y goes back to y0. A tie counts as horizontal.
                const float dx = fabsf(xs[4] - x0), dy = fabsf(ys[4] - y0);
                if (dy <= dx) {
                    xs[5] = xs[4] + s[10];
                    ys[5] = y0;
                } else {
                    xs[5] = x0;
                    ys[5] = ys[4] + s[10];
                }
                if (!FlexPoints(xs, ys))
                    return false;
                Clear();
                break;
            }
            case kClosepath:
                if (r.pathOpen) {
                    if (!r.AddPoint(r.startX, r.startY, kPathLineTo))
                        return false;
                    r.pathOpen = 0;
                }
                break;
            case kCallsubr:
            case kCallgsubr: {
                i32 k;
                // The number is wrapped before use: 65000 from operand 28 means 65000 - 65536 =
                // -536. It goes to the provider as written, with no subroutine bias added here.
                if (n < 1 || r.depth > kCharStringMaxDepth - 1 || !CharStringInt(CharStringCoord(s[n - 1]), k))
                    return false;
                // As a width: a subroutine number below -1131 written with
                // operand 28 is negative, not that value plus 65536.
                const sCharString* sub = v == kCallsubr ? provider->GetLocalSubr(k) : provider->GetGlobalSubr(k);
                if (!sub)
                    return false;
                // The number is taken off first, so the subroutine works on the operands below it
                // and can leave results for its caller.
                --r.operandCount;
                ++r.depth;
                if (!Run(sub->bytes, sub->length))
                    return false;
                --r.depth;
                break;
            }
            case kReturn:
                return true;
            case kEndchar:
                // A single operand, or one below a group of four, is a width. This is the last
                // chance to note it in a glyph that draws nothing.
                NoteWidth(n == 1 || n == 5);
                break;
            case kCallothersubrOld:
            case kCallothersubr:
                Clear();
                break;
            case kVstem3:
            case kHstem3:
                if (n < 6)
                    return false;
                Clear();
                break;
            // Only the width is kept. The side bearing is dropped without moving the current
            // point, and operands below these two stay on the stack. The same holds for sbw and
            // its four.
            case kHsbw:
                if (n < 2 || !CharStringInt(s[n - 1], r.width))
                    return false;
                r.operandCount -= 2;
                break;
            case kSbw:
                if (n < 4 || !CharStringInt(s[n - 2], r.width) || !CharStringInt(s[n - 1], r.verticalWidth))
                    return false;
                r.operandCount -= 4;
                break;
            case kSeac:
                if (n < 5 || !Seac(r.depth))
                    return false;
                break;
            case kDiv:
                if (n < 2 || s[n - 1] == 0)
                    return false;
                s[n - 2] /= s[n - 1];
                --r.operandCount;
                break;
            // As in the Type 1 runner, a fixed 3 stands in for the result of the call to another
            // subroutine, whose operands were discarded.
            case kPop:
                if (r.operandCount >= kCharStringMaxOperands)
                    return false;
                r.stack[r.operandCount++] = 3;
                break;
            case kSetcurrentpoint:
                if (n < 2)
                    return false;
                r.x = s[n - 2];
                r.y = s[n - 1];
                r.operandCount -= 2;
                break;
            default:
                if (SkippedOperator(v))
                    break;
                return false;
            }
        }
        return true;
    }
};

} // namespace

// Has the same contract as RunType1: an empty charstring succeeds, and the caller provides a
// cleared run.
bool RunType2(cPDFType1CharStringProvider* provider, tCharStringRun& run, const u8* bytes, i64 length)
{
    if (length <= 0)
        return true;
    if (!provider || !bytes)
        return false;
    cRunner2 runner{provider, run};
    return runner.Run(bytes, length);
}
