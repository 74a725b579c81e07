/*
 * Builds the bytes of an HTTP request from a URL, a header map and a list of form fields. ParseUrl
 * splits the URL into the host, port, authority and path, and must have succeeded before
 * Serialize, which refuses to run without a host and path. Text is checked as it enters through
 * the URL, header and form calls, so Serialize joins the stored pieces without checking them
 * again. Each append reports failure, and the first one ends the build. PercentEncode stands apart
 * and uses no request state.
 */
#include "httprequest.h"

#include "base/datetime.h"
#include "base/growbuf.h"
#include "base/strutil.h"

#include <stdio.h>
#include <string.h>

namespace {

// Bytes RFC 3986 allows in a URL after its scheme.
bool IsUrlByte(u8 c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // strchr also finds the terminator, so zero is ruled out first. Spaces, control characters and
    // bytes above 127 fail, which keeps line breaks out of the request line.
    return c && strchr("!#$%&'()*+,-./:;=?@[]_~", c) != 0;
}

bool IsUnreserved(u8 c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Request text is collected in a growing buffer.
typedef _growbuf<u8, 512> tRequestBytes;

bool Put(tRequestBytes& out, const void* data, u64 length)
{
    // Append takes a signed count, and a larger length would turn negative in the cast.
    return length <= (u64)INT64_MAX && out.Append((const u8*)data, (i64)length);
}

bool Put(tRequestBytes& out, const char* text)
{
    return Put(out, text, strlen(text));
}

bool Put(tRequestBytes& out, const _guardchar<char>& text)
{
    return Put(out, text.Get() ? text.Get() : "");
}

} // namespace

cHttpRequest::cHttpRequest(u32 m, const char* url, u32 v)
    : method(m), port(kHttpDefaultPort), version(v <= kHttp11 ? v : (u32)kHttp11), tls(0), firstField(0), lastField(0)
{
    if (url)
        ParseUrl(url);
}

cHttpRequest::~cHttpRequest()
{
    ClearFormFields();
}

bool cHttpRequest::Reset(u32 m, const char* url, u32 v)
{
    // Clear leaves the method, version, port and tls flag alone; the first two are set here and
    // the others by ParseUrl.
    Clear();
    method = m;
    version = v <= kHttp11 ? v : (u32)kHttp11;
    return ParseUrl(url);
}

void cHttpRequest::Clear()
{
    userAgent.Free();
    host.Free();
    authority.Free();
    path.Free();
    headers.Clear();
    ClearFormFields();
}

bool cHttpRequest::ParseUrl(const char* url)
{
    if (!url)
        return false;
    const char* rest;
    if (StrCmpNoCaseN(url, "http://", 7) == 0) {
        tls = 0;
        rest = url + 7;
    } else if (StrCmpNoCaseN(url, "https://", 8) == 0) {
        tls = 1;
        rest = url + 8;
    } else {
        return false;
    }
    for (const char* p = rest; *p; ++p)
        if (!IsUrlByte((u8)*p))
            return false;
    const char* slash = strchr(rest, '/');
    u64 authorityLength = slash ? (u64)(slash - rest) : strlen(rest);
    const char* colon = (const char*)memchr(rest, ':', (size_t)authorityLength);
    u32 newPort = tls ? (u32)kHttpsDefaultPort : (u32)kHttpDefaultPort;
    u64 hostLength = authorityLength;
    if (colon) {
        const char* digits = colon + 1;
        const char* end = rest + authorityLength;
        if (digits == end)
            return false;
        u32 value = 0;
        for (const char* d = digits; d < end; ++d) {
            if (*d < '0' || *d > '9')
                return false;
            value = value * 10 + (u32)(*d - '0');
            // Testing after each digit keeps the value from overflowing however long the digits
            // run: 6553 followed by 6 gives 65536 and is refused.
            if (value > 65535)
                return false;
        }
        if (value == 0)
            return false;
        newPort = value;
        hostLength = (u64)(colon - rest);
    }
    // A URL without a host names nothing to connect to.
    if (hostLength == 0)
        return false;
    port = newPort;
    host.AssignN(rest, hostLength);
    // The authority keeps the port as it was written, because Serialize sends this text as the
    // Host header.
    authority.AssignN(rest, authorityLength);
    path.Assign(slash ? slash : "/");
    return host.Get() && authority.Get() && path.Get();
}

bool cHttpRequest::SetHeader(const char* name, const char* value)
{
    if (!name || !*name)
        return false;
    if (!HttpHeaderTextIsSafe(name) || !HttpHeaderTextIsSafe(value))
        return false;
    if (StrCmpNoCase(name, "User-Agent") == 0) {
        userAgent.Assign(value);
        return !value || userAgent.Get();
    }
    // Serialize writes these headers itself, so a copy in the map could contradict it. They are
    // refused in any letter case, even for removal.
    if (StrCmpNoCase(name, "Content-Length") == 0 || StrCmpNoCase(name, "Content-Type") == 0 ||
        StrCmpNoCase(name, "Host") == 0)
        return false;
    cPackedKey key(name);
    if (!value) {
        headers.RemoveKey(key);
        return true;
    }
    _guardchar<char>* slot = headers.FindOrInsert(key);
    if (!slot)
        return false;
    slot->Assign(value);
    // A failed copy takes its entry out again, so no header is left without a value.
    if (!slot->Get()) {
        headers.RemoveKey(key);
        return false;
    }
    return true;
}

bool cHttpRequest::AddFormField(const char* name, const void* data, i32 size, const char* contentType,
                                const char* disposition)
{
    if (!name || !*name || !data || size <= 0)
        return false;
    // The name stands between double quotes in its header line.
    if (!HttpHeaderTextIsSafe(name) || strchr(name, '"') || !HttpHeaderTextIsSafe(contentType) ||
        !HttpHeaderTextIsSafe(disposition))
        return false;
    sHttpFormField* field = new (std::nothrow) sHttpFormField;
    if (!field)
        return false;
    field->data = new (std::nothrow) u8[(size_t)size];
    field->name.Assign(name);
    if (contentType)
        field->contentType.Assign(contentType);
    if (disposition)
        field->disposition.Assign(disposition);
    // The allocations are checked together before the field is linked, so a failure leaves the
    // list as it was.
    if (!field->data || !field->name.Get() || (contentType && !field->contentType.Get()) ||
        (disposition && !field->disposition.Get())) {
        delete field;
        return false;
    }
    memcpy(field->data, data, (size_t)size);
    field->size = size;
    if (lastField)
        lastField->next = field;
    else
        firstField = field;
    lastField = field;
    return true;
}

void cHttpRequest::ClearFormFields()
{
    while (firstField) {
        sHttpFormField* next = firstField->next;
        delete firstField;
        firstField = next;
    }
    // Without this, the next AddFormField would write through a pointer to a deleted field.
    lastField = 0;
}

bool cHttpRequest::Serialize(_typebuf<u8>& out) const
{
    // Methods beyond kHttpPost are refused because the line below would send them as POST.
    if (!host.Get() || !*host.Get() || !path.Get() || method > kHttpPost)
        return false;
    tRequestBytes text;
    bool ok = Put(text, method == kHttpGet ? "GET " : "POST ") && Put(text, path) &&
              Put(text, version == kHttp10 ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n") && Put(text, "Host: ") &&
              Put(text, authority) && Put(text, "\r\nUser-Agent: ") &&
              Put(text, userAgent.Get() ? userAgent.Get() : KV_HTTP_DEFAULT_USER_AGENT) && Put(text, "\r\n");
    for (const tHttpHeaderMap::Node* n = headers.First(); ok && n; n = tHttpHeaderMap::Next((tHttpHeaderMap::Node*)n)) {
        _guardchar<char> name;
        HttpHeaderName(n, name);
        ok = name.Get() && Put(text, name) && Put(text, ": ") && Put(text, n->value) && Put(text, "\r\n");
    }
    if (ok && method == kHttpPost && firstField) {
        // The longest boundary is 14 characters, 16 hex digits and 4 dashes, 34 in all, plus the
        // terminator.
        char boundary[50];
        StrPrintf(boundary, sizeof boundary, "----vrknethttp%llx----", (unsigned long long)TickUs());
        // The body is built apart from the head because its length has to be written before it.
        tRequestBytes body;
        for (const sHttpFormField* f = firstField; ok && f; f = f->next) {
            ok = Put(body, "--") && Put(body, boundary) && Put(body, "\r\n") &&
                 Put(body, "Content-Disposition: form-data; name=\"") && Put(body, f->name) && Put(body, "\"");
            // The disposition text follows the name as further parameters, so filename="a.txt"
            // yields name="f"; filename="a.txt". The caller supplies its quotes.
            if (ok && f->disposition.Get())
                ok = Put(body, "; ") && Put(body, f->disposition);
            ok = ok && Put(body, "\r\n");
            if (ok && f->contentType.Get())
                ok = Put(body, "Content-Type: ") && Put(body, f->contentType) && Put(body, "\r\n");
            ok = ok && Put(body, "\r\n") && Put(body, f->data, (u64)f->size) && Put(body, "\r\n");
        }
        ok = ok && Put(body, "--") && Put(body, boundary) && Put(body, "--\r\n\r\n");
        char length[64];
        // The count covers the closing boundary and the line breaks after it. The second line
        // break here is the blank line that ends the head.
        StrPrintf(length, sizeof length, "Content-Length: %lld\r\n\r\n", (long long)body.count);
        ok = ok && Put(text, "Content-Type: multipart/form-data; boundary=") && Put(text, boundary) &&
             Put(text, "\r\n") && Put(text, length) && Put(text, body.data, (u64)body.count);
    } else {
        ok = ok && Put(text, "\r\n");
    }
    // The output is touched only here, once the whole request has been built.
    return ok && text.count > 0 && text.MoveTo(&out);
}

void PercentEncode(const char* text, i64 maxBytes, _guardchar<char>& out)
{
    // The output is released before the text is read, so text must not point into it. It stays
    // empty if the allocation below fails.
    out.Free();
    if (!text || !*text || maxBytes == 0)
        return;
    u64 n = 0;
    while (text[n] && (maxBytes < 0 || n < (u64)maxBytes))
        ++n;
    u64 length = 0;
    // This pass sizes the block exactly: "a b" becomes "a%20b", 5 characters plus the terminator.
    for (u64 i = 0; i < n; ++i)
        length += IsUnreserved((u8)text[i]) ? 1 : 3;
    char* block = GuardAllocUnits<char>(length + 1);
    if (!block)
        return;
    static const char kHex[] = "0123456789ABCDEF";
    char* p = block;
    for (u64 i = 0; i < n; ++i) {
        // The unsigned byte keeps the kHex index within 0 to 15 for bytes above 127: 0xE9 becomes
        // "%E9".
        u8 c = (u8)text[i];
        if (IsUnreserved(c)) {
            *p++ = (char)c;
        } else {
            *p++ = '%';
            *p++ = kHex[c >> 4];
            *p++ = kHex[c & 15];
        }
    }
    *p = 0;
    out.Adopt(block);
}
