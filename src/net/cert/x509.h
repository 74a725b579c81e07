// X.509 certificates (v3; v1 and v2 read too, for trust anchors): the
// fields and extensions that path validation and name matching need, kept
// as pointers into the caller's DER, which must outlive the record.
// Parsing refuses what is not well-formed; whether a certificate may be
// used (its algorithms, key, extensions) is the path check's to decide from
// what the record holds.
#ifndef KV_NET_CERT_X509_H
#define KV_NET_CERT_X509_H

#include "base/growbuf.h"
#include "base/refusal.h"
#include "der.h"
#include "net/crypto/rsa.h"

enum {
    // Extensions of one certificate; more are refused as malformed.
    kX509MaxExtensions = 64,
    // Serial numbers longer than this many bytes are refused.
    kX509MaxSerialBytes = 32,
};

// Refusal codes of X509Parse and of the key and signature look-ups.
enum {
    kX509Malformed = 1,
    kX509Unsupported = 2,
    kX509WeakKey = 3,
};

// keyUsage bits, bit n of the BIT STRING as 1 << n.
enum : u32 {
    kKeyUsageDigitalSignature = 1u << 0,
    kKeyUsageNonRepudiation = 1u << 1,
    kKeyUsageKeyEncipherment = 1u << 2,
    kKeyUsageDataEncipherment = 1u << 3,
    kKeyUsageKeyAgreement = 1u << 4,
    kKeyUsageKeyCertSign = 1u << 5,
    kKeyUsageCrlSign = 1u << 6,
    kKeyUsageEncipherOnly = 1u << 7,
    kKeyUsageDecipherOnly = 1u << 8,
};

// extendedKeyUsage purposes.
enum : u32 {
    kExtKeyUsageServerAuth = 1u << 0,
    kExtKeyUsageClientAuth = 1u << 1,
    kExtKeyUsageCodeSigning = 1u << 2,
    kExtKeyUsageEmailProtection = 1u << 3,
    kExtKeyUsageTimeStamping = 1u << 4,
    kExtKeyUsageOcspSigning = 1u << 5,
    kExtKeyUsageAny = 1u << 6,
    kExtKeyUsageOther = 1u << 7,
};

// The extensions a certificate holds among those read.
enum : u32 {
    kX509HasBasicConstraints = 1u << 0,
    kX509HasKeyUsage = 1u << 1,
    kX509HasExtKeyUsage = 1u << 2,
    kX509HasSubjectAltName = 1u << 3,
    kX509HasSubjectKeyId = 1u << 4,
    kX509HasAuthorityKeyId = 1u << 5,
};

// subjectAltName entry kinds (their context tags).
enum : u8 {
    kAltNameDns = 2,
    kAltNameIp = 7,
};

struct sX509Bytes {
    const u8* data = 0;
    u32 length = 0;

    bool Equals(const sX509Bytes& o) const;
};

struct sX509Certificate {
    sX509Bytes der;    // the whole certificate
    sX509Bytes tbs;    // TBSCertificate with its header: what is signed
    i32 version = 0;   // 1 to 3
    sX509Bytes serial; // INTEGER content, as encoded
    sX509Bytes issuer; // Name elements with their headers
    sX509Bytes subject;
    i64 notBefore = 0; // Unix seconds
    i64 notAfter = 0;

    // subjectPublicKeyInfo: the algorithm's OID content; for rsaEncryption
    // the modulus and exponent magnitudes and the modulus's bits.
    sX509Bytes keyAlgorithm;
    bool rsaKey = false;
    sX509Bytes modulus;
    sX509Bytes exponent;
    u32 keyBits = 0;

    // The signature algorithm's OID content, whether it is one of ours
    // (then scheme says how), and the signature bytes.
    sX509Bytes signatureAlgorithm;
    bool signatureSupported = false;
    sRSAScheme scheme;
    sX509Bytes signature;

    // Content of the extensions' SEQUENCE (empty without extensions).
    sX509Bytes extensions;
    u32 present = 0;
    bool ca = false;
    i32 pathLength = -1; // -1: no constraint
    u32 keyUsage = 0;
    u32 extKeyUsage = 0;
    sX509Bytes extKeyUsageOids; // content of the KeyPurposeId SEQUENCE
    sX509Bytes altNames;        // content of the GeneralNames SEQUENCE
    sX509Bytes subjectKeyId;
    sX509Bytes authorityKeyId; // its keyIdentifier, when it has one
    bool unknownCritical = false;
};

// Parses one certificate that fills exactly length bytes. False (why set
// when given: kX509Malformed) for anything that is not a well-formed
// certificate.
bool X509Parse(const u8* der, u32 length, sX509Certificate* out, sRefusal* why = 0);

// The certificate's RSA key. Refuses (why: kX509Unsupported, kX509WeakKey
// or kX509Malformed) what RSAPublicKeySet refuses and non-RSA keys.
bool X509PublicKey(const sX509Certificate& cert, sRSAPublicKey* key, sRefusal* why = 0);

// A SubjectPublicKeyInfo element read on its own (a "PUBLIC KEY" file):
// for rsaEncryption the modulus and exponent, else rsa cleared.
bool X509ParsePublicKeyInfo(const sDerElement& spki, sX509Bytes* algorithm, bool* rsa, sX509Bytes* modulus,
                            sX509Bytes* exponent);
// An RSAPublicKey SEQUENCE (modulus, exponent) read on its own.
bool X509ParseRSAPublicKey(const u8* der, u32 length, sX509Bytes* modulus, sX509Bytes* exponent);

// True when issuerKey's signature over cert's TBSCertificate verifies
// under cert's signature algorithm (false for an unsupported one).
bool X509SignedBy(const sX509Certificate& cert, const sRSAPublicKey& issuerKey);

// The subjectAltName entries in order: kind (the context tag number) and
// the value's bytes.
class cX509AltNames {
public:
    explicit cX509AltNames(const sX509Certificate& cert) : reader(cert.altNames.data, cert.altNames.length) {}
    bool Next(u8* kind, sX509Bytes* value);

private:
    cDerReader reader;
};

// The OIDs (content bytes) of the critical extensions in order, at most
// max; answers how many.
u32 X509CriticalExtensions(const sX509Certificate& cert, sX509Bytes* oids, u32 max);

// Display texts, zero-terminated in out (which is emptied first):
// "CN=...,O=..." in stored order with multi-valued parts joined by "+"
// and unknown attribute types as OIDs; false when out cannot grow.
bool X509FormatName(const sX509Bytes& name, _growbuf<char>& out);
// "YYYY-MM-DDThh:mm:ssZ" (size at least 32).
void X509FormatTime(i64 seconds, char* out, u32 size);
// "sha256-rsa", "pss-sha384", ... or the dotted OID.
void X509SignatureName(const sX509Certificate& cert, char* out, u32 size);

// Unix seconds of a UTC calendar moment (proleptic Gregorian, any year).
i64 X509CivilToUnix(i64 year, u32 month, u32 day, u32 hour, u32 minute, u32 second);

#endif
