/*
 * Decides whether a server's chain leads to the trust store, in stages that share one array.
 * CertPathVerify parses the sent certificates, then builds the path with the two Find helpers,
 * which choose by name and key identifier. It then checks keys and roles, the host name, and
 * finally signatures and dates. The leaf sits at index 0 and the anchor at n - 1, and keys[i]
 * belongs to p.certs[i]. A refusal returns at once, so the order of the checks decides which
 * reason is reported. A caller's path is filled during building and means something only after a
 * true return.
 */
#include "certpath.h"

#include "hostname.h"

namespace {

// A candidate issuer whose subject key identifier differs from the
// authority key identifier is not the issuer.
bool KeyIdConflict(const sX509Certificate& cert, const sX509Certificate& issuer)
{
    // Both identifiers must be present to conflict; when either is missing, the name alone keeps
    // the candidate in.
    return cert.authorityKeyId.length && issuer.subjectKeyId.length && !cert.authorityKeyId.Equals(issuer.subjectKeyId);
}

bool KeyIdMatch(const sX509Certificate& cert, const sX509Certificate& issuer)
{
    // A certificate without an authority key identifier matches no issuer, so its candidates are
    // left to the second choice of both searches.
    return cert.authorityKeyId.length && cert.authorityKeyId.Equals(issuer.subjectKeyId);
}

bool SelfIssued(const sX509Certificate& c)
{
    // Compares names only and looks at no signature; the path-length count uses it to leave such
    // certificates out.
    return c.subject.Equals(c.issuer);
}

i32 KeyReason(const sRefusal& r)
{
    return r.code == kX509WeakKey ? kCertWeakKey : r.code == kX509Unsupported ? kCertUnsupported : kCertMalformed;
}

// The anchor of the store that issued cert: key-identifier matches first,
// then the others of the same name; the first whose signature verifies, or
// failing that the first candidate (its signature is refused later).
i64 FindAnchorIssuer(const cTrustStore& store, const sX509Certificate& cert, bool* verifies)
{
    i64 first = -1;
    *verifies = false;
    // Pass 0 takes only key identifier matches and pass 1 only the rest, so a match is preferred
    // wherever it stands in the store and no anchor is tried twice.
    for (int pass = 0; pass < 2; ++pass) {
        for (i64 i = 0; i < store.Count(); ++i) {
            const sX509Certificate& a = store.Anchor(i);
            if (!a.subject.Equals(cert.issuer) || KeyIdConflict(cert, a) || KeyIdMatch(cert, a) != (pass == 0))
                continue;
            if (first < 0)
                first = i;
            sRSAPublicKey key;
            // An unreadable key or a failed signature does not end the search: another anchor may
            // carry the same name with a different key.
            if (X509PublicKey(a, &key) && X509SignedBy(cert, key)) {
                *verifies = true;
                return i;
            }
        }
    }
    return first;
}

// The next issuer among the certificates the server sent and not yet used.
i32 FindPresentedIssuer(const sX509Certificate* sent, u32 count, const bool* used, const sX509Certificate& cert)
{
    i32 other = -1;
    for (u32 i = 0; i < count; ++i) {
        // Skipping used certificates keeps two that issued each other from being chained in a
        // circle.
        if (used[i] || !sent[i].subject.Equals(cert.issuer) || KeyIdConflict(cert, sent[i]))
            continue;
        if (KeyIdMatch(cert, sent[i]))
            return (i32)i;
        // No signature is tried here; a wrong choice is refused by the signature stage of
        // CertPathVerify.
        if (other < 0)
            other = (i32)i;
    }
    return other;
}

} // namespace

const char* CertReasonWord(i32 code)
{
    // Indexed by the kCert codes, so the order must follow that enum: code 10 is kCertNameMismatch
    // and gives "name-mismatch".
    static const char* const kWords[] = {
        "ok",          "untrusted",   "expired",       "not-yet-valid",    "bad-signature", "not-ca",
        "path-length", "key-usage",   "ext-key-usage", "unknown-critical", "name-mismatch", "too-deep",
        "weak-key",    "unsupported", "malformed",     "no-store",
    };
    return code >= 0 && code < (i32)(sizeof kWords / sizeof kWords[0]) ? kWords[code] : "malformed";
}

bool CertPathVerify(const sCertChain& chain, const cTrustStore* store, const char* host, i64 now, sCertPath* path,
                    sRSAPublicKey* leafKey, sRefusal* why)
{
    sRefusal ignored;
    sRefusal& r = why ? *why : ignored;
    r.Clear();
    if (!store || store->Count() == 0)
        return r.Set(kCertNoStore, "there is no trust store");
    if (chain.count == 0)
        return r.Set(kCertMalformed, "the server sent no certificate");
    // Must come before the parsing loop, which indexes the fixed array sent by this count.
    if (chain.count > kCertChainMaxPresented)
        return r.Set(kCertTooDeep, "the server sent too many certificates");

    sX509Certificate sent[kCertChainMaxPresented];
    bool used[kCertChainMaxPresented] = {false};
    for (u32 i = 0; i < chain.count; ++i) {
        sRefusal parse;
        // Each sent certificate must parse, even one the path would not use.
        if (!X509Parse(chain.certs[i].data, chain.certs[i].length, &sent[i], &parse))
            return r.Set(kCertMalformed, parse.Text());
    }

    // Building: issuer by issuer until a store entry ends the path.
    sCertPath local;
    sCertPath& p = path ? *path : local;
    p.count = 0;
    p.certs[p.count++] = sent[0];
    used[0] = true;
    for (;;) {
        const sX509Certificate& cur = p.certs[p.count - 1];
        // Looked up before the length limit, so a path whose eighth certificate is itself a store
        // entry is still accepted. A leaf found in the store ends the path at length 1.
        const i64 exact = store->FindExact(cur.der.data, cur.der.length);
        if (exact >= 0) {
            p.certs[p.count - 1] = store->Anchor(exact);
            break;
        }
        if (p.count == kCertPathMaxLength)
            return r.Set(kCertTooDeep, "the path is longer than 8 certificates");
        bool verifies;
        const i64 anchor = FindAnchorIssuer(*store, cur, &verifies);
        if (anchor >= 0) {
            // An anchor that did not verify is taken only when no sent certificate could be the
            // issuer instead; a later stage then refuses the path with a more exact reason than
            // "untrusted".
            if (verifies || FindPresentedIssuer(sent, chain.count, used, cur) < 0) {
                p.certs[p.count++] = store->Anchor(anchor);
                break;
            }
        }
        const i32 next = FindPresentedIssuer(sent, chain.count, used, cur);
        if (next < 0)
            return r.Set(kCertUntrusted, "no trusted certificate issued the chain");
        used[next] = true;
        p.certs[p.count++] = sent[next];
    }

    // Algorithms, keys, extensions and the roles of each certificate.
    const u32 n = p.count;
    sRSAPublicKey keys[kCertPathMaxLength];
    for (u32 i = 0; i < n; ++i) {
        const sX509Certificate& c = p.certs[i];
        const bool anchor = i == n - 1;
        sRefusal keyWhy;
        if (!X509PublicKey(c, &keys[i], &keyWhy))
            return r.Set(KeyReason(keyWhy), keyWhy.Text());
        // The anchor is exempt because its own signature is not looked at.
        if (!anchor && !c.signatureSupported)
            return r.Set(kCertUnsupported, "a signature algorithm is not supported");
        if (c.unknownCritical)
            return r.Set(kCertUnknownCritical, "a certificate has an unknown critical extension");
        if (i == 0) {
            if (c.version < 3 && !anchor)
                return r.Set(kCertUnsupported, "the server's certificate is older than version 3");
            // Here and below, a usage extension restricts only when present; a certificate without
            // it passes.
            if ((c.present & kX509HasKeyUsage) && !(c.keyUsage & kKeyUsageDigitalSignature))
                return r.Set(kCertKeyUsage, "the server's certificate does not allow digital signatures");
            if ((c.present & kX509HasExtKeyUsage) && !(c.extKeyUsage & (kExtKeyUsageServerAuth | kExtKeyUsageAny)))
                return r.Set(kCertExtKeyUsage, "the server's certificate is not for server authentication");
            // The leaf need not be a CA, so the issuer checks below are skipped, even when it is
            // also the anchor.
            continue;
        }
        // Version 1 has no extensions and so cannot state that it is a CA. Its place in the store
        // stands in for that, while a version 1 intermediate is refused.
        const bool v1Anchor = anchor && c.version == 1;
        if (!v1Anchor && !(c.version == 3 && (c.present & kX509HasBasicConstraints) && c.ca))
            return r.Set(kCertNotCA, "an issuer is not a certificate authority");
        if ((c.present & kX509HasKeyUsage) && !(c.keyUsage & kKeyUsageKeyCertSign))
            return r.Set(kCertKeyUsage, "an issuer's key may not sign certificates");
        if ((c.present & kX509HasExtKeyUsage) && !(c.extKeyUsage & (kExtKeyUsageServerAuth | kExtKeyUsageAny)))
            return r.Set(kCertExtKeyUsage, "an issuer is not for server authentication");
        // A negative pathLength means no constraint. The count covers the certificates between the
        // leaf and this issuer, self-issued ones left out. With leaf, A, B and anchor, the anchor
        // at i = 3 counts A and B, so a pathLength of 1 is exceeded.
        if (c.pathLength >= 0) {
            i32 below = 0;
            for (u32 j = 1; j < i; ++j)
                below += SelfIssued(p.certs[j]) ? 0 : 1;
            if (below > c.pathLength)
                return r.Set(kCertPathLength, "an issuer's path length constraint is exceeded");
        }
    }

    if (!host || !X509MatchesHost(p.certs[0], host))
        return r.Set(kCertNameMismatch, "the server's certificate does not name the host");

    // Signatures and validity from the anchor down.
    for (u32 k = n; k-- > 0;) {
        const sX509Certificate& c = p.certs[k];
        if (k < n - 1 && !X509SignedBy(c, keys[k + 1]))
            return r.Set(kCertBadSignature, "a signature does not verify");
        if (now < c.notBefore)
            return r.Set(kCertNotYetValid, "a certificate is not valid yet");
        if (now > c.notAfter)
            return r.Set(kCertExpired, "a certificate has expired");
    }
    // Written only on acceptance, so a refusal leaves the caller's key as it was.
    if (leafKey)
        *leafKey = keys[0];
    return true;
}
