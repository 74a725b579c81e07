// cHttpRequest: one HTTP/1.0 or HTTP/1.1 GET or POST request: the parsed
// URL (http:// or https:// only), extra headers, an optional user agent of
// its own and, for a POST, multipart form fields. It writes itself as the
// exact bytes that go on the wire. Text that would end a header line
// early (carriage return, line feed) is refused wherever it enters, so no
// caller can add lines of its own to the request.
#ifndef KV_NET_HTTPREQUEST_H
#define KV_NET_HTTPREQUEST_H

#include "httpheaders.h"

enum {
    kHttpGet = 0,
    kHttpPost = 1,
};

enum {
    kHttp10 = 0,
    kHttp11 = 1,
};

enum {
    kHttpDefaultPort = 80,
    kHttpsDefaultPort = 443,
};

#define KV_HTTP_DEFAULT_USER_AGENT "VRKNetHTTP (compatible; cross-platform)"

// One multipart field; the request owns its texts and its copy of the data.
struct sHttpFormField {
    _guardchar<char> name;
    _guardchar<char> contentType;
    // The rest of the Content-Disposition line, such as a file name.
    _guardchar<char> disposition;
    u8* data;
    i32 size;
    sHttpFormField* next;

    sHttpFormField() : data(0), size(0), next(0) {}
    ~sHttpFormField() { delete[] data; }
    sHttpFormField(const sHttpFormField&) = delete;
    sHttpFormField& operator=(const sHttpFormField&) = delete;
};

class cHttpRequest {
public:
    // A URL that is refused leaves the request without a host.
    cHttpRequest(u32 method, const char* url, u32 version);
    virtual ~cHttpRequest();
    cHttpRequest(const cHttpRequest&) = delete;
    cHttpRequest& operator=(const cHttpRequest&) = delete;

    // Clears, sets method and version, then parses the URL.
    bool Reset(u32 method, const char* url, u32 version);
    // Empties the user agent, host, authority, path, headers and fields.
    void Clear();
    bool ParseUrl(const char* url);
    // User-Agent (any case) sets or, with a null value, removes the user
    // agent of its own; Content-Length, Content-Type and Host are refused;
    // any other name is added, replaced or (null value) removed. Names and
    // values holding a carriage return or line feed are refused.
    bool SetHeader(const char* name, const char* value);
    // Appends a field with copies of everything; refused for an empty name,
    // no data, a size below 1, or text that would break its header lines.
    bool AddFormField(const char* name, const void* data, i32 size, const char* contentType, const char* disposition);
    void ClearFormFields();

    const char* GetHost() const { return host.Get(); }
    u32 GetPort() const { return port; }
    bool UsesTLS() const { return tls != 0; }

    // The request bytes; false without an accepted URL or for an unknown
    // method.
    bool Serialize(_typebuf<u8>& out) const;

    u32 method;
    _guardchar<char> userAgent;
    _guardchar<char> host;
    _guardchar<char> authority;
    _guardchar<char> path;
    u32 port;
    u32 version;
    u8 tls;
    tHttpHeaderMap headers;
    sHttpFormField* firstField;
    sHttpFormField* lastField;
};

// The text's bytes up to its end or maxBytes (negative: no limit), the
// unreserved characters of URLs as they are and every other byte as "%XX".
void PercentEncode(const char* text, i64 maxBytes, _guardchar<char>& out);

#endif
