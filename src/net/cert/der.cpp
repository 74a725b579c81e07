/*
 * Decodes DER in place, without copying. DerReadElement checks one header and its bounds;
 * cDerReader uses it to step through siblings and DerWalk to cross a whole tree. The value
 * functions take an element already read, rely on its content being in bounds, and check tag and
 * form themselves. Pointers they return lead into the input, which must outlive them.
 */
#include "der.h"

#include <stdio.h>
#include <string.h>

bool DerReadElement(const u8* p, const u8* end, sDerElement* out)
{
    // The smallest element is two bytes, identifier and length, and both are read below.
    if (!p || p >= end || end - p < 2)
        return false;
    const u64 avail = (u64)(end - p);
    const u8 tag = p[0];
    // Tag 0 is BER's end of contents; 31 in the low bits starts a
    // high tag number, which nothing read here uses.
    if (tag == 0 || (tag & 0x1f) == 0x1f)
        return false;
    u64 length = p[1];
    u32 headerLength = 2;
    if (length & 0x80) {
        const u32 n = (u32)(length & 0x7f);
        // n = 0 would be the indefinite form, and a leading zero byte is not minimal. The size
        // test comes first so that p[2] can be read.
        if (n == 0 || n > kDerMaxLengthBytes || avail < 2 + n || p[2] == 0)
            return false;
        length = 0;
        for (u32 i = 0; i < n; ++i)
            length = length << 8 | p[2 + i];
        // Such a length belongs in the short form: 81 7f is refused, while 82 01 00 gives 256 with
        // a header of 4 bytes.
        if (length < 0x80)
            return false;
        headerLength = 2 + n;
    }
    // avail is at least headerLength here, so the subtraction cannot wrap.
    if (length > avail - headerLength)
        return false;
    out->tag = tag;
    out->header = p;
    out->content = p + headerLength;
    out->length = (u32)length;
    out->headerLength = headerLength;
    return true;
}

bool cDerReader::Next(sDerElement* out)
{
    // Reading at the end also counts as failure, so a loop over elements must ask AtEnd first.
    if (failed || at == end || !DerReadElement(at, end, out)) {
        failed = true;
        return false;
    }
    at = out->End();
    return true;
}

bool cDerReader::Expect(u8 tag, sDerElement* out)
{
    if (!Next(out))
        return false;
    if (out->tag != tag) {
        failed = true;
        return false;
    }
    return true;
}

bool cDerReader::Optional(u8 tag, sDerElement* out, bool* present)
{
    *present = false;
    if (failed)
        return false;
    // The end of the run counts as absent, not as an error.
    if (at == end || *at != tag)
        return true;
    if (!Next(out))
        return false;
    *present = true;
    return true;
}

namespace {

bool IntegerMinimal(const sDerElement& e)
{
    if (e.length == 0)
        return false;
    if (e.length >= 2) {
        const u8 a = e.content[0], b = e.content[1];
        // The first byte is redundant when it only repeats the next byte's sign bit: 00 7f and ff
        // 80 are refused, 00 80 and ff 7f stand.
        if ((a == 0x00 && !(b & 0x80)) || (a == 0xff && (b & 0x80)))
            return false;
    }
    return true;
}

} // namespace

bool DerUnsignedInteger(const sDerElement& e, const u8** magnitude, u32* length)
{
    // IntegerMinimal refuses empty content, so it must run before content[0] is read.
    if (e.tag != kDerInteger || !IntegerMinimal(e) || (e.content[0] & 0x80))
        return false;
    const u8* p = e.content;
    u32 n = e.length;
    if (*p == 0) {
        ++p;
        --n;
    }
    *magnitude = p;
    *length = n;
    return true;
}

bool DerSmallInteger(const sDerElement& e, i64 maxValue, i64* value)
{
    const u8* p;
    u32 n;
    if (!DerUnsignedInteger(e, &p, &n) || n > 8)
        return false;
    u64 v = 0;
    for (u32 i = 0; i < n; ++i)
        v = v << 8 | p[i];
    // Compared unsigned, so a value with the top bit set is refused instead of turning negative.
    // maxValue must not be negative.
    if (v > (u64)maxValue)
        return false;
    *value = (i64)v;
    return true;
}

bool DerBooleanValue(const sDerElement& e, bool* value)
{
    if (e.tag != kDerBoolean || e.length != 1 || (e.content[0] != 0x00 && e.content[0] != 0xff))
        return false;
    *value = e.content[0] != 0;
    return true;
}

bool DerBitStringValue(const sDerElement& e, const u8** bits, u32* length, u32* unusedBits)
{
    if (e.tag != kDerBitString || e.length == 0)
        return false;
    const u32 unused = e.content[0];
    if (unused > 7 || (e.length == 1 && unused != 0))
        return false;
    // The mask covers the unused low bits of the last byte: 3 unused bits give 0x07, and those
    // bits must be zero.
    if (unused && (e.content[e.length - 1] & ((1u << unused) - 1)))
        return false;
    *bits = e.content + 1;
    *length = e.length - 1;
    *unusedBits = unused;
    return true;
}

bool DerOidValid(const sDerElement& e)
{
    if (e.tag != kDerOid || e.length == 0 || (e.content[e.length - 1] & 0x80))
        return false;
    bool start = true;
    for (u32 i = 0; i < e.length; ++i) {
        // 0x80 at the start of a sub-identifier is a leading group of zero bits, so not minimal;
        // later in one it is ordinary data.
        if (start && e.content[i] == 0x80)
            return false;
        start = !(e.content[i] & 0x80);
    }
    return true;
}

bool DerOidIs(const sDerElement& e, const u8* oid, u32 length)
{
    return e.tag == kDerOid && e.length == length && memcmp(e.content, oid, length) == 0;
}

bool DerOidText(const u8* content, u32 length, char* out, u32 size)
{
    if (!out || size == 0)
        return false;
    out[0] = 0;
    if (length == 0 || (content[length - 1] & 0x80))
        return false;
    u32 used = 0;
    u64 v = 0;
    bool first = true;
    for (u32 i = 0; i < length; ++i) {
        // A larger v would lose its top bits in the shift by 7.
        if (v > (~(u64)0 >> 7))
            return false;
        v = v << 7 | (content[i] & 0x7f);
        if (content[i] & 0x80)
            continue;
        int n;
        if (first) {
            // The first sub-identifier packs two arcs as 40 * top + second: 0x2a is 42 and gives
            // "1.2". Under top 2 the second arc may pass 39, so 1079 gives "2.999".
            const u64 top = v < 40 ? 0 : v < 80 ? 1 : 2;
            n = snprintf(out + used, size - used, "%llu.%llu", (unsigned long long)top,
                         (unsigned long long)(v - top * 40));
            first = false;
        } else {
            n = snprintf(out + used, size - used, ".%llu", (unsigned long long)v);
        }
        // snprintf returns the length it needed, so a result that fills the remaining space was
        // cut off; the partial text is cleared.
        if (n < 0 || (u32)n >= size - used) {
            out[0] = 0;
            return false;
        }
        used += (u32)n;
        v = 0;
    }
    return true;
}

bool DerWalk(const u8* data, u32 length, tDerWalkFn fn, void* context, u32* badOffset)
{
    // A stack of container ends replaces recursion; ends[level] bounds the elements being read at
    // that level.
    const u8* ends[kDerMaxDepth + 1];
    u32 level = 0;
    ends[0] = data + length;
    const u8* p = data;
    for (;;) {
        // One element can close several containers at once, and an empty constructed element
        // closes here right after it was entered.
        while (level > 0 && p == ends[level])
            --level;
        if (level == 0 && p == ends[0])
            return true;
        sDerElement e;
        // Elements at depths 0 to 31 pass, so level reaches 32 at most, the last index of ends.
        if (level >= kDerMaxDepth || !DerReadElement(p, ends[level], &e)) {
            *badOffset = (u32)(p - data);
            return false;
        }
        // Called before the content is entered, so a parent is reported ahead of its children.
        fn(context, e, level, (u32)(p - data));
        if (e.Constructed()) {
            ends[++level] = e.End();
            p = e.content;
        } else {
            p = e.End();
        }
    }
}
