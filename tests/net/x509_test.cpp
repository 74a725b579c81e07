// Certificates: kvtool cert show against python's cryptography on the test
// chains, the display of names, and what the parser refuses (made here
// with a small DER writer; the parser does not look at signatures).
#include "certtest.h"

#include "net/cert/x509.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

using namespace nettest;
using certtest::Kvtool;

TEST(X509, ShowMatchesPythonCryptography)
{
    std::string dir = certtest::Chains();
    ASSERT_FALSE(dir.empty());
    // The signature names of PSS certificates, which cryptography 38 does
    // not tell apart.
    const std::pair<const char*, const char*> files[] = {
        {"pleaf", ""},
        {"proot", ""},
        {"leaf", ""},
        {"root", ""},
        {"inter", ""},
        {"leaf_namecons", ""},
        {"leaf_ec", ""},
        {"leaf_ipv6", ""},
        {"root_v1", ""},
        {"leaf_utc1950", ""},
        {"leaf_gen2060", ""},
        {"leaf_anyeku", ""},
        {"leaf_client", ""},
        {"leaf_plain", ""},
        {"leaf_kenc", ""},
        {"leaf_crit", ""},
        {"leaf_sha1", ""},
        {"inter2", ""},
        {"leaf_pss_sha384", "pss-sha384"},
        {"leaf_pss_params", "pss-sha256"},
        {"leaf_pss_sha1", "1.2.840.113549.1.1.10"},
    };
    std::string input;
    for (auto& f : files)
        input += dir + "/" + f.first + ".pem\n";
    std::string expected = Python(R"(
import sys
from cryptography import x509
from cryptography.x509.oid import ExtensionOID
from cryptography.hazmat.primitives.asymmetric import rsa
NAMES = {"2.5.4.3": "CN", "2.5.4.5": "serialNumber", "2.5.4.6": "C", "2.5.4.7": "L", "2.5.4.8": "ST",
         "2.5.4.9": "STREET", "2.5.4.10": "O", "2.5.4.11": "OU", "0.9.2342.19200300.100.1.25": "DC",
         "1.2.840.113549.1.9.1": "emailAddress"}
PURPOSES = {"1.3.6.1.5.5.7.3.1": "serverAuth", "1.3.6.1.5.5.7.3.2": "clientAuth", "1.3.6.1.5.5.7.3.3": "codeSigning",
            "1.3.6.1.5.5.7.3.4": "emailProtection", "1.3.6.1.5.5.7.3.8": "timeStamping",
            "1.3.6.1.5.5.7.3.9": "OCSPSigning", "2.5.29.37.0": "anyExtendedKeyUsage"}
SIGS = {"1.2.840.113549.1.1.11": "sha256-rsa", "1.2.840.113549.1.1.12": "sha384-rsa",
        "1.2.840.113549.1.1.13": "sha512-rsa"}
def name(n):
    return ",".join("+".join("%s=%s" % (NAMES.get(a.oid.dotted_string, a.oid.dotted_string), a.value) for a in rdn)
                    for rdn in n.rdns)
for line in sys.stdin:
    c = x509.load_pem_x509_certificate(open(line.strip(), "rb").read())
    print("subject: " + name(c.subject))
    print("issuer: " + name(c.issuer))
    serial = "%x" % c.serial_number  # whole bytes, as openssl shows them
    print("serial: " + "0" * (len(serial) % 2) + serial)
    print("not-before: " + c.not_valid_before.strftime("%Y-%m-%dT%H:%M:%SZ"))
    print("not-after: " + c.not_valid_after.strftime("%Y-%m-%dT%H:%M:%SZ"))
    k = c.public_key()
    print("key: rsa %d" % k.key_size if isinstance(k, rsa.RSAPublicKey) else "key: 1.2.840.10045.2.1")
    oid = c.signature_algorithm_oid.dotted_string
    print("signature: " + SIGS.get(oid, oid))
    ca, plen = False, None
    lines = []
    for e in c.extensions:
        v = e.value
        if e.oid == ExtensionOID.SUBJECT_ALTERNATIVE_NAME:
            for g in v:
                if isinstance(g, x509.DNSName): print("san: dns " + g.value)
                elif isinstance(g, x509.IPAddress): print("san: ip " + str(g.value))
        elif e.oid == ExtensionOID.BASIC_CONSTRAINTS:
            ca, plen = v.ca, v.path_length
    print("ca: " + ("yes" if ca else "no"))
    if plen is not None: print("path-length: %d" % plen)
    for e in c.extensions:
        v = e.value
        if e.oid == ExtensionOID.KEY_USAGE:
            names = [("digitalSignature", v.digital_signature), ("nonRepudiation", v.content_commitment),
                     ("keyEncipherment", v.key_encipherment), ("dataEncipherment", v.data_encipherment),
                     ("keyAgreement", v.key_agreement), ("keyCertSign", v.key_cert_sign), ("cRLSign", v.crl_sign),
                     ("encipherOnly", v.key_agreement and v.encipher_only),
                     ("decipherOnly", v.key_agreement and v.decipher_only)]
            print("key-usage: " + ",".join(n for n, on in names if on))
    for e in c.extensions:
        if e.oid == ExtensionOID.EXTENDED_KEY_USAGE:
            print("ext-key-usage: " + ",".join(PURPOSES.get(o.dotted_string, o.dotted_string) for o in e.value))
    for e in c.extensions:
        if e.critical: print("critical: " + e.oid.dotted_string)
    print("--")
)",
                                  input);
    std::istringstream blocks(expected);
    for (auto& f : files) {
        SCOPED_TRACE(f.first);
        std::string want, line;
        while (std::getline(blocks, line) && line != "--") {
            if (f.second[0] && line.rfind("signature: ", 0) == 0)
                line = std::string("signature: ") + f.second;
            want += line + "\n";
        }
        std::string out;
        EXPECT_EQ(Kvtool({"cert", "show", dir + "/" + f.first + ".pem"}, &out), 0);
        EXPECT_EQ(out, want);
        // DER input shows the same.
        if (kvtest::ReadFile(dir + "/" + f.first + ".der").size()) {
            std::string der;
            EXPECT_EQ(Kvtool({"cert", "show", dir + "/" + f.first + ".der"}, &der), 0);
            EXPECT_EQ(der, out);
        }
    }
    std::string out, err;
    EXPECT_EQ(Kvtool({"cert", "show", dir + "/leaf_badlen.pem"}, &out, &err), 1);
    EXPECT_EQ(Kvtool({"cert", "show", dir + "/missing.pem"}, &out, &err), 1);
}

namespace {

// A small DER writer for made certificates.
Bytes Tlv(u8 tag, const Bytes& content)
{
    Bytes out{tag};
    size_t n = content.size();
    if (n < 0x80) {
        out.push_back((u8)n);
    } else {
        Bytes len;
        for (; n; n >>= 8)
            len.insert(len.begin(), (u8)n);
        out.push_back((u8)(0x80 | len.size()));
        out.insert(out.end(), len.begin(), len.end());
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Seq(std::initializer_list<Bytes> parts)
{
    return Tlv(0x30, Cat(parts));
}

Bytes Str(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

const Bytes kSha256Rsa = Unhex("300d06092a864886f70d01010b0500");

Bytes Name(const std::string& cn)
{
    return Seq({Tlv(0x31, Seq({Unhex("0603550403"), Tlv(0x0c, Str(cn))}))});
}

// The parts of a made certificate, each replaceable.
struct Made {
    Bytes version = Tlv(0xa0, Unhex("020102"));
    Bytes serial = Unhex("020101");
    Bytes alg = kSha256Rsa;
    Bytes issuer = Name("issuer");
    Bytes validity = Seq({Tlv(0x17, Str("250101000000Z")), Tlv(0x17, Str("350101000000Z"))});
    Bytes subject = Name("subject");
    Bytes key;
    Bytes extensions;
    Bytes outerAlg = kSha256Rsa;

    Made()
    {
        Bytes n(257, 0x5a);
        n[0] = 0x00;
        n[1] = 0xc1;
        n.back() = 0x01;
        Bytes rsaKey = Seq({Tlv(0x02, n), Unhex("0203010001")});
        Bytes bits{0};
        bits.insert(bits.end(), rsaKey.begin(), rsaKey.end());
        key = Seq({Unhex("300d06092a864886f70d0101010500"), Tlv(0x03, bits)});
    }
    void Extensions(std::initializer_list<Bytes> list) { extensions = Tlv(0xa3, Tlv(0x30, Cat(list))); }
    Bytes Der() const
    {
        Bytes tbs = Seq({version, serial, alg, issuer, validity, subject, key, extensions});
        return Seq({tbs, outerAlg, Tlv(0x03, Cat({Bytes{0}, Bytes(256, 0x11)}))});
    }
};

Bytes Ext(const char* oidHex, const Bytes& value, bool critical = false)
{
    return Seq({Tlv(0x06, Unhex(oidHex)), critical ? Unhex("0101ff") : Bytes(), Tlv(0x04, value)});
}

bool Parses(const Made& m, sX509Certificate* c = nullptr)
{
    Bytes der = m.Der();
    sX509Certificate local;
    return X509Parse(der.data(), (u32)der.size(), c ? c : &local);
}

} // namespace

TEST(X509, ParsesMadeCertificate)
{
    Made m;
    m.Extensions({Ext("551d13", Seq({Unhex("0101ff"), Unhex("020103")}), true), Ext("551d0f", Unhex("03020106"), true),
                  Ext("551d25", Seq({Unhex("06082b06010505070301"), Unhex("0604551d2500"), Unhex("06032a0304")})),
                  Ext("551d0e", Tlv(0x04, Unhex("0102030405"))), Ext("551d23", Seq({Tlv(0x80, Unhex("0a0b"))})),
                  Ext("551d11", Seq({Tlv(0x82, Str("a.test")), Tlv(0x87, Unhex("c0000207")), Tlv(0x86, Str("u:x"))})),
                  Ext("2a0304", Unhex("0500"))});
    Bytes der = m.Der();
    sX509Certificate c;
    sRefusal why;
    ASSERT_TRUE(X509Parse(der.data(), (u32)der.size(), &c, &why)) << why.Text();
    EXPECT_EQ(c.version, 3);
    EXPECT_EQ(c.notBefore, 1735689600);
    EXPECT_EQ(c.notAfter, 2051222400);
    EXPECT_TRUE(c.rsaKey);
    EXPECT_EQ(c.keyBits, 2048u);
    EXPECT_TRUE(c.signatureSupported);
    EXPECT_EQ(c.scheme.hash, kRSAHashSHA256);
    EXPECT_TRUE(c.ca);
    EXPECT_EQ(c.pathLength, 3);
    EXPECT_EQ(c.keyUsage, kKeyUsageKeyCertSign | kKeyUsageCrlSign);
    EXPECT_EQ(c.extKeyUsage, kExtKeyUsageServerAuth | kExtKeyUsageAny | kExtKeyUsageOther);
    EXPECT_EQ(Hex(c.subjectKeyId.data, c.subjectKeyId.length), "0102030405");
    EXPECT_EQ(Hex(c.authorityKeyId.data, c.authorityKeyId.length), "0a0b");
    EXPECT_FALSE(c.unknownCritical);
    EXPECT_EQ(c.signature.length, 256u);
    cX509AltNames names(c);
    u8 kind;
    sX509Bytes v;
    std::string seen;
    while (names.Next(&kind, &v))
        seen += std::to_string(kind) + ":" + Hex(v.data, v.length) + " ";
    EXPECT_EQ(seen, "2:612e74657374 7:c0000207 6:753a78 ");
    sX509Bytes crit[4];
    EXPECT_EQ(X509CriticalExtensions(c, crit, 4), 2u);
}

TEST(X509, RefusesMalformedShapes)
{
    // Each change makes the made certificate malformed.
    std::vector<std::pair<const char*, std::function<void(Made&)>>> changes = {
        {"version 4", [](Made& m) { m.version = Tlv(0xa0, Unhex("020103")); }},
        {"v1 with extensions",
         [](Made& m) {
             m.version.clear();
             m.Extensions({Ext("2a0304", Unhex("0500"))});
         }},
        {"serial of 33 bytes",
         [](Made& m) {
             m.serial = Tlv(0x02, Cat({Bytes{0x01}, Bytes(32, 0)}));
         }},
        {"serial not minimal", [](Made& m) { m.serial = Unhex("02020001"); }},
        {"algorithms differ", [](Made& m) { m.outerAlg = Unhex("300d06092a864886f70d01010c0500"); }},
        {"sha256 with parameters", [](Made& m) { m.alg = m.outerAlg = Unhex("300e06092a864886f70d01010b020100"); }},
        {"UTCTime without seconds",
         [](Made& m) {
             m.validity = Seq({Tlv(0x17, Str("2501010000Z")), Tlv(0x17, Str("350101000000Z"))});
         }},
        {"UTCTime with offset",
         [](Made& m) {
             m.validity = Seq({Tlv(0x17, Str("250101000000+0100")), Tlv(0x17, Str("350101000000Z"))});
         }},
        {"GeneralizedTime with fraction",
         [](Made& m) {
             m.validity = Seq({Tlv(0x18, Str("20250101000000.5Z")), Tlv(0x17, Str("350101000000Z"))});
         }},
        {"February 30th",
         [](Made& m) {
             m.validity = Seq({Tlv(0x17, Str("250230000000Z")), Tlv(0x17, Str("350101000000Z"))});
         }},
        {"hour 24",
         [](Made& m) {
             m.validity = Seq({Tlv(0x17, Str("250101240000Z")), Tlv(0x17, Str("350101000000Z"))});
         }},
        {"empty RDN", [](Made& m) { m.subject = Seq({Tlv(0x31, Bytes())}); }},
        {"name attribute without value", [](Made& m) { m.subject = Seq({Tlv(0x31, Seq({Unhex("0603550403")}))}); }},
        {"no public key", [](Made& m) { m.key = Seq({}); }},
        {"key bit string with unused bits",
         [](Made& m) {
             // After the SEQUENCE header, the AlgorithmIdentifier and the BIT STRING header.
             m.key[4 + 15 + 4] = 1;
         }},
        {"RSA key with bytes after it",
         [](Made& m) {
             Bytes rsaKey = Seq({Tlv(0x02, Unhex("00c1")), Unhex("0203010001"), Unhex("0500")});
             m.key = Seq({Unhex("300d06092a864886f70d0101010500"), Tlv(0x03, Cat({Bytes{0}, rsaKey}))});
         }},
        {"repeated extension",
         [](Made& m) {
             m.Extensions({Ext("2a0304", Unhex("0500")), Ext("2a0304", Unhex("0500"))});
         }},
        {"critical FALSE as 0x01",
         [](Made& m) {
             m.Extensions({Seq({Unhex("0603551d13"), Unhex("010101"), Tlv(0x04, Seq({}))})});
         }},
        {"basicConstraints with bytes after",
         [](Made& m) {
             m.Extensions({Ext("551d13", Cat({Seq({Unhex("0101ff")}), Unhex("0500")}))});
         }},
        {"pathLen negative",
         [](Made& m) {
             m.Extensions({Ext("551d13", Seq({Unhex("0101ff"), Unhex("0201ff")}))});
         }},
        {"empty subjectAltName", [](Made& m) { m.Extensions({Ext("551d11", Seq({}))}); }},
        {"iPAddress of 5 bytes", [](Made& m) { m.Extensions({Ext("551d11", Seq({Tlv(0x87, Unhex("0102030405"))}))}); }},
        {"dNSName constructed", [](Made& m) { m.Extensions({Ext("551d11", Seq({Tlv(0xa2, Unhex("0500"))}))}); }},
        {"empty extKeyUsage", [](Made& m) { m.Extensions({Ext("551d25", Seq({}))}); }},
        {"keyUsage not a bit string", [](Made& m) { m.Extensions({Ext("551d0f", Unhex("040106"))}); }},
        {"extension value not one element", [](Made& m) { m.Extensions({Ext("551d0e", Unhex("04010104"))}); }},
        {"too many extensions",
         [](Made& m) {
             Bytes all;
             for (int i = 0; i <= kX509MaxExtensions; ++i) {
                 Bytes e = Seq({Tlv(0x06, Bytes{0x2a, 0x03, (u8)i}), Tlv(0x04, Unhex("0500"))});
                 all.insert(all.end(), e.begin(), e.end());
             }
             m.extensions = Tlv(0xa3, Tlv(0x30, all));
         }},
    };
    Made good;
    ASSERT_TRUE(Parses(good));
    for (auto& c : changes) {
        Made m;
        c.second(m);
        EXPECT_FALSE(Parses(m)) << c.first;
    }
    // What is only unusable still parses: an unknown critical extension, a
    // SHA-1 signature, a non-RSA key, PSS with default parameters.
    Made crit;
    crit.Extensions({Ext("2a0304", Unhex("0500"), true)});
    sX509Certificate c;
    ASSERT_TRUE(Parses(crit, &c));
    EXPECT_TRUE(c.unknownCritical);
    Made sha1;
    sha1.alg = sha1.outerAlg = Unhex("300d06092a864886f70d0101050500");
    ASSERT_TRUE(Parses(sha1, &c));
    EXPECT_FALSE(c.signatureSupported);
    Made pss;
    pss.alg = pss.outerAlg = Unhex("300d06092a864886f70d01010a3000");
    ASSERT_TRUE(Parses(pss, &c));
    EXPECT_FALSE(c.signatureSupported);
    Made ec;
    ec.key = Seq({Unhex("301306072a8648ce3d020106082a8648ce3d030107"), Tlv(0x03, Cat({Bytes{0, 4}, Bytes(64, 9)}))});
    ASSERT_TRUE(Parses(ec, &c));
    EXPECT_FALSE(c.rsaKey);
    sRSAPublicKey key;
    sRefusal why;
    EXPECT_FALSE(X509PublicKey(c, &key, &why));
    EXPECT_EQ(why.code, kX509Unsupported);
}

TEST(X509, EveryCutAndFlippedByteFailsCleanly)
{
    std::string dir = certtest::Chains();
    ASSERT_FALSE(dir.empty());
    std::string text = kvtest::ReadFile(dir + "/pleaf.der");
    Bytes der(text.begin(), text.end());
    ASSERT_FALSE(der.empty());
    sX509Certificate c;
    ASSERT_TRUE(X509Parse(der.data(), (u32)der.size(), &c));
    for (size_t n = 0; n < der.size(); ++n) {
        // Cut copies in their own blocks, so that ASan sees any read past them.
        std::vector<u8> cut(der.begin(), der.begin() + (long)n);
        EXPECT_FALSE(X509Parse(cut.data(), (u32)cut.size(), &c)) << n;
    }
    int parsed = 0;
    for (size_t at = 0; at < der.size(); ++at) {
        for (u8 flip : {0x01, 0x80}) {
            std::vector<u8> bad = der;
            bad[at] ^= flip;
            if (X509Parse(bad.data(), (u32)bad.size(), &c)) {
                ++parsed;
                _growbuf<char> out;
                X509FormatName(c.subject, out);
            }
        }
    }
    // Flips inside values (names, keys, the signature) still parse.
    EXPECT_GT(parsed, 0);
}

TEST(X509, NameDisplay)
{
    auto atv = [](const char* oidHex, u8 tag, const Bytes& value) {
        return Seq({Tlv(0x06, Unhex(oidHex)), Tlv(tag, value)});
    };
    struct {
        Bytes name;
        const char* text;
    } cases[] = {
        {Seq({Tlv(0x31, atv("550403", 0x0c, Str("a"))), Tlv(0x31, atv("55040a", 0x13, Str("b")))}), "CN=a,O=b"},
        {Seq({Tlv(0x31, Cat({atv("550403", 0x0c, Str("a")), atv("55040b", 0x0c, Str("u"))}))}), "CN=a+OU=u"},
        {Seq({Tlv(0x31, atv("2a0304", 0x0c, Str("x")))}), "1.2.3.4=x"},
        {Seq({Tlv(0x31, atv("550403", 0x0c, Str("a,b+c\\d\"e;f<g>h=i")))}), "CN=a\\,b\\+c\\\\d\\\"e\\;f\\<g\\>h=i"},
        {Seq({Tlv(0x31, atv("550403", 0x0c, Str(" #lead trail ")))}), "CN=\\ #lead trail\\ "},
        {Seq({Tlv(0x31, atv("550403", 0x0c, Str("#x")))}), "CN=\\#x"},
        {Seq({Tlv(0x31, atv("550403", 0x0c, Str("tab\tnul")))}), "CN=tab\\09nul"},
        {Seq({Tlv(0x31, atv("550403", 0x0c, Str("caf\xc3\xa9 \xff")))}), "CN=caf\xc3\xa9 \\ff"},
        {Seq({Tlv(0x31, atv("550403", 0x1e, Unhex("00e9d83dde00")))}), "CN=\xc3\xa9\xf0\x9f\x98\x80"},
        {Seq({Tlv(0x31, atv("550403", 0x1c, Unhex("000000e90001f600")))}), "CN=\xc3\xa9\xf0\x9f\x98\x80"},
        {Seq({Tlv(0x31, atv("550406", 0x14, Unhex("e9")))}), "C=\xc3\xa9"},
        {Seq({Tlv(0x31, atv("550403", 0x02, Unhex("05")))}), "CN=#020105"},
        {Seq({Tlv(0x31, atv("2a864886f70d010901", 0x16, Str("a@b")))}), "emailAddress=a@b"},
        {Seq({Tlv(0x31, atv("0992268993f22c640119", 0x16, Str("test")))}), "DC=test"},
        {Seq({}), ""},
    };
    for (auto& c : cases) {
        sX509Bytes b;
        b.data = c.name.data();
        b.length = (u32)c.name.size();
        _growbuf<char> out;
        ASSERT_TRUE(X509FormatName(b, out));
        EXPECT_EQ(std::string(out.data, (size_t)out.count), c.text);
        EXPECT_EQ(out.data[out.count], 0);
    }
}

TEST(X509, TimesOutsideTheUnixRange)
{
    char text[40];
    struct {
        i64 y;
        u32 mo, d, h, mi, s;
        const char* shown;
    } cases[] = {
        {1950, 1, 1, 0, 0, 0, "1950-01-01T00:00:00Z"},   {1969, 12, 31, 23, 59, 59, "1969-12-31T23:59:59Z"},
        {1970, 1, 1, 0, 0, 0, "1970-01-01T00:00:00Z"},   {2000, 2, 29, 12, 0, 0, "2000-02-29T12:00:00Z"},
        {2106, 2, 7, 6, 28, 16, "2106-02-07T06:28:16Z"}, {9999, 12, 31, 23, 59, 59, "9999-12-31T23:59:59Z"},
        {1, 1, 1, 0, 0, 0, "0001-01-01T00:00:00Z"},
    };
    for (auto& c : cases) {
        i64 t = X509CivilToUnix(c.y, c.mo, c.d, c.h, c.mi, c.s);
        X509FormatTime(t, text, sizeof text);
        EXPECT_STREQ(text, c.shown);
    }
    EXPECT_EQ(X509CivilToUnix(1970, 1, 1, 0, 0, 0), 0);
    EXPECT_EQ(X509CivilToUnix(2049, 12, 31, 23, 59, 59), 2524607999);
    EXPECT_EQ(X509CivilToUnix(1969, 12, 31, 23, 59, 59), -1);
}
