// The TLS handshake of a cTLSSession: one fixed ClientHello offering TLS
// 1.3 and TLS 1.2 with x25519, then the server's version decides. Every
// message the server owes comes in its order and nothing is skipped: the
// certificate and its signature go through the transport's checks before
// any key is trusted, a Finished is compared in constant time, and every
// secret is wiped on every way out.
#include "session.h"

#include "base/byteorder.h"
#include "cbcrecord.h"
#include "clienthello.h"
#include "consttime.h"
#include "hkdf.h"
#include "keyschedule.h"
#include "net/crypto/rsa.h"
#include "net/httptransport.h"
#include "prf.h"
#include "tlsdefs.h"

#include <new>
#include <stdio.h>
#include <string.h>

namespace {

// Reads the 3-byte length of a handshake header: 00 01 02 gives 258. The widest value is 0xFFFFFF,
// so adding a header size to it cannot overflow a u32.
u32 LoadBE24(const u8* p)
{
    return (u32)p[0] << 16 | (u32)p[1] << 8 | p[2];
}

// The last eight bytes of a TLS 1.2 (or older) server's random when it
// answers a client that offered TLS 1.3 (RFC 8446 section 4.1.3).
const u8 kDowngradeTo12[8] = {0x44, 0x4F, 0x57, 0x4E, 0x47, 0x52, 0x44, 0x01};
const u8 kDowngradeTo11[8] = {0x44, 0x4F, 0x57, 0x4E, 0x47, 0x52, 0x44, 0x00};
// The random of a HelloRetryRequest: SHA-256 of "HelloRetryRequest".
const u8 kHelloRetryRandom[32] = {0xCF, 0x21, 0xAD, 0x74, 0xE5, 0x9A, 0x61, 0x11, 0xBE, 0x1D, 0x8C,
                                  0x02, 0x1E, 0x65, 0xB8, 0x91, 0xC2, 0xA2, 0x11, 0x16, 0x7A, 0xBB,
                                  0x8C, 0x5E, 0x07, 0x9E, 0x09, 0xE2, 0xC8, 0xA8, 0x33, 0x9C};
// Sent in the clear by both handshakes: type 0x14, version 3.3, length 1 and the single byte 1. It
// is no handshake message, so neither transcript includes it.
const u8 kChangeCipherSpecRecord[6] = {0x14, 0x03, 0x03, 0x00, 0x01, 0x01};

// Walks the handshake messages of a run of records: each message lies
// within one record, and the next record is read only where a message
// ends exactly at the end of the current one.
struct sMessage {
    u8 type;
    // Both pointers lie in the caller's record buffer, so they hold only until that buffer is
    // refilled or resized.
    const u8* message; // header and body
    const u8* body;
    u32 length; // of the body
};

// Cuts the next message out of data and moves `at` past it; on false neither `at` nor m has
// changed. The caller must keep at <= count, which this function preserves.
bool NextMessage(const u8* data, u32 count, u32& at, sMessage* m)
{
    if (count - at < kTLSHandshakeHeader)
        return false;
    const u32 n = LoadBE24(data + at + 1);
    // Comparing with what is left, instead of adding n to `at`, keeps the test free of overflow.
    // With count 100 and at 40, the 4-byte header leaves room for a body of up to 56 bytes.
    if (n > count - at - kTLSHandshakeHeader)
        return false;
    m->type = data[at];
    m->message = data + at;
    m->body = data + at + kTLSHandshakeHeader;
    m->length = n;
    at += kTLSHandshakeHeader + n;
    return true;
}

} // namespace

// Makes a fresh x25519 pair, sends the ClientHello, and lets ReadServerHello pick the branch. Both
// hello buffers live to the end because each branch hashes them into its transcript, and the hash
// to use is known only once the server has named its suite.
bool cTLSSession::Handshake()
{
    tlsRefusal.Clear();
    tlsVersion = 0;
    if (!transport.host.Get() || !*transport.host.Get())
        return tlsRefusal.Set(kTLSNoHost, "no host to greet");
    sTLSKeyMaterial keys;
    X25519KeyPair(keys.clientPublic, keys.clientPrivate);
    _typebuf<u8> clientHello;
    if (!SendClientHello(keys.clientPublic, keys.clientRandom, clientHello))
        return false;
    _typebuf<u8> serverHello;
    bool tls12 = false;
    if (!ReadServerHello(keys.serverPublic, keys.serverRandom, serverHello, &tls12))
        return false;
    return tls12 ? Handshake12(keys, serverHello, clientHello) : Handshake13(keys, serverHello, clientHello);
}

bool cTLSSession::SendClientHello(const u8* publicKey, u8* clientRandom, _typebuf<u8>& record)
{
    // The length is tested as a size_t before the cast to u32, so an overlong name is refused and
    // not cut down to a short one.
    const size_t h = transport.host.Get() ? strlen(transport.host.Get()) : 0;
    if (h == 0 || h > 0xFFFF || !TLSBuildClientHello(transport.host.Get(), (u32)h, publicKey, clientRandom, record))
        return tlsRefusal.Set(kTLSNoHost, "the host name does not fit a ClientHello");
    // The qualified name picks cTCPSocket's Send itself, whatever Send the transport may define. A
    // partial send counts as failure, since the server could not parse the rest.
    if (transport.cTCPSocket::Send(record.data, (i32)record.count) != (i32)record.count)
        return tlsRefusal.Set(kTLSSendFailed, "the ClientHello did not go out whole");
    // The reported length is that of the body: 9 is the 5-byte record header and the 4-byte
    // handshake header. A host of 11 bytes makes a 203-byte record and reports 194.
    transport.OnHandshakeMessage(true, kTLSClientHello, (u32)record.count - 9);
    return true;
}

// Reads the server's first record and checks each length before the bytes behind it are touched.
// It sets cipherSuite and tlsVersion on the session, and tells the caller through tls12 which
// handshake follows. serverKeyShare is sure to be filled only for TLS 1.3; under TLS 1.2 the key
// comes later, in the ServerKeyExchange.
bool cTLSSession::ReadServerHello(u8* serverKeyShare, u8* serverRandom, _typebuf<u8>& serverHello, bool* tls12)
{
    u8 header[kTLSRecordHeader];
    if (RecvBytes(header, kTLSRecordHeader) != kTLSRecordHeader)
        return tlsRefusal.Set(kTLSRecordCut, "the server sent no ServerHello");
    if (header[0] == kTLSAlert && header[1] == 3 && header[2] >= 1 && header[2] <= 4 && LoadBE16(header + 3) == 2) {
        // The server turned the ClientHello down: its reason, as it gave it.
        u8 alert[2];
        // The first alert byte, its level, is not looked at: a warning ends the handshake just as
        // a fatal alert does.
        if (RecvBytes(alert, sizeof alert) != (i32)sizeof alert)
            return tlsRefusal.Set(kTLSRecordCut, "the server's alert is cut short");
        if (alert[1] == kTLSAlertHandshakeFailure)
            return tlsRefusal.Set(kTLSServerAlert, "the server refused the handshake (handshake_failure alert): it "
                                                   "accepts none of the versions and suites this client offers");
        if (alert[1] == kTLSAlertProtocolVersion)
            return tlsRefusal.Set(kTLSServerAlert, "the server refused the handshake (protocol_version alert): it "
                                                   "speaks neither TLS 1.3 nor TLS 1.2");
        // The text outlives the call: the refusal keeps only its address.
        snprintf(refusalText, sizeof refusalText, "the server refused the handshake with alert %u", (unsigned)alert[1]);
        return tlsRefusal.Set(kTLSServerAlert, refusalText);
    }
    if (header[0] != kTLSHandshake || header[1] != 3 || header[2] < 1 || header[2] > 4)
        return tlsRefusal.Set(kTLSRecordHeaderBad, "the server's first record is no TLS handshake");
    const u32 length = LoadBE16(header + 3);
    // 44 is the smallest ServerHello with an empty session id: 4 header, 2 version, 32 random, 1
    // session id length, 2 suite, 1 compression and 2 extensions length. Below that, the fixed
    // offsets read further down would leave the buffer.
    if (length < 44 || length > kTLSMaxPlaintext)
        return tlsRefusal.Set(kTLSRecordLength, "the ServerHello record has a length out of range");
    if (!serverHello.ResizeByteBuffer(length))
        return tlsRefusal.Set(kTLSNoMemory, "no memory for the ServerHello");
    const u8* b = serverHello.data;
    if (RecvBytes(serverHello.data, (i32)length) != (i32)length)
        return tlsRefusal.Set(kTLSRecordCut, "the ServerHello record is cut short");
    if (b[0] != kTLSServerHello)
        return tlsRefusal.Set(kTLSUnexpected, "the server's first message is no ServerHello");
    // `end` is where the ServerHello itself stops, which may be before the end of the record: a
    // TLS 1.2 server may put its Certificate in the same record.
    const u32 end = kTLSHandshakeHeader + LoadBE24(b + 1);
    if (end > length || end < 44)
        return tlsRefusal.Set(kTLSServerHelloBad, "the ServerHello leaves its record");
    if (b[4] != 3)
        return tlsRefusal.Set(kTLSVersion, "the ServerHello names no TLS version");
    memcpy(serverRandom, b + 6, 32);
    // A HelloRetryRequest has the form of a ServerHello and differs by this random alone. The
    // client offers one group only, so it has no other share to send and gives up here.
    if (memcmp(serverRandom, kHelloRetryRandom, 32) == 0)
        return tlsRefusal.Set(kTLSKeyShare, "the server asks for another key share");
    const u32 sessionLength = b[38];
    // The second test makes sure that the five bytes after the session id exist. With a 32-byte id
    // the suite is at 71, compression at 73 and the extensions length at 74, so `end` must be at
    // least 76.
    if (sessionLength > 32 || 44 + sessionLength > end)
        return tlsRefusal.Set(kTLSServerHelloBad, "the ServerHello's session id is too long");
    u32 at = 39 + sessionLength;
    // The first byte on the wire goes to the low half, unlike the LoadBE16 fields around it: 13 01
    // is kept as 0x0113. Suite constants compared with cipherSuite must use the same order.
    cipherSuite = (u32)b[at] | (u32)b[at + 1] << 8;
    if (b[at + 2] != 0)
        return tlsRefusal.Set(kTLSServerHelloBad, "the server chose compression");
    const u32 extensionsLength = LoadBE16(b + at + 3);
    at += 5;
    if (extensionsLength == 0 || extensionsLength > end - at)
        return tlsRefusal.Set(kTLSServerHelloBad, "the ServerHello's extensions are missing or leave it");
    const u32 extensionsEnd = at + extensionsLength;
    bool versions = false, keyShare = false;
    // Each pass moves `at` by an amount already checked against extensionsEnd, so `at` can reach
    // it but never pass it and the subtractions below cannot wrap. Types other than 43 and 51 are
    // stepped over.
    while (at < extensionsEnd) {
        if (extensionsEnd - at < 4)
            return tlsRefusal.Set(kTLSServerHelloBad, "a ServerHello extension is cut short");
        const u32 type = LoadBE16(b + at);
        const u32 n = LoadBE16(b + at + 2);
        const u8* body = b + at + 4;
        if (n > extensionsEnd - at - 4)
            return tlsRefusal.Set(kTLSServerHelloBad, "a ServerHello extension leaves the extensions");
        if (type == 43) {
            bool found = false;
            // Reads whole pairs only. A body of 0 or 1 bytes yields no pair and is refused below.
            for (u32 i = 0; i + 1 < n; i += 2)
                found = found || (body[i] == 3 && body[i + 1] == 4);
            if (!found)
                return tlsRefusal.Set(kTLSVersion, "the server's supported_versions names no TLS 1.3");
            versions = true;
        } else if (type == 51) {
            // 36 bytes are the group (2), the key length (2) and the x25519 key (32).
            if (n != 36 || LoadBE16(body) != 0x001D || LoadBE16(body + 2) != 32)
                return tlsRefusal.Set(kTLSKeyShare, "the server's key share is not one x25519 key");
            memcpy(serverKeyShare, body + 4, 32);
            keyShare = true;
        }
        at += 4 + n;
    }
    // The supported_versions extension decides, not the version field at b[4]: a TLS 1.3 server
    // writes 3.3 there too, for the sake of old middleboxes.
    tlsVersion = versions ? 0x0304 : 0x0303;
    transport.OnHandshakeMessage(false, kTLSServerHello, end - kTLSHandshakeHeader);
    if (!versions) {
        // TLS 1.2: its version exactly, and no sign that a TLS 1.3 server
        // was talked down to it.
        if (b[4] != 3 || b[5] != 3)
            return tlsRefusal.Set(kTLSVersion, "the server chose a TLS version older than 1.2");
        if (memcmp(serverRandom + 24, kDowngradeTo12, 8) == 0 || memcmp(serverRandom + 24, kDowngradeTo11, 8) == 0)
            return tlsRefusal.Set(kTLSVersion, "the server's random marks a downgrade");
        *tls12 = true;
        // Bytes after `end` stay in serverHello for Handshake12, which goes on reading from there.
        return true;
    }
    if (!keyShare)
        return tlsRefusal.Set(kTLSKeyShare, "the TLS 1.3 ServerHello has no key share");
    // The server's next messages are encrypted under keys derived from this ServerHello, so no
    // plaintext message may share its record.
    if (end != length)
        return tlsRefusal.Set(kTLSServerHelloBad, "the TLS 1.3 ServerHello does not fill its record");
    *tls12 = false;
    // The compatibility change_cipher_spec that follows it.
    u8 ccs[kTLSRecordHeader + 1];
    // The ClientHello carries a 32-byte session id, which asks a TLS 1.3 server for compatibility
    // mode, so this record is required. It is read here, in plaintext, so that ReadServerFlight13
    // starts at the first encrypted record.
    if (RecvBytes(ccs, sizeof ccs) != (i32)sizeof ccs)
        return tlsRefusal.Set(kTLSRecordCut, "the server sent no change_cipher_spec");
    if (ccs[0] != kTLSChangeCipherSpec || ccs[1] != 3 || ccs[2] < 1 || ccs[2] > 4 || LoadBE16(ccs + 3) != 1 ||
        ccs[5] != 1)
        return tlsRefusal.Set(kTLSUnexpected, "the server sent no change_cipher_spec after its ServerHello");
    return true;
}

// Reads the four encrypted messages up to the server's Finished, in fixed order, from as many or
// as few records as the server used. The transcript must hold both hellos on entry and holds the
// server's Finished on success, which is the state Handshake13 needs for the client's Finished and
// the application keys.
bool cTLSSession::ReadServerFlight13(const sTLSGcmState& state, const u8* serverSecret, sTLSHashCtx& transcript)
{
    static const u8 kOrder[4] = {kTLSEncryptedExtensions, kTLSCertificate, kTLSCertificateVerify, kTLSFinished};
    const u32 size = transcript.DigestSize();
    u64 sequence = 0;
    sTLSPlain record = {0, 0, 0};
    u32 at = 0;
    for (int index = 0; index < 4; ++index) {
        // Both start at 0, so the first pass reads a record. Later passes read one only when the
        // last message ended exactly at the record's end, and each read uses the next sequence
        // number of the handshake key.
        if (at == record.length) {
            if (!ReadGcmRecord(sequence++, state, &record))
                return false;
            if (record.type != kTLSHandshake)
                return tlsRefusal.Set(kTLSUnexpected, "the server's flight holds a record other than handshake");
            at = 0;
        }
        sMessage m;
        if (!NextMessage(record.data, record.length, at, &m))
            return tlsRefusal.Set(kTLSMessage, "a handshake message leaves its record");
        // The order also guarantees that a certificate has been checked before its signature is,
        // and that Finished is never reached without both.
        if (m.type != kOrder[index])
            return tlsRefusal.Set(kTLSUnexpected, "the server's flight is out of order");
        transport.OnHandshakeMessage(false, m.type, m.length);
        if (m.type == kTLSCertificate) {
            if (!transport.CheckCertificate(m.body, m.length))
                return tlsRefusal.Set(kTLSCertificateRefused, "the server's certificate was refused");
        } else if (m.type == kTLSCertificateVerify) {
            // The signature covers the transcript through Certificate, so the digest is taken
            // before this message is added. Finish is called in mid-run here and below, so it must
            // leave the running hash fit for further updates.
            transcript.Finish(transport.verifyTranscript);
            transport.verifyTranscriptLength = size;
            if (!transport.CheckCertificateVerify(m.body, m.length))
                return tlsRefusal.Set(kTLSSignature, "the server's CertificateVerify does not verify");
        } else if (m.type == kTLSFinished) {
            // Checked before the compare, which reads `size` bytes from the body whatever the
            // message's own length is.
            if (m.length != size)
                return tlsRefusal.Set(kTLSFinishedWrong, "the server's Finished has a wrong length");
            u8 key[kTLS13MaxSecret], digest[kTLS13MaxSecret], expected[kTLS13MaxSecret];
            transcript.Finish(digest);
            // The MAC key is expanded from the server's handshake secret with the label
            // "finished"; the expected value is the HMAC under it of the transcript through
            // CertificateVerify.
            bool ok = TLS13ExpandLabel(transcript, serverSecret, 0, 0, "finished", key) &&
                      transcript.Hmac(digest, size, key, size, expected) && CtEqual(expected, m.body, size);
            CryptoWipe(key, sizeof key);
            CryptoWipe(expected, sizeof expected);
            if (!ok)
                return tlsRefusal.Set(kTLSFinishedWrong, "the server's Finished does not match");
            // The handshake keys end with this message, and bytes behind it in the same record
            // would otherwise be dropped unread.
            if (at != record.length)
                return tlsRefusal.Set(kTLSUnexpected, "the server's Finished is not the last of its record");
        }
        // Added only after the message has been checked, since CertificateVerify and Finished each
        // cover what came before them and not themselves.
        transcript.Update(m.message, kTLSHandshakeHeader + m.length);
    }
    return true;
}

// Runs the key schedule in step with the transcript: handshake keys after the two hellos, then the
// server's flight, the client's Finished, and last the application keys. The handshake keys live
// in local states; the session's own states are keyed only at the end.
bool cTLSSession::Handshake13(sTLSKeyMaterial& keys, const _typebuf<u8>& serverHello, const _typebuf<u8>& clientHello)
{
    if (!X25519Shared(keys.shared, keys.serverPublic, keys.clientPrivate))
        return tlsRefusal.Set(kTLSKeyShare, "the server's key share gives no shared secret");
    sTLSHashCtx transcript;
    if (!transcript.Init(cipherSuite))
        return tlsRefusal.Set(kTLSSuite, "the server chose a suite this client did not offer for TLS 1.3");
    // The transcript covers handshake messages without record headers. The ClientHello buffer
    // starts with one, which is skipped; serverHello was read without it.
    transcript.Update(clientHello.data + kTLSRecordHeader, (u32)clientHello.count - kTLSRecordHeader);
    transcript.Update(serverHello.data, (u32)serverHello.count);
    sTLS13HandshakeKeys handshakeKeys;
    sTLSGcmState receive, send;
    // keys.secret is carried from this call to TLS13DeriveApplicationKeys further down, so nothing
    // in between may change it. The client receives with the server's key and sends with its own.
    if (!TLS13DeriveHandshakeKeys(transcript, &handshakeKeys, keys.shared, keys.secret) ||
        !TLSGcmSetKey(&receive, &handshakeKeys, false) || !TLSGcmSetKey(&send, &handshakeKeys, true))
        return tlsRefusal.Set(kTLSKeys, "the handshake keys cannot be made");
    if (!ReadServerFlight13(receive, handshakeKeys.serverSecret, transcript))
        return false;
    if (transport.Send(kChangeCipherSpecRecord, sizeof kChangeCipherSpecRecord) != (i32)sizeof kChangeCipherSpecRecord)
        return tlsRefusal.Set(kTLSSendFailed, "the change_cipher_spec did not go out");

    // The client's Finished over the transcript through the server's.
    const u32 size = transcript.DigestSize();
    u8 digest[kTLS13MaxSecret], key[kTLS13MaxSecret];
    // The extra byte holds the content type that TLS 1.3 encrypts behind the content. With a
    // 32-byte hash the plaintext is 4 + 32 + 1 = 37 bytes.
    u8 finished[kTLSHandshakeHeader + kTLS13MaxSecret + 1];
    transcript.Finish(digest);
    finished[0] = kTLSFinished;
    finished[1] = 0;
    finished[2] = 0;
    finished[3] = (u8)size;
    bool ok = TLS13ExpandLabel(transcript, handshakeKeys.clientSecret, 0, 0, "finished", key) &&
              transcript.Hmac(digest, size, key, size, finished + kTLSHandshakeHeader);
    finished[kTLSHandshakeHeader + size] = kTLSHandshake;
    ok = ok && WriteGcmRecord(0, finished, kTLSHandshakeHeader + size + 1, send);
    CryptoWipe(key, sizeof key);
    CryptoWipe(finished, sizeof finished);
    // A refusal already recorded stands, as it is closer to the cause than the general one set
    // here.
    if (!ok)
        return tlsRefusal.Refused() ? false : tlsRefusal.Set(kTLSKeys, "the client's Finished cannot be made");
    transport.OnHandshakeMessage(true, kTLSFinished, size);

    sTLS13HandshakeKeys applicationKeys;
    // The application keys cover the transcript through the server's Finished, so the client's
    // Finished is deliberately not added before this call.
    if (!TLS13DeriveApplicationKeys(transcript, &applicationKeys, keys.secret) ||
        !TLSGcmSetKey(&recvProtection, &applicationKeys, false) ||
        !TLSGcmSetKey(&sendProtection, &applicationKeys, true)) {
        // One direction may have been keyed before the other failed, so both are wiped.
        recvProtection.Wipe();
        sendProtection.Wipe();
        return tlsRefusal.Set(kTLSKeys, "the application keys cannot be made");
    }
    // Sequence numbers start again at 0 under the new keys. The mode is set last, when both
    // directions are ready.
    sendSequence = 0;
    recvSequence = 0;
    tlsMode = kTLSMode13;
    return true;
}

// Runs the ECDHE-RSA handshake: the server's plaintext messages, the client's key exchange, the
// key derivation, then a protected Finished each way. The transcript here is SHA-256 for both
// suites and is fed by whole records as they arrive, where the TLS 1.3 branch feeds it message by
// message.
bool cTLSSession::Handshake12(sTLSKeyMaterial& keys, const _typebuf<u8>& serverHello, const _typebuf<u8>& clientHello)
{
    // The suite decides the form of every message that follows.
    if (cipherSuite != kTLSEcdheRsaAes128CbcSha && cipherSuite != kTLSEcdheRsaAes256CbcSha)
        return tlsRefusal.Set(kTLSSuite, "the server chose a suite this client did not offer for TLS 1.2");
    const u32 keyBytes = cipherSuite == kTLSEcdheRsaAes128CbcSha ? 16 : 32;
    sSHA256Ctx transcript;
    SHA256Init(&transcript);
    SHA256Update(&transcript, clientHello.data + kTLSRecordHeader, (u32)clientHello.count - kTLSRecordHeader);
    // The whole record is hashed, including messages that follow the ServerHello in it, so the
    // loop below must not hash those again.
    SHA256Update(&transcript, serverHello.data, (u32)serverHello.count);

    // The messages after the ServerHello, in their order, each within one
    // record.
    _typebuf<u8> record;
    const u8* data = serverHello.data;
    u32 count = (u32)serverHello.count;
    // Reading starts right behind the ServerHello. If it filled its record, `at` equals `count`
    // and the first pass fetches a new one.
    u32 at = kTLSHandshakeHeader + LoadBE24(serverHello.data + 1);
    static const u8 kOrder[3] = {kTLSCertificate, kTLSServerKeyExchange, kTLSServerHelloDone};
    for (int index = 0; index < 3; ++index) {
        if (at == count) {
            u8 type = 0;
            if (!ReadPlainRecord(record, &type))
                return false;
            if (type != kTLSHandshake || record.count == 0)
                return tlsRefusal.Set(kTLSUnexpected, "the server sent a record other than handshake");
            SHA256Update(&transcript, record.data, (u32)record.count);
            data = record.data;
            count = (u32)record.count;
            at = 0;
        }
        sMessage m;
        if (!NextMessage(data, count, at, &m))
            return tlsRefusal.Set(kTLSMessage, "a handshake message leaves its record");
        if (m.type != kOrder[index])
            return tlsRefusal.Set(kTLSUnexpected, "the server's messages are out of order");
        transport.OnHandshakeMessage(false, m.type, m.length);
        if (m.type == kTLSCertificate) {
            if (m.length == 0 || !transport.CheckCertificate(m.body, m.length))
                return tlsRefusal.Set(kTLSCertificateRefused, "the server's certificate was refused");
        } else if (m.type == kTLSServerKeyExchange) {
            // Named curve x25519 and a 32-byte point, then the signature over
            // both randoms and those 36 bytes.
            const u8* p = m.body;
            // The first 40 bytes are curve type (1), curve (2), point length (1), point (32),
            // signature scheme (2) and signature length (2). The test demands more than 40, so an
            // empty signature is refused too.
            if (m.length <= 40 || p[0] != 3 || LoadBE16(p + 1) != 0x001D || p[3] != 32)
                return tlsRefusal.Set(kTLSKeyShare, "the ServerKeyExchange holds no x25519 key");
            const u16 scheme = LoadBE16(p + 36);
            const u32 signatureLength = LoadBE16(p + 38);
            if (signatureLength != m.length - 40)
                return tlsRefusal.Set(kTLSMessage, "the ServerKeyExchange signature does not fill it");
            u8 signed_[64 + 36];
            memcpy(signed_, keys.clientRandom, 32);
            memcpy(signed_ + 32, keys.serverRandom, 32);
            memcpy(signed_ + 64, p, 36);
            // The randoms tie the signature to this connection, so a key exchange recorded from
            // another one does not verify. ServerKey() is asked for only after the fixed order has
            // put the certificate check first.
            if (!VerifyTLSSignature(scheme, transport.ServerKey(), signed_, sizeof signed_, p + 40, signatureLength))
                return tlsRefusal.Set(kTLSSignature, "the ServerKeyExchange signature does not verify");
            // The server's key is taken over only once its signature has verified.
            memcpy(keys.serverPublic, p + 4, 32);
        }
    }

    // ClientKeyExchange and change_cipher_spec, unprotected.
    u8 exchange[42] = {0x16, 0x03, 0x03, 0x00, 0x25, 0x10, 0x00, 0x00, 0x21, 0x20};
    memcpy(exchange + 10, keys.clientPublic, 32);
    if (transport.Send(exchange, sizeof exchange) != (i32)sizeof exchange)
        return tlsRefusal.Set(kTLSSendFailed, "the ClientKeyExchange did not go out");
    transport.OnHandshakeMessage(true, kTLSClientKeyExchange, 33);
    SHA256Update(&transcript, exchange + kTLSRecordHeader, sizeof exchange - kTLSRecordHeader);
    if (transport.Send(kChangeCipherSpecRecord, sizeof kChangeCipherSpecRecord) != (i32)sizeof kChangeCipherSpecRecord)
        return tlsRefusal.Set(kTLSSendFailed, "the change_cipher_spec did not go out");

    if (!X25519Shared(keys.shared, keys.serverPublic, keys.clientPrivate))
        return tlsRefusal.Set(kTLSKeyShare, "the server's key gives no shared secret");
    u8 seed[64];
    memcpy(seed, keys.clientRandom, 32);
    memcpy(seed + 32, keys.serverRandom, 32);
    bool ok = TLS12PRF(keys.shared, 32, "master secret", seed, 64, keys.secret, kTLS12MasterSecret);
    // The key expansion takes the randoms in the opposite order to the master secret: server
    // first, then client. Both sides must agree on this or no record opens.
    memcpy(seed, keys.serverRandom, 32);
    memcpy(seed + 32, keys.clientRandom, 32);
    u8 block[kTLS12KeyBlock];
    ok = ok && TLS12PRF(keys.secret, kTLS12MasterSecret, "key expansion", seed, 64, block, kTLS12KeyBlock);
    // Both pointers are null when the PRF failed, and the nothrow form gives null when memory runs
    // out; the test of both before SetKey covers either case.
    cAESCipher* sendAes = ok ? new (std::nothrow) cAESCipher : 0;
    cAESCipher* recvAes = ok ? new (std::nothrow) cAESCipher : 0;
    sendCipher.SetCipher(sendAes);
    recvCipher.SetCipher(recvAes);
    // The block holds two 20-byte MAC keys, then the client's and the server's AES keys. For
    // AES-128 these lie at 40 and 56, for AES-256 at 40 and 72, so the block must have at least
    // 104 bytes.
    ok = ok && sendAes && recvAes && sendAes->SetKey(block + 40, keyBytes * 8) &&
         recvAes->SetKey(block + 40 + keyBytes, keyBytes * 8);
    memcpy(clientMacKey, block, kTLS12MacKey);
    memcpy(serverMacKey, block + kTLS12MacKey, kTLS12MacKey);
    CryptoWipe(block, sizeof block);
    if (!ok)
        return tlsRefusal.Set(kTLSKeys, "the TLS 1.2 keys cannot be made");

    // The client's Finished, the first protected record.
    u8 digest[kSHA256DigestSize];
    // SHA256Final ends a context, so the digest is taken from a copy and the transcript can go on
    // to the server's Finished.
    sSHA256Ctx copy = transcript;
    SHA256Final(&copy, digest);
    u8 finished[kTLSHandshakeHeader + kTLS12VerifyData] = {kTLSFinished, 0, 0, kTLS12VerifyData};
    if (!TLS12PRF(keys.secret, kTLS12MasterSecret, "client finished", digest, sizeof digest,
                  finished + kTLSHandshakeHeader, kTLS12VerifyData))
        return tlsRefusal.Set(kTLSKeys, "the client's Finished cannot be made");
    // The server's Finished covers the client's, so it enters the transcript in its plain form,
    // before encryption.
    SHA256Update(&transcript, finished, sizeof finished);
    sendSequence = 0;
    recvSequence = 0;
    ok = WriteCbcRecord(0, finished, sizeof finished, kTLSHandshake);
    CryptoWipe(finished, sizeof finished);
    if (!ok)
        return false;
    transport.OnHandshakeMessage(true, kTLSFinished, kTLS12VerifyData);
    // The Finished used sequence 0, so the next record sent under these keys is number 1.
    sendSequence = 1;

    // Up to the server's change_cipher_spec: a NewSessionTicket is kept,
    // and every handshake message enters the transcript its Finished
    // covers.
    for (;;) {
        u8 type = 0;
        if (!ReadPlainRecord(record, &type))
            return false;
        // An empty record is refused before its first byte is read below.
        if (record.count == 0)
            return tlsRefusal.Set(kTLSUnexpected, "the server sent an empty record");
        if (type == kTLSChangeCipherSpec) {
            if (record.count != 1 || record.data[0] != 1)
                return tlsRefusal.Set(kTLSUnexpected, "the server's change_cipher_spec is malformed");
            break;
        }
        if (type != kTLSHandshake)
            return tlsRefusal.Set(kTLSUnexpected, "the server sent a record other than handshake");
        SHA256Update(&transcript, record.data, (u32)record.count);
        if (record.data[0] == kTLSNewSessionTicket) {
            // The length is read from bytes 1 to 3, so a record shorter than a header is reported
            // as 0.
            transport.OnHandshakeMessage(false, kTLSNewSessionTicket,
                                         record.count >= 4 ? LoadBE24(record.data + 1) : 0);
            if (!sessionTicket.ResizeByteBuffer(record.count))
                return tlsRefusal.Set(kTLSNoMemory, "no memory for the session ticket");
            // The ticket is stored with its handshake header, as received.
            memcpy(sessionTicket.data, record.data, (size_t)record.count);
        }
    }

    // The server's Finished under the new keys.
    tlsMode = kTLSMode12;
    SHA256Final(&transcript, digest);
    u8 expected[kTLSHandshakeHeader + kTLS12VerifyData] = {kTLSFinished, 0, 0, kTLS12VerifyData};
    ok = TLS12PRF(keys.secret, kTLS12MasterSecret, "server finished", digest, sizeof digest,
                  expected + kTLSHandshakeHeader, kTLS12VerifyData);
    sTLSPlain got;
    if (!ReadCbcRecord(0, &got)) {
        CryptoWipe(expected, sizeof expected);
        tlsMode = kTLSModeNone;
        return false;
    }
    // A failed PRF is caught here too, before `expected` is compared. The length test comes ahead
    // of CtEqual, which reads the full size of `expected` from got.data.
    ok = ok && got.type == kTLSHandshake && got.length == sizeof expected &&
         CtEqual(got.data, expected, sizeof expected);
    CryptoWipe(expected, sizeof expected);
    if (!ok) {
        tlsMode = kTLSModeNone;
        return tlsRefusal.Set(kTLSFinishedWrong, "the server's Finished does not match");
    }
    transport.OnHandshakeMessage(false, kTLSFinished, kTLS12VerifyData);
    // The server's Finished was record 0 in its direction, so the next one expected is number 1.
    recvSequence = 1;
    return true;
}
