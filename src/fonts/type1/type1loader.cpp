/*
 * Reads Type 1 fonts from PFA or PFB data and serves their charstrings, metrics and outlines by
 * glyph index. Sniff recognises a file and describes its face; Load hands over to LoadFont, which
 * splits the file into clear text for ParseClearText and encrypted bytes for ParsePrivate. Loading
 * only stores decrypted charstrings with an advance of -1, and GetGlyph runs a charstring when it
 * first meets that mark. Characters reach glyphs through two maps: codeToUnicode, filled from the
 * encoding, and unicodeToGlyph, filled from the glyph names. The stream is not used after Load
 * returns.
 */
#include "fonts/type1/type1loader.h"

#include "base/byteorder.h"
#include "base/casemap.h"
#include "base/growbuf.h"
#include "base/strutil.h"
#include "fonts/glyphnames/glyphnamemap.h"

#include <stdlib.h>
#include <string.h>

namespace {

const char kAdobeFont[] = "%!PS-AdobeFont";
const char kFontType1[] = "%!FontType1";

bool Blank(char c)
{
    return IsSpaceChar(c);
}

// Scanning inside [p, end): every read stays within the data.
struct cScan {
    const char* p;
    const char* end;

    void SkipBlanks()
    {
        while (p < end && Blank(*p))
            ++p;
    }
    // A key's first occurrence from p, stopping at a zero byte; p moves
    // just after it.
    bool Find(const char* key)
    {
        if (p >= end)
            return false;
        const char* at = StrFindN(p, key, end - p);
        if (!at)
            return false;
        p = at + strlen(key);
        return true;
    }
    // Numbers as the scanf conversions read them.
    bool Int(i64& v)
    {
        const char* q = p;
        while (q < end && (Blank(*q) || *q == '\f' || *q == '\v'))
            ++q;
        // The digits are copied because strtoll needs a zero-terminated string. Sign and digits
        // together stop at 30 characters, which leaves room for the zero. p moves only when at
        // least one digit was found.
        char buf[32];
        int n = 0;
        if (q < end && (*q == '-' || *q == '+'))
            buf[n++] = *q++;
        int digits = 0;
        while (q < end && *q >= '0' && *q <= '9' && n < 30) {
            buf[n++] = *q++;
            ++digits;
        }
        if (!digits)
            return false;
        buf[n] = 0;
        v = strtoll(buf, 0, 10);
        p = q;
        return true;
    }
    bool Float(float& v)
    {
        const char* q = p;
        while (q < end && (Blank(*q) || *q == '\f' || *q == '\v'))
            ++q;
        char buf[64];
        int n = 0;
        // strchr also matches its string's terminating zero, so a zero byte in the data has to be
        // ruled out separately.
        while (q < end && n < 62 && (strchr("+-.0123456789eE", *q) && *q))
            buf[n++] = *q++;
        buf[n] = 0;
        char* stop = 0;
        double d = strtod(buf, &stop);
        if (stop == buf)
            return false;
        v = (float)d;
        // The loop above may take more characters than strtod accepts, so p does not move past the
        // rest. For "12e]" it gathers three characters, strtod uses two, and p ends up on the 'e'.
        p += (q - p) - (n - (stop - buf));
        return true;
    }
    // Text up to the next blank (or the end).
    const char* Word(i64& len)
    {
        const char* s = p;
        while (p < end && !Blank(*p) && *p)
            ++p;
        len = p - s;
        return s;
    }
};

void Decrypt(u8* b, i64 n, u16 key)
{
    u16 r = key;
    for (i64 i = 0; i < n; ++i) {
        // The cipher byte is saved first because the next key depends on it, not on the plain
        // byte. With the eexec key 55665 (0xD971) the first byte is XORed with 0xD9. The u32
        // constants make the product unsigned, so it may pass 2^31 before the cut to 16 bits.
        const u8 c = b[i];
        b[i] = (u8)(c ^ (r >> 8));
        r = (u16)((c + r) * kType1CryptC1 + kType1CryptC2);
    }
}

} // namespace

cPDFFontType1PSLoader::cPDFFontType1PSLoader() : unicodeToGlyph(256), codeToUnicode(256), defaultAdvance(0.35f)
{
    charStringType = kCharStringType1;
    advanceRecords = &glyphs;
    // An advance that is not a number counts as unset.
    nanAdvanceIsUnset = true;
    Reset();
}

cPDFFontType1PSLoader::~cPDFFontType1PSLoader()
{
    glyphUnicodes.BufFree();
    glyphs.Free();
    subrs.Free();
    codeToUnicode.Clear();
    unicodeToGlyph.Clear();
}

void cPDFFontType1PSLoader::Reset()
{
    subrs.Free();
    // ParsePrivate only adds Unicode values that are missing from this map, so entries of an
    // earlier font would win over the new ones if they stayed.
    unicodeToGlyph.Clear();
    boxXMin = boxYMin = boxXMax = boxYMax = 0;
    SetDefaultFontMatrix();
    emptyGlyph.advance = emptyGlyph.ascent = emptyGlyph.descent = emptyGlyph.xMin = emptyGlyph.xMax = 0;
    underlinePosition = -100;
    underlineThickness = 50;
}

cGlyphDataProvider* cPDFFontType1PSLoader::Sniff(cFileIOTarget* s, tFontFaceList* faces)
{
    if (!s || !s->IsOpen() || !s->Seek(0))
        return RefuseSniff(kType1RefusedNotType1, "no stream to read");
    u8 h[kType1SniffSize];
    if (!s->ReadExact(h, sizeof(h)))
        return RefuseSniff(kType1RefusedNotType1, "not a Type 1 font");
    const bool pfa = !memcmp(h, kAdobeFont, 14);
    const bool pfb = h[0] == kPfbMarker && h[1] == kPfbAscii && !memcmp(h + 6, kAdobeFont, 14);
    if (!pfa && !pfb)
        return RefuseSniff(kType1RefusedNotType1, "not a Type 1 font");
    if (!faces) {
        cPDFFontType1PSLoader* p = new (std::nothrow) cPDFFontType1PSLoader;
        return p ? static_cast<cGlyphDataProvider*>(p) : RefuseSniff(kType1RefusedNoMemory, "out of memory");
    }
    const u32 len = pfb ? (u32)(h[2] + 256 * h[3]) : kType1HeaderProbe;
    if (len == 0)
        return RefuseSniff(kType1RefusedBadSegment, "the clear-text segment has a length no font has");
    const u32 at = pfb ? (u32)kPfbSegmentHeader : 0u;
    _typebuf<char> text;
    if (!text.ResizeByteBuffer((i64)len + 1))
        return RefuseSniff(kType1RefusedNoMemory, "out of memory");
    if (!s->Seek(at) || !s->ReadExact(text.data, len))
        return RefuseSniff(kType1RefusedCut, "the file ends inside its clear text");
    text.data[len] = 0;
    if (!faces->Alloc(1))
        return RefuseSniff(kType1RefusedNoMemory, "out of memory");
    FontFaceEntry& e = faces->data[0];
    cScan sc{text.data, text.data + len};
    if (!sc.Find("/FamilyName"))
        return RefuseSniff(kType1RefusedNoFamilyName, "the font has no /FamilyName");
    sc.SkipBlanks();
    if (sc.p >= sc.end || *sc.p != '(')
        return RefuseSniff(kType1RefusedNoFamilyName, "the font has no /FamilyName");
    const char* n = ++sc.p;
    while (sc.p < sc.end && *sc.p != ')')
        ++sc.p;
    e.name.AssignN(n, (u64)(sc.p - n));
    cScan w{text.data, text.data + len};
    if (w.Find("/Weight")) {
        w.SkipBlanks();
        // Five bytes are the '(' and the four letters compared. Only the start of the weight
        // counts: "(Bold)" and "(BoldCondensed)" set bold, "(Semibold)" does not.
        if (w.end - w.p >= 5 && *w.p == '(') {
            static const char bold[] = "bold";
            bool b = true;
            for (int i = 0; i < 4; ++i)
                if ((char)ToLowerChar(w.p[1 + i]) != bold[i])
                    b = false;
            e.bold = b ? 1 : 0;
        }
    }
    cScan it{text.data, text.data + len};
    float angle;
    if (it.Find("/ItalicAngle") && (it.SkipBlanks(), it.Float(angle)))
        e.italic = angle != 0 ? 1 : 0;
    e.mask.Clear();
    e.mask.SetBit(0);
    cPDFFontType1PSLoader* p = new (std::nothrow) cPDFFontType1PSLoader;
    if (!p)
        return RefuseSniff(kType1RefusedNoMemory, "out of memory");
    e.SetProvider(p);
    return p;
}

// The unnamed parameter is ignored, since LoadFont copies what it needs in any case and keeps no
// stream.
bool cPDFFontType1PSLoader::Load(cFileIOTarget* s, bool, u32 faceIndex)
{
    ClearRefusal();
    if (faceIndex != 0)
        return Refuse(kType1RefusedNoSuchFace, "the file has no such face");
    return LoadFont(s);
}

bool cPDFFontType1PSLoader::LoadFont(cFileIOTarget* s)
{
    Reset();
    if (!s || !s->IsOpen() || !s->Seek(0))
        return Refuse(kType1RefusedNoStream, "no stream to read");
    u8 h[14];
    if (!s->ReadExact(h, sizeof(h)))
        return Refuse(kType1RefusedCut, "the file ends inside its header");
    const i64 size = s->GetSize();
    if (!memcmp(h, kAdobeFont, 14)) {
        if (size <= 0 || size > 0x7FFFFFF0)
            return Refuse(kType1RefusedTooLarge, "the file is larger than a Type 1 font may be");
        _typebuf<char> all;
        if (!all.ResizeByteBuffer(size + 1))
            return Refuse(kType1RefusedNoMemory, "out of memory");
        if (!s->Seek(0) || !s->ReadExact(all.data, (u32)size))
            return Refuse(kType1RefusedCut, "the file cannot be read whole");
        all.data[size] = 0;
        const char* key = StrFindN(all.data, "currentfile eexec", size);
        if (!key)
            return Refuse(kType1RefusedNoEexec, "the font has no eexec section");
        // "currentfile eexec" is 17 characters. One line end, be it CR, LF or CR LF, is passed
        // over. The bytes after it are cipher text, where starting a byte too early or too late
        // would put the key sequence out of step.
        i64 clear = key - all.data + 17;
        if (clear < size && all.data[clear] == '\r')
            ++clear;
        if (clear < size && all.data[clear] == '\n')
            ++clear;
        if (!ParseClearText(all.data, clear))
            return false;
        return ParsePrivate((u8*)all.data + clear, size + 1 - clear);
    }
    if (h[0] != kPfbMarker || h[1] != kPfbAscii)
        return Refuse(kType1RefusedNotType1, "not a Type 1 font");
    u32 len = LoadLE32(h + 2);
    if (len < 1 || len > kPfbMaxSegment)
        return Refuse(kType1RefusedBadSegment, "the clear-text segment has a length no font has");
    if ((i64)len > size)
        return Refuse(kType1RefusedSegmentPastEnd, "a segment runs past the end of the file");
    _typebuf<char> text;
    if (!text.ResizeByteBuffer((i64)len + 1))
        return Refuse(kType1RefusedNoMemory, "out of memory");
    if (!s->Seek(kPfbSegmentHeader) || !s->ReadExact(text.data, len))
        return Refuse(kType1RefusedSegmentPastEnd, "a segment runs past the end of the file");
    text.data[len] = 0;
    if (strncmp(text.data, kAdobeFont, 14) && strncmp(text.data, kFontType1, 11))
        return Refuse(kType1RefusedNotType1, "not a Type 1 font");
    if (!ParseClearText(text.data, (i64)len + 1))
        return false;
    u8 h2[kPfbSegmentHeader];
    if (!s->Seek((i64)len + kPfbSegmentHeader) || !s->ReadExact(h2, sizeof(h2)))
        return Refuse(kType1RefusedCut, "the file ends before its encrypted segment");
    if (h2[0] != kPfbMarker || h2[1] != kPfbBinary)
        return Refuse(kType1RefusedBadSegment, "the second segment is not a binary segment");
    const u32 len2 = LoadLE32(h2 + 2);
    if (len2 < 1 || len2 > kPfbMaxSegment)
        return Refuse(kType1RefusedBadSegment, "the encrypted segment has a length no font has");
    _growbuf<u8> bin(kPfbMaxSegment);
    u8* first = bin.Room(len2);
    if (!first)
        return Refuse(kType1RefusedNoMemory, "out of memory");
    if (!s->ReadExact(first, len2))
        return Refuse(kType1RefusedSegmentPastEnd, "a segment runs past the end of the file");
    bin.Commit(len2);
    // The encrypted part may be split over several binary segments in a
    // row; they are one stream (8 MiB at most in all).
    for (;;) {
        u8 hn[kPfbSegmentHeader];
        // Reading goes on from where the last segment ended, so no seek is needed. Another kind of
        // segment or the end of the file ends the list normally.
        if (!s->ReadExact(hn, sizeof(hn)) || hn[0] != kPfbMarker || hn[1] != kPfbBinary)
            break;
        const u32 ln = LoadLE32(hn + 2);
        if (ln < 1 || (u64)bin.count + ln > kPfbMaxSegment)
            break;
        u8* at = bin.Room(ln);
        if (!at)
            return Refuse(kType1RefusedNoMemory, "out of memory");
        // Bytes count only once committed, so a segment that is cut short is dropped and the ones
        // before it are still parsed.
        if (!s->ReadExact(at, ln))
            break;
        bin.Commit(ln);
    }
    return ParsePrivate(bin.data, bin.count);
}

bool cPDFFontType1PSLoader::ParseClearText(const char* text, i64 length)
{
    const char* end = text + length;
    cScan sc{text, end};
    if (!sc.Find("/FontName"))
        return Refuse(kType1RefusedNoFontName, "the font has no /FontName");
    sc.SkipBlanks();
    if (sc.p >= end || *sc.p != '/')
        return Refuse(kType1RefusedNoFontName, "the font has no /FontName");
    ++sc.p;
    i64 n;
    const char* w = sc.Word(n);
    postScriptName.AssignN(w, (u64)n);
    cScan full{text, end};
    if (full.Find("/FullName")) {
        full.SkipBlanks();
        if (full.p < end && *full.p == '(') {
            const char* s = ++full.p;
            while (full.p < end && *full.p != ')' && *full.p)
                ++full.p;
            name.AssignN(s, (u64)(full.p - s));
        }
    }
    float box[4] = {0, 0, 0, 0};
    cScan bb{text, end};
    if (bb.Find("/FontBBox")) {
        bb.SkipBlanks();
        // Clearing bit 0x20 turns '{' (0x7B) into '[' (0x5B), so both brackets are accepted.
        bool ok = bb.p < end && (*bb.p & 0xDF) == '[';
        if (ok) {
            ++bb.p;
            for (int i = 0; i < 4 && ok; ++i)
                ok = bb.Float(box[i]);
        }
        if (!ok)
            box[0] = box[1] = box[2] = box[3] = 0;
    }
    float v;
    cScan up{text, end};
    underlinePosition = up.Find("/UnderlinePosition") && up.Float(v) ? v : -100.0f;
    cScan ut{text, end};
    underlineThickness = ut.Find("/UnderlineThickness") && ut.Float(v) ? v : 50.0f;
    cScan fm{text, end};
    if (fm.Find("/FontMatrix")) {
        fm.SkipBlanks();
        float m[6];
        bool ok = fm.p < end && (*fm.p & 0xDF) == '[';
        if (ok) {
            ++fm.p;
            for (int i = 0; i < 6 && ok; ++i)
                ok = fm.Float(m[i]);
        }
        if (ok && !FontMatrixPlausible(m))
            return Refuse(kType1RefusedAbsurdMatrix, "the FontMatrix scales glyphs beyond any real font");
        if (ok)
            memcpy(fontMatrix, m, sizeof(m));
        else
            SetDefaultFontMatrix();
    }
    // The box is scaled here because it needs the final fontMatrix, whichever key came first in
    // the text. Edges of -100 and 1100 with a scale of 0.001 become -0.1 and 1.1, and half that
    // width gives a defaultAdvance of 0.6.
    boxXMin = box[0] * fontMatrix[0];
    boxXMax = box[2] * fontMatrix[0];
    boxYMin = box[1] * fontMatrix[3];
    boxYMax = box[3] * fontMatrix[3];
    defaultAdvance = (boxXMax - boxXMin) * 0.5f;
    // Written with ! so that NaN is replaced as well as zero and negative widths. GetGlyph relies
    // on a positive value: a negative one would have the glyph measured again on each call.
    if (!(defaultAdvance > 0))
        defaultAdvance = 0.35f;
    cScan enc{text, end};
    if (!enc.Find("/Encoding"))
        return true;
    for (;;) {
        const char* from = enc.p;
        if (!enc.Find("dup"))
            break;
        // Find leaves p behind "dup"; this steps over the one byte that follows it. "dup 65 /A
        // put" then gives code 65 and the name "A". The first "dup" without a number and a name
        // ends the list.
        enc.p = enc.p - 3 + 4;
        if (enc.p > end)
            break;
        (void)from;
        enc.SkipBlanks();
        i64 code;
        if (!enc.Int(code))
            break;
        enc.SkipBlanks();
        if (enc.p >= end || *enc.p != '/')
            break;
        ++enc.p;
        i64 nl;
        const char* nm = enc.Word(nl);
        i32 u = GlyphNameToUnicode(nm, nl);
        if (u) {
            u16* slot = codeToUnicode.FindOrInsert((u16)code);
            if (slot)
                *slot = (u16)u;
        }
    }
    return true;
}

// The plain text is made in a copy, so the source bytes stay untouched. The first 4 decrypted
// bytes are padding and are dropped: 12 bytes give 8. Data of 4 bytes or fewer is copied as it
// stands, without decryption.
void cPDFFontType1PSLoader::DecryptCharString(const u8* bytes, i64 n, _typebuf<u8>& out)
{
    if (n <= (i64)kType1LeadingBytes) {
        if (out.ResizeByteBuffer(n) && n > 0)
            memcpy(out.data, bytes, (size_t)n);
        return;
    }
    _typebuf<u8> plain;
    if (!plain.ResizeByteBuffer(n))
        return;
    memcpy(plain.data, bytes, (size_t)n);
    Decrypt(plain.data, n, kType1CharStringKey);
    if (out.ResizeByteBuffer(n - kType1LeadingBytes))
        memcpy(out.data, plain.data + kType1LeadingBytes, (size_t)(n - kType1LeadingBytes));
}

bool cPDFFontType1PSLoader::ParsePrivate(u8* bytes, i64 length)
{
    if (!bytes || length <= (i64)kType1LeadingBytes)
        return Refuse(kType1RefusedNoPrivate, "the encrypted part is empty");
    // The caller's buffer is overwritten. The leading bytes are decrypted too, though skipped
    // afterwards, because each key is made from the cipher byte before it.
    Decrypt(bytes, length, kType1EexecKey);
    const char* base = (const char*)bytes + kType1LeadingBytes;
    const char* end = (const char*)bytes + length;
    cScan sc{base, end};
    // Reads the declared length of bytes after " RD " into out; a length
    // that runs past the data stops the list.
    auto takeData = [&](cScan& s, i64 n, _typebuf<u8>& out) -> bool {
        if (!s.Find(" RD "))
            return false;
        if (n < 0 || n > end - s.p)
            return false;
        DecryptCharString((const u8*)s.p, n, out);
        // The 3 extra bytes step over what follows the data, such as " ND". Moving by the length
        // matters because the binary data may itself hold a '/' or "dup ".
        s.p += n + 3;
        if (s.p > end)
            s.p = end;
        return true;
    };
    // The scan works on copies: sc moves only when a step succeeds, so a missing or broken /Subrs
    // still leaves the /CharStrings search a valid place to start.
    cScan sub = sc;
    if (sub.Find("/Subrs ")) {
        sc = sub;
        i64 count;
        cScan num = sub;
        if (num.Int(count) && count >= 1 && count <= 65535 && subrs.Alloc((u64)count)) {
            sc = num;
            for (i64 i = 0; i < count; ++i) {
                cScan d = sc;
                if (!d.Find("dup "))
                    break;
                i64 index, len;
                // Entries must be numbered 0, 1, 2 and so on; the first gap ends the list.
                if (!d.Int(index) || !d.Int(len) || index != i)
                    break;
                sSubr& e = subrs.data[i];
                if (!takeData(d, len, e.bytes))
                    break;
                // ref points into the buffer that e.bytes owns, so it holds only while that buffer
                // is left alone.
                e.ref.bytes = e.bytes.data;
                e.ref.length = e.bytes.count;
                sc = d;
            }
        }
    }
    if (!sc.Find("/CharStrings "))
        return Refuse(kType1RefusedNoCharStrings, "the encrypted part has no /CharStrings");
    i64 count;
    if (!sc.Int(count) || count < 1 || count > 65535)
        return Refuse(kType1RefusedNoCharStrings, "the /CharStrings count is not 1 to 65535");
    if (!glyphs.Alloc((u64)count) || !glyphUnicodes.ResizeByteBuffer(count) || !refs.ResizeByteBuffer(count))
        return Refuse(kType1RefusedNoMemory, "out of memory");
    i64 notdef = -1;
    for (i64 i = 0; i < count; ++i) {
        const char* slash = (const char*)MemFindChar(sc.p, '/', end - sc.p);
        if (!slash)
            break;
        sc.p = slash + 1;
        i64 nl;
        const char* nm = sc.Word(nl);
        glyphUnicodes.data[i] = (u16)GlyphNameToUnicode(nm, nl);
        if (nl == 7 && !memcmp(nm, ".notdef", 7) && notdef < 0)
            notdef = i;
        i64 len;
        if (!sc.Int(len) || len == 0)
            break;
        _typebuf<u8> cs;
        if (!takeData(sc, len, cs))
            break;
        GlyphEntry& g = glyphs.data[i];
        // The buffer passes from cs to the glyph; clearing cs keeps its destructor from freeing
        // it.
        g.raw = cs.data;
        g.rawSize = cs.count;
        cs.data = 0;
        cs.count = 0;
        g.advance = -1;
    }
    // Glyph 0 stands for every character the font lacks: .notdef goes
    // there when the font lists it elsewhere.
    if (notdef > 0) {
        // The Unicode value is swapped along with the data, and the swap has to come before the
        // map below is filled, as that stores glyph indices.
        GlyphEntry& a = glyphs.data[0];
        GlyphEntry& b = glyphs.data[notdef];
        u8* raw = a.raw;
        i64 size = a.rawSize;
        float adv = a.advance;
        a.raw = b.raw;
        a.rawSize = b.rawSize;
        a.advance = b.advance;
        b.raw = raw;
        b.rawSize = size;
        b.advance = adv;
        u16 u = glyphUnicodes.data[0];
        glyphUnicodes.data[0] = glyphUnicodes.data[notdef];
        glyphUnicodes.data[notdef] = u;
    }
    for (i64 i = 0; i < count; ++i) {
        // Glyphs that were read have an advance of -1, so this passes over slots the list never
        // filled and keeps their Unicode entries out of the map. Glyph 0 is exempt.
        if (i > 0 && !glyphs.data[i].raw && glyphs.data[i].advance == 0)
            continue;
        // When two glyphs share a Unicode value, the lower index keeps it.
        if (!unicodeToGlyph.Find(glyphUnicodes.data[i])) {
            u16* v = unicodeToGlyph.FindOrInsert(glyphUnicodes.data[i]);
            if (v)
                *v = (u16)i;
        }
    }
    cache.Resize(glyphs.count < (i64)kGlyphCacheMaxSlots ? glyphs.count : (i64)kGlyphCacheMaxSlots);
    return true;
}

const sCharString* cPDFFontType1PSLoader::GetCharString(i64 glyph)
{
    if (glyph >= glyphs.count)
        return 0;
    GlyphEntry& g = glyphs[glyph];
    sCharString& r = refs[glyph];
    r.bytes = g.raw;
    r.length = g.rawSize;
    return &r;
}

// Expects a Unicode value: unlike MapChar it does not go through codeToUnicode.
const sCharString* cPDFFontType1PSLoader::GetCharStringByCode(u16 code)
{
    const u16* g = unicodeToGlyph.Find(code);
    return g ? GetCharString(*g) : 0;
}

const sCharString* cPDFFontType1PSLoader::GetLocalSubr(i32 n)
{
    if (n < 0 || n >= subrs.count)
        return 0;
    return &subrs.data[n].ref;
}

// Two lookups: a code the encoding maps goes on as its Unicode value, any other as itself. If code
// 1 stands for 0x41 and glyph 34 has that value, the result is 34. A miss gives glyph 0.
u16 cPDFFontType1PSLoader::MapChar(u16 code)
{
    const u16* u = codeToUnicode.Find(code);
    const u16* g = unicodeToGlyph.Find(u ? *u : code);
    return g ? *g : 0;
}

// Takes the text as Unicode, without the encoding that MapChar applies. out is kept when its size
// already fits, and a character with no glyph becomes 0.
bool cPDFFontType1PSLoader::MapString(const u16* text, i64 length, _typebuf<u16>& out)
{
    if (!text || length == 0)
        return false;
    const i64 n = GlyphTextLength(text, length);
    if (out.count != n && !out.ResizeByteBuffer(n))
        return false;
    for (i64 i = 0; i < n; ++i) {
        const u16* g = unicodeToGlyph.Find(text[i]);
        out.data[i] = g ? *g : 0;
    }
    return true;
}

u16 cPDFFontType1PSLoader::AdvanceChar(u16 code)
{
    const u16* u = codeToUnicode.Find(code);
    return u ? *u : code;
}

// Does not return null: an index past the end gives glyph 0, and a font with no glyphs gives
// emptyGlyph, which GetGlyph leaves unmeasured.
GlyphEntry* cPDFFontType1PSLoader::GetGlyphRecord(u16 glyph)
{
    if (glyphs.count == 0)
        return &emptyGlyph;
    return &glyphs.data[glyph < glyphs.count ? glyph : 0];
}

GlyphEntry* cPDFFontType1PSLoader::GetGlyph(u16 glyph)
{
    GlyphEntry* r = GetGlyphRecord(glyph);
    // The first call for a glyph runs its charstring and leaves an advance that is no longer below
    // 0, so later calls skip this. A charstring that fails, or gives a negative advance, gets
    // defaultAdvance and is not tried again.
    if (r != &emptyGlyph && r->advance < 0) {
        MeasureGlyph(*r, glyph < glyphs.count ? glyph : 0);
        if (r->advance < 0)
            r->advance = defaultAdvance;
    }
    return r;
}

// Returns false only when the charstring cannot be run; the advance then stays below 0 for
// GetGlyph to fill in.
bool cPDFFontType1PSLoader::MeasureGlyph(GlyphEntry& r, u16)
{
    if (r.advance >= 0)
        return true;
    if (!r.raw) {
        r.advance = defaultAdvance;
        return true;
    }
    tCharStringRun run;
    if (!RunType1(this, run, r.raw, r.rawSize))
        return false;
    const float* m = fontMatrix;
    // Widths are in glyph units: 500 with a scale of 0.001 is an advance of 0.5.
    if (run.width > 0)
        r.advance = m[0] * run.width;
    if (run.points.count == 0) {
        // No outline (a space): the width its charstring gives.
        if (!(run.width > 0))
            r.advance = defaultAdvance;
        return true;
    }
    CharStringFinishGlyph(r, run, m, defaultAdvance);
    return true;
}
