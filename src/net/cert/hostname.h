// The host a connection was made to against a certificate's
// subjectAltName, and nothing else: no fall-back to the common name. DNS
// names compare without ASCII case; "*" stands for exactly one label and
// only as the whole left-most label of a name with at least two more. An
// IP-literal host (dotted quad, or IPv6 with or without brackets) matches
// iPAddress entries only.
#ifndef KV_NET_CERT_HOSTNAME_H
#define KV_NET_CERT_HOSTNAME_H

#include "x509.h"

enum {
    kHostMaxLength = 253,
};

// 4 or 16 bytes of an IP literal. False for a host that is not one; a host
// of only digits and dots that is not a plain dotted quad is refused too
// (ipLike set), so that it matches nothing.
bool ParseIPLiteral(const char* host, u8* out, u32* length, bool* ipLike = 0);

// One dNSName entry against a DNS host (not an IP literal).
bool DnsNameMatches(const u8* pattern, u32 length, const char* host);

// True when an entry of the certificate's subjectAltName names the host.
bool X509MatchesHost(const sX509Certificate& cert, const char* host);

#endif
