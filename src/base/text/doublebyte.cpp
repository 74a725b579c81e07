#include "doublebyte.h"

#include "doublebyte_tables.inc"

namespace {

const wchar16 kLeadMark = 0xFFFF;
const u8 kFirstTrail = 0x40;

struct sDoubleBytePage {
    const u16* lead;
    const u16* const* rows;
};

bool FindPage(i32 codePage, sDoubleBytePage& page)
{
    switch (codePage) {
    case 932:
        page = {kDoubleByte932Lead, kDoubleByte932RowTable};
        return true;
    case 936:
        page = {kDoubleByte936Lead, kDoubleByte936RowTable};
        return true;
    case 949:
        page = {kDoubleByte949Lead, kDoubleByte949RowTable};
        return true;
    case 950:
        page = {kDoubleByte950Lead, kDoubleByte950RowTable};
        return true;
    }
    return false;
}

// The one decoding loop; with a null out it only counts, so the length
// function and the decoder cannot disagree.
i64 Decode(const sDoubleBytePage& page, wchar16* out, i64 cap, const u8* s, i64 len)
{
    i64 n = 0;
    i64 i = 0;
    for (;;) {
        if (len >= 0 && i >= len)
            break;
        if (out && n >= cap)
            break;
        u8 b = s[i];
        wchar16 v = page.lead[b];
        if (v != kLeadMark) {
            if (v == 0) {
                if (out && n < cap)
                    out[n] = 0;
                break;
            }
            if (out)
                out[n] = v;
            ++n;
            ++i;
            continue;
        }
        const u16* row = page.rows[b];
        if (!row) {
            if (out)
                out[n] = '?';
            ++n;
            ++i;
            continue;
        }
        if (len >= 0 && i + 1 >= len)
            break;
        u8 t = s[i + 1];
        if (t == 0) {
            // The text ends after a lead byte: that byte is not converted.
            if (out && n < cap)
                out[n] = 0;
            break;
        }
        if (t < kFirstTrail) {
            // No row entry for this trail byte: the lead byte becomes "?"
            // and the trail byte is decoded by itself.
            if (out)
                out[n] = '?';
            ++n;
            ++i;
            continue;
        }
        if (out)
            out[n] = row[t - kFirstTrail];
        ++n;
        i += 2;
    }
    return n;
}

} // namespace

i64 DoubleByteDecode(wchar16* out, i64 cap, const char* src, i64 len, i32 codePage)
{
    sDoubleBytePage page;
    if (!src || !out || len == 0 || cap < 1 || !FindPage(codePage, page))
        return 0;
    return Decode(page, out, cap, (const u8*)src, len);
}

i64 DoubleByteLength(const char* src, i64 len, i32 codePage)
{
    sDoubleBytePage page;
    if (!src || len == 0 || !FindPage(codePage, page))
        return 0;
    return Decode(page, 0, 0, (const u8*)src, len);
}
