/*
 * Supplies picture tests with input and with pixels to compare. Samples are packed, filtered,
 * compressed and wrapped in chunks to make PNG files, while a byte string served as a stream
 * counts the reads made on it. Decoded pictures and the netpbm output of outside tools are both
 * turned into one form, Rgba: top row first, four values a pixel in the order red, green, blue,
 * alpha. The comparison at the end works on that form alone. Generated images depend only on their
 * arguments, so a failure can be repeated.
 */
#include "pictest.h"
#include "testsupport.h"

#include <cctype>
#include <cstring>
#include <sstream>
#include <zlib.h>

#include <gtest/gtest.h>

namespace pictest {

// Gives fewer bytes than asked at the end of the data: with 100 bytes and position 96, a read of
// 10 returns 4. Each call counts in reads, even one that returns nothing, which lets a test prove
// that a stream was left alone.
u32 BytesTarget::Read(void* buffer, u32 length)
{
    ++reads;
    // Seek can leave the position beyond the end, where the unsigned subtraction would wrap to a
    // huge count.
    u64 left = pos < data.size() ? data.size() - pos : 0;
    u32 n = length < left ? length : (u32)left;
    if (n)
        memcpy(buffer, data.data() + pos, n);
    pos += n;
    bytesRead += n;
    return n;
}

// A negative position is refused and the old one kept. A position past the end also returns false
// but is stored, so the next Read returns 0. The end itself is a valid position.
bool BytesTarget::Seek(i64 position)
{
    if (position < 0)
        return false;
    pos = (u64)position;
    return pos <= data.size();
}

// Most significant byte first, as PNG stores its numbers.
static void Put32(std::string& s, u32 v)
{
    s += (char)(v >> 24);
    s += (char)(v >> 16);
    s += (char)(v >> 8);
    s += (char)v;
}

// The length field counts the data alone, while the CRC covers type and data but not the length,
// so the two are joined before the checksum is taken.
std::string Chunk(const std::string& type, const std::string& data)
{
    std::string out;
    Put32(out, (u32)data.size());
    std::string body = type + data;
    out += body;
    Put32(out, (u32)crc32(0, (const Bytef*)body.data(), (uInt)body.size()));
    return out;
}

std::string Ihdr(u32 w, u32 h, u8 depth, u8 colourType, u8 interlace)
{
    std::string d;
    Put32(d, w);
    Put32(d, h);
    d += (char)depth;
    d += (char)colourType;
    // Compression method and filter method, for both of which PNG defines only 0.
    d += (char)0;
    d += (char)0;
    d += (char)interlace;
    return Chunk("IHDR", d);
}

std::string Signature()
{
    return std::string("\x89PNG\r\n\x1a\n", 8);
}

u32 Channels(u8 colourType)
{
    switch (colourType) {
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    // Grey (0) and palette index (3) have one sample a pixel.
    default:
        return 1;
    }
}

// Picks the neighbour nearest to a + b - c. For a = 10, b = 20, c = 15 the estimate is 15, so c
// wins. Ties go to a, then b; a decoder resolves them in that order, and another choice here would
// produce different pixels.
static int Paeth(int a, int b, int c)
{
    int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

// Packs one row of pixels (columns x0, x0 + step, ...) and filters it.
static void AppendRow(const PngImage& img, u32 y, u32 x0, u32 step, std::vector<u8>& prev, std::string& out,
                      u32& rowIndex)
{
    // The filter's left neighbour is a whole pixel back, but at least one byte: 16-bit RGBA gives
    // 8, 1-bit grey gives (1 + 7) / 8 = 1.
    const u32 ch = Channels(img.colourType), bpp = img.depth * ch, dist = (bpp + 7) / 8;
    std::vector<u8> raw;
    u32 acc = 0, bits = 0;
    for (u32 x = x0; x < img.width; x += step)
        for (u32 c = 0; c < ch; ++c) {
            u32 v = img.samples[((size_t)y * img.width + x) * ch + c];
            if (img.depth == 16) {
                raw.push_back((u8)(v >> 8));
                raw.push_back((u8)v);
            } else if (img.depth == 8) {
                raw.push_back((u8)v);
            } else {
                // Small samples fill a byte from the high bits down. Depths 1, 2 and 4 divide 8,
                // so the count meets 8 exactly and no sample is split.
                acc = (acc << img.depth) | v;
                bits += img.depth;
                if (bits == 8) {
                    raw.push_back((u8)acc);
                    acc = bits = 0;
                }
            }
        }
    // The last byte of a row is padded on the right: the 1-bit samples 1, 0, 1 become 0xA0.
    if (bits)
        raw.push_back((u8)(acc << (8 - bits)));
    // An empty prev marks the first row of an image or pass, whose row above counts as zeros.
    if (prev.size() != raw.size())
        prev.assign(raw.size(), 0);
    // The given filters are used in turn. The row index is not reset between interlace passes, so
    // the cycle runs on through them.
    u8 f = img.filters.empty() ? 0 : img.filters[rowIndex % img.filters.size()];
    ++rowIndex;
    out += (char)f;
    for (size_t i = 0; i < raw.size(); ++i) {
        // Left, above and above left, taken from unfiltered bytes, since a decoder predicts from
        // what it has already restored.
        int a = i >= dist ? raw[i - dist] : 0, b = prev[i], c = i >= dist ? prev[i - dist] : 0;
        int pred = 0;
        switch (f) {
        case 1:
            pred = a;
            break;
        case 2:
            pred = b;
            break;
        case 3:
            pred = (a + b) / 2;
            break;
        case 4:
            pred = Paeth(a, b, c);
            break;
        default:
            pred = 0;
        }
        // The difference wraps modulo 256: byte 3 with prediction 5 is stored as 0xFE, and adding
        // 5 gives 3 again.
        out += (char)(u8)(raw[i] - pred);
    }
    prev = raw;
}

std::string FilteredRows(const PngImage& img)
{
    std::string rows;
    std::vector<u8> prev;
    u32 rowIndex = 0;
    if (img.interlace == 1) {
        // First column, first row, column step and row step of the seven Adam7 passes.
        static const u32 passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                         {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        for (auto& p : passes) {
            // A pass without pixels adds nothing, not even a filter byte. A picture 4 wide has no
            // second pass, which starts at column 4.
            if (p[0] >= img.width || p[1] >= img.height)
                continue;
            // Each pass is filtered as a picture of its own. The size test in AppendRow can't
            // replace this, as two passes may have rows of equal length.
            prev.clear();
            for (u32 y = p[1]; y < img.height; y += p[3])
                AppendRow(img, y, p[0], p[2], prev, rows, rowIndex);
        }
    } else {
        for (u32 y = 0; y < img.height; ++y)
            AppendRow(img, y, 0, 1, prev, rows, rowIndex);
    }
    // Starts as the worst-case size for the buffer; compress2 then sets it to the real length, to
    // which the string is cut.
    uLongf size = compressBound((uLong)rows.size());
    std::string z(size, '\0');
    compress2((Bytef*)&z[0], &size, (const Bytef*)rows.data(), (uLong)rows.size(), 6);
    z.resize(size);
    return z;
}

// Extra chunks go between IHDR and PLTE, so one that must follow the palette can't be passed that
// way. PLTE and tRNS come before the image data, as PNG demands.
std::string EncodePng(const PngImage& img)
{
    std::string out = Signature() + Ihdr(img.width, img.height, img.depth, img.colourType, img.interlace);
    for (auto& c : img.extraChunks)
        out += c;
    if (!img.plte.empty())
        out += Chunk("PLTE", img.plte);
    if (!img.trns.empty())
        out += Chunk("tRNS", img.trns);
    std::string z = FilteredRows(img);
    // An idatSize of 0 means a single chunk. With size 4, a stream of 10 bytes is split into 4, 4
    // and 2, and a decoder has to join them before it inflates.
    size_t step = img.idatSize ? img.idatSize : z.size();
    for (size_t at = 0; at < z.size(); at += step)
        out += Chunk("IDAT", z.substr(at, step));
    out += Chunk("IEND", "");
    return out;
}

PngImage RandomImage(u32 w, u32 h, u8 depth, u8 colourType, u8 interlace, u32 seed)
{
    PngImage img;
    img.width = w;
    img.height = h;
    img.depth = depth;
    img.colourType = colourType;
    img.interlace = interlace;
    u32 ch = Channels(colourType);
    u32 max = depth == 16 ? 0xFFFF : (1u << depth) - 1;
    // At most seven palette entries: depth 1 gives 2, depth 2 gives 4, and higher depths 7.
    // Samples are taken modulo this number, so no index points past the palette.
    u32 entries = colourType == 3 ? (max + 1 < 7 ? max + 1 : 7) : 0;
    u32 state = seed * 2654435761u + 1;
    for (size_t i = 0; i < (size_t)w * h * ch; ++i) {
        state = state * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so they are dropped; the 24
        // left are enough for 16-bit samples.
        u32 v = state >> 8;
        img.samples.push_back(colourType == 3 ? v % entries : v % (max + 1));
    }
    if (colourType == 3)
        for (u32 i = 0; i < entries; ++i) {
            img.plte += (char)(i * 37);
            img.plte += (char)(255 - i * 20);
            img.plte += (char)(i * 91 + 7);
        }
    return img;
}

// The picture must hold pixels for its whole size, as the buffer isn't checked here.
Rgba FromPicture(cPictBase* pict)
{
    Rgba out;
    out.width = pict->GetWidth();
    out.height = pict->GetHeight();
    out.wide = pict->Is16Bit() && pict->GetPixels64Ptr();
    // The buffer starts with the bottom row, so rows are read backwards to put the top one first.
    for (i64 y = out.height - 1; y >= 0; --y)
        for (i64 x = 0; x < out.width; ++x) {
            if (out.wide) {
                u64 p = pict->GetPixels64Ptr()[y * out.width + x];
                // Alpha sits in the highest bits of a pixel but comes last in Rgba.
                out.px.push_back((u32)(p >> 32) & 0xFFFF);
                out.px.push_back((u32)(p >> 16) & 0xFFFF);
                out.px.push_back((u32)p & 0xFFFF);
                out.px.push_back((u32)(p >> 48) & 0xFFFF);
            } else {
                u32 p = pict->GetPixels32Ptr()[y * out.width + x];
                out.px.push_back((p >> 16) & 0xFF);
                out.px.push_back((p >> 8) & 0xFF);
                out.px.push_back(p & 0xFF);
                out.px.push_back(p >> 24);
            }
        }
    return out;
}

bool ParsePam(const std::string& bytes, Rgba& out)
{
    size_t end = bytes.find("ENDHDR\n");
    if (bytes.compare(0, 3, "P7\n") != 0 || end == std::string::npos)
        return false;
    std::istringstream head(bytes.substr(3, end - 3));
    std::string key;
    long long w = 0, h = 0, depth = 0, maxval = 0;
    while (head >> key) {
        if (key == "WIDTH")
            head >> w;
        else if (key == "HEIGHT")
            head >> h;
        else if (key == "DEPTH")
            head >> depth;
        else if (key == "MAXVAL")
            head >> maxval;
        else
            head >> key;
    }
    // Pixels start right after the seven characters of the end mark.
    const unsigned char* p = (const unsigned char*)bytes.data() + end + 7;
    const size_t bytesPer = maxval > 255 ? 2 : 1;
    if (w <= 0 || h <= 0 || depth < 1 || depth > 4 || maxval < 1 ||
        bytes.size() - (end + 7) < (size_t)(w * h * depth) * bytesPer)
        return false;
    out.width = w;
    out.height = h;
    out.wide = maxval > 255;
    out.px.clear();
    for (long long i = 0; i < w * h; ++i) {
        u32 v[4] = {0, 0, 0, 0};
        for (long long c = 0; c < depth; ++c) {
            u32 s = bytesPer == 2 ? (u32)(p[0] << 8 | p[1]) : p[0];
            p += bytesPer;
            // Smaller ranges are stretched to 0..255: with maxval 15, sample 5 becomes 5 * 255 /
            // 15 = 85.
            if (maxval < 255)
                s = s * 255 / (u32)maxval;
            v[c] = s;
        }
        u32 full = out.wide ? 0xFFFF : 0xFF;
        // One or two channels mean grey, repeated for red, green and blue. Depths 2 and 4 end in
        // alpha; the others count as opaque.
        if (depth <= 2) {
            out.px.insert(out.px.end(), {v[0], v[0], v[0], depth == 2 ? v[1] : full});
        } else {
            out.px.insert(out.px.end(), {v[0], v[1], v[2], depth == 4 ? v[3] : full});
        }
    }
    return true;
}

bool ParseNetpbm(const std::string& bytes, Rgba& out)
{
    if (bytes.size() < 3 || bytes[0] != 'P')
        return false;
    if (bytes[1] == '7')
        return ParsePam(bytes, out);
    const char type = bytes[1];
    if (type != '4' && type != '5' && type != '6')
        return false;
    // Header numbers: width, height and (but for P4) maxval.
    size_t at = 2;
    // P4 has no maxval in its header, so the 1 set here stays. A number that is missing is read as
    // 0 and refused below.
    long long v[3] = {0, 0, 1};
    const int count = type == '4' ? 2 : 3;
    for (int i = 0; i < count; ++i) {
        while (at < bytes.size() && (isspace((unsigned char)bytes[at]) || bytes[at] == '#')) {
            if (bytes[at] == '#')
                while (at < bytes.size() && bytes[at] != '\n')
                    ++at;
            ++at;
        }
        long long n = 0;
        while (at < bytes.size() && isdigit((unsigned char)bytes[at]))
            n = n * 10 + (bytes[at++] - '0');
        v[i] = n;
    }
    ++at;
    const long long w = v[0], h = v[1], maxval = v[2];
    if (w <= 0 || h <= 0 || maxval <= 0)
        return false;
    const size_t bytesPer = maxval > 255 ? 2 : 1;
    const size_t ch = type == '6' ? 3 : 1;
    // P4 rows are padded to whole bytes: 37 pixels take (37 + 7) / 8 = 5.
    const size_t rowBytes = type == '4' ? (size_t)(w + 7) / 8 : (size_t)w * ch * bytesPer;
    if (bytes.size() - at < rowBytes * (size_t)h)
        return false;
    out.width = w;
    out.height = h;
    out.wide = maxval > 255;
    out.px.clear();
    const unsigned char* base = (const unsigned char*)bytes.data() + at;
    const u32 full = out.wide ? 0xFFFF : 0xFF;
    for (long long y = 0; y < h; ++y) {
        const unsigned char* row = base + rowBytes * (size_t)y;
        for (long long x = 0; x < w; ++x) {
            u32 c[3];
            if (type == '4') {
                // The leftmost pixel is the highest bit, and a set bit is black. Pixel 10 is in
                // byte 1, shifted right by 5.
                u32 bit = (row[x / 8] >> (7 - x % 8)) & 1;
                c[0] = c[1] = c[2] = bit ? 0 : full;
            } else {
                for (size_t i = 0; i < ch; ++i) {
                    const unsigned char* p = row + (x * ch + i) * bytesPer;
                    u32 s = bytesPer == 2 ? (u32)(p[0] << 8 | p[1]) : p[0];
                    if (maxval < 255)
                        s = s * 255 / (u32)maxval;
                    c[i] = s;
                }
                if (ch == 1)
                    c[1] = c[2] = c[0];
            }
            out.px.insert(out.px.end(), {c[0], c[1], c[2], full});
        }
    }
    return true;
}

// Takes 0xRRGGBB values, at least width * height of them; bits above the lowest 24 are dropped by
// the casts.
std::string Ppm(u32 width, u32 height, const std::vector<u32>& rgb)
{
    std::string out = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (size_t i = 0; i < (size_t)width * height; ++i) {
        out += (char)(rgb[i] >> 16);
        out += (char)(rgb[i] >> 8);
        out += (char)rgb[i];
    }
    return out;
}

// The number of colours must not be 0, as it is used as a divisor, and only up to 256 are sure to
// differ, since the index kept in the low byte repeats after that.
std::vector<u32> Pattern(u32 width, u32 height, u32 colours, u32 seed)
{
    std::vector<u32> palette;
    u32 state = seed * 2654435761u + 7;
    for (u32 i = 0; i < colours; ++i) {
        state = state * 1103515245u + 12345u;
        // Distinct colours: the index in the low bits keeps them apart.
        palette.push_back(((state >> 8) & 0xFFFF00u) | (i & 0xFF));
    }
    std::vector<u32> px;
    for (u32 y = 0; y < height; ++y)
        for (u32 x = 0; x < width; ++x) {
            state = state * 1103515245u + 12345u;
            // Runs of one colour mixed with noise, as pictures have.
            u32 i = ((state >> 16) % 4 == 0) ? (state >> 8) % colours : ((x / 3 + y * 7) % colours);
            px.push_back(palette[i]);
        }
    return px;
}

// Alpha must agree everywhere, but the colour of a pixel that is fully transparent in both is
// ignored. Only the first difference is reported, so a wrong decoder doesn't flood the log.
void ExpectSameWhereOpaque(const Rgba& got, const Rgba& want, const std::string& what)
{
    ASSERT_EQ(got.width, want.width) << what;
    ASSERT_EQ(got.height, want.height) << what;
    ASSERT_EQ(got.px.size(), want.px.size()) << what;
    for (size_t i = 0; i < got.px.size(); i += 4) {
        bool same = got.px[i + 3] == want.px[i + 3];
        if (same && want.px[i + 3] != 0)
            same = got.px[i] == want.px[i] && got.px[i + 1] == want.px[i + 1] && got.px[i + 2] == want.px[i + 2];
        if (!same) {
            ADD_FAILURE() << what << ": pixel " << i / 4 << " (" << (i / 4) % got.width << ", " << (i / 4) / got.width
                          << ") is " << got.px[i] << "," << got.px[i + 1] << "," << got.px[i + 2] << ","
                          << got.px[i + 3] << ", the outside decoder gives " << want.px[i] << "," << want.px[i + 1]
                          << "," << want.px[i + 2] << "," << want.px[i + 3];
            return;
        }
    }
}

// Success is an exit status of 0. The tool's error text is collected but not passed on.
bool Tool(const std::vector<std::string>& argv, std::string* out, const std::string& input)
{
    std::string err;
    return kvtest::Run(argv, input, out, &err) == 0;
}

} // namespace pictest
