/*
 * Produces synthetic Netpbm pictures, turns Netpbm bytes or a decoded picture into flat sample
 * arrays, and assembles JPEG streams byte by byte. The arrays share one layout, channels
 * interleaved and top row first, so MaxDifference can compare results from either source index by
 * index. Table, frame and scan headers go through Segment for their marker and length, and a
 * stream is made by joining the pieces in file order. EncodeLossless does this for predictive
 * coding, with BitWriter packing the codes and Predict supplying the guesses. No state is kept
 * between calls.
 */
#include "jpegtest.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace jpegtest {

std::string Photo(int width, int height, unsigned seed, bool grey)
{
    std::string out = std::string(grey ? "P5\n" : "P6\n") + std::to_string(width) + " " + std::to_string(height) +
                      "\n255\n";
    // Unsigned arithmetic wraps modulo 2^32, so the noise depends only on the seed and the pixel's
    // place; seed 0 starts at 1.
    unsigned state = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 1103515245u + 12345u;
            // A remainder of 0 to 16 less 8 gives -8 to 8, one value shared by the channels of a
            // pixel.
            const int noise = (int)((state >> 16) % 17) - 8;
            const double fx = (double)x / width, fy = (double)y / height;
            int c[3];
            c[0] = (int)(128 + 100 * std::sin(6.0 * fx + 2.0 * fy + seed));
            c[1] = (int)(120 + 90 * std::cos(4.0 * fy - 3.0 * fx));
            c[2] = ((x / 9 + y / 7) % 2) ? 200 : 40;
            for (int k = 0; k < (grey ? 1 : 3); ++k) {
                int v = c[k] + noise;
                out += (char)(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    return out;
}

// Skips white space and # comments, then reads decimal digits. On success i stands on the byte
// right after the last digit, which ReadNetpbm relies on to find the samples.
static bool Token(const std::string& b, size_t& i, long& v)
{
    while (i < b.size() && (isspace((unsigned char)b[i]) || b[i] == '#')) {
        if (b[i] == '#')
            while (i < b.size() && b[i] != '\n')
                ++i;
        else
            ++i;
    }
    if (i >= b.size() || !isdigit((unsigned char)b[i]))
        return false;
    v = 0;
    while (i < b.size() && isdigit((unsigned char)b[i]))
        v = v * 10 + (b[i++] - '0');
    return true;
}

bool ReadNetpbm(const std::string& b, Samples& out)
{
    if (b.size() < 3 || b[0] != 'P')
        return false;
    size_t i = 2;
    long w = 0, h = 0, mx = 0, depth = 0;
    if (b[1] == '7') {
        size_t end = b.find("ENDHDR\n");
        if (end == std::string::npos)
            return false;
        std::istringstream head(b.substr(3, end - 3));
        std::string key;
        // A key not listed here has its one-word value read and dropped, so that the next read
        // lands on a key again.
        while (head >> key) {
            if (key == "WIDTH")
                head >> w;
            else if (key == "HEIGHT")
                head >> h;
            else if (key == "DEPTH")
                head >> depth;
            else if (key == "MAXVAL")
                head >> mx;
            else
                head >> key;
        }
        i = end + 7;
    } else {
        if (b[1] != '5' && b[1] != '6')
            return false;
        depth = b[1] == '5' ? 1 : 3;
        if (!Token(b, i, w) || !Token(b, i, h) || !Token(b, i, mx))
            return false;
        // Exactly one white-space byte parts the maximum from the samples; skipping more would
        // swallow samples that happen to look like white space.
        ++i;
    }
    const size_t per = mx > 255 ? 2 : 1;
    if (w <= 0 || h <= 0 || depth < 1 || b.size() < i + (size_t)(w * h * depth) * per)
        return false;
    out.width = (int)w;
    out.height = (int)h;
    out.channels = (int)depth;
    out.maxval = (unsigned)mx;
    out.v.resize((size_t)(w * h * depth));
    const unsigned char* p = (const unsigned char*)b.data() + i;
    for (size_t k = 0; k < out.v.size(); ++k, p += per)
        out.v[k] = per == 2 ? (unsigned)(p[0] << 8 | p[1]) : p[0];
    return true;
}

// Rows are read from the last to the first because the pixel buffer holds the bottom row first.
// channels may be at most 3, the size of rgb. Without a pixel buffer the result is an empty set,
// which MaxDifference reports as -1 against a real picture.
Samples FromPicture(cPictBase* pict, int channels)
{
    Samples s;
    s.width = (int)pict->GetWidth();
    s.height = (int)pict->GetHeight();
    s.channels = channels;
    const bool wide = pict->Is16Bit() && pict->GetPixels64Ptr();
    s.maxval = wide ? 65535 : 255;
    if (!wide && !pict->GetPixels32Ptr())
        return Samples();
    for (int y = s.height - 1; y >= 0; --y)
        for (int x = 0; x < s.width; ++x) {
            unsigned rgb[3];
            if (wide) {
                const u64 p = pict->GetPixels64Ptr()[(i64)y * s.width + x];
                rgb[0] = (unsigned)(p >> 32) & 0xFFFF;
                rgb[1] = (unsigned)(p >> 16) & 0xFFFF;
                rgb[2] = (unsigned)p & 0xFFFF;
            } else {
                const u32 p = pict->GetPixels32Ptr()[(i64)y * s.width + x];
                rgb[0] = (p >> 16) & 0xFF;
                rgb[1] = (p >> 8) & 0xFF;
                rgb[2] = p & 0xFF;
            }
            for (int c = 0; c < channels; ++c)
                s.v.push_back(rgb[c]);
        }
    return s;
}

long MaxDifference(const Samples& a, const Samples& b, std::string* where)
{
    if (a.width != b.width || a.height != b.height || a.channels != b.channels || a.v.size() != b.v.size())
        return -1;
    long worst = 0;
    for (size_t k = 0; k < a.v.size(); ++k) {
        // Widened before subtracting, since 3 - 5 in unsigned arithmetic would give 4294967294
        // instead of a distance of 2.
        long d = std::labs((long)a.v[k] - (long)b.v[k]);
        if (d > worst) {
            worst = d;
            if (where) {
                // With 3 channels and width 2, k = 7 is pixel 2, thus x 0, y 1, channel 1.
                size_t px = k / a.channels;
                *where = "x " + std::to_string(px % a.width) + " y " + std::to_string(px / a.width) + " channel " +
                         std::to_string(k % a.channels) + ": " + std::to_string(a.v[k]) + " vs " +
                         std::to_string(b.v[k]);
            }
        }
    }
    return worst;
}

static void Be16(std::string& s, int v)
{
    s += (char)((v >> 8) & 0xFF);
    s += (char)(v & 0xFF);
}

// The length counts its own two bytes but not the marker, so a 3-byte body is stored as 5 and a
// body can hold at most 65533 bytes.
std::string Segment(unsigned char marker, const std::string& body)
{
    std::string s("\xFF", 1);
    s += (char)marker;
    Be16(s, (int)body.size() + 2);
    return s + body;
}

std::string Soi()
{
    return std::string("\xFF\xD8", 2);
}

std::string Eoi()
{
    return std::string("\xFF\xD9", 2);
}

std::string Sof(unsigned char marker, int precision, int width, int height, const std::vector<FrameComponent>& c)
{
    std::string b;
    b += (char)precision;
    Be16(b, height);
    Be16(b, width);
    b += (char)c.size();
    for (const FrameComponent& f : c) {
        b += (char)f.id;
        b += (char)(f.h << 4 | f.v);
        b += (char)f.tq;
    }
    return Segment(marker, b);
}

// counts16[i] is the number of codes of i + 1 bits, and lengths left out count as 0. The counts
// must add up to the number of symbols; nothing here checks it.
std::string Dht(int tableClass, int id, const std::vector<int>& counts16, const std::vector<int>& symbols)
{
    std::string b;
    b += (char)(tableClass << 4 | id);
    for (int i = 0; i < 16; ++i)
        b += (char)(i < (int)counts16.size() ? counts16[i] : 0);
    for (int s : symbols)
        b += (char)s;
    return Segment(0xC4, b);
}

// Entry k is the row-by-row index of the k-th coefficient in zigzag order: entry 2 is 8, the first
// column of the second row.
static const int kZigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                                41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                                30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

std::string Dqt8(int id, const std::vector<int>& natural)
{
    std::string b;
    b += (char)id;
    for (int k = 0; k < 64; ++k)
        b += (char)natural[kZigZag[k]];
    return Segment(0xDB, b);
}

std::string Sos(const std::vector<ScanComponent>& c, int ss, int se, int ah, int al)
{
    std::string b;
    b += (char)c.size();
    for (const ScanComponent& s : c) {
        b += (char)s.id;
        b += (char)(s.td << 4 | s.ta);
    }
    b += (char)ss;
    b += (char)se;
    b += (char)(ah << 4 | al);
    return Segment(0xDA, b);
}

std::vector<size_t> MarkerOffsets(const std::string& j)
{
    std::vector<size_t> out;
    size_t i = 2;
    out.push_back(0);
    while (i + 1 < j.size()) {
        if ((unsigned char)j[i] != 0xFF) {
            ++i;
            continue;
        }
        const unsigned char m = (unsigned char)j[i + 1];
        // FF 00 is a stuffed data byte and is passed whole. After FF FF only one byte is passed,
        // as the second FF may begin the marker.
        if (m == 0x00 || m == 0xFF) {
            i += m == 0x00 ? 2 : 1;
            continue;
        }
        out.push_back(i);
        // End of image and the restart markers have no length field; reading one would take scan
        // data for a length.
        if (m == 0xD9 || (m >= 0xD0 && m <= 0xD7)) {
            i += 2;
            continue;
        }
        if (i + 3 >= j.size())
            break;
        // The length includes its own two bytes, so 2 + len reaches the end of the segment. After
        // a scan header that is the first entropy-coded byte, and the walk goes on byte by byte.
        const size_t len = (size_t)((unsigned char)j[i + 2] << 8 | (unsigned char)j[i + 3]);
        i += 2 + len;
    }
    return out;
}

namespace {

// Packs bits from the highest down; acc holds the n bits still short of a byte. A finished FF is
// followed by 00 so that a decoder cannot take it for a marker.
struct BitWriter {
    std::string out;
    unsigned acc = 0;
    int n = 0;
    void Put(unsigned bits, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            acc = acc << 1 | ((bits >> i) & 1);
            if (++n == 8) {
                out += (char)acc;
                if (acc == 0xFF)
                    out += '\0';
                acc = 0;
                n = 0;
            }
        }
    }
    // Put sets n back to 0 at the eighth bit, which ends the loop. Pending bits 101 become BF, and
    // an aligned stream gains nothing.
    void Flush()
    {
        while (n)
            Put(1, 1);
    }
};

// a is the sample to the left, b the one above and c the one above left. For a = 10, b = 20, c =
// 14, selectors 4 to 7 give 16, 13, 18 and 15.
int Predict(int sel, int a, int b, int c)
{
    switch (sel) {
    case 1:
        return a;
    case 2:
        return b;
    case 3:
        return c;
    case 4:
        return a + b - c;
    case 5:
        return a + ((b - c) >> 1);
    case 6:
        return b + ((a - c) >> 1);
    default:
        return (a + b) >> 1;
    }
}

} // namespace

std::string ScanBytes(const std::string& bits)
{
    BitWriter w;
    for (char c : bits)
        w.Put(c == '1' ? 1u : 0u, 1);
    w.Flush();
    return w.out;
}

// Categories 0 to 16 all take 5-bit codes 0 to 16.
std::string EncodeLossless(const Samples& s, int precision, int predictor, int pt, int restartRows, int restartSamples)
{
    const int nc = s.channels;
    std::vector<FrameComponent> fc;
    std::vector<ScanComponent> sc;
    for (int c = 0; c < nc; ++c) {
        // Grey, or R, G and B named so that no colour transform applies.
        const int id = nc == 1 ? 1 : "RGB"[c];
        fc.push_back({id, 1, 1, 0});
        sc.push_back({id, 0, 0});
    }
    std::vector<int> symbols;
    for (int i = 0; i <= 16; ++i)
        symbols.push_back(i);
    // Seventeen codes of 5 bits, numbered upward from 00000, make the code of each category equal
    // to its number, so the category itself can be written as the code.
    std::string j = Soi() + Sof(0xC3, precision, s.width, s.height, fc) + Dht(0, 0, {0, 0, 0, 0, 17}, symbols);
    const int interval = restartRows ? restartRows * s.width : restartSamples;
    if (interval) {
        std::string b;
        Be16(b, interval);
        j += Segment(0xDD, b);
    }
    j += Sos(sc, predictor, 0, 0, pt);
    const int initial = 1 << (precision - pt - 1);
    auto at = [&](int x, int y, int c) { return (int)(s.v[((size_t)y * s.width + x) * nc + c] >> pt); };
    BitWriter w;
    int restartNumber = 0;
    bool firstLine = true;
    for (int y = 0; y < s.height; ++y) {
        // Cleared before the restart check, so that a restart at the start of a row can set it
        // again.
        if (y > 0)
            firstLine = false;
        for (int x = 0; x < s.width; ++x) {
            const int position = y * s.width + x;
            const bool restart = interval && position > 0 && position % interval == 0;
            if (restart) {
                // The bits are padded and moved out first, and the marker is added straight to j,
                // because BitWriter would stuff a 00 after its FF.
                w.Flush();
                j += w.out;
                w.out.clear();
                j += '\xFF';
                j += (char)(0xD0 + (restartNumber++ & 7));
                firstLine = true;
            }
            for (int c = 0; c < nc; ++c) {
                int p;
                if (restart || (firstLine && x == 0))
                    p = initial;
                else if (firstLine)
                    p = at(x - 1, y, c);
                else if (x == 0)
                    p = at(0, y - 1, c);
                else
                    p = Predict(predictor, at(x - 1, y, c), at(x, y - 1, c), at(x - 1, y - 1, c));
                // Differences are taken modulo 65536 and brought into -32768 to 32767: sample
                // 65535 predicted as 0 is coded as -1.
                int diff = (at(x, y, c) - p) & 0xFFFF;
                if (diff >= 32768)
                    diff -= 65536;
                int cat = 0;
                for (int m = diff < 0 ? -diff : diff; m; m >>= 1)
                    ++cat;
                // Category 16 stands for this one value and has no further bits.
                if (diff == -32768) {
                    w.Put(16, 5);
                    continue;
                }
                w.Put((unsigned)cat, 5);
                if (cat) {
                    // Negative differences are stored less one in cat bits: -5 has category 3 and
                    // is written as -5 + 8 - 1 = 2, or 010, while 5 is written as 101.
                    const unsigned bits = diff < 0 ? (unsigned)(diff + (1 << cat) - 1) : (unsigned)diff;
                    w.Put(bits, cat);
                }
            }
        }
    }
    w.Flush();
    return j + w.out + Eoi();
}

} // namespace jpegtest
