// kvtool http request, get and parse: their exact output, their refusals
// and error kinds, against loopback servers and curl.
#include "httppeers.h"
#include "testsupport.h"
#include "tlstest.h"

#include <gtest/gtest.h>

using kvtest::PyHttpServer;
using kvtest::RawHttpServer;
using kvtest::RawReply;

namespace {

// Runs the tool with empty standard input and returns its exit status. The two output streams stay
// apart because the tests compare each of them exactly.
int Tool(const std::vector<std::string>& args, std::string* out, std::string* err)
{
    std::vector<std::string> argv{kvtest::BuildDir() + "/tools/kvtool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return kvtest::Run(argv, "", out, err);
}

// The line expected in a request when no --agent is given.
const std::string kAgent = "User-Agent: VRKNetHTTP (compatible; cross-platform)\r\n";

} // namespace

TEST(KvtoolHttp, RequestBytes)
{
    std::string out, err;
    ASSERT_EQ(Tool({"http", "request", "http://h/x"}, &out, &err), 0) << err;
    EXPECT_EQ(out, "GET /x HTTP/1.1\r\nHost: h\r\n" + kAgent + "\r\n");
    // The headers are given as B, A and come out as A, B, each with one space after the colon
    // whether or not the argument had it. The port stays in Host, and a URL without a path asks
    // for "/".
    ASSERT_EQ(
        Tool({"http", "request", "--v10", "--agent", "me", "--header", "B:2", "--header", "A: 1", "https://h:8443"},
             &out, &err),
        0);
    EXPECT_EQ(out, "GET / HTTP/1.0\r\nHost: h:8443\r\nUser-Agent: me\r\nA: 1\r\nB: 2\r\n\r\n");
    ASSERT_EQ(Tool({"http", "request", "--post", "--field", "n=v", "http://h/p"}, &out, &err), 0);
    // Only the start and the form part are compared, because the multipart boundary between them
    // is not known to the test.
    EXPECT_EQ(out.rfind("POST /p HTTP/1.1\r\nHost: h\r\n", 0), 0u);
    EXPECT_NE(out.find("\r\nContent-Disposition: form-data; name=\"n\"\r\n\r\nv\r\n--"), std::string::npos);

    // Each row holds the arguments after "http request" and the complete standard error text. A
    // line break in a header value or agent would start a header of its own, Host comes from the
    // URL, and a field needs a quote-free name and a value that is not empty.
    struct Refusal {
        std::vector<std::string> args;
        const char* message;
    } refusals[] = {
        {{"http://h/a b"}, "kvtool: refused: url\n"},
        {{"ftp://h/"}, "kvtool: refused: url\n"},
        {{"--header", "X: a\r\nY: b", "http://h/"}, "kvtool: refused: header\n"},
        {{"--header", "Host: evil", "http://h/"}, "kvtool: refused: header\n"},
        {{"--header", "NoColon", "http://h/"}, "kvtool: refused: header\n"},
        {{"--agent", "a\nb", "http://h/"}, "kvtool: refused: header\n"},
        {{"--post", "--field", "a\"b=1", "http://h/"}, "kvtool: refused: field\n"},
        {{"--post", "--field", "novalue", "http://h/"}, "kvtool: refused: field\n"},
        {{"--post", "--field", "n=", "http://h/"}, "kvtool: refused: field\n"},
    };
    for (const Refusal& r : refusals) {
        std::vector<std::string> args{"http", "request"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        EXPECT_EQ(Tool(args, &out, &err), 1) << r.message;
        EXPECT_EQ(err, r.message);
        // A refusal must come before any part of the request is printed.
        EXPECT_EQ(out, "");
    }
}

TEST(KvtoolHttp, GetPrintsEachReplyAndWritesTheLastBody)
{
    KV_REQUIRE_PYTHON();
    KV_REQUIRE_PEER("curl");
    PyHttpServer server("1.1");
    ASSERT_TRUE(server.ok());
    server.Put("f.txt", "file body\n");
    kvtest::TempDir dir;
    std::string out, err;
    // With --keep all three requests travel over one connection, which the server's count of 1
    // confirms below.
    ASSERT_EQ(Tool({"http", "get", "--keep", "--repeat", "3", server.url("/f.txt"), dir.file("out")}, &out, &err), 0)
        << err;
    EXPECT_EQ(kvtest::ReadFile(dir.file("out")), "file body\n");
    EXPECT_EQ(server.Connections(), 1);
    // Per request: the status, the headers in map order, the length.
    std::string one = err.substr(0, err.find("length: 10\n") + 11);
    // Map order is byte order: "Content-Length" precedes "Content-type" because capital L sorts
    // before small t.
    EXPECT_EQ(one.rfind("status: 200\nheader: Content-Length: 10\n", 0), 0u) << err;
    EXPECT_NE(one.find("\nheader: Content-type: text/plain\nheader: Date: "), std::string::npos);
    size_t count = 0;
    for (size_t at = err.find("status: 200\n"); at != std::string::npos; at = err.find("status: 200\n", at + 1))
        ++count;
    EXPECT_EQ(count, 3u);

    ASSERT_EQ(Tool({"http", "get", "--repeat", "2", server.url("/chunked/3/5"), dir.file("out")}, &out, &err), 0);
    // The count runs on from the first command: 1 connection there, and 2 here because --keep is
    // absent. The check stands before curl connects.
    EXPECT_EQ(server.Connections(), 3);
    EXPECT_NE(err.find("header: Transfer-Encoding: chunked\nlength: 15\n"), std::string::npos) << err;
    std::string curlBody, code;
    // curl removes the chunk framing too, so both bodies are the plain 15 bytes, three chunks of
    // five.
    ASSERT_EQ(kvtest::Run({"curl", "-s", server.url("/chunked/3/5")}, "", &curlBody), 0);
    EXPECT_EQ(kvtest::ReadFile(dir.file("out")), curlBody);

    // A 404 is still a complete reply, so the tool exits with 0 and reports the status.
    ASSERT_EQ(Tool({"http", "get", server.url("/missing"), dir.file("out")}, &out, &err), 0);
    EXPECT_EQ(err.rfind("status: 404\n", 0), 0u);
}

TEST(KvtoolHttp, GetErrorKinds)
{
    KV_REQUIRE_PYTHON();
    RawHttpServer garbage({RawReply("nonsense\r\n\r\n")});
    ASSERT_TRUE(garbage.ok());
    tlstest::TlsPeer downgrade({"--version", "1.2", "--fault", "downgrade-12"});
    ASSERT_TRUE(downgrade.ok());
    int closedPort;
    {
        // The server is started just to learn a port number. It is destroyed at the end of this
        // block, so a later connection to that port finds no listener.
        RawHttpServer gone({RawReply("")});
        closedPort = gone.port();
    }
    // Waits 0.2 seconds so that the port has time to close.
    usleep(200000);
    kvtest::TempDir dir;
    // One URL for each kind of failure. Names under .invalid are reserved and never resolve, which
    // keeps the first case independent of the network.
    struct Case {
        std::string url;
        const char* kind;
    } cases[] = {
        {"http://no-such-host.invalid/", "resolve"},
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/", "refused"},
        {downgrade.url("127.0.0.1"), "tls"},
        {garbage.url("/"), "reply"},
    };
    for (const Case& c : cases) {
        std::string out, err;
        EXPECT_EQ(Tool({"http", "get", c.url, dir.file("out")}, &out, &err), 1) << c.url;
        // Only the first line has a fixed text; whatever follows it is shown if the check fails.
        EXPECT_EQ(err.substr(0, err.find('\n') + 1), std::string("error: ") + c.kind + "\n") << err;
    }
    std::string out, err;
    EXPECT_EQ(Tool({"http", "get", "http://h/a b", dir.file("out")}, &out, &err), 1);
    // A URL that is refused before any connection gets no "error:" line.
    EXPECT_EQ(err, "kvtool: refused: url\n");
}

TEST(KvtoolHttp, ParseInPieces)
{
    kvtest::TempDir dir;
    kvtest::WriteFile(dir.file("r"),
                      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n5\r\nefghi\r\n0\r\n\r\n");
    std::string out, err;
    ASSERT_EQ(Tool({"http", "parse", dir.file("r")}, &out, &err), 0) << err;
    // The headers line gives the status, the Content-Length (-1 if there is none) and 1 for a
    // chunked body. Each data line gives a size and its offset in the decoded body, so the second
    // chunk starts at 4.
    EXPECT_EQ(out, "headers 200 -1 1\ndata 4 @0\ndata 5 @4\nresult true\n");
    // The headers take 47 bytes and "4\r\n" three more, so the first read of 50 ends just before
    // the chunk data. The read of 3 delivers "abc", and the "d" follows as a piece of its own at
    // offset 3.
    ASSERT_EQ(Tool({"http", "parse", "--reads", "50,3", dir.file("r")}, &out, &err), 0);
    EXPECT_EQ(out, "headers 200 -1 1\ndata 3 @0\ndata 1 @3\ndata 5 @4\nresult true\n");

    kvtest::WriteFile(dir.file("cut"), "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc");
    // Three of the nine promised bytes are there. The events up to that point are still printed,
    // then the result is false and the exit status 1.
    EXPECT_EQ(Tool({"http", "parse", dir.file("cut")}, &out, &err), 1);
    EXPECT_EQ(out, "headers 200 9 0\ndata 3 @0\nresult false\n");
    EXPECT_EQ(err, "kvtool: refused: the body ends before its Content-Length\n");
    EXPECT_EQ(Tool({"http", "parse", "--reads", "0", dir.file("cut")}, &out, &err), 1);
}
