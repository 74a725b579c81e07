// cHttpRequest: URL rules, header rules, the exact request bytes, multipart
// bodies read back by python3's email parser, refusals of text that would
// add header lines, and PercentEncode against urllib.
#include "nettest.h"

#include "net/httprequest.h"
#include "testsupport.h"

#include <gtest/gtest.h>

using namespace nettest;

namespace {

// Gives the serialised request or a marker that no request can equal, so tests can compare both
// outcomes as strings. The length comes from count, which keeps zero bytes inside a multipart
// body.
std::string Wire(const cHttpRequest& r)
{
    _typebuf<u8> out;
    if (!r.Serialize(out))
        return "<refused>";
    return std::string((const char*)out.data, (size_t)out.count);
}

// Makes an unset string visible as "<null>", since building a std::string from a null pointer is
// undefined.
std::string Str(const _guardchar<char>& s)
{
    return s.Get() ? s.Get() : "<null>";
}

// The line written when no User-Agent has been set, including its line end, so that expected
// requests can be put together around it.
const char kAgentLine[] = "User-Agent: VRKNetHTTP (compatible; cross-platform)\r\n";

} // namespace

TEST(HttpRequest, UrlRules)
{
    // The authority keeps an explicit port as written while host leaves it out; without one, port
    // is 80 or 443 by scheme. Ports run from 1 to 65535. In the refused rows the remaining columns
    // are fillers that the loop does not read.
    struct Case {
        const char* url;
        bool ok;
        int tls;
        const char* host;
        const char* authority;
        unsigned port;
        const char* path;
    } cases[] = {
        {"HTTPS://Example/", true, 1, "Example", "Example", 443, "/"},
        {"http://host:8080/a?b=c#d", true, 0, "host", "host:8080", 8080, "/a?b=c#d"},
        {"http://host", true, 0, "host", "host", 80, "/"},
        {"http://host?x=1", true, 0, "host?x=1", "host?x=1", 80, "/"},
        {"hTTp://h:65535/x/y", true, 0, "h", "h:65535", 65535, "/x/y"},
        {"https://h:1/", true, 1, "h", "h:1", 1, "/"},
        {"http://a.b/!$&'()*+,;=:@[]_~-.%41", true, 0, "a.b", "a.b", 80, "/!$&'()*+,;=:@[]_~-.%41"},
        {"http://h:65536/", false, 0, 0, 0, 0, 0},
        {"http://h:0/", false, 0, 0, 0, 0, 0},
        {"http://h:/", false, 0, 0, 0, 0, 0},
        {"http://h:8a/", false, 0, 0, 0, 0, 0},
        {"http://h:80:90/", false, 0, 0, 0, 0, 0},
        {"http://h:99999999999/", false, 0, 0, 0, 0, 0},
        {"ftp://h/", false, 0, 0, 0, 0, 0},
        {"h/x", false, 0, 0, 0, 0, 0},
        {"http://", false, 0, 0, 0, 0, 0},
        {"http:///x", false, 0, 0, 0, 0, 0},
        {"http://:80/", false, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // Each row gets a request that never had a URL, so a null host after a refusal shows that
        // nothing was stored.
        cHttpRequest r(kHttpGet, nullptr, kHttp11);
        ASSERT_EQ(r.ParseUrl(c.url), c.ok);
        if (!c.ok) {
            EXPECT_EQ(r.GetHost(), nullptr);
            EXPECT_EQ(Wire(r), "<refused>");
            continue;
        }
        EXPECT_EQ(r.tls, c.tls);
        EXPECT_EQ(Str(r.host), c.host);
        EXPECT_EQ(Str(r.authority), c.authority);
        EXPECT_EQ(r.GetPort(), c.port);
        EXPECT_EQ(Str(r.path), c.path);
    }
    // Every byte RFC 3986 does not allow in a URL refuses it.
    for (int b = 1; b < 256; ++b) {
        if (isalnum(b) || strchr("!#$%&'()*+,-./:;=?@[]_~", b))
            continue;
        std::string url = std::string("http://h/a") + (char)b;
        cHttpRequest r(kHttpGet, url.c_str(), kHttp11);
        // The constructor returns nothing, so a missing host is how a refused URL shows.
        EXPECT_EQ(r.GetHost(), nullptr) << "byte " << b;
    }
}

TEST(HttpRequest, RefusedUrlKeepsWhatWasThereExceptTheTlsFlag)
{
    cHttpRequest r(kHttpGet, "http://keep:81/p", kHttp11);
    // Port 0 refuses the URL, but by then the scheme has already been stored in tls; host, port
    // and path still belong to the earlier URL.
    EXPECT_FALSE(r.ParseUrl("https://other:0/q"));
    EXPECT_EQ(r.tls, 1);
    EXPECT_EQ(Str(r.host), "keep");
    EXPECT_EQ(r.GetPort(), 81u);
    EXPECT_EQ(Str(r.path), "/p");
    // Reset clears first: a refused URL leaves nothing to send.
    EXPECT_FALSE(r.Reset(kHttpGet, "ftp://x/", kHttp11));
    EXPECT_EQ(r.GetHost(), nullptr);
    // Without a URL, Reset reports failure too.
    EXPECT_FALSE(r.Reset(kHttpGet, nullptr, kHttp11));
    // An unknown version, here 9, does not fail the call but is replaced by HTTP/1.1.
    EXPECT_TRUE(r.Reset(kHttpPost, "http://h/", 9));
    EXPECT_EQ(r.version, (u32)kHttp11);
    EXPECT_EQ(r.method, (u32)kHttpPost);
}

TEST(HttpRequest, ExactBytesOfGetRequests)
{
    cHttpRequest v11(kHttpGet, "http://h/x", kHttp11);
    EXPECT_EQ(Wire(v11), std::string("GET /x HTTP/1.1\r\nHost: h\r\n") + kAgentLine + "\r\n");
    // The port appears in the Host line because the authority is written there, a missing path
    // becomes "/", and HTTP/1.0 requests carry Host as well.
    cHttpRequest v10(kHttpGet, "http://h:8080", kHttp10);
    EXPECT_EQ(Wire(v10), std::string("GET / HTTP/1.0\r\nHost: h:8080\r\n") + kAgentLine + "\r\n");
    // Serialising changes nothing.
    EXPECT_EQ(Wire(v11), Wire(v11));
    // A method that is neither GET nor POST leads to a refusal when serialising, even though the
    // URL is valid.
    cHttpRequest badMethod(2, "http://h/", kHttp11);
    EXPECT_EQ(Wire(badMethod), "<refused>");
    cHttpRequest noUrl(kHttpGet, nullptr, kHttp11);
    EXPECT_EQ(Wire(noUrl), "<refused>");
}

// Names compare by byte value, so capitals sort before small letters, and Accept and accept are
// two separate headers. Setting the same spelling again replaces the value, an empty value still
// writes its line, and null removes the header, succeeding even if it was not there.
TEST(HttpRequest, HeadersInByteOrderOfTheirNames)
{
    cHttpRequest r(kHttpGet, "http://h/", kHttp11);
    EXPECT_TRUE(r.SetHeader("b", "2"));
    EXPECT_TRUE(r.SetHeader("A", "1"));
    EXPECT_TRUE(r.SetHeader("accept", "x"));
    EXPECT_TRUE(r.SetHeader("Accept", "old"));
    EXPECT_TRUE(r.SetHeader("Accept", "y"));
    EXPECT_TRUE(r.SetHeader("Ab", ""));
    EXPECT_TRUE(r.SetHeader("gone", "v"));
    EXPECT_TRUE(r.SetHeader("gone", nullptr));
    EXPECT_TRUE(r.SetHeader("never-there", nullptr));
    EXPECT_EQ(Wire(r), std::string("GET / HTTP/1.1\r\nHost: h\r\n") + kAgentLine +
                           "A: 1\r\nAb: \r\nAccept: y\r\naccept: x\r\nb: 2\r\n\r\n");
}

// User-Agent is recognised in any letter case and written with one spelling. An empty value is
// sent as such, whereas null brings back the default line.
TEST(HttpRequest, UserAgentAndHeadersTheRequestWritesItself)
{
    cHttpRequest r(kHttpGet, "http://h/", kHttp11);
    EXPECT_TRUE(r.SetHeader("USER-agent", "mine/1"));
    EXPECT_NE(Wire(r).find("\r\nUser-Agent: mine/1\r\n"), std::string::npos);
    EXPECT_TRUE(r.SetHeader("User-Agent", ""));
    EXPECT_NE(Wire(r).find("\r\nUser-Agent: \r\n"), std::string::npos);
    EXPECT_TRUE(r.SetHeader("user-agent", nullptr));
    EXPECT_NE(Wire(r).find(kAgentLine), std::string::npos);
    // The request writes these headers itself, so setting them is refused in any letter case. The
    // vector type is spelled out because a list mixing strings and nullptr has no deducible
    // element type.
    for (const char* name : std::vector<const char*>{"host", "Content-Length", "content-type", "HOST", "", nullptr})
        EXPECT_FALSE(r.SetHeader(name, "v")) << (name ? name : "null");
    EXPECT_EQ(Wire(r), std::string("GET / HTTP/1.1\r\nHost: h\r\n") + kAgentLine + "\r\n");
}

TEST(HttpRequest, TextThatWouldAddHeaderLinesIsRefused)
{
    cHttpRequest r(kHttpPost, "http://h/", kHttp11);
    // Kept for the comparison at the end, which shows that none of the refused calls left anything
    // behind. A POST is used because an accepted field would appear in its body.
    const std::string before = Wire(r);
    // A carriage return or a line feed alone is enough for refusal, not just the pair.
    for (const char* bad : {"a\r\nX-Evil: 1", "a\nb", "a\rb", "\r\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(r.SetHeader("X-A", bad));
        EXPECT_FALSE(r.SetHeader(bad, "v"));
        EXPECT_FALSE(r.SetHeader("User-Agent", bad));
        EXPECT_FALSE(r.AddFormField(bad, "d", 1, nullptr, nullptr));
        EXPECT_FALSE(r.AddFormField("f", "d", 1, bad, nullptr));
        EXPECT_FALSE(r.AddFormField("f", "d", 1, nullptr, bad));
    }
    // The field name is written between double quotes in Content-Disposition, so a quote inside
    // would end it early.
    EXPECT_FALSE(r.AddFormField("a\"b", "d", 1, nullptr, nullptr));
    EXPECT_FALSE(r.AddFormField("", "d", 1, nullptr, nullptr));
    EXPECT_FALSE(r.AddFormField(nullptr, "d", 1, nullptr, nullptr));
    EXPECT_FALSE(r.AddFormField("f", nullptr, 1, nullptr, nullptr));
    EXPECT_FALSE(r.AddFormField("f", "d", 0, nullptr, nullptr));
    // A negative length is an error here and does not mean a terminated string, as it does for
    // PercentEncode.
    EXPECT_FALSE(r.AddFormField("f", "d", -1, nullptr, nullptr));
    EXPECT_EQ(Wire(r), before);
}

// A POST without fields has neither Content-Type nor Content-Length. A GET accepts a field but
// writes no body for it, so the call succeeding does not mean the data is sent.
TEST(HttpRequest, PostWithoutFieldsAndGetWithFields)
{
    cHttpRequest post(kHttpPost, "http://h/p", kHttp11);
    EXPECT_EQ(Wire(post), std::string("POST /p HTTP/1.1\r\nHost: h\r\n") + kAgentLine + "\r\n");
    cHttpRequest get(kHttpGet, "http://h/p", kHttp11);
    EXPECT_TRUE(get.AddFormField("f", "data", 4, "text/plain", nullptr));
    EXPECT_EQ(Wire(get), std::string("GET /p HTTP/1.1\r\nHost: h\r\n") + kAgentLine + "\r\n");
}

TEST(HttpRequest, MultipartBodyLayoutAndPythonReadsIt)
{
    KV_REQUIRE_PEER("/usr/bin/python3");
    cHttpRequest r(kHttpPost, "http://h/up", kHttp11);
    // The explicit length of 7 is needed because the data starts with a zero byte. It also holds a
    // line break followed by two dashes, the way a boundary line begins.
    std::string binary("\x00\x01\r\n--\xff", 7);
    ASSERT_TRUE(r.AddFormField("first", "hello", 5, nullptr, nullptr));
    ASSERT_TRUE(
        r.AddFormField("file", binary.data(), (i32)binary.size(), "application/octet-stream", "filename=\"a.bin\""));
    std::string bytes = Wire(r);
    size_t at = bytes.find("boundary=");
    ASSERT_NE(at, std::string::npos);
    // The boundary is not known beforehand, so it is read from the request and the expected bytes
    // are built around it. The 9 skips "boundary=".
    std::string boundary = bytes.substr(at + 9, bytes.find("\r\n", at) - at - 9);
    ASSERT_EQ(boundary.compare(0, 14, "----vrknethttp"), 0);
    ASSERT_EQ(boundary.compare(boundary.size() - 4, 4, "----"), 0);
    // The fixed prefix takes 14 characters and the trailing dashes 4, so the rest is size - 18
    // long and must be lower-case hex.
    for (char c : boundary.substr(14, boundary.size() - 18))
        EXPECT_TRUE(isdigit((unsigned char)c) || (c >= 'a' && c <= 'f')) << boundary;
    // Each part starts with two dashes and the boundary, and the last boundary has two more dashes
    // after it. The extra parameter text follows the name after "; ", and a field without a type
    // gets no Content-Type line.
    std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"first\"\r\n\r\nhello\r\n--" +
                       boundary +
                       "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.bin\"\r\nContent-Type: "
                       "application/octet-stream\r\n\r\n" +
                       binary + "\r\n--" + boundary + "--\r\n\r\n";
    // Content-Length covers the whole body, including the empty line after the closing boundary.
    std::string head = std::string("POST /up HTTP/1.1\r\nHost: h\r\n") + kAgentLine +
                       "Content-Type: multipart/form-data; boundary=" + boundary +
                       "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    EXPECT_EQ(bytes, head + body);

    // python3's email parser splits the body into the same fields.
    std::string out = Python(
        "import sys, email.parser, email.policy\n"
        "raw = sys.stdin.buffer.read()\n"
        "head, body = raw.split(b'\\r\\n\\r\\n', 1)\n"
        "ctype = [l for l in head.split(b'\\r\\n') if l.startswith(b'Content-Type:')][0]\n"
        "msg = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(ctype + b'\\r\\n\\r\\n' + body)\n"
        "for part in msg.iter_parts():\n"
        "    print(part.get_param('name', header='content-disposition'), part.get_filename(),\n"
        "          part.get_content_type(), part.get_payload(decode=True).hex())\n",
        bytes);
    // The first field reads back as text/plain because that is the parser's default for a part
    // without a type.
    EXPECT_EQ(out, "first None text/plain " + Hex((const u8*)"hello", 5) + "\nfile a.bin application/octet-stream " +
                       Hex((const u8*)binary.data(), binary.size()) + "\n");
}

TEST(HttpRequest, PercentEncode)
{
    _guardchar<char> out;
    // A length of -1 means up to the terminator. Encoding works on bytes, so the two-byte UTF-8
    // letter becomes two escapes.
    PercentEncode("a b/\xc3\xa9", -1, out);
    EXPECT_EQ(Str(out), "a%20b%2F%C3%A9");
    // Only the first 4 of 7 characters are encoded, ending with the slash.
    PercentEncode("abc/def", 4, out);
    EXPECT_EQ(Str(out), "abc%2F");
    // With nothing to encode, the result is null rather than an empty string, and the previous
    // content of out is gone.
    PercentEncode("abc", 0, out);
    EXPECT_EQ(out.Get(), nullptr);
    PercentEncode("", -1, out);
    EXPECT_EQ(out.Get(), nullptr);
    PercentEncode(nullptr, -1, out);
    EXPECT_EQ(out.Get(), nullptr);

    KV_REQUIRE_PEER("/usr/bin/python3");
    std::string all;
    for (int b = 1; b < 256; ++b)
        all += (char)b;
    PercentEncode(all.c_str(), -1, out);
    // The empty safe list makes quote escape the slash too, which it would otherwise leave alone.
    std::string want = Python("import sys, urllib.parse\n"
                              "sys.stdout.write(urllib.parse.quote(sys.stdin.buffer.read(), safe=''))\n",
                              all);
    EXPECT_EQ(Str(out), want);
}
