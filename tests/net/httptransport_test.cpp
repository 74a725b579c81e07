// cHttpTransport end to end against loopback servers run by python3:
// http.server with HTTP/1.0 and HTTP/1.1 keep-alive (bodies checked against
// curl fetching the same URLs), and a raw-socket server writing crafted
// replies in pieces. Reuse is checked by counting the server's
// connections.
#include "httptest.h"

#include "httppeers.h"
#include "net/httptransport.h"
#include "testsupport.h"
#include "tlstest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <unistd.h>

using namespace httptest;
using kvtest::PyHttpServer;
using kvtest::RawHttpServer;
using kvtest::RawReply;

namespace {

// The seed fixes the bytes, so a mismatch can be repeated in the next run. They may take any
// value, CR, LF and zero included.
std::string RandomBody(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(n, 0);
    for (auto& c : s)
        c = (char)rng();
    return s;
}

struct Get {
    bool ok;
    u32 status;
    std::string body;
    int step;
    int socketReason;
    int replyRefusal;
};

// Makes a new request and a new Recorder for each call but uses the caller's transport, so a
// connection kept by one call is there for the next. The outcome is copied into Get because the
// Recorder ends with this function. The failed step and socket reason come from the transport, the
// reply refusal from the response.
Get Fetch(cHttpTransport& t, const std::string& url, bool closeAfter, u32 version = kHttp11)
{
    cHttpRequest request(kHttpGet, url.c_str(), version);
    Recorder r;
    Get g;
    g.ok = t.Perform(&request, &r, closeAfter);
    g.status = r.GetStatus();
    g.body = r.body;
    g.step = t.GetFailedStep().code;
    g.socketReason = t.GetRefusal().code;
    g.replyRefusal = r.GetRefusal().code;
    return g;
}

// Runs curl on the URL; its body and status code.
bool Curl(const std::string& url, std::string& body, std::string& code)
{
    kvtest::TempDir dir;
    std::string err;
    // The body goes to a file, so standard output holds just the status code written by -w.
    // Without -f curl also exits with 0 on a 404, which is why callers check the code separately.
    int rc = kvtest::Run({"curl", "-sv", "-o", dir.file("body"), "-w", "%{http_code}", url}, "", &code, &err);
    body = kvtest::ReadFile(dir.file("body"));
    return rc == 0;
}

// extra stands for whole header lines, each with its CR LF. The length is counted from the body,
// so the reply ends exactly and another can follow it on the same connection.
std::string Reply200(const std::string& body, const std::string& extra = "")
{
    return "HTTP/1.1 200 OK\r\n" + extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

} // namespace

TEST(HttpTransport, RequestWithoutHostTouchesNoSocket)
{
    cHttpTransport t;
    // The transport gets no host to connect to from this request, so it fails before a socket is
    // opened and the sink hears nothing.
    cHttpRequest refused(kHttpGet, "ftp://h/", kHttp11);
    Recorder r;
    EXPECT_FALSE(t.Perform(&refused, &r, true));
    EXPECT_EQ(t.GetFailedStep().code, kHttpStepNoHost);
    EXPECT_FALSE(t.IsOpen());
    EXPECT_TRUE(r.events.empty());
    // Here the request is usable but the response is null. Perform refuses that as well, without
    // leaving a connection open.
    cHttpRequest fine(kHttpGet, "http://127.0.0.1:1/", kHttp11);
    EXPECT_FALSE(t.Perform(&fine, nullptr, true));
    EXPECT_FALSE(t.IsOpen());
}

TEST(HttpTransport, KeepAliveServerCarriesManyRequestsOnOneConnection)
{
    KV_REQUIRE_PYTHON();
    KV_REQUIRE_PEER("curl");
    PyHttpServer server("1.1");
    ASSERT_TRUE(server.ok());
    const std::string big = RandomBody(300000, 1);
    server.Put("big.bin", big);
    server.Put("small.txt", "small\n");
    cHttpTransport t;
    // Big, small, then big again on one transport: bytes left over from one reply would show up as
    // a wrong start of the next.
    for (int i = 0; i < 3; ++i) {
        Get g = Fetch(t, server.url(i == 1 ? "/small.txt" : "/big.bin"), false);
        ASSERT_TRUE(g.ok) << g.step;
        EXPECT_EQ(g.status, 200u);
        EXPECT_EQ(g.body, i == 1 ? "small\n" : big);
        EXPECT_TRUE(t.IsOpen());
    }
    Get chunked = Fetch(t, server.url("/chunked/7/10000"), false);
    ASSERT_TRUE(chunked.ok);
    EXPECT_EQ(chunked.body.size(), 70000u);
    // A 404 is a complete reply, so Perform succeeds and the status has to be looked at
    // separately. This last request asks for the close that IsOpen then confirms.
    Get missing = Fetch(t, server.url("/nothing-here"), true);
    EXPECT_TRUE(missing.ok);
    EXPECT_EQ(missing.status, 404u);
    EXPECT_FALSE(t.IsOpen());
    // Five requests, one connection. The count is taken before curl runs, because curl connects to
    // the same server by itself.
    EXPECT_EQ(server.Connections(), 1);

    // curl, the reference client, fetches the same bytes.
    std::string body, code;
    ASSERT_TRUE(Curl(server.url("/big.bin"), body, code));
    EXPECT_EQ(code, "200");
    EXPECT_EQ(body, big);
    ASSERT_TRUE(Curl(server.url("/chunked/7/10000"), body, code));
    EXPECT_EQ(body, chunked.body);
}

TEST(HttpTransport, CloseAfterAndServersThatClose)
{
    KV_REQUIRE_PYTHON();
    PyHttpServer keep("1.1");
    PyHttpServer old("1.0");
    ASSERT_TRUE(keep.ok() && old.ok());
    keep.Put("a", "alpha");
    old.Put("a", "alpha");
    cHttpTransport t;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Fetch(t, keep.url("/a"), true).ok);
    // The server would have kept the connection, so the three connections come from closeAfter
    // alone.
    EXPECT_EQ(keep.Connections(), 3);

    // HTTP/1.0 closes after every reply; each request connects anew.
    cHttpTransport u;
    for (int i = 0; i < 3; ++i) {
        Get g = Fetch(u, old.url("/a"), false);
        EXPECT_TRUE(g.ok);
        EXPECT_EQ(g.body, "alpha");
    }
    EXPECT_EQ(old.Connections(), 3);

    // A request of our own in HTTP/1.0 does not keep the connection either.
    PyHttpServer keep2("1.1");
    keep2.Put("a", "alpha");
    cHttpTransport v;
    EXPECT_TRUE(Fetch(v, keep2.url("/a"), false, kHttp10).ok);
    EXPECT_TRUE(Fetch(v, keep2.url("/a"), false, kHttp10).ok);
    EXPECT_EQ(keep2.Connections(), 2);

    // "Connection: close" ends the connection even on HTTP/1.1.
    PyHttpServer keep3("1.1");
    keep3.Put("a", "alpha");
    cHttpTransport w;
    // closeAfter is false and both sides speak HTTP/1.1, so the reply's header is what makes the
    // next fetch connect again.
    EXPECT_TRUE(Fetch(w, keep3.url("/close"), false).ok);
    EXPECT_TRUE(Fetch(w, keep3.url("/a"), false).ok);
    EXPECT_EQ(keep3.Connections(), 2);
}

TEST(HttpTransport, AnotherHostOrPortOpensANewConnection)
{
    KV_REQUIRE_PYTHON();
    PyHttpServer one("1.1"), two("1.1");
    ASSERT_TRUE(one.ok() && two.ok());
    one.Put("a", "one");
    two.Put("a", "two");
    cHttpTransport t;
    EXPECT_EQ(Fetch(t, one.url("/a"), false).body, "one");
    EXPECT_EQ(Fetch(t, two.url("/a"), false).body, "two");
    // The same address under another name is another host.
    EXPECT_EQ(Fetch(t, "http://localhost:" + std::to_string(one.port()) + "/a", false).body, "one");
    EXPECT_EQ(Fetch(t, one.url("/a"), false).body, "one");
    // The transport holds one connection at a time. The fetches go to one, two, one under its
    // other name, and one again; each change of host or port drops the connection before it, which
    // makes three for one and one for two.
    EXPECT_EQ(one.Connections(), 3);
    EXPECT_EQ(two.Connections(), 1);
}

TEST(HttpTransport, HttpsFailsClosedInConnect)
{
    KV_REQUIRE_PYTHON();
    // A server that names no version the client offered.
    tlstest::TlsPeer server({"--fault", "versions-12"});
    ASSERT_TRUE(server.ok());
    cHttpTransport t;
    Get g = Fetch(t, server.url(), false);
    EXPECT_FALSE(g.ok);
    // The failure is reported as the handshake step, not as a refused reply: the exchange ends
    // before any HTTP is read.
    EXPECT_EQ(g.step, kHttpStepHandshake);
    EXPECT_FALSE(t.IsOpen());
    // With no handshake under way, both certificate checks answer false to this one-byte input.
    EXPECT_FALSE(t.CheckCertificate((const u8*)"x", 1));
    EXPECT_FALSE(t.CheckCertificateVerify((const u8*)"x", 1));
    EXPECT_TRUE(server.WaitClosed(1));
    EXPECT_TRUE(server.ClientRecords(1).empty());
}

TEST(HttpTransport, RequestBytesOnTheWire)
{
    KV_REQUIRE_PYTHON();
    RawHttpServer server({RawReply(Reply200("ok"))});
    ASSERT_TRUE(server.ok());
    cHttpTransport t;
    cHttpRequest request(kHttpGet, server.url("/path?q=1").c_str(), kHttp11);
    request.SetHeader("X-Test", "yes");
    Recorder r;
    ASSERT_TRUE(t.Perform(&request, &r, true));
    _typebuf<u8> bytes;
    ASSERT_TRUE(request.Serialize(bytes));
    ASSERT_EQ(server.Requests().size(), 1u);
    // The first comparison ties the bytes received to what Serialize returns, the second pins the
    // text itself. Without the second, a change in Serialize would alter both sides alike and
    // pass. Host carries the port, and the added header comes after the built-in ones.
    EXPECT_EQ(server.Requests()[0], std::string((const char*)bytes.data, (size_t)bytes.count));
    EXPECT_EQ(server.Requests()[0], "GET /path?q=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                                        "\r\nUser-Agent: VRKNetHTTP (compatible; cross-platform)\r\nX-Test: "
                                        "yes\r\n\r\n");
}

TEST(HttpTransport, RepliesWrittenInSmallPieces)
{
    KV_REQUIRE_PYTHON();
    const std::string body = RandomBody(2000, 2);
    std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nX-A: b\r\n\r\n";
    for (size_t at = 0; at < body.size(); at += 700) {
        std::string c = body.substr(at, 700);
        char size[16];
        snprintf(size, sizeof size, "%zX\r\n", c.size());
        chunked += size + c + "\r\n";
    }
    chunked += "0\r\n\r\n";
    // The numbers are the piece size and the pause in seconds. One-byte pieces split each line
    // end, 3-byte pieces cut at shifting places, and 700-byte pieces mix framing and data.
    RawHttpServer server({RawReply::Pieces(Reply200(body, "X-A: b\r\n"), 1, 0.0002, "keep"),
                          RawReply::Pieces(chunked, 3, 0.001, "keep"), RawReply::Pieces(chunked, 700, 0.01, "keep")});
    ASSERT_TRUE(server.ok());
    cHttpTransport t;
    for (int i = 0; i < 3; ++i) {
        cHttpRequest request(kHttpGet, server.url("/").c_str(), kHttp11);
        Recorder r;
        ASSERT_TRUE(t.Perform(&request, &r, false)) << i << " " << r.GetRefusal().Text();
        EXPECT_EQ(r.body, body);
        EXPECT_EQ(Header(r, "X-A"), "b");
        EXPECT_TRUE(r.contiguous);
    }
    // A reply not read to its exact end would have forced a new connection, so the count of one
    // also checks where each reply was taken to end.
    EXPECT_EQ(server.Connections(), 1);
}

TEST(HttpTransport, HostileReplies)
{
    KV_REQUIRE_PYTHON();
    // The server goes on sending the endless text after the first part, so the parser's own limits
    // have to stop the reply. A repeated line has 20 bytes, so the 257th comes after about 5 KB
    // and the line count is reached long before the total size.
    RawReply endlessHeaders("HTTP/1.1 200 OK\r\n");
    endlessHeaders.endless = "X-Again: and again\r\n";
    // No CR LF ever follows, so this one runs into the limit on a single line.
    RawReply endlessLine("HTTP/1.1 200 OK\r\nX-Long: ");
    endlessLine.endless = std::string(1000, 'a');
    struct Case {
        const char* what;
        RawReply reply;
        int refusal;
    } cases[] = {
        {"closed before a reply", RawReply(""), kHttpRespNoReply},
        {"reset before a reply", RawReply("", "reset"), kHttpRespNoReply},
        {"closed inside the headers", RawReply("HTTP/1.1 200 OK\r\nContent-Le"), kHttpRespHeadersCut},
        {"length larger than the body", RawReply("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\nshort"),
         kHttpRespBodyCut},
        {"length beyond 64 bits", RawReply("HTTP/1.1 200 OK\r\nContent-Length: 184467440737095516160\r\n\r\nab"),
         kHttpRespBodyCut},
        {"chunked body cut", RawReply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc"),
         kHttpRespChunkedCut},
        {"chunk size of 17 digits",
         RawReply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000000\r\n"),
         kHttpRespChunkSizeLong},
        {"endless headers", endlessHeaders, kHttpRespTooManyLines},
        {"endless header line", endlessLine, kHttpRespLineTooLong},
        {"not HTTP", RawReply("SSH-2.0-OpenSSH\r\n\r\n"), kHttpRespStatusLine},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawHttpServer server({c.reply});
        ASSERT_TRUE(server.ok());
        cHttpTransport t;
        auto start = std::chrono::steady_clock::now();
        Get g = Fetch(t, server.url("/"), true);
        EXPECT_FALSE(g.ok);
        EXPECT_EQ(g.step, kHttpStepReply);
        EXPECT_EQ(g.replyRefusal, c.refusal);
        EXPECT_FALSE(t.IsOpen());
        // The bound shows that the endless replies are ended by a limit and not by waiting for the
        // server.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
}

TEST(HttpTransport, BodyReadToTheEnd)
{
    KV_REQUIRE_PYTHON();
    // The server's close ends the body; a receive that fails does not.
    RawHttpServer closes({RawReply("HTTP/1.1 200 OK\r\n\r\nuntil close")});
    ASSERT_TRUE(closes.ok());
    cHttpTransport t;
    Get g = Fetch(t, closes.url("/"), false);
    EXPECT_TRUE(g.ok);
    EXPECT_EQ(g.body, "until close");
    // The fetch did not ask for a close, but a body ended by the stream leaves nothing to reuse.
    EXPECT_FALSE(t.reusable);

    RawHttpServer stalls({RawReply("HTTP/1.1 200 OK\r\n\r\npart of it", "hold")});
    ASSERT_TRUE(stalls.ok());
    cHttpTransport u;
    // The server holds the connection open without sending more, so the deadline of 500 ms is what
    // ends the wait.
    u.SetDeadline(500);
    Get cut = Fetch(u, stalls.url("/"), true);
    EXPECT_FALSE(cut.ok);
    // The bytes received stay in the body, yet the exchange fails with a step of its own. Without
    // it a body cut by the deadline would look like one ended by the server.
    EXPECT_EQ(cut.step, kHttpStepReplyCut);
    EXPECT_EQ(cut.socketReason, kSockDeadline);
    EXPECT_EQ(cut.body, "part of it");
}

TEST(HttpTransport, DeadlineEndsAReplyThatTrickles)
{
    KV_REQUIRE_PYTHON();
    // One byte every 0.1 s would keep every receive within its time-out.
    RawHttpServer server({RawReply::Pieces(Reply200(std::string(100, 'x')), 1, 0.1)});
    ASSERT_TRUE(server.ok());
    cHttpTransport t;
    // The reply has 40 header bytes and 100 body bytes, about 14 s at this pace. Ending within 2 s
    // shows that the deadline covers the whole exchange and is not restarted by each byte.
    t.SetDeadline(800);
    auto start = std::chrono::steady_clock::now();
    Get g = Fetch(t, server.url("/"), true);
    EXPECT_FALSE(g.ok);
    EXPECT_EQ(g.socketReason, kSockDeadline);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
}

TEST(HttpTransport, ReuseOnlyAfterAnExactEndOnAQuietConnection)
{
    KV_REQUIRE_PYTHON();
    const std::string ok = Reply200("fine");
    // With "keep" the server leaves the connection open, so a count of 2 is the client's own
    // decision. With "close" the first reply is exact and would allow reuse, but the connection is
    // gone by the time of the second request.
    struct Case {
        const char* what;
        std::vector<RawReply> replies;
        int connections;
    } cases[] = {
        {"exact replies", {RawReply(ok, "keep"), RawReply(ok, "keep")}, 1},
        {"chunked with trailer",
         {RawReply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nfine\r\n0\r\nX-T: 1\r\n\r\n", "keep"),
          RawReply(ok, "keep")},
         1},
        {"connection close said, connection kept",
         {RawReply(Reply200("fine", "Connection: close\r\n"), "keep"), RawReply(ok, "keep")},
         2},
        {"bytes after the body", {RawReply(ok + "HTTP/1.1 200 OK\r\n", "keep"), RawReply(ok, "keep")}, 2},
        {"closed after an exact reply", {RawReply(ok, "close"), RawReply(ok, "close")}, 2},
        {"HTTP/1.0 reply", {RawReply("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nfine", "keep"), RawReply(ok)}, 2},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawHttpServer server(c.replies);
        ASSERT_TRUE(server.ok());
        cHttpTransport t;
        Get first = Fetch(t, server.url("/"), false);
        EXPECT_TRUE(first.ok);
        EXPECT_EQ(first.body, "fine");
        usleep(100000); // lets a close or stray bytes arrive
        // This fetch must succeed in each case: a connection that cannot be used again is replaced
        // without the caller seeing an error.
        Get second = Fetch(t, server.url("/"), true);
        EXPECT_TRUE(second.ok) << second.replyRefusal;
        EXPECT_EQ(second.body, "fine");
        EXPECT_EQ(server.Connections(), c.connections);
    }
}

TEST(HttpTransport, CloseAfterClosesAlsoAfterAFailure)
{
    KV_REQUIRE_PYTHON();
    RawHttpServer server({RawReply("garbage\r\n\r\n", "hold")});
    ASSERT_TRUE(server.ok());
    cHttpTransport t;
    // The refused reply leaves the socket open because closeAfter is false and the server holds
    // its end.
    EXPECT_FALSE(Fetch(t, server.url("/"), false).ok);
    EXPECT_TRUE(t.IsOpen());
    // An open connection is not yet a reusable one: after the failure this fetch connects anew,
    // which makes the count 2. It fails as well, and closeAfter still closes the socket.
    EXPECT_FALSE(Fetch(t, server.url("/"), true).ok);
    EXPECT_FALSE(t.IsOpen());
    EXPECT_EQ(server.Connections(), 2);
}
