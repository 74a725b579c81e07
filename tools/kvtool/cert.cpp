// kvtool der, cert show, cert verify, rsa verify: the DER reader, the
// certificate parser, path validation and RSA signatures from the shell,
// for comparing them with openssl.
#include "command.h"
#include "files.h"

#include "base/datetime.h"
#include "net/cert/certpath.h"
#include "net/cert/der.h"
#include "net/cert/hostname.h"
#include "net/cert/pem.h"
#include "net/cert/truststore.h"
#include "net/cert/x509.h"
#include "net/crypto/rsa.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads certificates, keys and bare DER from files, hands them to the net/cert and net/crypto code
// and turns the answers into text lines. The single-object commands load their input through
// ReadDer, which accepts raw DER or PEM, while CertVerify walks the PEM blocks itself because it
// needs the whole chain. Reports are collected in a string and written once by Print, so a parse
// failure leaves no partial output. A negative verdict is a result on stdout with exit 1 ("fail:
// WORD" or "bad"), while unreadable files and wrong arguments go through kvFail and kvUsage.
typedef std::vector<u8> tBytes;

// The file is read into a string first and copied over only on success, so out keeps its old
// contents when the read fails.
bool ReadWholeFile(const std::string& path, tBytes& out)
{
    std::string bytes;
    if (!kvReadFile(path, bytes))
        return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
}

// The file's DER: the whole file, or the first PEM block (of the label,
// when given) of a file that holds one. False for a damaged block.
bool ReadDer(const std::string& path, const char* label, tBytes& der, std::string* foundLabel, std::string* error)
{
    tBytes file;
    if (!ReadWholeFile(path, file)) {
        *error = "cannot read " + path;
        return false;
    }
    // A file that does not look like PEM is passed on unchecked; whether it is DER at all is for
    // the caller's parser to find out. No label is reported in that case.
    if (!PemLooksLike(file.data(), file.size())) {
        der = file;
        return true;
    }
    const u8* at = file.data();
    _typebuf<u8> block;
    char name[64];
    // Called once, so further blocks in the file are ignored. With a null label the first block of
    // whatever kind is taken.
    i32 got = PemNext(&at, file.data() + file.size(), label, block, name, sizeof name);
    if (got != kPemBlock) {
        *error = got == kPemDamaged ? "damaged PEM block in " + path : "no PEM block in " + path;
        return false;
    }
    der.assign(block.data, block.data + block.count);
    if (foundLabel)
        *foundLabel = name;
    return true;
}

// Writes by length, so a zero byte inside a certificate name does not cut the text short. The
// flush makes a failed write, such as on a full disk, show up in the exit code.
int Print(const std::string& text)
{
    if (fwrite(text.data(), 1, text.size(), stdout) != text.size() || fflush(stdout) != 0)
        return kvFail("cannot write the output");
    return 0;
}

std::string Hex(const u8* p, u32 n)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (u32 i = 0; i < n; ++i) {
        s += kDigits[p[i] >> 4];
        s += kDigits[p[i] & 15];
    }
    return s;
}

// An identifier that DerOidText cannot put into the buffer is shown as "?", so one odd value does
// not end the whole report.
std::string Oid(const u8* p, u32 n)
{
    char text[256];
    return DerOidText(p, n, text, sizeof text) ? text : "?";
}

// An empty result is returned as "" without using out.data.
std::string Name(const sX509Bytes& name)
{
    _growbuf<char> out;
    X509FormatName(name, out);
    return out.count ? std::string(out.data, (size_t)out.count) : std::string();
}

std::string Time(i64 t)
{
    char text[40];
    X509FormatTime(t, text, sizeof text);
    return text;
}

// Serial numbers as openssl shows them: the magnitude in hex, "-" before a
// negative one.
std::string Serial(const sX509Bytes& s)
{
    // Works on a copy, since a negative number is negated in place below.
    std::vector<u8> v(s.data, s.data + s.length);
    std::string sign;
    // DER integers are two's complement, so the top bit of the first byte is the sign. The
    // magnitude comes from inverting the bytes and adding one, with the carry running from the
    // last byte to the first: FF 7F becomes 00 81 and is shown as "-81".
    if (!v.empty() && (v[0] & 0x80)) {
        sign = "-";
        unsigned borrow = 1;
        for (size_t i = v.size(); i-- > 0;) {
            unsigned x = (u8)~v[i] + borrow;
            v[i] = (u8)x;
            borrow = x >> 8;
        }
    }
    // Drops leading zero bytes, such as the one DER puts before a magnitude with its top bit set:
    // 00 C5 is shown as "c5". The last byte stays, so zero is "00".
    size_t skip = 0;
    while (skip + 1 < v.size() && v[skip] == 0)
        ++skip;
    return sign + Hex(v.data() + skip, (u32)(v.size() - skip));
}

// IPv6 in the shortest form of RFC 5952.
std::string IpText(const sX509Bytes& b)
{
    char text[64];
    if (b.length == 4) {
        snprintf(text, sizeof text, "%u.%u.%u.%u", b.data[0], b.data[1], b.data[2], b.data[3]);
        return text;
    }
    // Any length other than 4 is read as eight big-endian 16-bit groups, so b must then hold 16
    // bytes.
    unsigned w[8];
    for (int i = 0; i < 8; ++i)
        w[i] = (unsigned)b.data[2 * i] << 8 | b.data[2 * i + 1];
    // Finds the longest run of zero groups. Starting at length 1 leaves a single zero group
    // written out, and the strict comparison keeps the first of two equal runs:
    // 2001:db8:0:0:1:0:0:1 becomes 2001:db8::1:0:0:1.
    int bestAt = -1, bestLength = 1;
    for (int i = 0; i < 8;) {
        int j = i;
        while (j < 8 && w[j] == 0)
            ++j;
        if (j - i > bestLength) {
            bestAt = i;
            bestLength = j - i;
        }
        i = j > i ? j : i + 1;
    }
    std::string s;
    for (int i = 0; i < 8; ++i) {
        if (i == bestAt) {
            s += "::";
            // Together with the loop's own increment this steps over the whole run. The group
            // after it gets no colon of its own, since "::" already ends in one.
            i += bestLength - 1;
            continue;
        }
        if (!s.empty() && s.back() != ':')
            s += ":";
        snprintf(text, sizeof text, "%x", w[i]);
        s += text;
    }
    return s;
}

// Lists the extended key usages, separated by commas. A purpose without a name in the table keeps
// its dotted form, so nothing that was read is hidden; reading stops at the first element that
// does not parse.
std::string KeyPurposes(const sX509Certificate& c)
{
    static const struct {
        u8 last;
        const char* name;
    } kPurposes[] = {{1, "serverAuth"},      {2, "clientAuth"},   {3, "codeSigning"},
                     {4, "emailProtection"}, {8, "timeStamping"}, {9, "OCSPSigning"}};
    // The encoded form of 1.3.6.1.5.5.7.3, under which the purposes of the table lie. An
    // identifier exactly one byte longer is looked up by that byte: a final 01 gives "serverAuth".
    // The any-purpose identifier lies elsewhere and is compared whole.
    static const u8 kPrefix[] = {0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03};
    static const u8 kAny[] = {0x55, 0x1d, 0x25, 0x00};
    std::string s;
    cDerReader r(c.extKeyUsageOids.data, c.extKeyUsageOids.length);
    sDerElement oid;
    while (!r.AtEnd() && r.Next(&oid)) {
        std::string name = Oid(oid.content, oid.length);
        if (DerOidIs(oid, kAny, sizeof kAny))
            name = "anyExtendedKeyUsage";
        else if (oid.length == sizeof kPrefix + 1 && !memcmp(oid.content, kPrefix, sizeof kPrefix))
            for (const auto& p : kPurposes)
                if (p.last == oid.content[sizeof kPrefix])
                    name = p.name;
        s += (s.empty() ? "" : ",") + name;
    }
    return s;
}

// Bit i of usage belongs to entry i of the table, so the order of the names must not change. For
// example, 0x21 has bits 0 and 5 set and gives "digitalSignature,keyCertSign".
std::string KeyUsages(u32 usage)
{
    static const char* const kNames[] = {"digitalSignature", "nonRepudiation", "keyEncipherment",
                                         "dataEncipherment", "keyAgreement",   "keyCertSign",
                                         "cRLSign",          "encipherOnly",   "decipherOnly"};
    std::string s;
    for (u32 i = 0; i < 9; ++i)
        if (usage & (1u << i))
            s += (s.empty() ? "" : ",") + std::string(kNames[i]);
    return s;
}

// The context that RunDer passes through DerWalk to DerLine, where the lines gather until the walk
// has succeeded.
struct sDerLines {
    std::string text;
};

void DerLine(void* context, const sDerElement& e, u32 depth, u32 offset)
{
    char line[64];
    // The tag is in hex and the other numbers are decimal: depth 1, offset 4, tag 2 and length 3
    // give "1 4 02 3".
    snprintf(line, sizeof line, "%u %u %02x %u\n", depth, offset, e.tag, e.length);
    ((sDerLines*)context)->text += line;
}

int RunDer(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        return kvUsage("der");
    tBytes der;
    std::string error;
    if (!ReadDer(args[0], 0, der, 0, &error))
        return kvFail(error);
    // DerWalk takes a 32-bit length; a larger size would be cut by the cast and only part of the
    // file walked.
    if (der.size() > 0xffffffffu)
        return kvFail("the file is too large");
    sDerLines lines;
    u32 bad = 0;
    if (!DerWalk(der.data(), (u32)der.size(), DerLine, &lines, &bad))
        return kvFail("malformed at " + std::to_string(bad));
    return Print(lines.text);
}

int CertShow(const std::string& path)
{
    tBytes der;
    std::string error;
    // Asking for the label lets a file that also holds a private key or other blocks be shown by
    // its certificate.
    if (!ReadDer(path, "CERTIFICATE", der, 0, &error))
        return kvFail(error);
    sX509Certificate c;
    sRefusal why;
    if (!X509Parse(der.data(), (u32)der.size(), &c, &why))
        return kvFail(std::string("malformed certificate: ") + why.Text());
    std::string out;
    out += "subject: " + Name(c.subject) + "\n";
    out += "issuer: " + Name(c.issuer) + "\n";
    out += "serial: " + Serial(c.serial) + "\n";
    out += "not-before: " + Time(c.notBefore) + "\n";
    out += "not-after: " + Time(c.notAfter) + "\n";
    // The size is printed for RSA keys only; another key is identified by its algorithm's
    // identifier.
    out += c.rsaKey ? "key: rsa " + std::to_string(c.keyBits) + "\n"
                    : "key: " + Oid(c.keyAlgorithm.data, c.keyAlgorithm.length) + "\n";
    char signature[256];
    X509SignatureName(c, signature, sizeof signature);
    out += std::string("signature: ") + signature + "\n";
    cX509AltNames names(c);
    u8 kind;
    sX509Bytes value;
    // Alternative names of other kinds than DNS and IP are passed over without a line.
    while (names.Next(&kind, &value)) {
        if (kind == kAltNameDns)
            out += "san: dns " + std::string((const char*)value.data, value.length) + "\n";
        else if (kind == kAltNameIp)
            out += "san: ip " + IpText(value) + "\n";
    }
    out += std::string("ca: ") + (c.ca ? "yes" : "no") + "\n";
    // A path length of 0 is a real limit, so only a negative value means that there is none to
    // print.
    if (c.pathLength >= 0)
        out += "path-length: " + std::to_string(c.pathLength) + "\n";
    // The presence bits decide, not the values, so an extension that is present but names no known
    // usage still gets its line.
    if (c.present & kX509HasKeyUsage)
        out += "key-usage: " + KeyUsages(c.keyUsage) + "\n";
    if (c.present & kX509HasExtKeyUsage)
        out += "ext-key-usage: " + KeyPurposes(c) + "\n";
    sX509Bytes critical[kX509MaxExtensions];
    u32 n = X509CriticalExtensions(c, critical, kX509MaxExtensions);
    for (u32 i = 0; i < n; ++i)
        out += "critical: " + Oid(critical[i].data, critical[i].length) + "\n";
    return Print(out);
}

// Ends a verification that ran but did not accept the chain. The reason is one of the kCert codes,
// chosen here or taken from the refusal of CertPathVerify.
int Verdict(i32 reason)
{
    Print(std::string("fail: ") + CertReasonWord(reason) + "\n");
    return 1;
}

int CertVerify(const std::vector<std::string>& args)
{
    std::string ca, host, chainPath;
    bool haveTime = false, haveHost = false;
    i64 when = 0;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An option that comes last without its value fails this test and ends in the usage
        // message, since a word starting with "-" is not taken as the chain's path either.
        if ((a == "--ca" || a == "--time" || a == "--host") && i + 1 < args.size()) {
            const std::string& v = args[++i];
            if (a == "--ca") {
                ca = v;
            } else if (a == "--host") {
                host = v;
                haveHost = true;
            } else {
                char* end = 0;
                // strtoll reports overflow only through errno and does not clear it on success, so
                // an old value would make a good number look bad.
                errno = 0;
                long long t = strtoll(v.c_str(), &end, 10);
                if (v.empty() || *end || errno)
                    return kvUsage("cert");
                when = t;
                haveTime = true;
            }
        } else if (chainPath.empty() && (a.empty() || a[0] != '-')) {
            chainPath = a;
        } else {
            return kvUsage("cert");
        }
    }
    // The host has its own flag, so an empty name counts as given and is left to CertPathVerify to
    // judge.
    if (chainPath.empty() || !haveHost)
        return kvUsage("cert");

    tBytes file;
    if (!ReadWholeFile(chainPath, file))
        return kvFail("cannot read " + chainPath);
    std::vector<tBytes> ders;
    if (PemLooksLike(file.data(), file.size())) {
        const u8* at = file.data();
        _typebuf<u8> block;
        for (;;) {
            // Takes the certificates in file order, leaf first, and passes over blocks with other
            // labels. One damaged block fails the whole chain rather than being skipped.
            i32 got = PemNext(&at, file.data() + file.size(), "CERTIFICATE", block);
            if (got == kPemNone)
                break;
            if (got == kPemDamaged)
                return Verdict(kCertMalformed);
            ders.emplace_back(block.data, block.data + block.count);
        }
    } else {
        ders.push_back(file);
    }
    if (ders.empty())
        return Verdict(kCertMalformed);
    // Must come before the loop below, which fills chain.certs by index without a check of its
    // own.
    if (ders.size() > kCertChainMaxPresented)
        return Verdict(kCertTooDeep);
    sCertChain chain;
    for (const tBytes& d : ders) {
        // The chain only points into ders, so ders must stay alive and unchanged until the
        // verification is done.
        chain.certs[chain.count].data = d.data();
        chain.certs[chain.count].length = (u32)d.size();
        ++chain.count;
    }
    // The bundle has to be named before the store is fetched below. Without --ca,
    // ProcessTrustStore is left to its own choice.
    if (!ca.empty())
        SetTrustStoreFile(ca.c_str());
    const cTrustStore* store = ProcessTrustStore();
    static sCertPath path;
    sRefusal why;
    // The flag, not the value, selects the time, so "--time 0" checks against the start of 1970
    // and not against the present.
    if (!CertPathVerify(chain, store, host.c_str(), haveTime ? when : TimeNow(), &path, 0, &why))
        return Verdict(why.code);
    std::string out = "ok\n";
    for (u32 i = 0; i < path.count; ++i)
        out += "path: " + Name(path.certs[i].subject) + "\n";
    return Print(out);
}

int RunCert(const std::vector<std::string>& args)
{
    if (args.size() == 2 && args[0] == "show")
        return CertShow(args[1]);
    if (!args.empty() && args[0] == "verify")
        return CertVerify(args);
    return kvUsage("cert");
}

// A key file: a certificate, a SubjectPublicKeyInfo or an RSAPublicKey.
bool ReadKey(const std::string& path, sRSAPublicKey* key, std::string* error)
{
    tBytes der;
    if (!ReadDer(path, 0, der, 0, error))
        return false;
    sX509Bytes modulus, exponent, algorithm;
    sX509Certificate cert;
    sRefusal why;
    cDerReader top(der.data(), (u32)der.size());
    sDerElement spki;
    bool rsa = false;
    // The forms are tried from the most wrapped to the barest, and a failed parse only leads to
    // the next one. The middle form must fill the file: bytes after its outer sequence rule it
    // out.
    if (X509Parse(der.data(), (u32)der.size(), &cert)) {
        rsa = cert.rsaKey;
        modulus = cert.modulus;
        exponent = cert.exponent;
    } else if (top.Expect(kDerSequence, &spki) && top.AtEnd() &&
               X509ParsePublicKeyInfo(spki, &algorithm, &rsa, &modulus, &exponent)) {
    } else if (X509ParseRSAPublicKey(der.data(), (u32)der.size(), &modulus, &exponent)) {
        // A bare RSAPublicKey carries no algorithm identifier, so having parsed as one is what
        // makes it RSA. The other two forms report it themselves and may hold another kind of key,
        // which is refused below.
        rsa = true;
    } else {
        *error = "not a certificate or public key: " + path;
        return false;
    }
    if (!rsa) {
        *error = "not an RSA key: " + path;
        return false;
    }
    // Well-formed numbers can still be refused as a key; the reason is then passed on as the error
    // text.
    if (!RSAPublicKeySet(key, modulus.data, modulus.length, exponent.data, exponent.length, &why)) {
        *error = why.Text();
        return false;
    }
    return true;
}

int RunRsa(const std::vector<std::string>& args)
{
    if (args.size() != 6 || args[0] != "verify")
        return kvUsage("rsa");
    sRSAScheme scheme;
    if (args[1] == "pkcs1")
        scheme.padding = kRSAPadPKCS1;
    else if (args[1] == "pss")
        scheme.padding = kRSAPadPSS;
    else
        return kvUsage("rsa");
    if (args[2] == "sha256")
        scheme.hash = kRSAHashSHA256;
    else if (args[2] == "sha384")
        scheme.hash = kRSAHashSHA384;
    else if (args[2] == "sha512")
        scheme.hash = kRSAHashSHA512;
    else
        return kvUsage("rsa");
    scheme.mgfHash = scheme.hash;
    // Stands for a salt as long as the hash, the only PSS form this command offers.
    scheme.saltLength = -1;
    // One object shared by all calls, kept off the stack.
    static sRSAPublicKey key;
    std::string error;
    if (!ReadKey(args[3], &key, &error))
        return kvFail(error);
    tBytes signature, message;
    if (!ReadWholeFile(args[4], signature))
        return kvFail("cannot read " + args[4]);
    if (!ReadWholeFile(args[5], message))
        return kvFail("cannot read " + args[5]);
    // RSAVerify takes a 32-bit signature length, so an oversized file is answered with "bad"
    // instead of being cut to fit. The message is passed as read, not as a digest.
    if (signature.size() <= 0xffffffffu &&
        RSAVerify(&key, scheme, message.data(), message.size(), signature.data(), (u32)signature.size()))
        return Print("ok\n");
    Print("bad\n");
    return 1;
}

kvCommand derCommand("der", "der FILE   (DER, or the first PEM block: DEPTH OFFSET TAG LENGTH per element)", RunDer);
// The handlers get the words after the command's name, so "show" or "verify" is args[0] in
// RunCert.
kvCommand certCommand("cert",
                      "cert show FILE | cert verify [--ca BUNDLE] [--time UNIX] --host NAME CHAIN.pem  (leaf first)",
                      RunCert);
kvCommand rsaCommand("rsa",
                     "rsa verify pkcs1|pss sha256|sha384|sha512 KEY SIG FILE   (KEY a certificate or public key; "
                     "PSS with MGF1 of the same hash and a salt of its length)",
                     RunRsa);

} // namespace
