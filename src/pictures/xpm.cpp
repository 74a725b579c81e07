/*
 * Decodes a picture written as C source text, a static array of quoted strings, into 32-bit
 * pixels. There are two separate paths. ReadHeader searches a short prefix for the values string,
 * while Load runs Decode, a state machine that takes the text line by line. Decode expects the
 * strings in a fixed order: values, then colours, then pixel rows. The values fix how many strings
 * of each kind follow and how long a row is, and the colour strings fill the tables through which
 * the rows are looked up.
 */
#include "xpm.h"

#include "base/avltree.h"
#include "base/textfile.h"

#include <string.h>

namespace {

inline bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// "%d %d %d %d" as the values string is scanned: four decimal numbers,
// each after any white space, with an optional sign. A number outside 32
// bits is refused rather than wrapped.
bool ScanValues(const char* s, const char* end, i64 v[4])
{
    // Text after the fourth number is not looked at, so "32 32 4 1 0 0" reads as 32, 32, 4, 1.
    for (int i = 0; i < 4; ++i) {
        while (s < end && (IsSpace(*s) || *s == '\v' || *s == '\f'))
            ++s;
        bool negative = false;
        if (s < end && (*s == '+' || *s == '-'))
            negative = *s++ == '-';
        if (s >= end || *s < '0' || *s > '9')
            return false;
        i64 n = 0;
        while (s < end && *s >= '0' && *s <= '9') {
            n = n * 10 + (*s++ - '0');
            // The test runs after each digit, so n stays far below the 64-bit limit however many
            // digits follow. A minus sign allows one more, down to -2147483648.
            if (n > 0x7FFFFFFF + (i64)negative)
                return false;
        }
        v[i] = negative ? -n : n;
    }
    return true;
}

bool ValuesAccepted(const i64 v[4])
{
    // ScanValues has already held the numbers to 32 bits, so what passes here fits an i32 without
    // loss. The key length is capped because PackKey has room for four bytes.
    return v[0] >= 1 && v[1] >= 1 && v[2] >= 1 && v[3] >= 1 && v[3] <= kXpmMaxKey;
}

inline int Hex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Two hexadecimal digits as a byte; -1 when either is no digit.
inline int HexByte(const char* p)
{
    int a = Hex(p[0]), b = Hex(p[1]);
    return a < 0 || b < 0 ? -1 : a * 16 + b;
}

// A key of 1 to 4 characters, the first in the low byte.
inline u32 PackKey(const char* p, i32 k)
{
    u32 key = 0;
    // "ab" gives 0x6261. The cast through u8 keeps characters above 127 from sign-extending over
    // the other bytes. A key of k characters is always below 1 << (8 * k), which is why it can
    // index the direct table.
    for (i32 i = 0; i < k; ++i)
        key |= (u32)(u8)p[i] << (8 * i);
    return key;
}

// The colour of a colour string's value: "None", "#RRGGBB" or
// "#RRRRGGGGBBBB" (the first two digits of each channel).
bool ParseColour(const char* c, i64 n, u32& argb)
{
    if (n == 4 && memcmp(c, "None", 4) == 0) {
        argb = 0;
        return true;
    }
    // Seven characters give 2 digits a channel, read at offsets 1, 3 and 5; thirteen give 4, read
    // at 1, 5 and 9. So "#12AB7F" becomes 0xFF12AB7F.
    if ((n != 7 && n != 13) || c[0] != '#')
        return false;
    const i64 digits = (n - 1) / 3;
    // Every digit is checked first because HexByte's -1, cast to u32, would set all the bits of
    // the result.
    for (i64 i = 1; i < n; ++i)
        if (Hex(c[i]) < 0)
            return false;
    argb = 0xFF000000u | (u32)HexByte(c + 1) << 16 | (u32)HexByte(c + 1 + digits) << 8 |
           (u32)HexByte(c + 1 + 2 * digits);
    return true;
}

struct ColourTag : sAvlTag<u32> {};
typedef _avltree<u32, ColourTag> tColourMap;

const u32 kColourMapBudget = 512;

} // namespace

bool cPictXPM::Probe(cFileIOTarget* stream, PictHeaderInfo* info)
{
    // The header is read through a temporary picture, so the reason for a refusal is lost with it
    // and the caller learns only yes or no.
    cPictXPM probe;
    return probe.ReadHeader(stream, info);
}

bool cPictXPM::ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info)
{
    ClearRefusal();
    if (!stream)
        return Refuse(kXpmNoStream, "no stream");
    // The extra byte holds the terminating zero that the string searches below rely on.
    char text[kXpmHeaderRead + 1];
    u32 got = 0;
    // One Read may deliver less than was asked for, so reading goes on until the buffer is full or
    // nothing more comes.
    while (got < kXpmHeaderRead) {
        u32 n = stream->Read(text + got, kXpmHeaderRead - got);
        if (n == 0)
            break;
        got += n;
    }
    text[got] = 0;
    const char* p = text;
    while (IsSpace(*p))
        ++p;
    if (strncmp(p, "/* XPM", 6) != 0)
        return Refuse(kXpmBadHeader, "the text does not begin with the XPM comment");
    const char* decl = strstr(p + 6, "static");
    const char* type = decl ? strstr(decl, "char") : 0;
    const char* quote = type ? strchr(type, '"') : 0;
    if (!quote)
        return Refuse(kXpmNoDeclaration, "no static char array with a values string");
    i64 v[4];
    if (!ScanValues(quote + 1, text + got, v) || !ValuesAccepted(v))
        return Refuse(kXpmBadValues, "the values string is out of range");
    if (info) {
        info->width = v[0];
        info->height = v[1];
        info->hasEmbeddedPreview = 0;
    }
    return true;
}

bool cPictXPM::Load(cFileIOTarget* stream)
{
    ClearRefusal();
    bool ok = Decode(stream);
    // Decode can refuse a later row after scaled output has begun, so the output is ended here
    // whatever the result was.
    if (HasScaleTarget())
        EndScaledOutput();
    return ok;
}

bool cPictXPM::Decode(cFileIOTarget* stream)
{
    if (!stream)
        return Refuse(kXpmNoStream, "no stream");
    cTextFile text;
    if (!text.Attach(stream, kTextUtf8))
        return Refuse(kXpmNoStream, "the text cannot be read");

    i64 values[4] = {0, 0, 0, 0};
    i32 w = 0, lines = 0, colours = 0, k = 0;
    // The parser's state lives outside the line loop, so comments and the list of strings can run
    // over many lines. A single string cannot: it must close on the line where it opens.
    bool haveValues = false, opened = false, inComment = false, inBody = false, comma = false, scaled = false;
    i32 coloursRead = 0, rowsRead = 0;
    tColourMap map(kColourMapBudget);
    // Keys of one or two characters are also looked up in a direct table.
    _typebuf<u32> direct;
    _typebuf<u8> defined;
    u32* out = 0;

    _typebuf<char> line;
    for (;;) {
        if (!text.ReadLine(line)) {
            // ReadLine returns false both at the end of the text and for a line over the limit.
            // Only the second is an error here; the end is judged after the loop by the rows read.
            if (text.LineTooLong())
                return Refuse(kXpmLongLine, "a line is longer than the picture's rows can be");
            break;
        }
        const char* s = line.data;
        const char* end = s + line.count;
        while (s < end) {
            if (IsSpace(*s)) {
                ++s;
                continue;
            }
            if (!opened) {
                if (end - s < 6 || memcmp(s, "/* XPM", 6) != 0)
                    return Refuse(kXpmBadHeader, "the text does not begin with the XPM comment");
                opened = true;
                inComment = true;
                // Only the two opening characters are skipped, so the signature's own comment is
                // closed by the general comment code below, on this line or a later one.
                s += 2;
                continue;
            }
            if (inComment) {
                const char* close = 0;
                for (const char* q = s; q + 1 < end; ++q)
                    if (q[0] == '*' && q[1] == '/') {
                        close = q;
                        break;
                    }
                if (!close) {
                    s = end;
                    continue;
                }
                inComment = false;
                s = close + 2;
                continue;
            }
            if (end - s >= 2 && s[0] == '/' && s[1] == '*') {
                inComment = true;
                s += 2;
                continue;
            }
            if (!inBody) {
                if (end - s < 6 || memcmp(s, "static", 6) != 0)
                    return Refuse(kXpmNoDeclaration, "no static declaration");
                const char* brace = (const char*)memchr(s, '{', (size_t)(end - s));
                if (!brace)
                    return Refuse(kXpmNoDeclaration, "the declaration has no \"{\" on its line");
                inBody = true;
                s = brace + 1;
                continue;
            }
            // Every string sets this flag and the next one must find it cleared. The last row
            // returns from Decode before the test, so it needs no comma after it.
            if (comma) {
                if (*s != ',')
                    return Refuse(kXpmBadBody, "a \",\" is missing between two strings");
                comma = false;
                ++s;
                continue;
            }
            if (*s != '"')
                return Refuse(kXpmBadBody, "a character where a string belongs");
            const char* str = s + 1;
            const char* close = (const char*)memchr(str, '"', (size_t)(end - str));
            if (!close)
                return Refuse(kXpmBadBody, "a string is not closed on its line");
            const i64 n = close - str;
            s = close + 1;
            comma = true;

            if (!haveValues) {
                if (!ScanValues(str, close, values) || !ValuesAccepted(values))
                    return Refuse(kXpmBadValues, "the values string is out of range");
                // Both factors are below 2^31, so the product cannot overflow 64 bits.
                if (values[0] * values[1] > kPictMaxPixels)
                    return Refuse(kXpmTooLarge, "the picture is larger than a picture may be");
                w = (i32)values[0];
                lines = (i32)values[1];
                colours = (i32)values[2];
                k = (i32)values[3];
                haveValues = true;
                // A pixel row must fit on one line; no line is longer than
                // the text.
                u64 limit = (u64)k * (u64)w + kXpmLineRoom;
                // With k = 2 and w = 3000 the limit starts at 6000 + 4096 = 10096. The stream's
                // size then caps it, so that a huge claimed width cannot raise it further, and the
                // default line length is its floor. A negative size applies no cap.
                const i64 size = stream->GetSize();
                if (size >= 0 && limit > (u64)size + 1)
                    limit = (u64)size + 1;
                if (limit < cTextFile::kDefaultMaxLine)
                    limit = cTextFile::kDefaultMaxLine;
                text.SetMaxLineLength(limit);
                // One or two characters need 256 or 65536 entries. Three would already need 16
                // million, so longer keys use the map alone and direct.data stays null, which the
                // code below tests.
                if (k <= 2) {
                    const i64 entries = (i64)1 << (8 * k);
                    if (!direct.ResizeByteBuffer(entries) || !defined.ResizeByteBuffer(entries))
                        return Refuse(kXpmNoMemory, "out of memory for the colour map");
                }
                continue;
            }

            if (coloursRead < colours) {
                u32 argb = 0;
                // The shortest string is the key, three characters around the "c", and "None":
                // with k = 1, "a c None" has 8 = k + 7 characters. The rest of the string goes to
                // ParseColour whole, so anything after the colour is refused.
                if (n < k + 7 || str[k + 1] != 'c' || !ParseColour(str + k + 3, n - (k + 3), argb))
                    return Refuse(kXpmBadColour, "a colour string other than \"c None\" or \"c #\" and hex digits");
                const u32 key = PackKey(str, k);
                if (map.Find(key))
                    return Refuse(kXpmDuplicateKey, "a colour key is defined twice");
                u32* slot = map.FindOrInsert(key);
                if (!slot)
                    return Refuse(kXpmNoMemory, "out of memory for the colour map");
                *slot = argb;
                if (direct.data) {
                    direct.data[key] = argb;
                    defined.data[key] = 1;
                }
                ++coloursRead;
                continue;
            }

            if (n != (i64)k * w)
                return Refuse(kXpmBadRow, "a pixel row of the wrong length");
            // The old pixels are dropped only once a first row of the right length has arrived. A
            // refusal before this point leaves the picture as it was.
            if (rowsRead == 0) {
                ClearPixels();
                SetSize(w, lines);
                SetIs16(false);
                scaled = BeginScaledOutput();
                if (!scaled) {
                    if (!Alloc32(w, lines))
                        return Refuse(kXpmNoMemory, "out of memory for the pixels");
                    out = GetPixels32Ptr();
                }
            }
            // Rows are stored bottom-up: with 10 lines the first row read goes to row 9 and the
            // last to row 0.
            const i64 stored = (i64)lines - 1 - rowsRead;
            u32 lastKey = 0, lastColour = 0;
            bool haveLast = false;
            for (i32 x = 0; x < w; ++x) {
                const u32 key = PackKey(str + (i64)x * k, k);
                u32 argb;
                if (direct.data) {
                    if (!defined.data[key])
                        return Refuse(kXpmUnknownKey, "a pixel key without a colour");
                    argb = direct.data[key];
                } else if (haveLast && key == lastKey) {
                    argb = lastColour;
                } else {
                    const u32* found = map.Find(key);
                    if (!found)
                        return Refuse(kXpmUnknownKey, "a pixel key without a colour");
                    argb = lastColour = *found;
                    lastKey = key;
                    haveLast = true;
                }
                // out is set only when no scaled output was begun; otherwise each pixel is passed
                // on through PutPixel32.
                if (out)
                    out[stored * w + x] = argb;
                else
                    PutPixel32(x, stored, argb);
            }
            // Decoding stops at the last row, so the closing brace and whatever follows it are not
            // examined.
            if (++rowsRead == lines) {
                if (scaled)
                    EndScaledOutput();
                return true;
            }
        }
    }
    // The text ended: with rows read the picture keeps them (the others
    // stay transparent); without any there is no picture.
    if (rowsRead == 0)
        return Refuse(kXpmNoRows, "the text ends before its first pixel row");
    if (scaled)
        EndScaledOutput();
    return true;
}
