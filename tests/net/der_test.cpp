// The DER reader: header forms it takes and refuses, nesting and parent
// bounds in the walk, the primitive values; kvtool der against openssl
// asn1parse on real certificates and made structures.
#include "certtest.h"

#include "net/cert/der.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace nettest;
using certtest::Kvtool;

TEST(Der, HeaderForms)
{
    // The length and header columns are compared for accepted rows alone. header counts the tag
    // and length bytes, so "0401ff" has a header of 2 and a content of 1.
    struct {
        const char* hex;
        bool ok;
        u32 length, header;
    } cases[] = {
        {"3000", true, 0, 2},
        {"0401ff", true, 1, 2},
        {"047f", false, 0, 0},           // content past the end
        {"30", false, 0, 0},             // no length
        {"3080", false, 0, 0},           // indefinite
        {"308105", false, 0, 0},         // long form for a short length
        {"30820080", false, 0, 0},       // leading zero length byte
        {"308180", false, 0, 0},         // 128 bytes announced, none there
        {"3085ffffffffff", false, 0, 0}, // five length bytes
        {"3084ffffffff", false, 0, 0},   // four bytes, far past the end
        {"1f0100", false, 0, 0},         // high tag number
        {"0000", false, 0, 0},           // end of contents
        {"a0020500", true, 2, 2},
    };
    for (auto& c : cases) {
        Bytes b = Unhex(c.hex);
        sDerElement e;
        bool ok = DerReadElement(b.data(), b.data() + b.size(), &e);
        EXPECT_EQ(ok, c.ok) << c.hex;
        if (ok) {
            EXPECT_EQ(e.length, c.length) << c.hex;
            EXPECT_EQ(e.headerLength, c.header) << c.hex;
        }
    }
    // The long forms that are minimal.
    Bytes b(3 + 128, 0x00);
    // 128 is the smallest length that does not fit the short form, giving 04 81 80: three header
    // bytes before the content.
    b[0] = 0x04, b[1] = 0x81, b[2] = 0x80;
    sDerElement e;
    ASSERT_TRUE(DerReadElement(b.data(), b.data() + b.size(), &e));
    EXPECT_EQ(e.length, 128u);
    // With one byte less in the buffer, the announced content no longer fits.
    EXPECT_FALSE(DerReadElement(b.data(), b.data() + b.size() - 1, &e));
    Bytes c(4 + 256, 0x00);
    // 256 is likewise the smallest length that needs two length bytes, 01 00.
    c[0] = 0x04, c[1] = 0x82, c[2] = 0x01, c[3] = 0x00;
    ASSERT_TRUE(DerReadElement(c.data(), c.data() + c.size(), &e));
    EXPECT_EQ(e.length, 256u);
}

namespace {

// Receives the walk's output through the untyped context pointer of Collect.
struct Walked {
    std::string lines;
};

// Writes one line per visited element in the order depth, offset, tag, length, so a single string
// comparison checks both the values and the visiting order.
void Collect(void* context, const sDerElement& e, u32 depth, u32 offset)
{
    char line[64];
    snprintf(line, sizeof line, "%u %u %02x %u\n", depth, offset, e.tag, e.length);
    ((Walked*)context)->lines += line;
}

} // namespace

TEST(Der, WalkBoundsAndDepth)
{
    // bad is the offset of the element that stops the walk, and lines holds what was reported
    // before that. In the second row the child at offset 2 claims 5 content bytes where its parent
    // has 1 left, so the parent alone is listed.
    struct {
        const char* hex;
        bool ok;
        u32 bad;
        const char* lines;
    } cases[] = {
        {"3003020105"
         "3000",
         true, 0, "0 0 30 3\n1 2 02 1\n0 5 30 0\n"},
        {"3003040500", false, 2, "0 0 30 3\n"},             // the child leaves its parent
        {"300302010500", false, 5, "0 0 30 3\n1 2 02 1\n"}, // a stray byte after
        {"", true, 0, ""},
    };
    for (auto& c : cases) {
        Bytes b = Unhex(c.hex);
        Walked w;
        // A start value that no row expects, so a refusal that fails to set the offset shows up.
        u32 bad = 99;
        EXPECT_EQ(DerWalk(b.data(), (u32)b.size(), Collect, &w, &bad), c.ok) << c.hex;
        EXPECT_EQ(w.lines, c.lines) << c.hex;
        if (!c.ok) {
            EXPECT_EQ(bad, c.bad) << c.hex;
        }
    }
    // kDerMaxDepth levels of nesting are walked, one more is refused at
    // the offset of the element too deep.
    for (int depth : {(int)kDerMaxDepth, (int)kDerMaxDepth + 1}) {
        Bytes b;
        // Builds from the inside out, putting a tag and length before what exists: three rounds
        // give 30 04 30 02 30 00. The length is a single short-form byte, so this works up to 64
        // levels; a larger kDerMaxDepth would need long lengths here.
        for (int i = 0; i < depth; ++i) {
            b.insert(b.begin(), (u8)b.size());
            b.insert(b.begin(), 0x30);
        }
        Walked w;
        u32 bad = 0;
        EXPECT_EQ(DerWalk(b.data(), (u32)b.size(), Collect, &w, &bad), depth == kDerMaxDepth);
        if (depth > kDerMaxDepth) {
            // Each level adds two header bytes, so the element at depth d, counted from 0, starts
            // at offset 2 * d.
            EXPECT_EQ(bad, (u32)kDerMaxDepth * 2);
        }
    }
}

TEST(Der, PrimitiveValues)
{
    // The bytes are kept in the caller's buffer, so pointers into them outlast the lambda. The
    // next call with the same buffer replaces them, so an element must be used before then.
    auto el = [](const char* hex, Bytes& keep) {
        keep = Unhex(hex);
        sDerElement e;
        EXPECT_TRUE(DerReadElement(keep.data(), keep.data() + keep.size(), &e)) << hex;
        return e;
    };
    Bytes k;
    const u8* m;
    u32 n;
    i64 v;
    // magnitude is the byte count without the sign byte: 00 80 is 128 and counts 1, and zero
    // counts 0. The refused rows are a needless leading zero, negative numbers, an empty content
    // and a wrong tag.
    struct {
        const char* hex;
        bool unsignedOk;
        u32 magnitude;
    } ints[] = {
        {"020100", true, 0},    {"02017f", true, 1},  {"0202 0080", true, 1},
        {"02020001", false, 0}, {"020180", false, 0}, {"0202ff7f", false, 0},
        {"0202ff80", false, 0}, {"0200", false, 0},   {"0400", false, 0},
    };
    for (auto& c : ints) {
        sDerElement e = el(c.hex, k);
        EXPECT_EQ(DerUnsignedInteger(e, &m, &n), c.unsignedOk) << c.hex;
        if (c.unsignedOk) {
            EXPECT_EQ(n, c.magnitude) << c.hex;
        }
    }
    // The limit is inclusive: 255 passes with a limit of 255, and 256 does not.
    EXPECT_TRUE(DerSmallInteger(el("020200ff", k), 255, &v));
    EXPECT_EQ(v, 255);
    EXPECT_FALSE(DerSmallInteger(el("02020100", k), 255, &v));
    // The nine content bytes are 2^64, more than an i64 can hold.
    EXPECT_FALSE(DerSmallInteger(el("0209010000000000000000", k), INT64_MAX, &v));

    bool b;
    EXPECT_TRUE(DerBooleanValue(el("0101ff", k), &b) && b);
    EXPECT_TRUE(DerBooleanValue(el("010100", k), &b) && !b);
    // DER has a single encoding for true, 0xff, so another nonzero byte is refused, as is a second
    // content byte.
    EXPECT_FALSE(DerBooleanValue(el("010101", k), &b));
    EXPECT_FALSE(DerBooleanValue(el("0102ffff", k), &b));

    u32 unused;
    // The first content byte tells how many low bits of the last byte are unused. 07 80 therefore
    // holds one bit, which is set, and a lone 00 is the empty string.
    EXPECT_TRUE(DerBitStringValue(el("030100", k), &m, &n, &unused) && n == 0);
    EXPECT_TRUE(DerBitStringValue(el("03020780", k), &m, &n, &unused) && unused == 7);
    EXPECT_FALSE(DerBitStringValue(el("030101", k), &m, &n, &unused));   // unused bits with no byte
    EXPECT_FALSE(DerBitStringValue(el("03020881", k), &m, &n, &unused)); // eight unused bits
    EXPECT_FALSE(DerBitStringValue(el("03020181", k), &m, &n, &unused)); // an unused bit set
    EXPECT_FALSE(DerBitStringValue(el("0300", k), &m, &n, &unused));

    char text[64];
    EXPECT_TRUE(DerOidValid(el("06092a864886f70d01010b", k)));
    // k still holds the element read just above: two header bytes are skipped and the nine content
    // bytes passed.
    EXPECT_TRUE(DerOidText(k.data() + 2, 9, text, sizeof text));
    EXPECT_STREQ(text, "1.2.840.113549.1.1.11");
    // 88 37 is 8 * 128 + 55 = 1079. The first two arcs share one number, 40 * first + second, with
    // first at most 2, so 1079 - 80 gives 999.
    EXPECT_TRUE(DerOidText(Unhex("8837").data(), 2, text, sizeof text));
    EXPECT_STREQ(text, "2.999");
    EXPECT_TRUE(DerOidText(Unhex("2a81ffffffffffffffff7f").data(), 11, text, sizeof text)); // 2^64 - 1
    EXPECT_STREQ(text, "1.2.18446744073709551615");
    EXPECT_FALSE(DerOidText(Unhex("2a82808080808080808000").data(), 11, text, sizeof text)); // 2^64
    // This reuses the long identifier in k, so it has to stay ahead of the next el call, which
    // overwrites the buffer.
    EXPECT_FALSE(DerOidText(k.data() + 2, 9, text, 8));                                      // does not fit
    EXPECT_FALSE(DerOidValid(el("06022a80", k)));   // ends inside a sub-identifier
    EXPECT_FALSE(DerOidValid(el("06032a8001", k))); // 0x80 leads a sub-identifier
    EXPECT_FALSE(DerOidValid(el("0600", k)));
}

namespace {

// openssl asn1parse's listing as kvtool der's lines.
std::string AsnParseLines(const std::string& path, const char* form = "DER")
{
    std::string out;
    std::vector<std::string> args{"asn1parse", "-inform", form, "-in", path};
    if (!nettest::OpenSSL(args, "", &out))
        return "";
    // Matched as prefixes of openssl's type names. SEQUENCE and SET carry the constructed bit 0x20
    // in their tags. A type that is not listed needs a row here before a file containing it can
    // compare equal.
    static const std::pair<const char*, int> kNames[] = {
        {"BOOLEAN", 0x01},
        {"INTEGER", 0x02},
        {"BIT STRING", 0x03},
        {"OCTET STRING", 0x04},
        {"NULL", 0x05},
        {"OBJECT", 0x06},
        {"UTF8STRING", 0x0c},
        {"PRINTABLESTRING", 0x13},
        {"T61STRING", 0x14},
        {"IA5STRING", 0x16},
        {"UTCTIME", 0x17},
        {"GENERALIZEDTIME", 0x18},
        {"UNIVERSALSTRING", 0x1c},
        {"BMPSTRING", 0x1e},
        {"SEQUENCE", 0x30},
        {"SET", 0x31},
    };
    std::istringstream lines(out);
    std::string line, result;
    while (std::getline(lines, line)) {
        unsigned offset, depth, hl, len;
        char kind[8];
        int used = 0;
        // Parses lines such as "0:d=0  hl=4 l= 841 cons: SEQUENCE". The %n is not counted by
        // sscanf, so five conversions are a full match; used then points behind the colon.
        if (sscanf(line.c_str(), " %u:d=%u hl=%u l=%u %4s:%n", &offset, &depth, &hl, &len, kind, &used) < 5)
            continue;
        std::string rest = line.substr((size_t)used);
        rest = rest.substr(rest.find_first_not_of(' '));
        const bool cons = std::string(kind) == "cons";
        int tag = -1, number;
        // Context tags are rebuilt from class, constructed bit and number: "cont [ 2 ]" gives a2
        // when constructed and 82 when primitive.
        if (sscanf(rest.c_str(), "cont [ %d ]", &number) == 1)
            tag = 0x80 | (cons ? 0x20 : 0) | number;
        // The test for a negative tag keeps the first match and leaves context tags alone. With no
        // match tag stays -1, prints as ffffffff and makes the comparison fail.
        for (auto& n : kNames)
            if (rest.compare(0, strlen(n.first), n.first) == 0 && tag < 0)
                tag = n.second;
        char text[64];
        snprintf(text, sizeof text, "%u %u %02x %u\n", depth, offset, tag, len);
        result += text;
    }
    return result;
}

} // namespace

TEST(Der, KvtoolDerEqualsOpensslAsn1parse)
{
    KV_REQUIRE_PEER("openssl");
    std::string dir = certtest::Chains();
    ASSERT_FALSE(dir.empty());
    kvtest::TempDir tmp;
    std::vector<std::string> files;
    for (const char* name :
         {"pleaf", "leaf_pss_params", "leaf_gen2060", "root_v1", "leaf_ec", "leaf_ipv6", "leaf_namecons"})
        files.push_back(dir + "/" + name + ".der");
    // Two top-level elements, strings and context tags of both kinds.
    kvtest::WriteFile(tmp.file("made.der"), std::string("\x30\x03\x02\x01\x05\x31\x09\x13\x01"
                                                        "a\x81\x00\xa2\x02\x05\x00\x30\x00",
                                                        18));
    // The length 18 is given explicitly because the bytes contain zeros, which would end a plain C
    // string. The literal is split before the letter a, since \x01a would be read as one hex
    // escape.
    files.push_back(tmp.file("made.der"));
    for (const auto& f : files) {
        SCOPED_TRACE(f);
        std::string out;
        ASSERT_EQ(Kvtool({"der", f}, &out), 0);
        EXPECT_EQ(out, AsnParseLines(f));
    }
    // The first block of a PEM file: the leaf of a chain.
    std::string out, leaf;
    // For a PEM file kvtool lists the first block alone, so the chain and its leaf must print the
    // same.
    ASSERT_EQ(Kvtool({"der", dir + "/chain_ok.pem"}, &out), 0);
    ASSERT_EQ(Kvtool({"der", dir + "/leaf.pem"}, &leaf), 0);
    EXPECT_EQ(out, leaf);
    EXPECT_EQ(out, AsnParseLines(dir + "/leaf.pem", "PEM"));
}

TEST(Der, KvtoolDerMalformed)
{
    kvtest::TempDir tmp;
    // The offset is that of the element at fault, not of its parent. In the first row the outer
    // element announces 5 bytes with 3 present, so it is 0; in the others the element at 2 fails.
    struct {
        std::string bytes;
        const char* message;
    } cases[] = {
        {std::string("\x30\x05\x02\x01\x05", 5), "kvtool: malformed at 0\n"},
        {std::string("\x30\x03\x02\x02\x05", 5), "kvtool: malformed at 2\n"},
        {std::string("\x30\x00\x30\x80\x00\x00", 6), "kvtool: malformed at 2\n"},
        {std::string("\x30\x03\x04\x81\x01", 5), "kvtool: malformed at 2\n"},
    };
    for (auto& c : cases) {
        kvtest::WriteFile(tmp.file("bad"), c.bytes);
        std::string out, err;
        EXPECT_EQ(Kvtool({"der", tmp.file("bad")}, &out, &err), 1);
        // Nothing is printed even when a good element comes first, as in the third row, where the
        // one at 0 is well formed.
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, c.message);
    }
}
