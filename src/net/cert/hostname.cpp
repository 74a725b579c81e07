/*
 * Decides whether a certificate names the host of a connection. X509MatchesHost first lets
 * ParseIPLiteral sort the host into an address, a refused near-address or a name, and that result
 * picks the kind of subjectAltName entry it is compared with. Addresses are compared as raw bytes
 * in network order, names by DnsNameMatches, and the first matching entry ends the search.
 */
#include "hostname.h"

#include <string.h>

namespace {

u8 Lower(u8 c)
{
    return c >= 'A' && c <= 'Z' ? (u8)(c + 32) : c;
}

bool EqualNoCase(const u8* a, const u8* b, u32 n)
{
    for (u32 i = 0; i < n; ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

// A plain dotted quad: four decimal parts 0 to 255 without leading zeros.
bool ParseIPv4(const char* s, size_t n, u8* out)
{
    u32 part = 0;
    size_t i = 0;
    for (; part < 4; ++part) {
        size_t start = i;
        u32 v = 0;
        // Three digits at most keep v below 1000, so it cannot overflow. A fourth digit is then
        // found where a dot or the end must be, and the text is refused.
        while (i < n && s[i] >= '0' && s[i] <= '9' && i - start < 3)
            v = v * 10 + (u32)(s[i++] - '0');
        const size_t digits = i - start;
        // Some parsers read a leading zero as octal, so "010" could mean 8 or 10 and is refused; a
        // single "0" passes.
        if (digits == 0 || v > 255 || (digits > 1 && s[start] == '0'))
            return false;
        out[part] = (u8)v;
        if (part < 3) {
            if (i >= n || s[i] != '.')
                return false;
            ++i;
        }
    }
    return i == n;
}

int HexDigit(char c)
{
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

bool ParseIPv6(const char* s, size_t n, u8* out)
{
    u16 words[8];
    // gap is the number of words before the "::", or -1 as long as none was seen.
    int count = 0, gap = -1;
    size_t i = 0;
    if (n >= 2 && s[0] == ':' && s[1] == ':') {
        gap = 0;
        i = 2;
    }
    while (i < n) {
        const size_t start = i;
        u32 v = 0;
        while (i < n && HexDigit(s[i]) >= 0 && i - start < 4)
            v = v << 4 | (u32)HexDigit(s[i++]);
        // The digits before the dot were taken as hex, so the quad is read again from start. It
        // fills two words, hence at most six before it. out is only scratch space here and is
        // written anew at the end.
        if (i < n && s[i] == '.') {
            // A dotted quad in the last 32 bits.
            if (count > 6 || !ParseIPv4(s + start, n - start, out))
                return false;
            words[count++] = (u16)(out[0] << 8 | out[1]);
            words[count++] = (u16)(out[2] << 8 | out[3]);
            i = n;
            break;
        }
        if (i == start || count == 8)
            return false;
        words[count++] = (u16)v;
        if (i == n)
            break;
        if (s[i] != ':')
            return false;
        ++i;
        if (i < n && s[i] == ':') {
            if (gap >= 0)
                return false;
            gap = count;
            ++i;
        } else if (i == n) {
            return false;
        }
    }
    // Without "::" all eight words must be given. With it at most seven, so that it stands for at
    // least one zero word.
    if (gap < 0 ? count != 8 : count > 7)
        return false;
    u16 full[8] = {0};
    if (gap < 0) {
        memcpy(full, words, sizeof full);
    } else {
        for (int k = 0; k < gap; ++k)
            full[k] = words[k];
        // The words after the gap move to the end: "1::2:3" has gap 1 and count 3, so words 1 and
        // 2 go to full[6] and full[7] and the middle stays zero.
        for (int k = gap; k < count; ++k)
            full[8 - (count - k)] = words[k];
    }
    for (int k = 0; k < 8; ++k) {
        out[2 * k] = (u8)(full[k] >> 8);
        out[2 * k + 1] = (u8)full[k];
    }
    return true;
}

} // namespace

bool ParseIPLiteral(const char* host, u8* out, u32* length, bool* ipLike)
{
    if (ipLike)
        *ipLike = false;
    if (!host)
        return false;
    size_t n = strlen(host);
    if (n == 0 || n > kHostMaxLength)
        return false;
    bool digitsAndDots = true;
    for (size_t i = 0; i < n; ++i)
        digitsAndDots = digitsAndDots && ((host[i] >= '0' && host[i] <= '9') || host[i] == '.');
    if (digitsAndDots) {
        if (ipLike)
            *ipLike = true;
        *length = 4;
        return ParseIPv4(host, n, out);
    }
    if (!strchr(host, ':'))
        return false;
    if (ipLike)
        *ipLike = true;
    if (host[0] == '[') {
        if (n < 2 || host[n - 1] != ']')
            return false;
        ++host;
        n -= 2;
    }
    *length = 16;
    return ParseIPv6(host, n, out);
}

bool DnsNameMatches(const u8* pattern, u32 length, const char* host)
{
    if (!pattern || !host)
        return false;
    size_t n = strlen(host);
    // One trailing dot of the host is the root, not an empty label.
    if (n && host[n - 1] == '.')
        --n;
    if (n == 0 || n > kHostMaxLength || length == 0)
        return false;
    // The host's labels: none empty, nothing outside printable ASCII, no "*".
    for (size_t i = 0; i < n; ++i) {
        const u8 c = (u8)host[i];
        if (c <= 0x20 || c >= 0x7f || c == '*')
            return false;
        if (c == '.' && (i == 0 || host[i - 1] == '.'))
            return false;
    }
    if (length >= 2 && pattern[0] == '*' && pattern[1] == '.') {
        // "*." then at least two labels, and no other "*".
        const u8* rest = pattern + 1;
        const u32 restLength = length - 1;
        if (memchr(rest, '*', restLength) || !memchr(rest + 1, '.', restLength - 1) || rest[restLength - 1] == '.')
            return false;
        const char* dot = (const char*)memchr(host, '.', n);
        if (!dot || dot == host)
            return false;
        const size_t tail = n - (size_t)(dot - host);
        return tail == restLength && EqualNoCase((const u8*)dot, rest, restLength);
    }
    // A pattern with "*" in another place also gets here and cannot match, because a host holding
    // "*" was refused above.
    return n == length && EqualNoCase(pattern, (const u8*)host, length);
}

bool X509MatchesHost(const sX509Certificate& cert, const char* host)
{
    if (!host || !(cert.present & kX509HasSubjectAltName))
        return false;
    u8 ip[16];
    u32 ipLength = 0;
    bool ipLike;
    const bool isIp = ParseIPLiteral(host, ip, &ipLength, &ipLike);
    if (ipLike && !isIp)
        return false;
    cX509AltNames names(cert);
    u8 kind;
    sX509Bytes value;
    while (names.Next(&kind, &value)) {
        if (isIp) {
            if (kind == kAltNameIp && value.length == ipLength && memcmp(value.data, ip, ipLength) == 0)
                return true;
        } else if (kind == kAltNameDns && DnsNameMatches(value.data, value.length, host)) {
            return true;
        }
    }
    return false;
}
