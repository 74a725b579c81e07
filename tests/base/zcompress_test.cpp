#include "base/zcompress.h"
#include "pyzlib.h"
#include "streamtest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The stream is the one zlib makes at that level, byte for byte, as
// python3's zlib module makes it; packed blocks keep their stored bytes.
TEST(ZCompress, WholeBufferAsZlibMakesIt)
{
    KV_REQUIRE_PEER(kvtest::kPython);
    const std::string text = kvtest::TextBytes(300000, 21);
    const std::string zeros(200000, '\0');
    struct {
        const char* what;
        std::string plain;
        int level;
    } cases[] = {
        {"text at 5", text, 5}, {"text at 9", text, 9}, {"zeros at 1", zeros, 1},
        {"one byte", "x", 6},   {"nothing", "", 5},
    };
    for (auto& c : cases) {
        _typebuf<u8> out;
        ASSERT_TRUE(ZDeflateWhole((const u8*)c.plain.data(), (u32)c.plain.size(), c.level, out)) << c.what;
        const std::string got((const char*)out.data, (size_t)out.count);
        EXPECT_TRUE(got == kvtest::PyCompress(c.plain, 15, c.level)) << c.what;
    }
    _typebuf<u8> out;
    EXPECT_FALSE(ZDeflateWhole((const u8*)"abc", 3, 12, out)); // no such level
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(out.count, 0);
}

} // namespace
