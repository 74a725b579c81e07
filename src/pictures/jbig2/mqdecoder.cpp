#include "mqdecoder.h"

#include "base/byteorder.h"

namespace {

constexpr sMQStateTable MakeStates()
{
    sMQStateTable t{};
    for (u32 i = 0; i < kMQStateCount; ++i) {
        t.s[i].qe = kMQStateRows[i].qe;
        t.s[i].mpsChange = (u8)(i ^ kMQStateRows[i].nmps);
        t.s[i].lpsChange = (u8)((i ^ kMQStateRows[i].nlps) | (kMQStateRows[i].switchMps << 7));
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
