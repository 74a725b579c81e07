// cHttpTransport: the client end of one HTTP connection, plain or under
// TLS. It overrides the socket's Send, Recv and Connect so that the
// request writer and the response parser above it move plain bytes
// whatever the protection. Perform sends one request and reads its reply,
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

    // The client side of the TLS handshake on the connected socket.
    bool Handshake();
    // One protected record of application data: the content with its
    // content type byte appended.
    bool WriteRecord(const u8* content, i64 length);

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
    _typebuf<u8> received;
    i64 receivedPosition;
    _typebuf<u8> sessionTicket;
    cBlockCBC sendCipher;
    cBlockCBC recvCipher;
    u8 clientMacKey[20];
    u8 serverMacKey[20];

    // The last reply left the connection fit for another request.
    u8 reusable;
    sRefusal step;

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
};

#endif
