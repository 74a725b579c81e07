// The handshake's certificate checks on Certificate and CertificateVerify
// bodies built by python's cryptography: both message forms, the leaf key
// handed on only for an accepted chain, the TLS 1.3 signature rules, and
// damaged bodies; the transport's slots 5 and 6 over the same bodies.
#include "certtest.h"

#include "net/cert/servercheck.h"
#include "net/httptransport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <tuple>

using namespace nettest;

namespace {

// What one run of Make hands to a test. An empty tls13 means that the bodies could not be made,
// and the tests assert on it before using anything else.
struct Bodies {
    std::string dir;
    // The moment at which the chain is to be judged, in seconds, taken from the py_ok case.
    long long time = 0;
    Bytes tls13, tls12;
    // CertificateVerify bodies: name, transcript hash, body.
    std::vector<std::tuple<std::string, Bytes, Bytes>> verify;
};

// Builds the chain files first, then lets python wrap the leaf and the intermediate into message
// bodies and sign transcript hashes with the leaf's key. The verify entries keep the order of
// printing: three PSS schemes, pkcs1, otherkey, clientcontext. TransportSlots picks entries 0 and
// 3 by position, so that order must hold.
Bodies Make()
{
    Bodies b;
    std::vector<certtest::Case> cases;
    b.dir = certtest::Chains(&cases);
    if (b.dir.empty())
        return b;
    // Checks that name a moment use the one belonging to this case, so their results do not depend
    // on the clock.
    for (auto& c : cases)
        if (c.name == "py_ok")
            b.time = c.time;
    std::string out = Python(R"(
import os, sys
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding
d = sys.stdin.readline().strip()
certs = [x509.load_pem_x509_certificate(open(d + "/" + n, "rb").read()).public_bytes(serialization.Encoding.DER)
         for n in ("pleaf.pem", "pinter.pem")]
u24 = lambda n: n.to_bytes(3, "big")
u16 = lambda n: n.to_bytes(2, "big")
# TLS 1.3: empty context, entries with extensions (the first with a made
# status_request of 4 bytes); TLS 1.2: the plain list.
entries = b"".join(u24(len(c)) + c + (u16(8) + b"\x00\x05\x00\x04\x01\x00\x00\x00" if i == 0 else u16(0))
                   for i, c in enumerate(certs))
print("tls13 " + (b"\x00" + u24(len(entries)) + entries).hex())
plain = b"".join(u24(len(c)) + c for c in certs)
print("tls12 " + (u24(len(plain)) + plain).hex())
key = serialization.load_pem_private_key(open(d + "/leaf.key", "rb").read(), None)
other = serialization.load_pem_private_key(open(d + "/other.key", "rb").read(), None)
context = b" " * 64 + b"TLS 1.3, server CertificateVerify" + b"\x00"
for code, h in ((0x0804, hashes.SHA256), (0x0805, hashes.SHA384), (0x0806, hashes.SHA512)):
    th = os.urandom(h.digest_size)
    sig = key.sign(context + th, padding.PSS(padding.MGF1(h()), h.digest_size), h())
    print("pss%x %s %s" % (code, th.hex(), (u16(code) + u16(len(sig)) + sig).hex()))
th = os.urandom(32)
sig = key.sign(context + th, padding.PKCS1v15(), hashes.SHA256())
print("pkcs1 %s %s" % (th.hex(), (u16(0x0401) + u16(len(sig)) + sig).hex()))
sig = other.sign(context + th, padding.PSS(padding.MGF1(hashes.SHA256()), 32), hashes.SHA256())
print("otherkey %s %s" % (th.hex(), (u16(0x0804) + u16(len(sig)) + sig).hex()))
client = b" " * 64 + b"TLS 1.3, client CertificateVerify" + b"\x00"
sig = key.sign(client + th, padding.PSS(padding.MGF1(hashes.SHA256()), 32), hashes.SHA256())
print("clientcontext %s %s" % (th.hex(), (u16(0x0804) + u16(len(sig)) + sig).hex()))
)",
                             b.dir + "\n");
    std::istringstream lines(out);
    std::string name, a, c;
    // Extraction with >> runs across line ends, so a third field may be read only for the
    // signature lines. Reading one after tls13 would swallow the word "tls12" and put all later
    // fields out of step.
    while (lines >> name >> a) {
        if (name == "tls13")
            b.tls13 = Unhex(a);
        else if (name == "tls12")
            b.tls12 = Unhex(a);
        else if (lines >> c)
            b.verify.emplace_back(name, Unhex(a), Unhex(c));
    }
    return b;
}

// Fixes the moment and, unless told otherwise, the host name the leaf is good for. The key may be
// null when only the verdict matters.
bool Check(const Bytes& body, bool tls13, const cTrustStore& store, long long t, sRSAPublicKey* key, sRefusal* why,
           const char* host = "www.example.test")
{
    return TLSCheckServerCertificateAt(body.data(), (u32)body.size(), tls13, host, &store, t, key, why);
}

} // namespace

// Takes an accepted body in each form, then changes one thing at a time (form, host, moment,
// store, length fields, trailing bytes) and looks at the refusal.
TEST(ServerCheck, CertificateMessagesInBothForms)
{
    Bodies b = Make();
    ASSERT_FALSE(b.tls13.empty());
    cTrustStore store;
    ASSERT_TRUE(store.LoadFile((b.dir + "/pstore.pem").c_str()));
    sRefusal why;
    for (bool tls13 : {true, false}) {
        SCOPED_TRACE(tls13 ? "TLS 1.3" : "TLS 1.2");
        const Bytes& body = tls13 ? b.tls13 : b.tls12;
        static sRSAPublicKey key;
        // The key is static and outlives a round of the loop, so it is cleared; otherwise the 2048
        // seen below could be left over from the round before.
        memset(&key, 0, sizeof key);
        ASSERT_TRUE(Check(body, tls13, store, b.time, &key, &why)) << why.Text();
        EXPECT_EQ(key.modulus.bits, 2048);
        // The other form's reading of the same bytes refuses.
        EXPECT_FALSE(Check(body, !tls13, store, b.time, nullptr, &why));
        // The forms differ by the context length byte in front, which shifts every length. With a
        // list of 0x700 bytes, the TLS 1.3 body 00 00 07 00 read as TLS 1.2 claims a list of 7
        // bytes. The TLS 1.2 body 00 07 00 00 read as TLS 1.3 claims an empty context and 0x70000
        // bytes, more than there are.
        EXPECT_EQ(why.code, kCertMalformed);
        // The host, the moment and the store still decide.
        memset(&key, 0, sizeof key);
        EXPECT_FALSE(Check(body, tls13, store, b.time, &key, &why, "other.example.test"));
        EXPECT_EQ(why.code, kCertNameMismatch);
        // Still zero from the memset: a refused chain must not leave a key with the caller, who
        // might go on to verify a signature with it.
        EXPECT_EQ(key.modulus.bits, 0);
        // 400 days is 34,560,000 seconds, enough to pass the end of the certificates' validity.
        EXPECT_FALSE(Check(body, tls13, store, b.time + 400LL * 86400, nullptr, &why));
        EXPECT_EQ(why.code, kCertExpired);
        // A store that holds nothing has a code of its own, apart from that of a chain which leads
        // to no known root.
        cTrustStore none;
        EXPECT_FALSE(Check(body, tls13, none, b.time, nullptr, &why));
        EXPECT_EQ(why.code, kCertNoStore);

        // Every cut body fails cleanly; lengths that lie fail as malformed.
        for (size_t n = 0; n < body.size(); n += (n < 64 || body.size() - n < 64) ? 1 : 97) {
            // Cuts go byte by byte through the first 64 bytes, where the outer lengths and the
            // first entry's header lie, and in steps of 97 through the middle to keep the run
            // short. The first cut is empty, so zero length is covered too.
            Bytes cut(body.begin(), body.begin() + (long)n);
            EXPECT_FALSE(Check(cut, tls13, store, b.time, nullptr, &why)) << n;
        }
        // Where the list's three-byte length starts: after the context length byte in TLS 1.3, at
        // the very front in TLS 1.2. Its low byte is then at list + 2, and that of the leaf's
        // length at list + 5.
        const size_t list = tls13 ? 1 : 0;
        for (int delta : {-1, 1}) {
            Bytes bad = body;
            // The cast wraps, so a byte of 0 less one becomes 255; the length is wrong either way,
            // which is all the check needs.
            bad[list + 2] = (u8)(bad[list + 2] + delta);
            EXPECT_FALSE(Check(bad, tls13, store, b.time, nullptr, &why));
            EXPECT_EQ(why.code, kCertMalformed);
            bad = body;
            bad[list + 5] = (u8)(bad[list + 5] + delta); // the leaf's length
            // Only the refusal is asserted here. A wrong leaf length moves the start of everything
            // behind it, so the code is left open.
            EXPECT_FALSE(Check(bad, tls13, store, b.time, nullptr, &why));
        }
        Bytes longer = body;
        // The list's length is still true, but a byte is left over behind it, and the message has
        // to end where the list ends.
        longer.push_back(0);
        EXPECT_FALSE(Check(longer, tls13, store, b.time, nullptr, &why));
        EXPECT_EQ(why.code, kCertMalformed);
    }
    // TLS 1.3 only: a request context, or entry extensions that leave the message.
    Bytes context = b.tls13;
    // The first byte is the context's length. Set to 1 it claims a context byte, and a server's
    // Certificate in the handshake must have an empty context.
    context[0] = 1;
    EXPECT_FALSE(Check(context, true, store, b.time, nullptr, &why));
    EXPECT_EQ(why.code, kCertMalformed);
    // An empty context and a list of length zero: the framing is consistent, yet a server has to
    // send at least one certificate. The three zero bytes below are the same case in TLS 1.2.
    Bytes empty = {0, 0, 0, 0};
    EXPECT_FALSE(Check(empty, true, store, b.time, nullptr, &why));
    EXPECT_EQ(why.code, kCertMalformed);
    EXPECT_FALSE(Check(Bytes{0, 0, 0}, false, store, b.time, nullptr, &why));
    EXPECT_EQ(why.code, kCertMalformed);

    // More certificates than a server may send.
    std::vector<Bytes> certs = certtest::ReadCertificates(b.dir + "/pleaf.pem");
    Bytes many;
    // Running up to and including the limit gives one entry more than allowed. The leaf is
    // repeated, since it is the count that has to be refused.
    for (u32 i = 0; i <= kCertChainMaxPresented; ++i) {
        const Bytes& c = certs[0];
        many.insert(many.end(), {(u8)(c.size() >> 16), (u8)(c.size() >> 8), (u8)c.size()});
        many.insert(many.end(), c.begin(), c.end());
    }
    // The arguments are evaluated before the insertion, so the length covers the entries without
    // its own three bytes. The framing is therefore correct, and the refusal below is for depth
    // and not for form.
    many.insert(many.begin(), {(u8)(many.size() >> 16), (u8)(many.size() >> 8), (u8)many.size()});
    EXPECT_FALSE(Check(many, false, store, b.time, nullptr, &why));
    EXPECT_EQ(why.code, kCertTooDeep);
}

// The key comes from an accepted chain, as in a handshake, and is then tried on six signed bodies,
// of which three are sound.
TEST(ServerCheck, CertificateVerify)
{
    Bodies b = Make();
    ASSERT_FALSE(b.tls13.empty());
    cTrustStore store;
    ASSERT_TRUE(store.LoadFile((b.dir + "/pstore.pem").c_str()));
    static sRSAPublicKey key;
    sRefusal why;
    ASSERT_TRUE(Check(b.tls13, true, store, b.time, &key, &why)) << why.Text();
    ASSERT_EQ(b.verify.size(), 6u);
    for (auto& v : b.verify) {
        const std::string& name = std::get<0>(v);
        const Bytes& th = std::get<1>(v);
        const Bytes& body = std::get<2>(v);
        SCOPED_TRACE(name);
        // Sound bodies are those whose name starts with "pss". The others are a PKCS #1 signature,
        // which TLS 1.3 does not allow in this message, one by a key other than the leaf's, and
        // one over the client's context string, which must not pass as the server's.
        const bool sound = name.rfind("pss", 0) == 0;
        EXPECT_EQ(TLSCheckCertificateVerify(&key, body.data(), (u32)body.size(), th.data(), (u32)th.size()), sound);
        EXPECT_FALSE(TLSCheckCertificateVerify(nullptr, body.data(), (u32)body.size(), th.data(), (u32)th.size()));
        if (!sound)
            continue;
        // The signature covers the transcript hash, so one changed bit there must break it
        // although the body is untouched.
        Bytes otherHash = th;
        otherHash[0] ^= 1;
        EXPECT_FALSE(TLSCheckCertificateVerify(&key, body.data(), (u32)body.size(), otherHash.data(), (u32)th.size()));
        Bytes longer = body;
        // The signature's length field has to account for the whole rest of the body: one byte
        // more is refused, and so is one byte less in the check after it.
        longer.push_back(0);
        EXPECT_FALSE(TLSCheckCertificateVerify(&key, longer.data(), (u32)longer.size(), th.data(), (u32)th.size()));
        EXPECT_FALSE(TLSCheckCertificateVerify(&key, body.data(), (u32)body.size() - 1, th.data(), (u32)th.size()));
        // The same signature named as another scheme.
        for (u16 scheme : {0x0804, 0x0805, 0x0806, 0x0809, 0x0401}) {
            // The scheme is the first two bytes of the body. Rewriting them leaves the signature
            // intact, and the comparison skips the scheme it was really made for, so each sound
            // body is tried under four wrong names.
            Bytes renamed = body;
            renamed[0] = (u8)(scheme >> 8);
            renamed[1] = (u8)scheme;
            if (renamed != body) {
                EXPECT_FALSE(
                    TLSCheckCertificateVerify(&key, renamed.data(), (u32)renamed.size(), th.data(), (u32)th.size()));
            }
        }
        // The header takes four bytes, two for the scheme and two for the length. Sizes 0 to 3 cut
        // into it, and 4 to 7 leave at most three bytes of signature.
        for (size_t n = 0; n < 8; ++n)
            EXPECT_FALSE(TLSCheckCertificateVerify(&key, body.data(), (u32)n, th.data(), (u32)th.size()));
    }
}

// Goes through the entry point that takes neither a store nor a moment, so the chain has to be
// valid at the time of the run.
TEST(ServerCheck, ProcessStoreAndPresentTime)
{
    Bodies b = Make();
    ASSERT_FALSE(b.tls13.empty());
    // The process-wide store is named once: each child starts afresh.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string bundle = b.dir + "/pstore.pem";
    // In the threadsafe style the child runs the test binary anew and passes through Make itself
    // before it gets here. A failed expectation in the child would not reach the parent, so the
    // three results are joined into the exit status. The last one asks for a host name the leaf
    // does not cover.
    EXPECT_EXIT(
        {
            SetTrustStoreFile(bundle.c_str());
            static sRSAPublicKey key;
            sRefusal why;
            bool ok =
                TLSCheckServerCertificate(b.tls13.data(), (u32)b.tls13.size(), true, "www.example.test", &key, &why) &&
                TLSCheckServerCertificate(b.tls12.data(), (u32)b.tls12.size(), false, "www.example.test", &key, &why) &&
                !TLSCheckServerCertificate(b.tls12.data(), (u32)b.tls12.size(), false, "example.test", &key, &why);
            exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The transport's slots 5 and 6 over the same bodies, with the suite the
// server chose telling the message form. Runs in a child process (the
// process-wide store can be named once only); answers its exit status.
#define CHILD_CHECK(cond) \
    do { \
        if (!(cond)) { \
            fprintf(stderr, "failed: %s\n", #cond); \
            return 1; \
        } \
    } while (0)

// Needs the PSS entry at 0 and the PKCS #1 entry at 3 in b.verify, which the calling test makes
// sure of. The transport carries state from step to step: the suite selects the form, an accepted
// certificate sets the server key, and the signature check uses that key with the stored
// transcript. The steps therefore depend on their order.
static int TransportSlots(const Bodies& b, const std::string& bundle)
{
    SetTrustStoreFile(bundle.c_str());
    static cHttpTransport t;
    t.host.Assign("www.example.test");
    const Bytes& th = std::get<1>(b.verify[0]);
    const Bytes& pss = std::get<2>(b.verify[0]);
    const Bytes& pkcs1 = std::get<2>(b.verify[3]);
    // No suite recorded: no form to read.
    CHILD_CHECK(!t.CheckCertificate(b.tls13.data(), (i64)b.tls13.size()));
    // Without a suite the transport cannot tell which form the body has, and says so instead of
    // trying one.
    CHILD_CHECK(t.certificateRefusal.code == kCertUnsupported);
    // Both of these suites select the TLS 1.3 form; the pair in the next loop selects the TLS 1.2
    // form.
    for (u32 suite : {0x0113u, 0x0213u}) {
        t.Session()->SetCipherSuite(suite);
        CHILD_CHECK(t.CheckCertificate(b.tls13.data(), (i64)b.tls13.size()));
        CHILD_CHECK(t.ServerKey() != nullptr);
        // Stands in for the handshake, which would leave the hash of the messages so far here. The
        // bytes and the length have to be set together, and they must be those that entry 0 was
        // signed over.
        memcpy(t.verifyTranscript, th.data(), th.size());
        t.verifyTranscriptLength = (u32)th.size();
        CHILD_CHECK(t.CheckCertificateVerify(pss.data(), (i64)pss.size()));
        CHILD_CHECK(!t.CheckCertificateVerify(pkcs1.data(), (i64)pkcs1.size()));
        t.verifyTranscript[0] ^= 1;
        CHILD_CHECK(!t.CheckCertificateVerify(pss.data(), (i64)pss.size()));
        // The same flip again restores the transcript, so that the refusal at the end of the round
        // is not due to a wrong hash.
        t.verifyTranscript[0] ^= 1;
        // The TLS 1.2 form under a TLS 1.3 suite; the key goes.
        CHILD_CHECK(!t.CheckCertificate(b.tls12.data(), (i64)b.tls12.size()));
        CHILD_CHECK(t.ServerKey() == nullptr);
        CHILD_CHECK(t.certificateRefusal.code == kCertMalformed);
        // This body passed a moment ago with the same transcript; it fails now because the refused
        // certificate took the key away.
        CHILD_CHECK(!t.CheckCertificateVerify(pss.data(), (i64)pss.size()));
    }
    for (u32 suite : {0x13C0u, 0x14C0u}) {
        t.Session()->SetCipherSuite(suite);
        CHILD_CHECK(t.CheckCertificate(b.tls12.data(), (i64)b.tls12.size()));
        CHILD_CHECK(t.ServerKey() != nullptr);
        // The certificate before it was accepted, so this refusal has a key to drop, and the null
        // check after it means something.
        CHILD_CHECK(!t.CheckCertificate(b.tls13.data(), (i64)b.tls13.size()));
        CHILD_CHECK(t.ServerKey() == nullptr);
    }
    // The transport's host decides the name.
    t.host.Assign("other.example.test");
    CHILD_CHECK(!t.CheckCertificate(b.tls12.data(), (i64)b.tls12.size()));
    CHILD_CHECK(t.certificateRefusal.code == kCertNameMismatch);
    t.host.Assign("www.example.test");
    CHILD_CHECK(t.CheckCertificate(b.tls12.data(), (i64)b.tls12.size()));
    // A null body of length 0 counts as a refused certificate, and so also drops the key which the
    // line above has just set.
    CHILD_CHECK(!t.CheckCertificate(nullptr, 0) && t.ServerKey() == nullptr);
    // A new connection forgets the key, even one that fails.
    CHILD_CHECK(t.CheckCertificate(b.tls12.data(), (i64)b.tls12.size()));
    const u8 loopback[4] = {127, 0, 0, 1};
    // The result is ignored on purpose: whether or not the connection comes about, the key
    // accepted just before must be gone afterwards.
    t.Connect(loopback, 1, 1000);
    CHILD_CHECK(t.ServerKey() == nullptr);
    return 0;
}

TEST(ServerCheck, TransportSlots)
{
    Bodies b = Make();
    ASSERT_FALSE(b.tls13.empty());
    // Checked before the child starts, because TransportSlots indexes the entries without looking
    // at their number.
    ASSERT_EQ(b.verify.size(), 6u);
    // The process-wide store is named once: each child starts afresh.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string bundle = b.dir + "/pstore.pem";
    // Turns the function's return value into the child's exit status; on a failed check the child
    // names the condition on stderr and ends with 1.
    EXPECT_EXIT(exit(TransportSlots(b, bundle)), ::testing::ExitedWithCode(0), "");
}
