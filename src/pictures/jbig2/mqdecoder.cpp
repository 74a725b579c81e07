#include "mqdecoder.h"

#include "base/byteorder.h"

namespace {

// Qe, the next state after an MPS and after an LPS, and whether an LPS
// switches the MPS, for each of the 47 states.
struct sMQStateRow {
    u16 qe;
    u8 nmps;
    u8 nlps;
    u8 switchMps;
};

constexpr sMQStateRow kRows[kMQStateCount] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
    {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
    {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
    {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
    {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
    {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
    {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
    {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

constexpr sMQStateTable MakeStates()
{
    sMQStateTable t{};
    for (u32 i = 0; i < kMQStateCount; ++i) {
        t.s[i].qe = kRows[i].qe;
        t.s[i].mpsChange = (u8)(i ^ kRows[i].nmps);
        t.s[i].lpsChange = (u8)((i ^ kRows[i].nlps) | (kRows[i].switchMps << 7));
    }
    return t;
}

// The next group of up to four bytes, the first in the top 8 bits and
// 0x00 where the stream has no more; answers how many bytes it had.
u32 ReadGroup(cFileIOTarget* stream, u32* group)
{
    u8 b[kMQGroupSize] = {0, 0, 0, 0};
    u32 n = 0;
    while (n < kMQGroupSize) {
        const u32 got = stream->Read(b + n, kMQGroupSize - n);
        if (got == 0)
            break;
        n += got;
    }
    *group = LoadBE32(b);
    return n;
}

} // namespace

constexpr sMQStateTable kMQStateTable = MakeStates();

bool MQDecoderInit(MQDecoder* d, cFileIOTarget* stream)
{
    d->stream = stream;
    u32 group = 0;
    if (!stream || ReadGroup(stream, &group) == 0)
        return false;
    d->group = group;
    d->left = kMQGroupSize;
    d->c = (group >> 24) << 16;
    d->ct = 0;
    if (MQDecoderByteIn(d) < 0)
        return false;
    d->c <<= 7;
    d->ct -= 7;
    d->a = 0x8000;
    return true;
}

int MQDecoderByteIn(MQDecoder* d)
{
    if ((d->group >> 24) != 0xFF) {
        d->group <<= 8;
        if (--d->left == 0) {
            ReadGroup(d->stream, &d->group);
            d->left = kMQGroupSize;
        }
        d->ct = 8;
        d->c += (d->group >> 24) << 8;
        return 0;
    }
    if (d->left >= 2) {
        const u32 b1 = (d->group >> 16) & 0xFF;
        if (b1 > 0x8F) {
            // A marker: it stays, and ones are fed from here on.
            d->c += 0xFF00;
            d->ct = 8;
            return 0;
        }
        d->group <<= 8;
        --d->left;
        d->c += b1 << 9;
        d->ct = 7;
        return 0;
    }
    // The 0xFF ends its group: its follower opens the next one.
    u32 group = 0;
    if (ReadGroup(d->stream, &group) == 0)
        return -1;
    const u32 b1 = group >> 24;
    if (b1 > 0x8F) {
        d->group = 0xFF000000u | b1 << 16;
        d->left = 2;
        d->c += 0xFF00;
        d->ct = 8;
        return 0;
    }
    d->group = group;
    d->left = kMQGroupSize;
    d->c += b1 << 9;
    d->ct = 7;
    return 0;
}
