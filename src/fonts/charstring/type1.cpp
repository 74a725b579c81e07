// The Type 1 charstring interpreter.
#include "fonts/charstring/charstring.h"

namespace {

// The values are those ReadCharStringOperand answers for operators: one-byte operators keep their
// number, and escaped ones start at 128, so the bytes 12 6 arrive as 134, seac. The flex numbers
// are a separate set, compared with an operand of callothersubr.
enum {
    kT1Hstem = 1,
    kT1Vstem = 3,
    kT1Vmoveto = 4,
    kT1Rlineto = 5,
    kT1Hlineto = 6,
    kT1Vlineto = 7,
    kT1Rrcurveto = 8,
    kT1Closepath = 9,
    kT1Callsubr = 10,
    kT1Return = 11,
    kT1Hsbw = 13,
    kT1Endchar = 14,
    kT1Rmoveto = 21,
    kT1Hmoveto = 22,
    kT1Vhcurveto = 30,
    kT1Hvcurveto = 31,
    kT1Dotsection = 128,
    kT1Vstem3 = 129,
    kT1Hstem3 = 130,
    kT1Seac = 134,
    kT1Sbw = 135,
    kT1Div = 140,
    kT1Callothersubr = 144,
    kT1Pop = 145,
    kT1Setcurrentpoint = 161,
    // Other-subroutines of the flex mechanism.
    kFlexEnd = 0,
    kFlexStart = 1,
    kFlexPoint = 2,
};

// Keeps nothing of its own but the provider and a reference to the run. Subroutines and seac
// components are executed by calling Run again on the same run, so operands, current point, open
// path and token count carry over between levels. Once a method answers false, the whole run is
// given up, and depth is not restored.
struct cRunner {
    cPDFType1CharStringProvider* provider;
    tCharStringRun& r;

    bool Push(float v)
    {
        if (r.operandCount >= kCharStringMaxOperands)
            return false;
        r.stack[r.operandCount++] = v;
        return true;
    }
    void ClearStack() { r.operandCount = 0; }

    // A move; inside a flex it only records the reference point.
    bool MoveTo(float x, float y)
    {
        if (r.flexActive) {
            r.x = CharStringCoord(x);
            r.y = CharStringCoord(y);
            // Further points are counted but not stored, so the arrays cannot overflow and the
            // flex end sees a count other than 7.
            if (r.flexCount < 7) {
                r.flexX[r.flexCount] = r.x;
                r.flexY[r.flexCount] = r.y;
            }
            ++r.flexCount;
            return true;
        }
        // Closing has to come before the move, which overwrites the start point the closing line
        // leads to.
        if (!CharStringCloseBeforeMove(r))
            return false;
        return CharStringMove(r, x, y);
    }

    // Carries out the two flex calls that matter for the outline and drops the operands of every
    // call. Between flex start and flex end, the moves of the charstring are gathered by MoveTo
    // instead of opening subpaths. A number that is missing or not convertible becomes -1, which
    // matches neither case.
    bool OtherSubr()
    {
        // arguments... count number callothersubr
        const i32 n = r.operandCount;
        i32 number = -1;
        if (n < 1 || !CharStringInt(r.stack[n - 1], number))
            number = -1;
        if (number == kFlexStart) {
            r.flexActive = 1;
            r.flexCount = 0;
        } else if (number == kFlexEnd && r.flexActive) {
            // Seven points: the reference point and two curves.
            r.flexActive = 0;
            // Index 0, the reference point, is not drawn. Each move was relative to the one
            // before, so its offset is already contained in point 1. With any other count nothing
            // is drawn and the run goes on.
            if (r.flexCount == 7) {
                if (!CharStringCurve(r, r.flexX[1], r.flexY[1], r.flexX[2], r.flexY[2], r.flexX[3], r.flexY[3]) ||
                    !CharStringCurve(r, r.flexX[4], r.flexY[4], r.flexX[5], r.flexY[5], r.flexX[6], r.flexY[6]))
                    return false;
            }
        }
        ClearStack();
        return true;
    }

    // Draws an accented glyph from two others. The operands are asb, adx, ady, base code and
    // accent code; Run has checked that there are five. They are copied out before the stack is
    // cleared, because the component charstrings use the same stack.
    bool Seac(i32 depth)
    {
        const i32 n = r.operandCount;
        const sCharString *base = 0, *accent = 0;
        if (!SeacComponents(provider, r, base, accent))
            return false;
        const float asb = r.stack[n - 5], adx = r.stack[n - 4], ady = r.stack[n - 3];
        ClearStack();
        // A component the font lacks is no error: the run goes on without either part.
        if (!base || !accent)
            return true;
        if (depth + 1 > kCharStringMaxDepth)
            return false;
        r.depth = depth + 1;
        if (!Run(base->bytes, base->length))
            return false;
        r.depth = depth;
        // The base's last subpath is closed here, while the current point still belongs to it; the
        // accent's position is set further down.
        if (r.pathOpen && (r.x != r.startX || r.y != r.startY))
            if (!r.AddPoint(r.startX, r.startY, kPathLineTo))
                return false;
        // The accent's side bearing counts from its origin, the base's
        // origin moved by (adx - asb, ady); the width stays the base's.
        const i32 width = r.width, vwidth = r.verticalWidth;
        // With asb = 50 and adx = 200 the origin is 150; an accent whose own hsbw gives a side
        // bearing of 50 then starts at x = 200.
        r.originX = adx - asb;
        r.originY = ady;
        // This position holds only for an accent without hsbw or sbw, since both set the current
        // point from the origin.
        r.x = CharStringCoord(adx);
        r.y = CharStringCoord(ady);
        if (depth + 1 > kCharStringMaxDepth)
            return false;
        r.depth = depth + 1;
        if (!Run(accent->bytes, accent->length))
            return false;
        r.depth = depth;
        r.originX = r.originY = 0;
        // The accent's hsbw has overwritten the width, so the values saved after the base are put
        // back.
        r.width = width;
        r.verticalWidth = vwidth;
        ClearStack();
        return true;
    }

    // Executes one charstring or subroutine, pushing numbers until an operator uses them. Reaching
    // the end of the bytes counts as success, with or without a return operator. n and s are taken
    // before each operator, so n still holds the old count after ClearStack.
    bool Run(const u8* bytes, i64 length)
    {
        i64 p = 0;
        while (p < length) {
            if (++r.tokens > kCharStringMaxTokens)
                return false;
            i32 v;
            bool op;
            const i32 used = ReadCharStringOperand(bytes + p, length - p, v, op, false);
            if (!used)
                return false;
            p += used;
            if (!op) {
                if (!Push((float)v))
                    return false;
                continue;
            }
            const i32 n = r.operandCount;
            const float* s = r.stack;
            switch (v) {
            // Hints have no effect on the outline. Endchar closes nothing either: a subpath left
            // open is closed by TakePath.
            case kT1Hstem:
            case kT1Vstem:
            case kT1Dotsection:
            case kT1Endchar:
                ClearStack();
                break;
            case kT1Vstem3:
            case kT1Hstem3:
                if (n < 6)
                    return false;
                ClearStack();
                break;
            case kT1Rmoveto:
                if (n < 2 || !MoveTo(r.x + s[n - 2], r.y + s[n - 1]))
                    return false;
                ClearStack();
                break;
            case kT1Hmoveto:
                if (n < 1 || !MoveTo(r.x + s[n - 1], r.y))
                    return false;
                ClearStack();
                break;
            case kT1Vmoveto:
                if (n < 1 || !MoveTo(r.x, r.y + s[n - 1]))
                    return false;
                ClearStack();
                break;
            case kT1Rlineto:
                if (n < 2 || !CharStringLine(r, r.x + s[0], r.y + s[1]))
                    return false;
                ClearStack();
                break;
            case kT1Hlineto:
                if (n < 1 || !CharStringLine(r, r.x + s[0], r.y))
                    return false;
                ClearStack();
                break;
            case kT1Vlineto:
                if (n < 1 || !CharStringLine(r, r.x, r.y + s[0]))
                    return false;
                ClearStack();
                break;
            case kT1Rrcurveto: {
                if (n < 6)
                    return false;
                float x1 = r.x + s[0], y1 = r.y + s[1], x2 = x1 + s[2], y2 = y1 + s[3];
                if (!CharStringCurve(r, x1, y1, x2, y2, x2 + s[4], y2 + s[5]))
                    return false;
                ClearStack();
                break;
            }
            // The curve leaves vertically and arrives horizontally. From (0, 0), the operands 10
            // 20 30 40 give (0, 10), (20, 40) and (60, 40). The next case is the reverse and gives
            // (10, 0), (30, 30) and (30, 70).
            case kT1Vhcurveto: {
                if (n < 4)
                    return false;
                float x1 = r.x, y1 = r.y + s[0], x2 = x1 + s[1], y2 = y1 + s[2];
                if (!CharStringCurve(r, x1, y1, x2, y2, x2 + s[3], y2))
                    return false;
                ClearStack();
                break;
            }
            case kT1Hvcurveto: {
                if (n < 4)
                    return false;
                float x1 = r.x + s[0], y1 = r.y, x2 = x1 + s[1], y2 = y1 + s[2];
                if (!CharStringCurve(r, x1, y1, x2, y2, x2, y2 + s[3]))
                    return false;
                ClearStack();
                break;
            }
            // The current point is left alone, so the next move counts from the last drawn point.
            // With pathOpen cleared, that move adds no second closing line, and a line without a
            // move starts a new subpath at the current point.
            case kT1Closepath:
                if (r.pathOpen) {
                    if (!r.AddPoint(r.startX, r.startY, kPathLineTo))
                        return false;
                    r.pathOpen = 0;
                }
                ClearStack();
                break;
            case kT1Hsbw:
                // The glyph starts at its side bearing.
                if (n < 2 || !CharStringInt(s[n - 1], r.width))
                    return false;
                // Only the current point is set; no outline point is added until a move or a
                // drawing operator follows.
                r.x = CharStringCoord(r.originX + s[n - 2]);
                r.y = CharStringCoord(r.originY);
                ClearStack();
                break;
            case kT1Sbw:
                if (n < 4 || !CharStringInt(s[n - 2], r.width) || !CharStringInt(s[n - 1], r.verticalWidth))
                    return false;
                r.x = CharStringCoord(r.originX + s[n - 4]);
                r.y = CharStringCoord(r.originY + s[n - 3]);
                ClearStack();
                break;
            case kT1Callsubr: {
                i32 k;
                // The depth may reach 10 but not pass it, which also stops a subroutine that calls
                // itself.
                if (n < 1 || r.depth > kCharStringMaxDepth - 1 || !CharStringInt(s[n - 1], k))
                    return false;
                const sCharString* sub = provider->GetLocalSubr(k);
                if (!sub)
                    return false;
                // The number is removed before the call, so the subroutine finds its own arguments
                // on top of the stack.
                --r.operandCount;
                ++r.depth;
                if (!Run(sub->bytes, sub->length))
                    return false;
                --r.depth;
                break;
            }
            // Leaves only this level; the caller lowers the depth and goes on after its callsubr.
            case kT1Return:
                return true;
            case kT1Seac:
                if (n < 5 || !Seac(r.depth))
                    return false;
                break;
            // Division is how a charstring states fractions: 5 2 div leaves 2.5 on the stack.
            case kT1Div:
                if (n < 2 || r.stack[n - 1] == 0)
                    return false;
                r.stack[n - 2] /= r.stack[n - 1];
                --r.operandCount;
                break;
            case kT1Callothersubr:
                if (!OtherSubr())
                    return false;
                break;
            // The PostScript stack is not modelled, so each pop delivers 3. In the hint
            // replacement sequence, where callsubr follows the pop, this selects subroutine 3.
            // After a flex, setcurrentpoint discards the popped values.
            case kT1Pop:
                if (!Push(3))
                    return false;
                break;
            // The operands are ignored because the current point already stands on the last flex
            // point.
            case kT1Setcurrentpoint:
                if (n < 2)
                    return false;
                ClearStack();
                break;
            default:
                return false;
            }
        }
        return true;
    }
};

} // namespace

// An empty charstring succeeds without drawing, even with null bytes, because the length is tested
// first. The run is not cleared here, and after a failure it still holds the points gathered so
// far.
bool RunType1(cPDFType1CharStringProvider* provider, tCharStringRun& run, const u8* bytes, i64 length)
{
    if (length <= 0)
        return true;
    if (!provider || !bytes)
        return false;
    cRunner runner{provider, run};
    return runner.Run(bytes, length);
}
