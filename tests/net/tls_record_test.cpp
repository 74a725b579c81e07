// The record protections on their own and the transport's record layer
// over a socket pair: TLS 1.2 AES-CBC with HMAC-SHA1 against python3's
// cryptography (sizes, every padding length, tampering, the constant-time
// MAC over secret lengths), TLS 1.3 AES-GCM against the RFC 8448 records,
// and the reader's rules (limits before the body is read, inner padding,
// close_notify, tickets, empty records, a failed record ending the
// connection) and the writer's 16384-byte split.
#include "net/crypto/aes.h"
#include "net/crypto/sha1.h"
#include "net/httptransport.h"
#include "net/tls/cbcrecord.h"
#include "net/tls/tlsdefs.h"
#include "nettest.h"
#include "testsupport.h"
#include "tlstest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <sys/socket.h>

using namespace nettest;

namespace {

const Bytes kKey128 = Unhex("000102030405060708090a0b0c0d0e0f");
const Bytes kKey256 = Unhex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
// HMAC-SHA1 keys here are 20 bytes. The record functions get a bare pointer with no length, so a
// shorter constant would be read past its end.
const Bytes kMacKey = Unhex("a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3");
const Bytes kIv = Unhex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");

// A CBC mode keyed for one direction.
struct Cbc {
    cBlockCBC mode;
    explicit Cbc(const Bytes& key)
    {
        // The key goes in after the mode has been given the cipher, and its size is in bits, so 16
        // bytes become 128.
        cAESCipher* c = new cAESCipher;
        mode.SetCipher(c);
        c->SetKey(key.data(), (i64)key.size() * 8);
    }
};

// python3 builds TLS 1.2 records with the given padding lengths (any, even
// ones this client refuses) from the same MAC key and IV; one run for all.
struct PyRecord {
    // Points at the caller's key, which must outlive the spec. The tests pass the file-level
    // constants.
    const Bytes* key;
    u64 seq;
    u8 type;
    Bytes content;
    // The value of the padding bytes; pad + 1 of them are written, the last being the length byte.
    int pad;
    // Flips the lowest bit of the last MAC byte before encryption, so the padding stays right and
    // the MAC alone is wrong.
    bool breakMac = false;
    // Index of the padding byte to spoil, counted from the end of the MAC; -1 spoils none.
    int spoilPad = -1;
};

// Each spec becomes one line on stdin and each output line one record, so the result has the order
// of the specs. The length of content, MAC and padding must come to whole AES blocks, or the
// script's encryptor raises and the output ends early.
std::vector<Bytes> PythonCbcRecords(const std::vector<PyRecord>& specs)
{
    std::ostringstream in;
    // Empty content is sent as "-", because the script's split() would drop an empty field and
    // shift the ones after it.
    for (const PyRecord& r : specs)
        in << Hex(*r.key) << " " << r.seq << " " << (int)r.type << " " << (r.content.empty() ? "-" : Hex(r.content))
           << " " << r.pad << " " << (r.breakMac ? 1 : 0) << " " << r.spoilPad << "\n";
    // The MAC covers the 8-byte sequence number, type, version, content length and content. It
    // does not cover the padding, which is appended after it, and the IV goes in the clear before
    // the ciphertext.
    const std::string script =
        "import hmac,struct,sys\n"
        "from cryptography.hazmat.primitives.ciphers import Cipher,algorithms,modes\n"
        "mk=bytes.fromhex('" +
        Hex(kMacKey) + "');iv=bytes.fromhex('" + Hex(kIv) +
        "')\n"
        "for line in sys.stdin:\n"
        " k,seq,t,c,p,bm,sp=line.split();key=bytes.fromhex(k);t=int(t);p=int(p);sp=int(sp)\n"
        " c=b'' if c=='-' else bytes.fromhex(c)\n"
        " m=hmac.new(mk,struct.pack('>QB',int(seq),t)+b'\\x03\\x03'+struct.pack('>H',len(c))+c,'sha1').digest()\n"
        " if bm=='1': m=m[:-1]+bytes([m[-1]^1])\n"
        " pt=bytearray(c+m+bytes([p])*(p+1))\n"
        " if sp>=0: pt[len(c)+20+sp]^=1\n"
        " e=Cipher(algorithms.AES(key),modes.CBC(iv)).encryptor();ct=iv+e.update(bytes(pt))+e.finalize()\n"
        " print((bytes([t,3,3])+struct.pack('>H',len(ct))+ct).hex())\n";
    std::istringstream out(Python(script, in.str()));
    std::vector<Bytes> records;
    std::string line;
    while (std::getline(out, line))
        records.push_back(Unhex(line));
    EXPECT_EQ(records.size(), specs.size());
    // Callers index the result by spec, and the EXPECT above does not stop the test, so short
    // output is filled up with empty records.
    records.resize(specs.size());
    return records;
}

// The padding length a minimal record of n bytes takes.
int MinimalPad(size_t n)
{
    // 21 is the MAC plus the length byte. For n = 1, 22 % 16 is 6 and the padding is 10; for n =
    // 11 the sum is 32, and the outer % 16 turns 16 into 0.
    return (int)((16 - (n + 21) % 16) % 16);
}

// Takes the record by value because it is decrypted in place: the content is then read from the
// same buffer, behind the 5-byte header and the 16-byte IV. On failure *content is left as it was.
// Each call keys a new Cbc, so no chaining state passes from one record to the next.
bool Open(const Bytes& key, u64 seq, Bytes record, Bytes* content)
{
    Cbc c(key);
    u32 n = 0;
    bool ok = TLS12CbcOpen(&c.mode, kMacKey.data(), seq, record.data(), record.data() + 5, (u32)record.size() - 5, &n);
    if (ok && content)
        content->assign(record.begin() + 5 + 16, record.begin() + 5 + 16 + n);
    return ok;
}

// A transport on one end of a socket pair with record keys installed.
struct Wire {
    // The pair's destructor closes the peer end alone; the client end is handed to the transport
    // by Attach.
    tlstest::SocketPair pair;
    cHttpTransport t;
    // The peer's halves of the two GCM directions, keyed in TLS 1.3 mode alone. What peerSend
    // seals the transport receives, and peerReceive opens what it sends.
    sTLSGcmState peerSend, peerReceive;
    // Number of the next record the peer seals, in both modes. The transport counts for itself, so
    // records must be written in the order they were made.
    u64 peerSeq = 0;
    // Stays null in TLS 1.3 mode, so CbcOf needs a Wire made for TLS 1.2.
    Cbc* peerCbc = nullptr;

    explicit Wire(u32 mode)
    {
        t.Attach(pair.client);
        t.SetRecvTimeout(2000);
        if (mode == kTLSMode13) {
            sTLSGcmState receive, send;
            // The directions have keys of different sizes, 128 bits towards the transport and 256
            // bits from it, so a mix-up of the two makes the tags fail.
            TLSGcmSetRawKey(&receive, kKey128.data(), 128, kIv.data());
            TLSGcmSetRawKey(&peerSend, kKey128.data(), 128, kIv.data());
            TLSGcmSetRawKey(&send, kKey256.data(), 256, kIv.data());
            TLSGcmSetRawKey(&peerReceive, kKey256.data(), 256, kIv.data());
            t.Session()->InstallGcm(receive, send);
        } else {
            _ownptr<cAESCipher> r(new cAESCipher);
            r->SetKey(kKey128.data(), 128);
            _ownptr<cAESCipher> s(new cAESCipher);
            s->SetKey(kKey128.data(), 128);
            // Both ciphers and both MAC keys are equal, so one peerCbc serves the peer for
            // sealing.
            t.Session()->InstallCbc(std::move(s), std::move(r), kMacKey.data(), kMacKey.data());
            peerCbc = new Cbc(kKey128);
        }
    }
    ~Wire() { delete peerCbc; }

    // A TLS 1.3 record of the inner plaintext, or a header with another
    // length or type.
    Bytes Gcm(const Bytes& inner)
    {
        // The length field counts the 16-byte tag: 9 inner bytes give 25. The header is finished
        // before sealing because the tag covers it, so a test that edits it afterwards breaks the
        // tag too.
        Bytes r = {23, 3, 3, (u8)((inner.size() + 16) >> 8), (u8)(inner.size() + 16)};
        r.resize(5 + inner.size() + 16);
        EXPECT_TRUE(TLSGcmSeal(&peerSend, peerSeq++, r.data(), inner.data(), r.data() + 5, (i64)inner.size(),
                               r.data() + 5 + inner.size()));
        return r;
    }
    // Inner plaintext is the content, then the real type, then optional zeros. "hello" with three
    // zeros makes 5 + 1 + 3 = 9 bytes.
    Bytes GcmOf(const std::string& content, u8 type = 23, size_t zeros = 0)
    {
        Bytes inner(content.begin(), content.end());
        inner.push_back(type);
        inner.resize(inner.size() + zeros);
        return Gcm(inner);
    }
    Bytes CbcOf(const std::string& content, u8 type = 23)
    {
        Bytes r(TLS12CbcRecordLength((u32)content.size()));
        EXPECT_TRUE(TLS12CbcSeal(&peerCbc->mode, kMacKey.data(), peerSeq++, type, (const u8*)content.data(),
                                 (u32)content.size(), kIv.data(), r.data()));
        return r;
    }
    // Makes a single Recv call. A timeout, an orderly end and a failure all come back as an empty
    // string, so the tests look at the session's flags to tell them apart.
    std::string Read(i32 n = 100000)
    {
        std::string out(n, 0);
        i32 got = t.Recv(&out[0], n, nullptr);
        out.resize(got > 0 ? got : 0);
        return out;
    }
};

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace

TEST(TLSRecord, CbcSealMatchesPython)
{
    KV_REQUIRE_PYTHON();
    // One content byte: 1 + 20 + 11 padding bytes of value 10, P = 32.
    EXPECT_EQ(TLS12CbcRecordLength(1), 5u + 16u + 32u);
    // Content, MAC and length byte are rounded up to whole blocks: 0 + 21 gives 32, 11 + 21 is
    // exactly 32, and 12 + 21 = 33 needs 48.
    EXPECT_EQ(TLS12CbcRecordLength(0), 5u + 16u + 32u);
    EXPECT_EQ(TLS12CbcRecordLength(11), 5u + 16u + 32u);
    EXPECT_EQ(TLS12CbcRecordLength(12), 5u + 16u + 48u);
    // The largest content gives 16384 + 21 = 16405, rounded up to 16416; with header and IV the
    // record is 16437 bytes.
    EXPECT_EQ(TLS12CbcRecordLength(16384), (u32)kTLS12MaxSealed);
    std::mt19937 rng(12);
    std::vector<PyRecord> specs;
    for (const Bytes* key : {&kKey128, &kKey256})
        for (size_t n : {0, 1, 11, 12, 27, 100, 1000, 16384})
            specs.push_back({key, 7, 23, RandomBytes(rng, n), MinimalPad(n)});
    std::vector<Bytes> python = PythonCbcRecords(specs);
    for (size_t i = 0; i < specs.size(); ++i) {
        {
            const Bytes* key = specs[i].key;
            const Bytes& content = specs[i].content;
            const size_t n = content.size();
            Cbc c(*key);
            Bytes ours(TLS12CbcRecordLength((u32)n));
            ASSERT_TRUE(TLS12CbcSeal(&c.mode, kMacKey.data(), 7, 23, content.data(), (u32)n, kIv.data(), ours.data()));
            // Padding bytes are compared as well, so sealing has to use the minimal padding and
            // the IV it is given. A round trip through Open alone would not show a mistake shared
            // by both sides.
            EXPECT_EQ(Hex(ours), Hex(python[i])) << n;
            Bytes back;
            ASSERT_TRUE(Open(*key, 7, ours, &back)) << n;
            EXPECT_EQ(back, content);
            if (n == 1) {
                EXPECT_EQ(ours.size(), 53u);
            }
        }
    }
}

// All records come from one Python run, so the checks below find theirs by position: first the
// padding lengths, then one record per content length, then eight starting at index good.
TEST(TLSRecord, CbcOpenEveryPaddingAndTampering)
{
    KV_REQUIRE_PYTHON();
    const Bytes content = Text("GET / HTTP/1.1\r\n\r\n and some more bytes");
    const Bytes ten = Text("0123456789"), sixty(60, 'c');
    std::vector<PyRecord> specs;
    // Every padding length below 16 opens; 16 and more are refused even
    // when the padding is right.
    std::vector<int> pads;
    // The content is 38 bytes, so 59 + pad must be a multiple of 16. That leaves 5, 21 and 37, of
    // which the first alone should open.
    for (int pad = 0; pad < 40; ++pad)
        if ((content.size() + 21 + pad) % 16 == 0) {
            pads.push_back(pad);
            specs.push_back({&kKey128, 3, 23, content, pad});
        }
    // The 39 content lengths from 0 to 38 take the minimal padding through each value from 0 to
    // 15.
    for (size_t n = 0; n <= content.size(); ++n)
        specs.push_back({&kKey128, 9, 22, Bytes(content.begin(), content.begin() + n), MinimalPad(n)});
    // From here: good is valid, +1 has a broken MAC, +2 and +3 are the ten-byte content with right
    // and spoiled padding, +4 is the valid sixty-byte one, and +5 to +7 are its spoiled forms.
    const size_t good = specs.size();
    specs.push_back({&kKey128, 5, 23, content, MinimalPad(content.size())});
    specs.push_back({&kKey128, 5, 23, content, MinimalPad(content.size()), true});
    // One wrong padding byte under a right MAC.
    specs.push_back({&kKey128, 5, 23, ten, 1});
    specs.push_back({&kKey128, 5, 23, ten, 1, false, 0});
    specs.push_back({&kKey128, 5, 23, sixty, 15});
    // Spoils padding bytes 0, 7 and 14 of 16. Byte 15 is the length byte and stays right, so the
    // refusal has to come from comparing the other padding bytes, which the MAC does not cover.
    for (int at = 0; at < 15; at += 7)
        specs.push_back({&kKey128, 5, 23, sixty, 15, false, at});
    std::vector<Bytes> r = PythonCbcRecords(specs);

    for (size_t i = 0; i < pads.size(); ++i) {
        Bytes back;
        const bool ok = Open(kKey128, 3, r[i], &back);
        EXPECT_EQ(ok, pads[i] < 16) << pads[i];
        if (ok) {
            EXPECT_EQ(back, content);
        }
    }
    for (size_t n = 0; n <= content.size(); ++n) {
        Bytes back;
        ASSERT_TRUE(Open(kKey128, 9, r[pads.size() + n], &back)) << n;
        EXPECT_EQ(back, specs[pads.size() + n].content);
    }
    const Bytes& record = r[good];
    ASSERT_TRUE(Open(kKey128, 5, record, nullptr));
    // The sequence number is not in the record but goes into the MAC, so a replayed or moved
    // record fails.
    EXPECT_FALSE(Open(kKey128, 6, record, nullptr));
    EXPECT_FALSE(Open(kKey256, 5, record, nullptr));
    EXPECT_FALSE(Open(kKey128, 5, r[good + 1], nullptr));
    EXPECT_TRUE(Open(kKey128, 5, r[good + 2], nullptr));
    EXPECT_FALSE(Open(kKey128, 5, r[good + 3], nullptr));
    EXPECT_TRUE(Open(kKey128, 5, r[good + 4], nullptr));
    EXPECT_FALSE(Open(kKey128, 5, r[good + 5], nullptr));
    EXPECT_FALSE(Open(kKey128, 5, r[good + 6], nullptr));
    EXPECT_FALSE(Open(kKey128, 5, r[good + 7], nullptr));
    // The type and version in the header are under the MAC.
    for (size_t at : {0, 1, 2}) {
        Bytes t = record;
        t[at] ^= 1;
        EXPECT_FALSE(Open(kKey128, 5, t, nullptr)) << at;
    }
    // Any changed byte of the IV or the ciphertext.
    for (size_t at = 5; at < record.size(); ++at) {
        Bytes t = record;
        t[at] ^= 0x40;
        EXPECT_FALSE(Open(kKey128, 5, t, nullptr)) << at;
    }
    // Lengths that cannot hold IV, MAC and padding, or are not whole blocks.
    for (size_t blocks : {1, 2}) {
        Bytes t(record.begin(), record.begin() + 5 + 16 * blocks);
        EXPECT_FALSE(Open(kKey128, 5, t, nullptr)) << blocks;
    }
    Bytes cut(record.begin(), record.end() - 1);
    EXPECT_FALSE(Open(kKey128, 5, cut, nullptr));
}

TEST(TLSRecord, ConstantTimeMacEqualsHmacSha1)
{
    std::mt19937 rng(1);
    Bytes msg = RandomBytes(rng, 700);
    // Steps by one up to length 16 and by more as lengths grow, so the short lengths are covered
    // one by one. The longest, under 600, plus the 70 above it stays within the 700-byte message.
    for (u32 length = 0; length < 600; length += 1 + length / 16) {
        u8 want[20];
        HMACSHA1(msg.data(), length, kMacKey.data(), 20, want);
        for (u32 below : {0u, 1u, 7u, 15u, 64u}) {
            for (u32 above : {0u, 1u, 9u, 15u, 70u}) {
                // The lengths are unsigned, so the lower bound would wrap round to a huge value.
                if (below > length)
                    continue;
                u8 got[20];
                // The real length is passed with a lower and an upper bound around it. The result
                // must equal the plain HMAC for whatever bounds enclose the length, including when
                // both are equal to it.
                TLS12HmacSha1(kMacKey.data(), msg.data(), length, length - below, length + above, got);
                ASSERT_EQ(Hex(got, 20), Hex(want, 20)) << length << " " << below << " " << above;
            }
        }
    }
}

TEST(TLSRecord, GcmAgainstRfc8448Records)
{
    std::map<std::string, Bytes> t;
    std::istringstream in(kvtest::ReadFile(kvtest::SourceDir() + "/tests/data/net/rfc8448-1rtt.txt"));
    std::string line;
    // Each line is a name, a space and hex; lines starting with # are skipped. A misspelt name in
    // a lookup below yields empty bytes, not an error.
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#')
            t[line.substr(0, line.find(' '))] = Unhex(line.substr(line.find(' ') + 1));

    sTLSGcmState server, client;
    ASSERT_TRUE(TLSGcmSetRawKey(&server, t["server_hs_key"].data(), 128, t["server_hs_iv"].data()));
    ASSERT_TRUE(TLSGcmSetRawKey(&client, t["client_hs_key"].data(), 128, t["client_hs_iv"].data()));
    Bytes r = t["server_flight_record"];
    // The inner plaintext is the record less its 5-byte header and 16-byte tag; the tag starts at
    // 5 + m.
    const i64 m = (i64)r.size() - 5 - 16;
    Bytes plain(m);
    ASSERT_TRUE(TLSGcmOpen(&server, 0, r.data(), r.data() + 5, plain.data(), m, r.data() + 5 + m));
    // The flight is four handshake messages in one record, followed by the inner type 22 and no
    // zero padding.
    Bytes want = Join(
        {t["encrypted_extensions"], t["certificate"], t["certificate_verify"], t["server_finished"], {22}});
    EXPECT_EQ(plain, want);
    // Under another sequence number or with a changed byte the tag fails
    // and nothing of the plaintext is left.
    EXPECT_FALSE(TLSGcmOpen(&server, 1, r.data(), r.data() + 5, plain.data(), m, r.data() + 5 + m));
    EXPECT_EQ(plain, Bytes(m, 0));
    // These hit the length in the header, the first ciphertext byte, one further in, and the last
    // byte of the tag.
    for (size_t at : {size_t(3), size_t(5), size_t(200), r.size() - 1}) {
        Bytes bad = r;
        bad[at] ^= 1;
        EXPECT_FALSE(TLSGcmOpen(&server, 0, bad.data(), bad.data() + 5, plain.data(), m, bad.data() + 5 + m)) << at;
        EXPECT_EQ(plain, Bytes(m, 0));
    }

    // The client's Finished sealed under the client's handshake key is the
    // trace's record.
    Bytes inner = Join({{20, 0, 0, 32}, t["client_finished"], {22}});
    Bytes rec = {23, 3, 3, 0, 0x35};
    rec.resize(5 + inner.size() + 16);
    ASSERT_TRUE(TLSGcmSeal(&client, 0, rec.data(), inner.data(), rec.data() + 5, (i64)inner.size(),
                           rec.data() + 5 + inner.size()));
    EXPECT_EQ(Hex(rec), Hex(t["client_finished_record"]));
}

TEST(TLSRecord, Tls13ReaderRules)
{
    {
        // Content, its type and three zero bytes: the content alone.
        Wire w(kTLSMode13);
        // The elements of a braced list are evaluated left to right, so the records get their
        // sequence numbers in the order they are written.
        ASSERT_TRUE(w.pair.Write(Join({w.GcmOf("hello", 23, 3), w.GcmOf(std::string(150, 'x'))})));
        EXPECT_EQ(w.Read(), "hello");
        // 150 bytes read in two: the second comes without a socket read.
        EXPECT_EQ(w.Read(100), std::string(100, 'x'));
        // With the peer gone, the last 50 bytes can come from nowhere but the transport's own
        // buffer.
        shutdown(w.pair.peer, SHUT_RDWR);
        EXPECT_EQ(w.Read(100), std::string(50, 'x'));
        EXPECT_EQ(w.t.Session()->RecvSequence(), 2u);
    }
    {
        // A ticket before the data is kept and passed over; empty records
        // are no end; close_notify ends the data in order.
        Wire w(kTLSMode13);
        // The explicit length keeps the zero bytes, at which a plain literal would end. The four
        // bytes are type 4 and a 24-bit length of 5, and the kept ticket includes them.
        std::string ticket = std::string("\x04\x00\x00\x05", 4) + "abcde";
        ASSERT_TRUE(w.pair.Write(Join({w.GcmOf(ticket, 22), w.GcmOf(""), w.GcmOf("", 23, 5), w.GcmOf("data"),
                                       w.GcmOf(std::string("\x01\x00", 2), 21)})));
        EXPECT_EQ(w.Read(), "data");
        const _typebuf<u8>& kept = w.t.Session()->SessionTicket();
        EXPECT_EQ(std::string((const char*)kept.data, (size_t)kept.count), ticket);
        EXPECT_EQ(w.Read(), "");
        EXPECT_TRUE(w.t.Session()->CloseNotify());
        EXPECT_FALSE(w.t.Session()->Failed());
        // An orderly end stops the data but does not close the transport's socket.
        EXPECT_TRUE(w.t.IsOpen());
        EXPECT_EQ(w.Read(), "");
    }
    {
        // A KeyUpdate ends the data, but not in order.
        Wire w(kTLSMode13);
        // Type 24 with a one-byte body. "late" is a valid record behind it, and it must not be
        // delivered.
        ASSERT_TRUE(w.pair.Write(Join({w.GcmOf(std::string("\x18\x00\x00\x01\x00", 5), 22), w.GcmOf("late")})));
        EXPECT_EQ(w.Read(), "");
        EXPECT_TRUE(w.t.Session()->Ended());
        EXPECT_FALSE(w.t.Session()->CloseNotify());
        EXPECT_EQ(w.Read(), "");
    }

    // Records that fail: every later receive answers 0 and the socket is
    // closed.
    struct Bad {
        const char* name;
        int reason;
    };
    // make runs before "after" is sealed, because both draw on peerSeq. Where the bad record was
    // sealed with the next number, "after" is what a reader that skipped it could accept, so the
    // second Read has to stay empty.
    auto failing = [](const Bad& c, const std::function<Bytes(Wire&)>& make) {
        Wire w(kTLSMode13);
        Bytes bytes = make(w);
        Bytes later = w.GcmOf("after");
        ASSERT_TRUE(w.pair.Write(Join({bytes, later})));
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(w.Read(), "") << c.name;
        // Lies below the receive timeout of 2000 set in Wire, so a refusal that came about only by
        // waiting for more bytes fails here.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500)) << c.name;
        EXPECT_TRUE(w.t.Session()->Failed()) << c.name;
        EXPECT_EQ(w.t.GetTLSRefusal().code, c.reason) << c.name;
        EXPECT_FALSE(w.t.IsOpen()) << c.name;
        EXPECT_EQ(w.Read(), "") << c.name;
        // The two bytes are one of content and the type 23. Writing must stop as well, not just
        // reading.
        EXPECT_FALSE(w.t.WriteRecord((const u8*)"x\x17", 2)) << c.name;
    };
    failing({"tag only", kTLSRecordLength}, [](Wire&) { return Bytes{23, 3, 3, 0, 16}; });
    // Only the header of a record above the limit: refused without
    // waiting for its body.
    failing({"oversized", kTLSRecordLength}, [](Wire&) { return Bytes{23, 3, 3, 0x41, 0x01}; });
    // The changed header breaks the tag too. The header reason, not the tag's, shows that the
    // header is checked before the record is opened.
    failing({"handshake type", kTLSRecordHeaderBad}, [](Wire& w) {
        Bytes r = w.GcmOf("x");
        r[0] = 22;
        return r;
    });
    failing({"version", kTLSRecordHeaderBad}, [](Wire& w) {
        Bytes r = w.GcmOf("x");
        r[1] = 2;
        return r;
    });
    failing({"tag", kTLSRecordRefused}, [](Wire& w) {
        Bytes r = w.GcmOf("some data");
        r.back() ^= 1;
        return r;
    });
    // Skips number 0, so the record is sealed as 1 while the reader expects 0.
    failing({"out of order", kTLSRecordRefused}, [](Wire& w) {
        ++w.peerSeq;
        return w.GcmOf("one");
    });
    // The reader looks back over the zeros for a type byte and finds none.
    failing({"zeros only", kTLSRecordRefused}, [](Wire& w) { return w.Gcm(Bytes(10, 0)); });
    // 16385 + 1 + 16 = 16402 passes the limit on the header's length, so this is refused for its
    // content after opening.
    failing({"content over 16384", kTLSRecordRefused}, [](Wire& w) { return w.GcmOf(std::string(16385, 'a')); });
    {
        // Not run through failing, which would write another record whose bytes fill the gap.
        // Closing the write side makes the reader meet the end of the stream inside the record.
        Wire w(kTLSMode13);
        Bytes r = w.GcmOf("abcdef");
        r.resize(r.size() - 3);
        ASSERT_TRUE(w.pair.Write(r));
        shutdown(w.pair.peer, SHUT_WR);
        EXPECT_EQ(w.Read(), "");
        EXPECT_TRUE(w.t.Session()->Failed());
        EXPECT_EQ(w.t.GetTLSRefusal().code, kTLSRecordCut);
    }
    // Single empty records are passed over, as above, but a long run of them must not keep the
    // reader busy for ever.
    failing({"empty records without end", kTLSUnexpected}, [](Wire& w) {
        Bytes all;
        for (int i = 0; i < 40; ++i)
            all = Join({all, w.GcmOf("")});
        return all;
    });
}

TEST(TLSRecord, Tls13WriterSplitsAt16384)
{
    Wire w(kTLSMode13);
    std::string data(40000, 0);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (char)(i * 7);
    EXPECT_EQ(w.t.Send(data.data(), (i32)data.size()), 40000);
    // 40000 bytes are 16384 + 16384 + 7232, so three sequence numbers are used.
    EXPECT_EQ(w.t.Session()->SendSequence(), 3u);
    Bytes wire = w.pair.Drain();
    std::string back;
    std::vector<size_t> sizes;
    for (size_t at = 0; at < wire.size();) {
        ASSERT_GE(wire.size() - at, 5u);
        EXPECT_EQ(wire[at], 23);
        size_t n = (size_t)wire[at + 3] << 8 | wire[at + 4];
        // The least a record can hold is a 16-byte tag and the type byte; the check also keeps n -
        // 16 from wrapping.
        ASSERT_GE(n, 17u);
        Bytes plain(n - 16);
        // sizes.size() is the number of records opened so far, which is the sequence number of
        // this one.
        ASSERT_TRUE(TLSGcmOpen(&w.peerReceive, sizes.size(), wire.data() + at, wire.data() + at + 5, plain.data(),
                               (i64)plain.size(), wire.data() + at + 5 + plain.size()));
        EXPECT_EQ(plain.back(), 23);
        sizes.push_back(plain.size() - 1);
        back.append((const char*)plain.data(), plain.size() - 1);
        at += 5 + n;
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{16384, 16384, 7232}));
    EXPECT_EQ(back, data);
    EXPECT_EQ(w.t.Send(data.data(), 0), 0);
}

TEST(TLSRecord, Tls12ReaderAndWriter)
{
    {
        Wire w(kTLSMode12);
        ASSERT_TRUE(w.pair.Write(Join({w.CbcOf("first"), w.CbcOf(""), w.CbcOf(std::string(5000, 'q')),
                                       w.CbcOf(std::string("\x01\x00", 2), 21)})));
        EXPECT_EQ(w.Read(), "first");
        EXPECT_EQ(w.Read(), std::string(5000, 'q'));
        EXPECT_EQ(w.Read(), "");
        EXPECT_TRUE(w.t.Session()->CloseNotify());
        EXPECT_FALSE(w.t.Session()->Failed());
        // The empty record and the closing alert count too; skipping either number would make the
        // next MAC fail.
        EXPECT_EQ(w.t.Session()->RecvSequence(), 4u);
    }
    for (int fault = 0; fault < 4; ++fault) {
        Wire w(kTLSMode12);
        Bytes r;
        if (fault == 0) {
            r = w.CbcOf("data");
            // The record is 53 bytes, so this is byte 33, in the first of its two ciphertext
            // blocks.
            r[r.size() - 20] ^= 1;
        } else if (fault == 1) {
            // A handshake record after the handshake.
            r = w.CbcOf("\x00\x00\x00\x00", 22);
        } else if (fault == 2) {
            // A header alone, announcing 18448 bytes. That is a whole number of blocks, so the
            // block check would not refuse it.
            r = {23, 3, 3, (u8)((16384 + 2064) >> 8), (u8)(16384 + 2064)};
        } else {
            r = w.CbcOf("data");
            // Changed after sealing, as the version is also part of the MAC.
            r[2] = 4;
        }
        ASSERT_TRUE(w.pair.Write(Join({r, w.CbcOf("after")})));
        EXPECT_EQ(w.Read(), "") << fault;
        EXPECT_TRUE(w.t.Session()->Failed()) << fault;
        EXPECT_FALSE(w.t.IsOpen()) << fault;
    }
    {
        Wire w(kTLSMode12);
        std::string data(20000, 'z');
        EXPECT_EQ(w.t.Send(data.data(), (i32)data.size()), 20000);
        Bytes wire = w.pair.Drain();
        // 20000 splits into 16384 and 3616. Open is then given 0 and 1, since the writer numbers
        // its records from 0.
        ASSERT_EQ(wire.size(), TLS12CbcRecordLength(16384) + TLS12CbcRecordLength(3616));
        Bytes first(wire.begin(), wire.begin() + TLS12CbcRecordLength(16384));
        Bytes second(wire.begin() + first.size(), wire.end());
        Bytes back;
        ASSERT_TRUE(Open(kKey128, 0, first, &back));
        EXPECT_EQ(back.size(), 16384u);
        ASSERT_TRUE(Open(kKey128, 1, second, &back));
        EXPECT_EQ(back.size(), 3616u);
        // Each record has its own random IV.
        EXPECT_NE(Hex(first.data() + 5, 16), Hex(second.data() + 5, 16));
    }
}

TEST(TLSRecord, NewConnectWipesTheRecordKeys)
{
    for (u32 mode : {(u32)kTLSMode13, (u32)kTLSMode12}) {
        Wire w(mode);
        ASSERT_EQ(w.t.Send("secret", 6), 6);
        ASSERT_TRUE(w.pair.Write(mode == kTLSMode13 ? w.GcmOf("reply") : w.CbcOf("reply")));
        // Reads two of five bytes on purpose: "lar" style leftovers, here "ply", stay buffered, so
        // the wipe has to clear unread plaintext as well as keys.
        EXPECT_EQ(w.Read(2), "re");
        // Port 1 on loopback refuses: the connect fails after the last
        // connection's keys and buffers are gone.
        const u8 loopback[4] = {127, 0, 0, 1};
        EXPECT_FALSE(w.t.Connect(loopback, 1, 500));
        EXPECT_TRUE(w.t.Session()->HoldsNoSecrets()) << mode;
        // Nothing is sent under the old keys.
        EXPECT_FALSE(w.t.WriteRecord((const u8*)"x\x17", 2)) << mode;
    }
}
