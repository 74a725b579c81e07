#include "base/byteorder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Eight bytes and what they are read as in each order and width; every
// case is also read at every offset of a larger block, so that loads at
// odd addresses are covered.
struct sOrderCase {
    u8 bytes[8];
    u16 le16, be16;
    u32 le32, be32;
    u64 le64, be64;
};

const sOrderCase kCases[] = {
    {{0, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 0, 0, 0, 0},
    {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08},
     0x0201,
     0x0102,
     0x04030201u,
     0x01020304u,
     0x0807060504030201ull,
     0x0102030405060708ull},
    {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFF, 0xFFFF, 0xFFFFFFFFu, 0xFFFFFFFFu, ~0ull, ~0ull},
    // The top bit of each byte set alone: no sign extension anywhere.
    {{0x80, 0x00, 0x00, 0x80, 0x80, 0x00, 0x00, 0x80},
     0x0080,
     0x8000,
     0x80000080u,
     0x80000080u,
     0x8000008080000080ull,
     0x8000008080000080ull},
    {{0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10},
     0xDCFE,
     0xFEDC,
     0x98BADCFEu,
     0xFEDCBA98u,
     0x1032547698BADCFEull,
     0xFEDCBA9876543210ull},
};

TEST(ByteOrder, LoadsAtAnyOffset)
{
    for (const sOrderCase& c : kCases) {
        for (int at = 0; at < 8; ++at) {
            u8 block[16];
            memset(block, 0xA5, sizeof block);
            memcpy(block + at, c.bytes, 8);
            const u8* p = block + at;
            EXPECT_EQ(LoadLE16(p), c.le16) << at;
            EXPECT_EQ(LoadBE16(p), c.be16) << at;
            EXPECT_EQ(LoadLE32(p), c.le32) << at;
            EXPECT_EQ(LoadBE32(p), c.be32) << at;
            EXPECT_EQ(LoadLE64(p), c.le64) << at;
            EXPECT_EQ(LoadBE64(p), c.be64) << at;
            EXPECT_EQ(Load16(p, false), c.le16);
            EXPECT_EQ(Load16(p, true), c.be16);
            EXPECT_EQ(Load32(p, false), c.le32);
            EXPECT_EQ(Load32(p, true), c.be32);
            EXPECT_EQ(Load64(p, false), c.le64);
            EXPECT_EQ(Load64(p, true), c.be64);
        }
    }
}

// Each store writes exactly its own bytes, the ones the loads read back,
// and leaves its neighbours alone.
TEST(ByteOrder, StoresWriteTheirBytesOnly)
{
    for (const sOrderCase& c : kCases) {
        for (int at = 0; at < 8; ++at) {
            struct {
                int width;
                void (*store)(u8*, const sOrderCase&);
            } stores[] = {
                {2, [](u8* p, const sOrderCase& k) { StoreLE16(p, k.le16); }},
                {2, [](u8* p, const sOrderCase& k) { StoreBE16(p, k.be16); }},
                {4, [](u8* p, const sOrderCase& k) { StoreLE32(p, k.le32); }},
                {4, [](u8* p, const sOrderCase& k) { StoreBE32(p, k.be32); }},
                {8, [](u8* p, const sOrderCase& k) { StoreLE64(p, k.le64); }},
                {8, [](u8* p, const sOrderCase& k) { StoreBE64(p, k.be64); }},
            };
            for (auto& s : stores) {
                u8 block[18];
                memset(block, 0x5A, sizeof block);
                s.store(block + 1 + at, c);
                EXPECT_EQ(0, memcmp(block + 1 + at, c.bytes, (size_t)s.width)) << at << " width " << s.width;
                for (int i = 0; i < (int)sizeof block; ++i) {
                    if (i < 1 + at || i >= 1 + at + s.width) {
                        EXPECT_EQ(block[i], 0x5A) << at << " width " << s.width << " byte " << i;
                    }
                }
            }
        }
    }
}

} // namespace
