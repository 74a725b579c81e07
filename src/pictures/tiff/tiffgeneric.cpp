/*
 * Walks the image file directories of a classic TIFF or BigTIFF stream and hands each entry's
 * value to a virtual handler. ParseHeader settles the byte order and layout and passes the first
 * directory to ParseIFD, which sends its entries through OnEntry and, where needed, FetchValue to
 * OnTag. The offset of the next directory goes down the same path as a made-up tag, so following
 * the chain is left to the handler. Values reach the handler as raw bytes in the file's order, and
 * the Read, To and Get methods decode them using the byte order of the walk in progress. A failure
 * is kept as errorCode plus a refusal text, and stops the walk.
 */
#include "tiffgeneric.h"

#include "base/byteorder.h"
#include "base/strutil.h"

#include <string.h>

// Bytes in one element of a field type, with the type number as the index. Types 0, 14, 15 and
// those from 18 up give 0, which ParseIFD takes as unknown. Type 5, a rational, is 8 because it is
// two 32-bit numbers.
u32 TiffTypeBytes(u32 type)
{
    static const u8 kBytes[18] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8};
    return type < 18 ? kBytes[type] : 0;
}

cTiffGeneric::cTiffGeneric()
    : bigEndian(0), bigTiff(0), errorCode(0), position(0), stream(0), streamSize(0), nextIfdOffset(0),
      nextIfdOffset64(0), ifdOffset(0), handlerReason(0)
{
}

cTiffGeneric::~cTiffGeneric()
{
    valueBuffer.BufFree();
}

// Setting errorCode as well as the refusal lets ParseIFD see that a handler's failure already has
// a cause, so that it does not put the general handler error over it.
bool cTiffGeneric::Fail(u32 code, const char* text)
{
    errorCode = code;
    return refusal.Set((i32)code, text);
}

// For handlers that turn an entry down: return the result of this call from OnTag. Only the
// pointer is kept until ParseIFD reads it after the handler returns, so the text must outlive the
// handler; a string literal does.
bool cTiffGeneric::RefuseTag(const char* text)
{
    handlerReason = text;
    return false;
}

// Clears what an earlier parse left in errorCode and refusal, then reads the first n bytes of the
// stream into h. The size it settles on is left in streamSize for the caller.
bool cTiffGeneric::ReadOpening(cFileIOTarget* s, u64 size, u8* h, u32 n, const char* tooShort, const char* unreadable)
{
    stream = s;
    position = 0;
    errorCode = 0;
    refusal.Clear();
    if (!s)
        return Fail(kTiffErrNoStream, "no stream to read");
    // All bits set means that the caller does not know the size, so the stream is asked. A stream
    // that reports zero or less counts as empty and fails the length test below.
    if (size == ~(u64)0) {
        i64 own = s->GetSize();
        size = own > 0 ? (u64)own : 0;
    }
    streamSize = size;
    if (size < n)
        return Fail(kTiffErrShort, tooShort);
    if (!s->Seek(0) || !s->ReadExact(h, n))
        return Fail(kTiffErrRead, unreadable);
    return true;
}

bool cTiffGeneric::ParseHeader(cFileIOTarget* s, u64 size)
{
    u8 h[8];
    if (!ReadOpening(s, size, h, 8, "the file is shorter than a TIFF header", "the TIFF header cannot be read"))
        return false;
    // The size passed in may have been the "not known" value, so the one ReadOpening settled on is
    // used from here.
    size = streamSize;
    bool be;
    if (h[0] == 'I' && h[1] == 'I')
        be = false;
    else if (h[0] == 'M' && h[1] == 'M')
        be = true;
    else
        return Fail(kTiffErrHeader, "no TIFF byte-order mark");
    bigEndian = be ? 1 : 0;
    u16 version = Load16(h + 2, be);
    if (version == kTiffVersionClassic) {
        u32 first = Load32(h + 4, be);
        // The classic header takes bytes 0 to 7, so 8 is the lowest offset at which a directory
        // can start.
        if (first < 8)
            return Fail(kTiffErrHeader, "the first IFD offset points into the header");
        return ParseIFD(s, be, false, first, size);
    }
    if (version == kTiffVersionBig) {
        // In BigTIFF the 64-bit offset of the first directory follows the first eight bytes, so it
        // needs a read of its own.
        u8 o[8];
        if (!s->Seek(8) || !s->ReadExact(o, 8))
            return Fail(kTiffErrRead, "the BigTIFF header cannot be read");
        u64 first = Load64(o, be);
        if (first > size)
            return Fail(kTiffErrRead, "the first IFD lies beyond the end of the file");
        return ParseIFD(s, be, true, first, size);
    }
    return Fail(kTiffErrHeader, "neither a TIFF nor a BigTIFF version");
}

// The loop state lives in locals, and the walk's stream, byte order,
// layout and size are put back after every handler call, so that a handler
// may walk another IFD with this same object.
bool cTiffGeneric::ParseIFD(cFileIOTarget* s, bool be, bool big, u64 offset, u64 size)
{
    if (size == ~(u64)0) {
        i64 own = s ? s->GetSize() : 0;
        size = own > 0 ? (u64)own : 0;
    }
    stream = s;
    bigEndian = be ? 1 : 0;
    bigTiff = big ? 1 : 0;
    streamSize = size;
    ifdOffset = offset;
    if (!s)
        return Fail(kTiffErrNoStream, "no stream to read");
    // The subtraction is reached only when offset is at most size, so it cannot wrap round, as
    // offset + 2 could for a huge offset.
    if (offset > size || size - offset < 2)
        return Fail(kTiffErrShort, "the IFD lies beyond the end of the file");

    position = offset;
    // A classic entry is tag 2, type 2, count 4 and value field 4, 12 bytes in all. BigTIFF widens
    // the count and the field to 8 each, giving 20, which is also the size of raw.
    const u32 countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12, fieldBytes = big ? 8 : 4;
    u8 raw[20];
    if (!s->Seek((i64)offset) || !s->ReadExact(raw, countBytes))
        return Fail(kTiffErrRead, "the IFD's entry count cannot be read");
    const u32 count = big ? (u32)Load64(raw, be) : Load16(raw, be);
    u64 at = offset + countBytes;

    for (u32 i = 0; i < count; ++i, at += entryBytes) {
        position = at;
        if (!s->Seek((i64)at) || !s->ReadExact(raw, entryBytes))
            return Fail(kTiffErrRead, "an IFD entry cannot be read");
        const u32 tag = Load16(raw, be), type = Load16(raw + 2, be);
        const u64 valueCount = big ? Load64(raw + 4, be) : Load32(raw + 4, be);
        const u8* field = raw + (big ? 12 : 8);
        // Known types take at least one byte per element, so a count above the stream size cannot
        // be real.
        if (valueCount > size)
            return Fail(kTiffErrShort, "an entry's value count exceeds the file size");
        const u32 unit = TiffTypeBytes(type);
        // Type 0 is let through only for tags 0 and 1. Its unit of 0 makes the byte size 0, so
        // such an entry reaches the handler as an empty inline value.
        if (unit == 0 && !(type == 0 && tag <= 1))
            return Fail(kTiffErrType, "an entry has a field type that is not known");
        // valueCount is at most the stream size, below 2^63 for any stream
        // that can be read; a caller's larger size still cannot overflow.
        if (unit && valueCount > ~(u64)0 / unit)
            return Fail(kTiffErrShort, "an entry's value count exceeds the file size");
        const u64 bytes = valueCount * unit;

        handlerReason = 0;
        bool ok;
        // A value that fits the field is stored in the entry itself. In a classic file two shorts
        // (4 bytes) are inline, while three (6 bytes) lie elsewhere and the field holds their
        // offset; in BigTIFF both are inline. The copy is zero-filled to 8 bytes because a classic
        // field supplies only 4.
        if (bytes <= fieldBytes) {
            u8 copy[8] = {0, 0, 0, 0, 0, 0, 0, 0};
            memcpy(copy, field, fieldBytes);
            ok = OnEntry(tag, type, copy, bytes, 0);
        } else {
            const u64 valueOffset = big ? Load64(field, be) : Load32(field, be);
            // Only the start of the value is tested here. Its end is tested in OnEntry or
            // FetchValue, once it is known whether the value will be loaded.
            if (valueOffset >= size)
                return Fail(kTiffErrValue, "an entry's value lies beyond the end of the file");
            ok = OnEntry(tag, type, 0, bytes, valueOffset);
        }
        stream = s;
        bigEndian = be ? 1 : 0;
        bigTiff = big ? 1 : 0;
        streamSize = size;
        ifdOffset = offset;
        if (!ok) {
            // An errorCode already set, by FetchValue for example, says more than the handler's
            // refusal and is kept.
            if (errorCode == 0)
                Fail(kTiffErrHandler, handlerReason ? handlerReason : "a tag handler refused an entry");
            return false;
        }
    }

    position = at;
    // A directory whose last entry ends exactly at the end of the stream has no next-IFD field.
    // That is taken as the end of the chain, not as a read error.
    i64 own = s->GetSize();
    if (own >= 0 && at == (u64)own)
        return true;
    if (!s->Seek((i64)at) || !s->ReadExact(raw, fieldBytes))
        return Fail(kTiffErrRead, "the next-IFD offset cannot be read");
    position = at + fieldBytes;
    const u64 next = big ? Load64(raw, be) : Load32(raw, be);
    nextIfdOffset64 = next;
    // The offset is put back into the file's byte order as a 32-bit value, in BigTIFF too, so that
    // a handler can decode it with ReadLong like other longs. nextIfdOffset keeps the same raw
    // bytes, and NextIFDOffset decodes them.
    u8 pseudo[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    if (be)
        StoreBE32(pseudo, (u32)next);
    else
        StoreLE32(pseudo, (u32)next);
    memcpy(&nextIfdOffset, pseudo, 4);
    // Zero marks the last directory, so the handler gets no next-IFD call for it.
    if (next == 0)
        return true;
    // The entries of this directory were handled, so the walk still succeeds. The refusal only
    // records why the chain stops here, errorCode is left alone, and the full offset stays in
    // nextIfdOffset64.
    if (next > 0xFFFFFFFFu) {
        refusal.Set(kTiffNextIfdTooFar, "the next IFD lies beyond 4 GiB, where the chain is not followed");
        return true;
    }
    handlerReason = 0;
    bool ok = OnEntry(kTiffNextIfdTag, kTiffLong, pseudo, 4, 0);
    stream = s;
    bigEndian = be ? 1 : 0;
    bigTiff = big ? 1 : 0;
    streamSize = size;
    ifdOffset = offset;
    if (!ok && errorCode == 0)
        Fail(kTiffErrHandler, handlerReason ? handlerReason : "a tag handler refused the next IFD");
    return ok;
}

// Loads a value stored outside its entry and returns a pointer into valueBuffer, or null after
// Fail. The next fetch reuses that buffer, including one made by a nested walk, so a handler must
// copy what it needs before it starts another walk.
const u8* cTiffGeneric::FetchValue(u64 size, u64 valueOffset)
{
    // The whole value must lie inside the stream before anything is
    // allocated for it.
    if (!stream || valueOffset > streamSize || size > streamSize - valueOffset) {
        Fail(kTiffErrValue, "an entry's value runs past the end of the file");
        return 0;
    }
    // The buffer grows but is not shrunk here, so it may hold bytes of an earlier, longer value
    // past size. Go by the size passed along, not by valueBuffer.count.
    if (valueBuffer.count < (i64)size && !valueBuffer.ResizeByteBuffer((i64)size)) {
        Fail(kTiffErrValue, "no memory for an entry's value");
        return 0;
    }
    if (!stream->Seek((i64)valueOffset) || !stream->ReadExact(valueBuffer.data, (u32)size)) {
        Fail(kTiffErrValue, "an entry's value cannot be read");
        return 0;
    }
    return valueBuffer.data;
}

// Stands between the walk and OnTag: inline values pass straight on, others are loaded first. An
// override can use valueOffset to decide for itself what to load.
bool cTiffGeneric::OnEntry(u32 tag, u32 type, const u8* inlineData, u64 size, u64 valueOffset)
{
    if (inlineData)
        return OnTag(tag, type, inlineData, (i32)size);
    // A value over the limit is passed over without a call to OnTag and the walk goes on, provided
    // that it lies wholly inside the stream.
    if (size > kTiffMaxValueBytes) {
        if (valueOffset > streamSize || size > streamSize - valueOffset)
            return Fail(kTiffErrValue, "an entry's value runs past the end of the file");
        return true;
    }
    const u8* data = FetchValue(size, valueOffset);
    if (!data)
        return false;
    return OnTag(tag, type, data, (i32)size);
}

// Accepts any tag, so without an override a walk only checks the structure of the directory.
bool cTiffGeneric::OnTag(u32, u32, const u8*, i32)
{
    return true;
}

u32 cTiffGeneric::NextIFDOffset() const
{
    // The member holds bytes in file order, not a number, so it has to be decoded with the byte
    // order of the walk that stored it.
    return Load32((const u8*)&nextIfdOffset, bigEndian != 0);
}

u8 cTiffGeneric::ReadByte(const u8* p) const
{
    return p ? p[0] : 0;
}

u16 cTiffGeneric::ReadShort(const u8* p) const
{
    // Null reads as 0 here and in the other Read methods. They have no length to check, so the
    // caller must know that enough bytes follow p.
    return p ? Load16(p, bigEndian != 0) : 0;
}

i16 cTiffGeneric::ReadSShort(const u8* p) const
{
    // The cast keeps the bits: 0xFFFE reads as -2.
    return (i16)ReadShort(p);
}

u32 cTiffGeneric::ReadLong(const u8* p) const
{
    return p ? Load32(p, bigEndian != 0) : 0;
}

i32 cTiffGeneric::ReadSLong(const u8* p) const
{
    return (i32)ReadLong(p);
}

u64 cTiffGeneric::ReadLong8(const u8* p) const
{
    return p ? Load64(p, bigEndian != 0) : 0;
}

double cTiffGeneric::ReadRational(const u8* p) const
{
    if (!p)
        return 0.0;
    u32 d = ReadLong(p + 4);
    // A zero denominator gives 0.0 instead of a division by zero. Numerator 1 with denominator 4
    // gives 0.25.
    return d ? (double)ReadLong(p) / (double)d : 0.0;
}

double cTiffGeneric::ReadSRational(const u8* p) const
{
    if (!p)
        return 0.0;
    i32 d = ReadSLong(p + 4);
    return d ? (double)ReadSLong(p) / (double)d : 0.0;
}

// The converters share one shape: free, size to whole elements, convert.
template <class T, class F>
static void ConvertArray(const u8* data, i64 size, i64 unit, _typebuf<T>* out, F convert)
{
    // The output is emptied first, so missing input or a failed allocation leaves an empty array,
    // not old contents. Callers see this only in out->count.
    out->BufFree();
    // The division drops an incomplete element at the end: 7 bytes of shorts give 3 elements.
    i64 n = (data && size > 0) ? size / unit : 0;
    if (n == 0 || !out->ResizeByteBuffer(n))
        return;
    for (i64 i = 0; i < n; ++i)
        out->data[i] = convert(data + i * unit);
}

void cTiffGeneric::ToShortArray(const u8* data, i64 size, _typebuf<u16>* out) const
{
    ConvertArray(data, size, 2, out, [this](const u8* p) { return ReadShort(p); });
}

void cTiffGeneric::ToSShortArray(const u8* data, i64 size, _typebuf<i16>* out) const
{
    ConvertArray(data, size, 2, out, [this](const u8* p) { return ReadSShort(p); });
}

void cTiffGeneric::ToLongArray(const u8* data, i64 size, _typebuf<u32>* out) const
{
    ConvertArray(data, size, 4, out, [this](const u8* p) { return ReadLong(p); });
}

void cTiffGeneric::ToSLongArray(const u8* data, i64 size, _typebuf<i32>* out) const
{
    ConvertArray(data, size, 4, out, [this](const u8* p) { return ReadSLong(p); });
}

void cTiffGeneric::ToLong8Array(const u8* data, i64 size, _typebuf<u64>* out) const
{
    ConvertArray(data, size, 8, out, [this](const u8* p) { return ReadLong8(p); });
}

void cTiffGeneric::ToSLong8Array(const u8* data, i64 size, _typebuf<i64>* out) const
{
    ConvertArray(data, size, 8, out, [this](const u8* p) { return (i64)ReadLong8(p); });
}

void cTiffGeneric::ToRationalPairs(const u8* data, i64 size, _typebuf<sTiffRational>* out) const
{
    // The pairs stay as stored, zero denominators included, whereas ToRationalArray turns those
    // into 0.0.
    ConvertArray(data, size, 8, out, [this](const u8* p) { return sTiffRational{ReadLong(p), ReadLong(p + 4)}; });
}

void cTiffGeneric::ToSRationalPairs(const u8* data, i64 size, _typebuf<sTiffSRational>* out) const
{
    ConvertArray(data, size, 8, out, [this](const u8* p) { return sTiffSRational{ReadSLong(p), ReadSLong(p + 4)}; });
}

void cTiffGeneric::ToRationalArray(const u8* data, i64 size, _typebuf<double>* out) const
{
    ConvertArray(data, size, 8, out, [this](const u8* p) { return ReadRational(p); });
}

void cTiffGeneric::ToSRationalArray(const u8* data, i64 size, _typebuf<double>* out) const
{
    ConvertArray(data, size, 8, out, [this](const u8* p) { return ReadSRational(p); });
}

// A copy of the value's bytes; an empty value gives an empty buffer.
static bool CopyBytes(const sTiffTagValue& v, _typebuf<u8>* out)
{
    if (v.size < 0 || (v.size > 0 && !v.data))
        return false;
    // The copy is built apart and swapped in at the end, so a failure leaves the caller's buffer
    // as it was.
    _typebuf<u8> copy;
    if (!copy.ResizeByteBuffer(v.size))
        return false;
    if (v.size)
        memcpy(copy.data, v.data, (size_t)v.size);
    out->Swap(copy);
    return true;
}

bool cTiffGeneric::GetByte(const sTiffTagValue& v, u8* out) const
{
    if ((v.type != kTiffByte && v.type != kTiffUndefined) || !v.data)
        return false;
    *out = v.data[0];
    return true;
}

bool cTiffGeneric::GetBytes(const sTiffTagValue& v, _typebuf<u8>* out) const
{
    // There is no type test, so this gives the raw bytes of a value of any type, still in the
    // file's order.
    return CopyBytes(v, out);
}

bool cTiffGeneric::GetAscii(const sTiffTagValue& v, _typebuf<u8>* out) const
{
    return v.type == kTiffAscii && CopyBytes(v, out);
}

bool cTiffGeneric::GetString(const sTiffTagValue& v, _typebuf<char>* out) const
{
    if (v.type != kTiffAscii || v.size < 0 || (v.size > 0 && !v.data))
        return false;
    _typebuf<char> copy;
    // An empty string succeeds with an empty buffer, so out->data must not be relied on to hold a
    // terminator in that case.
    if (v.size) {
        BufAssignStrB((const char*)v.data, v.size, copy);
        if (!copy.data)
            return false;
    }
    out->Swap(copy);
    return true;
}

bool cTiffGeneric::GetShort(const sTiffTagValue& v, u16* out) const
{
    if (v.type != kTiffShort || v.size < 2 || !v.data)
        return false;
    *out = ReadShort(v.data);
    return true;
}

bool cTiffGeneric::GetShortArray(const sTiffTagValue& v, _typebuf<u16>* out) const
{
    if (v.type != kTiffShort)
        return false;
    // True means that the type matched, not that there are elements. An empty value gives true
    // with an empty array, as in the other array getters built on ConvertArray.
    ToShortArray(v.data, v.size, out);
    return true;
}

bool cTiffGeneric::GetLong(const sTiffTagValue& v, u32* out) const
{
    if (!v.data)
        return false;
    // Writers may store a small number as a short where a long is allowed, so shorts are widened.
    if (v.type == kTiffShort && v.size >= 2) {
        *out = ReadShort(v.data);
        return true;
    }
    // A signed long is passed on bit for bit: -1 comes out as 0xFFFFFFFF. GetSLong keeps the sign.
    if ((v.type == kTiffLong || v.type == kTiffSLong || v.type == kTiffIfd) && v.size >= 4) {
        *out = ReadLong(v.data);
        return true;
    }
    return false;
}

bool cTiffGeneric::GetLongArray(const sTiffTagValue& v, _typebuf<u32>* out) const
{
    if (v.type == kTiffShort) {
        // The shorts are decoded into a buffer of their own and then widened one by one, since out
        // holds elements of another size.
        _typebuf<u16> shorts;
        ToShortArray(v.data, v.size, &shorts);
        out->BufFree();
        if (shorts.count && out->ResizeByteBuffer(shorts.count))
            for (i64 i = 0; i < shorts.count; ++i)
                out->data[i] = shorts.data[i];
        return true;
    }
    if (v.type == kTiffLong) {
        ToLongArray(v.data, v.size, out);
        return true;
    }
    if (v.type == kTiffLong8) {
        ConvertArray(v.data, v.size, 8, out, [this](const u8* p) { return (u32)ReadLong8(p); });
        return true;
    }
    return false;
}

// Widens shorts and longs to 64 bits without loss, so one call serves offsets and counts of
// classic and BigTIFF files alike.
bool cTiffGeneric::GetLong8Array(const sTiffTagValue& v, _typebuf<u64>* out) const
{
    switch (v.type) {
    case kTiffShort:
        ConvertArray(v.data, v.size, 2, out, [this](const u8* p) { return (u64)ReadShort(p); });
        return true;
    case kTiffLong:
        ConvertArray(v.data, v.size, 4, out, [this](const u8* p) { return (u64)ReadLong(p); });
        return true;
    case kTiffLong8:
        ToLong8Array(v.data, v.size, out);
        return true;
    default:
        return false;
    }
}

bool cTiffGeneric::GetSShort(const sTiffTagValue& v, i16* out) const
{
    if (v.type != kTiffSShort || v.size < 2 || !v.data)
        return false;
    *out = ReadSShort(v.data);
    return true;
}

bool cTiffGeneric::GetSShortArray(const sTiffTagValue& v, _typebuf<i16>* out) const
{
    if (v.type != kTiffSShort)
        return false;
    ToSShortArray(v.data, v.size, out);
    return true;
}

bool cTiffGeneric::GetSLong(const sTiffTagValue& v, i32* out) const
{
    if (!v.data)
        return false;
    // The conversion to i32 extends the sign, so a stored 0xFFFF gives -1. Unsigned types are
    // refused.
    if (v.type == kTiffSShort && v.size >= 2) {
        *out = ReadSShort(v.data);
        return true;
    }
    if (v.type == kTiffSLong && v.size >= 4) {
        *out = ReadSLong(v.data);
        return true;
    }
    return false;
}

bool cTiffGeneric::GetSLongArray(const sTiffTagValue& v, _typebuf<i32>* out) const
{
    if (v.type == kTiffSShort) {
        ConvertArray(v.data, v.size, 2, out, [this](const u8* p) { return (i32)ReadSShort(p); });
        return true;
    }
    if (v.type == kTiffSLong) {
        ToSLongArray(v.data, v.size, out);
        return true;
    }
    return false;
}

bool cTiffGeneric::GetRational(const sTiffTagValue& v, sTiffRational* out) const
{
    if (v.type != kTiffRational || v.size < 8 || !v.data)
        return false;
    *out = sTiffRational{ReadLong(v.data), ReadLong(v.data + 4)};
    return true;
}

bool cTiffGeneric::GetSRational(const sTiffTagValue& v, sTiffSRational* out) const
{
    if (v.type != kTiffSRational || v.size < 8 || !v.data)
        return false;
    *out = sTiffSRational{ReadSLong(v.data), ReadSLong(v.data + 4)};
    return true;
}

bool cTiffGeneric::GetRationalArray(const sTiffTagValue& v, _typebuf<sTiffRational>* out) const
{
    if (v.type != kTiffRational)
        return false;
    ToRationalPairs(v.data, v.size, out);
    return true;
}

bool cTiffGeneric::GetSRationalArray(const sTiffTagValue& v, _typebuf<sTiffSRational>* out) const
{
    if (v.type != kTiffSRational)
        return false;
    ToSRationalPairs(v.data, v.size, out);
    return true;
}

bool cTiffGeneric::GetDouble(const sTiffTagValue& v, double* out) const
{
    // Despite its name this takes the two rational types only; a value stored as a floating-point
    // type is refused.
    if ((v.type != kTiffRational && v.type != kTiffSRational) || v.size < 8 || !v.data)
        return false;
    *out = v.type == kTiffRational ? ReadRational(v.data) : ReadSRational(v.data);
    return true;
}

bool cTiffGeneric::GetDoubleArray(const sTiffTagValue& v, _typebuf<double>* out) const
{
    if (v.type == kTiffRational) {
        ToRationalArray(v.data, v.size, out);
        return true;
    }
    if (v.type == kTiffSRational) {
        ToSRationalArray(v.data, v.size, out);
        return true;
    }
    return false;
}

// Parses a date of 10 characters or a date with time of 19, and writes out only once all fields
// have passed their range tests. The length must not include a terminating null: a 20-byte Exif
// value has to be passed as 19.
bool cTiffGeneric::ParseExifDate(const char* text, i64 length, sDateTime* out)
{
    if (!text || (length != 10 && length != 19))
        return false;
    char copy[20];
    memcpy(copy, text, (size_t)length);
    copy[length] = 0;
    // The separators are overwritten, so whatever characters the file has there are accepted.
    // "2021:03:04 05:06:07" becomes "2021-03-04-05-06-07" and fits the one scan pattern. The
    // longest text and its terminator fill copy exactly.
    copy[4] = copy[7] = '-';
    // Fields that the scan does not reach stay 0. That fails the tests for year, month and day but
    // passes as midnight for the time, which is also how a date alone gets its time.
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (length == 10) {
        StrScanf(copy, "%04d-%02d-%02d", &year, &month, &day);
    } else {
        copy[10] = copy[13] = copy[16] = '-';
        StrScanf(copy, "%04d-%02d-%02d-%02d-%02d-%02d", &year, &month, &day, &hour, &minute, &second);
    }
    if (year < 1900 || year > 2100 || month < 1 || month > 12 || day < 1 || day > 31)
        return false;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;
    out->year = (u16)year;
    out->month = (u8)month;
    out->day = (u8)day;
    out->hour = (u8)hour;
    out->minute = (u8)minute;
    out->second = (u8)second;
    return true;
}
