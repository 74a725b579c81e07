// cTLSSession: the TLS side of one client connection of a cHttpTransport:
// the handshake (tls/handshake.cpp), the record layer (tls/record.cpp) and
// the state both keep, the record keys above all. The keys are private;
// Reset and the destructor wipe them and every record buffer. The session
// moves its bytes through the transport's socket and asks the transport to
// check the server's certificate and signature.
#ifndef KV_NET_TLS_SESSION_H
#define KV_NET_TLS_SESSION_H

#include "base/buffers"
#include "base/ownptr.h"
#include "base/refusal.h"
#include "net/crypto/blockmodes.h"
#include "net/tls/gcmstate.h"
#include "net/tls/hashctx.h"
#include "net/tls/keymaterial.h"

class cHttpTransport;

enum { kTLSMaxRecordData = 16384 };

// Record protection in force.
enum {
    kTLSModeNone = 0,
    kTLSMode12 = 1, // AES-CBC with HMAC-SHA1
    kTLSMode13 = 2, // AES-GCM
};

enum { kTLSNoSuite = 0xFFFF };

// A record as the readers hand it on: its content in the session's record
// buffer and its content type.
struct sTLSPlain {
    u8* data;
    u32 length;
    u8 type;
};

class cTLSSession {
public:
    explicit cTLSSession(cHttpTransport& transport);
    ~cTLSSession();
    cTLSSession(const cTLSSession&) = delete;
    cTLSSession& operator=(const cTLSSession&) = delete;

    // Wipes and drops every key and buffer of the last connection: no
    // protection, no suite, sequence numbers 0.
    void Reset();

    // ---- handshake (tls/handshake.cpp)
    // The client side of the TLS handshake on the transport's connected
    // socket, for the transport's host.
    bool Handshake();
    // Builds the ClientHello record for the host into record and sends it
    // in one send.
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
    // Application data in records of at most 16384 bytes; the data bytes of
    // the records written.
    i32 Send(const void* data, i32 length);
    // Decrypted application data; 0 at the end of the data or on failure.
    i32 Recv(void* buffer, i32 length);

    // Record protection from keys made elsewhere, in force at once with
    // sequence numbers 0: TLS 1.3's two directions (copied; the caller's
    // states wipe themselves), or TLS 1.2's ciphers (keyed) and MAC keys.
    void InstallGcm(const sTLSGcmState& receive, const sTLSGcmState& send);
    void InstallCbc(_ownptr<cBlockCipher> send, _ownptr<cBlockCipher> receive, const u8* clientMac,
                    const u8* serverMac);
    // Records the suite as the ServerHello would (the certificate checks
    // read the form of the version it belongs to).
    void SetCipherSuite(u32 suite) { cipherSuite = suite; }

    u32 Mode() const { return tlsMode; }
    // The suite's wire bytes read little-endian, or kTLSNoSuite.
    u32 CipherSuite() const { return cipherSuite; }
    // The version the ServerHello chose: 0x0304, 0x0303, or 0.
    u16 Version() const { return tlsVersion; }
    // A record failed: the connection is not used further.
    bool Failed() const { return tlsFailed != 0; }
    // The data ended (an alert, or a message that ends it).
    bool Ended() const { return tlsEnded != 0; }
    // The server's close_notify alert ended the data.
    bool CloseNotify() const { return tlsCloseNotify != 0; }
    u64 SendSequence() const { return sendSequence; }
    u64 RecvSequence() const { return recvSequence; }
    // The last NewSessionTicket message (never used to resume).
    const _typebuf<u8>& SessionTicket() const { return sessionTicket; }
    // Decrypted data not handed out, or received bytes not yet taken.
    bool HasUnread() const { return receivedPosition < receivedEnd || wirePosition < wireEnd; }
    // Why the last handshake or record failed (kTLS... codes).
    const sRefusal& Refusal() const { return tlsRefusal; }
    // No key and no record byte is left: what Reset leaves.
    bool HoldsNoSecrets() const;

private:
    // Marks the connection unusable after a failed record and closes it.
    bool FailRecord(i32 code, const char* text);
    // The record buffer, made on first use.
    bool RecordBuffer();

    cHttpTransport& transport;
    u32 tlsMode;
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
    u16 tlsVersion;
    u8 tlsFailed;
    u8 tlsEnded;
    u8 tlsCloseNotify;
    sRefusal tlsRefusal;
    // The text of a refusal that names a number (a server's alert).
    char refusalText[80];
};

#endif
