// Writers of bitmaps for the bitmap, icon and program tests: info headers,
// BMP files, run-length data and icon bitmaps with their AND masks.
#ifndef KV_TESTS_DIBTEST_H
#define KV_TESTS_DIBTEST_H

#include "base/types.h"

#include <string>
#include <vector>

namespace dibtest {

inline void Le16(std::string& s, u32 v)
{
    s += (char)(v & 0xFF);
    s += (char)((v >> 8) & 0xFF);
}

inline void Le32(std::string& s, u32 v)
{
    Le16(s, v & 0xFFFF);
    Le16(s, v >> 16);
}

// A header of size bytes (40 or more), masks at 40.. when size allows.
struct Header {
    u32 size = 40;
    i32 width = 1, height = 1;
    u16 planes = 1, bits = 24;
    u32 compression = 0, imageSize = 0, coloursUsed = 0;
    u32 masks[4] = {0, 0, 0, 0};
};

inline std::string InfoHeader(const Header& h)
{
    std::string s;
    Le32(s, h.size);
    Le32(s, (u32)h.width);
    Le32(s, (u32)h.height);
    Le16(s, h.planes);
    Le16(s, h.bits);
    Le32(s, h.compression);
    Le32(s, h.imageSize);
    Le32(s, 2835);
    Le32(s, 2835);
    Le32(s, h.coloursUsed);
    Le32(s, 0);
    for (int i = 0; i < 4 && s.size() < h.size; ++i)
        Le32(s, h.masks[i]);
    s.resize(h.size, '\0');
    return s;
}

// Palette entries 0x00RRGGBB as blue, green, red, 0.
inline std::string Palette(const std::vector<u32>& colours, bool core = false)
{
    std::string s;
    for (u32 c : colours) {
        s += (char)(c & 0xFF);
        s += (char)((c >> 8) & 0xFF);
        s += (char)((c >> 16) & 0xFF);
        if (!core)
            s += '\0';
    }
    return s;
}

// A BMP file: file header, then the bitmap; the pixel data starts at
// pixelStart (0: right behind the bitmap's header and palette).
inline std::string BmpFile(const std::string& dibHead, const std::string& pixels, u32 pixelStart = 0)
{
    if (!pixelStart)
        pixelStart = 14 + (u32)dibHead.size();
    std::string s = "BM";
    Le32(s, pixelStart + (u32)pixels.size());
    Le32(s, 0);
    Le32(s, pixelStart);
    s += dibHead;
    if (s.size() < pixelStart)
        s.resize(pixelStart, '\0');
    return s + pixels;
}

// Rows of indexes (top row first) packed at 1, 4 or 8 bits, rows padded to
// 4 bytes and written bottom row first.
inline std::string PackIndexes(const std::vector<std::vector<u8>>& rows, u32 bits)
{
    std::string out;
    for (size_t r = rows.size(); r-- > 0;) {
        std::string line;
        const std::vector<u8>& row = rows[r];
        u32 acc = 0, n = 0;
        for (u8 v : row) {
            acc = acc << bits | v;
            n += bits;
            if (n == 8) {
                line += (char)acc;
                acc = n = 0;
            }
        }
        if (n)
            line += (char)(acc << (8 - n));
        while (line.size() % 4)
            line += '\0';
        out += line;
    }
    return out;
}

// Run-length data of index rows (top row first, written bottom row first)
// as a writer would make it: encoded runs of equal indexes (for 4 bits,
// runs of an alternating pair), absolute runs where runs are short, an end
// of line after each line but the last and an end of bitmap.
inline std::string EncodeRle(const std::vector<std::vector<u8>>& rows, u32 bits, bool eolBeforeEob = false)
{
    std::string out;
    for (size_t r = rows.size(); r-- > 0;) {
        const std::vector<u8>& row = rows[r];
        size_t x = 0;
        while (x < row.size()) {
            size_t run = 1;
            if (bits == 8) {
                while (x + run < row.size() && row[x + run] == row[x] && run < 255)
                    ++run;
            } else {
                while (x + run < row.size() && run < 255 && row[x + run] == row[x + (run & 1)])
                    ++run;
            }
            if (run >= 3 || row.size() - x < 3) {
                out += (char)run;
                out += (char)(bits == 8 ? row[x] : (row[x] << 4 | (run > 1 ? row[x + 1] : 0)));
                x += run;
                continue;
            }
            size_t n = std::min<size_t>(row.size() - x, 255);
            out += '\0';
            out += (char)n;
            std::string data;
            if (bits == 8) {
                for (size_t k = 0; k < n; ++k)
                    data += (char)row[x + k];
            } else {
                for (size_t k = 0; k < n; k += 2)
                    data += (char)(row[x + k] << 4 | (k + 1 < n ? row[x + k + 1] : 0));
            }
            if (data.size() & 1)
                data += '\0';
            out += data;
            x += n;
        }
        if (r > 0 || eolBeforeEob) {
            out += '\0';
            out += '\0';
        }
    }
    out += '\0';
    out += '\1';
    return out;
}

// An icon bitmap: a 40-byte header of height 2h, the palette inline, the
// colour rows and the AND mask (rows top first, 1 = transparent).
inline std::string IconBitmap(u32 w, u32 h, u32 bits, const std::vector<u32>& palette,
                              const std::vector<std::vector<u8>>& indexes, const std::vector<std::vector<u8>>& mask)
{
    Header hd;
    hd.width = (i32)w;
    hd.height = (i32)(2 * h);
    hd.bits = (u16)bits;
    hd.coloursUsed = (u32)palette.size();
    std::string s = InfoHeader(hd) + Palette(palette) + PackIndexes(indexes, bits) + PackIndexes(mask, 1);
    return s;
}

} // namespace dibtest

#endif
