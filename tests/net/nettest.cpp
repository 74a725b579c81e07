/*
 * Converts bytes to and from hex text, makes test data and runs python3 and openssl as child
 * processes, turning a non-zero exit into a test failure that shows their stderr. Peers' answers
 * come back as text on stdout, which callers split and pass to Unhex. A test loops over Paths and
 * holds one PathScope per mask.
 */
#include "nettest.h"

#include "net/crypto/hwaccel.h"
#include "testsupport.h"

#include <gtest/gtest.h>

namespace nettest {

std::string Hex(const u8* data, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < length; ++i) {
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}

std::string Hex(const Bytes& b)
{
    return Hex(b.data(), b.size());
}

Bytes Unhex(const std::string& hex)
{
    Bytes out;
    std::string digits;
    // Non-hex characters are skipped and an unpaired last digit is dropped, so "10001" gives 10
    // 00; callers put a zero in front of odd-length numbers first.
    for (char c : hex)
        if (isxdigit((unsigned char)c))
            digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back((u8)std::stoi(digits.substr(i, 2), nullptr, 16));
    return out;
}

Bytes Text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

Bytes Repeat(u8 value, size_t count)
{
    return Bytes(count, value);
}

Bytes RandomBytes(std::mt19937& rng, size_t count)
{
    Bytes b(count);
    for (auto& x : b)
        x = (u8)rng();
    return b;
}

std::string Python(const std::string& script, const std::string& input)
{
    std::string out, err;
    int rc = kvtest::Run({"/usr/bin/python3", "-c", script}, input, &out, &err);
    EXPECT_EQ(rc, 0) << err;
    return out;
}

bool OpenSSL(const std::vector<std::string>& args, const std::string& input, std::string* out)
{
    std::vector<std::string> argv{"openssl"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string err;
    int rc = kvtest::Run(argv, input, out, &err);
    EXPECT_EQ(rc, 0) << err;
    return rc == 0;
}

std::vector<u32> Paths()
{
    std::vector<u32> paths{0};
    u32 hw = CryptoHardwareAvailable();
    if (hw & kCryptoHwAES)
        paths.push_back(kCryptoHwAES);
    // A processor with AES alone is already listed, so no mask repeats.
    if (hw && hw != kCryptoHwAES)
        paths.push_back(hw);
    return paths;
}

PathScope::PathScope(u32 mask)
{
    CryptoLimitHardware(mask);
}

PathScope::~PathScope()
{
    // Sets every bit instead of restoring an earlier mask, so an inner scope's end also lifts an
    // outer scope's limit.
    CryptoLimitHardware(~0u);
}

} // namespace nettest
