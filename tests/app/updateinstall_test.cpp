// The Install steps of an offered update, with a scripted host in place of
// the windows: the addresses refused before anything is downloaded, what
// is asked and shown for each download result (over TLS from a loopback
// raw server the store trusts), the retry that starts the file again, the
// remembered folder, refused archives deleted with the reason shown, and
// the installer started only for https from the check's host with accepted
// certificates (loopback python3 servers, a test authority made by
// openssl; the runs that start a real installer run in a child).
#include "app/applang.h"
#include "app/installrecord.h"
#include "app/programconfig.h"
#include "app/updatecheck.h"
#include "app/updateinstall.h"
#include "app/updateunpack.h"
#include "gui/lang/stringtable.h"
#include "httppeers.h"
#include "peerserver.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using kvtest::RawHttpServer;
using kvtest::RawReply;

namespace {

// Builds a whole HTTP response. The head is the status line plus any headers, each ending in CRLF,
// and the length is counted from the body, so "short" gets "Content-Length: 5". Replies that are
// cut off or carry no length have to be written out by hand.
std::string Reply(const std::string& body, const std::string& head = "HTTP/1.1 200 OK\r\n")
{
    return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Answers as scripted and records what it was asked, in order.
class cScriptedHost : public cUpdateInstallHost {
public:
    std::string savePath; // empty: the dialog is cancelled
    bool overwrite = true;
    // Answers for AskRetry, used up from the front. Once the list is empty the answer is no, so a
    // row that scripts too few answers ends instead of retrying forever.
    std::vector<bool> retries;
    // The tests join this and compare it as one string, so an extra, missing or reordered call to
    // the host fails them.
    std::vector<std::string> log;
    // Stays empty until StartInstaller is called, which the last test uses to tell that there is
    // no folder to look for.
    std::string startedFolder;
    // Counts only while useDefaultStart is false: true answers 0 and false answers -1, and no
    // process is started either way.
    bool startAnswer = true;
    // Set to true, this hands the path to the base class, which starts the installer for real.
    // Such a run belongs in a child process.
    bool useDefaultStart = false;
    // Unpacked updates go here, not into the shared /tmp.
    kvtest::TempDir unpackParent;

    bool ChooseSaveFile(const char* name, const char* folder, _guardchar<char>& path) override
    {
        // Recorded before the cancel check, so a cancelled dialog shows in the log too. A null
        // folder is logged as "(none)".
        log.push_back(std::string("save ") + name + " in " + (folder ? folder : "(none)"));
        if (savePath.empty())
            return false;
        path.Assign(savePath.c_str());
        return true;
    }
    bool AskOverwrite() override
    {
        log.push_back("overwrite?");
        return overwrite;
    }
    bool AskRetry() override
    {
        log.push_back("retry?");
        // The answer has to be read before the erase below takes it off the list.
        bool yes = !retries.empty() && retries.front();
        if (!retries.empty())
            retries.erase(retries.begin());
        return yes;
    }
    void ShowError(i32 text, const char* reason) override
    {
        // A null reason leaves just the number, as in "error 14"; otherwise the reason follows, as
        // in "error 9: the archive is shorter than one tar block".
        log.push_back("error " + std::to_string(text) + (reason ? std::string(": ") + reason : ""));
    }
    i32 RunDownload(cUpdateDownloader& d) override
    {
        // Runs on the calling thread, and the result is logged once the download has ended. An
        // attempt that is retried therefore leaves one "download" entry per run, with "retry?"
        // between them.
        i32 r = d.Run();
        log.push_back("download " + std::to_string(r));
        return r;
    }
    pid_t StartInstaller(const char* path) override
    {
        // The path must contain a slash, since both the name and the folder are cut at the last
        // one: "/a/b/setup.sh" logs "start setup.sh" and sets startedFolder to "/a/b".
        log.push_back(std::string("start ") + (strrchr(path, '/') + 1));
        std::string p = path;
        startedFolder = p.substr(0, p.rfind('/'));
        return useDefaultStart ? cUpdateInstallHost::StartInstaller(path) : startAnswer ? 0 : -1;
    }
    // The unpacked files sit in a folder owned by this host and go when it is destroyed, so a test
    // that starts a real installer has to wait for it first.
    const char* UnpackParent() override { return unpackParent.path().c_str(); }
};

std::string Join(const std::vector<std::string>& v)
{
    // The separator goes in front of an entry once some text is there: {"a", "b"} gives "a | b",
    // and an empty log gives an empty string.
    std::string s;
    for (const std::string& x : v)
        s += (s.empty() ? "" : " | ") + x;
    return s;
}

// A store in a temporary folder, handed to the program for the scope.
struct ProgramStore {
    // Declared before config so that it is destroyed after it: the folder is still there while the
    // configuration is torn down.
    kvtest::TempDir dir;
    cUXAppFullConfig config;
    ProgramStore()
    {
        // Loading comes before the hand-over, so the program gets a configuration that is already
        // tied to its folder.
        EXPECT_TRUE(config.userStore.Load(dir.path().c_str()));
        SetProgramConfig(&config);
    }
    // Takes the pointer back before the members are destroyed; otherwise the program would be left
    // pointing at a dead configuration.
    ~ProgramStore() { SetProgramConfig(nullptr); }
};

// A tar of the named files (name, bytes, mode), made by /bin/tar.
std::string MakeTar(const std::vector<std::tuple<std::string, std::string, int>>& files)
{
    kvtest::TempDir dir;
    // With -C the members are stored under bare names such as "setup.sh", at the top level of the
    // archive, without the temporary path. out.tar lies beside the "in" folder, so it does not
    // pack itself.
    std::vector<std::string> argv = {"/bin/tar", "-cf", dir.file("out.tar"), "-C", dir.file("in")};
    EXPECT_EQ(mkdir(dir.file("in").c_str(), 0700), 0);
    for (const auto& f : files) {
        // No subfolders are made under "in", so each name must be a plain file name.
        kvtest::WriteFile(dir.file("in/" + std::get<0>(f)), std::get<1>(f));
        // Set with chmod so that the umask has no say in the mode that tar records. The tests
        // depend on these bits: 0755 makes a member count as an installer, 0644 does not.
        EXPECT_EQ(chmod(dir.file("in/" + std::get<0>(f)).c_str(), (mode_t)std::get<2>(f)), 0);
        argv.push_back(std::get<0>(f));
    }
    std::string out, err;
    EXPECT_EQ(kvtest::Run(argv, "", &out, &err), 0) << err;
    return kvtest::ReadFile(dir.file("out.tar"));
}

bool Openssl(const std::vector<std::string>& args, const std::string& dir)
{
    // The folder arrives as $0 and the arguments as "$@", so none of them needs quoting for the
    // shell. If cd fails, openssl is not run and the status is nonzero; with exec the status is
    // that of openssl itself.
    std::vector<std::string> argv = {"/bin/sh", "-c", "cd \"$0\" && exec openssl \"$@\"", dir};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out, err;
    int rc = kvtest::Run(argv, "", &out, &err);
    EXPECT_EQ(rc, 0) << err;
    return rc == 0;
}

// A test authority and a certificate for 127.0.0.1 signed by it.
bool MakePki(const std::string& d)
{
    // The tests connect to an IP address, which is matched against an IP entry in subjectAltName,
    // so the common name alone would not do. The extensions are kept in a file because the signing
    // step takes them from there through -extfile.
    kvtest::WriteFile(d + "/leaf.ext", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                                       "keyUsage=critical,digitalSignature,keyEncipherment\n"
                                       "extendedKeyUsage=serverAuth\n");
    // The order matters: the authority first, then the server's key and request, then the signing,
    // which reads the files of both earlier steps and leaf.ext. The && stops at the first failure.
    // -nodes leaves the keys without a passphrase, so nothing waits for input.
    return Openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days",
                    "3", "-subj", "/CN=update test authority", "-addext", "basicConstraints=critical,CA:TRUE",
                    "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
                   d) &&
           Openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "leaf.key", "-out", "leaf.csr", "-subj",
                    "/CN=127.0.0.1"},
                   d) &&
           Openssl({"x509", "-req", "-in", "leaf.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-set_serial", "2", "-out",
                    "leaf.pem", "-days", "2", "-extfile", "leaf.ext"},
                   d);
}

// Polls up to 400 times with 50 ms between, about 20 seconds in all. True means that the file
// exists, not that its writer has finished with it.
bool WaitForFile(const std::string& path)
{
    for (int i = 0; i < 400; ++i) {
        if (access(path.c_str(), F_OK) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The test authority (made once per test) and a TLS raw server with its
// certificate, which the store trusts and names as the update check.
struct TlsPeer {
    // Serve and Trust pass on paths into this folder, so keep the peer alive as long as any server
    // or store set up through it is in use.
    kvtest::TempDir pki;
    // A constructor cannot return its result, so tests assert this before they use the peer.
    bool made = false;
    TlsPeer() { made = MakePki(pki.path()); }
    // Each call makes a fresh server with its own script of replies, owned by the caller.
    std::unique_ptr<RawHttpServer> Serve(const std::vector<RawReply>& replies)
    {
        return std::make_unique<RawHttpServer>(replies, pki.file("leaf.pem"), pki.file("leaf.key"));
    }
    // The setting is read when the store is handed to the program.
    bool Trust(ProgramStore& store, const RawHttpServer& server)
    {
        // The check address is built from the server itself, so a download address taken from the
        // same server agrees with it in scheme, host and port.
        const bool ok = store.config.SetString(KV_TRUST_STORE_KEY, pki.file("ca.pem").c_str(), -1) &&
                        store.config.SetString(KV_UPDATE_CHECK_KEY, server.url("/check?id=").c_str(), -1);
        // The constructor of ProgramStore handed the store over before these values were in it, so
        // it is handed over a second time here.
        SetProgramConfig(&store.config);
        return ok;
    }
};

// A tar whose one member is named "../setup.sh", made by python3's tarfile.
std::string ParentNameTar()
{
    // Written with tarfile because GNU tar strips a leading "../" from member names. The member
    // has mode 0755, so an archive like this is refused for the name and not for lack of an
    // executable.
    kvtest::TempDir dir;
    std::string out, err;
    EXPECT_EQ(kvtest::Run({"/usr/bin/python3", "-c",
                           "import io, sys, tarfile\n"
                           "t = tarfile.open(sys.argv[1], 'w')\n"
                           "i = tarfile.TarInfo('../setup.sh')\n"
                           "b = b'#!/bin/sh\\n'\n"
                           "i.size, i.mode = len(b), 0o755\n"
                           "t.addfile(i, io.BytesIO(b))\n"
                           "t.close()\n",
                           dir.file("p.tar")},
                          "", &out, &err),
              0)
        << err;
    return kvtest::ReadFile(dir.file("p.tar"));
}

} // namespace

TEST(UpdateInstall, SuggestedName)
{
    // The name is whatever follows the last slash. An address ending in a slash is accepted with
    // an empty name, while one without a slash, or a null one, fails.
    struct Case {
        const char* address;
        bool ok;
        const char* name;
    } cases[] = {
        {"https://h/files/setup-1.0.tar", true, "setup-1.0.tar"},
        {"https://h/files/", true, ""},
        {"setup.tar", false, ""},
        {nullptr, false, ""},
    };
    for (const Case& c : cases) {
        _guardchar<char> name;
        EXPECT_EQ(SuggestedFileName(c.address, name), c.ok) << (c.address ? c.address : "(null)");
        if (c.ok) {
            // An empty name may come back as a null pointer, which is treated here as an empty
            // string.
            EXPECT_STREQ(name.Get() ? name.Get() : "", c.name);
        }
    }
}

TEST(UpdateInstall, AnswersForEachDownloadResult)
{
    KV_REQUIRE_PYTHON();
    KV_REQUIRE_PEER("openssl");
    TlsPeer peer;
    ASSERT_TRUE(peer.made);
    // The smallest archive that passes: one executable at the top level. The scripted host does
    // not run it.
    const std::string tar = MakeTar({{"setup.sh", "#!/bin/sh\n", 0755}});
    const std::string noexec = MakeTar({{"readme.txt", "text", 0644}});
    struct Case {
        const char* what;
        // One reply per request, in order, so the second entry is what a retry receives.
        std::vector<RawReply> replies;
        std::vector<bool> retries;
        i32 outcome;
        std::string log;
        bool kept; // the file holds the last reply's body; else it is gone
        std::string file;
    } cases[] = {
        {"complete", {RawReply(Reply(tar))}, {}, kUpdateInstallStarted, "download 10 | start setup.sh", true, tar},
        {"cut, retried, then complete",
         {RawReply("HTTP/1.1 200 OK\r\nContent-Length: 99999\r\n\r\n" + std::string(5000, 'A')), RawReply(Reply(tar))},
         {true},
         kUpdateInstallStarted,
         "download 2 | retry? | download 10 | start setup.sh",
         true,
         tar},
        {"no length, not retried",
         {RawReply("HTTP/1.1 200 OK\r\n\r\npartial")},
         {false},
         kUpdateInstallNotHandled,
         "download 2 | retry?",
         true,
         "partial"},
        {"server error",
         {RawReply(Reply("gone", "HTTP/1.1 404 Not Found\r\n"))},
         {},
         kUpdateInstallNotHandled,
         "download 3 | error 14",
         true,
         ""},
        // A refused archive goes, and the message says why.
        {"not a tar",
         {RawReply(Reply("short"))},
         {},
         kUpdateInstallFailed,
         "download 10 | error 9: the archive is shorter than one tar block",
         false,
         ""},
        {"no installer",
         {RawReply(Reply(noexec))},
         {},
         kUpdateInstallFailed,
         "download 10 | error 9: the archive holds no executable file at its top level",
         false,
         ""},
        {"a member named ..",
         {RawReply(Reply(ParentNameTar()))},
         {},
         kUpdateInstallFailed,
         "download 10 | error 9: a member's name holds \"..\"",
         false,
         ""},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new store for each row, so no folder is remembered from the row before and each log
        // starts with "in (none)".
        ProgramStore store;
        // The port is known only once the server runs, so both the trusted check address and the
        // download address are made after this.
        auto server = peer.Serve(c.replies);
        ASSERT_TRUE(server->ok());
        ASSERT_TRUE(peer.Trust(store, *server));
        sUpdateInfo info;
        info.download.Assign(server->url("/files/setup.tar").c_str());
        cScriptedHost host;
        host.savePath = store.dir.file("setup.tar");
        host.retries = c.retries;
        EXPECT_EQ(RunUpdateInstall(info, host), c.outcome);
        EXPECT_EQ(Join(host.log), "save setup.tar in (none) | " + c.log);
        // A file survives an unfinished or failed download, even when it is empty as after the
        // 404, but an archive that was fetched whole and then refused is deleted.
        EXPECT_EQ(access(host.savePath.c_str(), F_OK) == 0, c.kept);
        if (c.kept) {
            // Comparing the whole content also shows that a retry starts the file afresh: in the
            // cut case, none of the 5000 'A' bytes of the first attempt may be left in front of
            // the tar.
            EXPECT_EQ(kvtest::ReadFile(host.savePath), c.file);
        }
    }
}

// Scheme, host and port are checked before anything is asked, saved or
// downloaded; the message names the reason.
TEST(UpdateInstall, RefusedBeforeTheDownload)
{
    KV_REQUIRE_PYTHON();
    // Speaks plain HTTP and has a reply ready, but its real use is its request list, which must
    // still be empty at the end.
    RawHttpServer server({RawReply(Reply("never asked"))});
    ASSERT_TRUE(server.ok());
    const std::string port = std::to_string(server.port());
    // Both addresses share host and port, so in the first two rows the scheme is the only thing
    // that differs. The localhost row shows that hosts are compared as written, not by the address
    // they resolve to.
    const std::string https = "https://127.0.0.1:" + port, http = "http://127.0.0.1:" + port;
    struct Case {
        std::string check, download;
        const char* reason;
    } cases[] = {
        {https + "/c?id=", http + "/setup.tar", "the download address is not an https address"},
        {http + "/c?id=", https + "/setup.tar", "the update check address is not an https address"},
        {https + "/c?id=", "https://127.0.0.1:" + std::to_string(server.port() + 1) + "/setup.tar",
         "the download address names another port than the update server"},
        {"https://localhost:" + port + "/c?id=", https + "/setup.tar",
         "the download address names another host than the update server"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.download + " after " + c.check);
        ProgramStore store;
        ASSERT_TRUE(store.config.SetString(KV_UPDATE_CHECK_KEY, c.check.c_str(), -1));
        sUpdateInfo info;
        info.download.Assign(c.download.c_str());
        cScriptedHost host;
        host.savePath = store.dir.file("setup.tar");
        EXPECT_EQ(RunUpdateInstall(info, host), kUpdateInstallFailed);
        // The log must hold this one entry. A "save" entry in front of it would mean that the
        // dialog was opened before the address was checked.
        EXPECT_EQ(Join(host.log), std::string("error 9: ") + c.reason);
        EXPECT_NE(access(host.savePath.c_str(), F_OK), 0);
    }
    // Checked after the loop, so it covers all the rows together.
    EXPECT_TRUE(server.Requests().empty());
}

// A download over the size limit (the setting, or its 4 GiB default) or
// the folder's free space stops, the file goes and the message says why.
TEST(UpdateInstall, DownloadOverTheLimitsGoes)
{
    KV_REQUIRE_PYTHON();
    KV_REQUIRE_PEER("openssl");
    TlsPeer peer;
    ASSERT_TRUE(peer.made);
    // The message texts are compared below, so the strings must be registered and the language
    // chosen before the table is looked up.
    RegisterAppLanguagePack();
    ASSERT_TRUE(SetAppLanguage(0));
    const sStringArray* table = GetUIStringStore().FindTable("zudo::updi");
    ASSERT_NE(table, nullptr);
    struct Case {
        const char* what;
        RawReply reply;
        i64 setting; // 0: none stored
        // Runs the row on a 64 KiB file system, which the 200000-byte body cannot fit into. The
        // other rows go over a size limit: 5000 bytes against 4096, an announced 10 GiB against
        // the default 4 GiB, and 9000 bytes against 3000, where no length is announced and the
        // excess shows only as the pieces arrive.
        bool fullFolder;
        std::string log;
        const char* message;
    } cases[] = {
        {"the setting's limit", RawReply(Reply(std::string(5000, 'x'))), 4096, false, "download 5 | error 16",
         "The update file is larger than the download size limit!\nThe download was stopped and the incomplete file "
         "was deleted."},
        {"10 GiB under the default limit",
         RawReply("HTTP/1.1 200 OK\r\nContent-Length: 10737418240\r\n\r\n" + std::string(2000, 'y')), 0, false,
         "download 5 | error 16", nullptr},
        {"no length, past the setting",
         RawReply::Pieces("HTTP/1.1 200 OK\r\n\r\n" + std::string(9000, 'z'), 1000, 0.0005), 3000, false,
         "download 5 | error 16", nullptr},
        {"more than the folder holds", RawReply(Reply(std::string(200000, 'f'))), 0, true, "download 6 | error 15",
         "Unable to write data to the file!\nPlease, check if the target location has enough free storage space."},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramStore store;
        if (c.setting) {
            // Stored before Trust hands the store to the program again, so the limit is in place
            // by then.
            ASSERT_TRUE(store.config.SetI64(KV_UPDATE_MAX_DOWNLOAD_KEY, c.setting));
        }
        std::string folder = store.dir.file("downloads");
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        auto server = peer.Serve({c.reply});
        ASSERT_TRUE(server->ok());
        ASSERT_TRUE(peer.Trust(store, *server));
        // Returns its findings instead of checking them, because it also runs in a forked child,
        // where a failed expectation would not reach the parent's test result.
        auto attempt = [&]() {
            sUpdateInfo info;
            info.download.Assign(server->url("/files/setup.tar").c_str());
            cScriptedHost host;
            host.savePath = folder + "/setup.tar";
            const i32 outcome = RunUpdateInstall(info, host);
            struct stat st;
            // lstat does not follow links, so even a dangling link left at this path would count
            // as not gone.
            const bool gone = lstat(host.savePath.c_str(), &st) != 0;
            return std::make_pair(outcome == kUpdateInstallNotHandled && gone, Join(host.log));
        };
        if (!c.fullFolder) {
            auto got = attempt();
            EXPECT_TRUE(got.first) << "not handled, and the partial file gone";
            EXPECT_EQ(got.second, "save setup.tar in (none) | " + c.log);
        } else {
            // A small file system of its own, in a mount namespace of a child.
            if (geteuid() != 0)
                continue;
            // Text still buffered at the fork would be copied into the child and could be printed
            // twice.
            fflush(stdout);
            pid_t pid = fork();
            if (pid == 0) {
                // The mounts are made private first, so the tmpfs does not spread to the parent's
                // namespace. Only mounts are separated: the child still reaches the server over
                // loopback. Exit code 3 means that the file system could not be set up.
                if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                    mount("kvtest", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
                    _exit(3);
                auto got = attempt();
                // _exit skips the destructors and exit handlers, so the child does not clean up
                // the folders and the server that the parent still uses.
                _exit(got.first && got.second == "save setup.tar in (none) | " + c.log ? 0 : 1);
            }
            int status = 0;
            // A signal can interrupt the wait, in which case it is simply repeated.
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            ASSERT_TRUE(WIFEXITED(status));
            // Where mounting is not permitted the row passes unchecked; any other code but 0 is a
            // failure.
            if (WEXITSTATUS(status) != 3) {
                EXPECT_EQ(WEXITSTATUS(status), 0);
            }
        }
        if (c.message) {
            // The last digit tells the two expected endings apart: "error 16" is the size limit
            // and "error 15" the failed write.
            EXPECT_STREQ(table->Get(c.log.back() == '6' ? kUpdiTooLarge : kUpdiCannotWrite), c.message);
        }
    }
}

TEST(UpdateInstall, DialogOverwriteCreateAndRememberedFolder)
{
    ProgramStore store;
    // Nothing has to listen at this address, since each block below ends before a download starts.
    // The blocks share this store and depend on their order, as the folder remembered in one is
    // expected in a later one.
    ASSERT_TRUE(store.config.SetString(KV_UPDATE_CHECK_KEY, "https://127.0.0.1:1/check?id=", -1));
    sUpdateInfo info;
    info.download.Assign("https://127.0.0.1:1/files/setup.tar");
    {
        // No "/" in the address: nothing is asked.
        sUpdateInfo bare;
        bare.download.Assign("setup.tar");
        cScriptedHost host;
        EXPECT_EQ(RunUpdateInstall(bare, host), kUpdateInstallNotHandled);
        EXPECT_TRUE(host.log.empty());
    }
    {
        cScriptedHost host; // cancels the dialog
        EXPECT_EQ(RunUpdateInstall(info, host), kUpdateInstallNotHandled);
        EXPECT_EQ(Join(host.log), "save setup.tar in (none)");
    }
    const std::string sub = store.dir.file("downloads");
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    kvtest::WriteFile(sub + "/setup.tar", "keep me");
    {
        cScriptedHost host;
        host.savePath = sub + "/setup.tar";
        host.overwrite = false;
        EXPECT_EQ(RunUpdateInstall(info, host), kUpdateInstallNotHandled);
        // Still "(none)": the cancelled dialog before this stored no folder.
        EXPECT_EQ(Join(host.log), "save setup.tar in (none) | overwrite?");
        EXPECT_EQ(kvtest::ReadFile(sub + "/setup.tar"), "keep me");
    }
    _guardchar<char> folder;
    // The folder is remembered although overwriting was declined, so it is stored once a file is
    // chosen and not only after a successful download.
    ASSERT_TRUE(store.config.GetString(KV_INSTALLER_TEMP_KEY, folder));
    EXPECT_EQ(std::string(folder.Get()), sub);
    {
        // The folder chosen last time is where the dialog starts; a file
        // that cannot be made is message 7.
        cScriptedHost host;
        // The parent folder does not exist, so nothing is in the way and no overwrite question
        // comes, but creating the file fails.
        host.savePath = sub + "/missing/setup.tar";
        EXPECT_EQ(RunUpdateInstall(info, host), kUpdateInstallNotHandled);
        EXPECT_EQ(Join(host.log), "save setup.tar in " + sub + " | error 7");
    }
    {
        // A dangling link counts as something in the way.
        ASSERT_EQ(symlink((sub + "/nowhere").c_str(), (sub + "/link.tar").c_str()), 0);
        cScriptedHost host;
        host.savePath = sub + "/link.tar";
        host.overwrite = false;
        EXPECT_EQ(RunUpdateInstall(info, host), kUpdateInstallNotHandled);
        // Only the last entry is compared, so this block does not depend on which folder the
        // previous one left remembered.
        EXPECT_EQ(host.log.back(), "overwrite?");
    }
}

TEST(UpdateInstall, PreviousFolderRemoved)
{
    kvtest::TempDir dir;
    const std::string old = dir.file("vrksopkg.AbC123");
    ASSERT_EQ(mkdir(old.c_str(), 0700), 0);
    // A nested folder with a file in it, so the removal has to go deeper than one level.
    ASSERT_EQ(mkdir((old + "/sub").c_str(), 0700), 0);
    kvtest::WriteFile(old + "/sub/setup.sh", "x");
    // Kept: other names, a link to a folder (and what it points to), a
    // file, a folder of that name elsewhere.
    const std::string other = dir.file("vrksopkg.toolong1"), target = dir.file("target");
    ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    // The right kind of name under the wrong parent: the folder must lie directly in the parent
    // that is passed in.
    ASSERT_EQ(mkdir((target + "/vrksopkg.Else00").c_str(), 0700), 0);
    kvtest::WriteFile(target + "/keep", "k");
    ASSERT_EQ(symlink(target.c_str(), dir.file("vrksopkg.LiNk00").c_str()), 0);
    kvtest::WriteFile(dir.file("vrksopkg.file00"), "f");
    const std::string parent = dir.path();
    struct Case {
        std::string path;
        bool removed;
    } cases[] = {
        {other, false},
        {dir.file("vrksopkg.LiNk00"), false},
        {dir.file("vrksopkg.file00"), false},
        {target + "/vrksopkg.Else00", false},
        {dir.file("vrksopkg.LiNk00") + "/..", false},
        {old, true},
    };
    for (const Case& c : cases) {
        // The folder to be removed is the last row, so the refusals before it are tested while it
        // is still there.
        EXPECT_EQ(RemovePreviousUnpackFolder(c.path.c_str(), parent.c_str()), c.removed) << c.path;
        // access follows links, so for the link row this also shows that the folder it points to
        // is still there.
        EXPECT_EQ(access(c.path.c_str(), F_OK) != 0, c.removed) << c.path;
    }
    // Deleting through the link would have taken this file.
    EXPECT_EQ(access((target + "/keep").c_str(), F_OK), 0);
    EXPECT_FALSE(RemovePreviousUnpackFolder(nullptr, parent.c_str()));
}

TEST(UpdateInstall, StartedOnlyOverHttpsFromTheCheckHost)
{
    KV_REQUIRE_PYTHON();
    KV_REQUIRE_PEER("openssl");
    kvtest::TempDir pki;
    ASSERT_TRUE(MakePki(pki.path()));
    kvtest::TempDir www, plainWww, out;
    // Written by the installer script itself, so its presence shows that the script really ran.
    const std::string marker = out.file("installer-ran");
    // The text file comes first, so the installer has to be found by its mode and not by its
    // position. It also serves to check that the unpacked folder is there after the start.
    kvtest::WriteFile(www.file("setup.tar"), MakeTar({{"readme.txt", "text", 0644},
                                                      {"setup.sh", "#!/bin/sh\necho ran > '" + marker + "'\n", 0755}}));
    kvtest::WriteFile(www.file("noexec.tar"), MakeTar({{"readme.txt", "text", 0644}}));
    // The same archive is offered over plain HTTP, so a refusal there comes from the address and
    // not from the content.
    kvtest::WriteFile(plainWww.file("setup.tar"), kvtest::ReadFile(www.file("setup.tar")));
    const std::string peer = kvtest::SourceDir() + "/tests/net/peers/http_server.py";
    kvtest::PeerServer tls({"/usr/bin/python3", peer, "--protocol", "1.1", "--root", www.path(), "--cert",
                            pki.path() + "/leaf.pem", "--key", pki.path() + "/leaf.key"});
    kvtest::PeerServer plain({"/usr/bin/python3", peer, "--protocol", "1.1", "--root", plainWww.path()});
    ASSERT_TRUE(tls.ok() && plain.ok());
    const std::string httpsBase = "https://127.0.0.1:" + std::to_string(tls.port());
    struct Case {
        const char* what;
        std::string check;
        std::string download;
        i32 outcome;
        bool runs;
    } cases[] = {
        {"https from the check host", httpsBase + "/check?id=", httpsBase + "/setup.tar", kUpdateInstallStarted, true},
        {"no executable in the archive", httpsBase + "/check?id=", httpsBase + "/noexec.tar", kUpdateInstallFailed,
         false},
        {"plain http download", httpsBase + "/check?id=", plain.url("/setup.tar"), kUpdateInstallFailed, false},
        {"plain http check", plain.url("/check?id="), httpsBase + "/setup.tar", kUpdateInstallFailed, false},
        {"another host name", "https://localhost:" + std::to_string(tls.port()) + "/check?id=",
         httpsBase + "/setup.tar", kUpdateInstallFailed, false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A marker left by an earlier row would make the wait below succeed at once and hide an
        // installer that did not run.
        unlink(marker.c_str());
        // Kept outside the child's store, so the parent can still look at it after the child has
        // ended.
        const std::string saved = out.file("saved.tar");
        unlink(saved.c_str());
        // The child keeps the installed store and the started installer out of the test process.
        // Its exit code is all that comes back, so every check is folded into one number. The
        // store and the host sit in an inner block because exit() does not destroy local objects:
        // their folders have to go before it is called.
        EXPECT_EXIT(
            {
                int code = 1;
                {
                    ProgramStore store;
                    bool ok = store.config.SetString(KV_TRUST_STORE_KEY, (pki.path() + "/ca.pem").c_str(), -1) &&
                              store.config.SetString(KV_UPDATE_CHECK_KEY, c.check.c_str(), -1);
                    SetProgramConfig(&store.config);
                    sUpdateInfo info;
                    info.download.Assign(c.download.c_str());
                    cScriptedHost host;
                    host.savePath = saved;
                    host.useDefaultStart = true;
                    i32 r = RunUpdateInstall(info, host);
                    bool logged = c.runs ? host.log.back() == "start setup.sh"
                                         : host.log.back().rfind("error 9: ", 0) == 0;
                    // The unpacked folder stays for the running installer.
                    bool folder = !c.runs || access((host.startedFolder + "/readme.txt").c_str(), F_OK) == 0;
                    // Wait for the installer before its folder goes with the host.
                    bool ran = !c.runs || WaitForFile(marker);
                    // Once the installer ended, its folder goes, and with it
                    // the record of the folder.
                    WaitForStartedInstaller();
                    _guardchar<char> recorded;
                    bool gone = host.startedFolder.empty() || access(host.startedFolder.c_str(), F_OK) != 0;
                    cUXAppFullConfig reread;
                    bool forgotten = reread.userStore.Load(store.dir.path().c_str()) &&
                                     !reread.GetString(KV_INSTALLER_UNPACKED_KEY, recorded);
                    code = ok && r == c.outcome && logged && folder && ran && gone && forgotten ? 0 : 1;
                }
                exit(code);
            },
            ::testing::ExitedWithCode(0), "");
        // Only an archive that was run stays; a refused one goes.
        EXPECT_EQ(access(saved.c_str(), F_OK) == 0, c.runs);
        if (c.runs) {
            // Unpacking and running must leave the saved archive as it was served, byte for byte.
            EXPECT_EQ(kvtest::ReadFile(saved), kvtest::ReadFile(www.file("setup.tar")));
        }
        // In the refused rows this shows that nothing was run, whatever the log says.
        EXPECT_EQ(access(marker.c_str(), F_OK) == 0, c.runs);
    }
}
