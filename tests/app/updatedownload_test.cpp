// The installer download: the result of each kind of reply and what the
// file then holds, a retry that starts from the first byte, a failed write
// that leaves no partial file, a stop, and kvtool's fetch and
// format-version against a loopback server.
#include "app/updatedownload.h"
#include "app/version.h"
#include "base/fileio.h"
#include "httppeers.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using kvtest::RawHttpServer;
using kvtest::RawReply;

namespace {

// The length is taken from the body, so cases that need a wrong or missing length write out their
// reply by hand.
std::string Reply(const std::string& body, const std::string& head = "HTTP/1.1 200 OK\r\n")
{
    return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

struct Attempt {
    int result = -1;
    u64 bytes = 0;
    std::string file;
};

// Runs one attempt and closes the file before reading it back through its path, so what is
// compared is what reached the disk. The file can't be used for a further attempt afterwards.
Attempt Fetch(cUpdateDownloader& d, cFileIO& file, const std::string& path)
{
    Attempt a;
    a.result = d.Run();
    a.bytes = d.GetBytesWritten();
    file.Close();
    a.file = kvtest::ReadFile(path);
    return a;
}

// EXPECT is used because ASSERT needs a function that returns nothing. The downloader holds a
// pointer to the file, so the file is declared first and outlives it.
Attempt Fetch(const std::string& url, const std::string& path)
{
    cFileIO file;
    EXPECT_TRUE(file.Create(path.c_str(), kFileReadWrite));
    cUpdateDownloader d(&file, url.c_str());
    return Fetch(d, file, path);
}

// Fails every write once the budget of bytes is spent, as a full disk does.
class cShortFile : public cFileIO {
public:
    explicit cShortFile(u32 budget) : left(budget) {}
    bool WriteExact(const void* buffer, u32 length) override
    {
        // The write that passes the budget still puts down what fits and then reports failure.
        // With 20000 left and writes of 8192 bytes, two succeed, and the third writes the
        // remaining 3616 and fails. This gives the downloader a partial file to clear.
        if (length > left)
            return cFileIO::WriteExact(buffer, left) && false;
        left -= length;
        return cFileIO::WriteExact(buffer, length);
    }
    u32 left;
};

// Asks for the stop from the first progress report on.
class cStopAtOnce : public cUpdateDownloader {
public:
    using cUpdateDownloader::cUpdateDownloader;
    // Called from within Run, so the stop is asked on the transfer's own thread while data is
    // coming in.
    void OnProgress(double) override { RequestStop(); }
};

// Error output is collected but dropped; these tests look at the exit status and standard output.
int Tool(const std::vector<std::string>& args, std::string* out)
{
    std::vector<std::string> argv{kvtest::BuildDir() + "/tools/kvtool"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string err;
    return kvtest::Run(argv, "", out, &err);
}

} // namespace

TEST(UpdateVersionText, FieldsShown)
{
    struct Case {
        u64 version;
        const char* text;
    } cases[] = {
        {0x0001000200030004ull, "1.2.3.4"},
        {0x0001000200030000ull, "1.2.3"},
        {0x0001000200000000ull, "1.2"},
        {0x0001000200000004ull, "1.2.0.4"},
        {0, "0.0"},
        {~0ull, "65535.65535.65535.65535"},
    };
    for (const Case& c : cases) {
        _guardchar<char> text;
        FormatVersion(c.version, text);
        EXPECT_STREQ(text.Get(), c.text) << std::hex << c.version;
    }
}

TEST(UpdateDownload, TrustedOnlyOverHttpsFromTheCheckHost)
{
    const char* check = "https://update.example.org/autocheck.php?softwareid=";
    // Both addresses must be HTTPS with the same host and port. Case doesn't count and a missing
    // port equals 443, while 8443 passes only if the check uses it too. The host is compared as a
    // whole: a longer name that begins with it fails, and so does the name placed before an @,
    // where it is user information.
    struct Case {
        const char* check;
        const char* download;
        bool trusted;
    } cases[] = {
        {check, "https://update.example.org/files/setup.tar", true},
        {check, "https://UPDATE.example.org:443/files/setup.tar", true},
        {check, "http://update.example.org/files/setup.tar", false},
        {check, "https://update.example.org:8443/files/setup.tar", false},
        {check, "https://mirror.example.org/files/setup.tar", false},
        {check, "https://update.example.org.evil.test/setup.tar", false},
        {check, "https://evil.test/x?https://update.example.org/", false},
        {check, "ftp://update.example.org/setup.tar", false},
        {check, "https://update.example.org@evil.test/setup.tar", false},
        {check, "", false},
        {check, nullptr, false},
        {"http://update.example.org/check?id=", "https://update.example.org/setup.tar", false},
        {"https://127.0.0.1:8443/c?id=", "https://127.0.0.1:8443/s.tar", true},
    };
    // The null address is replaced for the message only; the function itself receives the null.
    for (const Case& c : cases)
        EXPECT_EQ(IsTrustedDownload(c.check, c.download), c.trusted) << (c.download ? c.download : "(null)");
}

TEST(UpdateDownload, ResultsAndFileContents)
{
    KV_REQUIRE_PYTHON();
    // The length is given because the text holds a NUL, at which a plain string constructor would
    // stop. The 17 bytes take in the literal's closing NUL as well. Together with the CR LF they
    // show that the bytes reach the file unchanged.
    const std::string body = std::string("\x1f\x8b tar bytes\r\n\0\xff", 17) + std::string(70000, 'x');
    // Complete means that the length was known and reached. A body without a length ends in
    // kDownloadCut even when it all arrived, since a lost connection would look the same. What
    // came before a cut stays in the file, but the body of an error status isn't written.
    struct Case {
        const char* what;
        RawReply reply;
        int result;
        std::string file;
    } cases[] = {
        {"whole body", RawReply(Reply(body)), kDownloadComplete, body},
        {"in small pieces", RawReply::Pieces(Reply(body), 4096, 0.0005), kDownloadComplete, body},
        {"no length", RawReply("HTTP/1.1 200 OK\r\n\r\n" + body), kDownloadCut, body},
        {"cut short", RawReply("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789"), kDownloadCut, "0123456789"},
        {"connection reset", RawReply("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc", "reset"), kDownloadCut,
         "abc"},
        // The last chunk gives the length: the body is known to be whole.
        {"chunked", RawReply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"),
         kDownloadComplete, "abc"},
        {"chunked, cut", RawReply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n5\r\nde"),
         kDownloadCut, "abcde"},
        {"empty body", RawReply(Reply("")), kDownloadCut, ""},
        {"not found", RawReply(Reply("missing", "HTTP/1.1 404 Not Found\r\n")), kDownloadStatus, ""},
        {"redirect", RawReply(Reply("", "HTTP/1.1 302 Found\r\nLocation: http://elsewhere/\r\n")), kDownloadStatus, ""},
    };
    kvtest::TempDir dir;
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawHttpServer server({c.reply});
        ASSERT_TRUE(server.ok());
        // The same path serves each case, so creating the file must empty it: the ten bytes of the
        // cut case would otherwise be followed by the long body before it.
        Attempt a = Fetch(server.url("/files/setup.tar"), dir.file("out"));
        EXPECT_EQ(a.result, c.result);
        EXPECT_EQ(a.file, c.file);
        // The counter has to match the file in these cases, cut ones included.
        EXPECT_EQ(a.bytes, c.file.size());
        ASSERT_EQ(server.Requests().size(), 1u);
        const std::string request = server.Requests()[0];
        EXPECT_EQ(request.substr(0, request.find("\r\n")), "GET /files/setup.tar HTTP/1.1");
    }
    for (const char* url : {"ftp://127.0.0.1/x", "not an address", "http://127.0.0.1:1/x"}) {
        SCOPED_TRACE(url);
        Attempt a = Fetch(url, dir.file("out"));
        // The first two addresses can't be turned into a request. The third can, but nothing
        // answers there, and a failed connection is reported as a cut transfer.
        EXPECT_EQ(a.result, std::string(url).find("http:") == 0 ? kDownloadCut : kDownloadNoRequest);
        EXPECT_EQ(a.file, "");
    }
}

TEST(UpdateDownload, RetryStartsAtTheFirstByte)
{
    KV_REQUIRE_PYTHON();
    const std::string second = "second attempt";
    // The first reply announces 500 bytes and delivers 300; the second is complete and much
    // shorter.
    RawHttpServer server(
        {RawReply("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n" + std::string(300, 'A')), RawReply(Reply(second))});
    ASSERT_TRUE(server.ok());
    kvtest::TempDir dir;
    cFileIO file;
    ASSERT_TRUE(file.Create(dir.file("setup.tar").c_str(), kFileReadWrite));
    {
        cUpdateDownloader first(&file, server.url("/s.tar").c_str());
        EXPECT_EQ(first.Run(), kDownloadCut);
        EXPECT_EQ(first.GetBytesWritten(), 300u);
    }
    // The file stays open between attempts and still holds 300 bytes. Without this call the 14
    // bytes of the second body could not be all that the file contains.
    ASSERT_TRUE(cUpdateDownloader::EmptyTarget(&file));
    cUpdateDownloader again(&file, server.url("/s.tar").c_str());
    Attempt a = Fetch(again, file, dir.file("setup.tar"));
    EXPECT_EQ(a.result, kDownloadComplete);
    EXPECT_EQ(a.file, second);
    // Each attempt opened a connection of its own.
    EXPECT_EQ(server.Connections(), 2);
}

TEST(UpdateDownload, FailedWriteLeavesNoPartialFile)
{
    KV_REQUIRE_PYTHON();
    const std::string body(50000, 'z');
    kvtest::TempDir dir;
    // 0 fails at the first byte, and 20000 fails partway through the body of 50000.
    for (u32 budget : {0u, 20000u}) {
        SCOPED_TRACE(budget);
        RawHttpServer server({RawReply::Pieces(Reply(body), 8192, 0.0005)});
        ASSERT_TRUE(server.ok());
        cShortFile file(budget);
        ASSERT_TRUE(file.Create(dir.file("out").c_str(), kFileReadWrite));
        cUpdateDownloader d(&file, server.url("/s").c_str());
        Attempt a = Fetch(d, file, dir.file("out"));
        EXPECT_EQ(a.result, kDownloadWrite);
        // Unlike a cut transfer, which keeps what arrived, a failed write leaves the file empty.
        EXPECT_EQ(a.file, "");
    }
    // A real full device.
    RawHttpServer server({RawReply(Reply(body))});
    ASSERT_TRUE(server.ok());
    cFileIO full;
    // Linux fails writes to this device as if the disk were full. It holds no data, so just the
    // result is checked.
    ASSERT_TRUE(full.Open("/dev/full", kFileWrite));
    cUpdateDownloader d(&full, server.url("/s").c_str());
    EXPECT_EQ(d.Run(), kDownloadWrite);
}

// The limits: a body announced larger than the limit or than the free
// space is not read at all, one of unknown length is stopped where it
// passes the limit; the file is left empty either way.
TEST(UpdateDownload, SizeLimitAndFreeSpace)
{
    KV_REQUIRE_PYTHON();
    const std::string body(5000, 'b');
    // The header announces 10 GiB but only 3000 bytes follow, so the refusal has to come from the
    // header.
    const std::string tenGiB = "HTTP/1.1 200 OK\r\nContent-Length: 10737418240\r\n\r\n" + std::string(3000, 'g');
    struct Case {
        const char* what;
        RawReply reply;
        // A limit of 0 means no limit: the case with limit 0 and room 4999 reports missing space,
        // not a body that is too large. Both bounds include their own value, so 5000 bytes pass
        // with 5000 for each.
        u64 limit, room;
        int result;
        // In chunked replies the check comes before each piece is written. With a limit of 5 the
        // first 3 bytes are taken, and the next 3 would make 6, so the count ends at 3.
        u64 bytes;
    } cases[] = {
        {"announced over the limit", RawReply(Reply(body)), 4999, ~(u64)0, kDownloadTooLarge, 0},
        {"exactly the limit", RawReply(Reply(body)), 5000, 5000, kDownloadComplete, 5000},
        {"announced over the free space", RawReply(Reply(body)), 0, 4999, kDownloadNoSpace, 0},
        {"10 GiB announced, default limit", RawReply(tenGiB), kDefaultMaxDownload, ~(u64)0, kDownloadTooLarge, 0},
        {"no length, past the limit", RawReply::Pieces("HTTP/1.1 200 OK\r\n\r\n" + body, 1000, 0.0005), 2500, ~(u64)0,
         kDownloadTooLarge, 2000},
        {"chunked, past the limit",
         RawReply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n3\r\ndef\r\n0\r\n\r\n"), 5, ~(u64)0,
         kDownloadTooLarge, 3},
        {"chunked, within the limit",
         RawReply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n3\r\ndef\r\n0\r\n\r\n"), 6, ~(u64)0,
         kDownloadComplete, 6},
    };
    kvtest::TempDir dir;
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawHttpServer server({c.reply});
        ASSERT_TRUE(server.ok());
        cFileIO file;
        ASSERT_TRUE(file.Create(dir.file("out").c_str(), kFileReadWrite));
        cUpdateDownloader d(&file, server.url("/s").c_str());
        d.SetLimits(c.limit, c.room);
        Attempt a = Fetch(d, file, dir.file("out"));
        EXPECT_EQ(a.result, c.result);
        // Stopped before a read that would pass the limit; how many pieces
        // one read takes depends on timing, so only the bound is fixed.
        if (c.result == kDownloadTooLarge && c.bytes) {
            // For the limit of 2500 the table says 2000, but this run may take fewer bytes, so any
            // count up to the limit passes.
            EXPECT_LE(a.bytes, c.limit);
        } else {
            EXPECT_EQ(a.bytes, c.bytes);
        }
        // The counter still tells how much was written after the file has been emptied, so in the
        // cases that pass the limit the two differ.
        EXPECT_EQ(a.file.size(), c.result == kDownloadComplete ? (size_t)c.bytes : 0u);
    }
}

TEST(UpdateDownload, StopEndsTheTransfer)
{
    KV_REQUIRE_PYTHON();
    const std::string body(400000, 's');
    // A long body in small pieces keeps the transfer going well past the first progress report.
    RawHttpServer server({RawReply::Pieces(Reply(body), 1000, 0.002)});
    ASSERT_TRUE(server.ok());
    kvtest::TempDir dir;
    cFileIO file;
    ASSERT_TRUE(file.Create(dir.file("out").c_str(), kFileReadWrite));
    cStopAtOnce d(&file, server.url("/s").c_str());
    Attempt a = Fetch(d, file, dir.file("out"));
    EXPECT_TRUE(d.IsStopRequested());
    // The test leaves open which result a stopped transfer gives, as long as it isn't complete.
    EXPECT_NE(a.result, kDownloadComplete);
    EXPECT_GT(a.bytes, 0u);
    // Under a quarter of the body may arrive, which shows that the stop took effect early. The
    // file keeps those bytes; a stop doesn't empty it.
    EXPECT_LT(a.bytes, 100000u);
    EXPECT_EQ(a.file.size(), a.bytes);
}

TEST(UpdateDownload, StopEndsAStalledTransfer)
{
    // The server sends the headers and a part of the body, then holds the
    // connection open: the stop, asked from another thread once the first
    // bytes are written, ends the wait long before the 30 s time-out.
    KV_REQUIRE_PYTHON();
    RawHttpServer server(
        {RawReply("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(2000, 'h'), "hold")});
    ASSERT_TRUE(server.ok());
    kvtest::TempDir dir;
    cFileIO file;
    ASSERT_TRUE(file.Create(dir.file("out").c_str(), kFileReadWrite));
    cUpdateDownloader d(&file, server.url("/s").c_str());
    // Lets the stopper leave its loop at once if the transfer ends before a byte was written;
    // otherwise the join would wait out the full 20 s.
    std::atomic<bool> done{false};
    std::thread stopper([&] {
        // The counter is written by the transfer's thread, so it is read here through the atomic
        // getter. Waiting for it to leave 0 makes sure that the stop comes while the transfer is
        // stalled.
        for (int i = 0; i < 2000 && !done && d.GetBytesWrittenAtomic() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        d.RequestStop();
    });
    auto start = std::chrono::steady_clock::now();
    Attempt a = Fetch(d, file, dir.file("out"));
    done = true;
    stopper.join();
    // The bound must stay below the 30 s time-out, or a stop without effect could pass.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count(), 20);
    // A stop during the wait is reported as a cut transfer, and the 2000 bytes that came before it
    // are counted.
    EXPECT_EQ(a.result, kDownloadCut);
    EXPECT_EQ(a.bytes, 2000u);
}

TEST(UpdateDownload, KvtoolFetchAndFormatVersion)
{
    KV_REQUIRE_PYTHON();
    const std::string body(30000, 'k');
    kvtest::TempDir dir;
    // The exit status is 0 for the complete download and 1 for the other two, so a script can tell
    // them apart without reading the result number.
    struct Case {
        RawReply reply;
        std::vector<std::string> options;
        int exit;
        std::string out;
    } cases[] = {
        {RawReply(Reply(body)), {}, 0, "result: 10\nbytes: 30000\n"},
        {RawReply(Reply("x", "HTTP/1.1 500 Oops\r\n")), {}, 1, "result: 3\nbytes: 0\n"},
        {RawReply::Pieces(Reply(body), 1000, 0.002), {"--stop-after", "1"}, 1, "stopped\n"},
    };
    for (Case& c : cases) {
        RawHttpServer server({c.reply});
        ASSERT_TRUE(server.ok());
        std::vector<std::string> args{"update", "fetch"};
        // Options go before the address and the target path.
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(server.url("/i.tar"));
        args.push_back(dir.file("i.tar"));
        std::string out;
        EXPECT_EQ(Tool(args, &out), c.exit);
        // How many bytes arrive before the stop depends on timing, so with options the output is
        // searched for its marker and not compared as a whole. The other outputs are fixed.
        if (c.options.empty())
            EXPECT_EQ(out, c.out);
        else
            EXPECT_NE(out.find(c.out), std::string::npos) << out;
    }
    std::string out;
    EXPECT_EQ(Tool({"update", "format-version", "0001000800000000"}, &out), 0);
    EXPECT_EQ(out, "1.8\n");
    // 17 hexadecimal digits don't fit into 64 bits; the tool has to refuse them rather than cut
    // the number.
    EXPECT_EQ(Tool({"update", "format-version", "12345678901234567"}, &out), 1);
}
