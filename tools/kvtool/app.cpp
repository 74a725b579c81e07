// kvtool app: the application core's pieces one at a time.
//   app record USERDIR SYSDIR CODENAME: the record of the codename that the
//     readers see, with the per-user tree in USERDIR and the system tree in
//     SYSDIR, as KEY=VALUE lines in record order (integers in decimal).
#include "command.h"
#include "escape.h"

#include "app/installrecord.h"

#include <cstdio>
#include <string>

namespace {

void PrintInt(cApplicationConfig& tree, const std::string& prefix, const std::string& key)
{
    i64 v = 0;
    if (tree.GetInt64((prefix + "/" + key).c_str(), v))
        printf("%s=%lld\n", key.c_str(), (long long)v);
}

bool PrintText(cApplicationConfig& tree, const std::string& prefix, const std::string& key)
{
    _guardchar<char> v;
    if (!tree.GetString((prefix + "/" + key).c_str(), v))
        return false;
    printf("%s=%s\n", key.c_str(), kvEscaped(v.Get() ? v.Get() : "").c_str());
    return true;
}

// A numbered list: its count key, then its entries up to the count or the
// first one missing.
void PrintList(cApplicationConfig& tree, const std::string& prefix, const std::string& countKey,
               const std::string& entry)
{
    i64 count = 0;
    if (!tree.GetInt64((prefix + "/" + countKey).c_str(), count))
        return;
    printf("%s=%lld\n", countKey.c_str(), (long long)count);
    for (i64 i = 0; i < count; ++i)
        if (!PrintText(tree, prefix, entry + std::to_string(i)))
            break;
}

int RunRecord(const std::vector<std::string>& args)
{
    if (args.size() != 4)
        return kvUsage("app");
    cUXAppFullConfig config;
    if (!config.userStore.Load(args[1].c_str()) || !config.systemStore.Load(args[2].c_str()))
        return kvFail("cannot open the configuration folders");
    cApplicationConfig* tree = OpenInstallRecord(config, args[3].c_str());
    if (!tree)
        return kvFail("no record of \"" + args[3] + "\"");
    const std::string prefix = KV_RECORD_PREFIX + args[3];
    PrintInt(*tree, prefix, "ver");
    PrintInt(*tree, prefix, "lang");
    for (const char* key : {"path", "name", "updates", "support", "publisher", "icon"})
        PrintText(*tree, prefix, key);
    PrintInt(*tree, prefix, "utime");
    PrintList(*tree, prefix, "files", "file");
    PrintList(*tree, prefix, "shortc", "shortc");
    // Run items, read in pairs until a caption or a command is missing or
    // empty.
    for (int i = 0;; ++i) {
        _guardchar<char> caption, command;
        const std::string n = std::to_string(i);
        if (!tree->GetString((prefix + "/cplns" + n).c_str(), caption) || !caption.Get() || !*caption.Get() ||
            !tree->GetString((prefix + "/cplcs" + n).c_str(), command) || !command.Get() || !*command.Get())
            break;
        printf("cplns%d=%s\ncplcs%d=%s\n", i, kvEscaped(caption.Get()).c_str(), i, kvEscaped(command.Get()).c_str());
    }
    fflush(stdout);
    return 0;
}

int RunApp(const std::vector<std::string>& args)
{
    if (!args.empty() && args[0] == "record")
        return RunRecord(args);
    return kvUsage("app");
}

kvCommand appCommand("app", "app record USERDIR SYSDIR CODENAME", RunApp);

} // namespace
