// cHttpResponse: status line, headers and the three body framings, read in
// every split the network may make; refusals of replies that are not
// HTTP, cut short or larger than the limits; the reuse verdict.
#include "httptest.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace httptest;

namespace {

std::string Chunked(const std::vector<std::string>& chunks, const std::string& trailer = "")
{
    std::string s = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (const std::string& c : chunks) {
        char size[32];
        snprintf(size, sizeof size, "%zx\r\n", c.size());
        s += size + c + "\r\n";
    }
    return s + "0\r\n" + trailer + "\r\n";
}

// Puts a semicolon after each event, the last one too, so one comparison checks the events, their
// order and that no further one came.
std::string Joined(const std::vector<std::string>& v)
{
    std::string s;
    for (auto& x : v)
        s += x + ";";
    return s;
}

} // namespace

TEST(HttpResponse, SmallReplyInOneRead)
{
    ParseRun run;
    Parse("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", run);
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.r.GetStatus(), 200u);
    EXPECT_EQ(Joined(run.r.events), "headers 200 5 0;data 5 @0;");
    EXPECT_EQ(run.r.body, "hello");
    EXPECT_EQ(run.reads, 1);
    EXPECT_EQ(run.r.GetEnd(), (u32)kHttpEndExact);
    EXPECT_TRUE(run.r.AllowsReuse());
}

TEST(HttpResponse, StatusAndHeaderValues)
{
    ParseRun run;
    // A value begins two bytes after the colon, whatever the first of them is. X-A:b therefore
    // loses its b and is left empty, while X-C keeps its second leading space and its trailing
    // one.
    Parse("HTTP/1.0 404 Not Found\r\nX-A:b\r\nX-B: b\r\nX-C:  spaced \r\nContent-Length: 0x10\r\n"
          "Content-Length: 0x3\r\n\r\nabc",
          run);
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.r.GetStatus(), 404u);
    EXPECT_EQ(Header(run.r, "X-A"), "");
    EXPECT_EQ(Header(run.r, "X-B"), "b");
    EXPECT_EQ(Header(run.r, "X-C"), " spaced ");
    // GetHeader compares names with their exact case, so x-b does not find X-B.
    EXPECT_EQ(Header(run.r, "x-b"), "<none>");
    // The last Content-Length counts, read as hexadecimal after 0x.
    EXPECT_EQ(Header(run.r, "Content-Length"), "0x3");
    // 0x3 takes exactly abc. Had the first value, 0x10, counted, the parser would have wanted 16
    // bytes and found the body cut.
    EXPECT_EQ(run.r.contentLength, 3);
    EXPECT_EQ(run.r.body, "abc");

    ParseRun hex;
    Parse("HTTP/1.1 200 OK\r\nContent-Length: 0x10\r\n\r\n0123456789abcdef", hex);
    EXPECT_TRUE(hex.ok);
    EXPECT_EQ(hex.r.body.size(), 16u);

    ParseRun empty;
    Parse("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n", empty);
    EXPECT_TRUE(empty.ok);
    // A length of 0 calls OnHeaders but not OnData, and no second read looks for a body.
    EXPECT_EQ(Joined(empty.r.events), "headers 204 0 0;");
    EXPECT_EQ(empty.reads, 1);
}

TEST(HttpResponse, BodyReadToTheEndOfTheStream)
{
    ParseRun run;
    // With neither a length nor chunked coding, the stream's end frames the body. Reads of 7 bytes
    // spread its 25 bytes over several calls.
    Parse("HTTP/1.1 200 OK\r\nServer: x\r\n\r\nall of this until the end", run, {7});
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.r.body, "all of this until the end");
    EXPECT_EQ(run.r.contentLength, -1);
    EXPECT_EQ(run.r.GetEnd(), (u32)kHttpEndStream);
    EXPECT_FALSE(run.r.AllowsReuse());
}

TEST(HttpResponse, ChunkedBody)
{
    std::string reply = Chunked({"abcd", "efghi"});
    ParseRun run;
    Parse(reply, run);
    EXPECT_TRUE(run.ok);
    // OnHeaders sees length -1 because no chunk size has been added up yet. After the last chunk
    // contentLength holds the sum, 4 + 5 = 9. The offset @4 counts body bytes without the framing.
    EXPECT_EQ(Joined(run.r.events), "headers 200 -1 1;data 4 @0;data 5 @4;");
    EXPECT_EQ(run.r.contentLength, 9);
    EXPECT_EQ(run.r.GetEnd(), (u32)kHttpEndExact);

    // Trailer lines are read and the end is exact; hex digits of either case.
    ParseRun trailer;
    Parse("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nA\r\n0123456789\r\n0\r\nX-T: 1\r\nX-U: 2\r\n\r\n",
          trailer);
    EXPECT_TRUE(trailer.ok);
    EXPECT_EQ(trailer.r.body, "0123456789");
    EXPECT_EQ(trailer.r.GetEnd(), (u32)kHttpEndExact);
    EXPECT_TRUE(trailer.r.AllowsReuse());

    // The last chunk without the trailer's end is a whole body, not one to
    // wait for or to reuse the connection after.
    ParseRun open;
    Parse("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n", open);
    EXPECT_TRUE(open.ok);
    EXPECT_EQ(open.r.body, "abc");
    EXPECT_EQ(open.r.GetEnd(), (u32)kHttpEndTrailer);
    EXPECT_FALSE(open.r.AllowsReuse());

    // Chunked coding frames the body whatever Content-Length says.
    ParseRun both;
    // A length of 2 would have given ab. The word chunked is found as one item of a list, and gzip
    // is not decoded: the body comes through as the chunks held it.
    Parse("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: gzip, chunked\r\n\r\n5\r\nabcde\r\n0\r\n\r\n",
          both);
    EXPECT_TRUE(both.ok);
    EXPECT_EQ(both.r.body, "abcde");
}

// Every way the network can cut a reply gives the same body and verdict:
// status lines, header lines, CR LF pairs, chunk-size lines and chunk data
// split at every byte.
TEST(HttpResponse, EverySplitGivesTheSameResult)
{
    // One reply for each framing: by length, chunked and by the stream's end. The 300-byte chunk
    // has a size line of three digits, so a size can also be split between its digits.
    const std::string replies[] = {
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 11\r\nX-Y: z\r\n\r\nhello world",
        Chunked({"abcd", "efghi", std::string(300, 'x')}, "X-Trailer: t\r\n"),
        "HTTP/1.0 200 OK\r\nServer: a\r\n\r\nto the end",
    };
    for (const std::string& reply : replies) {
        ParseRun whole;
        Parse(reply, whole);
        ASSERT_TRUE(whole.ok) << reply;
        for (u32 size = 1; size <= 16; ++size) {
            ParseRun run;
            // A list of one size repeats for each read, so size 1 splits at every byte. Events are
            // not compared with the whole run, since the number of OnData calls may depend on the
            // reads.
            Parse(reply, run, {size});
            SCOPED_TRACE(reply.substr(0, 20) + " in reads of " + std::to_string(size));
            EXPECT_TRUE(run.ok) << run.r.GetRefusal().Text();
            EXPECT_EQ(run.r.body, whole.r.body);
            EXPECT_TRUE(run.r.contiguous);
            EXPECT_EQ(Header(run.r, "Content-Type"), Header(whole.r, "Content-Type"));
            EXPECT_EQ(Header(run.r, "X-Y"), Header(whole.r, "X-Y"));
            EXPECT_EQ(Header(run.r, "Server"), Header(whole.r, "Server"));
            EXPECT_EQ(run.r.contentLength, whole.r.contentLength);
            EXPECT_EQ(run.r.GetEnd(), whole.r.GetEnd());
            // No header name ever starts with the line feed of a split CR LF.
            for (auto* n = run.r.headers.First(); n; n = tHttpHeaderMap::Next(n)) {
                _guardchar<char> name;
                HttpHeaderName(n, name);
                EXPECT_NE(name.Get()[0], '\n');
            }
        }
    }
}

TEST(HttpResponse, RandomChunkedBodiesInRandomReads)
{
    std::mt19937 rng(32);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::string> chunks;
        std::string want;
        // From 0 to 5 chunks. With 0 the reply is the last chunk alone, and contentLength must
        // come out as 0, not -1.
        int n = rng() % 6;
        for (int i = 0; i < n; ++i) {
            // At least one byte, since a chunk of size 0 would end the body before the later
            // chunks. The data may hold CR and LF, so the parser has to go by the announced size
            // and not search for line ends.
            std::string c(1 + rng() % 3000, 0);
            for (auto& ch : c)
                ch = (char)rng();
            chunks.push_back(c);
            want += c;
        }
        std::vector<u32> sizes;
        for (int i = 0; i < 5; ++i)
            sizes.push_back(1 + rng() % 700);
        ParseRun run;
        Parse(Chunked(chunks), run, sizes);
        ASSERT_TRUE(run.ok) << run.r.GetRefusal().Text();
        ASSERT_EQ(run.r.body, want);
        ASSERT_EQ(run.r.contentLength, (i64)want.size());
        ASSERT_TRUE(run.r.contiguous);
    }
}

TEST(HttpResponse, RepliesThatAreRefused)
{
    const std::string big(70000, 'h');
    std::string manyLines = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 257; ++i)
        manyLines += "X-" + std::to_string(i) + ": v\r\n";
    // 100 lines of about 3 KB each stay below the limits on line count and line length, so it is
    // the total of about 300 KB that gets refused.
    std::string manyBytes = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 100; ++i)
        manyBytes += "X-" + std::to_string(i) + ": " + std::string(3000, 'v') + "\r\n";
    // Lengths over 64 bits and the 15-digit chunk size are refused as bodies cut short, not as bad
    // numbers, while 16 digits are refused by their count although the value is 4. The zero-byte
    // case passes a length because a string built from the literal alone would stop at the zero.
    struct Case {
        const char* what;
        std::string reply;
        int refusal;
    } cases[] = {
        {"nothing at all", "", kHttpRespNoReply},
        {"not HTTP", "hello\r\n\r\n", kHttpRespStatusLine},
        {"HTTP/2", "HTTP/2 200 OK\r\n\r\n", kHttpRespStatusLine},
        {"no code", "HTTP/1.1 OK\r\n\r\n", kHttpRespStatusLine},
        {"code 000", "HTTP/1.1 000 Zero\r\n\r\n", kHttpRespStatusLine},
        {"short status line", "HTTP/1.1 20\r\n\r\n", kHttpRespStatusLine},
        {"status line cut", "HTTP/1.1 20", kHttpRespStatusLine},
        {"headers cut", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n", kHttpRespHeadersCut},
        {"header without colon", "HTTP/1.1 200 OK\r\nNoColon\r\n\r\n", kHttpRespHeaderLine},
        {"colon first", "HTTP/1.1 200 OK\r\n:x\r\n\r\n", kHttpRespHeaderLine},
        {"no room for a value", "HTTP/1.1 200 OK\r\nX-A:\r\n\r\n", kHttpRespHeaderLine},
        {"bare line feed", "HTTP/1.1 200 OK\nContent-Length: 0\n\n", kHttpRespLineEnd},
        {"line feed inside a header", "HTTP/1.1 200 OK\r\nX-A: a\nX-B: b\r\n\r\n", kHttpRespLineEnd},
        {"carriage return alone", "HTTP/1.1 200 OK\r\nX-A: a\rb\r\n\r\n", kHttpRespLineEnd},
        {"zero byte in a header", std::string("HTTP/1.1 200 OK\r\nX-A: a\0b\r\n\r\n", 30), kHttpRespLineEnd},
        {"line longer than the buffer", "HTTP/1.1 200 OK\r\nX-A: " + big + "\r\n\r\n", kHttpRespLineTooLong},
        {"257 header lines", manyLines + "\r\n", kHttpRespTooManyLines},
        {"300 KB of headers", manyBytes + "\r\n", kHttpRespHeadersTooLarge},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nabc", kHttpRespBadLength},
        {"body shorter than its length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", kHttpRespBodyCut},
        {"huge length", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nabc", kHttpRespBodyCut},
        {"chunk extension", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4;ext=1\r\nabcd\r\n0\r\n\r\n",
         kHttpRespChunkSize},
        {"white space in a chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4 \r\nabcd\r\n0\r\n\r\n",
         kHttpRespChunkSize},
        {"empty chunk-size line", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n\r\nabcd\r\n",
         kHttpRespChunkSize},
        {"chunk size without line feed", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\rxabcd\r\n",
         kHttpRespChunkSize},
        {"16 digits of chunk size",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0000000000000004\r\nabcd\r\n0\r\n\r\n",
         kHttpRespChunkSizeLong},
        {"chunk longer than said", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcd\r\n0\r\n\r\n",
         kHttpRespChunkEnd},
        {"chunked body cut", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n", kHttpRespChunkedCut},
        {"huge chunk cut", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nfffffffffffffff\r\nabcd",
         kHttpRespChunkedCut},
        {"trailer with bare line feed",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\nX: y\n\r\n", kHttpRespLineEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 0 stands for an empty size list, one read with everything. Reads of 1 and 5 bytes must
        // end in the same code, so a refusal may not depend on where the reply was split.
        for (u32 size : {0u, 1u, 5u}) {
            ParseRun run;
            Parse(c.reply, run, size ? std::vector<u32>{size} : std::vector<u32>{});
            EXPECT_FALSE(run.ok);
            EXPECT_EQ(run.r.GetRefusal().code, c.refusal) << run.r.GetRefusal().Text();
            EXPECT_STRNE(run.r.GetRefusal().Text(), "");
        }
    }
    // 256 header lines are within the limit.
    std::string lines256 = "HTTP/1.1 200 OK\r\n";
    // These 255 lines and Content-Length make 256, one fewer than the refused case above.
    for (int i = 0; i < 255; ++i)
        lines256 += "X-" + std::to_string(i) + ": v\r\n";
    ParseRun run;
    Parse(lines256 + "Content-Length: 0\r\n\r\n", run);
    EXPECT_TRUE(run.ok) << run.r.GetRefusal().Text();
}

TEST(HttpResponse, BytesPastTheLengthNeverReachTheSink)
{
    ParseRun run;
    // All bytes arrive in the first read, so def is already in the parser's hands. It is kept from
    // OnData, but turns the end into kHttpEndExtra.
    Parse("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef", run);
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.r.body, "abc");
    EXPECT_EQ(run.r.GetEnd(), (u32)kHttpEndExtra);
    EXPECT_FALSE(run.r.AllowsReuse());

    // Once the headers are read, no read asks past the body.
    PieceStream s("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef", {38});
    Recorder r;
    EXPECT_TRUE(r.Parse(&s));
    EXPECT_EQ(r.body, "abc");
    // The first read of 38 bytes takes exactly the headers, 17 + 19 + 2. The stream would then
    // give up to 38 more, but the parser asks for the 3 of the body and stops at 41. It does not
    // see def, so the end is exact.
    EXPECT_EQ(s.pos, 41u);
    EXPECT_EQ(r.GetEnd(), (u32)kHttpEndExact);

    ParseRun chunked;
    Parse(Chunked({"ab"}) + "HTTP/1.1 200 OK\r\n", chunked);
    EXPECT_TRUE(chunked.ok);
    EXPECT_EQ(chunked.r.body, "ab");
    EXPECT_EQ(chunked.r.GetEnd(), (u32)kHttpEndExtra);
}

TEST(HttpResponse, RepliesWithoutBody)
{
    // HTTP gives these statuses no body. If the parser followed the chunked header it would look
    // for a size line and find the stream at its end.
    for (const char* status : {"100 Continue", "204 No Content", "304 Not Modified"}) {
        ParseRun run;
        Parse(std::string("HTTP/1.1 ") + status + "\r\nTransfer-Encoding: chunked\r\n\r\n", run);
        EXPECT_TRUE(run.ok) << status;
        EXPECT_EQ(run.r.contentLength, 0);
        EXPECT_EQ(run.r.GetEnd(), (u32)kHttpEndExact);
        EXPECT_EQ(run.reads, 1);
    }
}

TEST(HttpResponse, SinkRefusalsStopAtOnce)
{
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789";
    ParseRun headers;
    headers.r.refuseHeaders = true;
    // The headers take 17 + 20 + 2 = 39 bytes, so this read also brings one body byte. The empty
    // body shows that it is not delivered after OnHeaders returns false.
    Parse(reply, headers, {40});
    EXPECT_FALSE(headers.ok);
    EXPECT_EQ(headers.r.GetRefusal().code, kHttpRespHeadersRefused);
    EXPECT_EQ(headers.reads, 1);
    EXPECT_TRUE(headers.r.body.empty());

    ParseRun data;
    data.r.refuseData = true;
    // 42 bytes hold the 39 of the headers and 012. Recorder stores data before it refuses, so
    // these three bytes are in the body.
    Parse(reply, data, {42});
    EXPECT_FALSE(data.ok);
    EXPECT_EQ(data.r.GetRefusal().code, kHttpRespDataRefused);
    EXPECT_EQ(data.reads, 1);
    EXPECT_EQ(data.r.body, "012");
}

TEST(HttpResponse, ReuseVerdict)
{
    // HTTP/1.1 allows reuse unless close is said, here also inside a list and in other letter
    // case. HTTP/1.0 needs keep-alive. The last reply ends with the stream, which leaves no
    // connection to reuse.
    struct Case {
        const char* reply;
        bool reuse;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx", true},
        {"HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1\r\n\r\nx", false},
        {"HTTP/1.1 200 OK\r\nconnection: Keep-Alive, Close\r\nContent-Length: 1\r\n\r\nx", false},
        {"HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nx", false},
        {"HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 1\r\n\r\nx", true},
        {"HTTP/1.1 200 OK\r\n\r\nx", false},
    };
    for (const Case& c : cases) {
        ParseRun run;
        Parse(c.reply, run);
        EXPECT_TRUE(run.ok);
        EXPECT_EQ(run.r.AllowsReuse(), c.reuse) << c.reply;
    }
}

TEST(HttpResponse, ParseStartsAfresh)
{
    Recorder r;
    PieceStream first("HTTP/1.1 500 Oops\r\nX-Old: 1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n\r\n");
    EXPECT_TRUE(r.Parse(&first));
    PieceStream second("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nbc");
    EXPECT_TRUE(r.Parse(&second));
    EXPECT_EQ(r.GetStatus(), 200u);
    EXPECT_EQ(r.GetHeader("X-Old"), nullptr);
    EXPECT_EQ(r.chunked, 0);
    // Parse resets the parser's own state, not the members Recorder adds, so the a of the first
    // reply stays in front of bc.
    EXPECT_EQ(r.body, "abc");
    EXPECT_FALSE(r.Parse(nullptr));
    EXPECT_EQ(r.GetRefusal().code, kHttpRespNoStream);
}

TEST(HttpResponse, MemorySinkKeepsTheBody)
{
    cSiHttpResponse r;
    PieceStream s(Chunked({"abc", std::string(70000, 'z')}), {1000});
    ASSERT_TRUE(r.Parse(&s));
    _typebuf<u8> body;
    ASSERT_TRUE(r.GetBody(body));
    EXPECT_EQ(std::string((const char*)body.data, (size_t)body.count), "abc" + std::string(70000, 'z'));
    PieceStream again("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nq");
    ASSERT_TRUE(r.Parse(&again));
    // The buffer still holds 70003 bytes from the first call. Afterwards it holds just q, so
    // nothing of the older body is left.
    ASSERT_TRUE(r.GetBody(body));
    EXPECT_EQ(std::string((const char*)body.data, (size_t)body.count), "q");
}
