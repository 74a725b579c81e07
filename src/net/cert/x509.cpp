/*
 * Parses X.509 certificates strictly from DER and offers the questions asked of them later: key,
 * signature, names and display text. X509Parse walks the fields in their encoded order and fills
 * an sX509Certificate whose byte ranges point into the caller's DER, so that buffer must outlive
 * the record. Broken structure makes the parse fail, while a well-formed but unknown algorithm or
 * critical extension is only recorded for the caller to judge. The later functions rely on what
 * the parse has already checked.
 */
#include "x509.h"

#include <stdio.h>
#include <string.h>

namespace {

// The arrays hold only the content bytes of an OID, without tag and length. The macro is variadic
// because the commas between the bytes would otherwise split them into separate arguments.
#define KV_OID(name, ...) const u8 name[] = {__VA_ARGS__}

KV_OID(kOidRsaEncryption, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01);
KV_OID(kOidMgf1, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x08);
KV_OID(kOidRsaPss, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x0a);
KV_OID(kOidSha256Rsa, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x0b);
KV_OID(kOidSha384Rsa, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x0c);
KV_OID(kOidSha512Rsa, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x0d);
KV_OID(kOidSha256, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01);
KV_OID(kOidSha384, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02);
KV_OID(kOidSha512, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03);

KV_OID(kOidSubjectKeyId, 0x55, 0x1d, 0x0e);
KV_OID(kOidKeyUsage, 0x55, 0x1d, 0x0f);
KV_OID(kOidSubjectAltName, 0x55, 0x1d, 0x11);
KV_OID(kOidBasicConstraints, 0x55, 0x1d, 0x13);
KV_OID(kOidAuthorityKeyId, 0x55, 0x1d, 0x23);
KV_OID(kOidExtKeyUsage, 0x55, 0x1d, 0x25);
KV_OID(kOidAnyExtKeyUsage, 0x55, 0x1d, 0x25, 0x00);

// id-kp-serverAuth and its neighbours differ only in the last byte.
KV_OID(kOidKeyPurposePrefix, 0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03);

// N comes from the array itself, so the length cannot disagree with the OID.
template <size_t N>
bool Is(const sDerElement& e, const u8 (&oid)[N])
{
    return DerOidIs(e, oid, (u32)N);
}

sX509Bytes Bytes(const u8* p, u32 n)
{
    sX509Bytes b;
    b.data = p;
    b.length = n;
    return b;
}

// Tag and length included. The signature covers the encoded TBSCertificate with its header, and
// X509FormatName expects a name to begin with its SEQUENCE header.
sX509Bytes Whole(const sDerElement& e)
{
    return Bytes(e.header, e.WholeLength());
}

sX509Bytes Content(const sDerElement& e)
{
    return Bytes(e.content, e.length);
}

// The extension's value is exactly one element.
bool Single(const sDerElement& value, sDerElement* out)
{
    cDerReader r(value);
    return r.Next(out) && r.AtEnd();
}

// No check for overflow: the callers pass at most four digits.
bool Digits(const u8* p, u32 n, u32* out)
{
    u32 v = 0;
    for (u32 i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return false;
        v = v * 10 + (p[i] - '0');
    }
    *out = v;
    return true;
}

bool LeapYear(u32 y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// UTCTime "YYMMDDhhmmssZ" (years below 50 are 20YY) or GeneralizedTime
// "YYYYMMDDhhmmssZ": the only forms DER allows for certificates.
bool ParseTime(const sDerElement& e, i64* out)
{
    const u8* p = e.content;
    u32 year;
    if (e.tag == kDerUtcTime && e.length == 13) {
        if (!Digits(p, 2, &year))
            return false;
        // "491231235959Z" is in 2049 and "500101000000Z" in 1950.
        year += year < 50 ? 2000 : 1900;
        p += 2;
    } else if (e.tag == kDerGeneralizedTime && e.length == 15) {
        if (!Digits(p, 4, &year))
            return false;
        p += 4;
    } else {
        return false;
    }
    // Both forms now have eleven characters left, ten digits and the "Z", so p[10] is the last
    // byte. Together with the fixed lengths this shuts out fractions of a second and time zone
    // offsets.
    u32 month, day, hour, minute, second;
    if (!Digits(p, 2, &month) || !Digits(p + 2, 2, &day) || !Digits(p + 4, 2, &hour) || !Digits(p + 6, 2, &minute) ||
        !Digits(p + 8, 2, &second) || p[10] != 'Z')
        return false;
    static const u8 kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked before it serves as an index into kDays. A leap second (60) is refused.
    if (month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59 || day < 1)
        return false;
    // 29 February passes for 2000, which 400 divides, and fails for 2100.
    if (day > kDays[month - 1] + (month == 2 && LeapYear(year) ? 1u : 0u))
        return false;
    *out = X509CivilToUnix(year, month, day, hour, minute, second);
    return true;
}

// Name ::= SEQUENCE OF SET (non-empty) OF SEQUENCE { OID, value }.
bool ValidName(const sDerElement& name)
{
    // A name without any SET is accepted, as a subject may be empty when the names stand in
    // subjectAltName; a SET without an attribute is not. The tag of the value is left open.
    cDerReader r(name);
    while (!r.AtEnd()) {
        sDerElement rdn, atv, type, value;
        if (!r.Expect(kDerSet, &rdn) || rdn.length == 0)
            return false;
        cDerReader a(rdn);
        while (!a.AtEnd()) {
            if (!a.Expect(kDerSequence, &atv))
                return false;
            cDerReader v(atv);
            if (!v.Expect(kDerOid, &type) || !DerOidValid(type) || !v.Next(&value) || !v.AtEnd())
                return false;
        }
    }
    return true;
}

// AlgorithmIdentifier { OID, optional parameters }.
bool ReadAlgorithm(const sDerElement& alg, sDerElement* oid, sDerElement* params, bool* hasParams)
{
    // params is filled only when hasParams comes back true, so callers must look at the flag
    // first, as NullOrAbsent does.
    cDerReader r(alg);
    if (alg.tag != kDerSequence || !r.Expect(kDerOid, oid) || !DerOidValid(*oid))
        return false;
    *hasParams = !r.AtEnd();
    if (*hasParams && !r.Next(params))
        return false;
    return r.AtEnd();
}

bool NullOrAbsent(const sDerElement& params, bool hasParams)
{
    return !hasParams || (params.tag == kDerNull && params.length == 0);
}

// A hash AlgorithmIdentifier: false when malformed; hash stays none for a
// hash we do not use.
bool ReadHash(const sDerElement& alg, u8* hash)
{
    sDerElement oid, params;
    bool hasParams;
    if (!ReadAlgorithm(alg, &oid, &params, &hasParams))
        return false;
    *hash = kRSAHashNone;
    if (Is(oid, kOidSha256) || Is(oid, kOidSha384) || Is(oid, kOidSha512)) {
        if (!NullOrAbsent(params, hasParams))
            return false;
        *hash = Is(oid, kOidSha256) ? kRSAHashSHA256 : Is(oid, kOidSha384) ? kRSAHashSHA384 : kRSAHashSHA512;
    }
    return true;
}

// [n] EXPLICIT around exactly one element.
bool Explicit(const sDerElement& tagged, sDerElement* inner)
{
    return Single(tagged, inner);
}

// RSASSA-PSS-params; the defaults (SHA-1, MGF1 with SHA-1, salt 20,
// trailer 1) are read as such, and SHA-1 is not ours.
bool ReadPssParams(const sDerElement& params, bool* supported, sRSAScheme* scheme)
{
    if (params.tag != kDerSequence)
        return false;
    cDerReader r(params);
    sDerElement e, inner;
    bool present;
    // Both hashes start as none. A field left out means SHA-1 by default, so it leaves none
    // standing and the scheme ends up unsupported, though not malformed. An empty parameter
    // SEQUENCE therefore parses, with supported false.
    u8 hash = kRSAHashNone, mgfHash = kRSAHashNone;
    i64 salt = 20;
    // The four fields are asked for in tag order and nothing may remain after the last, so an
    // unknown field makes the parameters malformed.
    if (!r.Optional(DerContextTag(0, true), &e, &present))
        return false;
    if (present) {
        if (!Explicit(e, &inner) || !ReadHash(inner, &hash))
            return false;
    }
    if (!r.Optional(DerContextTag(1, true), &e, &present))
        return false;
    if (present) {
        sDerElement alg, oid, mgfParams;
        bool hasParams;
        if (!Explicit(e, &alg) || !ReadAlgorithm(alg, &oid, &mgfParams, &hasParams))
            return false;
        // Another mask function leaves mgfHash at none, which counts as unsupported and not as an
        // error.
        if (Is(oid, kOidMgf1)) {
            if (!hasParams || !ReadHash(mgfParams, &mgfHash))
                return false;
        }
    }
    if (!r.Optional(DerContextTag(2, true), &e, &present))
        return false;
    if (present && (!Explicit(e, &inner) || !DerSmallInteger(inner, kBigMaxBytes, &salt)))
        return false;
    if (!r.Optional(DerContextTag(3, true), &e, &present))
        return false;
    i64 trailer = 1;
    if (present && (!Explicit(e, &inner) || !DerSmallInteger(inner, 255, &trailer)))
        return false;
    if (!r.AtEnd())
        return false;
    *supported = hash != kRSAHashNone && mgfHash != kRSAHashNone && trailer == 1;
    scheme->padding = kRSAPadPSS;
    scheme->hash = hash;
    scheme->mgfHash = mgfHash;
    scheme->saltLength = (i32)salt;
    return true;
}

// Returns false only for a malformed identifier. An unknown algorithm returns true with
// signatureSupported false: the certificate can still be read and shown, but X509SignedBy will not
// accept its signature.
bool ReadSignatureAlgorithm(const sDerElement& alg, sX509Certificate* out)
{
    sDerElement oid, params;
    bool hasParams;
    if (!ReadAlgorithm(alg, &oid, &params, &hasParams))
        return false;
    out->signatureAlgorithm = Content(oid);
    out->signatureSupported = false;
    if (Is(oid, kOidSha256Rsa) || Is(oid, kOidSha384Rsa) || Is(oid, kOidSha512Rsa)) {
        if (!NullOrAbsent(params, hasParams))
            return false;
        out->scheme.padding = kRSAPadPKCS1;
        out->scheme.hash = Is(oid, kOidSha256Rsa)   ? kRSAHashSHA256
                           : Is(oid, kOidSha384Rsa) ? kRSAHashSHA384
                                                    : kRSAHashSHA512;
        out->signatureSupported = true;
        return true;
    }
    // PSS has no usable form without parameters, since they carry the hash.
    if (Is(oid, kOidRsaPss))
        return hasParams && ReadPssParams(params, &out->signatureSupported, &out->scheme);
    return true;
}

bool ReadBasicConstraints(const sDerElement& v, sX509Certificate* out)
{
    if (v.tag != kDerSequence)
        return false;
    cDerReader r(v);
    sDerElement e;
    bool present;
    // Both fields are optional. What is absent keeps the value X509Parse gave it when it reset the
    // record, so nothing is cleared here.
    if (!r.Optional(kDerBoolean, &e, &present))
        return false;
    if (present && !DerBooleanValue(e, &out->ca))
        return false;
    if (!r.Optional(kDerInteger, &e, &present))
        return false;
    if (present) {
        i64 n;
        // The bound is the largest i32, so the cast below keeps the value.
        if (!DerSmallInteger(e, 0x7fffffff, &n))
            return false;
        out->pathLength = (i32)n;
    }
    return r.AtEnd();
}

bool ReadKeyUsage(const sDerElement& v, u32* usage)
{
    const u8* bits;
    u32 n, unused;
    if (!DerBitStringValue(v, &bits, &n, &unused))
        return false;
    *usage = 0;
    // A BIT STRING counts from the top bit of its first byte, usage from the lowest bit. The byte
    // 0x06 has string bits 5 and 6 set and becomes 0x20 | 0x40 = 0x60. The ninth bit lies in a
    // second byte, which is read only if it is there.
    for (u32 i = 0; i < 9 && i < n * 8; ++i)
        if (bits[i / 8] & (0x80 >> (i % 8)))
            *usage |= 1u << i;
    return true;
}

bool ReadExtKeyUsage(const sDerElement& v, u32* usage)
{
    // An empty list is malformed, so a present extension yields at least one usage bit.
    if (v.tag != kDerSequence || v.length == 0)
        return false;
    cDerReader r(v);
    *usage = 0;
    while (!r.AtEnd()) {
        sDerElement oid;
        if (!r.Expect(kDerOid, &oid) || !DerOidValid(oid))
            return false;
        const u32 prefix = sizeof kOidKeyPurposePrefix;
        if (Is(oid, kOidAnyExtKeyUsage)) {
            *usage |= kExtKeyUsageAny;
        } else if (oid.length == prefix + 1 && memcmp(oid.content, kOidKeyPurposePrefix, prefix) == 0) {
            switch (oid.content[prefix]) {
            case 1:
                *usage |= kExtKeyUsageServerAuth;
                break;
            case 2:
                *usage |= kExtKeyUsageClientAuth;
                break;
            case 3:
                *usage |= kExtKeyUsageCodeSigning;
                break;
            case 4:
                *usage |= kExtKeyUsageEmailProtection;
                break;
            case 8:
                *usage |= kExtKeyUsageTimeStamping;
                break;
            case 9:
                *usage |= kExtKeyUsageOcspSigning;
                break;
            default:
                *usage |= kExtKeyUsageOther;
                break;
            }
        } else {
            *usage |= kExtKeyUsageOther;
        }
    }
    return true;
}

// GeneralNames: a non-empty SEQUENCE of context-tagged entries [0] to [8];
// iPAddress entries are 4 or 16 bytes.
bool ReadAltNames(const sDerElement& v, sX509Bytes* out)
{
    if (v.tag != kDerSequence || v.length == 0)
        return false;
    cDerReader r(v);
    while (!r.AtEnd()) {
        sDerElement e;
        // The top two bits of the tag are its class, the low five its number.
        if (!r.Next(&e) || (e.tag & 0xc0) != kDerContext || (e.tag & 0x1f) > 8)
            return false;
        const u32 n = e.tag & 0x1f;
        const bool constructed = e.Constructed();
        // otherName, x400Address, directoryName and ediPartyName are
        // constructed, the rest primitive.
        if (constructed != (n == 0 || n == 3 || n == 4 || n == 5))
            return false;
        if (n == kAltNameIp && e.length != 4 && e.length != 16)
            return false;
    }
    *out = Content(v);
    return true;
}

bool ReadAuthorityKeyId(const sDerElement& v, sX509Bytes* keyId)
{
    if (v.tag != kDerSequence)
        return false;
    cDerReader r(v);
    sDerElement e;
    bool present;
    if (!r.Optional(DerContextTag(0, false), &e, &present))
        return false;
    if (present)
        *keyId = Content(e);
    // The issuer and serial fields are read over but not kept; only the key identifier goes to the
    // caller.
    if (!r.Optional(DerContextTag(1, true), &e, &present) || !r.Optional(DerContextTag(2, false), &e, &present))
        return false;
    return r.AtEnd();
}

bool ReadExtensions(const sDerElement& list, sX509Certificate* out, sRefusal& why)
{
    if (list.tag != kDerSequence)
        return why.Set(kX509Malformed, "the extensions are not a sequence");
    out->extensions = Content(list);
    sX509Bytes seen[kX509MaxExtensions];
    u32 count = 0;
    cDerReader r(list);
    while (!r.AtEnd()) {
        sDerElement ext, oid, crit, value, inner;
        bool hasCritical, critical = false;
        if (!r.Expect(kDerSequence, &ext))
            return why.Set(kX509Malformed, "an extension is malformed");
        cDerReader x(ext);
        if (!x.Expect(kDerOid, &oid) || !DerOidValid(oid) || !x.Optional(kDerBoolean, &crit, &hasCritical) ||
            (hasCritical && !DerBooleanValue(crit, &critical)) || !x.Expect(kDerOctetString, &value) || !x.AtEnd())
            return why.Set(kX509Malformed, "an extension is malformed");
        // Checked before seen is written, which keeps the array in bounds and the comparison of
        // each new OID with all earlier ones short.
        if (count == kX509MaxExtensions)
            return why.Set(kX509Malformed, "the certificate has too many extensions");
        for (u32 i = 0; i < count; ++i)
            if (seen[i].length == oid.length && memcmp(seen[i].data, oid.content, oid.length) == 0)
                return why.Set(kX509Malformed, "an extension appears twice");
        seen[count++] = Content(oid);

        bool ok = true;
        // Each known extension sets its bit in present, so that a caller can tell an absent
        // extension from one with an empty or default value. A malformed value ends the parse
        // below whatever was set.
        if (Is(oid, kOidBasicConstraints)) {
            ok = Single(value, &inner) && ReadBasicConstraints(inner, out);
            out->present |= kX509HasBasicConstraints;
        } else if (Is(oid, kOidKeyUsage)) {
            ok = Single(value, &inner) && ReadKeyUsage(inner, &out->keyUsage);
            out->present |= kX509HasKeyUsage;
        } else if (Is(oid, kOidExtKeyUsage)) {
            ok = Single(value, &inner) && ReadExtKeyUsage(inner, &out->extKeyUsage);
            out->extKeyUsageOids = Content(inner);
            out->present |= kX509HasExtKeyUsage;
        } else if (Is(oid, kOidSubjectAltName)) {
            ok = Single(value, &inner) && ReadAltNames(inner, &out->altNames);
            out->present |= kX509HasSubjectAltName;
        } else if (Is(oid, kOidSubjectKeyId)) {
            ok = Single(value, &inner) && inner.tag == kDerOctetString;
            out->subjectKeyId = Content(inner);
            out->present |= kX509HasSubjectKeyId;
        } else if (Is(oid, kOidAuthorityKeyId)) {
            ok = Single(value, &inner) && ReadAuthorityKeyId(inner, &out->authorityKeyId);
            out->present |= kX509HasAuthorityKeyId;
        } else if (critical) {
            out->unknownCritical = true;
        }
        if (!ok)
            return why.Set(kX509Malformed, "an extension's value is malformed");
    }
    return true;
}

void Append(_growbuf<char>& out, const char* s, u32 n)
{
    out.Append(s, n);
}

void AppendText(_growbuf<char>& out, const char* s)
{
    out.Append(s, (i64)strlen(s));
}

// Writes c as UTF-8: 0xe9 becomes 0xc3 0xa9, the first byte from c >> 6 = 3 and the second from
// the low six bits, 0x29.
void AppendCodePoint(_growbuf<char>& out, u32 c)
{
    char b[4];
    u32 n;
    // Surrogates and values above 0x10ffff have no UTF-8 form, so the replacement character takes
    // their place.
    if (c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
        c = 0xfffd;
    if (c < 0x80) {
        b[0] = (char)c;
        n = 1;
    } else if (c < 0x800) {
        b[0] = (char)(0xc0 | c >> 6);
        b[1] = (char)(0x80 | (c & 0x3f));
        n = 2;
    } else if (c < 0x10000) {
        b[0] = (char)(0xe0 | c >> 12);
        b[1] = (char)(0x80 | (c >> 6 & 0x3f));
        b[2] = (char)(0x80 | (c & 0x3f));
        n = 3;
    } else {
        b[0] = (char)(0xf0 | c >> 18);
        b[1] = (char)(0x80 | (c >> 12 & 0x3f));
        b[2] = (char)(0x80 | (c >> 6 & 0x3f));
        b[3] = (char)(0x80 | (c & 0x3f));
        n = 4;
    }
    Append(out, b, n);
}

void AppendHexByte(_growbuf<char>& out, u8 v)
{
    static const char kHex[] = "0123456789abcdef";
    char b[2] = {kHex[v >> 4], kHex[v & 15]};
    Append(out, b, 2);
}

// One character of an attribute value, escaped as RFC 4514 escapes the
// characters that would change how the text splits.
void AppendValueChar(_growbuf<char>& out, u32 c, bool first, bool last)
{
    // Control characters become a backslash and two hex digits, a line feed "\0a". Zero must leave
    // here, because strchr below would find it as the end of its string and call it special.
    if (c < 0x20 || c == 0x7f) {
        Append(out, "\\", 1);
        AppendHexByte(out, (u8)c);
        return;
    }
    const bool special = c < 0x80 && strchr(",+\"\\<>;", (int)c) != 0;
    // A space counts only at either end, where a reader would trim it. A leading "#" would look
    // like the hex form that AppendValue writes for other types.
    if (special || (first && (c == ' ' || c == '#')) || (last && c == ' '))
        Append(out, "\\", 1);
    AppendCodePoint(out, c);
}

void AppendValue(_growbuf<char>& out, const sDerElement& v)
{
    const u8* p = v.content;
    const u32 n = v.length;
    switch (v.tag) {
    case kDerUtf8String:
        // Kept as UTF-8; bytes that are not are shown as escapes.
        for (u32 i = 0; i < n; ++i) {
            const u8 c = p[i];
            if (c < 0x80) {
                AppendValueChar(out, c, i == 0, i + 1 == n);
                continue;
            }
            u32 len = c >= 0xf0 && c < 0xf5 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
            // Tested before the loop, so no continuation byte is read beyond the value. A value
            // ending in a lone 0xc3 needs two bytes, has one, and shows "\c3".
            bool ok = len && i + len <= n;
            for (u32 k = 1; ok && k < len; ++k)
                ok = (p[i + k] & 0xc0) == 0x80;
            if (ok) {
                Append(out, (const char*)p + i, len);
                // One less than the sequence, as the loop adds the last step. After a bad byte
                // only that byte is passed and the next one is tried afresh.
                i += len - 1;
            } else {
                Append(out, "\\", 1);
                AppendHexByte(out, c);
            }
        }
        return;
    case kDerBmpString:
        // An odd length cannot be 16-bit text, so such a value leaves the switch and is shown in
        // hex.
        if (n % 2 == 0) {
            for (u32 i = 0; i < n; i += 2) {
                u32 c = (u32)p[i] << 8 | p[i + 1];
                if (c >= 0xd800 && c < 0xdc00 && i + 4 <= n) {
                    const u32 lo = (u32)p[i + 2] << 8 | p[i + 3];
                    if (lo >= 0xdc00 && lo < 0xe000) {
                        // A surrogate pair is joined: 0xd83d 0xde00 gives 0x10000 + (0x3d << 10) +
                        // 0x200 = 0x1f600. A lone surrogate stays as it is and AppendCodePoint
                        // replaces it.
                        c = 0x10000 + ((c - 0xd800) << 10) + (lo - 0xdc00);
                        i += 2;
                    }
                }
                // After a pair i has already moved on, so first is false even at the start. That
                // is harmless, since only a space or "#" is treated differently there.
                AppendValueChar(out, c, i == 0, i + 2 >= n);
            }
            return;
        }
        break;
    case kDerUniversalString:
        if (n % 4 == 0) {
            for (u32 i = 0; i < n; i += 4)
                AppendValueChar(out, (u32)p[i] << 24 | (u32)p[i + 1] << 16 | (u32)p[i + 2] << 8 | p[i + 3], i == 0,
                                i + 4 == n);
            return;
        }
        break;
    case kDerPrintableString:
    case kDerIA5String:
    case kDerTeletexString:
    case 0x12: // NumericString
    case 0x1a: // VisibleString
        // Single bytes; Teletex text above 0x7f read as Latin-1.
        for (u32 i = 0; i < n; ++i)
            AppendValueChar(out, p[i], i == 0, i + 1 == n);
        return;
    }
    // Anything else as "#" and the hex of the whole element.
    Append(out, "#", 1);
    // The header is included, so the type is not lost: an INTEGER with the value 5 is shown as
    // "#020105".
    for (u32 i = 0; i < v.WholeLength(); ++i)
        AppendHexByte(out, v.header[i]);
}

// The array is as long as the longest OID in the table, and length says how many of its bytes
// count. A longer OID needs a larger array.
struct sAttributeName {
    u8 oid[10];
    u8 length;
    const char* name;
};

const sAttributeName kAttributeNames[] = {
    {{0x55, 0x04, 0x03}, 3, "CN"},
    {{0x55, 0x04, 0x05}, 3, "serialNumber"},
    {{0x55, 0x04, 0x06}, 3, "C"},
    {{0x55, 0x04, 0x07}, 3, "L"},
    {{0x55, 0x04, 0x08}, 3, "ST"},
    {{0x55, 0x04, 0x09}, 3, "STREET"},
    {{0x55, 0x04, 0x0a}, 3, "O"},
    {{0x55, 0x04, 0x0b}, 3, "OU"},
    {{0x09, 0x92, 0x26, 0x89, 0x93, 0xf2, 0x2c, 0x64, 0x01, 0x19}, 10, "DC"},
    {{0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x01}, 9, "emailAddress"},
};

void AppendOid(_growbuf<char>& out, const u8* content, u32 length)
{
    char text[256];
    if (DerOidText(content, length, text, sizeof text))
        AppendText(out, text);
    else
        AppendText(out, "?");
}

} // namespace

bool sX509Bytes::Equals(const sX509Bytes& o) const
{
    // Two empty ranges are equal, and memcmp is not called for them because their pointers may be
    // null.
    return length == o.length && (length == 0 || memcmp(data, o.data, length) == 0);
}

i64 X509CivilToUnix(i64 year, u32 month, u32 day, u32 hour, u32 minute, u32 second)
{
    // Days from 1970-01-01 by eras of 400 years, the year starting in March.
    const i64 y = year - (month <= 2 ? 1 : 0);
    // Rounds down for negative years too, where plain division would round towards zero.
    const i64 era = (y >= 0 ? y : y - 399) / 400;
    const i64 yoe = y - era * 400;
    const i64 mp = month > 2 ? month - 3 : month + 9;
    // From March on the months repeat 31, 30, 31, 30, 31 days, 153 in five months, and the
    // fraction gives the days before month mp. For January mp is 10 and (1530 + 2) / 5 = 306.
    const i64 doy = (153 * mp + 2) / 5 + day - 1;
    const i64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
    // 1970-01-01 y is 1969, era 4, yoe 369 and doe 135080, so days is 584388 + 135080 - 719468 =
    // 0.
    const i64 days = era * 146097 + doe - 719468;
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

// The inverse of X509CivilToUnix, with the same eras and years that start in March. snprintf cuts
// the text to size.
void X509FormatTime(i64 t, char* out, u32 size)
{
    // Rounds down, so that rest is never negative: t = -1 gives day -1 and rest 86399, shown as
    // 1969-12-31T23:59:59Z.
    i64 days = t >= 0 ? t / 86400 : -((-t + 86399) / 86400);
    i64 rest = t - days * 86400;
    days += 719468;
    const i64 era = (days >= 0 ? days : days - 146096) / 146097;
    const i64 doe = days - era * 146097;
    // Takes out the leap days before dividing by 365. On the last day of an era doe is 146096, and
    // (146096 - 100 + 4 - 1) / 365 = 399, where a plain division would give 400.
    const i64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const i64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const i64 mp = (5 * doy + 2) / 153;
    const i64 d = doy - (153 * mp + 2) / 5 + 1;
    const i64 m = mp < 10 ? mp + 3 : mp - 9;
    const i64 y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    snprintf(out, size, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", (long long)y, (long long)m, (long long)d,
             (long long)(rest / 3600), (long long)(rest / 60 % 60), (long long)(rest % 60));
}

bool X509ParseRSAPublicKey(const u8* der, u32 length, sX509Bytes* modulus, sX509Bytes* exponent)
{
    cDerReader top(der, length);
    sDerElement seq, n, e;
    if (!top.Expect(kDerSequence, &seq) || !top.AtEnd())
        return false;
    cDerReader r(seq);
    const u8* p;
    u32 len;
    if (!r.Expect(kDerInteger, &n) || !r.Expect(kDerInteger, &e) || !r.AtEnd())
        return false;
    // An empty number is refused, which X509Parse relies on when it reads the first modulus byte
    // and takes one from the length.
    if (!DerUnsignedInteger(n, &p, &len) || len == 0)
        return false;
    *modulus = Bytes(p, len);
    if (!DerUnsignedInteger(e, &p, &len) || len == 0)
        return false;
    *exponent = Bytes(p, len);
    return true;
}

bool X509ParsePublicKeyInfo(const sDerElement& spki, sX509Bytes* algorithm, bool* rsa, sX509Bytes* modulus,
                            sX509Bytes* exponent)
{
    if (spki.tag != kDerSequence)
        return false;
    cDerReader r(spki);
    sDerElement alg, key, oid, params;
    bool hasParams;
    if (!r.Expect(kDerSequence, &alg) || !r.Expect(kDerBitString, &key) || !r.AtEnd() ||
        !ReadAlgorithm(alg, &oid, &params, &hasParams))
        return false;
    *algorithm = Content(oid);
    *rsa = false;
    if (!Is(oid, kOidRsaEncryption))
        return true;
    const u8* bits;
    u32 n, unused;
    // The key inside the BIT STRING is DER of its own, made of whole bytes, so unused bits are
    // refused.
    if (!NullOrAbsent(params, hasParams) || !DerBitStringValue(key, &bits, &n, &unused) || unused != 0 ||
        !X509ParseRSAPublicKey(bits, n, modulus, exponent))
        return false;
    *rsa = true;
    return true;
}

bool X509Parse(const u8* der, u32 length, sX509Certificate* out, sRefusal* why)
{
    sRefusal ignored;
    sRefusal& r = why ? *why : ignored;
    *out = sX509Certificate();
    cDerReader top(der, length);
    sDerElement cert, tbs, sigAlg, sigValue;
    if (!top.Expect(kDerSequence, &cert) || !top.AtEnd())
        return r.Set(kX509Malformed, "the certificate is not one DER sequence");
    cDerReader c(cert);
    if (!c.Expect(kDerSequence, &tbs) || !c.Expect(kDerSequence, &sigAlg) || !c.Expect(kDerBitString, &sigValue) ||
        !c.AtEnd())
        return r.Set(kX509Malformed, "the certificate's outer structure is malformed");
    out->der = Bytes(der, length);
    out->tbs = Whole(tbs);

    cDerReader t(tbs);
    sDerElement e, inner;
    bool present;
    if (!t.Optional(DerContextTag(0, true), &e, &present))
        return r.Set(kX509Malformed, "the version is malformed");
    out->version = 1;
    if (present) {
        i64 v;
        if (!Single(e, &inner) || !DerSmallInteger(inner, 2, &v))
            return r.Set(kX509Malformed, "the version is malformed");
        // The encoded number is one less than the version: 2 means version 3. Without the field
        // the version is 1.
        out->version = (i32)v + 1;
    }
    // DER wants the shortest form. A leading 0x00 is allowed only before a byte with its top bit
    // set, so 00 80 passes and 00 7f does not; 0xff is treated the same way for negative numbers.
    if (!t.Expect(kDerInteger, &e) || e.length == 0 || e.length > kX509MaxSerialBytes ||
        (e.length > 1 &&
         ((e.content[0] == 0 && !(e.content[1] & 0x80)) || (e.content[0] == 0xff && (e.content[1] & 0x80)))))
        return r.Set(kX509Malformed, "the serial number is malformed");
    out->serial = Content(e);
    // Only the inner identifier is covered by the signature. As both must be equal byte for byte,
    // the outer one can be read below as if it were signed.
    if (!t.Expect(kDerSequence, &e) || !Whole(e).Equals(Whole(sigAlg)))
        return r.Set(kX509Malformed, "the signed and the outer signature algorithms differ");
    if (!ReadSignatureAlgorithm(sigAlg, out))
        return r.Set(kX509Malformed, "the signature algorithm is malformed");
    if (!t.Expect(kDerSequence, &e) || !ValidName(e))
        return r.Set(kX509Malformed, "the issuer name is malformed");
    out->issuer = Whole(e);
    sDerElement validity, notBefore, notAfter;
    if (!t.Expect(kDerSequence, &validity))
        return r.Set(kX509Malformed, "the validity is malformed");
    cDerReader v(validity);
    if (!v.Next(&notBefore) || !v.Next(&notAfter) || !v.AtEnd() || !ParseTime(notBefore, &out->notBefore) ||
        !ParseTime(notAfter, &out->notAfter))
        return r.Set(kX509Malformed, "the validity is malformed");
    if (!t.Expect(kDerSequence, &e) || !ValidName(e))
        return r.Set(kX509Malformed, "the subject name is malformed");
    out->subject = Whole(e);
    if (!t.Expect(kDerSequence, &e) ||
        !X509ParsePublicKeyInfo(e, &out->keyAlgorithm, &out->rsaKey, &out->modulus, &out->exponent))
        return r.Set(kX509Malformed, "the public key is malformed");
    if (out->rsaKey) {
        // The full bytes below the first, then the significant bits of the first: 256 bytes
        // starting with 0x80 or more give 255 * 8 + 8 = 2048, starting with 0x01 only 2041.
        out->keyBits = (out->modulus.length - 1) * 8;
        for (u8 b = out->modulus.data[0]; b; b >>= 1)
            ++out->keyBits;
    }
    for (u32 n = 1; n <= 2; ++n) {
        // Both identifiers are passed over without being kept; they exist only from version 2 on.
        if (!t.Optional(DerContextTag(n, false), &e, &present) || (present && out->version < 2))
            return r.Set(kX509Malformed, "a unique identifier is malformed");
    }
    if (!t.Optional(DerContextTag(3, true), &e, &present))
        return r.Set(kX509Malformed, "the extensions are malformed");
    if (present) {
        if (out->version < 3)
            return r.Set(kX509Malformed, "a certificate before version 3 has extensions");
        if (!Single(e, &inner) || !ReadExtensions(inner, out, r))
            return r.Refused() ? false : r.Set(kX509Malformed, "the extensions are malformed");
    }
    if (!t.AtEnd())
        return r.Set(kX509Malformed, "the certificate has fields after its extensions");

    const u8* bits;
    u32 n, unused;
    if (!DerBitStringValue(sigValue, &bits, &n, &unused) || unused != 0)
        return r.Set(kX509Malformed, "the signature is malformed");
    out->signature = Bytes(bits, n);
    return true;
}

bool X509PublicKey(const sX509Certificate& cert, sRSAPublicKey* key, sRefusal* why)
{
    sRefusal ignored;
    sRefusal& r = why ? *why : ignored;
    if (!cert.rsaKey)
        return r.Set(kX509Unsupported, "the key is not an RSA key");
    // RSAPublicKeySet reports with the codes of the RSA module. They are translated into this
    // module's codes, any unlisted one into kX509Malformed, and the text is kept.
    sRefusal keyWhy;
    if (RSAPublicKeySet(key, cert.modulus.data, cert.modulus.length, cert.exponent.data, cert.exponent.length, &keyWhy))
        return true;
    const i32 code = keyWhy.code == kRSAKeyWeak          ? kX509WeakKey
                     : keyWhy.code == kRSAKeyUnsupported ? kX509Unsupported
                                                         : kX509Malformed;
    return r.Set(code, keyWhy.Text());
}

bool X509SignedBy(const sX509Certificate& cert, const sRSAPublicKey& issuerKey)
{
    // Tests nothing but the signature; names, dates and the issuer's right to sign are for the
    // caller. signatureSupported comes first, as scheme holds a usable value only then.
    return cert.signatureSupported && RSAVerify(&issuerKey, cert.scheme, cert.tbs.data, cert.tbs.length,
                                                cert.signature.data, cert.signature.length);
}

bool cX509AltNames::Next(u8* kind, sX509Bytes* value)
{
    sDerElement e;
    if (reader.AtEnd() || !reader.Next(&e))
        return false;
    *kind = e.tag & 0x1f;
    *value = Content(e);
    return true;
}

u32 X509CriticalExtensions(const sX509Certificate& cert, sX509Bytes* oids, u32 max)
{
    u32 count = 0;
    cDerReader r(cert.extensions.data, cert.extensions.length);
    sDerElement ext, oid, crit;
    // Ends quietly when oids is full, so a result equal to max can mean that there are more.
    // Critical extensions known to ReadExtensions are listed as well as unknown ones.
    while (count < max && !r.AtEnd() && r.Expect(kDerSequence, &ext)) {
        cDerReader x(ext);
        bool hasCritical, critical = false;
        if (x.Expect(kDerOid, &oid) && x.Optional(kDerBoolean, &crit, &hasCritical) && hasCritical &&
            DerBooleanValue(crit, &critical) && critical)
            oids[count++] = Content(oid);
    }
    return count;
}

bool X509FormatName(const sX509Bytes& name, _growbuf<char>& out)
{
    // The text keeps the order of the encoding, with "," between the SETs and "+" between the
    // attributes of one SET, as in "C=XX,CN=a+OU=b". A name that is not a SEQUENCE leaves it empty
    // without the result showing it.
    out.Clear();
    cDerReader top(name.data, name.length);
    sDerElement seq;
    if (top.Expect(kDerSequence, &seq)) {
        cDerReader r(seq);
        bool firstRdn = true;
        sDerElement rdn;
        while (!r.AtEnd() && r.Next(&rdn)) {
            cDerReader a(rdn);
            sDerElement atv;
            bool firstAtv = true;
            while (!a.AtEnd() && a.Next(&atv)) {
                cDerReader v(atv);
                sDerElement type, value;
                if (!v.Next(&type) || !v.Next(&value))
                    break;
                // firstRdn falls with the first attribute written and firstAtv starts anew for
                // each SET, so the text never begins with a separator.
                if (!firstRdn || !firstAtv)
                    Append(out, firstAtv ? "," : "+", 1);
                firstRdn = firstAtv = false;
                const char* known = 0;
                for (const auto& k : kAttributeNames)
                    if (DerOidIs(type, k.oid, k.length))
                        known = k.name;
                if (known)
                    AppendText(out, known);
                else
                    AppendOid(out, type.content, type.length);
                Append(out, "=", 1);
                AppendValue(out, value);
            }
        }
    }
    // Puts a zero behind the text and takes it out of the count again, so the data can be read as
    // a C string while count is the length of the text.
    out.Push(0);
    out.Truncate(out.count - 1);
    // The appends above are not checked one by one; the buffer's own state answers for them here.
    return out.Ok();
}

void X509SignatureName(const sX509Certificate& cert, char* out, u32 size)
{
    // Indexed by scheme.hash, so the order must follow the kRSAHash constants. A SHA-256 signature
    // reads "sha256-rsa" or "pss-sha256"; an unsupported one is shown by its OID.
    static const char* const kHashNames[] = {"", "sha256", "sha384", "sha512"};
    if (cert.signatureSupported && cert.scheme.padding == kRSAPadPKCS1)
        snprintf(out, size, "%s-rsa", kHashNames[cert.scheme.hash]);
    else if (cert.signatureSupported && cert.scheme.padding == kRSAPadPSS)
        snprintf(out, size, "pss-%s", kHashNames[cert.scheme.hash]);
    else if (!DerOidText(cert.signatureAlgorithm.data, cert.signatureAlgorithm.length, out, size))
        snprintf(out, size, "?");
}
