/*
 * Codes a plane in blocks of 768 columns, each with its own statistics and bit stream, while
 * rebuilding the samples a decoder would see. Encode runs one BlockEncoder per block, then writes
 * the header, which needs their sizes. Run takes six rows at a time: Passes fills the new lines
 * through Even and Odd, and the result is copied to the plane. Predictions read lines_, which Code
 * and Even update, so the order of samples matters.
 */
#include "fujiencoder.h"

#include <cstdlib>
#include <cstring>
#include <random>

namespace fujitest {
namespace {

const int kW = 512;
// One spare sample on each side makes At(line, -1) and At(line, 512) valid neighbours.
const int kStride = 514;
const int kColours[6][6] = {
    {1, 2, 1, 1, 0, 1}, {0, 1, 0, 2, 1, 2}, {1, 2, 1, 1, 0, 1},
    {1, 0, 1, 1, 2, 1}, {2, 1, 2, 0, 1, 0}, {1, 0, 1, 1, 2, 1},
};

// Line numbers: red 0-4, green 5-12, blue 13-17.
int OutputLine(int row, int colour)
{
    if (colour == 1)
        return 5 + 2 + row;
    return (colour == 0 ? 0 : 13) + 2 + row / 2;
}

int OutputSample(int column)
{
    return 2 * (column / 3) + (column % 3 ? 1 : 0);
}

struct Bits {
    std::string bytes;
    // 8 means the last byte is full or none exists yet, so the next bit opens a new byte.
    int used = 8;
    void Put(int bit)
    {
        if (used == 8) {
            bytes.push_back(0);
            used = 0;
        }
        if (bit)
            bytes.back() = (char)(bytes.back() | (0x80 >> used));
        ++used;
    }
    void Put(uint32_t value, int n)
    {
        for (int i = n - 1; i >= 0; --i)
            Put((int)(value >> i & 1));
    }
};

struct Stat {
    int sum, count;
};

// Sorts a difference into nine levels, symmetric around 0: 17 gives 1, 18 gives 2, -18 gives -2.
// The gradient 9 * Q + Q thus lies in -40 to 40, and its absolute value fits the 41 entries in
// stats_.
int Q(int d)
{
    if (d <= -276)
        return -4;
    if (d <= -67)
        return -3;
    if (d <= -18)
        return -2;
    if (d < 0)
        return -1;
    if (d == 0)
        return 0;
    if (d < 18)
        return 1;
    if (d < 67)
        return 2;
    if (d < 276)
        return 3;
    return 4;
}

class BlockEncoder {
public:
    BlockEncoder(const Options& o, Result& r, int block) : o_(o), r_(r), block_(block), rng_(o.seed * 977 + block)
    {
        lines_.assign(18 * kStride, 0);
        for (auto& set : stats_)
            for (auto& g : set)
                for (auto& s : g)
                    s = {o.bits == 14 ? 256 : 64, 1};
        maxValue_ = (1 << o.bits) - 1;
        total_ = 1 << o.bits;
        // Which output pixel of a line group a line's sample feeds.
        owner_.assign(18 * kW, -1);
        for (int row = 0; row < 6; ++row)
            for (int c = 0; c < 768; ++c) {
                int& slot = owner_[OutputLine(row, kColours[row][c % 6]) * kW + OutputSample(c)];
                // Several pixels can fall on one sample; the first in row order owns it.
                if (slot < 0)
                    slot = row * 768 + c;
            }
    }

    void Run()
    {
        // The last block takes what remains: a width of 1000 in two blocks leaves 232 columns,
        // though its lines still hold 512 samples.
        const int columns = block_ + 1 < o_.blocks ? 768 : o_.roundedWidth - 768 * (o_.blocks - 1);
        for (group_ = 0; group_ < o_.height / 6; ++group_) {
            Passes();
            auto copy = [&](int to, int from) {
                std::memcpy(&lines_[to * kStride], &lines_[from * kStride], kStride * 2);
            };
            // Keeps the last two lines of each colour as history for the next group. The output
            // loop below reads none of the lines overwritten here.
            copy(0, 3), copy(1, 4), copy(5, 11), copy(6, 12), copy(13, 16), copy(14, 17);
            for (int row = 0; row < 6; ++row)
                for (int c = 0; c < columns; ++c) {
                    const int line = OutputLine(row, kColours[row][c % 6]);
                    const int sample = OutputSample(c);
                    const size_t at = (size_t)(6 * group_ + row) * o_.roundedWidth + 768 * block_ + c;
                    r_.plane[at] = lines_[line * kStride + 1 + sample];
                    // A pixel that shares a sample but does not own it may differ from target, so
                    // it is not marked.
                    r_.coded[at] = coded_[line * kW + sample] && owner_[line * kW + sample] == row * 768 + c;
                }
            for (int line : {2, 3, 4, 7, 8, 9, 10, 11, 12, 15, 16, 17})
                std::memset(&lines_[line * kStride], 0, kStride * 2);
            // Odd reads the right edge of its own line at position 511, so the first line of each
            // colour needs its edges before the next Passes.
            for (int line : {2, 7, 15}) {
                lines_[line * kStride] = lines_[(line - 1) * kStride + 1];
                lines_[line * kStride + 513] = lines_[(line - 1) * kStride + 512];
            }
        }
        while (bits_.used != 8)
            bits_.Put(0);
    }

    std::string Bytes() const { return bits_.bytes; }

private:
    uint16_t& At(int line, int pos) { return lines_[line * kStride + 1 + pos]; }

    // Sets the edges of each line from the end samples of the line above. If that line is not
    // finished, a later call replaces the values before they are used.
    void Extend(int first, int last)
    {
        for (int k = first; k <= last; ++k) {
            lines_[k * kStride] = lines_[(k - 1) * kStride + 1];
            lines_[k * kStride + 513] = lines_[(k - 1) * kStride + 512];
        }
    }

    // The value a coded sample should take (interp: its prediction).
    int Want(int line, int pos, int interp)
    {
        const int pixel = owner_[line * kW + pos];
        const int columns = block_ + 1 < o_.blocks ? 768 : o_.roundedWidth - 768 * (o_.blocks - 1);
        if (pixel >= 0 && pixel % 768 < columns && !o_.target.empty())
            return o_.target[(size_t)(6 * group_ + pixel / 768) * (o_.blocks * 768) + 768 * block_ + pixel % 768];
        if (o_.predictUnused)
            return interp;
        return (int)(rng_() % (uint32_t)total_);
    }

    void Code(int line, int pos, int interp, int grad, Stat& s)
    {
        const int want = Want(line, pos, interp);
        coded_[line * kW + pos] = true;
        int code = -1;
        int diff = 0;
        // A negative gradient flips the sign, so grad and -grad can share one Stat.
        const int base = grad < 0 ? interp - want : want - interp;
        // Differences wrap modulo total_. With 14 bits, grad 0, interp 100 and want 16000, d =
        // 15900 gives code 31800, which is too large; d = -484 gives 967, and 100 - 484 + 16384 is
        // 16000 again.
        for (int d : {base, base - total_, base + total_}) {
            const int c = d >= 0 ? 2 * d : -2 * d - 1;
            if (c < 0 || c >= total_)
                continue;
            int v = grad < 0 ? interp - d : interp + d;
            if (v < 0)
                v += total_;
            else if (v > maxValue_)
                v -= total_;
            if (v == want) {
                code = c, diff = d;
                break;
            }
        }
        // v is wrapped into 0 to maxValue_, so a target value above that range has no code and
        // ends here.
        if (code < 0)
            std::abort();
        // k is the smallest shift, up to 13, for which count << k reaches sum. Sum 256 and count 1
        // give k = 8, and code 967 becomes three zeros, a one and 199 in eight bits.
        int k = 0;
        if (s.count < s.sum) {
            k = 1;
            while (k < 13 && (s.count << k) < s.sum)
                ++k;
        }
        const int threshold = 4 * o_.bits - o_.bits - 1;
        const long index = r_.codedSamples++;
        const bool bad = index == o_.badCodeAt;
        // The escape stores code - 1, so code 0 cannot be forced through it.
        const bool forced = o_.escapeEvery > 0 && index % o_.escapeEvery == 0 && code >= 1;
        if (bad || forced || (code >> k) >= threshold) {
            for (int i = 0; i < threshold + (forced ? o_.extraZeros : 0); ++i)
                bits_.Put(0);
            bits_.Put(1);
            // Because the escape holds the code less one, maxValue_ here reads back as total_. The
            // statistics and the stored sample still follow the real value.
            bits_.Put(bad ? (uint32_t)maxValue_ : (uint32_t)(code - 1), o_.bits);
            ++r_.escapes;
        } else {
            for (int i = 0; i < (code >> k); ++i)
                bits_.Put(0);
            bits_.Put(1);
            bits_.Put((uint32_t)code & ((1u << k) - 1), k);
        }
        s.sum += std::abs(diff);
        if (s.count == 64) {
            s.sum >>= 1;
            s.count >>= 1;
        }
        s.count += 1;
        At(line, pos) = (uint16_t)want;
    }

    void Even(int line, int pos, int mode, int group)
    {
        // These neighbours all lie in the lines above, so even samples can run ahead of the odd
        // ones.
        const int ra = At(line - 1, pos - 1), rb = At(line - 1, pos), rc = At(line - 2, pos),
                  rd = At(line - 1, pos + 1);
        const int da = std::abs(ra - rb), dc = std::abs(rc - rb), dd = std::abs(rd - rb);
        int interp;
        // Leaves out the neighbour furthest from rb, or rc on a tie for furthest. With rb 100, ra
        // 180, rc 104 and rd 96 the result is (96 + 104 + 200) >> 2 = 100.
        if (da > dd && da > dc)
            interp = (rd + rc + 2 * rb) >> 2;
        else if (dd > dc && dd > da)
            interp = (ra + rc + 2 * rb) >> 2;
        else
            interp = (ra + rd + 2 * rb) >> 2;
        const bool decoded = mode == 1 || (mode == 2 && pos % 4 == 2) || (mode == 3 && pos % 4 == 0);
        if (!decoded) {
            // Writes no bits and changes no Stat, but later predictions read this value.
            At(line, pos) = (uint16_t)interp;
            return;
        }
        const int grad = 9 * Q(rb - rc) + Q(ra - rb);
        Code(line, pos, interp, grad, stats_[0][group][std::abs(grad)]);
    }

    void Odd(int line, int pos, int group)
    {
        // Both sides come from this same line, so Even must already have passed pos + 1.
        const int ra = At(line, pos - 1), rg = At(line, pos + 1);
        const int rb = At(line - 1, pos), rc = At(line - 1, pos - 1), rd = At(line - 1, pos + 1);
        const int grad = 9 * Q(rb - rc) + Q(rc - ra);
        // When rb is a peak or dip against rc and rd, it pulls the prediction its way; otherwise
        // the two sides are simply averaged.
        const bool outside = (rb > rc && rb > rd) || (rb < rc && rb < rd);
        const int interp = outside ? (ra + rg + 2 * rb) >> 2 : (ra + rg) >> 1;
        Code(line, pos, interp, grad, stats_[1][group][std::abs(grad)]);
    }

    void Passes()
    {
        coded_.assign(18 * kW, false);
        // group, line A, its even mode, line B, its even mode, blue pass
        // (0 interpolated, 1 decoded, 2 decoded at pos % 4 == 2, 3 at 0)
        const int passes[6][6] = {{0, 2, 0, 7, 1, 0},   {1, 8, 1, 15, 0, 1}, {2, 3, 2, 9, 0, 0},
                                  {0, 10, 1, 16, 3, 1}, {1, 4, 3, 11, 1, 0}, {2, 12, 0, 17, 2, 1}};
        for (const auto& p : passes) {
            // The first odd sample follows once even positions 0 to 8 are done, and the odd ones
            // finish alone after e reaches 512. Taking line A before line B at each step fixes the
            // order of the bits.
            for (int e = 0, o = 1; e < kW || o < kW;) {
                if (e < kW) {
                    Even(p[1], e, p[2], p[0]);
                    Even(p[3], e, p[4], p[0]);
                    e += 2;
                }
                if (e > 8 && o < kW) {
                    Odd(p[1], o, p[0]);
                    Odd(p[3], o, p[0]);
                    o += 2;
                }
            }
            if (p[5]) {
                Extend(7, 12);
                Extend(15, 17);
            } else {
                Extend(2, 4);
                Extend(7, 12);
            }
        }
    }

    const Options& o_;
    Result& r_;
    int block_;
    std::mt19937 rng_;
    std::vector<uint16_t> lines_;
    std::vector<int> owner_;
    std::vector<bool> coded_;
    // Indexed by even or odd position, the group of the pass and the absolute gradient; carried
    // across line groups but fresh for each block.
    Stat stats_[2][3][41];
    int maxValue_, total_;
    int group_ = 0;
    Bits bits_;
};

void PutBE(std::string& s, uint32_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        s.push_back((char)(v >> (8 * i)));
}

} // namespace

Result Encode(const Options& o)
{
    Result r;
    r.plane.assign((size_t)o.roundedWidth * o.height, 0);
    r.coded.assign(r.plane.size(), false);
    std::string body;
    for (int b = 0; b < o.blocks; ++b) {
        BlockEncoder e(o, r, b);
        e.Run();
        r.blockSizes.push_back((uint32_t)e.Bytes().size());
        body += e.Bytes();
    }
    std::string& d = r.data;
    PutBE(d, 0x4953, 2);
    d.push_back(1);
    d.push_back(16);
    d.push_back((char)o.bits);
    PutBE(d, (uint32_t)o.height, 2);
    PutBE(d, (uint32_t)o.blocks * 768, 2);
    PutBE(d, (uint32_t)o.roundedWidth, 2);
    PutBE(d, 768, 2);
    d.push_back((char)o.blocks);
    PutBE(d, (uint32_t)o.height / 6, 2);
    for (uint32_t size : r.blockSizes)
        PutBE(d, size, 4);
    // With one block, the 16 fixed bytes and 4 size bytes are filled up to 32.
    while (d.size() % 16)
        d.push_back(0);
    d += body;
    return r;
}

std::vector<uint16_t> Noise(int width, int height, int bits, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint16_t> v((size_t)width * height);
    for (auto& x : v)
        x = (uint16_t)(rng() & ((1u << bits) - 1));
    return v;
}

std::vector<uint16_t> Ramp(int width, int height, int bits, uint32_t seed)
{
    std::mt19937 rng(seed);
    const int max = (1 << bits) - 1;
    std::vector<uint16_t> v((size_t)width * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // With 14 bits this stays at 8194 or below, far from the spikes at 16383.
            int value = (x * 7 + y * 13) % (max / 2) + (int)(rng() % 5);
            if (rng() % 997 == 0)
                value = max;
            v[(size_t)y * width + x] = (uint16_t)value;
        }
    return v;
}

} // namespace fujitest
