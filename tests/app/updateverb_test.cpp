// The update verb's decisions: refused codenames, packages without a
// recorded version, a failed check, versions compared as unsigned, and the
// description handed to the form, against records in a temporary store
// and a loopback update server.
#include "app/programconfig.h"
#include "app/updatecheck.h"
#include "app/updateverb.h"
#include "httppeers.h"
#include "testsupport.h"

#include <gtest/gtest.h>

using kvtest::RawHttpServer;
using kvtest::RawReply;

namespace {

// Builds a whole reply with the length counted from the body. The head can be replaced alone, so
// the 503 case still carries a valid offer and can fail only because of its status.
std::string Reply(const std::string& body, const std::string& head = "HTTP/1.1 200 OK\r\n")
{
    return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The lines are version, download address, information address and then the notes, which keep
// their line end. As a number 1.0.3 is 0x0001000000030000, sixteen bits for each part, which is
// what the record "same" holds.
const char kOffer[] = "1.0.3\r\nhttps://dl.example/files/demo-1.0.3.tar\r\nhttps://www.example/\r\nFixed things.\r\n";

} // namespace

TEST(UpdateVerb, OutcomesFromRecordAndServer)
{
    KV_REQUIRE_PYTHON();
    struct Case {
        const char* what;
        const char* codename;
        std::string reply;
        int exitCode;
        int message;
        // False for the cases that must be settled from the codename and the record alone. They
        // are given a good offer too, so a request sent by mistake would show.
        bool asksServer;
    } cases[] = {
        {"no codename", nullptr, Reply(kOffer), 1, kUpdrBadCodename, false},
        {"empty codename", "", Reply(kOffer), 1, kUpdrBadCodename, false},
        {"a path", "/opt/demo", Reply(kOffer), 1, kUpdrBadCodename, false},
        {"a slash inside", "demo/ver", Reply(kOffer), 1, kUpdrBadCodename, false},
        {"not installed", "other", Reply(kOffer), 1, kUpdrBadCodename, false},
        {"no version recorded", "nover", Reply(kOffer), 1, kUpdrBadCodename, false},
        {"check fails", "older", Reply(kOffer, "HTTP/1.1 503 Busy\r\n"), 1, kUpdrNoUpdateInfo, true},
        {"bad reply", "older", Reply("no version\r\n"), 1, kUpdrNoUpdateInfo, true},
        {"same version", "same", Reply(kOffer), 0, kUpdrNotRequired, true},
        {"newer installed", "newer", Reply(kOffer), 0, kUpdrNotRequired, true},
        {"top bit set, compared unsigned", "huge", Reply(kOffer), 0, kUpdrNotRequired, true},
        {"update on offer", "older", Reply(kOffer), 0, kUpdrNone, true},
    };
    kvtest::TempDir dir;
    cUXAppFullConfig config;
    ASSERT_TRUE(config.userStore.Load(dir.path().c_str()));
    // Against the offered 0x0001000000030000, "older" is 1.0.2 and "newer" is 1.1.0. Read as
    // signed, "huge" would be negative and so seem older than the offer, and the form would
    // wrongly be shown.
    struct Record {
        const char* codename;
        u64 version;
    } records[] = {{"older", 0x0001000000020000ull},
                   {"same", 0x0001000000030000ull},
                   {"newer", 0x0001000100000000ull},
                   {"huge", 0x8000000000000000ull}};
    for (const Record& r : records) {
        // The store takes a signed number; the cast keeps all 64 bits, so "huge" goes in with its
        // top bit set.
        ASSERT_TRUE(config.SetI64(("install/" + std::string(r.codename) + "/ver").c_str(), (i64)r.version));
        ASSERT_TRUE(config.SetString(("install/" + std::string(r.codename) + "/name").c_str(), "Demo App", -1));
    }
    // A name without a "ver" entry: the package is known, but there is nothing to compare the
    // offer with.
    ASSERT_TRUE(config.SetString("install/nover/name", "No Version", -1));
    // PrepareUpdate takes no configuration argument, so the test's records have to be installed
    // here before the loop.
    SetProgramConfig(&config);
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh server for each case starts with no requests, so the count below belongs to this
        // case alone. Its address must then be stored again before PrepareUpdate runs.
        RawHttpServer server({RawReply(c.reply)});
        ASSERT_TRUE(server.ok());
        ASSERT_TRUE(config.SetString(KV_UPDATE_CHECK_KEY, server.url("/check?id=").c_str(), -1));
        sUpdateInfo info;
        sUpdateVerbOutcome o = PrepareUpdate(c.codename, info);
        EXPECT_EQ(o.exitCode, c.exitCode);
        EXPECT_EQ(o.message, c.message);
        EXPECT_EQ(o.isError, c.exitCode != 0);
        EXPECT_EQ(o.showForm, c.message == kUpdrNone);
        EXPECT_EQ(server.Requests().size(), c.asksServer ? 1u : 0u);
        if (o.showForm) {
            EXPECT_STREQ(info.name.Get(), "Demo App");
            EXPECT_STREQ(info.version.Get(), "1.0.3");
            EXPECT_STREQ(info.download.Get(), "https://dl.example/files/demo-1.0.3.tar");
            EXPECT_STREQ(info.info.Get(), "https://www.example/");
            EXPECT_STREQ(info.notes.Get(), "Fixed things.\r\n");
            // The codename is appended to the configured address, which ends in "id=", and the
            // system follows it. Matching up to the line end also rules out further parameters.
            EXPECT_EQ(server.Requests()[0].rfind("GET /check?id=older&os=lin HTTP/1.1\r\n", 0), 0u);
        }
    }
    // The configuration is a local object, so the program's pointer to it has to be cleared before
    // it is destroyed.
    SetProgramConfig(nullptr);
}
