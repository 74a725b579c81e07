// The wire constants of the TLS client (content and handshake types,
// record limits) and why a handshake or record was refused.
#ifndef KV_NET_TLS_TLSDEFS_H
#define KV_NET_TLS_TLSDEFS_H

#include "base/types.h"

// Record content types.
enum : u8 {
    kTLSChangeCipherSpec = 20,
    kTLSAlert = 21,
    kTLSHandshake = 22,
    kTLSApplicationData = 23,
};

// Handshake message types.
enum : u8 {
    kTLSClientHello = 1,
    kTLSServerHello = 2,
    kTLSNewSessionTicket = 4,
    kTLSEncryptedExtensions = 8,
    kTLSCertificate = 11,
    kTLSServerKeyExchange = 12,
    kTLSServerHelloDone = 14,
    kTLSCertificateVerify = 15,
    kTLSClientKeyExchange = 16,
    kTLSFinished = 20,
};

// Alert descriptions a refusal names.
enum : u8 {
    kTLSAlertHandshakeFailure = 40,
    kTLSAlertProtocolVersion = 70,
};

enum {
    kTLSMaxPlaintext = 16384,
    // Unprotected records and TLS 1.3 ciphertexts may exceed the plaintext
    // limit by this much at most (RFC 8446 section 5.2).
    kTLS13MaxCiphertext = 16384 + 256,
    kTLSHandshakeHeader = 4,
    // Empty application-data records in a row that are passed over before
    // the stream counts as hostile.
    kTLSMaxEmptyRecords = 32,
};

// Why a handshake or a record was refused (sRefusal codes).
enum {
    kTLSRefusedNone = 0,
    kTLSNoHost,
    kTLSSendFailed,      // a record did not go out whole
    kTLSRecordCut,       // the stream ended inside a record
    kTLSStreamEnd,       // the stream ended between records, without close_notify
    kTLSRecordHeaderBad, // wrong content type or version in a record header
    kTLSRecordLength,    // a record length out of range
    kTLSRecordRefused,   // a protected record failed its tag, MAC or padding
    kTLSUnexpected,      // a record or message other than the one due
    kTLSServerHelloBad,  // a malformed ServerHello
    kTLSVersion,         // no version this client offered, or a downgrade
    kTLSSuite,           // a suite this client did not offer for the version
    kTLSKeyShare,        // no x25519 key share, or one that gives no secret
    kTLSMessage,         // a handshake message that leaves its record or is malformed
    kTLSCertificateRefused,
    kTLSSignature,     // the CertificateVerify or ServerKeyExchange signature
    kTLSFinishedWrong, // the server's Finished does not match
    kTLSKeys,          // keys could not be derived or installed
    kTLSNoMemory,
    kTLSServerAlert, // the server answered the ClientHello with an alert
};

#endif
