// kvtool raster: runs a drawing script against a draw target and writes
// the target as PAM. One command a line, '#' starts a comment; the first
// command is `target W H 8|32|64`. `path` reads `x y type` lines up to
// `end`; `fill` and `stroke` act on the last path. Relative file names are
// taken from the script's folder.
#include "command.h"
#include "files.h"
#include "pam.h"

#include "raster/clipcontrol.h"
#include "raster/drawtarget.h"
#include "raster/image/maskdraw.h"
#include "raster/matrix.h"
#include "raster/path/pen.h"
#include "raster/path/scanfill.h"
#include "raster/stroke/stroke.h"
#include "raster/stroke/strokejoin.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Largest target the tool makes, in pixels.
const long long kMaxTargetPixels = 1LL << 26;

// A decoded picture or mask. ReadPicture fills the one vector that matches depth and leaves the
// other two empty, so a reader must look at depth before it takes a pointer from p8, p32 or p64.
// Rows run from the top with no padding between them: pixel (x, y) is at y * width + x.
struct Picture {
    int width = 0, height = 0;
    int depth = 0; // 8, 32 or 64 bits a pixel
    std::vector<uint8_t> p8;
    std::vector<uint32_t> p32;
    std::vector<uint64_t> p64;
};

// Netpbm header tokens: whitespace-separated, '#' comments to the end of
// the line.
struct HeaderReader {
    // A reference, not a copy: the bytes have to outlive the reader, and pos indexes into them.
    const std::string& s;
    size_t pos = 0;
    explicit HeaderReader(const std::string& bytes) : s(bytes) {}
    // Skips space and comments, then collects up to the next whitespace, which it leaves unread.
    // Callers depend on that: after the last header token pos stands on the single separator byte
    // in front of the pixel data. False means the bytes ended before a token began.
    bool Token(std::string& out)
    {
        out.clear();
        while (pos < s.size()) {
            char c = s[pos];
            if (c == '#') {
                while (pos < s.size() && s[pos] != '\n')
                    ++pos;
            } else if (isspace((unsigned char)c)) {
                ++pos;
            } else {
                break;
            }
        }
        // A '#' inside a token does not start a comment here; it is tested only between tokens.
        while (pos < s.size() && !isspace((unsigned char)s[pos]))
            out += s[pos++];
        return !out.empty();
    }
    bool Number(long long& v)
    {
        std::string t;
        if (!Token(t))
            return false;
        char* end = 0;
        v = strtoll(t.c_str(), &end, 10);
        // The whole token must be digits as far as strtoll is concerned, so "12x" fails, and so
        // does a negative number.
        return *end == 0 && v >= 0;
    }
};

// Bounds the area rather than each side: 8192 x 8192 is exactly 1 << 26 and passes, 8193 x 8192
// does not. Used for script targets and for pictures read from files, so both obey the same limit.
bool SizeOk(long long w, long long h)
{
    return w > 0 && h > 0 && w * h <= kMaxTargetPixels;
}

// P5 (gray), P6 (RGB) and P7 (GRAYSCALE, RGB, RGB_ALPHA) with 8- or 16-bit
// samples. Gray becomes an 8-bit picture, colour a 32-bit one with 8-bit
// samples and a 64-bit one with 16-bit samples.
bool ReadPicture(const std::string& path, Picture& pic, std::string& error)
{
    std::string bytes;
    if (!kvReadFile(path, bytes)) {
        error = "cannot read " + path;
        return false;
    }
    HeaderReader hr(bytes);
    std::string magic;
    long long w = 0, h = 0, depth = 0, maxval = 0;
    std::string tupl;
    if (!hr.Token(magic)) {
        error = path + ": not a netpbm file";
        return false;
    }
    if (magic == "P5" || magic == "P6") {
        if (!hr.Number(w) || !hr.Number(h) || !hr.Number(maxval)) {
            error = path + ": bad header";
            return false;
        }
        depth = magic == "P5" ? 1 : 3;
        // Exactly one whitespace byte separates the maximum value from the samples. Skipping more
        // would swallow samples whose value happens to be a space or newline code.
        ++hr.pos;
    } else if (magic == "P7") {
        std::string t;
        // P7 fields come in any order and a repeated field takes its last value. A field that
        // never appears stays 0 and is caught by the size, depth and maximum check after the
        // header.
        for (;;) {
            if (!hr.Token(t)) {
                error = path + ": header without ENDHDR";
                return false;
            }
            if (t == "ENDHDR")
                break;
            std::string v;
            // Handled ahead of the numeric fields because its value is a word. The pixel layout
            // below is chosen by DEPTH.
            if (t == "TUPLTYPE") {
                if (!hr.Token(tupl))
                    return error = path + ": bad TUPLTYPE", false;
                continue;
            }
            long long n;
            if (!hr.Number(n)) {
                error = path + ": bad header field " + t;
                return false;
            }
            if (t == "WIDTH")
                w = n;
            else if (t == "HEIGHT")
                h = n;
            else if (t == "DEPTH")
                depth = n;
            else if (t == "MAXVAL")
                maxval = n;
            else {
                error = path + ": unknown header field " + t;
                return false;
            }
        }
        // The same single separator byte as for P5 and P6, here the newline after ENDHDR.
        ++hr.pos;
    } else {
        error = path + ": not a P5, P6 or P7 file";
        return false;
    }
    if (!SizeOk(w, h) || (depth != 1 && depth != 3 && depth != 4) || maxval < 1 || maxval > 65535) {
        error = path + ": unsupported size, depth or maximum value";
        return false;
    }
    // Netpbm stores a sample in two bytes, high byte first, as soon as the maximum value exceeds
    // 255.
    const int bps = maxval > 255 ? 2 : 1;
    if (depth == 1 && bps == 2) {
        error = path + ": 16-bit gray is not supported";
        return false;
    }
    // With the limits checked above this is at most (1 << 26) * 4 * 2 = 1 << 29 bytes.
    const size_t need = (size_t)(w * h * depth * bps);
    // Stepping over the separator can put pos one past the end when the file stops right after its
    // header. The first test catches that before the unsigned subtraction could wrap to a huge
    // size.
    if (bytes.size() < hr.pos || bytes.size() - hr.pos < need) {
        error = path + ": truncated pixel data";
        return false;
    }
    const uint8_t* d = (const uint8_t*)bytes.data() + hr.pos;
    // The index counts samples, not bytes or pixels: channel c of pixel i is sample i * depth + c.
    auto sample = [&](size_t i) -> uint32_t {
        uint32_t v = bps == 2 ? ((uint32_t)d[2 * i] << 8) | d[2 * i + 1] : d[i];
        // Scaled to the full 8- or 16-bit range.
        uint32_t full = bps == 2 ? 65535 : 255;
        // The product is taken in 64 bits because 65535 * 65535 is close to the 32-bit limit and
        // the quotient truncates. With a maximum of 15, a sample of 7 becomes 7 * 255 / 15 = 119.
        return (uint32_t)((uint64_t)v * full / (uint64_t)maxval);
    };
    pic.width = (int)w;
    pic.height = (int)h;
    const size_t n = (size_t)(w * h);
    if (depth == 1) {
        pic.depth = 8;
        pic.p8.resize(n);
        for (size_t i = 0; i < n; ++i)
            pic.p8[i] = (uint8_t)sample(i);
        return true;
    }
    if (bps == 1) {
        pic.depth = 32;
        pic.p32.resize(n);
        for (size_t i = 0; i < n; ++i) {
            uint32_t r = sample(i * depth), g = sample(i * depth + 1), b = sample(i * depth + 2);
            // RGB without alpha is made opaque.
            uint32_t a = depth == 4 ? sample(i * depth + 3) : 255;
            // Alpha is in the top byte and blue in the lowest: opaque r=255, g=128, b=0 gives
            // 0xFFFF8000.
            pic.p32[i] = (a << 24) | (r << 16) | (g << 8) | b;
        }
        return true;
    }
    pic.depth = 64;
    pic.p64.resize(n);
    for (size_t i = 0; i < n; ++i) {
        uint64_t r = sample(i * depth), g = sample(i * depth + 1), b = sample(i * depth + 2);
        uint64_t a = depth == 4 ? sample(i * depth + 3) : 65535;
        // The channel order differs from the 32-bit case: red is in the low 16 bits and blue above
        // green. Opaque full red is 0xFFFF00000000FFFF.
        pic.p64[i] = r | (g << 16) | (b << 32) | (a << 48);
    }
    return true;
}

// The state that lasts from one script line to the next. The target is built on the address of
// clip and on the data pointer of one pixel vector, so a Script has to stay where it is and its
// pixel vector must not be resized once MakeTarget has run; that is why it is passed by reference.
struct Script {
    int depth = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> p8;
    std::vector<uint32_t> p32;
    std::vector<uint64_t> p64;
    cClipControl clip;
    cRasterDrawTarget* target = nullptr;
    // Kept in full width and narrowed at each draw, so an 8-bit target uses the low 8 bits: 0x1234
    // draws as 0x34.
    uint64_t colour = 0;
    // Until a matrix command is given, masks and images are drawn with a null matrix instead of
    // the identity.
    bool haveMatrix = false;
    sMatrix2x3 matrix = kIdentityMatrix2x3;
    std::string folder;
    std::vector<PathPoint> path;
    // True between a path command and its end line; RunCommand then reads lines as points.
    bool inPath = false;

    // The destructor body runs before the members are destroyed, so the target goes while its clip
    // and pixels still exist.
    ~Script() { delete target; }
};

// Accepts a token only if strtod uses it up. The empty test is needed because strtod on "" also
// stops at the terminator. errno is cleared first, since strtod sets it on a range error but does
// not reset it on success.
bool ParseFloat(const std::string& s, float& out)
{
    char* end = 0;
    errno = 0;
    double v = strtod(s.c_str(), &end);
    if (s.empty() || *end || errno == ERANGE)
        return false;
    out = (float)v;
    return true;
}

// The same rules as ParseFloat for decimal integers. The output is written even when the result is
// false, so callers may use it only after true.
bool ParseInt(const std::string& s, long long& out)
{
    char* end = 0;
    errno = 0;
    out = strtoll(s.c_str(), &end, 10);
    return !s.empty() && !*end && errno != ERANGE;
}

bool ParseHex(const std::string& s, uint64_t& out)
{
    std::string t = s;
    // The prefix is removed before the length test, so "0x" followed by 16 digits is still
    // accepted. A bare "0x" is left alone and then fails because the "x" is not consumed.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
        t = t.substr(2);
    // Sixteen characters hold at most 64 bits, which is why no range check follows strtoull.
    if (t.empty() || t.size() > 16)
        return false;
    char* end = 0;
    out = strtoull(t.c_str(), &end, 16);
    return !*end;
}

// Reads tokens from to from + count - 1. It may be called with too few tokens, which gives false;
// after a bad number the earlier elements of out have already been written.
bool ParseFloats(const std::vector<std::string>& tok, size_t from, size_t count, float* out)
{
    if (tok.size() < from + count)
        return false;
    for (size_t i = 0; i < count; ++i)
        if (!ParseFloat(tok[from + i], out[i]))
            return false;
    return true;
}

bool ParsePen(const std::string& s, bool& solid)
{
    if (s == "aa")
        solid = false;
    else if (s == "solid")
        solid = true;
    else
        return false;
    return true;
}

// The folder is either empty or ends in '/', so joining is plain concatenation: "m.pgm" in a
// script "a/b/s.txt" becomes "a/b/m.pgm".
std::string Resolve(const Script& sc, const std::string& name)
{
    if (name.empty() || name[0] == '/')
        return name;
    return sc.folder + name;
}

// Runs once per script, as RunCommand refuses a second target. The pixel vector gets its final
// size, filled with zeros, before its data pointer goes to the target, and Pam later reads the
// result from that same vector.
bool MakeTarget(Script& sc, const std::vector<std::string>& tok, std::string& error)
{
    long long w, h, d;
    if (tok.size() != 4 || !ParseInt(tok[1], w) || !ParseInt(tok[2], h) || !ParseInt(tok[3], d))
        return error = "usage: target W H 8|32|64", false;
    if (!SizeOk(w, h))
        return error = "target size out of range", false;
    const size_t n = (size_t)(w * h);
    sc.width = (int)w;
    sc.height = (int)h;
    if (d == 8) {
        sc.p8.assign(n, 0);
        sc.target = new cRasterDrawTarget8(sc.p8.data(), sc.width, sc.height, &sc.clip);
    } else if (d == 32) {
        sc.p32.assign(n, 0);
        sc.target = new cRasterDrawTarget32(sc.p32.data(), sc.width, sc.height, &sc.clip);
    } else if (d == 64) {
        sc.p64.assign(n, 0);
        sc.target = new cRasterDrawTarget64(sc.p64.data(), sc.width, sc.height, &sc.clip);
    } else {
        return error = "target depth must be 8, 32 or 64", false;
    }
    // Set last, when a target of this depth exists. The drawing helpers choose by this value, and
    // their final branch takes anything other than 8 or 32 as 64.
    sc.depth = (int)d;
    return true;
}

// The cast is unchecked, so it is right only because depth was set together with the class of the
// target. Needs an existing target, which RunCommand ensures.
void SetOpacity(Script& sc, float v)
{
    if (sc.depth == 8)
        static_cast<cRasterDrawTarget8*>(sc.target)->opacity = v;
    else if (sc.depth == 32)
        static_cast<cRasterDrawTarget32*>(sc.target)->opacity = v;
    else
        static_cast<cRasterDrawTarget64*>(sc.target)->opacity = v;
}

bool Dot(Script& sc, float x, float y, float size, bool solid)
{
    if (sc.depth == 8)
        return DrawPenDot8(sc.target, (u8)sc.colour, solid, x, y, size);
    if (sc.depth == 32)
        return DrawPenDot32(sc.target, (u32)sc.colour, solid, x, y, size);
    return DrawPenDot64(sc.target, sc.colour, solid, x, y, size);
}

// Takes the five numbers in script order: both end points, then the width.
bool Line(Script& sc, const float* v, bool solid)
{
    if (sc.depth == 8)
        return DrawLine8(sc.target, (u8)sc.colour, solid, nullptr, nullptr, v[0], v[1], v[2], v[3], v[4]);
    if (sc.depth == 32)
        return DrawLine32(sc.target, (u32)sc.colour, solid, nullptr, nullptr, v[0], v[1], v[2], v[3], v[4]);
    return DrawLine64(sc.target, sc.colour, solid, nullptr, nullptr, v[0], v[1], v[2], v[3], v[4]);
}

// Needs an 8-bit picture, because p8 is empty for the other depths; RunCommand checks that. The
// mask supplies the shape and the script's current colour is what gets drawn.
bool Mask(Script& sc, const Picture& pic, float x, float y)
{
    const sMatrix2x3* m = sc.haveMatrix ? &sc.matrix : nullptr;
    if (sc.depth == 8)
        return DrawMask8(sc.target, pic.p8.data(), pic.width, pic.height, (u8)sc.colour, false, m, x, y);
    if (sc.depth == 32)
        return DrawMask32(sc.target, pic.p8.data(), pic.width, pic.height, (u32)sc.colour, false, m, x, y);
    return DrawMask64(sc.target, pic.p8.data(), pic.width, pic.height, sc.colour, false, m, x, y);
}

// Chooses by the depth of the picture, not of the target, unlike the other drawing helpers. The
// current colour plays no part.
bool Image(Script& sc, const Picture& pic, float x, float y)
{
    const sMatrix2x3* m = sc.haveMatrix ? &sc.matrix : nullptr;
    if (pic.depth == 8)
        return DrawImage8(sc.target, pic.p8.data(), pic.width, pic.height, false, m, x, y);
    if (pic.depth == 32)
        return DrawImage32(sc.target, pic.p32.data(), pic.width, pic.height, false, m, x, y);
    return DrawImage64(sc.target, pic.p64.data(), pic.width, pic.height, false, m, x, y);
}

// The path is only read, so one path can be filled and then stroked, or filled again in another
// colour. The count fits an i32 because PathLine stops the path at INT32_MAX points.
bool Fill(Script& sc, i32 rule)
{
    const PathPoint* p = sc.path.data();
    const i32 n = (i32)sc.path.size();
    if (sc.depth == 8)
        return FillPath8(p, n, sc.target, rule, (u8)sc.colour, nullptr);
    if (sc.depth == 32)
        return FillPath32(p, n, sc.target, rule, (u32)sc.colour, nullptr);
    return FillPath64(p, n, sc.target, rule, sc.colour, nullptr);
}

bool Stroke(Script& sc, float width, i32 cap, i32 join, const sDashPattern* dash)
{
    const PathPoint* p = sc.path.data();
    const i32 n = (i32)sc.path.size();
    if (sc.depth == 8)
        return StrokePath8(p, n, sc.target, (u8)sc.colour, cap, join, false, dash, nullptr, width, kDefaultMiterLimit);
    if (sc.depth == 32)
        return StrokePath32(p, n, sc.target, (u32)sc.colour, cap, join, false, dash, nullptr, width,
                            kDefaultMiterLimit);
    return StrokePath64(p, n, sc.target, sc.colour, cap, join, false, dash, nullptr, width, kDefaultMiterLimit);
}

// A line of a path: x y type.
bool PathLine(Script& sc, const std::vector<std::string>& tok, std::string& error)
{
    if (tok.size() == 1 && tok[0] == "end") {
        sc.inPath = false;
        return true;
    }
    float v[2];
    long long type;
    // The type must lie in 0 to 255 because it is stored in a u8; a larger one would be cut to a
    // different type. What the types mean is left to the fill and stroke code.
    if (tok.size() != 3 || !ParseFloats(tok, 0, 2, v) || !ParseInt(tok[2], type) || type < 0 || type > 255)
        return error = "a path line is x y type, or end", false;
    if (sc.path.size() >= (size_t)INT32_MAX)
        return error = "the path is too long", false;
    sc.path.push_back({v[0], v[1], (u8)type});
    return true;
}

// Handles one non-empty line; the caller drops empty ones, so tok[0] exists. False comes with
// error set and ends the script.
bool RunCommand(Script& sc, const std::vector<std::string>& tok, std::string& error)
{
    const std::string& cmd = tok[0];
    // Tested before any command name, so inside a path even a word such as "fill" is read as a
    // path line and refused. A path can be opened only once a target exists, so the target test
    // may come second.
    if (sc.inPath)
        return PathLine(sc, tok, error);
    if (!sc.target) {
        if (cmd != "target")
            return error = "the first command must be target", false;
        return MakeTarget(sc, tok, error);
    }
    if (cmd == "target")
        return error = "target given twice", false;
    if (cmd == "colour") {
        if (tok.size() != 2 || !ParseHex(tok[1], sc.colour))
            return error = "usage: colour HEX", false;
        return true;
    }
    if (cmd == "opacity") {
        float v;
        if (tok.size() != 2 || !ParseFloat(tok[1], v))
            return error = "usage: opacity F", false;
        SetOpacity(sc, v);
        return true;
    }
    if (cmd == "matrix") {
        float v[6];
        if (tok.size() != 7 || !ParseFloats(tok, 1, 6, v))
            return error = "usage: matrix a b c d e f", false;
        // Replaces the previous matrix and stays in force for the masks and images that follow.
        // Dots, lines and paths do not use it.
        sc.matrix = {v[0], v[1], v[2], v[3], v[4], v[5]};
        sc.haveMatrix = true;
        return true;
    }
    if (cmd == "dot") {
        float v[3];
        bool solid;
        if (tok.size() != 5 || !ParseFloats(tok, 1, 3, v) || !ParsePen(tok[4], solid))
            return error = "usage: dot X Y SIZE aa|solid", false;
        // The result is not examined, so unlike the other drawing commands a dot does not end the
        // script.
        Dot(sc, v[0], v[1], v[2], solid);
        return true;
    }
    if (cmd == "line") {
        float v[5];
        bool solid;
        if (tok.size() != 7 || !ParseFloats(tok, 1, 5, v) || !ParsePen(tok[6], solid))
            return error = "usage: line X1 Y1 X2 Y2 WIDTH aa|solid", false;
        if (!Line(sc, v, solid))
            return error = "the line was refused", false;
        return true;
    }
    if (cmd == "mask" || cmd == "image") {
        float v[2];
        if (tok.size() != 4 || !ParseFloats(tok, 2, 2, v))
            return error = "usage: " + cmd + " FILE X Y", false;
        // Local to the command: the file is read again each time it is drawn, and its pixels are
        // freed on return.
        Picture pic;
        if (!ReadPicture(Resolve(sc, tok[1]), pic, error))
            return false;
        if (cmd == "mask") {
            if (pic.depth != 8)
                return error = tok[1] + ": a mask must be a gray picture", false;
            if (!Mask(sc, pic, v[0], v[1]))
                return error = "the mask was refused", false;
        } else if (!Image(sc, pic, v[0], v[1])) {
            return error = "the image was refused", false;
        }
        return true;
    }
    if (cmd == "clip") {
        if (tok.size() == 6 && tok[1] == "rect") {
            float v[4];
            if (!ParseFloats(tok, 2, 4, v))
                return error = "usage: clip rect X Y W H", false;
            // Clips form a stack that affects later drawing until popped. The target was given the
            // address of this clip object, so nothing has to be handed to it here.
            if (!sc.clip.PushRect(v[0], v[1], v[2], v[3]))
                return error = "the clip rectangle was refused", false;
            return true;
        }
        if (tok.size() == 2 && tok[1] == "pop") {
            if (!sc.clip.Pop())
                return error = "no clip to pop", false;
            return true;
        }
        return error = "usage: clip rect X Y W H | clip pop", false;
    }
    if (cmd == "path") {
        if (tok.size() != 1)
            return error = "usage: path, then x y type lines and end", false;
        // Starts afresh rather than extending the last path. A path closed without points leaves
        // nothing to draw, and fill and stroke then report that there is none.
        sc.path.clear();
        sc.inPath = true;
        return true;
    }
    if (cmd == "fill") {
        i32 rule;
        if (tok.size() == 2 && tok[1] == "nonzero")
            rule = kFillNonZero;
        else if (tok.size() == 2 && tok[1] == "evenodd")
            rule = kFillEvenOdd;
        else
            return error = "usage: fill nonzero|evenodd", false;
        if (sc.path.empty())
            return error = "no path to fill", false;
        if (!Fill(sc, rule))
            return error = "the fill was refused", false;
        return true;
    }
    if (cmd == "stroke") {
        float width;
        i32 cap, join;
        if (tok.size() < 4 || !ParseFloat(tok[1], width))
            return error = "usage: stroke WIDTH butt|round|square miter|round|bevel [DASH GAP ...]", false;
        if (tok[2] == "butt")
            cap = kCapButt;
        else if (tok[2] == "round")
            cap = kCapRound;
        else if (tok[2] == "square")
            cap = kCapSquare;
        else
            return error = "caps are butt, round or square", false;
        if (tok[3] == "miter")
            join = kJoinMiter;
        else if (tok[3] == "round")
            join = kJoinRound;
        else if (tok[3] == "bevel")
            join = kJoinBevel;
        else
            return error = "joins are miter, round or bevel", false;
        // Tokens after the join are dash lengths: "stroke 3 butt miter 4 2" has six tokens, so two
        // lengths, 4 and 2.
        sDashPattern dash;
        const size_t lengths = tok.size() - 4;
        if (lengths) {
            // The argument is the number of lengths, one for each element of data the loop below
            // writes.
            if (!dash.lengths.ResizeByteBuffer((i64)lengths))
                return error = "out of memory", false;
            for (size_t i = 0; i < lengths; ++i)
                if (!ParseFloat(tok[4 + i], dash.lengths.data[i]))
                    return error = "dash lengths are numbers", false;
        }
        if (sc.path.empty())
            return error = "no path to stroke", false;
        // Without lengths a null pattern is passed, not an empty one.
        if (!Stroke(sc, width, cap, join, lengths ? &dash : nullptr))
            return error = "the stroke was refused", false;
        return true;
    }
    return error = "unknown command " + cmd, false;
}

std::vector<std::string> Tokens(const std::string& line)
{
    // With no '#' in the line find gives npos and substr keeps the whole line. The cut is made
    // before splitting, so a '#' cannot be part of a file name, and neither can a space.
    std::string s = line.substr(0, line.find('#'));
    std::istringstream in(s);
    std::vector<std::string> tok;
    std::string t;
    // Extraction also treats a carriage return as space, so scripts with CRLF line ends read the
    // same.
    while (in >> t)
        tok.push_back(t);
    return tok;
}

// P7: gray as GRAYSCALE, colour as RGB_ALPHA (16-bit samples for the
// 64-bit target, whose pixels hold red in the low 16 bits).
std::string Pam(const Script& sc)
{
    const i64 w = sc.width;
    return kvPamBytes(w, sc.height, sc.depth == 8 ? 1 : 4, sc.depth == 64, [&](i64 x, i64 y, u32* s) {
        // Computed in i64 from the row and column, matching the unpadded rows of the target.
        const size_t at = (size_t)(y * w + x);
        if (sc.depth == 8) {
            s[0] = sc.p8[at];
        } else if (sc.depth == 32) {
            kvPamSamples(sc.p32[at], s);
        } else {
            const uint64_t p = sc.p64[at];
            // Channel 0 is the low 16 bits, so the samples come out as red, green, blue, alpha:
            // 0xFFFF00000000FFFF gives 65535, 0, 0, 65535.
            for (int ch = 0; ch < 4; ++ch)
                s[ch] = (u32)(p >> (16 * ch)) & 0xFFFF;
        }
    });
}

// Stops at the first failing line and names it as file:line. The output is written after the whole
// script has succeeded, so a script error leaves an existing output file untouched.
int RunRaster(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        return kvUsage("raster");
    std::string text;
    if (!kvReadFile(args[0], text))
        return kvFail("cannot read " + args[0]);
    Script sc;
    size_t slash = args[0].rfind('/');
    // Keeps the slash, which Resolve relies on. A script named without a folder gives an empty
    // prefix, so its files are looked up in the working directory.
    sc.folder = slash == std::string::npos ? "" : args[0].substr(0, slash + 1);
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        std::vector<std::string> tok = Tokens(line);
        if (tok.empty())
            continue;
        std::string error;
        if (!RunCommand(sc, tok, error))
            return kvFail(args[0] + ":" + std::to_string(lineNo) + ": " + error);
    }
    if (!sc.target)
        return kvFail(args[0] + ": no target");
    // The file may end while points are still being read; the path was then never closed.
    if (sc.inPath)
        return kvFail(args[0] + ": a path without end");
    if (!kvWriteFile(args[1], Pam(sc)))
        return kvFail("cannot write " + args[1]);
    return 0;
}

kvCommand rasterCommand("raster", "raster SCRIPT OUT.pam", RunRaster);

} // namespace
