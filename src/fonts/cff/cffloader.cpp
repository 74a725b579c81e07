/*
 * Loads Compact Font Format fonts, both name-keyed and CID-keyed, and decodes their glyphs on
 * demand. Sniff recognises the data and can describe its face; LoadCFFInner then walks the header,
 * the INDEXes and the DICTs and fills the per-glyph tables, the font dicts and the character maps.
 * GetGlyph later has GetGlyphMetrics run a glyph's charstring, which calls back into GetLocalSubr
 * and GetGlobalSubr. runDict ties these together: it must name the glyph's font dict before the
 * charstring runs. Positions are relative to the start of the CFF data, except those in locations,
 * which are absolute in the stream.
 */
#include "fonts/cff/cffloader.h"

#include "base/strutil.h"
#include "fonts/fontbytes.h"
#include "fonts/glyphnames/glyphnamemap.h"

#include <math.h>
#include <string.h>

#include "cffstdunicode.inc"

namespace {

// The CFF data: a window from a start position to the stream's end.
struct cCffData {
    cFileIOTarget* s;
    // Added to every position read through this window, so the parsing code can use the offsets
    // just as the font states them.
    u64 start;
    u64 size;

    bool Read(u64 pos, void* buf, u64 n) const
    {
        // Subtracting after the first test avoids a sum that could wrap: with size 100 and pos 98,
        // n 3 exceeds the 2 bytes left and is refused. The last test keeps the cast to 32 bits
        // lossless.
        if (pos > size || n > size - pos || n > 0xFFFFFFFFu)
            return false;
        return FontReadAt(s, start + pos, buf, (u32)n);
    }
};

// Entry i occupies offsets[i] up to, but not including, offsets[i + 1], counted from dataStart.
// end is the position just after the INDEX, which is how the next one in sequence is found.
struct sIndex {
    u32 count = 0;
    u64 dataStart = 0; // position of the byte offsets count from (offset 1)
    u64 end = 0;
    _typebuf<u32> offsets; // count + 1
};

// Big-endian, 1 to 4 bytes: the bytes 01 02 with size 2 give 258.
u32 ReadOffset(const u8* p, u32 size)
{
    u32 v = 0;
    for (u32 i = 0; i < size; ++i)
        v = v << 8 | p[i];
    return v;
}

// An INDEX at pos. Offsets must not fall and the data must lie inside.
bool ReadIndex(const cCffData& d, u64 pos, sIndex& ix)
{
    // The count is read apart from the offset size because an empty INDEX consists of the count
    // alone; asking for three bytes could fail at the end of the data.
    u8 h[3];
    if (!d.Read(pos, h, 2))
        return false;
    ix.count = LoadBE16(h);
    if (ix.count == 0) {
        ix.dataStart = ix.end = pos + 2;
        ix.offsets.BufFree();
        return true;
    }
    if (!d.Read(pos + 2, h + 2, 1))
        return false;
    const u32 offSize = h[2];
    if (offSize < 1 || offSize > 4)
        return false;
    // One offset more than there are entries, the last marking the end of the data. The count is
    // 16-bit, so this is at most 65536 * 4 bytes.
    const u64 bytes = (u64)(ix.count + 1) * offSize;
    _typebuf<u8> raw;
    if (!raw.ResizeByteBuffer((i64)bytes) || !d.Read(pos + 3, raw.data, bytes))
        return false;
    if (!ix.offsets.ResizeByteBuffer(ix.count + 1))
        return false;
    for (u32 i = 0; i <= ix.count; ++i) {
        // Offsets that start at 1 or more and never fall let later code subtract neighbours
        // without a negative length, and they make the last offset the largest, so checking the
        // end covers each entry.
        ix.offsets.data[i] = ReadOffset(raw.data + (u64)i * offSize, offSize);
        if (ix.offsets.data[i] < 1 || (i > 0 && ix.offsets.data[i] < ix.offsets.data[i - 1]))
            return false;
    }
    // One less than the first data byte, because offsets count from 1. At pos 10 with 2 entries
    // and one-byte offsets 1, 4, 6, the offsets lie at 13 to 15, dataStart is 15, the data begins
    // at 16 and end is 21.
    ix.dataStart = pos + 3 + bytes - 1;
    ix.end = ix.dataStart + ix.offsets.data[ix.count];
    return ix.end <= d.size;
}

// One DICT token: an operator, or a number (28 is signed in DICT data).
i32 ReadDictToken(const u8* b, i64 avail, float& number, i32& op, bool& isOperator)
{
    // Byte 30 introduces a packed decimal number. The length returned includes this byte, and 0
    // reports a damaged token, so a caller's loop always moves forward or stops.
    if (avail >= 1 && b[0] == 30) {
        isOperator = false;
        i32 n = ReadCFFReal(b + 1, avail - 1, number);
        return n ? n + 1 : 0;
    }
    i32 v;
    i32 n = ReadCharStringOperand(b, avail, v, isOperator, true);
    if (!n)
        return 0;
    if (isOperator)
        op = v;
    else
        number = b[0] == 28 ? (float)(i16)v : (float)v;
    return n;
}

// A DICT number as an integer (truncated): false for NaN and values
// beyond the 32-bit range, which name no string, type or weight.
bool DictInt(float v, i32& out)
{
    // Written as a negated range so that NaN fails too. The upper bound is exclusive because
    // 2147483648 does not fit in an i32, and the test must come before the cast, which is
    // undefined out of range.
    if (!(v >= -2147483648.0f && v < 2147483648.0f))
        return false;
    out = (i32)v;
    return true;
}

// lo <= v <= hi, false for NaN.
bool DictInRange(float v, double lo, double hi)
{
    return v >= lo && v <= hi;
}

// One structure serves Top, font and Private DICTs alike. The initial values are what applies when
// an operator is absent: string ids of -1 mean none, and the matrix scales 1000 font units to 1.
struct sDict {
    i32 fullName = -1, familyName = -1, weight = -1;
    float bbox[4] = {0, 0, 0, 0};
    bool haveBox = false;
    i64 charset = 0, encoding = 0, charStrings = 0;
    bool haveCharset = false;
    i64 privateSize = 0, privateOffset = 0;
    bool havePrivate = false;
    i64 subrs = 0;
    float italic = 0, underlinePos = -100, underlineThick = 50;
    bool haveUnderlinePos = false, haveUnderlineThick = false;
    i32 charstringType = kCharStringType2;
    float matrix[6] = {0.001f, 0, 0, 0.001f, 0, 0};
    bool haveMatrix = false;
    bool ros = false;
    i64 fdArray = 0, fdSelect = 0;
    float defaultWidthX = 0, nominalWidthX = 0;
};

// Numbers pile up in st until an operator arrives, which takes them and empties the stack. A
// damaged token, a wrong operand count where one is checked, or an unlisted operator refuses the
// whole DICT. dataSize bounds the positions and sizes a DICT may name.
bool ParseDict(const u8* b, i64 len, u64 dataSize, sDict& d)
{
    float st[48];
    i32 n = 0;
    const double size = (double)dataSize;
    for (i64 p = 0; p < len;) {
        float num = 0;
        i32 op = 0;
        bool isOp;
        i32 used = ReadDictToken(b + p, len - p, num, op, isOp);
        if (!used)
            return false;
        p += used;
        if (!isOp) {
            // A DICT operator takes at most 48 operands, so a longer run is refused instead of
            // overrunning st.
            if (n >= 48)
                return false;
            st[n++] = num;
            continue;
        }
        auto one = [&]() { return n == 1; };
        switch (op) {
        case 0:
        case 1:
        case 4:
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
        case 11:
        case 13:
        case 14:
        case 128 + 0:
        case 128 + 1:
        case 128 + 5:
            // Of this group only the weight is kept; the others are accepted and their operands
            // dropped. A weight out of integer range becomes -1 and does not refuse the font.
            if (op == kCffOpWeight && n >= 1 && !DictInt(st[n - 1], d.weight))
                d.weight = -1;
            break;
        case kCffOpFullName:
        case kCffOpFamilyName:
            // The comparison is negated so that NaN is refused along with 0 and negative ids.
            if (!one() || !(st[0] > 0) || !DictInt(st[0], op == kCffOpFullName ? d.fullName : d.familyName))
                return false;
            break;
        case kCffOpFontBBox:
            if (n != 4)
                return false;
            memcpy(d.bbox, st, sizeof(d.bbox));
            d.haveBox = true;
            break;
        case kCffOpCharset:
        case kCffOpEncoding:
            // Checked as a float before the cast, so a negative, NaN or too large position never
            // reaches the integer conversion. 0 is allowed, as small values name predefined
            // tables.
            if (!one() || !DictInRange(st[0], 0, size))
                return false;
            if (op == kCffOpCharset) {
                d.charset = (i64)st[0];
                d.haveCharset = true;
            } else {
                d.encoding = (i64)st[0];
            }
            break;
        case kCffOpCharStrings:
            if (!one() || !(st[0] > 0) || st[0] > size)
                return false;
            d.charStrings = (i64)st[0];
            break;
        case kCffOpPrivate:
            // Set even for an empty Private DICT: a font dict must have the operator, but its size
            // may be 0.
            d.havePrivate = true;
            // With size 0 the offset does not matter, so it is not checked; ReadPrivate then reads
            // nothing.
            if (n == 2 && st[0] == 0) {
                d.privateSize = 0;
                d.privateOffset = 0;
                break;
            }
            if (n != 2 || !DictInRange(st[0], 1, size) || !DictInRange(st[1], 1, size))
                return false;
            d.privateSize = (i64)st[0];
            d.privateOffset = (i64)st[1];
            break;
        case kCffOpSubrs:
            if (!one() || !(st[0] > 0) || st[0] > size)
                return false;
            // This offset counts from the start of the Private DICT, not of the CFF data;
            // ReadPrivate adds the two.
            d.subrs = (i64)st[0];
            break;
        case kCffOpDefaultWidthX:
        case kCffOpNominalWidthX:
            // With several operands the last counts, and with none the initial 0 stays.
            if (n >= 1)
                (op == kCffOpDefaultWidthX ? d.defaultWidthX : d.nominalWidthX) = st[n - 1];
            break;
        case kCffOpItalicAngle:
        case kCffOpUnderlinePosition:
        case kCffOpUnderlineThickness:
            if (!one())
                return false;
            if (op == kCffOpItalicAngle)
                d.italic = st[0];
            else if (op == kCffOpUnderlinePosition)
                d.underlinePos = st[0], d.haveUnderlinePos = true;
            else
                d.underlineThick = st[0], d.haveUnderlineThick = true;
            break;
        case kCffOpCharstringType:
            if (!one() || !DictInt(st[0], d.charstringType))
                return false;
            break;
        case kCffOpFontMatrix:
            if (n != 6)
                return false;
            memcpy(d.matrix, st, sizeof(d.matrix));
            d.haveMatrix = true;
            break;
        case kCffOpROS:
            // This operator alone marks the font as CID-keyed; its operands are not used.
            d.ros = true;
            break;
        case kCffOpFDArray:
        case kCffOpFDSelect:
            if (!one() || !(st[0] > 0) || st[0] > size)
                return false;
            (op == kCffOpFDArray ? d.fdArray : d.fdSelect) = (i64)st[0];
            break;
        default:
            // Operators numbered 128 + n are the two-byte ones, an escape byte followed by n.
            // Those in these ranges are passed over with their operands, and the rest are refused.
            if ((op >= 128 + 8 && op <= 128 + 14) || (op >= 128 + 17 && op <= 128 + 23) ||
                (op >= 128 + 31 && op <= 128 + 38))
                break;
            return false;
        }
        n = 0;
    }
    // Numbers left without an operator mean the DICT was cut short or damaged.
    return n == 0;
}

// Type 2 charstrings store subroutine numbers less a bias that depends on the count, so small
// counts fit short operands. With the bias of 107 used for fewer than 1240 subroutines, operand
// -107 calls subroutine 0. Type 1 numbers are used as they stand.
i32 Bias(u32 type, u32 count)
{
    if (type == kCharStringType1)
        return 0;
    return count < kCffBiasSmallLimit ? kCffBiasSmall : count < kCffBiasMediumLimit ? kCffBiasMedium : kCffBiasLarge;
}

// Every subroutine of an INDEX: its data in one read, one reference each.
bool ReadSubrs(const cCffData& d, const sIndex& ix, cPDFFontType1CLoader::sSubrs& out)
{
    // Freed first, so an empty INDEX leaves an empty set and not the previous one.
    out.Free();
    if (ix.count == 0)
        return true;
    // Offsets start at 1, so the last offset less 1 is the number of data bytes.
    const u32 total = ix.offsets.data[ix.count] - 1;
    if (!out.refs.ResizeByteBuffer(ix.count) || (total && !out.bytes.ResizeByteBuffer(total)) ||
        !d.Read(ix.dataStart + 1, out.bytes.data, total))
        return false;
    for (u32 i = 0; i < ix.count; ++i) {
        const u32 a = ix.offsets.data[i] - 1, b = ix.offsets.data[i + 1] - 1;
        // References point into out.bytes, so that buffer must not be resized while they are in
        // use. An empty subroutine gets a null pointer and length 0.
        out.refs.data[i].bytes = b > a ? out.bytes.data + a : 0;
        out.refs.data[i].length = b - a;
    }
    return true;
}

// Reads entry i into out with one byte more than the entry holds, so that an empty entry still has
// a buffer. Callers must therefore take count - 1 as the length, and the extra byte carries no
// data.
bool IndexEntry(const cCffData& d, const sIndex& ix, u32 i, _typebuf<u8>& out)
{
    if (i >= ix.count)
        return false;
    const u32 a = ix.offsets.data[i], b = ix.offsets.data[i + 1];
    if (!out.ResizeByteBuffer((i64)(b - a) + 1))
        return false;
    return d.Read(ix.dataStart + a, out.data, b - a);
}

} // namespace

cPDFFontType1CLoader::cPDFFontType1CLoader() : charset(256)
{
    advanceRecords = &records;
    Reset();
}

cPDFFontType1CLoader::~cPDFFontType1CLoader()
{
    records.Free();
    fontDicts.Free();
    globalSubrs.Free();
    locations.BufFree();
    charset.Clear();
}

// Puts the loader back to its state before a load, both ahead of each load and after a failed one,
// so that no table of one font is combined with those of another.
void cPDFFontType1CLoader::Reset()
{
    encodingPosition = 0;
    charStringsPosition = 0;
    italicAngle = 0;
    charStringType = kCharStringType2;
    boxXMin = boxYMin = boxXMax = boxYMax = 0;
    SetDefaultFontMatrix();
    underlinePosition = -100;
    underlineThickness = 50;
    memset(glyphCodes, 0, sizeof(glyphCodes));
    memset(encoding, 0, sizeof(encoding));
    // Advances are kept after scaling by the font matrix, so this is 350 units of a 1000-unit
    // font.
    defaultAdvance = 0.35f;
    records.Free();
    fontDicts.Free();
    glyphDicts.BufFree();
    runDict = 0;
    globalSubrs.Free();
    cidKeyed = 0;
    cffStart = 0;
    // The stream is only forgotten, not deleted; after a failed load it is still the caller's.
    stream = 0;
    locations.BufFree();
    charset.Clear();
    cidGlyphs.BufFree();
    tableAdvances.BufFree();
    refs.BufFree();
}

// Without a face list this only checks the signature and makes a loader. With one it also reads
// the name, weight and slant into a single entry. The loader returned is unloaded in both cases;
// Load has to follow.
cGlyphDataProvider* cPDFFontType1CLoader::Sniff(cFileIOTarget* s, tFontFaceList* faces)
{
    if (!s || !s->IsOpen())
        return RefuseSniff(kCffRefusedNotCff, "no stream to read");
    i64 sz = s->GetSize();
    // A negative size counts as empty, so the header read below fails instead of running on a huge
    // unsigned size.
    cCffData d{s, 0, (u64)(sz < 0 ? 0 : sz)};
    u8 h[4];
    // Offset sizes run from 1 to 4 (3 is common), here as in the loader.
    // A bare CFF font has no magic: a header and a one-name INDEX are its
    // signature.
    if (!d.Read(0, h, 4) || h[0] != kCffMajor || h[1] != 0 || h[2] != kCffHeaderSize || h[3] < 1 || h[3] > 4)
        return RefuseSniff(kCffRefusedNotCff, "not a CFF font");
    sIndex names;
    u8 nh[3];
    // The three bytes after the header are the name INDEX's count and offset size: exactly one
    // name, with offsets of 1 to 4 bytes.
    if (!d.Read(4, nh, 3) || LoadBE16(nh) != 1 || nh[2] < 1 || nh[2] > 4)
        return RefuseSniff(kCffRefusedNotCff, "not a CFF font");
    if (!faces) {
        cPDFFontType1CLoader* p = new (std::nothrow) cPDFFontType1CLoader;
        return p ? static_cast<cGlyphDataProvider*>(p) : RefuseSniff(kCffRefusedNoMemory, "out of memory");
    }
    // The second offset must be at least 2, which means that the name has at least one byte.
    if (!ReadIndex(d, 4, names) || names.offsets.data[0] != 1 || names.offsets.data[1] < 2)
        return RefuseSniff(kCffRefusedBadNames, "the name INDEX is damaged");
    _typebuf<u8> name;
    if (!IndexEntry(d, names, 0, name))
        return RefuseSniff(kCffRefusedBadNames, "the name INDEX is damaged");
    sIndex top;
    if (!ReadIndex(d, names.end, top) || top.count < 1 || top.offsets.data[0] != 1 || top.offsets.data[1] < 2)
        return RefuseSniff(kCffRefusedBadTopDict, "the Top DICT INDEX is damaged");
    _typebuf<u8> dict;
    if (!IndexEntry(d, top, 0, dict))
        return RefuseSniff(kCffRefusedBadTopDict, "the Top DICT INDEX is damaged");
    bool bold = false, italic = false, seenWeight = false, seenItalic = false;
    i32 weightSid = -1;
    float last = 0;
    const i64 len = dict.count - 1;
    // Reads the tokens itself and stops once both operators were seen, so operators that ParseDict
    // would refuse do not keep a face from being listed. Only the last number is kept, as either
    // operator needs just one.
    for (i64 p = 0; p < len && !(seenWeight && seenItalic);) {
        float num = 0;
        i32 op = 0;
        bool isOp;
        i32 used = ReadDictToken(dict.data + p, len - p, num, op, isOp);
        if (!used)
            return RefuseSniff(kCffRefusedBadTopDict, "the Top DICT is damaged");
        p += used;
        if (!isOp) {
            last = num;
            continue;
        }
        if (op == kCffOpWeight) {
            seenWeight = true;
            if (!DictInt(last, weightSid))
                weightSid = -1;
        } else if (op == kCffOpItalicAngle) {
            seenItalic = true;
            // The second comparison is true only for NaN, which thus counts as a slant.
            italic = last != 0 || last != last;
        }
    }
    // A face is bold when its Weight names a bold weight (as "Bold" or
    // "Boldface"), not merely because it names one.
    if (seenWeight) {
        if (weightSid == kCffStringBold) {
            bold = true;
        } else if (weightSid >= kCffFirstCustomSid) {
            // Ids from kCffFirstCustomSid on index the String INDEX, which follows the Top DICT
            // INDEX directly. The entry's count includes one extra byte, so 5 means at least the
            // four letters that are compared.
            sIndex strings;
            _typebuf<u8> w;
            if (ReadIndex(d, top.end, strings) && IndexEntry(d, strings, (u32)(weightSid - kCffFirstCustomSid), w) &&
                w.count >= 5)
                bold = StrCmpNoCaseN((const char*)w.data, "bold", 4) == 0;
        }
    }
    if (!faces->Alloc(1))
        return RefuseSniff(kCffRefusedNoMemory, "out of memory");
    FontFaceEntry& e = faces->data[0];
    const char* n = (const char*)name.data;
    i64 nlen = name.count - 1;
    // A subset font's name starts with a six-letter tag and a plus sign: "ABCDEF+Sans" is listed
    // as "Sans". The length test makes sure that something is left after the tag.
    if (nlen > 7 && n[6] == '+') {
        n += 7;
        nlen -= 7;
    }
    e.name.AssignN(n, (u64)nlen);
    e.mask.Clear();
    e.mask.SetBit(0);
    e.bold = bold ? 1 : 0;
    e.italic = italic ? 1 : 0;
    cPDFFontType1CLoader* p = new (std::nothrow) cPDFFontType1CLoader;
    if (!p)
        return RefuseSniff(kCffRefusedNoMemory, "out of memory");
    e.SetProvider(p);
    return p;
}

// Bare CFF data holds a single face, so only index 0 is valid and the data starts at position 0.
bool cPDFFontType1CLoader::Load(cFileIOTarget* s, bool detached, u32 faceIndex)
{
    if (faceIndex != 0)
        return Refuse(kCffRefusedNoSuchFace, "the file has no such face");
    return LoadCFF(s, 0, detached);
}

// start allows the CFF data to lie inside a larger file. Since LoadCFFInner fills the tables as it
// goes, a failure halfway must be followed by Reset; the recorded refusal is not touched by that.
bool cPDFFontType1CLoader::LoadCFF(cFileIOTarget* s, u32 start, bool detached)
{
    if (LoadCFFInner(s, start, detached))
        return true;
    Reset();
    return false;
}

namespace {

// p = outer(inner(p)): a font dict's matrix followed by the Top DICT's.
void ConcatMatrix(const float* inner, const float* outer, float* out)
{
    // The results go through locals, so out may be one of the inputs. An inner scale of 0.001
    // under an outer identity stays 0.001; the inner shift is also scaled by the outer matrix
    // before the outer shift is added.
    const float a = outer[0] * inner[0] + outer[2] * inner[1];
    const float b = outer[1] * inner[0] + outer[3] * inner[1];
    const float c = outer[0] * inner[2] + outer[2] * inner[3];
    const float dd = outer[1] * inner[2] + outer[3] * inner[3];
    const float e = outer[0] * inner[4] + outer[2] * inner[5] + outer[4];
    const float f = outer[1] * inner[4] + outer[3] * inner[5] + outer[5];
    out[0] = a, out[1] = b, out[2] = c, out[3] = dd, out[4] = e, out[5] = f;
}

// A Private DICT of size bytes at offset into dict (its Subrs, widths),
// then its local subroutines into fd. subrBytes adds up the subroutine
// data of every dict read. Answers 0, or the refusal's code with why set.
i32 ReadPrivate(const cCffData& d, const sDict& owner, u32 charStringType, cPDFFontType1CLoader::sFontDict& fd,
                u64& subrBytes, const char*& why)
{
    // Starting from the owner's values keeps its widths where the Private DICT names none. Subrs
    // is cleared because only an offset from the Private DICT itself counts.
    sDict priv = owner;
    priv.subrs = 0;
    if (owner.privateSize >= 1 && owner.privateOffset >= 1) {
        _typebuf<u8> buf;
        if (!buf.ResizeByteBuffer(owner.privateSize) ||
            !d.Read((u64)owner.privateOffset, buf.data, (u64)owner.privateSize)) {
            why = "the Private DICT runs past the end of the data";
            return kCffRefusedBadPrivate;
        }
        if (!ParseDict(buf.data, owner.privateSize, d.size, priv)) {
            why = "the Private DICT is damaged";
            return kCffRefusedBadPrivate;
        }
    }
    fd.defaultWidthX = priv.defaultWidthX;
    fd.nominalWidthX = priv.nominalWidthX;
    // The offset is relative to the Private DICT: a dict at 5000 with Subrs 120 has its INDEX at
    // 5120.
    if (priv.subrs >= 1 && owner.privateOffset >= 1) {
        sIndex subrs;
        if (!ReadIndex(d, (u64)owner.privateOffset + (u64)priv.subrs, subrs)) {
            why = "the local subroutine INDEX is damaged";
            return kCffRefusedBadSubrs;
        }
        // Honest fonts keep each dict's subroutines apart; dicts sharing
        // one INDEX many times over could make a small file fill memory.
        subrBytes += subrs.end - subrs.dataStart;
        if (subrBytes > d.size) {
            why = "the font dicts' local subroutines overlap";
            return kCffRefusedBadSubrs;
        }
        if (!ReadSubrs(d, subrs, fd.localSubrs)) {
            why = "the local subroutine INDEX is damaged";
            return kCffRefusedBadSubrs;
        }
        // The bias is stored with the set, so that GetLocalSubr only has to add it.
        fd.localSubrs.bias = Bias(charStringType, subrs.count);
    }
    return 0;
}

} // namespace

bool cPDFFontType1CLoader::LoadCFFInner(cFileIOTarget* s, u32 start, bool detached)
{
    ClearRefusal();
    if (!s)
        return Refuse(kCffRefusedNoStream, "no stream to read");
    Reset();
    // An attached stream is kept and read glyph by glyph later, so it must outlive the loader's
    // use of it. A detached load keeps no stream and copies each charstring below.
    if (!detached) {
        cffStart = start;
        stream = s;
    }
    const i64 total = s->GetSize();
    // The start must lie within the file, or the subtraction that gives the window's size would
    // wrap.
    if (total < 0 || (u64)start > (u64)total)
        return Refuse(kCffRefusedCut, "the CFF data starts past the end of the file");
    cCffData d{s, start, (u64)total - start};
    u8 h[4];
    if (!d.Read(0, h, 4))
        return Refuse(kCffRefusedCut, "the CFF data ends inside its header");
    if (h[0] != kCffMajor || h[1] != 0 || h[2] != kCffHeaderSize || h[3] < 1 || h[3] > 4)
        return Refuse(kCffRefusedNotCff, "not a CFF font (unknown header)");
    sIndex names, top, strings, gsubrs, chars;
    if (!ReadIndex(d, 4, names) || names.count != 1 || names.offsets.data[1] == 0)
        return Refuse(kCffRefusedBadNames, "the name INDEX is damaged or does not hold one name");
    _typebuf<u8> buf;
    if (!IndexEntry(d, names, 0, buf))
        return Refuse(kCffRefusedBadNames, "the name INDEX is damaged or does not hold one name");
    // One less than the count, as IndexEntry's buffer has an extra byte.
    postScriptName.AssignN((const char*)buf.data, (u64)buf.count - 1);
    if (!ReadIndex(d, names.end, top) || top.count != 1 || top.offsets.data[1] == 0)
        return Refuse(kCffRefusedBadTopDict, "the Top DICT INDEX is damaged");
    if (!IndexEntry(d, top, 0, buf))
        return Refuse(kCffRefusedBadTopDict, "the Top DICT INDEX is damaged");
    sDict dict;
    if (!ParseDict(buf.data, buf.count - 1, d.size, dict))
        return Refuse(kCffRefusedBadTopDict, "the Top DICT is damaged");
    cidKeyed = dict.ros ? 1 : 0;
    // A CID-keyed font's Top DICT matrix may be the identity, its font
    // dicts carrying the scale: their matrices are checked instead.
    if (!cidKeyed && !FontMatrixPlausible(dict.matrix))
        return Refuse(kCffRefusedAbsurdMatrix, "the FontMatrix scales glyphs beyond any real font");
    // Set before any Private DICT is read, because the bias of the local subroutines depends on
    // it.
    charStringType = (u32)dict.charstringType;
    // Shared by all ReadPrivate calls of this load, so the limit applies to the font dicts
    // together and not to each alone.
    u64 subrBytes = 0;
    const char* why = 0;
    // A name-keyed font is given one font dict made from its Top DICT, so that glyph decoding
    // needs no separate case for it.
    if (!cidKeyed) {
        if (!fontDicts.Alloc(1))
            return Refuse(kCffRefusedNoMemory, "out of memory");
        memcpy(fontDicts.data[0].matrix, dict.matrix, sizeof(dict.matrix));
        if (i32 code = ReadPrivate(d, dict, charStringType, fontDicts.data[0], subrBytes, why))
            return Refuse(code, why);
    }
    if (dict.charStrings == 0)
        return Refuse(kCffRefusedNoCharStrings, "the Top DICT names no CharStrings");
    // The String INDEX and the global subroutines have no offsets of their own in the Top DICT:
    // each begins where the one before it ends, so they must be read in this order.
    if (!ReadIndex(d, top.end, strings))
        return Refuse(kCffRefusedBadStrings, "the String INDEX is damaged");
    _typebuf<u8> str;
    // Ids below kCffFirstCustomSid, among them the -1 for none, and ids beyond the INDEX leave the
    // name as it was.
    auto customString = [&](i32 sid, _guardchar<char>& out) {
        if (sid >= kCffFirstCustomSid && (u32)(sid - kCffFirstCustomSid) < strings.count &&
            IndexEntry(d, strings, (u32)(sid - kCffFirstCustomSid), str))
            out.AssignN((const char*)str.data, (u64)str.count - 1);
    };
    customString(dict.fullName, fullName);
    customString(dict.familyName, name);
    if (!ReadIndex(d, strings.end, gsubrs) || !ReadSubrs(d, gsubrs, globalSubrs))
        return Refuse(kCffRefusedBadSubrs, "the global subroutine INDEX is damaged");
    if (gsubrs.count)
        globalSubrs.bias = Bias(charStringType, gsubrs.count);
    if (!ReadIndex(d, (u64)dict.charStrings, chars))
        return Refuse(kCffRefusedBadCharStrings, "the CharStrings INDEX is damaged");
    if (chars.count == 0)
        return Refuse(kCffRefusedNoCharStrings, "the CharStrings INDEX is empty");
    // These four arrays run in parallel, one element per glyph, and the glyph count of the
    // CharStrings INDEX is the font's.
    if (!records.Alloc(chars.count) || !locations.ResizeByteBuffer(chars.count) ||
        !refs.ResizeByteBuffer(chars.count) || !tableAdvances.ResizeByteBuffer(chars.count))
        return Refuse(kCffRefusedNoMemory, "out of memory");
    for (u32 g = 0; g < chars.count; ++g) {
        GlyphEntry& r = records.data[g];
        r.ResetUndecoded();
        const u32 a = chars.offsets.data[g], b = chars.offsets.data[g + 1];
        // start is added because GetCharString reads the stream directly and not through the
        // window: start 1000, dataStart 499 and offset 1 give position 1500.
        locations.data[g].position = (u32)(start + chars.dataStart + a);
        locations.data[g].length = b - a;
        // With no stream to return to, the bytes are copied now; otherwise raw stays unread until
        // the glyph is asked for.
        if (detached && b > a) {
            r.raw = new (std::nothrow) u8[b - a];
            if (!r.raw || !d.Read(chars.dataStart + a, r.raw, b - a))
                return Refuse(kCffRefusedNoMemory, "out of memory");
            r.rawSize = b - a;
        }
    }
    charStringsPosition = (i32)dict.charStrings;
    if (cidKeyed) {
        // The font dicts: each with its Private DICT and matrix.
        if (!dict.fdArray)
            return Refuse(kCffRefusedBadFontDicts, "the CID-keyed font has no FDArray");
        sIndex fds;
        if (!ReadIndex(d, (u64)dict.fdArray, fds))
            return Refuse(kCffRefusedBadFontDicts, "the FDArray INDEX is damaged");
        if (fds.count == 0)
            return Refuse(kCffRefusedBadFontDicts, "the FDArray holds no font dict");
        // FDSelect names a font dict in one byte, so dicts beyond that limit could not be reached
        // by any glyph.
        if (fds.count > kCffMaxFontDicts)
            return Refuse(kCffRefusedBadFontDicts, "the FDArray holds more font dicts than FDSelect can name");
        if (!fontDicts.Alloc(fds.count))
            return Refuse(kCffRefusedNoMemory, "out of memory");
        for (u32 i = 0; i < fds.count; ++i) {
            sDict fd;
            if (!IndexEntry(d, fds, i, buf) || !ParseDict(buf.data, buf.count - 1, d.size, fd))
                return Refuse(kCffRefusedBadFontDicts, "a font dict of the FDArray is damaged");
            if (!fd.havePrivate)
                return Refuse(kCffRefusedBadFontDicts, "a font dict of the FDArray has no Private DICT");
            sFontDict& out = fontDicts.data[i];
            // When both DICTs state a matrix they are combined; otherwise the one stated is used,
            // and with neither the Top DICT's initial matrix applies.
            if (fd.haveMatrix && dict.haveMatrix)
                ConcatMatrix(fd.matrix, dict.matrix, out.matrix);
            else
                memcpy(out.matrix, fd.haveMatrix ? fd.matrix : dict.matrix, sizeof(out.matrix));
            if (!FontMatrixPlausible(out.matrix))
                return Refuse(kCffRefusedAbsurdMatrix, "the FontMatrix scales glyphs beyond any real font");
            if (i32 code = ReadPrivate(d, fd, charStringType, out, subrBytes, why))
                return Refuse(code, why);
        }
        // Each glyph's font dict; without FDSelect every glyph has dict 0.
        if (dict.fdSelect) {
            const u64 at = (u64)dict.fdSelect;
            u8 head[3];
            if (!d.Read(at, head, 1))
                return Refuse(kCffRefusedBadFDSelect, "the FDSelect runs past the end of the data");
            if (!glyphDicts.ResizeByteBuffer(chars.count))
                return Refuse(kCffRefusedNoMemory, "out of memory");
            if (head[0] == kCffFDSelectFormat0) {
                // Format 0 is one dict number per glyph, which is the layout of glyphDicts itself.
                if (!d.Read(at + 1, glyphDicts.data, chars.count))
                    return Refuse(kCffRefusedBadFDSelect, "the FDSelect runs past the end of the data");
            } else if (head[0] == kCffFDSelectFormat3) {
                if (!d.Read(at + 1, head + 1, 2))
                    return Refuse(kCffRefusedBadFDSelect, "the FDSelect runs past the end of the data");
                const u32 ranges = LoadBE16(head + 1);
                _typebuf<u8> r;
                if (ranges == 0)
                    return Refuse(kCffRefusedBadFDSelect, "the FDSelect has no ranges");
                // Format 3 has three bytes per range, a first glyph and a dict number, then a
                // closing glyph number. Each range ends where the next begins: 0 with dict 0, 100
                // with dict 1 and closing 150 give glyphs 0 to 99 dict 0 and 100 to 149 dict 1.
                if (!r.ResizeByteBuffer(3 * (i64)ranges + 2) || !d.Read(at + 3, r.data, 3 * (u64)ranges + 2))
                    return Refuse(kCffRefusedBadFDSelect, "the FDSelect runs past the end of the data");
                if (LoadBE16(r.data) != 0)
                    return Refuse(kCffRefusedBadFDSelect, "the FDSelect does not start at glyph 0");
                for (u32 k = 0; k < ranges; ++k) {
                    const u32 first = LoadBE16(r.data + 3 * k), next = LoadBE16(r.data + 3 * k + 3);
                    // For the last range, next is the closing number. Requiring it to be larger
                    // keeps the memset length from wrapping, and the test against the glyph count
                    // keeps it inside glyphDicts.
                    if (next <= first)
                        return Refuse(kCffRefusedBadFDSelect, "the FDSelect ranges are not in ascending order");
                    if (next > chars.count)
                        return Refuse(kCffRefusedBadFDSelect, "the FDSelect runs past the glyph count");
                    memset(glyphDicts.data + first, r.data[3 * k + 2], next - first);
                }
                // Together with the start at glyph 0 this proves that every glyph got a dict
                // number.
                if (LoadBE16(r.data + 3 * ranges) != chars.count)
                    return Refuse(kCffRefusedBadFDSelect, "the FDSelect does not end at the glyph count");
            } else {
                return Refuse(kCffRefusedBadFDSelect, "the FDSelect has an unknown format");
            }
            // Checked once for all glyphs, so a stored number can index fontDicts during decoding.
            for (u32 g = 0; g < chars.count; ++g)
                if (glyphDicts.data[g] >= fontDicts.count)
                    return Refuse(kCffRefusedBadFDSelect, "the FDSelect names a font dict the FDArray does not have");
        }
    }
    // Encoding: 0 (standard) and 1 (expert) name predefined tables; the
    // identity stands for both.
    encodingPosition = dict.encoding > 1 ? (i32)dict.encoding : 0;
    // The identity is the starting point: code c stands for glyph c until an encoding in the font
    // replaces it.
    for (u32 c = 0; c < 256; ++c) {
        encoding[c] = (u16)c;
        glyphCodes[c] = (u8)c;
    }
    if (encodingPosition) {
        u8 fc[2];
        if (!d.Read((u64)encodingPosition, fc, 2))
            return Refuse(kCffRefusedBadEncoding, "the encoding is damaged");
        // The high bit of the format byte marks supplementary codes and is masked off, so the main
        // table is read the same way with or without them.
        const u32 format = fc[0] & 0x7F, count = fc[1];
        if (count == 0) {
            // An encoding that lists nothing is treated like a predefined one, which keeps the
            // identity.
            encodingPosition = 0;
        } else {
            memset(encoding, 0, sizeof(encoding));
            memset(glyphCodes, 0, sizeof(glyphCodes));
            u32 listed = 0;
            if (format == 0) {
                if (!d.Read((u64)encodingPosition + 2, glyphCodes, count))
                    return Refuse(kCffRefusedBadEncoding, "the encoding is damaged");
                listed = count;
            } else if (format == 1) {
                _typebuf<u8> ranges;
                if (!ranges.ResizeByteBuffer(2 * count) || !d.Read((u64)encodingPosition + 2, ranges.data, 2 * count))
                    return Refuse(kCffRefusedBadEncoding, "the encoding is damaged");
                for (u32 i = 0; i < count; ++i) {
                    // Format 1 gives a first code and how many follow it: 65 with 2 left lists 65,
                    // 66 and 67.
                    const u32 first = ranges.data[2 * i], left = ranges.data[2 * i + 1];
                    // Keeps each code within a byte and the running total within the 256 slots of
                    // glyphCodes.
                    if (first + left > 255 || listed + left + 1 > 256)
                        return Refuse(kCffRefusedBadEncoding, "the encoding is damaged");
                    for (u32 k = 0; k <= left; ++k)
                        glyphCodes[listed++] = (u8)(first + k);
                }
            } else {
                return Refuse(kCffRefusedBadEncoding, "the encoding is damaged");
            }
            // Glyph 0 is never listed, so the first code belongs to glyph 1. Codes beyond the last
            // glyph are ignored, and if a code is listed twice the later glyph stays.
            for (u32 i = 0; i < listed && i + 1 < chars.count; ++i)
                encoding[glyphCodes[i]] = (u16)(i + 1);
        }
    }
    // Charset: 0, 1 and 2 name predefined tables; no map for them. In a
    // CID-keyed font the charset gives each glyph's CID.
    if (dict.haveCharset && dict.charset > 2) {
        u8 f;
        const u64 at = (u64)dict.charset;
        if (!d.Read(at, &f, 1))
            return Refuse(kCffRefusedBadCharset, "the charset is damaged");
        // One slot for each 16-bit CID, so a CID from the charset can index the table directly.
        if (cidKeyed && !cidGlyphs.ResizeByteBuffer(0x10000))
            return Refuse(kCffRefusedNoMemory, "out of memory");
        // The charset leaves out glyph 0, so one entry fewer than the glyph count is expected and
        // numbering starts at 1.
        u32 left = chars.count - 1, gid = 1;
        u64 p = at + 1;
        // Assigns the next glyph number to an id, so the calls must come in glyph order. For a
        // CID-keyed font the id is the CID itself; otherwise it is a string id that is turned into
        // a character.
        auto add = [&](u32 sid) {
            if (cidKeyed) {
                cidGlyphs.data[sid] = (u16)gid++;
                return;
            }
            // Standard ids go through a table and custom ones through their glyph name. An id with
            // neither serves as its own key.
            u32 key;
            if (sid < kCffStandardUnicodeSids)
                key = kCffStandardUnicode[sid];
            else if (sid >= kCffFirstCustomSid && sid - kCffFirstCustomSid < strings.count &&
                     IndexEntry(d, strings, sid - kCffFirstCustomSid, str))
                key = (u32)GlyphNameToUnicode((const char*)str.data, str.count - 1);
            else
                key = sid;
            u16* v = charset.FindOrInsert((u16)key);
            if (v)
                *v = (u16)gid;
            // Advanced even when the insertion failed, or each later glyph would be mapped one too
            // low.
            ++gid;
        };
        if (f == 0) {
            _typebuf<u8> sids;
            if (left && (!sids.ResizeByteBuffer(2 * (i64)left) || !d.Read(p, sids.data, 2 * (u64)left)))
                return Refuse(kCffRefusedBadCharset, "the charset is damaged");
            for (u32 i = 0; i < left; ++i)
                add(LoadBE16(sids.data + 2 * i));
        } else if (f == 1 || f == 2) {
            while (left > 0) {
                u8 rb[4];
                // Formats 1 and 2 differ only in the width of the count, one byte or two.
                const u32 rsize = f == 1 ? 3 : 4;
                if (!d.Read(p, rb, rsize))
                    return Refuse(kCffRefusedBadCharset, "the charset is damaged");
                p += rsize;
                // The count excludes the first id, hence the 1 added: first 34 with 3 left covers
                // the ids 34 to 37, so n is 4.
                const u32 first = LoadBE16(rb), n = (f == 1 ? rb[2] : LoadBE16(rb + 2)) + 1u;
                // No range may name more glyphs than remain, and for CIDs the last one must stay
                // inside the 65536 slots.
                if (n > left || (cidKeyed && first + n > 0x10000))
                    return Refuse(kCffRefusedBadCharset, "the charset is damaged");
                for (u32 k = 0; k < n; ++k)
                    add(first + k);
                left -= n;
            }
        } else {
            return Refuse(kCffRefusedBadCharset, "the charset is damaged");
        }
        // CID 0 is glyph 0, which the charset does not list.
        if (cidKeyed)
            cidGlyphs.data[0] = 0;
    }
    // What the face reports (underline, advances in font units) follows
    // the matrix of its first font dict.
    memcpy(fontMatrix, fontDicts.data[0].matrix, sizeof(fontMatrix));
    italicAngle = dict.italic;
    underlinePosition = dict.underlinePos;
    underlineThickness = dict.underlineThick;
    // The box is scaled like the advances: with a matrix scale of 0.001, an edge at 1000 becomes
    // 1.
    boxXMin = dict.bbox[0] * fontMatrix[0];
    boxYMin = dict.bbox[1] * fontMatrix[3];
    boxXMax = dict.bbox[2] * fontMatrix[0];
    boxYMax = dict.bbox[3] * fontMatrix[3];
    // Half the box's width: a box from -100 to 1100 units at 0.001 gives 0.6. The negated test
    // sends an empty, reversed or NaN box back to 0.35.
    defaultAdvance = (boxXMax - boxXMin) * 0.5f;
    if (!(defaultAdvance > 0))
        defaultAdvance = 0.35f;
    cache.Resize(records.count < (i64)kGlyphCacheMaxSlots ? records.count : (i64)kGlyphCacheMaxSlots);
    return true;
}

// Returns the glyph's undecoded bytes, reading them from the kept stream on first use. The
// reference is refreshed on each call and points at the record's buffer, so it is stale once
// GetGlyphMetrics has decoded the glyph and freed that buffer.
const sCharString* cPDFFontType1CLoader::GetCharString(i64 glyph)
{
    if (glyph < 0 || glyph >= records.count)
        return 0;
    GlyphEntry& r = records.data[glyph];
    if (!r.raw && stream && glyph < locations.count && locations.data[glyph].length) {
        sLocation& loc = locations.data[glyph];
        r.raw = new (std::nothrow) u8[loc.length];
        if (!r.raw || !FontReadAt(stream, loc.position, r.raw, loc.length)) {
            FreeGlyphBuffer(r.raw);
            r.rawSize = 0;
            // A length of 0 marks the charstring as unreadable, so a failing read is not tried
            // again at each call.
            loc.length = 0;
        } else {
            r.rawSize = loc.length;
        }
    }
    if (glyph >= refs.count)
        return 0;
    refs.data[glyph].bytes = r.raw;
    refs.data[glyph].length = r.rawSize;
    return &refs.data[glyph];
}

const sCharString* cPDFFontType1CLoader::GetCharStringByCode(u16 code)
{
    // Without an encoding of the font's own, the code is taken as the glyph number.
    if (!encodingPosition)
        return GetCharString(code);
    if (code > 255)
        return 0;
    return GetCharString(encoding[code]);
}

// Looks in the font dict that runDict names, so the answer is right only for the glyph
// GetGlyphMetrics is running. Null tells the interpreter that there is no such subroutine.
const sCharString* cPDFFontType1CLoader::GetLocalSubr(i32 number)
{
    if (runDict >= (u32)fontDicts.count)
        return 0;
    const sSubrs& subrs = fontDicts.data[runDict].localSubrs;
    // Added in 64 bits, so an extreme operand cannot wrap into the valid range.
    i64 i = (i64)number + subrs.bias;
    if (i < 0 || i >= subrs.Count())
        return 0;
    return &subrs.refs.data[i];
}

const sCharString* cPDFFontType1CLoader::GetGlobalSubr(i32 number)
{
    i64 i = (i64)number + globalSubrs.bias;
    if (i < 0 || i >= globalSubrs.Count())
        return 0;
    return &globalSubrs.refs.data[i];
}

const cPDFFontType1CLoader::sFontDict& cPDFFontType1CLoader::DictOf(u16 glyph) const
{
    // A shared empty dict, so that a reference can be returned even before a font is loaded.
    static const sFontDict kNone;
    if (fontDicts.count == 0)
        return kNone;
    const u32 i = glyph < glyphDicts.count ? glyphDicts.data[glyph] : 0;
    // A glyph without an entry falls back to dict 0, which is also the only dict of a name-keyed
    // font.
    return fontDicts.data[i < fontDicts.count ? i : 0];
}

u16 cPDFFontType1CLoader::GlyphOfCid(u16 cid) const
{
    // Without a table the CIDs are the glyph numbers themselves.
    if (!cidGlyphs.count)
        return cid;
    return cid < cidGlyphs.count ? cidGlyphs.data[cid] : 0;
}

u16 cPDFFontType1CLoader::MapChar(u16 c)
{
    // A CID-keyed font's codes are CIDs; one its charset does not list
    // has no glyph (another glyph's outline would be wrong).
    if (cidKeyed && cidGlyphs.count)
        return GlyphOfCid(c);
    // No charset map was built. A name-keyed font then takes the codes in glyph order after glyph
    // 0, so code 32 gives glyph 33; a CID-keyed one uses the code itself or the font's encoding.
    if (charset.IsEmpty()) {
        if (!cidKeyed)
            return c == 0 ? 0 : (u16)(c + 1);
        if (!encodingPosition || c > 255)
            return c;
        return encoding[c];
    }
    // The character map built from the glyph names goes first; the font's encoding is only asked
    // for characters it does not hold.
    if (const u16* g = charset.Find(c))
        return *g;
    if (!encodingPosition || c > 255)
        return c;
    return encoding[c];
}

bool cPDFFontType1CLoader::MapString(const u16* text, i64 length, _typebuf<u16>& out)
{
    // With no text the answer is false and out is left as it was.
    if (!text || length == 0)
        return false;
    i64 n = GlyphTextLength(text, length);
    if (!out.ResizeByteBuffer(n))
        return false;
    for (i64 i = 0; i < n; ++i)
        out.data[i] = MapChar(text[i]);
    return true;
}

u16 cPDFFontType1CLoader::AdvanceRecord(u16 glyph)
{
    // Advances are addressed by CID in such a font, so they are redirected to the record of the
    // CID's glyph. A CID that maps to glyph 0 keeps its own number.
    if (cidKeyed && cidGlyphs.count)
        if (u16 g = GlyphOfCid(glyph))
            return g;
    return glyph;
}

bool cPDFFontType1CLoader::SetAdvanceScaled(u16 glyph, float v)
{
    if (!cGlyphDataProvider::SetAdvanceScaled(glyph, v))
        return false;
    // Notes that an advance was given at all, because a stored 0 alone cannot be told from none.
    // GetGlyph uses the mark to honour a given width of 0.
    if (glyph < tableAdvances.count)
        tableAdvances.data[glyph] = 1;
    return true;
}

GlyphEntry* cPDFFontType1CLoader::GetGlyph(u16 glyph)
{
    if (records.count == 0)
        return &emptyGlyph;
    // Numbers past the end show glyph 0 instead of failing, so the caller gets a record for any
    // input.
    if (glyph >= records.count)
        glyph = 0;
    GlyphEntry& r = records.data[glyph];
    // A negative advance means not decoded yet. Each path below leaves it set, so a glyph's
    // charstring is run once.
    if (r.advance < 0 && glyph < locations.count) {
        // The result can be ignored: a failed decode leaves the advance negative, and the default
        // is put in below.
        GetGlyphMetrics(r, glyph);
        // An advance given from outside wins over the charstring's, including a given 0 when it is
        // marked in tableAdvances.
        if (r.setAdvance > 0 || (glyph < tableAdvances.count && tableAdvances.data[glyph] && r.setAdvance == 0))
            r.advance = r.setAdvance;
        if (r.advance < 0)
            r.advance = defaultAdvance;
    }
    return &r;
}

bool cPDFFontType1CLoader::GetGlyphMetrics(GlyphEntry& r, u16 glyph)
{
    if (r.advance >= 0)
        return true;
    if (!r.raw) {
        // Called for its side effect as well: it fills r.raw and r.rawSize, which the interpreter
        // reads below.
        const sCharString* cs = GetCharString(glyph);
        if (!cs || !cs->bytes) {
            r.advance = defaultAdvance;
            return true;
        }
    }
    // The glyph's font dict: its subroutines, widths and matrix.
    const u32 dictIndex = glyph < glyphDicts.count ? glyphDicts.data[glyph] : 0;
    // Must be set before the run, since GetLocalSubr picks the subroutines by it.
    runDict = dictIndex;
    const sFontDict& fd = DictOf(glyph);
    const float* matrix = fd.matrix;
    tCharStringRun run;
    bool ok;
    if (charStringType == kCharStringType1)
        ok = RunType1(this, run, r.raw, r.rawSize);
    else if (charStringType == kCharStringType2)
        ok = RunType2(this, run, r.raw, r.rawSize);
    else
        return false;
    if (!ok)
        return false;
    // Type 2 charstrings give their advance against the Private DICT's
    // widths.
    float width = (float)run.width;
    // The operand is a difference from nominalWidthX: nominal 500 with operand -20 gives 480,
    // which is 0.48 at a scale of 0.001. With no operand the width is defaultWidthX, and a nonzero
    // run.width is taken as it is.
    if (charStringType == kCharStringType2 && run.width == 0)
        width = run.type2WidthSeen ? fd.nominalWidthX + run.type2Width : fd.defaultWidthX;
    if (width > 0)
        r.advance = width * matrix[0];
    // A width operand that comes to 0 is the glyph's metric (a combining
    // mark), not a width left out.
    const bool zeroWidth = charStringType == kCharStringType2 && run.width == 0 && run.type2WidthSeen && width == 0;
    if (run.points.count == 0) {
        // No outline: the charstring's width, else the default advance.
        if (!(width > 0))
            r.advance = zeroWidth ? 0.0f : defaultAdvance;
        // The bytes are no longer needed once the advance is known; with a kept stream
        // GetCharString can read them again.
        FreeGlyphBuffer(r.raw);
        r.rawSize = 0;
        return true;
    }
    CharStringFinishGlyph(r, run, matrix, defaultAdvance);
    // Finishing the glyph is also handed the default advance, so a true zero width is put back
    // afterwards, unless a positive advance was given from outside.
    if (zeroWidth && !(r.setAdvance > 0))
        r.advance = 0;
    FreeGlyphBuffer(r.raw);
    r.rawSize = 0;
    return true;
}
