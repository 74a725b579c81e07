// cHttpTransport: the client end of one HTTP connection, plain or under
// TLS 1.3 or TLS 1.2. It overrides the socket's Send, Recv and Connect so
// that the request writer and the response parser above it move plain
// bytes whatever the protection; the TLS handshake and record layer are a
// cTLSSession it owns (tls/session.h), which holds the keys. Perform sends
// one request and reads its reply, keeping the connection for the next
// request only when the reply ended exactly where its framing said and the
// server left the connection open and quiet. No redirect is followed and
// no proxy is used. Why a Perform failed is recorded as the step that
// failed, beside the socket's own reason.
#ifndef KV_NET_HTTPTRANSPORT_H
#define KV_NET_HTTPTRANSPORT_H

#include "base/ownptr.h"
#include "httprequest.h"
#include "httpresponse.h"
#include "net/crypto/rsa.h"
#include "net/crypto/sha2.h"
#include "tcpsocket.h"
#include "tls/session.h"

enum {
    kHttpConnectTimeoutMs = 20000,
    kHttpIoTimeoutMs = 30000,
};

// The step at which Perform failed.
enum {
    kHttpStepNone = 0,
    kHttpStepNoHost,
    kHttpStepRequest,
    kHttpStepResolve,
    kHttpStepConnect,
    kHttpStepHandshake,
    kHttpStepSend,
    kHttpStepStream,
    kHttpStepReply,
    kHttpStepReplyCut,
    kHttpStepRecord, // a TLS record failed while the reply was read
};

class cHttpTransport : public cTCPClient {
public:
    cHttpTransport();
    ~cHttpTransport() override;

    // Plain: one socket send. Under TLS: records of at most 16384 data
    // bytes; the data bytes of the records written.
    i32 Send(const void* data, i32 length) override;
    // Plain: one socket receive. Under TLS: decrypted application data.
    i32 Recv(void* buffer, i32 length, const sSocketTimeout* timeoutOverride) override;
    // The TCP connect, then for an https request the TLS handshake; a
    // failed handshake closes the socket.
    bool Connect(const u8* address, u16 port, i32 timeoutMs) override;
    // The server's Certificate message body, in the form of the version the
    // recorded suite belongs to (TLS 1.3: 0x13 0x01 and 0x13 0x02),
    // validated for the host against the process-wide trust store. Keeps
    // the accepted leaf's key for the signature checks that follow.
    virtual bool CheckCertificate(const u8* body, i64 length);
    // The TLS 1.3 CertificateVerify body, checked with the kept key over the
    // transcript hash the handshake left in verifyTranscript.
    virtual bool CheckCertificateVerify(const u8* body, i64 length);
    // The key of the certificate CheckCertificate accepted on this
    // connection (for the TLS 1.2 ServerKeyExchange), or null.
    const sRSAPublicKey* ServerKey() const { return serverKeyAccepted ? &serverKey : 0; }

    // Sends the request and parses the reply into the response; true when
    // the request went out and the reply ended in order. With closeAfter
    // the connection is closed afterwards.
    bool Perform(cHttpRequest* request, cHttpResponse* response, bool closeAfter);

    const sRefusal& GetFailedStep() const { return step; }
    // Why the last TLS handshake or record failed (kTLS... codes).
    const sRefusal& GetTLSRefusal() const { return tls ? tls->Refusal() : noSession; }

    // Called for each handshake message sent (sent set) or received, with
    // its type and body length; the transport itself does nothing.
    virtual void OnHandshakeMessage(bool sent, u32 type, u32 length);

    // The TLS session of the connection; null only when there was no
    // memory for it (an https request then fails in the handshake).
    cTLSSession* Session() const { return tls.Get(); }
    // The negotiated version (0x0304, 0x0303, or 0) and suite (its wire
    // bytes read little-endian, or kTLSNoSuite) of the TLS connection.
    u16 TLSVersion() const { return tls ? tls->Version() : 0; }
    u32 CipherSuite() const { return tls ? tls->CipherSuite() : (u32)kTLSNoSuite; }

    // The handshake and the record layer, as the session does them.
    bool Handshake();
    bool SendClientHello(const u8* publicKey, u8* clientRandom, _typebuf<u8>& record)
    {
        return tls && tls->SendClientHello(publicKey, clientRandom, record);
    }
    bool ReadServerHello(u8* serverKeyShare, u8* serverRandom, _typebuf<u8>& serverHello, bool* tls12)
    {
        return tls && tls->ReadServerHello(serverKeyShare, serverRandom, serverHello, tls12);
    }
    bool Handshake12(sTLSKeyMaterial& keys, const _typebuf<u8>& serverHello, const _typebuf<u8>& clientHello)
    {
        return tls && tls->Handshake12(keys, serverHello, clientHello);
    }
    bool Handshake13(sTLSKeyMaterial& keys, const _typebuf<u8>& serverHello, const _typebuf<u8>& clientHello)
    {
        return tls && tls->Handshake13(keys, serverHello, clientHello);
    }
    bool ReadServerFlight13(const sTLSGcmState& state, const u8* serverSecret, sTLSHashCtx& transcript)
    {
        return tls && tls->ReadServerFlight13(state, serverSecret, transcript);
    }
    i32 RecvBytes(u8* buffer, i32 length) { return tls ? tls->RecvBytes(buffer, length) : 0; }
    bool ReadPlainRecord(_typebuf<u8>& out, u8* contentType) { return tls && tls->ReadPlainRecord(out, contentType); }
    bool WriteCbcRecord(u64 sequence, const u8* content, u32 n, u8 contentType)
    {
        return tls && tls->WriteCbcRecord(sequence, content, n, contentType);
    }
    bool WriteGcmRecord(u64 sequence, const u8* inner, u32 m, const sTLSGcmState& state)
    {
        return tls && tls->WriteGcmRecord(sequence, inner, m, state);
    }
    bool WriteRecord(const u8* content, i64 length) { return tls && tls->WriteRecord(content, length); }
    bool ReadCbcRecord(u64 sequence, sTLSPlain* out) { return tls && tls->ReadCbcRecord(sequence, out); }
    bool ReadGcmRecord(u64 sequence, const sTLSGcmState& state, sTLSPlain* out)
    {
        return tls && tls->ReadGcmRecord(sequence, state, out);
    }
    bool ReadRecord(sTLSPlain* out) { return tls && tls->ReadRecord(out); }

    _guardchar<char> host;
    u32 port;
    u8 useTLS;

    // The last reply left the connection fit for another request.
    u8 reusable;
    sRefusal step;

    // The accepted server certificate's key; cleared by each Connect.
    sRSAPublicKey serverKey;
    u8 serverKeyAccepted;
    // The transcript hash through the Certificate message, which the
    // handshake sets before CheckCertificateVerify (a hash, no secret).
    u8 verifyTranscript[kSHA512DigestSize];
    u32 verifyTranscriptLength;
    // Why CheckCertificate refused (the path check's reason).
    sRefusal certificateRefusal;

private:
    bool CanReuse(const cHttpRequest* request);
    bool UnderTLS() const { return tls && tls->Mode() != kTLSModeNone; }
    // Wipes and drops every key and buffer of the last connection.
    void ResetTLS();

    _ownptr<cTLSSession> tls;
    // The refusal reported when the session could not be made.
    sRefusal noSession;
};

#endif
