// The makers' own compressed sensor forms, unpacked from memory: a
// synthetic sensor of about 24 megapixels in a file made here, read by our
// decoder up to the development (the files name a colour filter the
// development refuses, so a load ends right after unpacking) and by
// LibRaw's open_buffer and unpack where it takes the file. Forms: Sony's
// 16-sample blocks and Huffman-coded columns, Pentax Huffman-coded
// differences, Samsung block-coded rows, the Olympus predictive code and
// Panasonic packed blocks (LibRaw does not take our Olympus, Samsung and
// Panasonic files: ours only).
#include "base/bufwrapperio.h"
#include "pictures/raw/arw.h"
#include "pictures/raw/orf.h"
#include "pictures/raw/pef.h"
#include "pictures/raw/rawfamily.h"
#include "pictures/raw/rw2.h"
#include "pictures/raw/srw.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <random>
#include <string>
#include <vector>

#include <libraw.h>

namespace {

// Makes one file in memory for each coded form and times how fast it is unpacked. The Make
// functions draw bytes, samples or steps from generators with fixed seeds, so every run codes the
// same data, follow the decoder's predictions where a form has them, and wrap the result with
// Tiff; the File functions keep it from the first call on. Ours expects a given refusal as the
// sign that unpacking is over, while the Olympus benchmark leaves the load by an exception from an
// observer. LibRawUnpack reads the same bytes where LibRaw takes them.
const u32 kHeight = 4000;

// A little-endian TIFF writer: data blocks first, then IFDs whose entries
// point at values placed after them.
struct Tiff {
    std::string bytes;
    // The IFD offset at byte 4 is zero until the maker replaces it with the place of IFD0, which
    // is written last.
    explicit Tiff(u16 version = 42) { bytes = std::string("II") + Le16(version) + Le32(0); }
    static std::string Le16(u32 v) { return std::string{(char)(v & 255), (char)(v >> 8)}; }
    static std::string Le32(u32 v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }
    u32 Put(const std::string& b)
    {
        if (bytes.size() & 1)
            bytes += '\0';
        const u32 at = (u32)bytes.size();
        bytes += b;
        return at;
    }
    // value holds the items as little-endian bytes; count is in items of the type, not in bytes.
    // Zero can mean that at is unset, since offset 0 is the header.
    struct Entry {
        u16 tag, type;
        u32 count;
        std::string value;
        // Non-zero: the value lies here already.
        u32 at = 0;
    };
    static Entry Short(u16 tag, u32 v) { return {tag, 3, 1, Le16(v)}; }
    static Entry Long(u16 tag, u32 v) { return {tag, 4, 1, Le32(v)}; }
    static Entry Ascii(u16 tag, const std::string& s) { return {tag, 2, (u32)s.size() + 1, s + '\0'}; }
    static Entry Bytes(u16 tag, const std::string& b, u16 type = 7) { return {tag, type, (u32)b.size(), b}; }
    // Returns the offset of the IFD. An entry or next has to name an IFD already written, so
    // children and later IFDs are made before the one that points to them.
    u32 Ifd(std::vector<Entry> e, u32 next = 0)
    {
        std::sort(e.begin(), e.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
        if (bytes.size() & 1)
            bytes += '\0';
        const u32 at = (u32)bytes.size();
        // First byte after the count, the entries and the link: with 3 entries that is at + 42.
        u32 extra = at + 2 + 12 * (u32)e.size() + 4;
        std::string head = Le16((u32)e.size()), tail;
        for (const Entry& x : e) {
            head += Le16(x.tag) + Le16(x.type) + Le32(x.count);
            if (x.at) {
                head += Le32(x.at);
            } else if (x.value.size() <= 4) {
                head += x.value + std::string(4 - x.value.size(), '\0');
            } else {
                head += Le32(extra + (u32)tail.size());
                tail += x.value + (x.value.size() & 1 ? std::string(1, '\0') : std::string());
            }
        }
        bytes += head + Le32(next) + tail;
        return at;
    }
};

// Sony blocks: any bytes are valid blocks; NEX-7 rows of W bytes.
std::string MakeArw()
{
    const u32 w = 6016;
    std::mt19937 rng(7);
    std::string data(w * kHeight, '\0');
    for (char& c : data)
        c = (char)(rng() & 255);
    Tiff t;
    const u32 at = t.Put(data);
    // A 2 x 3 pattern: our development refuses it after unpacking.
    const u32 sub = t.Ifd({Tiff::Long(256, w),
                           Tiff::Long(257, kHeight),
                           Tiff::Short(258, 12),
                           Tiff::Short(259, 32767),
                           Tiff::Short(262, 32803),
                           Tiff::Long(273, at),
                           Tiff::Short(277, 1),
                           Tiff::Long(278, kHeight),
                           Tiff::Long(279, (u32)data.size()),
                           {33421, 3, 2, Tiff::Le16(2) + Tiff::Le16(3)},
                           Tiff::Bytes(33422, std::string("\0\1\1\2\0\1", 6), 1)});
    const u32 ifd1 = t.Ifd({Tiff::Long(256, 8), Tiff::Long(257, 8)});
    const u32 ifd0 = t.Ifd({Tiff::Ascii(271, "SONY"), Tiff::Ascii(272, "NEX-7"), Tiff::Long(330, sub)}, ifd1);
    t.bytes.replace(4, 4, Tiff::Le32(ifd0));
    return t.bytes;
}

// Bits most significant first.
struct BitsOut {
    std::string out;
    u64 acc = 0;
    u32 n = 0;
    void Put(u32 v, u32 bits)
    {
        // Old bits stay in acc above the low n and fall away in the shifts and casts, so acc needs
        // no clearing; bits must be below 32.
        acc = acc << bits | (v & ((1u << bits) - 1));
        n += bits;
        while (n >= 8) {
            out += (char)(acc >> (n - 8));
            n -= 8;
        }
    }
    // The 32 zero bits complete the last byte and leave at least three zero bytes after it. Two
    // calls, because Put cannot mask 32 bits at once.
    void Flush()
    {
        Put(0, 16);
        Put(0, 16);
    }
};

// The category (bit length) of a difference and its bits.
inline void PutDifference(BitsOut* bits, i32 diff, const u32* codes, const u8* lengths)
{
    // n is the smallest length with |diff| < 2^n: 0 for 0, 3 for 5. A negative value is sent as
    // diff + 2^n - 1, so -5 goes out as 2, or 010; a zero difference is its code alone.
    u32 n = 0;
    while ((1 << n) <= (diff < 0 ? -diff : diff))
        ++n;
    bits->Put(codes[n], lengths[n]);
    if (n)
        bits->Put((u32)(diff > 0 ? diff : diff + (1 << n) - 1), n);
}

// A random walk of 12-bit samples.
inline i32 Step(std::mt19937* rng, i32 v)
{
    v += (i32)((*rng)() % 129) - 64;
    return v < 0 ? 0 : v > 4095 ? 4095 : v;
}

// Pentax Huffman-coded differences of a K10D, the table in the maker
// note, canonical codes of lengths 2, 3 x 5, 4 ... 10 for categories 0-12.
std::string MakePef()
{
    const u32 w = 6000;
    const u8 lengths[13] = {2, 3, 3, 3, 3, 3, 4, 5, 6, 7, 8, 9, 10};
    u32 codes[13];
    // Codes are handed out by length, then by category, and shifted left when the length grows:
    // category 0 gets 00, categories 1 to 5 get 010 to 110, category 6 gets 1110.
    u32 code = 0, prev = 2;
    for (u32 n = 2; n <= 10; ++n)
        for (u32 c = 0; c < 13; ++c)
            if (lengths[c] == n) {
                code <<= n - prev;
                prev = n;
                codes[c] = code++;
            }
    std::mt19937 rng(9);
    BitsOut bits;
    // vp and hp carry the walk, pvp and php the predictions. The walk begins at 2048 but the
    // predictions at 0, so the first two differences of rows 0 and 1 carry the whole sample value.
    i32 vp[2][2] = {{2048, 2048}, {2048, 2048}}, hp[2] = {0, 0};
    u16 pvp[2][2] = {{0, 0}, {0, 0}}, php[2] = {0, 0};
    for (u32 r = 0; r < kHeight; ++r)
        for (u32 x = 0; x < w; ++x) {
            // A sample is predicted from the one two to its left, the first two of a row from the
            // row two above, so row and column parity stay the same.
            const i32 pred = x < 2 ? pvp[r & 1][x] : php[x & 1];
            const i32 v = Step(&rng, x < 2 ? vp[r & 1][x] : hp[x & 1]);
            PutDifference(&bits, v - pred, codes, lengths);
            if (x < 2)
                vp[r & 1][x] = v, pvp[r & 1][x] = (u16)v;
            hp[x & 1] = v;
            php[x & 1] = (u16)v;
        }
    bits.Flush();
    Tiff t;
    const u32 at = t.Put(bits.out);
    std::string table = Tiff::Le16(1) + std::string(12, '\0');
    // Codes stand at the top of a 12-bit field: 010 for category 1 becomes 2 << 9 = 1024.
    for (u32 c = 0; c < 13; ++c)
        table += Tiff::Le16(codes[c] << (12 - lengths[c]));
    for (u32 c = 0; c < 13; ++c)
        table += (char)lengths[c];
    // "AOC", the byte order, an IFD of one entry and the table after it;
    // its offset counts from the file's start.
    const u32 note = (u32)(t.bytes.size() + (t.bytes.size() & 1));
    // note foretells the offset at which Put places this string, padding included, because the
    // string itself must hold an absolute offset; no other Put may come between. The table lies 6
    // + 18 bytes in: the 6-byte head, then a count of 2 bytes, an entry of 12 and a link of 4.
    const std::string mn = std::string("AOC\0II", 6) + Tiff::Le16(1) + Tiff::Le16(0x220) + Tiff::Le16(7) +
                           Tiff::Le32((u32)table.size()) + Tiff::Le32(note + 6 + 18) + Tiff::Le32(0) + table;
    t.Put(mn);
    // A 2 x 3 pattern: our development refuses it after unpacking.
    const u32 exif = t.Ifd(
        {{37500, 7, (u32)mn.size(), "", note}, Tiff::Bytes(41730, std::string("\2\0\3\0\0\1\1\2\0\1", 10))});
    const u32 ifd0 = t.Ifd({Tiff::Long(256, w), Tiff::Long(257, kHeight), Tiff::Short(258, 12), Tiff::Short(259, 65535),
                            Tiff::Ascii(271, "PENTAX Corporation"), Tiff::Ascii(272, "PENTAX K10D"),
                            Tiff::Long(273, at), Tiff::Short(277, 1), Tiff::Long(278, kHeight),
                            Tiff::Long(279, (u32)bits.out.size()), Tiff::Long(34665, exif)});
    t.bytes.replace(4, 4, Tiff::Le32(ifd0));
    return t.bytes;
}

// Sony Huffman-coded columns of a DSLR-A700: each column's H + 8 values,
// even rows first, from the right.
std::string MakeArwHuffman()
{
    const u32 w = 6000;
    static const u16 kCodes[18] = {0xF11, 0xF10, 0xE0F, 0xD0E, 0xC0D, 0xB0C, 0xA0B, 0x90A, 0x809,
                                   0x708, 0x607, 0x506, 0x405, 0x304, 0x303, 0x300, 0x202, 0x201};
    u32 codes[18] = {}, start = 0;
    u8 lengths[18] = {};
    // The high byte is the code length, the low byte the category. start walks the space of 15-bit
    // codes: 0xF11 gives category 17 the code 0 in 15 bits, and 0x201, the last, finds start at
    // 24576 and gives category 1 the code 11.
    for (u16 c : kCodes) {
        const u32 len = c >> 8, n = c & 255;
        codes[n] = start >> (15 - len);
        lengths[n] = (u8)len;
        start += 32768u >> len;
    }
    std::mt19937 rng(5);
    BitsOut bits;
    // The decoder's running value starts at 0, the walk at mid-range.
    i32 v = 0;
    for (i32 col = (i32)w - 1; col >= 0; --col)
        for (u32 row = 0; row <= kHeight + 8;) {
            // When v is 0, at the start or later in the walk, the next value is drawn around 2048,
            // but the difference is still taken from 0, the value the decoder holds.
            const i32 next = Step(&rng, v ? v : 2048);
            PutDifference(&bits, next - v, codes, lengths);
            v = next;
            // Even rows end when row meets 4008 and turns to 1; odd rows end when it reaches 4009.
            // That makes 2004 + 2004 = 4008 values a column.
            row += 2;
            if (row == kHeight + 8)
                row = 1;
        }
    bits.Flush();
    Tiff t;
    const u32 at = t.Put(bits.out);
    const u32 sub = t.Ifd({Tiff::Long(256, w),
                           Tiff::Long(257, kHeight),
                           Tiff::Short(258, 12),
                           Tiff::Short(259, 32767),
                           Tiff::Short(262, 32803),
                           Tiff::Long(273, at),
                           Tiff::Short(277, 1),
                           Tiff::Long(278, kHeight),
                           Tiff::Long(279, (u32)bits.out.size()),
                           {33421, 3, 2, Tiff::Le16(2) + Tiff::Le16(3)},
                           Tiff::Bytes(33422, std::string("\0\1\1\2\0\1", 6), 1)});
    const u32 ifd1 = t.Ifd({Tiff::Long(256, 8), Tiff::Long(257, 8)});
    const u32 ifd0 = t.Ifd({Tiff::Ascii(271, "SONY"), Tiff::Ascii(272, "DSLR-A700"), Tiff::Long(330, sub)}, ifd1);
    t.bytes.replace(4, 4, Tiff::Le32(ifd0));
    return t.bytes;
}

// Olympus predictive code of an E-M5: samples around mid-range, each
// coded against the prediction from the samples two to the left and two
// above, as the decoder predicts them.
std::string MakeOrf()
{
    const u32 w = 6000;
    std::mt19937 rng(3);
    std::vector<u16> s((size_t)w * kHeight);
    for (u16& v : s)
        v = (u16)(1848 + rng() % 401);
    BitsOut bits;
    auto at = [&](u32 r, u32 x) -> i32 { return s[(size_t)r * w + x]; };
    for (u32 r = 0; r < kHeight; ++r) {
        // Even and odd columns adapt separately and start from zero in each row: c[0] is the last
        // magnitude, c[1] an offset derived from past differences, c[2] the number of small
        // magnitudes in succession.
        i32 carry[2][3] = {{0, 0, 0}, {0, 0, 0}};
        for (u32 x = 0; x < w; ++x) {
            i32* c = carry[x & 1];
            // The field widens until it covers the last magnitude: with c[0] = 100 and c[2] = 0, i
            // is 2 and nbits goes from 4 to 5, where 100 >> 7 is 0.
            const i32 i = c[2] < 3 ? 2 : 0;
            i32 nbits = 2 + i;
            while ((((u32)c[0] & 0xFFFF) >> (nbits + i)) != 0)
                ++nbits;
            i32 pred;
            if (r < 2 && x < 2) {
                pred = 0;
            } else if (r < 2) {
                pred = at(r, x - 2);
            } else if (x < 2) {
                pred = at(r - 2, x);
            } else {
                const i32 left = at(r, x - 2), up = at(r - 2, x), ul = at(r - 2, x - 2);
                // If ul lies strictly between left and up, the values run on steadily: 2000, 2050
                // and 2100 give 2000 + 2100 - 2050 = 2050, and steps of 32 or less give the mean.
                // Otherwise the neighbour that differs more from ul is taken, up on a tie.
                if ((left < ul && ul < up) || (up < ul && ul < left))
                    pred = (std::abs(left - ul) > 32 || std::abs(up - ul) > 32) ? left + up - ul : (left + up) >> 1;
                else
                    pred = std::abs(left - ul) > std::abs(up - ul) ? left : up;
            }
            const i32 residual = at(r, x) - pred;
            // The two low bits travel as they are and the rest is coded against c[1]: a residual
            // of -5 splits into -2 and 3, as -2 x 4 + 3 = -5.
            const i32 diff = residual >> 2, low = residual & 3, t = diff - c[1];
            const bool sign = t < 0;
            // ~t maps -1 to 0 and -3 to 2, so with the sign bit no magnitude is wasted on a
            // negative zero.
            const u32 c0 = (u32)(sign ? ~t : t), high = c0 >> nbits;
            bits.Put((u32)low | (sign ? 4u : 0u), 3);
            // high is counted in zeros before a 1, up to 11; from 12 on, twelve zeros announce it
            // in plain binary, in 15 - nbits bits and one zero bit.
            if (high < 12) {
                bits.Put(1, high + 1);
            } else {
                bits.Put(0, 12);
                bits.Put(high << 1, 16 - nbits);
            }
            bits.Put(c0, (u32)nbits);
            c[0] = (i32)c0;
            c[1] = (diff * 3 + c[1]) >> 5;
            c[2] = c0 > 16 ? 0 : c[2] + 1;
        }
    }
    bits.Flush();
    std::string t = std::string("IIRO", 4) + Tiff::Le32(0);
    Tiff f;
    f.bytes = t;
    // Seven zero bytes lead the coded bits, and the strip's byte count includes them.
    const u32 data = f.Put(std::string(7, '\0') + bits.out);
    const u32 ifd0 = f.Ifd({Tiff::Long(256, w), Tiff::Long(257, kHeight), Tiff::Short(258, 12), Tiff::Short(262, 32803),
                            Tiff::Ascii(272, "E-M5 "), Tiff::Long(273, data), Tiff::Long(278, kHeight),
                            Tiff::Long(279, (u32)bits.out.size() + 7)});
    f.bytes.replace(4, 4, Tiff::Le32(ifd0));
    return f.bytes;
}

// Bits most significant first in little-endian 32-bit words.
struct WordsOut {
    std::string out;
    u64 acc = 0;
    u32 n = 0;
    void Put(u32 v, u32 bits)
    {
        if (!bits)
            return;
        acc = acc << bits | (v & (bits == 32 ? ~0u : (1u << bits) - 1));
        n += bits;
        if (n >= 32) {
            out += Tiff::Le32((u32)(acc >> (n - 32)));
            n -= 32;
        }
    }
    void Flush()
    {
        if (n)
            Put(0, 32 - n);
    }
};

// The bits of the smallest two's-complement field that holds v.
inline u32 Need(i32 v)
{
    u32 n = 0;
    // n bits hold -2^(n-1) to 2^(n-1) - 1: 5 needs 4, -100 needs 8 and -1 needs 1. Zero needs
    // none, so it is treated apart.
    while (n < 16 && !(v >= -(1 << n >> 1) && v < (1 << n >> 1)))
        ++n;
    return v == 0 ? 0 : n;
}

// Samsung block-coded rows of an NX1: per group of 16, a mode and four
// lengths in full (option bit 0), no magnitude (option bit 2); the steps
// are chosen at random and the samples follow from them as the decoder
// makes them.
std::string MakeSrw()
{
    const i32 w = 6000;
    // For modes 0 to 6, the column offsets of the two samples that are averaged; mode 7 predicts
    // from the row itself.
    const i32 offa[7] = {-4, -2, -2, 0, 0, 2, 4}, offb[7] = {-4, -2, 0, 0, 2, 2, 4};
    std::mt19937 rng(4);
    std::vector<u16> s((size_t)w * kHeight);
    std::string data = std::string(9, '\0') + (char)5 + std::string(2, '\0') + Tiff::Le16(2048) + std::string(2, '\0');
    for (i32 r = 0; r < (i32)kHeight; ++r) {
        u16* row = s.data() + (size_t)r * w;
        WordsOut bits;
        u32 mode = 7;
        // Where x and r have the same parity the reference is one row up and one column aside,
        // otherwise two rows up in the same column, before o is added; the column is held inside
        // the row.
        auto ref = [&](i32 x, i32 o) -> i32 {
            i32 rr, c;
            if ((x & 1) == (r & 1)) {
                rr = r - 1;
                c = x + o + ((r & 1) ? -1 : 1);
            } else {
                rr = r - 2;
                c = x + o;
            }
            c = c < 0 ? 0 : c >= w ? w - 1 : c;
            return rr < 0 ? 0 : s[(size_t)rr * w + c];
        };
        for (i32 t = 0; t + 15 < w; t += 16) {
            // A 1 keeps the mode of the group before, or 7 at the row's start; a 0 brings a new
            // one in 3 bits.
            if (rng() & 1) {
                bits.Put(1, 1);
            } else {
                mode = rng() % 8;
                bits.Put(0, 1);
                bits.Put(mode, 3);
            }
            i32 preds[16], diffs[16], cols[16];
            for (i32 c = 0; c < 16; ++c) {
                // Eight samples of one parity come first, then the other eight: on even rows t +
                // 0, 2 ... 14, then 1, 3 ... 15, on odd rows the other way round.
                const i32 x = t + ((((c & 7) << 1) ^ (c >> 3) ^ (r & 1)));
                cols[c] = x;
                // Predictions use earlier groups and rows alone, so all 16 can be made before a
                // sample of this group is stored.
                preds[c] = (mode == 7 || r < 2) ? (t > 0 ? row[t - 2 + (x & 1)] : 2048)
                                                : (ref(x, offa[mode]) + ref(x, offb[mode]) + 1) >> 1;
                i32 target = preds[c] + (i32)(rng() % 201) - 100;
                target = target < 0 ? 0 : target > 4095 ? 4095 : target;
                diffs[c] = target - preds[c];
            }
            u32 len[4];
            for (i32 k = 0; k < 4; ++k) {
                len[k] = 0;
                for (i32 c = 4 * k; c < 4 * k + 4; ++c)
                    len[k] = std::max(len[k], Need(diffs[c]));
                bits.Put(3, 2);
            }
            for (i32 k = 0; k < 4; ++k)
                bits.Put(len[k], 4);
            for (i32 c = 0; c < 16; ++c) {
                // Put keeps the low bits, the two's-complement form: -100 in 8 bits is 156.
                bits.Put((u32)diffs[c], len[c >> 2]);
                row[cols[c]] = (u16)(preds[c] + diffs[c]);
            }
        }
        bits.Flush();
        data += bits.out;
        // Every row ends on a multiple of 16 bytes from the start of data, whose head is 16 bytes
        // itself.
        data += std::string((16 - data.size() % 16) % 16, '\0');
    }
    Tiff t;
    const u32 at = t.Put(data);
    // A 2 x 3 pattern: our development refuses it after unpacking.
    const u32 sensor = t.Ifd({Tiff::Long(256, w),
                              Tiff::Long(257, kHeight),
                              Tiff::Short(258, 12),
                              Tiff::Short(259, 32773),
                              Tiff::Short(262, 32803),
                              Tiff::Long(273, at),
                              Tiff::Short(277, 1),
                              Tiff::Long(278, kHeight),
                              Tiff::Long(279, (u32)data.size()),
                              {33421, 3, 2, Tiff::Le16(2) + Tiff::Le16(3)},
                              Tiff::Bytes(33422, std::string("\0\1\1\2\0\1", 6), 1)});
    const u32 first = t.Ifd({Tiff::Long(256, 8), Tiff::Long(257, 8)});
    const u32 ifd0 = t.Ifd(
        {Tiff::Ascii(271, "SAMSUNG"), Tiff::Ascii(272, "NX1"), {330, 4, 2, Tiff::Le32(first) + Tiff::Le32(sensor)}});
    t.bytes.replace(4, 4, Tiff::Le32(ifd0));
    return t.bytes;
}

// Panasonic packed blocks as a camera writes them: each group of 14
// samples in 128 bits (two 12-bit first values, then 8-bit steps with a
// 2-bit shift every third sample), 1024 groups a block, the block stored
// split; filter code 5, which our development refuses after unpacking.
std::string MakeRw2()
{
    const u32 w = 6006, groups = w / 14 * kHeight, blocks = (groups + 1023) / 1024;
    std::mt19937 rng(11);
    std::string data;
    std::vector<u8> buf(kRwlBlockBytes);
    u32 g = 0;
    for (u32 b = 0; b < blocks; ++b) {
        std::fill(buf.begin(), buf.end(), 0);
        // Bits are taken downwards from the end of the block: 1024 x 16 bytes = 0x20000 bits.
        u32 pos = 0x20000;
        // Puts v into the n bits below pos. The exclusive or reverses the order of the 16-byte
        // groups and keeps the bytes inside them: byte 0x3FFF goes to 0x000F, so the first group
        // fills bytes 15 down to 0.
        auto take = [&](u32 n, u32 v) {
            pos -= n;
            for (u32 i = 0; i < n; ++i)
                if (v >> i & 1)
                    buf[((pos + i) >> 3) ^ 0x3FF0] |= (u8)(1 << ((pos + i) & 7));
        };
        for (u32 k = 0; k < 1024 && g < groups; ++k, ++g) {
            bool first[2] = {true, true};
            for (u32 i = 0; i < 14; ++i) {
                // A shift comes before samples 2, 5, 8 and 11, so a group has 2 x 12 + 12 x 8 + 4
                // x 2 = 128 bits.
                if (i % 3 == 2)
                    take(2, rng() & 3);
                if (first[i & 1]) {
                    // 16 to 4095, so the high 8 bits are not zero; the steps below start at 1
                    // likewise.
                    const u32 v = 16 + rng() % 4080;
                    take(8, v >> 4);
                    take(4, v & 15);
                    first[i & 1] = false;
                } else {
                    take(8, 1 + rng() % 255);
                }
            }
        }
        // The part from kRwlSplitAt on is stored first, then the part before it.
        data.append((const char*)buf.data() + kRwlSplitAt, kRwlBlockBytes - kRwlSplitAt);
        data.append((const char*)buf.data(), kRwlSplitAt);
    }
    Tiff t(kRwlVersion);
    const u32 at = t.Put(data);
    const u32 ifd0 = t.Ifd({Tiff::Short(2, w), Tiff::Short(3, kHeight), Tiff::Short(9, 5),
                            Tiff::Ascii(271, "Panasonic"), Tiff::Ascii(272, "DMC-GH4"), Tiff::Long(280, at)});
    t.bytes.replace(4, 4, Tiff::Le32(ifd0));
    return t.bytes;
}

// Made on the first call and shared by the benchmarks of both decoders; they call it before the
// timing loop.
const std::string& ArwFile()
{
    static const std::string f = MakeArw();
    return f;
}

const std::string& PefFile()
{
    static const std::string f = MakePef();
    return f;
}

const std::string& ArwHuffmanFile()
{
    static const std::string f = MakeArwHuffman();
    return f;
}

const std::string& OrfFile()
{
    static const std::string f = MakeOrf();
    return f;
}

const std::string& SrwFile()
{
    static const std::string f = MakeSrw();
    return f;
}

const std::string& Rw2File()
{
    static const std::string f = MakeRw2();
    return f;
}

// Times Load with decoder T. A load that succeeds, or stops for another reason than refusal, is an
// error, since its time would not be that of unpacking.
template <class T>
void Ours(benchmark::State& state, const std::string& file, i32 refusal, double megapixels)
{
    for (auto _ : state) {
        cBufWrapperIO in(file.data(), (i64)file.size(), false);
        T decoder;
        // The load ends after unpacking, at the colour filter.
        if (decoder.Load(&in) || decoder.GetRefusal().code != refusal)
            state.SkipWithError(decoder.GetRefusal().Text());
    }
    state.counters["MP/s"] = benchmark::Counter(megapixels, benchmark::Counter::kIsIterationInvariantRate);
}

void LibRawUnpack(benchmark::State& state, const std::string& file, double megapixels)
{
    typedef void (*tSet)(int);
    if (tSet set = (tSet)dlsym(RTLD_DEFAULT, "omp_set_num_threads"))
        set(1);
    LibRaw raw;
    for (auto _ : state) {
        if (raw.open_buffer((void*)file.data(), file.size()) != LIBRAW_SUCCESS || raw.unpack() != LIBRAW_SUCCESS)
            state.SkipWithError("LibRaw does not take the file");
        benchmark::DoNotOptimize(raw.imgdata.rawdata.raw_image);
        raw.recycle();
    }
    state.counters["MP/s"] = benchmark::Counter(megapixels, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ArwBlocks_Kavrin(benchmark::State& state)
{
    Ours<cPictARW>(state, ArwFile(), kRawDevelopNoFilter, 6016.0 * kHeight / 1e6);
}

void BM_ArwBlocks_LibRaw(benchmark::State& state)
{
    LibRawUnpack(state, ArwFile(), 6016.0 * kHeight / 1e6);
}

void BM_PefHuffman_Kavrin(benchmark::State& state)
{
    Ours<cPictPEF>(state, PefFile(), kRawDevelopNoFilter, 6000.0 * kHeight / 1e6);
}

void BM_PefHuffman_LibRaw(benchmark::State& state)
{
    LibRawUnpack(state, PefFile(), 6000.0 * kHeight / 1e6);
}

void BM_ArwHuffman_Kavrin(benchmark::State& state)
{
    Ours<cPictARW>(state, ArwHuffmanFile(), kRawDevelopNoFilter, 6000.0 * kHeight / 1e6);
}

void BM_ArwHuffman_LibRaw(benchmark::State& state)
{
    LibRawUnpack(state, ArwHuffmanFile(), 6000.0 * kHeight / 1e6);
}

// The Olympus development accepts every file it unpacks: the sensor
// observer ends the load there.
struct sUnpacked {};
class cStopAtSensor : public cRawSensorObserver {
public:
    // The exception unwinds through Load, so no development runs; its own empty type keeps it
    // apart from other exceptions.
    void OnSensor(const sRawDevelopment&) override { throw sUnpacked(); }
};

void BM_OrfCoded_Kavrin(benchmark::State& state)
{
    const std::string& file = OrfFile();
    cStopAtSensor stop;
    // Kept so that it can be put back below: stop is a local object and must not stay registered
    // after it is gone.
    cRawSensorObserver* old = SetRawSensorObserver(&stop);
    for (auto _ : state) {
        cBufWrapperIO in(file.data(), (i64)file.size(), false);
        cPictORF decoder;
        bool unpacked = false;
        try {
            decoder.Load(&in);
        } catch (const sUnpacked&) {
            unpacked = true;
        }
        if (!unpacked)
            state.SkipWithError(decoder.GetRefusal().Text());
    }
    SetRawSensorObserver(old);
    state.counters["MP/s"] = benchmark::Counter(6000.0 * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SrwBlocks_Kavrin(benchmark::State& state)
{
    Ours<cPictSRW>(state, SrwFile(), kRawDevelopNoFilter, 6000.0 * kHeight / 1e6);
}

void BM_Rw2Packed_Kavrin(benchmark::State& state)
{
    // Here the filter is refused under this form's own code, not under the one the other forms
    // share.
    Ours<cPictRWL>(state, Rw2File(), kRwlBadFilter, 6006.0 * kHeight / 1e6);
}

} // namespace

BENCHMARK(BM_ArwBlocks_Kavrin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArwBlocks_LibRaw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PefHuffman_Kavrin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PefHuffman_LibRaw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArwHuffman_Kavrin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArwHuffman_LibRaw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrfCoded_Kavrin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SrwBlocks_Kavrin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rw2Packed_Kavrin)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
