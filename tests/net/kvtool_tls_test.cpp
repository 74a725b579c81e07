// kvtool's TLS commands: http get over https with --ca and --trace against
// openssl s_server in both versions, the certificate and handshake error
// lines, and tls label and tls prf with their exact output against openssl
// kdf.
#include "tlstest.h"

#include <gtest/gtest.h>

#include <sstream>
#include <sys/stat.h>

using namespace nettest;

namespace {

// Returns the tool's exit status. Standard input is empty; the TLS trace and the error lines that
// the tests read arrive in err.
int Tool(const std::vector<std::string>& args, std::string* out, std::string* err)
{
    std::vector<std::string> argv{kvtest::BuildDir() + "/tools/kvtool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return kvtest::Run(argv, "", out, err);
}

// The lines of text that start with prefix.
std::vector<std::string> Lines(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            out.push_back(line);
    // The result is empty if no line matches. Comparing it with a one-element vector therefore
    // also proves that the line appears exactly once.
    return out;
}

} // namespace

TEST(KvtoolTls, HttpsGetWithTrace)
{
    KV_REQUIRE_PEER("openssl");
    KV_REQUIRE_PYTHON();
    const tlstest::Pki& pki = tlstest::TestPki();
    ASSERT_FALSE(pki.ca.empty());
    // A row forces one version and suite on the server and lists what the client must report. The
    // suite is its two code bytes read low byte first, in decimal: TLS_AES_128_GCM_SHA256 is 13
    // 01, so 0x0113, which is 275.
    struct Case {
        std::vector<std::string> args;
        const char* version;
        const char* suite;
        // Prefixes of the "hs" lines in order: direction (> sent, < received), handshake message
        // type, length. A prefix without a length leaves it open, as for the certificate message,
        // 11. Finished, 20, is as long as the suite's hash in TLS 1.3 (32 or 48) and 12 bytes in
        // 1.2, where the client sends its own first. "16 33" is a length byte and a 32-byte public
        // key.
        std::vector<std::string> trace;
    } cases[] = {
        {{"-tls1_3", "-ciphersuites", "TLS_AES_128_GCM_SHA256"},
         "1.3",
         "275",
         {"hs > 1 192", "hs < 2 118", "hs < 8 ", "hs < 11 ", "hs < 15 ", "hs < 20 32", "hs > 20 32"}},
        {{"-tls1_3", "-ciphersuites", "TLS_AES_256_GCM_SHA384"},
         "1.3",
         "531",
         {"hs > 1 192", "hs < 2 118", "hs < 8 ", "hs < 11 ", "hs < 15 ", "hs < 20 48", "hs > 20 48"}},
        {{"-tls1_2", "-cipher", "ECDHE-RSA-AES128-SHA"},
         "1.2",
         "5056",
         {"hs > 1 192", "hs < 2 ", "hs < 11 ", "hs < 12 ", "hs < 14 0", "hs > 16 33", "hs > 20 12", "hs < 4 ",
          "hs < 20 12"}},
        {{"-tls1_2", "-cipher", "ECDHE-RSA-AES256-SHA"},
         "1.2",
         "5312",
         {"hs > 1 192", "hs < 2 ", "hs < 11 ", "hs < 12 ", "hs < 14 0", "hs > 16 33", "hs > 20 12", "hs < 4 ",
          "hs < 20 12"}},
    };
    kvtest::TempDir dir;
    // A TLS record carries at most 16384 bytes of data, so 70000 bytes need at least five records
    // and the client has to join them.
    std::string body(70000, 0);
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = (char)(i * 13 + 5);
    for (const Case& c : cases) {
        // A new server for each row, since version and suite are fixed by its command line.
        tlstest::OpenSSLServer server(c.args);
        ASSERT_TRUE(server.ok());
        server.Put("page.bin", body);
        const std::string url = "https://localhost:" + std::to_string(server.port()) + "/page.bin";
        std::string out, err;
        ASSERT_EQ(Tool({"http", "get", "--ca", pki.ca, "--trace", url, dir.file("out")}, &out, &err), 0) << err;
        EXPECT_EQ(kvtest::ReadFile(dir.file("out")), body);
        EXPECT_EQ(Lines(err, "version: "), std::vector<std::string>{std::string("version: ") + c.version});
        EXPECT_EQ(Lines(err, "suite: "), std::vector<std::string>{std::string("suite: ") + c.suite});
        std::vector<std::string> hs = Lines(err, "hs ");
        // The trace may go on after the listed messages, so a longer one is accepted. A shorter
        // one has to stop the test here because the loop below indexes hs by the row's entries.
        ASSERT_GE(hs.size(), c.trace.size()) << err;
        for (size_t k = 0; k < c.trace.size(); ++k)
            EXPECT_EQ(hs[k].rfind(c.trace[k], 0), 0u) << hs[k] << " for " << c.trace[k];
        // The version and suite come right after the ServerHello.
        EXPECT_NE(err.find("hs < 2 "), std::string::npos);
        // A missing line would give npos, the largest position, and could pass as "later". The
        // checks above have already shown that the version and suite lines exist.
        EXPECT_LT(err.find("hs < 2 "), err.find("version: "));
        // The next message after the ServerHello differs by version: type 8 in TLS 1.3, the
        // certificate, 11, in 1.2.
        EXPECT_LT(err.find("suite: "), err.find(c.version == std::string("1.3") ? "hs < 8 " : "hs < 11 "));
        EXPECT_EQ(Lines(err, "status: "), std::vector<std::string>{"status: 200"});
    }
}

TEST(KvtoolTls, CertificateAndHandshakeErrors)
{
    KV_REQUIRE_PEER("openssl");
    KV_REQUIRE_PYTHON();
    const tlstest::Pki& pki = tlstest::TestPki();
    ASSERT_FALSE(pki.ca.empty());
    kvtest::TempDir dir;
    tlstest::OpenSSLServer server({});
    ASSERT_TRUE(server.ok());
    server.Put("a", "a");
    const std::string port = std::to_string(server.port());
    // Its certificate passes the check against the test authority but carries another name, so the
    // case below reports the name and not the trust.
    tlstest::TlsPeer other({"--cert", pki.other, "--key", pki.otherKey});
    // The certificate is accepted here and the handshake breaks only at the Finished message,
    // hence "tls" and not "certificate".
    tlstest::TlsPeer finished({"--fault", "bad-finished"});
    ASSERT_TRUE(other.ok() && finished.ok());
    // A bundle without the test authority.
    kvtest::WriteFile(dir.file("strangers.pem"), kvtest::ReadFile(pki.other));
    // The arguments stand between "http get" and the output file; first is the whole first line of
    // standard error.
    struct Case {
        std::vector<std::string> args;
        std::string first;
    } cases[] = {
        {{"--ca", dir.file("strangers.pem"), "https://localhost:" + port + "/a"}, "error: certificate untrusted"},
        {{"--ca", pki.ca, other.url()}, "error: certificate name-mismatch"},
        {{"--ca", pki.ca, finished.url()}, "error: tls"},
        {{"--ca", dir.file("missing.pem"), "https://localhost:" + port + "/a"}, "error: certificate no-store"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"http", "get"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(dir.file("out"));
        std::string out, err;
        EXPECT_EQ(Tool(args, &out, &err), 1) << c.first;
        EXPECT_EQ(err.substr(0, err.find('\n')), c.first) << err;
        // The leading newline requires the explanation to follow the "error:" line, not to replace
        // it.
        EXPECT_NE(err.find("\nkvtool: "), std::string::npos) << err;
    }
}

// A server that shares no suite with the client answers its ClientHello
// with a handshake_failure alert, and the error says so.
TEST(KvtoolTls, ServersHandshakeFailureAlertIsNamed)
{
    KV_REQUIRE_PEER("openssl");
    KV_REQUIRE_PYTHON();
    const tlstest::Pki& pki = tlstest::TestPki();
    ASSERT_FALSE(pki.ca.empty());
    kvtest::TempDir dir;
    // Holding the server to TLS 1.2 matters as well: under 1.3 the two sides could agree on a 1.3
    // suite and the handshake would succeed.
    tlstest::OpenSSLServer server({"-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256"});
    ASSERT_TRUE(server.ok());
    server.Put("a", "a");
    std::string out, err;
    EXPECT_EQ(Tool({"http", "get", "--ca", pki.ca, "https://localhost:" + std::to_string(server.port()) + "/a",
                    dir.file("out")},
                   &out, &err),
              1);
    EXPECT_EQ(err.substr(0, err.find('\n')), "error: tls") << err;
    EXPECT_NE(err.find("kvtool: the server refused the handshake (handshake_failure alert)"), std::string::npos) << err;
    struct stat st;
    // stat must fail: a refused handshake leaves no output file behind.
    EXPECT_NE(stat(dir.file("out").c_str(), &st), 0);
}

TEST(KvtoolTls, LabelAndPrfAgainstOpensslKdf)
{
    KV_REQUIRE_PEER("openssl");
    // The tool's arguments after "tls" and the matching ones for openssl kdf. For label, hexinfo
    // spells out the structure the tool builds itself: 0010 is the output length 16, 09 the length
    // of "tls13 key", then that text, then 00 for an empty context. In the second row 12 is hex
    // for 18, "tls13 " plus the 12 letters of the label. For prf, openssl has no label option, so
    // the label's bytes go in front of the seed.
    struct Case {
        std::vector<std::string> tool, kdf;
    } cases[] = {
        {{"label", "sha256", "b67b7d690cc16c4e75e54213cb2d37b4e9c912bcded9105d42befd59d391ad38", "key", "", "16"},
         {"-keylen", "16", "-kdfopt", "digest:SHA256", "-kdfopt", "mode:EXPAND_ONLY", "-kdfopt",
          "hexkey:b67b7d690cc16c4e75e54213cb2d37b4e9c912bcded9105d42befd59d391ad38", "-kdfopt",
          "hexinfo:001009746c733133206b657900", "HKDF"}},
        {{"label", "sha384", std::string(96, 'a'), "c hs traffic", "0102030405", "48"},
         {"-keylen", "48", "-kdfopt", "digest:SHA384", "-kdfopt", "mode:EXPAND_ONLY", "-kdfopt",
          "hexkey:" + std::string(96, 'a'), "-kdfopt",
          "hexinfo:0030"
          "12"
          "746c73313320632068732074726166666963"
          "05"
          "0102030405",
          "HKDF"}},
        {{"prf", "0102030405", "master secret", "a0a1a2", "48"},
         {"-keylen", "48", "-kdfopt", "digest:SHA256", "-kdfopt", "hexsecret:0102030405", "-kdfopt",
          "hexseed:" + Hex(Text("master secret")) + "a0a1a2", "TLS1-PRF"}},
        {{"prf", "ff", "key expansion", "", "128"},
         {"-keylen", "128", "-kdfopt", "digest:SHA256", "-kdfopt", "hexsecret:ff", "-kdfopt",
          "hexseed:" + Hex(Text("key expansion")), "TLS1-PRF"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"tls"};
        args.insert(args.end(), c.tool.begin(), c.tool.end());
        std::string out, err, want;
        ASSERT_EQ(Tool(args, &out, &err), 0) << err;
        std::vector<std::string> kdf = {"kdf"};
        kdf.insert(kdf.end(), c.kdf.begin(), c.kdf.end());
        ASSERT_TRUE(OpenSSL(kdf, "", &want));
        std::string hex;
        // Keeps the hex digits in lower case and drops separators and line ends, which gives the
        // form the tool prints.
        for (char ch : want)
            if (isxdigit((unsigned char)ch))
                hex += (char)tolower((unsigned char)ch);
        EXPECT_EQ(out, hex + "\n");
    }
    std::string out, err;
    // Bad in turn: no subcommand, an unsupported hash, a character that is not hex, a length of
    // zero, a negative length, a missing argument, and a seed with an odd number of digits.
    for (std::vector<std::string> bad : std::vector<std::vector<std::string>>{
             {"tls"},
             {"tls", "label", "sha1", "00", "x", "", "16"},
             {"tls", "label", "sha256", "0g", "x", "", "16"},
             {"tls", "label", "sha256", "00", "x", "", "0"},
             {"tls", "label", "sha256", "00", "x", "", "-1"},
             {"tls", "prf", "00", "x", "0"},
             {"tls", "prf", "00", "x", "abc", "12"},
         }) {
        EXPECT_EQ(Tool(bad, &out, &err), 1) << bad.size();
        // No partial key material may be printed on failure.
        EXPECT_EQ(out, "");
    }
}
