// The update check: the reply body's rules, the replies the reader takes,
// the request path with its encoded codename, and the check address from
// the configuration store or given to kvtool, against a loopback server.
#include "app/programconfig.h"
#include "app/updatecheck.h"
#include "base/refusal.h"
#include "httppeers.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <stdlib.h>
#include <sys/stat.h>

using kvtest::RawHttpServer;
using kvtest::RawReply;

namespace {

// The start values mark an output that was not written. 0x1111 would be version 0.0.0.4369, which
// no case sends, and the text differs from an empty string, so untouched and empty stay apart.
struct Outcome {
    bool ok = false;
    u64 version = 0x1111;
    std::string download = "<untouched>";
    std::string info = "<untouched>";
    std::string notes = "<untouched>";
    int refusal = 0;
};

// A null pointer means that the output was not set and gives otherwise; an empty string is passed
// on as it is.
std::string Str(const _guardchar<char>& s, const char* otherwise)
{
    return s.Get() ? s.Get() : otherwise;
}

Outcome Read(const std::string& body)
{
    Outcome o;
    u64 version = o.version;
    _guardchar<char> download, info, notes;
    // The code is compared with zero after a success too, so one left by an earlier case on this
    // thread must be cleared first.
    ThreadRefusal().Clear();
    o.ok = ReadUpdateReply((const u8*)body.data(), (i64)body.size(), version, download, info, notes);
    o.version = version;
    o.download = Str(download, "<untouched>");
    o.info = Str(info, "<untouched>");
    o.notes = Str(notes, "<untouched>");
    o.refusal = ThreadRefusal().code;
    return o;
}

// Like Read, but through a real request. The refusal isn't cleared beforehand, so its code means
// something only after a failed check.
Outcome Check(const std::string& address, const std::string& codename)
{
    Outcome o;
    u64 version = o.version;
    _guardchar<char> download, info, notes;
    o.ok = CheckForUpdateAt(address.c_str(), codename.c_str(), version, download, info, notes);
    o.version = version;
    o.download = Str(download, "<untouched>");
    o.info = Str(info, "<untouched>");
    o.notes = Str(notes, "<untouched>");
    o.refusal = ThreadRefusal().code;
    return o;
}

// Adds the true length to head, which must end in a line end and may hold more header lines, as
// the redirect case does.
std::string Reply(const std::string& body, const std::string& head = "HTTP/1.1 200 OK\r\n")
{
    return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Starts kvtool through env, so HOME changes for the child process and not for the tests.
int Tool(const std::vector<std::string>& args, const std::string& home, std::string* out, std::string* err)
{
    std::vector<std::string> argv{"/usr/bin/env", "HOME=" + home, kvtest::BuildDir() + "/tools/kvtool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return kvtest::Run(argv, "", out, err);
}

} // namespace

TEST(UpdateCheck, ReplyBodies)
{
    struct Case {
        const char* what;
        // Two cases guard the range check. 4294967297 is 2 to the 32nd plus 1 and would pass as 1
        // if it wrapped, and 000001 is refused for its six digits although its value is small.
        std::string body;
        bool ok;
        u64 version;
        const char* download;
        const char* info;
        // Notes are optional and need no closing line end; their own line ends are kept. A reply
        // that ends after the information line succeeds with notes untouched.
        const char* notes;
    } cases[] = {
        {"CR only", "2.0\ra\rb\r", true, 0x0002000000000000ull, "a", "b", "<untouched>"},
        {"CR LF and notes", "1.2.3.4\r\nhttp://d/x\r\nhttp://i/\r\nfirst\r\nsecond\r\n", true, 0x0001000200030004ull,
         "http://d/x", "http://i/", "first\r\nsecond\r\n"},
        {"blank lines between", "65535.65535.65535.65535\r\r\n\na\r\n\rb\r\n\r\nnotes", true, 0xFFFFFFFFFFFFFFFFull,
         "a", "b", "notes"},
        {"scan rules", " 1. 2.+3.-0 tail\ra\rb\r", true, 0x0001000200030000ull, "a", "b", "<untouched>"},
        {"third number not a number", "1.2.x\ra\rb\r", true, 0x0001000200000000ull, "a", "b", "<untouched>"},
        {"LF only", "1.0\na\nb\n", false, 0x1111, "<untouched>", "<untouched>", "<untouched>"},
        {"one number", "3\ra\rb\r", false, 0x1111, "<untouched>", "<untouched>", "<untouched>"},
        {"above 65535", "1.2.70000\ra\rb\r", false, 0x1111, "<untouched>", "<untouched>", "<untouched>"},
        {"wraps in 32 bits", "4294967297.1\ra\rb\r", false, 0x1111, "<untouched>", "<untouched>", "<untouched>"},
        {"six digits", "000001.2\ra\rb\r", false, 0x1111, "<untouched>", "<untouched>", "<untouched>"},
        {"negative", "-1.2\ra\rb\r", false, 0x1111, "<untouched>", "<untouched>", "<untouched>"},
        {"CR first", "\r1.2\ra\rb\r", false, 0x1111, "<untouched>", "<untouched>", "<untouched>"},
        {"ends after the version", "1.2\r", false, 0x0001000200000000ull, "<untouched>", "<untouched>", "<untouched>"},
        {"ends in line ends", "1.2\r\n\r\n", false, 0x0001000200000000ull, "<untouched>", "<untouched>", "<untouched>"},
        {"download line open", "1.2\rhttp://d", false, 0x0001000200000000ull, "<untouched>", "<untouched>",
         "<untouched>"},
        {"information line missing", "1.2\rhttp://d\r\n", false, 0x0001000200000000ull, "http://d", "<untouched>",
         "<untouched>"},
        {"information line open", "1.2\rhttp://d\rhttp://i", false, 0x0001000200000000ull, "http://d", "<untouched>",
         "<untouched>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = Read(c.body);
        EXPECT_EQ(o.ok, c.ok);
        EXPECT_EQ(o.version, c.version);
        EXPECT_EQ(o.download, c.download);
        EXPECT_EQ(o.info, c.info);
        EXPECT_EQ(o.notes, c.notes);
        // A refusal code must be there exactly when the read failed, so callers can rely on either
        // sign.
        EXPECT_EQ(o.refusal != 0, !c.ok);
    }
}

TEST(UpdateCheck, RequestPathAndRepliesTaken)
{
    KV_REQUIRE_PYTHON();
    const std::string good = "1.9.0.2\r\nhttp://dl/x.tar.gz\r\nhttp://web/\r\nWhat's new\r\n";
    struct Case {
        const char* what;
        // The filler brings the whole body to exactly 65536 bytes, which is taken, or to one more,
        // which is not. Replies without a Content-Length are refused even when complete, chunked
        // ones included.
        RawReply reply;
        bool ok;
    } cases[] = {
        {"200 with a length", RawReply(Reply(good)), true},
        {"reply in pieces", RawReply::Pieces(Reply(good), 5, 0.001), true},
        {"65536 bytes", RawReply(Reply(good + std::string(65536 - good.size(), 'n'))), true},
        {"65537 bytes", RawReply(Reply(good + std::string(65537 - good.size(), 'n'))), false},
        {"empty body", RawReply(Reply("")), false},
        {"no length", RawReply("HTTP/1.1 200 OK\r\n\r\n" + good), false},
        {"chunked", RawReply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n1.2\ra\r\n0\r\n\r\n"), false},
        {"404", RawReply(Reply(good, "HTTP/1.1 404 Not Found\r\n")), false},
        {"redirect", RawReply(Reply(good, "HTTP/1.1 302 Found\r\nLocation: http://elsewhere/\r\n")), false},
        {"body cut short", RawReply("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n1.2\ra\rb\r"), false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One server with one reply for each case, so the count of requests below shows that a
        // failed check isn't repeated.
        RawHttpServer server({c.reply});
        ASSERT_TRUE(server.ok());
        // The codename holds characters that would change the address if sent raw: the & would
        // start a new parameter. Each byte is encoded on its own, so the two-byte letter becomes
        // %C3%A9, and "&os=lin" follows unencoded.
        Outcome o = Check(server.url("/autocheck.php?softwareid="), "my app/\xc3\xa9&x=1");
        EXPECT_EQ(o.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(o.version, 0x0001000900000002ull);
            EXPECT_EQ(o.download, "http://dl/x.tar.gz");
            EXPECT_EQ(o.info, "http://web/");
            // Only the first 12 characters are compared, because the 65536-byte case carries
            // filler after them.
            EXPECT_EQ(o.notes.substr(0, 12), "What's new\r\n");
        } else {
            EXPECT_EQ(o.download, "<untouched>");
        }
        ASSERT_EQ(server.Requests().size(), 1u);
        std::string request = server.Requests()[0];
        EXPECT_EQ(request.substr(0, request.find("\r\n")),
                  "GET /autocheck.php?softwareid=my%20app%2F%C3%A9%26x%3D1&os=lin HTTP/1.1");
    }
    // An address that is not HTTP is refused with its own code. The code must be read before the
    // next check replaces it.
    EXPECT_FALSE(Check("ftp://nowhere/?id=", "x").ok);
    EXPECT_EQ(ThreadRefusal().code, kUpdateNoAddress);
    u64 v;
    _guardchar<char> a, b, c;
    // Nothing needs to listen on this port: the missing codename is what gets reported, not a
    // failed connection.
    EXPECT_FALSE(CheckForUpdateAt("http://127.0.0.1:1/", nullptr, v, a, b, c));
    EXPECT_EQ(ThreadRefusal().code, kUpdateNoCodename);
}

TEST(UpdateCheck, StopEndsAStalledCheck)
{
    // The server takes the request and never answers; a stop asked from
    // another thread ends the check long before the minute's deadline.
    KV_REQUIRE_PYTHON();
    RawHttpServer server({RawReply("", "hold")});
    ASSERT_TRUE(server.ok());
    // Shared between two threads, hence the atomic store below. It must outlive the stopper, which
    // is why the thread is joined before the test ends.
    u8 stop = 0;
    // Waits until the request has arrived, so the stop meets a check that is waiting for its
    // answer. After 2000 rounds of 10 ms, about 20 s, it asks for the stop anyway, so the test
    // can't hang on it.
    std::thread stopper([&] {
        for (int i = 0; i < 2000 && server.Requests().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        __atomic_store_n(&stop, (u8)1, __ATOMIC_RELEASE);
    });
    u64 version = ~0ull;
    _guardchar<char> download, info, notes;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(CheckForUpdateAt(server.url("/check?id=").c_str(), "demo", version, download, info, notes, &stop));
    stopper.join();
    // 30 s leaves room for the stopper's 20 s and is still well under the deadline, so passing
    // proves that the stop ended the wait.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count(), 30);
    EXPECT_EQ(version, ~0ull);
}

TEST(UpdateCheck, CheckAddressFromTheConfiguration)
{
    KV_REQUIRE_PYTHON();
    // Without a configuration the built-in address applies.
    SetProgramConfig(nullptr);
    _guardchar<char> address;
    GetUpdateCheckAddress(address);
    EXPECT_STREQ(address.Get(), KV_UPDATE_CHECK_DEFAULT);
    // HTTPS matters beyond the check itself: IsTrustedDownload rejects any download when the check
    // address is plain HTTP.
    EXPECT_EQ(std::string(KV_UPDATE_CHECK_DEFAULT).rfind("https://", 0), 0u);
    // The codename is appended straight to the address, so the address has to bring its own
    // parameter name.
    EXPECT_NE(std::string(KV_UPDATE_CHECK_DEFAULT).find("/autocheck.php?softwareid="), std::string::npos);

    RawHttpServer server({RawReply(Reply("2.1\rhttp://d\rhttp://i\r"))});
    ASSERT_TRUE(server.ok());
    kvtest::TempDir dir;
    cUXAppFullConfig config;
    ASSERT_TRUE(config.userStore.Load(dir.path().c_str()));
    SetProgramConfig(&config);
    // A loaded store without the setting gives the built-in address too; only the value set next
    // replaces it.
    GetUpdateCheckAddress(address);
    EXPECT_STREQ(address.Get(), KV_UPDATE_CHECK_DEFAULT);
    ASSERT_TRUE(config.SetString(KV_UPDATE_CHECK_KEY, server.url("/check?id=").c_str(), -1));
    GetUpdateCheckAddress(address);
    EXPECT_EQ(Str(address, ""), server.url("/check?id="));
    u64 version = 0;
    _guardchar<char> download, info, notes;
    bool ok = CheckForUpdate("pkg", version, download, info, notes);
    // config is a local of this test, so the global pointer to it is taken back before it goes out
    // of scope.
    SetProgramConfig(nullptr);
    EXPECT_TRUE(ok) << ThreadRefusal().Text();
    EXPECT_EQ(version, 0x0002000100000000ull);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].rfind("GET /check?id=pkg&os=lin HTTP/1.1\r\n", 0), 0u);
}

// kvtool loads the store as the program does, the system tree under
// /etc/vrkcfg included: it runs inside tools/sandbox-root.
TEST(UpdateCheckInSandbox, KvtoolThroughTheSettingAndWithAnAddress)
{
    if (!getenv("KV_IN_SANDBOX"))
        GTEST_SKIP() << "runs inside tools/sandbox-root (see tests/e2e/app_sandbox.sh)";
    KV_REQUIRE_PYTHON();
    // The replies are served in this order to the three runs of kvtool that reach the server: a
    // full one, one cut after the download line, and one for the run with its own address.
    RawHttpServer server({RawReply(Reply("1.2.3\r\nhttp://d/\r\nhttp://i/\r\n\r\nLine \"one\"\r\n\ttwo\\")),
                          RawReply(Reply("1.2.3\r\nhttp://d/\r\n")), RawReply(Reply("7.0\rhttp://x\rhttp://y\r"))});
    ASSERT_TRUE(server.ok());
    kvtest::TempDir home;
    ASSERT_EQ(mkdir(home.file(".vrk").c_str(), 0700), 0);
    std::string out, err;
    // The closing save writes the setting to disk, which is needed because each later kvtool run
    // is a new process that reads it from there.
    ASSERT_EQ(Tool({"cfg", "--user", home.file(".vrk"), "set-str", "update/check", server.url("/a?c="), "save"},
                   home.path(), &out, &err),
              0)
        << err;
    ASSERT_EQ(Tool({"update", "check", "name"}, home.path(), &out, &err), 0) << err;
    // Notes are printed as one quoted line, with quotes, backslashes, tabs and line ends escaped,
    // so several lines of notes can't be mistaken for further outputs. The blank line before them
    // in the reply is dropped.
    EXPECT_EQ(out, "version: 0001000200030000\ndownload: http://d/\ninfo: http://i/\n"
                   "notes: \"Line \\\"one\\\"\\r\\n\\ttwo\\\\\"\n");
    // A reply cut after its download line: the outputs written so far.
    EXPECT_EQ(Tool({"update", "check", "name"}, home.path(), &out, &err), 1);
    EXPECT_EQ(out, "version: 0001000200030000\ndownload: http://d/\n");
    EXPECT_NE(err.find("information line"), std::string::npos) << err;
    // --address replaces the setting.
    ASSERT_EQ(Tool({"update", "check", "--address", server.url("/b?c="), "other"}, home.path(), &out, &err), 0);
    // The reply ends after its information line, so no notes line is printed at all.
    EXPECT_EQ(out, "version: 0007000000000000\ndownload: http://x\ninfo: http://y\n");
    std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].rfind("GET /a?c=name&os=lin HTTP/1.1\r\n", 0), 0u);
    // The same server sees both addresses. Index 2 is the third run; index 1 belongs to the cut
    // reply.
    EXPECT_EQ(requests[2].rfind("GET /b?c=other&os=lin HTTP/1.1\r\n", 0), 0u);

    // Nothing listening: no output line, exit 1.
    EXPECT_EQ(Tool({"update", "check", "--address", "http://127.0.0.1:1/?c=", "x"}, home.path(), &out, &err), 1);
    EXPECT_EQ(out, "");
}
