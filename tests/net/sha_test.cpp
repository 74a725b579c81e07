// SHA-1, SHA-2 and HMAC against the published examples and python3's
// hashlib/hmac, through every context and in pieces of any size.
#include "nettest.h"

#include "net/crypto/sha2.h"

#include <gtest/gtest.h>

#include <functional>

using namespace nettest;

namespace {

// Hashes a message fed in pieces of the given sizes (the rest in one).
typedef std::function<Bytes(const Bytes&, const std::vector<size_t>&)> HashFn;

// Ctx has to be named by the caller, since it appears in no parameter; the other three types are
// deduced. One context goes through init, one update per listed piece, one update for what is
// left, and then fin. "abc" with pieces {1, 63, 64} gives updates of 1, 2, 0 and finally 0 bytes,
// so empty updates are part of what gets tested.
template <class Ctx, class Init, class Update, class Final>
Bytes Pieces(const Bytes& m, const std::vector<size_t>& pieces, size_t size, Init init, Update update, Final fin)
{
    Ctx ctx;
    init(&ctx);
    size_t at = 0;
    for (size_t n : pieces) {
        // The clamp keeps at from passing m.size(), so the unsigned subtraction cannot wrap. Once
        // a short message is used up, the remaining pieces become updates of length 0.
        n = std::min(n, m.size() - at);
        update(&ctx, m.data() + at, n);
        at += n;
    }
    // With an empty piece list this call carries the whole message. It also runs when nothing is
    // left, and for an empty message m.data() may be null, which is why some callers swap the
    // pointer.
    update(&ctx, m.data() + at, m.size() - at);
    // fin writes through a raw pointer, so size must be the full digest length of the algorithm:
    // 20, 32, 48 or 64 bytes in this file.
    Bytes out(size);
    fin(&ctx, out.data());
    return out;
}

// One way of computing a hash. alg decides which expected digests apply: it is matched by text
// against Known::alg and against the algs list of the hashlib test.
struct Impl {
    const char* name;
    const char* alg; // hashlib's name
    HashFn run;
};

// A non-null address to pass along with length 0. An empty vector's data() may be null, and the
// SHA-384 functions answer a null data pointer with status 1 even when the length is 0.
const u8 kEmpty[1] = {0};

// Builds the table both Sha tests walk through. The lambdas bring functions with different
// signatures and return types to the one shape HashFn needs. To add an implementation, push an
// entry whose digest size fits its alg.
std::vector<Impl> Impls()
{
    std::vector<Impl> v;
    v.push_back({"SHA1Ctx", "sha1", [](const Bytes& m, const std::vector<size_t>& p) {
                     return Pieces<sSHA1Ctx>(
                         m, p, 20, SHA1Init, [](sSHA1Ctx* c, const u8* d, size_t n) { SHA1Update(c, d, (u32)n); },
                         SHA1Final);
                 }});
    // This context ends in two steps instead of one, so the final function handed to Pieces is a
    // lambda that joins them.
    v.push_back({"SHA1FastCtx", "sha1", [](const Bytes& m, const std::vector<size_t>& p) {
                     return Pieces<sSHA1FastCtx>(
                         m, p, 20, SHA1FastInit,
                         [](sSHA1FastCtx* c, const u8* d, size_t n) { SHA1FastUpdate(c, d, (u32)n); },
                         [](sSHA1FastCtx* c, u8* out) {
                             // The order matters: the digest call is given only c->state, so that
                             // state must already be finished.
                             SHA1FastFinal(c);
                             SHA1FastDigest(c->state, out);
                         });
                 }});
    // Empty pieces are passed as a null pointer on purpose, so the rule that SHA-256 accepts null
    // with length 0 is checked in the middle of a stream too.
    v.push_back({"SHA256Ctx", "sha256", [](const Bytes& m, const std::vector<size_t>& p) {
                     return Pieces<sSHA256Ctx>(
                         m, p, 32, SHA256Init,
                         [](sSHA256Ctx* c, const u8* d, size_t n) { SHA256Update(c, n ? d : nullptr, (u32)n); },
                         SHA256Final);
                 }});
    v.push_back(
        {"SHA384Ctx", "sha384", [](const Bytes& m, const std::vector<size_t>& p) {
             // Update and Final return a status here, and 0 is success. The wrappers check it on
             // the spot, because Pieces ignores what its callables return.
             return Pieces<sSHA384Ctx>(
                 m, p, 48, SHA384Init,
                 [](sSHA384Ctx* c, const u8* d, size_t n) { EXPECT_EQ(SHA384Update(c, n ? d : kEmpty, (u32)n), 0); },
                 [](sSHA384Ctx* c, u8* out) { EXPECT_EQ(SHA384Final(c, out), 0); });
         }});
    // SHA-384 and SHA-512 share this wide context and its update function. Only the init and final
    // functions and the digest length, 48 or 64, differ between the two entries.
    v.push_back({"SHA384Wide", "sha384", [](const Bytes& m, const std::vector<size_t>& p) {
                     return Pieces<sSHA512WideCtx>(
                         m, p, 48, SHA384WideInit,
                         [](sSHA512WideCtx* c, const u8* d, size_t n) { SHA512WideUpdate(c, d, (u32)n); },
                         SHA384WideFinal);
                 }});
    v.push_back({"SHA512Ctx", "sha512", [](const Bytes& m, const std::vector<size_t>& p) {
                     return Pieces<sSHA512Ctx>(
                         m, p, 64, SHA512Init, [](sSHA512Ctx* c, const u8* d, size_t n) { SHA512Update(c, d, n); },
                         SHA512Final);
                 }});
    v.push_back({"SHA512Wide", "sha512", [](const Bytes& m, const std::vector<size_t>& p) {
                     return Pieces<sSHA512WideCtx>(
                         m, p, 64, SHA512WideInit,
                         [](sSHA512WideCtx* c, const u8* d, size_t n) { SHA512WideUpdate(c, d, (u32)n); },
                         SHA512WideFinal);
                 }});
    // The one-call functions ignore the pieces.
    v.push_back({"SHA1Digest", "sha1", [](const Bytes& m, const std::vector<size_t>&) {
                     Bytes out(20);
                     SHA1Digest(m.data(), out.data(), (u32)m.size());
                     return out;
                 }});
    v.push_back({"SHA1OneShot", "sha1", [](const Bytes& m, const std::vector<size_t>&) {
                     Bytes out(20);
                     SHA1OneShot(m.data(), out.data(), (u32)m.size());
                     return out;
                 }});
    v.push_back({"SHA256Digest", "sha256", [](const Bytes& m, const std::vector<size_t>&) {
                     Bytes out(32);
                     SHA256Digest(m.data(), out.data(), (u32)m.size());
                     return out;
                 }});
    v.push_back({"SHA256OneShot", "sha256", [](const Bytes& m, const std::vector<size_t>&) {
                     Bytes out(32);
                     SHA256OneShot(m.data(), out.data(), (u32)m.size());
                     return out;
                 }});
    v.push_back({"SHA384OneShot", "sha384", [](const Bytes& m, const std::vector<size_t>&) {
                     Bytes out(48);
                     // The pointer swap is needed for the empty message, where m.data() may be
                     // null and the status would then be 1 instead of 0.
                     EXPECT_EQ(SHA384OneShot(m.empty() ? kEmpty : m.data(), out.data(), (u32)m.size()), 0);
                     return out;
                 }});
    v.push_back({"SHA512OneShot", "sha512", [](const Bytes& m, const std::vector<size_t>&) {
                     Bytes out(64);
                     SHA512OneShot(m.data(), out.data(), (u32)m.size());
                     return out;
                 }});
    v.push_back({"SHA512Digest", "sha512", [](const Bytes& m, const std::vector<size_t>&) {
                     Bytes out(64);
                     SHA512Digest(m.data(), out.data(), m.size());
                     return out;
                 }});
    return v;
}

// One expected result. digest is compared as text with what Hex returns, so it must be written in
// the same lowercase form.
struct Known {
    const char* alg;
    std::string message;
    const char* digest;
};

// 56 bytes, the shortest length whose padding no longer fits a 64-byte block: 56 + 1 marker byte +
// 8 length bytes = 65. k896 does the same for 128-byte blocks: 112 + 1 + 16 = 129.
const std::string k448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
const std::string k896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";

// k448 and k896 must stay above this table. All three are initialized at run time in the order
// they are defined, so a table placed first would copy strings that do not exist yet.
const Known kKnown[] = {
    {"sha1", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"sha1", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"sha1", k448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {"sha1", std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    {"sha256", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"sha256", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"sha256", k448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"sha256", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    {"sha384", "", "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b"},
    {"sha384", "abc",
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
    {"sha384", k896,
     "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
    {"sha384", std::string(1000000, 'a'),
     "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985"},
    {"sha512", "",
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a5"
     "38327af927da3e"},
    {"sha512", "abc",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a"
     "9ac94fa54ca49f"},
    {"sha512", k896,
     "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e"
     "96e55b874be909"},
    {"sha512", std::string(1000000, 'a'),
     "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4e"
     "adb217ad8cc09b"},
};

} // namespace

// Runs each table entry through the implementations of the same algorithm, once whole and once cut
// up, and repeats this for each value Paths() returns.
TEST(Sha, PublishedExamplesThroughEveryContext)
{
    for (u32 path : Paths()) {
        // The scope object lives until the end of this loop turn, so all hashing for the path has
        // to happen inside the loop body.
        PathScope scope(path);
        for (const Impl& impl : Impls())
            for (const Known& k : kKnown) {
                // One side is made a std::string so that the texts are compared; == on two const
                // char pointers would compare addresses.
                if (std::string(k.alg) != impl.alg)
                    continue;
                SCOPED_TRACE(std::string(impl.name) + " path " + std::to_string(path) + " length " +
                             std::to_string(k.message.size()));
                // The empty list sends the message in one update. The list in the second check
                // stops exactly on block ends at 64 and 128, adds an empty piece, then runs across
                // at 193, 320 and 449. Its pieces add up to 452 bytes, so for the million-byte
                // message the closing update carries the other 999548.
                EXPECT_EQ(Hex(impl.run(Text(k.message), {})), k.digest);
                // In uneven pieces, also across block boundaries.
                EXPECT_EQ(Hex(impl.run(Text(k.message), {1, 63, 64, 0, 65, 127, 129, 3})), k.digest);
            }
    }
}

// Lengths around the padding boundaries and random lengths, in random
// pieces, against hashlib.
TEST(Sha, RandomMessagesMatchHashlib)
{
    // The fixed seed makes each run repeat the same data. The piece sizes further down come from
    // the same generator, so adding a message here changes them too.
    std::mt19937 rng(20240611);
    std::vector<Bytes> messages;
    // 55 is the last length whose padding fits one 64-byte block (55 + 1 + 8 = 64), and 111 the
    // last for a 128-byte block (111 + 1 + 16 = 128). 119 and 120 repeat the first boundary one
    // block later.
    for (size_t n : {0, 1, 55, 56, 57, 63, 64, 65, 111, 112, 113, 119, 120, 127, 128, 129, 255, 256, 1000, 4097})
        messages.push_back(RandomBytes(rng, n));
    for (int i = 0; i < 20; ++i)
        messages.push_back(RandomBytes(rng, rng() % 3000));
    // One line per message and algorithm, with the algorithm changing fastest. An empty message is
    // written as "-", because split() would otherwise find one field and the script's unpacking
    // into two names would fail.
    std::string input;
    // The order here is the order of the answers, and the literal 4 used below is the length of
    // this list; change them together.
    const char* algs[] = {"sha1", "sha256", "sha384", "sha512"};
    for (const Bytes& m : messages)
        for (const char* a : algs)
            input += std::string(a) + " " + (m.empty() ? "-" : Hex(m)) + "\n";
    std::string out = Python("import hashlib,sys\n"
                             "for line in sys.stdin:\n"
                             "    a, m = line.split()\n"
                             "    print(hashlib.new(a, bytes.fromhex(m if m != '-' else '')).hexdigest())\n",
                             input);
    std::vector<std::string> want;
    // Cuts the output at newlines. Text after the last newline is dropped, so a line counts only
    // when it is complete.
    for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
        want.push_back(out.substr(at, nl - at));
    // This must be an ASSERT: with too few lines from Python, the indexing of want below would run
    // past its end.
    ASSERT_EQ(want.size(), messages.size() * 4);
    for (u32 path : Paths()) {
        PathScope scope(path);
        for (const Impl& impl : Impls()) {
            size_t k = 0;
            // The search has no end check, so each Impl::alg must occur in algs. For "sha384" k
            // becomes 2, and message 5 is then compared with want[5 * 4 + 2], which is want[22].
            while (std::string(algs[k]) != impl.alg)
                ++k;
            for (size_t i = 0; i < messages.size(); ++i) {
                // Four pieces of 0 to 199 bytes cover at most 796 bytes. Longer messages leave the
                // rest to the closing update in Pieces, and shorter ones have their pieces
                // clamped.
                std::vector<size_t> pieces;
                for (int j = 0; j < 4; ++j)
                    pieces.push_back(rng() % 200);
                SCOPED_TRACE(std::string(impl.name) + " path " + std::to_string(path) + " length " +
                             std::to_string(messages[i].size()));
                EXPECT_EQ(Hex(impl.run(messages[i], pieces)), want[i * 4 + k]);
            }
        }
    }
}

TEST(Sha, TextLengthRuleAndNullChecks)
{
    u8 a[32], b[32];
    // With kHashTextLength as the length, the function measures the text itself. The digest equals
    // the published one for the three bytes of "abc", so the terminating zero is not hashed.
    SHA256OneShot("abc", a, kHashTextLength);
    EXPECT_EQ(Hex(a, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    SHA1OneShot("abc", b, kHashTextLength);
    // SHA-1 fills 20 bytes, so only that part of the 32-byte buffer is compared.
    EXPECT_EQ(Hex(b, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
    SHA256OneShot("", a, kHashTextLength);
    EXPECT_EQ(Hex(a, 32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    // SHA-384 answers status 1 for a null data pointer, even with length 0,
    // and for a null output; SHA384Compute then writes no digest.
    sSHA384Ctx ctx;
    EXPECT_EQ(SHA384Init(&ctx), 0);
    EXPECT_EQ(SHA384Update(&ctx, nullptr, 0), 1);
    EXPECT_EQ(SHA384Final(&ctx, nullptr), 1);
    u8 out[48];
    // The fill shows whether the output was touched: 48 bytes of 0xEE print as 96 times the letter
    // e, which is what must still be there after the refused call.
    memset(out, 0xEE, sizeof out);
    EXPECT_EQ(SHA384Compute(nullptr, 0, out), 1);
    EXPECT_EQ(Hex(out, 48), std::string(96, 'e'));

    // SHA-256 takes a null pointer with length 0.
    sSHA256Ctx c2;
    SHA256Init(&c2);
    SHA256Update(&c2, nullptr, 0);
    SHA256Final(&c2, a);
    EXPECT_EQ(Hex(a, 32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Sha, FastCopyContinuesTheStream)
{
    // 56 + 112 = 168 bytes. The copy is taken after 70 of them, when one 64-byte block is complete
    // and 6 bytes are still waiting, so it has to carry the hash state, the waiting bytes and the
    // length count.
    Bytes m = Text(k448 + k896);
    sSHA1FastCtx a, b;
    SHA1FastInit(&a);
    SHA1FastUpdate(&a, m.data(), 70);
    // Filling b with a pattern first makes a field that the copy leaves out hold a wrong value,
    // which would show in b's digest.
    memset(&b, 0x5A, sizeof b);
    SHA1FastCopy(&b, &a);
    // a moves on before b does, so b gives the right digest only if it shares no working data with
    // a.
    SHA1FastUpdate(&a, m.data() + 70, (u32)m.size() - 70);
    SHA1FastUpdate(&b, m.data() + 70, (u32)m.size() - 70);
    SHA1FastFinal(&a);
    SHA1FastFinal(&b);
    u8 da[20], db[20], want[20];
    SHA1FastDigest(a.state, da);
    SHA1FastDigest(b.state, db);
    SHA1Digest(m.data(), want, (u32)m.size());
    EXPECT_EQ(Hex(da, 20), Hex(want, 20));
    EXPECT_EQ(Hex(db, 20), Hex(want, 20));
    // Nothing is compared here; a null output only has to come back without a crash.
    SHA1FastDigest(a.state, nullptr);
}

namespace {

// A null sha1 skips SHA-1. A null sha256 skips all three SHA-2 checks, so sha384 and sha512 must
// be set whenever sha256 is.
struct HmacCase {
    Bytes key;
    Bytes data;
    const char* sha1; // RFC 2202 (null where it has no such case)
    const char* sha256;
    const char* sha384;
    const char* sha512; // RFC 4231
    // 16 here means that 32 hex digits are compared. The SHA-1 check does not use this field and
    // compares all 20 bytes.
    size_t truncate;    // SHA-2 bytes compared, 0 = all
};

// Both ends are included: Seq(1, 25) gives the 25 bytes 0x01 to 0x19. The counter is an int
// because a u8 could not get past a to of 255 and the loop would not end.
Bytes Seq(u8 from, u8 to)
{
    Bytes b;
    for (int v = from; v <= to; ++v)
        b.push_back((u8)v);
    return b;
}

} // namespace

TEST(Hmac, PublishedVectors)
{
    // Key lengths are chosen by block size. 80 bytes is over SHA-1's 64-byte block, while 131 is
    // over both the 64-byte block of SHA-256 and the 128-byte block of SHA-384 and SHA-512.
    const std::vector<HmacCase> cases = {
        {Repeat(0x0b, 20), Text("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
         "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2fa9cb6",
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f170"
         "2e696c203a126854",
         0},
        {Text("Jefe"), Text("what do ya want for nothing?"), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
         "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649",
         "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b"
         "636e070a38bce737",
         0},
        {Repeat(0xaa, 20), Repeat(0xdd, 50), "125d7342b9ac11cd91a39af48aa17b4f63f175d3",
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe",
         "88062608d3e6ad8a0aa2ace014c8a86f0aa635d947ac9febe83ef4e55966144b2a5ab39dc13814b94e3ab6e101a34f27",
         "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39bf3e848279a722c806b485a47e67c807b946a337bee89426"
         "74278859e13292fb",
         0},
        {Seq(1, 25), Repeat(0xcd, 50), "4c9007f4026250c6bc8414f9bf50c86c2d7235da",
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b",
         "3e8a69b7783c25851933ab6290af6ca77a9981480850009cc5577c6e1f573b4e6801dd23c4a7d679ccf8a386c674cffb",
         "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3dba91ca5c11aa25eb4d679275cc5788063a5f19741120c4f2d"
         "e2adebeb10a298dd",
         0},
        {Repeat(0x0c, 20), Text("Test With Truncation"), "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04",
         "a3b6167473100ee06e0c796c2955552b", "3abf34c3503b2a23a46efc619baef897", "415fad6271580a531d4179bc891d87a6",
         16},
        // RFC 4231 cases 6 and 7: a 131-byte key, hashed first.
        {Repeat(0xaa, 131), Text("Test Using Larger Than Block-Size Key - Hash Key First"), nullptr,
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54",
         "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c60c2ef6ab4030fe8296248df163f44952",
         "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec"
         "8b915a985d786598",
         0},
        {Repeat(0xaa, 131),
         Text(
             "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
             "hashed before being used by the HMAC algorithm."),
         nullptr, "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2",
         "6617178e941f020d351e2f254e8fd32c602420feb0b8fb9adccebb82461e99c5a678cc31e799176d3860e6110c46523e",
         "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944b6022cac3c4982b10d5eeb55c3e4de15134676fb6de04460"
         "65c97440fa8c6a58",
         0},
        // RFC 2202 cases 6 and 7: an 80-byte key, hashed first.
        {Repeat(0xaa, 80), Text("Test Using Larger Than Block-Size Key - Hash Key First"),
         "aa4ae5e15272d00e95705637ce8a3b55ed402112", nullptr, nullptr, nullptr, 0},
        {Repeat(0xaa, 80), Text("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91", nullptr, nullptr, nullptr, 0},
    };
    for (u32 path : Paths()) {
        PathScope scope(path);
        for (size_t i = 0; i < cases.size(); ++i) {
            const HmacCase& c = cases[i];
            SCOPED_TRACE("case " + std::to_string(i) + " path " + std::to_string(path));
            // Large enough for the longest result, SHA-512. After a shorter one the tail still
            // holds older bytes, so each check limits how much it reads.
            u8 out[64];
            // out is captured by reference, so each call formats what the latest HMAC wrote. n is
            // the full digest length, used unless the case asks for a shorter comparison.
            auto cut = [&](size_t n) { return Hex(out, c.truncate ? c.truncate : n); };
            if (c.sha1) {
                // The data comes first and the key second, each with its length. Both are byte
                // pointers, so the compiler would not notice a swap.
                HMACSHA1(c.data.data(), c.data.size(), c.key.data(), (i64)c.key.size(), out);
                EXPECT_EQ(Hex(out, 20), c.sha1);
            }
            if (c.sha256) {
                HMACSHA256(c.data.data(), c.data.size(), c.key.data(), (i64)c.key.size(), out);
                EXPECT_EQ(cut(32), c.sha256);
                HMACSHA384(c.data.data(), c.data.size(), c.key.data(), (i64)c.key.size(), out);
                EXPECT_EQ(cut(48), c.sha384);
                HMACSHA512(c.data.data(), c.data.size(), c.key.data(), (i64)c.key.size(), out);
                EXPECT_EQ(cut(64), c.sha512);
            }
        }
    }
}

// Keys of exactly one block are used as they are, one byte more is hashed
// first; random keys and messages; the message may lie in the output.
TEST(Hmac, KeySizesAndRandomCasesMatchPython)
{
    std::mt19937 rng(77);
    struct Case {
        Bytes key, msg;
    };
    std::vector<Case> cases;
    // The sizes lie on both sides of the two block lengths, 64 and 128, and include the empty key.
    for (size_t k : {0, 1, 20, 63, 64, 65, 127, 128, 129, 200})
        cases.push_back({RandomBytes(rng, k), RandomBytes(rng, rng() % 300)});
    // The random lengths above hit 0 only about once in 300 draws, so the empty message gets its
    // own case.
    cases.push_back({RandomBytes(rng, 64), Bytes()});
    // Here one line stands for one case, and Python answers with all four digests on one line,
    // parted by single spaces. The expected string further down has to be joined the same way.
    std::string input;
    for (const Case& c : cases)
        input += (c.key.empty() ? "-" : Hex(c.key)) + " " + (c.msg.empty() ? "-" : Hex(c.msg)) + "\n";
    std::string out = Python("import hmac,sys\n"
                             "h = lambda s: bytes.fromhex('' if s == '-' else s)\n"
                             "for line in sys.stdin:\n"
                             "    k, m = line.split()\n"
                             "    print(' '.join(hmac.new(h(k), h(m), a).hexdigest() for a in "
                             "('sha1','sha256','sha384','sha512')))\n",
                             input);
    std::vector<std::string> want;
    for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
        want.push_back(out.substr(at, nl - at));
    ASSERT_EQ(want.size(), cases.size());
    for (u32 path : Paths()) {
        PathScope scope(path);
        for (size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE("key " + std::to_string(c.key.size()) + " path " + std::to_string(path));
            // Each result needs its own buffer, since all four are joined into one string
            // afterwards.
            u8 d1[20], d256[32], d384[48], d512[64];
            HMACSHA1(c.msg.data(), c.msg.size(), c.key.data(), (i64)c.key.size(), d1);
            HMACSHA256(c.msg.data(), c.msg.size(), c.key.data(), (i64)c.key.size(), d256);
            HMACSHA384(c.msg.data(), c.msg.size(), c.key.data(), (i64)c.key.size(), d384);
            HMACSHA512(c.msg.data(), c.msg.size(), c.key.data(), (i64)c.key.size(), d512);
            EXPECT_EQ(Hex(d1, 20) + " " + Hex(d256, 32) + " " + Hex(d384, 48) + " " + Hex(d512, 64), want[i]);
            // The message in the output buffer.
            if (!c.msg.empty() && c.msg.size() <= 64) {
                // buf is both message and output, which is why only messages of up to 64 bytes
                // come here. The result is right only if the function has finished reading the
                // message before it writes the digest.
                u8 buf[64] = {0};
                memcpy(buf, c.msg.data(), c.msg.size());
                HMACSHA512(buf, c.msg.size(), c.key.data(), (i64)c.key.size(), buf);
                EXPECT_EQ(Hex(buf, 64), Hex(d512, 64));
                // The SHA-512 call replaced the message with its digest, so the message is put
                // back before the SHA-256 round.
                memcpy(buf, c.msg.data(), c.msg.size());
                HMACSHA256(buf, c.msg.size(), c.key.data(), (i64)c.key.size(), buf);
                EXPECT_EQ(Hex(buf, 32), Hex(d256, 32));
            }
        }
    }
}
