// kvtool update check [--address PREFIX] CODENAME: the update check against
// the check address of the configuration store (loaded as the program
// loads it) or the given PREFIX. One line per output the check wrote:
// "version: %016llX", "download: TEXT", "info: TEXT" and, when notes came,
// "notes: " with the notes as a JSON string. Exit 0 when the check
// succeeded.
//
// kvtool update fetch [--stop-after BYTES] URL OUT: one download attempt
// into OUT (created or truncated), with the configuration store loaded as
// for the check (its trust store): "result: N", "stopped" when the stop
// was asked for (after BYTES body bytes were written), "bytes: N". Exit 0
// for a complete download.
//
// kvtool update unpack ARCHIVE: the member check, extraction into a
// private folder and the installer choice: "member file|folder NAME" per
// member read, then "installer: NAME" or "refused: REASON"; the folder is
// removed afterwards. Exit 0 when an installer was found.
//
// kvtool update format-version HEX16: the packed version as text.
#include "command.h"
#include "json.h"

#include "app/programconfig.h"
#include "app/updatecheck.h"
#include "app/updatedownload.h"
#include "app/updateunpack.h"
#include "app/version.h"
#include "base/fileio.h"
#include "base/refusal.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Asks for the stop once the given number of body bytes was written.
class cStoppingDownloader : public cUpdateDownloader {
public:
    cStoppingDownloader(cFileIOTarget* t, const char* a, u64 after) : cUpdateDownloader(t, a), stopAfter(after) {}
    bool OnData(const u8* data, i64 length, i64 bodyOffset) override
    {
        bool on = cUpdateDownloader::OnData(data, length, bodyOffset);
        if (on && GetBytesWritten() >= stopAfter)
            RequestStop();
        return on;
    }
    u64 stopAfter;
};

int RunFetch(const std::vector<std::string>& args)
{
    std::vector<std::string> rest;
    bool haveStop = false;
    unsigned long long stopAfter = 0;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--stop-after" && i + 1 < args.size()) {
            char* end = nullptr;
            stopAfter = strtoull(args[++i].c_str(), &end, 10);
            if (!end || *end || args[i].empty())
                return kvUsage("update");
            haveStop = true;
        } else {
            rest.push_back(args[i]);
        }
    }
    if (rest.size() != 2)
        return kvUsage("update");
    cFileIO file;
    if (!file.Create(rest[1].c_str(), kFileReadWrite))
        return kvFail("cannot create " + rest[1]);
    // The settings as the program has them, for the trust store
    // ("net/castore").
    cUXAppFullConfig config;
    config.Load(kConfigName);
    SetProgramConfig(&config);
    cStoppingDownloader downloader(&file, rest[0].c_str(), haveStop ? stopAfter : ~0ull);
    const i32 result = downloader.Run();
    SetProgramConfig(0);
    file.Close();
    printf("result: %d\n", (int)result);
    if (downloader.IsStopRequested())
        printf("stopped\n");
    printf("bytes: %llu\n", (unsigned long long)downloader.GetBytesWritten());
    fflush(stdout);
    return result == kDownloadComplete ? 0 : 1;
}

int RunUnpack(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        return kvUsage("update");
    sTarMemberList members;
    _guardchar<char> folder, installer;
    sRefusal why;
    const bool ok = UnpackUpdate(args[1].c_str(), members, folder, installer, why);
    for (const sTarMember* m = members.first; m; m = m->next)
        printf("member %s %s\n", m->isFolder ? "folder" : "file", m->name.Get() ? m->name.Get() : "");
    if (ok) {
        const std::string path = installer.Get(), base = std::string(folder.Get()) + "/";
        printf("installer: %s\n", path.compare(0, base.size(), base) ? path.c_str() : path.c_str() + base.size());
    } else {
        printf("refused: %s\n", why.Text());
    }
    fflush(stdout);
    if (folder.Get() && !RemoveFolderTree(folder.Get()))
        return kvFail(std::string("cannot remove ") + folder.Get());
    return ok ? 0 : 1;
}

int RunFormatVersion(const std::vector<std::string>& args)
{
    if (args.size() != 2 || args[1].empty() || args[1].size() > 16 ||
        args[1].find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return kvUsage("update");
    _guardchar<char> text;
    FormatVersion(strtoull(args[1].c_str(), nullptr, 16), text);
    printf("%s\n", text.Get() ? text.Get() : "");
    return 0;
}

int RunUpdate(const std::vector<std::string>& args)
{
    if (!args.empty() && args[0] == "fetch")
        return RunFetch(args);
    if (!args.empty() && args[0] == "unpack")
        return RunUnpack(args);
    if (!args.empty() && args[0] == "format-version")
        return RunFormatVersion(args);
    if (args.empty() || args[0] != "check")
        return kvUsage("update");
    std::string address, codename;
    bool haveAddress = false, haveCodename = false;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--address" && i + 1 < args.size()) {
            address = args[++i];
            haveAddress = true;
        } else if (!haveCodename) {
            codename = args[i];
            haveCodename = true;
        } else {
            return kvUsage("update");
        }
    }
    if (!haveCodename)
        return kvUsage("update");
    cUXAppFullConfig config;
    config.Load(kConfigName);
    SetProgramConfig(&config);
    u64 version = 0;
    _guardchar<char> download, info, notes;
    bool ok = haveAddress ? CheckForUpdateAt(address.c_str(), codename.c_str(), version, download, info, notes)
                          : CheckForUpdate(codename.c_str(), version, download, info, notes);
    SetProgramConfig(0);
    const i32 reason = ThreadRefusal().code;
    if (ok || reason == kUpdateDownloadLine || reason == kUpdateInfoLine)
        printf("version: %016llX\n", (unsigned long long)version);
    if (ok || reason == kUpdateInfoLine)
        printf("download: %s\n", download.Get() ? download.Get() : "");
    if (ok)
        printf("info: %s\n", info.Get() ? info.Get() : "");
    if (ok && notes.Get())
        printf("notes: %s\n", kvJson(notes.Get()).c_str());
    fflush(stdout);
    if (!ok)
        return kvFail(std::string("update check failed: ") + ThreadRefusal().Text());
    return 0;
}

kvCommand updateCommand("update",
                        "update check [--address PREFIX] CODENAME | fetch [--stop-after BYTES] URL OUT | "
                        "unpack ARCHIVE | format-version HEX16",
                        RunUpdate);

} // namespace
