/*
 * Builds compiled documents from plain values and reads them back as text, so tests can state
 * input and expected output in a readable form. The record builders share one header and return
 * byte strings; the caller joins them, ends each list with a 0xFF byte and passes the result to
 * Blob, which deflates and frames it. ParseBlob undoes the framing, and BodyText then prints an
 * inflated body. The readers use fixed offsets that mirror the builders, so a change to a field's
 * size or order must be made on both sides. The canvas and zone classes at the end log calls as
 * values or strings for tests to compare.
 */
#include "doctest.h"

#include <cstdio>
#include <zlib.h>

namespace doctest {

// Low byte first, whatever the host's byte order: 0x1234 becomes 34 12. Bits above the low 16 are
// dropped.
std::string U16(unsigned v)
{
    return std::string{(char)(v & 0xFF), (char)(v >> 8 & 0xFF)};
}

std::string U32(unsigned long v)
{
    // Exactly four bytes are written, even where unsigned long has 64 bits.
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += (char)(v >> (8 * i) & 0xFF);
    return s;
}

std::string Zlib(const std::string& bytes, int level)
{
    // compressBound gives the largest size the output can need. compress2 replaces n with the size
    // really used, and the resize below cuts off the rest.
    uLongf n = compressBound(bytes.size());
    std::string z(n, '\0');
    compress2((Bytef*)&z[0], &n, (const Bytef*)bytes.data(), bytes.size(), level);
    z.resize(n);
    return z;
}

// Always 18 bytes: type at 0, background at 1, break at 5, the four margins from 6, width at 14
// and height at 16. A record's own fields therefore start at offset 18.
std::string Head(int type, const sHead& h)
{
    return std::string(1, (char)type) + U32(h.bg) + std::string(1, (char)h.brk) + U16(h.ml) + U16(h.mr) + U16(h.mt) +
           U16(h.mb) + U16(h.w) + U16(h.h);
}

// The word's length counts bytes, not characters, and stands at offset 24. The word follows at 26,
// so "ab" makes a record of 28 bytes.
std::string Text(const std::string& word, unsigned font, unsigned long colour, const sHead& h)
{
    return Head(0, h) + U32(colour) + U16(font) + U16((unsigned)word.size()) + word;
}

std::string Link(const std::string& word, unsigned link, unsigned font, const sHead& h)
{
    // The colour is fixed and is not the default, so BodyText prints " fg=ff0000" for a link built
    // here. The link number sits between the length and the word, which moves the word to offset
    // 28.
    return Head(3, h) + U32(0x00FF0000) + U16(font) + U16((unsigned)word.size()) + U16(link) + word;
}

std::string Image(unsigned picture, const sHead& h)
{
    return Head(1, h) + U16(picture);
}

std::string ImageLink(unsigned picture, unsigned link, const sHead& h)
{
    return Head(4, h) + U16(picture) + U16(link);
}

std::string Container(unsigned align, unsigned font, unsigned long colour, const sHead& h)
{
    return Head(2, h) + U32(colour) + U16(font) + std::string(1, (char)align);
}

std::string Blob(const std::vector<sBody>& bodies, const std::string& fonts, const std::string& links,
                 const std::string& pictures)
{
    std::string b = "VRKHDOCF";
    for (const sBody& body : bodies) {
        const std::string z = Zlib(body.records);
        b += (char)body.language + U32((unsigned long)z.size()) + z;
    }
    // This mark stands where the next body's language byte would be, so 255 cannot serve as a
    // language.
    b += "\xff";
    for (const std::string* t : {&fonts, &links}) {
        // Deflating an empty string still gives a few bytes, so an empty table is written as a
        // bare zero length instead.
        if (t->empty()) {
            b += U32(0);
        } else {
            const std::string z = Zlib(*t);
            b += U32((unsigned long)z.size()) + z;
        }
    }
    // The picture table is stored as given, without deflating, and ParseBlob copies it back the
    // same way.
    return b + U32((unsigned long)pictures.size()) + pictures;
}

std::string FontEntry(unsigned face, unsigned width, unsigned height, unsigned styles)
{
    return U16(face) + U16(width) + U16(height) + U16(styles);
}

std::string LinkEntry(const std::string& text)
{
    return U16((unsigned)text.size()) + text;
}

std::string PictureEntry(const std::string& file)
{
    return U32((unsigned long)file.size()) + file;
}

namespace {

unsigned G16(const std::string& s, size_t at)
{
    // The casts keep bytes of 0x80 and above from being sign-extended where char is signed.
    // Callers must check that both bytes exist.
    return (unsigned char)s[at] | (unsigned char)s[at + 1] << 8;
}

unsigned long G32(const std::string& s, size_t at)
{
    return (unsigned long)G16(s, at) | (unsigned long)G16(s, at + 2) << 16;
}

std::string Hex(unsigned long v)
{
    char b[16];
    snprintf(b, sizeof b, "%lx", v);
    return b;
}

// Fields that differ from the defaults of a header.
std::string HeadText(const std::string& s, size_t at)
{
    std::string o;
    if (G32(s, at + 1) != 0xFFFFFFFF)
        o += " bg=" + Hex(G32(s, at + 1));
    // A break value of 2 means "join" only on text and link records; on others it prints as "br",
    // like any other nonzero value.
    const bool word = s[at] == 0 || s[at] == 3;
    if (word && s[at + 5] == 2)
        o += " join";
    else if (s[at + 5])
        o += " br";
    static const char* names[] = {"ml", "mr", "mt", "mb"};
    for (int i = 0; i < 4; ++i)
        if (G16(s, at + 6 + 2 * i))
            o += std::string(" ") + names[i] + "=" + std::to_string(G16(s, at + 6 + 2 * i));
    if (G16(s, at + 14) != 65535)
        o += " w=" + std::to_string(G16(s, at + 14));
    if (G16(s, at + 16) != 65535)
        o += " h=" + std::to_string(G16(s, at + 16));
    return o;
}

std::string TextFields(const std::string& s, size_t at)
{
    std::string o;
    if (G32(s, at + 18) != 0xFFFFFFFF)
        o += " fg=" + Hex(G32(s, at + 18));
    if (G16(s, at + 22) != 65535)
        o += " f=" + std::to_string(G16(s, at + 22));
    return o;
}

// Prints records up to and including the 0xFF mark that ends this list. A container calls it again
// with the same position and output, so the inner call uses up the inner mark and the outer loop
// goes on behind it. It returns false for an unknown type, a cut record or a missing mark; the
// tokens printed so far stay in out.
bool List(const std::string& s, size_t& at, std::string& out)
{
    bool first = true;
    while (at < s.size()) {
        const unsigned type = (unsigned char)s[at];
        if (type == 255) {
            ++at;
            return true;
        }
        out += first ? "" : " ";
        first = false;
        switch (type) {
        case 0:
        case 3: {
            // 18 header bytes plus colour (4), font (2) and length (2) make 26; a link number adds
            // 2.
            const size_t fixed = type == 0 ? 26 : 28;
            if (at + fixed > s.size())
                return false;
            const unsigned n = G16(s, at + 24);
            out += (type == 0 ? "T" : "L") + HeadText(s, at) + TextFields(s, at);
            if (type == 3)
                out += " link=" + std::to_string(G16(s, at + 26));
            out += " '" + s.substr(at + fixed, n) + "'";
            // Only the fixed part was checked against the end. If the length runs past it, substr
            // gives the bytes that are left, at lands beyond the end, and the loop stops with
            // false.
            at += fixed + n;
            break;
        }
        case 1:
        case 4:
            if (at + (type == 1 ? 20 : 22) > s.size())
                return false;
            out += (type == 1 ? "I" : "J") + HeadText(s, at) + " p=" + std::to_string(G16(s, at + 18));
            if (type == 4)
                out += " link=" + std::to_string(G16(s, at + 20));
            at += type == 1 ? 20 : 22;
            break;
        case 2:
            if (at + 25 > s.size())
                return false;
            out += "C" + HeadText(s, at) + TextFields(s, at) + " a=" + std::to_string((unsigned char)s[at + 24]) + " [";
            at += 25;
            if (!List(s, at, out))
                return false;
            out += "]";
            break;
        default:
            return false;
        }
    }
    return false;
}

std::string Inflate(const std::string& z)
{
    z_stream s = {};
    inflateInit(&s);
    std::string out;
    char buf[65536];
    s.next_in = (Bytef*)z.data();
    s.avail_in = (uInt)z.size();
    int rc;
    // Each turn empties the full buffer into out. The loop ends at the stream's end or at an
    // error; cut input ends it too, since inflate then reports that it can make no progress.
    // Whatever was inflated by then is returned.
    do {
        s.next_out = (Bytef*)buf;
        s.avail_out = sizeof buf;
        rc = inflate(&s, Z_NO_FLUSH);
        out.append(buf, sizeof buf - s.avail_out);
    } while (rc == Z_OK);
    inflateEnd(&s);
    return out;
}

} // namespace

std::string BodyText(const std::string& body)
{
    std::string out;
    size_t at = 0;
    if (!List(body, at, out))
        return "BAD: " + out;
    // Bytes behind the outermost end mark are not an error here but show up as a count, such as "
    // +3".
    if (at != body.size())
        out += " +" + std::to_string(body.size() - at);
    return out;
}

// Every early return leaves ok false but keeps the bodies and tables read so far, so callers must
// test ok first.
sParsedBlob ParseBlob(const std::string& b)
{
    sParsedBlob p;
    // 13 bytes are the eight of the signature, the end mark and one table length.
    if (b.size() < 13 || b.compare(0, 8, "VRKHDOCF") != 0)
        return p;
    size_t at = 8;
    while (at < b.size() && (unsigned char)b[at] != 255) {
        if (at + 5 > b.size())
            return p;
        const unsigned long n = G32(b, at + 1);
        if (at + 5 + n > b.size())
            return p;
        const std::string z = b.substr(at + 5, n);
        p.zlibHeads.push_back(z.substr(0, 2));
        p.bodies.push_back({(unsigned char)b[at], Inflate(z)});
        at += 5 + n;
    }
    // Steps over the end mark. If the data ran out without one, at is now past the end and the
    // first length check below returns.
    ++at;
    std::string* tables[3] = {&p.fonts, &p.links, &p.pictures};
    for (int i = 0; i < 3; ++i) {
        if (at + 4 > b.size())
            return p;
        const unsigned long n = G32(b, at);
        at += 4;
        if (at + n > b.size())
            return p;
        // Only the font and link tables are deflated, and only when their length is not zero.
        if (i < 2 && n) {
            p.zlibHeads.push_back(b.substr(at, 2));
            *tables[i] = Inflate(b.substr(at, n));
        } else {
            *tables[i] = b.substr(at, n);
        }
        at += n;
    }
    // Bytes left over after the picture table also make the blob not ok.
    p.ok = at == b.size();
    return p;
}

std::string File(const std::string& name)
{
    return kvtest::SourceDir() + "/tests/data/documents/" + name;
}

std::string Fixture(const std::string& name)
{
    return kvtest::ReadFile(File(name));
}

i32 cRecordingCanvas::DrawTextInRectUtf8(i32 x, i32 y, i32 w, i32 h, i32 align, bool transparent, i32 left, i32 right,
                                         const char* text, i64 length, i32* drawn, bool fill)
{
    // A negative length means the text ends at its null character. The box is logged as requested,
    // before the base canvas draws it, and a null text is logged as an empty string.
    boxes.push_back({x, y, w, h, text ? std::string(text, length < 0 ? strlen(text) : (size_t)length) : ""});
    return cCellCanvas::DrawTextInRectUtf8(x, y, w, h, align, transparent, left, right, text, length, drawn, fill);
}

static std::string RectText(const char* op, const i32 r[4])
{
    return std::string(op) + " " + std::to_string(r[0]) + " " + std::to_string(r[1]) + " " + std::to_string(r[2]) +
           " " + std::to_string(r[3]);
}

bool cRecordingCanvas::ExcludeClipRect(const i32 r[4])
{
    // The clip calls are only logged and answered with true; the base class is not called. The
    // order of entries in clips is the order of the calls, which tests index directly.
    clips.push_back(RectText("exclude", r));
    return true;
}

bool cRecordingCanvas::IncludeClipRect(const i32 r[4])
{
    clips.push_back(RectText("include", r));
    return true;
}

bool cRecordingCanvas::ApplyClip()
{
    clips.push_back("apply");
    return true;
}

bool cZones::AddLinkZone(const char* ref, i32 x, i32 y, i32 w, i32 h)
{
    // A null reference is written as "(null)", as building a std::string from a null pointer is
    // not allowed.
    zones.push_back(std::string(ref ? ref : "(null)") + " " + std::to_string(x) + " " + std::to_string(y) + " " +
                    std::to_string(w) + " " + std::to_string(h));
    return true;
}

} // namespace doctest
