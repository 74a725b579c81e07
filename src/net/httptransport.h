// cHttpTransport: the client end of one HTTP connection, plain or under
// TLS 1.3 or TLS 1.2. It overrides the socket's Send, Recv and Connect so
// that the request writer and the response parser above it move plain
// bytes whatever the protection; the TLS record layer (tls/record.cpp) and
// handshake (tls/handshake.cpp) are members working on its fields. Perform sends one request and reads its reply,
// keeping the connection for the next request only when the reply ended
// exactly where its framing said and the server left the connection open
// and quiet. No redirect is followed and no proxy is used. Why a Perform
// failed is recorded as the step that failed, beside the socket's own
// reason.
#ifndef KV_NET_HTTPTRANSPORT_H
#define KV_NET_HTTPTRANSPORT_H

#include "httprequest.h"
#include "httpresponse.h"
#include "net/crypto/aes.h"
#include "net/crypto/blockmodes.h"
#include "net/crypto/rsa.h"
#include "net/crypto/sha2.h"
#include "tcpsocket.h"
#include "tls/gcmstate.h"
#include "tls/hashctx.h"
#include "tls/keymaterial.h"

enum {
    kHttpConnectTimeoutMs = 20000,
    kHttpIoTimeoutMs = 30000,
    kTLSMaxRecordData = 16384,
};

// Record protection in force.
enum {
    kTLSModeNone = 0,
    kTLSMode12 = 1, // AES-CBC with HMAC-SHA1
    kTLSMode13 = 2, // AES-GCM
};

enum { kTLSNoSuite = 0xFFFF };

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

// A record as the readers hand it on: its content in the transport's
// record buffer and its content type.
struct sTLSPlain {
    u8* data;
    u32 length;
    u8 type;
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
    const sRefusal& GetTLSRefusal() const { return tlsRefusal; }

    // Called for each handshake message sent (sent set) or received, with
    // its type and body length; the transport itself does nothing.
    virtual void OnHandshakeMessage(bool sent, u32 type, u32 length);

    // ---- handshake (tls/handshake.cpp)
    // The client side of the TLS handshake on the connected socket.
    bool Handshake();
    // Builds the ClientHello record for the recorded host into record and
    // sends it in one send.
    bool SendClientHello(const u8* publicKey, u8* clientRandom, _typebuf<u8>& record);
    // Reads the ServerHello record (kept in serverHello) and, for TLS 1.3,
    // the change_cipher_spec after it; tls12 says which version was chosen.
    bool ReadServerHello(u8* serverKeyShare, u8* serverRandom, _typebuf<u8>& serverHello, bool* tls12);
    bool Handshake12(sTLSKeyMaterial& keys, const _typebuf<u8>& serverHello, const _typebuf<u8>& clientHello);
    bool Handshake13(sTLSKeyMaterial& keys, const _typebuf<u8>& serverHello, const _typebuf<u8>& clientHello);
    // The TLS 1.3 server flight from EncryptedExtensions to Finished under
    // the handshake keys, feeding the transcript.
    bool ReadServerFlight13(const sTLSGcmState& state, const u8* serverSecret, sTLSHashCtx& transcript);

    // ---- record layer (tls/record.cpp)
    // length bytes of the connection, taken from the wire buffer, which is
    // refilled by one socket receive as large as the buffer whenever it
    // is empty, until length bytes came or a receive answered 0; the count.
    i32 RecvBytes(u8* buffer, i32 length);
    // An unprotected TLS 1.2 record into out, at most 16384 bytes.
    bool ReadPlainRecord(_typebuf<u8>& out, u8* contentType);
    bool WriteCbcRecord(u64 sequence, const u8* content, u32 n, u8 contentType);
    // The inner plaintext (content and its type byte), m bytes.
    bool WriteGcmRecord(u64 sequence, const u8* inner, u32 m, const sTLSGcmState& state);
    // One protected record of application data: the content with its
    // content type byte appended.
    bool WriteRecord(const u8* content, i64 length);
    bool ReadCbcRecord(u64 sequence, sTLSPlain* out);
    bool ReadGcmRecord(u64 sequence, const sTLSGcmState& state, sTLSPlain* out);
    // The next record under the installed protection.
    bool ReadRecord(sTLSPlain* out);

    _guardchar<char> host;
    u32 port;
    u32 tlsMode;
    u8 useTLS;
    u32 cipherSuite;
    sTLSGcmState recvProtection;
    sTLSGcmState sendProtection;
    u64 sendSequence;
    u64 recvSequence;
    _typebuf<u8> sendBuffer;
    // The protected record being read: the buffer holds one record (made
    // once at the largest size a peer may send) and is decrypted in place;
    // receivedPosition .. receivedEnd is application data not handed out.
    _typebuf<u8> received;
    i64 receivedPosition;
    i64 receivedEnd;
    // Bytes received from the socket and not yet taken by the record layer
    // (wirePosition .. wireEnd): one receive brings several records.
    _typebuf<u8> wire;
    i64 wirePosition;
    i64 wireEnd;
    // The record being written (made once at the largest record sent).
    _typebuf<u8> recordOut;
    _typebuf<u8> sessionTicket;
    cBlockCBC sendCipher;
    cBlockCBC recvCipher;
    u8 clientMacKey[20];
    u8 serverMacKey[20];
    // The version the ServerHello chose: 0x0304, 0x0303, or 0.
    u16 tlsVersion;
    // A record failed: the connection is not used further.
    u8 tlsFailed;
    // The data ended (an alert, or a message that ends it).
    u8 tlsEnded;
    // The server's close_notify alert ended the data.
    u8 tlsCloseNotify;

    // The last reply left the connection fit for another request.
    u8 reusable;
    sRefusal step;
    sRefusal tlsRefusal;

    // The accepted server certificate's key; cleared by each Connect.
    sRSAPublicKey serverKey;
    u8 serverKeyAccepted;
    // The transcript hash through the Certificate message, which the
    // handshake sets before CheckCertificateVerify.
    u8 verifyTranscript[kSHA512DigestSize];
    u32 verifyTranscriptLength;
    // Why CheckCertificate refused (the path check's reason).
    sRefusal certificateRefusal;

private:
    bool CanReuse(const cHttpRequest* request);
    // Decrypted application data under TLS.
    i32 RecvProtected(void* buffer, i32 length);
    // Wipes and drops every key and buffer of the last connection.
    void ResetTLS();
    // Marks the connection unusable after a failed record and closes it.
    bool FailRecord(i32 code, const char* text);
    // The record buffer, made on first use.
    bool RecordBuffer();
};

#endif
