// glibc's iconv in the test process, as an independent decoder to compare
// the program's code-page tables with.
#ifndef KV_TESTS_BASE_ICONVPEER_H
#define KV_TESTS_BASE_ICONVPEER_H

#include <gtest/gtest.h>

#include <cerrno>
#include <iconv.h>
#include <string>
#include <vector>

class IconvPeer {
public:
    explicit IconvPeer(const char* from) : cd(iconv_open("UTF-16LE", from)) {}
    ~IconvPeer()
    {
        if (ok())
            iconv_close(cd);
    }
    IconvPeer(const IconvPeer&) = delete;
    IconvPeer& operator=(const IconvPeer&) = delete;

    bool ok() const { return cd != (iconv_t)-1; }

    // The UTF-16 units of bytes, or false when iconv refuses them (an
    // undefined or incomplete sequence).
    bool Decode(const std::string& bytes, std::vector<unsigned short>& units)
    {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char outbuf[256];
        char* in = const_cast<char*>(bytes.data());
        size_t inleft = bytes.size();
        char* out = outbuf;
        size_t outleft = sizeof outbuf;
        if (iconv(cd, &in, &inleft, &out, &outleft) == (size_t)-1 || inleft)
            return false;
        // Flush what a stateful converter holds back.
        if (iconv(cd, nullptr, nullptr, &out, &outleft) == (size_t)-1)
            return false;
        units.clear();
        for (char* p = outbuf; p + 1 < out; p += 2)
            units.push_back((unsigned short)((unsigned char)p[0] | ((unsigned char)p[1] << 8)));
        return true;
    }

    // The one unit of bytes, or -1.
    int DecodeOne(const std::string& bytes)
    {
        std::vector<unsigned short> units;
        if (!Decode(bytes, units) || units.size() != 1)
            return -1;
        return units[0];
    }

private:
    iconv_t cd;
};

#define KV_REQUIRE_ICONV(peer, name) \
    IconvPeer peer(name); \
    do { \
        if (!peer.ok()) \
            GTEST_SKIP() << "glibc iconv has no converter for " << (name) \
                         << " (the gconv modules of this architecture are missing)"; \
    } while (0)

#endif
