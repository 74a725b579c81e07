// Host names against subjectAltName entries: wildcards, case, IP literals.
#include "nettest.h"

#include "net/cert/hostname.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace nettest;

TEST(HostName, DnsPatterns)
{
    struct {
        const char* pattern;
        const char* host;
        bool match;
    } cases[] = {
        {"www.example.test", "www.example.test", true},
        {"www.example.test", "WWW.Example.TEST", true},
        {"WWW.EXAMPLE.TEST", "www.example.test", true},
        {"www.example.test", "www.example.test.", true},
        {"www.example.test", "www.example.tes", false},
        {"www.example.test", "ww.example.test", false},
        {"www.example.test", "", false},
        {"", "www.example.test", false},
        {"*.example.test", "www.example.test", true},
        {"*.example.test", "W-1.EXAMPLE.test", true},
        {"*.example.test", "example.test", false},
        {"*.example.test", ".example.test", false},
        {"*.example.test", "a.b.example.test", false},
        {"*.example.test", "*.example.test", false},
        {"*.test", "example.test", false},
        {"*.", "a.", false},
        {"*", "localhost", false},
        {"w*.example.test", "www.example.test", false},
        {"*w.example.test", "www.example.test", false},
        {"www.*.test", "www.example.test", false},
        {"*.*.test", "a.b.test", false},
        {"*.example.test.", "www.example.test", false},
        {"www.example.test", "www..example.test", false},
        {"a b.test", "a b.test", false},
        {"xn--bcher-kva.test", "XN--BCHER-KVA.test", true},
        {"*.example.test", "xn--bcher-kva.example.test", true},
    };
    // The pattern is passed as bytes with a length, the host as a terminated string.
    for (auto& c : cases)
        EXPECT_EQ(DnsNameMatches((const u8*)c.pattern, (u32)strlen(c.pattern), c.host), c.match)
            << c.pattern << " / " << c.host;
}

TEST(HostName, IpLiterals)
{
    struct {
        const char* host;
        bool ip;
        bool ipLike;
        const char* hex;
    } cases[] = {
        {"192.0.2.7", true, true, "c0000207"},
        {"0.0.0.0", true, true, "00000000"},
        {"255.255.255.255", true, true, "ffffffff"},
        {"256.0.0.1", false, true, ""},
        {"192.0.2", false, true, ""},
        {"192.0.2.7.1", false, true, ""},
        {"010.0.0.1", false, true, ""},
        {"1..2.3", false, true, ""},
        {"192.0.2.7.", false, true, ""},
        {"::1", true, true, "00000000000000000000000000000001"},
        {"::", true, true, "00000000000000000000000000000000"},
        {"2001:db8::7", true, true, "20010db8000000000000000000000007"},
        {"[2001:db8::7]", true, true, "20010db8000000000000000000000007"},
        {"2001:DB8:0:0:0:0:0:7", true, true, "20010db8000000000000000000000007"},
        {"::ffff:192.0.2.7", true, true, "00000000000000000000ffffc0000207"},
        {"1::2::3", false, true, ""},
        {"1:2:3:4:5:6:7:8:9", false, true, ""},
        {"1:2:3:4:5:6:7", false, true, ""},
        {"12345::1", false, true, ""},
        {"2001:db8::7%eth0", false, true, ""},
        {"[2001:db8::7", false, true, ""},
        {"1:", false, true, ""},
        {"www.example.test", false, false, ""},
        {"1.example", false, false, ""},
    };
    for (auto& c : cases) {
        u8 out[16];
        u32 n = 0;
        // Starts as false, so the rows that expect true show that the flag is set even when
        // parsing fails.
        bool like = false;
        EXPECT_EQ(ParseIPLiteral(c.host, out, &n, &like), c.ip) << c.host;
        EXPECT_EQ(like, c.ipLike) << c.host;
        // A refused host promises no address, and out is uninitialised, so the bytes are read only
        // after success.
        if (c.ip) {
            EXPECT_EQ(Hex(out, n), c.hex) << c.host;
        }
    }
}
