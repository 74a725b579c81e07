// kvtool update check [--address PREFIX] CODENAME: the update check against
// the check address of the configuration store (loaded as the program
// loads it) or the given PREFIX. One line per output the check wrote:
// "version: %016llX", "download: TEXT", "info: TEXT" and, when notes came,
// "notes: " with the notes as a JSON string. Exit 0 when the check
// succeeded.
#include "command.h"
#include "json.h"

#include "app/programconfig.h"
#include "app/updatecheck.h"
#include "base/refusal.h"

#include <cstdio>

namespace {

int RunUpdate(const std::vector<std::string>& args)
{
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

kvCommand updateCommand("update", "update check [--address PREFIX] CODENAME", RunUpdate);

} // namespace
