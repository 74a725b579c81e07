// kvtool app: the application core's pieces one at a time.
//   app record USERDIR SYSDIR CODENAME: the record of the codename that the
//     readers see, with the per-user tree in USERDIR and the system tree in
//     SYSDIR, as KEY=VALUE lines in record order (integers in decimal).
//   app cmdblock find FILE: the offset of the blank command block, or -1.
//   app cmdblock arm FILE OUT 1|2 OFFSET [PATH]: an armed copy of FILE
//     (mode 1: install OUT's own file; mode 2: install PATH) with the package
//     at OFFSET; its patch records restore the blank block.
//   app cmdblock clean FILE OUT: the clean copy of FILE (blank or armed)
//     through WriteCleanManagerCopy, which also writes the manager icon.
//   app lang ID TABLE: one "INDEX: TEXT" line per string of the table in the
//     application's pack of language ID (line breaks as \n); exit 1 when
//     the pack or the table is absent.
//   app message KIND [TEXT]: runs the message form of that kind (no TEXT: a
//     null message; \n in TEXT a line break) and prints "result: N"; once
//     the box has painted, "box 0xWINDOW" comes first so that a script can
//     answer it.
//   app choose-language [--over] [--preselect ID] [--product NAME] ID...:
//     runs the language window over those ids (--over: over a carrier form
//     of the program) and prints "chosen: N" (13 for no choice); once it has painted, "window 0xWINDOW" comes first, and each
//     preview switch prints "preview: ID start: TEXT" (the Start button's
//     text in the new language).
//   app langbutton: the language button alone on a form (the per-user
//     store and HOME as for the program): "window 0xWINDOW" and "shown: ID"
//     once it has painted, "switched: ID" when a choice switched the
//     language (the form then ends with 10), last "result: N language: ID".
//   app probe PATH: the version the program at PATH answers, as 16 hex
//     digits (all F when none).
#include "command.h"
#include "escape.h"

#include "app/applang.h"
#include "app/commandblock.h"
#include "app/installrecord.h"
#include "app/versionprobe.h"
#include "base/byteorder.h"
#include "base/fileio.h"
#include "gui/lang/stringtable.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

// The record of a codename that the readers see, as KEY=VALUE lines in
// record order; 1 with a message when there is none.
int PrintInstallRecord(cUXAppFullConfig& config, const std::string& codename);

// In uiapp.cpp, which may reach the window layers.
int RunAppMessage(const std::vector<std::string>& args);
int RunAppChooseLanguage(const std::vector<std::string>& args);
int RunAppLangButton(const std::vector<std::string>& args);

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
    return PrintInstallRecord(config, args[3]);
}

} // namespace

int PrintInstallRecord(cUXAppFullConfig& config, const std::string& codename)
{
    cApplicationConfig* tree = OpenInstallRecord(config, codename.c_str());
    if (!tree)
        return kvFail("no record of \"" + codename + "\"");
    const std::string prefix = KV_RECORD_PREFIX + codename;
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

namespace {

bool ReadWhole(const std::string& path, std::string& out)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return !f.bad();
}

bool WriteWhole(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), (std::streamsize)bytes.size());
    return (bool)f;
}

// An armed block names its own offset in the file it lies in.
i64 FindArmedBlock(const std::string& file)
{
    for (size_t p = 0; p + kCommandBlockSize <= file.size(); ++p) {
        const u8* b = (const u8*)file.data() + p;
        if ((b[0] == kCmdModeOwnFile || b[0] == kCmdModeNamedFile) && LoadLE32(b + kCmdBlockOffsetField) == p)
            return (i64)p;
    }
    return -1;
}

i64 FindBlankBlock(const std::string& path)
{
    cFileIO file;
    if (!file.Open(path.c_str(), kFileRead))
        return -1;
    return FindCommandBlock(&file);
}

int RunCmdBlock(const std::vector<std::string>& args)
{
    if (args.size() == 3 && args[1] == "find") {
        printf("%lld\n", (long long)FindBlankBlock(args[2]));
        return 0;
    }
    if ((args.size() == 6 || args.size() == 7) && args[1] == "arm") {
        const std::string mode = args[4];
        if ((mode != "1" && mode != "2") || (mode == "2") != (args.size() == 7))
            return kvUsage("app");
        char* end = nullptr;
        unsigned long long offset = strtoull(args[5].c_str(), &end, 0);
        if (!*args[5].c_str() || *end || offset > 0xFFFFFFFFull)
            return kvFail("bad package offset " + args[5]);
        std::string file;
        if (!ReadWhole(args[2], file))
            return kvFail("cannot read " + args[2]);
        if ((unsigned long long)file.size() >= 0xFFFFFFFFull)
            return kvFail(args[2] + " is too large");
        const i64 at = FindBlankBlock(args[2]);
        if (at < 0)
            return kvFail("no blank command block in " + args[2]);
        u8* b = (u8*)&file[(size_t)at];
        memset(b, 0, kCommandBlockSize);
        b[0] = mode == "1" ? kCmdModeOwnFile : kCmdModeNamedFile;
        if (mode == "2") {
            if (args[6].empty() || args[6].size() >= kCmdPathMax)
                return kvFail("the package path must have 1 to 254 characters");
            memcpy(b + kCmdPathField, args[6].data(), args[6].size());
        }
        StoreLE32(b + kCmdPackageOffsetField, (u32)offset);
        StoreLE32(b + kCmdBlockOffsetField, (u32)at);
        StoreLE32(b + kCmdCleanSizeField, (u32)file.size());
        // One record restores the blank block; then the end.
        u8* r = b + kCmdRecordsField;
        StoreLE32(r, (u32)at);
        StoreLE16(r + 4, 0);
        StoreLE32(r + kCmdRecordHead, kCmdRecordsEnd);
        StoreLE16(r + kCmdRecordHead + 4, 0);
        if (!WriteWhole(args[3], file))
            return kvFail("cannot write " + args[3]);
        return 0;
    }
    if (args.size() == 4 && args[1] == "clean") {
        std::string file;
        if (!ReadWhole(args[2], file))
            return kvFail("cannot read " + args[2]);
        const i64 armed = FindArmedBlock(file);
        if (armed >= 0)
            memcpy(gCommandBlock, file.data() + armed, kCommandBlockSize);
        else if (FindBlankBlock(args[2]) < 0)
            return kvFail("no command block in " + args[2]);
        cFileIO out;
        if (!out.Create(args[3].c_str(), kFileWrite))
            return kvFail("cannot create " + args[3]);
        bool ok = WriteCleanManagerCopy(args[2].c_str(), &out);
        out.Close();
        if (!ok) {
            unlink(args[3].c_str());
            return kvFail("no clean copy of " + args[2] + " can be made");
        }
        return 0;
    }
    return kvUsage("app");
}

int RunLang(const std::vector<std::string>& args)
{
    if (args.size() != 3)
        return kvUsage("app");
    char* end = nullptr;
    const unsigned long id = strtoul(args[1].c_str(), &end, 10);
    cRIVIVLang packs;
    if (args[1].empty() || *end || id > 0xFFFF || !packs.HasLanguage((u32)id))
        return kvFail("the application has no pack of language " + args[1]);
    sStringStore store;
    if (!LoadLangContainer(packs.GetPackData((u32)id), (u32)packs.GetPackSize((u32)id), &store))
        return kvFail("the pack of language " + args[1] + " does not load");
    const sStringArray* table = store.FindTable(args[2].c_str());
    if (!table)
        return kvFail("the pack of language " + args[1] + " has no table " + args[2]);
    for (i64 i = 0; i < table->count; ++i)
        if (const char* text = table->Get(i))
            printf("%lld: %s\n", (long long)i, kvEscaped(text).c_str());
    fflush(stdout);
    return 0;
}

int RunApp(const std::vector<std::string>& args)
{
    if (!args.empty() && args[0] == "message")
        return RunAppMessage(args);
    if (!args.empty() && args[0] == "choose-language")
        return RunAppChooseLanguage(args);
    if (!args.empty() && args[0] == "langbutton")
        return RunAppLangButton(args);
    if (!args.empty() && args[0] == "lang")
        return RunLang(args);
    if (!args.empty() && args[0] == "record")
        return RunRecord(args);
    if (!args.empty() && args[0] == "cmdblock")
        return RunCmdBlock(args);
    if (args.size() == 2 && args[0] == "probe") {
        printf("%016llX\n", (unsigned long long)ProbeInstalledManagerVersion(args[1].c_str()));
        return 0;
    }
    return kvUsage("app");
}

kvCommand appCommand("app",
                     "app record USERDIR SYSDIR CODENAME | app cmdblock find FILE | "
                     "app cmdblock arm FILE OUT 1|2 OFFSET [PATH] | app cmdblock clean FILE OUT | app lang ID TABLE | "
                     "app message KIND [TEXT] | app choose-language [--over] [--preselect ID] [--product NAME] ID... | "
                     "app langbutton | app probe PATH",
                     RunApp);

} // namespace
