// The TLS handshake end to end: the ClientHello against the fixed template,
// built and as a raw-socket server captures it; HTTPS GETs against openssl
// s_server -WWW and python3's ssl module in both versions and all four
// suites with a CA made at test time; and the raw-socket TLS peer, answering
// rightly in the forms servers may choose or with hostile faults, each of
// which must fail closed.
#include "net/cert/certpath.h"
#include "net/tls/clienthello.h"
#include "net/tls/tlsdefs.h"
#include "tlstest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace nettest;
using tlstest::Fetch;
using tlstest::Get;
using tlstest::TlsPeer;
using tlstest::Transport;

namespace {

std::string Body(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(n, 0);
    for (auto& c : s)
        c = (char)rng();
    return s;
}

// Checks a ClientHello record for a host against the template, field by
// field; the random, session id and key are only required to be there.
void ExpectTemplate(const Bytes& r, const std::string& host)
{
    const size_t h = host.size(), total = 192 + h;
    ASSERT_EQ(r.size(), total);
    auto at = [&](size_t offset, const std::string& hex) {
        EXPECT_EQ(Hex(r.data() + offset, hex.size() / 2), hex) << "at offset " << offset;
    };
    auto be16 = [](size_t v) {
        char s[8];
        snprintf(s, sizeof s, "%04zx", v);
        return std::string(s);
    };
    at(0, "160301" + be16(total - 5));
    at(5, "01" + std::string("00") + be16(total - 9));
    at(9, "0303");
    at(43, "20");
    at(76, "0008"
           "1301"
           "1302"
           "c013"
           "c014");
    at(86, "0100");
    at(88, be16(total - 90));
    at(90, "000b00020100");
    at(96, "000a00040002001d");
    at(104, "00230000");
    at(108, "000d000e000c"
            "0401"
            "0501"
            "0601"
            "0804"
            "0805"
            "0806");
    at(126, "002d00020101");
    at(132, "002b0005040304"
            "0303");
    at(141, "003300260024001d0020");
    at(183, "0000" + be16(h + 5) + be16(h + 3) + "00" + be16(h));
    EXPECT_EQ(std::string(r.begin() + 192, r.end()), host);
    EXPECT_NE(Hex(r.data() + 11, 32), std::string(64, '0'));
    EXPECT_NE(Hex(r.data() + 44, 32), std::string(64, '0'));
    EXPECT_NE(Hex(r.data() + 151, 32), std::string(64, '0'));
}

struct Suite {
    const char* version;
    u32 id;
    const char* opensslArgs[2];
    const char* name;
};

const Suite kSuites[] = {
    {"1.3", 275, {"-ciphersuites", "TLS_AES_128_GCM_SHA256"}, "TLS_AES_128_GCM_SHA256"},
    {"1.3", 531, {"-ciphersuites", "TLS_AES_256_GCM_SHA384"}, "TLS_AES_256_GCM_SHA384"},
    {"1.2", 0x13C0, {"-cipher", "ECDHE-RSA-AES128-SHA"}, "ECDHE-RSA-AES128-SHA"},
    {"1.2", 0x14C0, {"-cipher", "ECDHE-RSA-AES256-SHA"}, "ECDHE-RSA-AES256-SHA"},
};

// The types of the handshake messages a trace holds, in order.
std::string Types(const std::vector<std::string>& trace)
{
    std::string s;
    for (const std::string& t : trace)
        s += (s.empty() ? "" : " ") + t.substr(0, t.rfind(' '));
    return s;
}

const char* kTrace13 = "> 1 < 2 < 8 < 11 < 15 < 20 > 20";
const char* kTrace12 = "> 1 < 2 < 11 < 12 < 14 > 16 > 20";

} // namespace

TEST(TLSHandshake, ClientHelloTemplate)
{
    u8 key[32], random[32];
    for (int i = 0; i < 32; ++i)
        key[i] = (u8)(i + 1);
    _typebuf<u8> record;
    // A host of 11 bytes: 203 bytes, record length 198, handshake 194,
    // extensions 113, server_name lengths 16, 14 and 11.
    ASSERT_TRUE(TLSBuildClientHello("www.kv.test", 11, key, random, record));
    Bytes r(record.data, record.data + record.count);
    ExpectTemplate(r, "www.kv.test");
    EXPECT_EQ(Hex(r.data() + 3, 2), "00c6");
    EXPECT_EQ(Hex(r.data() + 6, 3), "0000c2");
    EXPECT_EQ(Hex(r.data() + 88, 2), "0071");
    EXPECT_EQ(Hex(r.data() + 185, 7), "0010000e00000b");
    EXPECT_EQ(Hex(r.data() + 151, 32), Hex(key, 32));
    EXPECT_EQ(Hex(r.data() + 11, 32), Hex(random, 32));
    // Another hello has another random and session id.
    _typebuf<u8> again;
    ASSERT_TRUE(TLSBuildClientHello("www.kv.test", 11, key, random, again));
    EXPECT_NE(Hex(again.data + 11, 65), Hex(r.data() + 11, 65));

    std::string longest(65535 - 187, 'a');
    EXPECT_TRUE(TLSBuildClientHello(longest.c_str(), (u32)longest.size(), key, random, record));
    EXPECT_EQ(record.count, 65540);
    longest += 'a';
    EXPECT_FALSE(TLSBuildClientHello(longest.c_str(), (u32)longest.size(), key, random, record));
    EXPECT_FALSE(TLSBuildClientHello("", 0, key, random, record));
}

TEST(TLSHandshake, ClientHelloOnTheWire)
{
    KV_REQUIRE_PYTHON();
    TlsPeer peer({});
    ASSERT_TRUE(peer.ok());
    Transport t;
    Get g = Fetch(t, peer.url(), true);
    ASSERT_TRUE(g.ok) << g.step << " " << t.GetTLSRefusal().Text();
    Get again = Fetch(t, peer.url(), true);
    ASSERT_TRUE(again.ok);
    std::vector<std::string> hellos = peer.Hellos();
    ASSERT_EQ(hellos.size(), 2u);
    for (const std::string& h : hellos)
        ExpectTemplate(Unhex(h), "localhost");
    // A fresh random, session id and key each time.
    EXPECT_NE(hellos[0].substr(22, 130), hellos[1].substr(22, 130));
    EXPECT_NE(hellos[0].substr(302, 64), hellos[1].substr(302, 64));
}

TEST(TLSHandshake, OpensslServerAllSuites)
{
    KV_REQUIRE_PEER("openssl");
    KV_REQUIRE_PYTHON();
    const std::string big = Body(200000, 3);
    for (const Suite& s : kSuites) {
        std::vector<std::string> args = {s.version == std::string("1.3") ? "-tls1_3" : "-tls1_2", s.opensslArgs[0],
                                         s.opensslArgs[1]};
        tlstest::OpenSSLServer server(args);
        ASSERT_TRUE(server.ok()) << s.name;
        server.Put("big.bin", big);
        server.Put("small.txt", "small\n");
        Transport t;
        const std::string base = "https://localhost:" + std::to_string(server.port());
        for (int i = 0; i < 2; ++i) {
            Get g = Fetch(t, base + (i ? "/small.txt" : "/big.bin"), true);
            ASSERT_TRUE(g.ok) << s.name << " step " << g.step << " " << t.GetTLSRefusal().Text();
            EXPECT_EQ(g.status, 200u);
            EXPECT_EQ(g.body, i ? "small\n" : big) << s.name;
            EXPECT_EQ(t.CipherSuite(), s.id);
            EXPECT_EQ(t.Session()->Mode(), s.version == std::string("1.3") ? (u32)kTLSMode13 : (u32)kTLSMode12);
            // s_server -WWW ends its replies with close_notify.
            EXPECT_TRUE(t.Session()->CloseNotify());
            EXPECT_FALSE(t.IsOpen());
        }
        // OpenSSL issues tickets after a TLS 1.3 handshake and, as the
        // ClientHello offers the extension, within a TLS 1.2 one.
        std::string types = Types(t.trace);
        EXPECT_EQ(types.rfind(s.version == std::string("1.3") ? kTrace13 : kTrace12, 0), 0u) << types;
        EXPECT_NE(types.find("< 4"), std::string::npos) << types;
        EXPECT_GT(t.Session()->SessionTicket().count, 4);
        EXPECT_EQ(t.handshakes, 2);
    }
}

TEST(TLSHandshake, PythonSslServerAllSuitesKeepAlive)
{
    KV_REQUIRE_PYTHON();
    const std::string big = Body(300000, 4);
    for (const Suite& s : kSuites) {
        tlstest::PySslServer server(s.version, s.name);
        ASSERT_TRUE(server.ok()) << s.name;
        server.Put("big.bin", big);
        server.Put("small.txt", "small\n");
        Transport t;
        const std::string base = "https://localhost:" + std::to_string(server.port());
        for (int i = 0; i < 4; ++i) {
            Get g = Fetch(t, base + (i == 1 ? "/small.txt" : i == 3 ? "/chunked/5/10000" : "/big.bin"), i == 3);
            ASSERT_TRUE(g.ok) << s.name << " step " << g.step << " " << t.GetTLSRefusal().Text();
            EXPECT_EQ(g.status, 200u);
            if (i < 3) {
                EXPECT_EQ(g.body, i == 1 ? "small\n" : big) << s.name;
            } else {
                EXPECT_EQ(g.body.size(), 50000u);
            }
            EXPECT_EQ(t.CipherSuite(), s.id);
        }
        EXPECT_FALSE(t.IsOpen());
        EXPECT_EQ(server.Connections(), 1) << s.name;
        EXPECT_EQ(t.handshakes, 1);
        // A request to the same server by address is another host.
        Get other = Fetch(t, "https://127.0.0.1:" + std::to_string(server.port()) + "/small.txt", true);
        ASSERT_TRUE(other.ok) << t.GetTLSRefusal().Text();
        EXPECT_EQ(server.Connections(), 2);
    }
}

TEST(TLSHandshake, ServersForms)
{
    KV_REQUIRE_PYTHON();
    struct Case {
        std::vector<std::string> options;
        bool ok;
        int step;
        const char* trace;
    } cases[] = {
        {{}, true, 0, kTrace13},
        {{"--suite", "1302"}, true, 0, kTrace13},
        {{"--fault", "one-record"}, true, 0, kTrace13},
        {{"--fault", "nst"}, true, 0, kTrace13},
        {{"--fault", "padding"}, true, 0, kTrace13},
        {{"--fault", "empty-records"}, true, 0, kTrace13},
        {{"--fault", "tiny-records", "--body", "3000"}, true, 0, kTrace13},
        {{"--close"}, true, 0, kTrace13},
        // The stream ends without close_notify: the body may be cut.
        {{"--close", "--fault", "no-close-notify"}, false, kHttpStepReplyCut, kTrace13},
        {{"--fault", "keyupdate"}, false, kHttpStepReply, kTrace13},
        {{"--fault", "bad-tag"}, false, kHttpStepRecord, kTrace13},
        // A reply read to the end of the stream whose last record fails:
        // the parser sees an end, the record failure still decides.
        {{"--close", "--fault", "bad-tag"}, false, kHttpStepRecord, kTrace13},
        {{"--fault", "oversized"}, false, kHttpStepRecord, kTrace13},
        {{"--version", "1.2"}, true, 0, kTrace12},
        {{"--version", "1.2", "--suite", "c014"}, true, 0, kTrace12},
        {{"--version", "1.2", "--fault", "one-record"}, true, 0, kTrace12},
        {{"--version", "1.2", "--fault", "nst"}, true, 0, "> 1 < 2 < 11 < 12 < 14 > 16 > 20 < 4 < 20"},
        {{"--version", "1.2", "--fault", "pss"}, true, 0, kTrace12},
        {{"--version", "1.2", "--close"}, true, 0, kTrace12},
        {{"--version", "1.2", "--close", "--fault", "no-close-notify"}, false, kHttpStepReplyCut, kTrace12},
        {{"--version", "1.2", "--fault", "bad-mac"}, false, kHttpStepRecord, kTrace12},
        {{"--version", "1.2", "--close", "--fault", "bad-mac"}, false, kHttpStepRecord, kTrace12},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const std::string& o : c.options)
            name += o + " ";
        TlsPeer peer(c.options);
        ASSERT_TRUE(peer.ok()) << name;
        Transport t;
        Get g = Fetch(t, peer.url(), false);
        EXPECT_EQ(g.ok, c.ok) << name << "step " << g.step << " " << t.GetTLSRefusal().Text();
        EXPECT_EQ(g.step, c.step) << name;
        EXPECT_EQ(Types(t.trace).rfind(c.trace, 0), 0u) << name << Types(t.trace);
        if (c.ok) {
            std::string body;
            for (int i = 0; body.size() < g.body.size(); ++i)
                body += (char)('A' + i % 26);
            EXPECT_EQ(g.body, body) << name;
            EXPECT_FALSE(g.body.empty());
        } else {
            // A failed reply leaves no connection to reuse.
            EXPECT_FALSE(t.IsOpen() && t.reusable) << name;
        }
        if (std::find(c.options.begin(), c.options.end(), "nst") != c.options.end()) {
            EXPECT_GT(t.Session()->SessionTicket().count, 4) << name;
        }
    }
}

TEST(TLSHandshake, HostileServersFailClosed)
{
    KV_REQUIRE_PYTHON();
    struct Case {
        std::vector<std::string> options;
        int reason;
    } cases[] = {
        {{"--fault", "versions-12"}, kTLSVersion},
        // Without supported_versions the ServerHello is a TLS 1.2 one, and
        // 0x13 0x01 is no TLS 1.2 suite.
        {{"--fault", "no-versions"}, kTLSSuite},
        {{"--suite", "c013"}, kTLSSuite},
        {{"--fault", "group"}, kTLSKeyShare},
        {{"--fault", "hrr"}, kTLSKeyShare},
        {{"--fault", "zero-key"}, kTLSKeyShare},
        {{"--fault", "no-ccs"}, kTLSUnexpected},
        {{"--fault", "no-extensions"}, kTLSServerHelloBad},
        {{"--fault", "split-cert"}, kTLSMessage},
        {{"--fault", "finished-early"}, kTLSUnexpected},
        {{"--fault", "cert-request"}, kTLSUnexpected},
        {{"--fault", "bad-cv"}, kTLSSignature},
        {{"--fault", "bad-finished"}, kTLSFinishedWrong},
        {{"--cert", tlstest::TestPki().other, "--key", tlstest::TestPki().otherKey}, kTLSCertificateRefused},
        {{"--version", "1.2", "--fault", "version-10"}, kTLSVersion},
        {{"--version", "1.2", "--fault", "downgrade-12"}, kTLSVersion},
        {{"--version", "1.2", "--fault", "downgrade-11"}, kTLSVersion},
        {{"--version", "1.2", "--suite", "1301"}, kTLSSuite},
        {{"--version", "1.2", "--fault", "done-early"}, kTLSUnexpected},
        {{"--version", "1.2", "--fault", "bad-sig"}, kTLSSignature},
        {{"--version", "1.2", "--fault", "bad-finished"}, kTLSFinishedWrong},
        {{"--version", "1.2", "--fault", "oversized"}, kTLSRecordLength},
        {{"--version", "1.2", "--cert", tlstest::TestPki().other, "--key", tlstest::TestPki().otherKey},
         kTLSCertificateRefused},
    };
    TlsPeer good({});
    ASSERT_TRUE(good.ok());
    for (const Case& c : cases) {
        std::string name;
        for (const std::string& o : c.options)
            name += o + " ";
        TlsPeer peer(c.options);
        ASSERT_TRUE(peer.ok()) << name;
        Transport t;
        Get g = Fetch(t, peer.url(), false);
        EXPECT_FALSE(g.ok) << name;
        EXPECT_EQ(g.step, kHttpStepHandshake) << name;
        EXPECT_EQ(g.tlsReason, c.reason) << name << t.GetTLSRefusal().Text();
        EXPECT_FALSE(t.IsOpen()) << name;
        EXPECT_EQ(t.Session()->Mode(), (u32)kTLSModeNone) << name;
        if (c.reason == kTLSCertificateRefused) {
            EXPECT_EQ(t.certificateRefusal.code, kCertNameMismatch) << name;
        }
        // The peer saw the connection closed, and neither a request nor an
        // alert went out.
        EXPECT_TRUE(peer.WaitClosed(1)) << name;
        for (const std::string& r : peer.ClientRecords(1)) {
            EXPECT_NE(r.substr(0, 3), "23 ") << name;
            EXPECT_NE(r.substr(0, 3), "21 ") << name;
        }
        // The transport connects anew and works with a server that answers
        // rightly.
        EXPECT_TRUE(Fetch(t, good.url(), true).ok) << name;
    }
}
