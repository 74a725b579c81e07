/*
 * Carries HTTP requests over one socket, plain or through a TLS session, and decides whether that
 * socket may serve the next request. Perform serializes the request, keeps or replaces the
 * connection, sends, lets the response parse the reply, and then checks how the stream ended
 * before it trusts the result. Connect adds the handshake, for which the two certificate checks
 * verify the server; they share the accepted key and the transcript hash, which each new
 * connection clears.
 */
#include "httptransport.h"

#include "net/cert/servercheck.h"
#include "net/tls/tlsdefs.h"
#include "socketio.h"

#include <new>
#include <string.h>

cHttpTransport::cHttpTransport()
    : port(0), useTLS(0), reusable(0), serverKeyAccepted(0), verifyTranscript(), verifyTranscriptLength(0)
{
    memset(&serverKey, 0, sizeof serverKey);
    // Without a session plain requests still work, since UnderTLS is then false.
    tls.Reset(new (std::nothrow) cTLSSession(*this));
    if (!tls)
        noSession.Set(kTLSNoMemory, "no memory for the TLS session");
}

cHttpTransport::~cHttpTransport()
{
    ResetTLS();
    Close();
}

void cHttpTransport::ResetTLS()
{
    if (tls)
        tls->Reset();
    serverKeyAccepted = 0;
    verifyTranscriptLength = 0;
    certificateRefusal.Clear();
}

void cHttpTransport::OnHandshakeMessage(bool, u32, u32) {}

bool cHttpTransport::Handshake()
{
    return tls ? tls->Handshake() : false;
}

bool cHttpTransport::Connect(const u8* address, u16 toPort, i32 timeoutMs)
{
    // Done before the socket connects, so a key accepted for an earlier server cannot serve this
    // one.
    ResetTLS();
    if (!cTCPClient::Connect(address, toPort, timeoutMs))
        return false;
    if (!useTLS)
        return true;
    if (Handshake())
        return true;
    Close();
    // Perform finds this step already set and does not replace it with the general connect
    // failure.
    return step.Set(kHttpStepHandshake, "the TLS handshake failed");
}

i32 cHttpTransport::Send(const void* data, i32 length)
{
    // The session's mode decides here, not useTLS, which only says what the request asked for.
    if (!UnderTLS())
        return cTCPSocket::Send(data, length);
    return tls->Send(data, length);
}

i32 cHttpTransport::Recv(void* buffer, i32 length, const sSocketTimeout* timeoutOverride)
{
    if (!UnderTLS())
        return cTCPSocket::Recv(buffer, length, timeoutOverride);
    return tls->Recv(buffer, length);
}

// Perform has already made sure that the request and its host are not null. The socket is probed
// last, once the connection is known to match.
bool cHttpTransport::CanReuse(const cHttpRequest* request)
{
    if (!reusable || !IsOpen())
        return false;
    if (UnderTLS() != (request->tls != 0) || port != request->port)
        return false;
    // Under TLS: nothing of the last record nor of the wire left unread,
    // and the data not ended.
    if (UnderTLS() && (tls->Failed() || tls->Ended() || tls->HasUnread()))
        return false;
    // The comparison is exact, so a host spelled in another case merely gets a new connection.
    if (!host.Get() || strcmp(host.Get(), request->GetHost()) != 0)
        return false;
    // A byte waiting, a close or an error: the server is done with this
    // connection, or it sent what no request asked for.
    return !HasPendingInput();
}

bool cHttpTransport::Perform(cHttpRequest* request, cHttpResponse* response, bool closeAfter)
{
    step.Clear();
    if (!request || !request->GetHost() || !*request->GetHost())
        return step.Set(kHttpStepNoHost, "the request has no host");
    if (!response)
        return step.Set(kHttpStepReply, "no response to read the reply into");
    _typebuf<u8> bytes;
    // Serialized before the connection is touched, so a request that cannot be written leaves a
    // kept connection as it was.
    if (!request->Serialize(bytes) || bytes.count == 0)
        return step.Set(kHttpStepRequest, "the request cannot be written");

    if (IsOpen() && !CanReuse(request))
        Close();
    // Stays 0 on every failure below, so a connection left open by a failed Perform is closed by
    // the next one instead of reused.
    reusable = 0;
    // These must be set before ConnectHost and after CanReuse: Connect reads useTLS,
    // CheckCertificate checks against host, and CanReuse compares with the old values.
    host.Assign(request->GetHost());
    port = request->port;
    useTLS = request->tls;

    if (!IsOpen()) {
        if (!host.Get())
            return step.Set(kHttpStepRequest, "the request cannot be written");
        if (!ConnectHost(host.Get(), (u16)port, kHttpConnectTimeoutMs)) {
            if (!step.Refused()) {
                if (GetRefusal().code == kSockResolve)
                    step.Set(kHttpStepResolve, "the host name cannot be resolved");
                else
                    step.Set(kHttpStepConnect, "the connection cannot be made");
            }
            return false;
        }
    }
    SetRecvTimeout(kHttpIoTimeoutMs);
    SetSendTimeout(kHttpIoTimeoutMs);

    for (i64 sent = 0; sent < bytes.count;) {
        i64 left = bytes.count - sent;
        i32 n = Send(bytes.data + sent, left > 0x7FFFFFFF ? 0x7FFFFFFF : (i32)left);
        // A send may take only part of the bytes, hence the loop; 0 counts as failure, as it would
        // otherwise repeat without end.
        if (n <= 0) {
            if (closeAfter)
                Close();
            return step.Set(kHttpStepSend, "the request could not be sent");
        }
        sent += n;
    }

    cSocketIO stream;
    if (!stream.Attach(this, false)) {
        if (closeAfter)
            Close();
        return step.Set(kHttpStepStream, "the connection is not open");
    }
    bool ok = response->Parse(&stream);
    const bool protectedReply = UnderTLS();
    if (protectedReply && tls->Failed()) {
        // Whatever the parser made of it, a failed record is no reply.
        ok = step.Set(kHttpStepRecord, "a TLS record failed");
    } else if (!ok) {
        // The parser's own reason stays in the response's GetRefusal.
        step.Set(kHttpStepReply, "the reply was refused");
    } else if (response->GetEnd() == kHttpEndStream &&
               (protectedReply ? !tls->CloseNotify() : GetStatus() != kSocketClosed)) {
        // Read to its end, but the end was a failed receive, or under TLS
        // anything but the server's close_notify: the body may be cut
        // short.
        ok = step.Set(kHttpStepReplyCut, "the reply ended without the server's close");
    }
    // A reply cut short has cleared ok by now, and a request sent as HTTP/1.0 never keeps its
    // connection.
    reusable = ok && request->version == kHttp11 && response->AllowsReuse();
    if (closeAfter)
        Close();
    return ok;
}

bool cHttpTransport::CheckCertificate(const u8* body, i64 length)
{
    serverKeyAccepted = 0;
    certificateRefusal.Clear();
    // The offered suites as their wire bytes read little-endian: 0x13 0x01
    // and 0x13 0x02 are TLS 1.3's, 0xC0 0x13 and 0xC0 0x14 TLS 1.2's.
    const u32 suite = CipherSuite();
    const bool tls13 = suite == 0x0113 || suite == 0x0213;
    const bool tls12 = suite == 0x13C0 || suite == 0x14C0;
    if (!tls13 && !tls12)
        return certificateRefusal.Set(kCertUnsupported, "no TLS version was chosen");
    // A TLS handshake message gives its length in three bytes, so 0xFFFFFF is the largest
    // possible.
    if (!body || length < 1 || length > 0xFFFFFF)
        return certificateRefusal.Set(kCertMalformed, "the Certificate message has no body");
    if (!TLSCheckServerCertificate(body, (u32)length, tls13, host.Get(), &serverKey, &certificateRefusal))
        return false;
    // Set only after the check has passed, so ServerKey gives null after any refusal.
    serverKeyAccepted = 1;
    return true;
}

bool cHttpTransport::CheckCertificateVerify(const u8* body, i64 length)
{
    // The body is a two-byte scheme, a two-byte length and a signature of up to 0xFFFF bytes,
    // hence the 4. A transcript length of 0 means that the handshake has left no hash to check
    // against.
    if (!serverKeyAccepted || !body || length < 0 || length > 0xFFFF + 4 || verifyTranscriptLength == 0 ||
        verifyTranscriptLength > sizeof verifyTranscript)
        return false;
    return TLSCheckCertificateVerify(&serverKey, body, (u32)length, verifyTranscript, verifyTranscriptLength);
}
