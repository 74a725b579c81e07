// kvtool cfg: the configuration store from the shell.
//   cfg --user DIR [--system DIR] COMMAND...
// runs the commands in order on the per-user store of DIR (joined with the
// system store of the second DIR when given): get-int KEY, get-str KEY,
// set-u16|set-u32|set-i64 KEY N, set-str KEY TEXT, del KEY, enum KEY,
// exists KEY, save, revert. Each read prints one line (enum one line per
// child); the first failing command ends the run with exit 1.
#include "command.h"

#include "base/uxappfullconfig.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Runs a sequence of store commands given as program arguments. RunCfg opens either the per-user
// store alone or the joined pair, then works through one cApplicationConfig pointer, so the
// commands are the same for both. A cursor moves over the arguments by each command's operand
// count, and the first failure ends the run, with Refusal adding the reason when a section's file
// was refused. RunCfg does not call Save at the end by itself: the save command has to be given.
bool ParseNumber(const std::string& s, long long lo, unsigned long long hi, long long& out)
{
    // The conversions set errno on overflow but do not clear it on success.
    errno = 0;
    char* end = 0;
    // Negative numbers need the signed conversion: strtoull would accept "-1" and wrap it to the
    // largest value. Base 0 also takes hex and octal, so "0x10" is 16 and "010" is 8.
    if (!s.empty() && s[0] == '-') {
        long long v = strtoll(s.c_str(), &end, 0);
        if (*end || errno || v < lo)
            return false;
        out = v;
        return true;
    }
    unsigned long long v = strtoull(s.c_str(), &end, 0);
    if (s.empty() || *end || errno || v > hi)
        return false;
    // The cast keeps the value as long as hi is at most the largest signed 64-bit number, which
    // holds for the limits RunCfg passes.
    out = (long long)v;
    return true;
}

// The callback of enum. It returns true whatever the name and needs no context, so RunCfg passes 0
// for it.
bool PrintName(const char* name, void*)
{
    printf("%s\n", name);
    return true;
}

// ": DIR/SECTION: why" when the store refused the file of the key's
// section, else "".
std::string Refusal(cUXAppConfig& store, const std::string& dir, const std::string& key)
{
    // The section is the part before the first slash, "app" for "app/x/y"; a key without a slash
    // is taken whole. The empty key of save and revert names no section, so those failures get no
    // reason.
    const std::string name = key.substr(0, key.find('/'));
    const sConfigSection* section = name.empty() ? nullptr : store.sections.Find(cPackedKey(name.c_str()));
    if (!section || !section->refusal.Refused())
        return "";
    return ": " + dir + "/" + name + ": " + section->refusal.Text();
}

int RunCfg(const std::vector<std::string>& args)
{
    std::string userDir, systemDir;
    size_t i = 0;
    // Options are read only ahead of the first command. A repeated one replaces the earlier value.
    while (i + 1 < args.size() && (args[i] == "--user" || args[i] == "--system")) {
        (args[i] == "--user" ? userDir : systemDir) = args[i + 1];
        i += 2;
    }
    if (userDir.empty() || i >= args.size())
        return kvUsage("cfg");
    // Both stores live as long as the run, since store points at one of them; only the chosen one
    // is loaded.
    cUXAppConfig single;
    cUXAppFullConfig joined;
    cApplicationConfig* store = &single;
    if (systemDir.empty()) {
        if (!single.Load(userDir.c_str()))
            return kvFail("cannot load the store in " + userDir);
    } else {
        if (!joined.userStore.Load(userDir.c_str()))
            return kvFail("cannot load the store in " + userDir);
        if (!joined.systemStore.Load(systemDir.c_str()))
            return kvFail("cannot load the store in " + systemDir);
        store = &joined;
    }
    while (i < args.size()) {
        const std::string& cmd = args[i];
        // The number of operands after the command. An unknown word counts as taking one, so as
        // the last argument it is reported as missing arguments and elsewhere as unknown.
        size_t need = cmd == "save" || cmd == "revert"                                               ? 0
                      : cmd == "set-u16" || cmd == "set-u32" || cmd == "set-i64" || cmd == "set-str" ? 2
                                                                                                     : 1;
        if (i + need >= args.size() && need)
            return kvFail(cmd + ": missing arguments");
        const char* key = need ? args[i + 1].c_str() : "";
        bool ok = true;
        if (cmd == "get-int") {
            i64 v = 0;
            ok = store->GetInt64(key, v);
            if (ok)
                printf("%lld\n", (long long)v);
        } else if (cmd == "get-str") {
            _guardchar<char> s;
            ok = store->GetString(key, s);
            if (ok)
                printf("%s\n", s.Get() ? s.Get() : "");
        } else if (cmd == "set-u16" || cmd == "set-u32" || cmd == "set-i64") {
            long long v = 0;
            bool wide = cmd == "set-i64";
            // The limits match the width of the setter, so the casts below lose nothing: "set-u16
            // KEY 70000" is refused here instead of storing 4464.
            unsigned long long hi = cmd == "set-u16"   ? 0xFFFFull
                                    : cmd == "set-u32" ? 0xFFFFFFFFull
                                                       : 0x7FFFFFFFFFFFFFFFull;
            if (!ParseNumber(args[i + 2], wide ? INT64_MIN : 0, hi, v))
                return kvFail(cmd + ": not a number in range: " + args[i + 2]);
            ok = cmd == "set-u16"   ? store->SetU16(key, (u16)v)
                 : cmd == "set-u32" ? store->SetU32(key, (u32)v)
                                    : store->SetI64(key, (i64)v);
        } else if (cmd == "set-str") {
            ok = store->SetString(key, args[i + 2].c_str(), -1);
        } else if (cmd == "del") {
            ok = store->DeleteKey(key);
        } else if (cmd == "enum") {
            ok = store->EnumChildren(key, PrintName, 0);
        } else if (cmd == "exists") {
            // An absent key is an answer, 0, and not a failure, so the run goes on.
            printf("%d\n", store->Exists(key) ? 1 : 0);
        } else if (cmd == "save") {
            ok = store->Save();
        } else if (cmd == "revert") {
            ok = store->Revert();
        } else {
            return kvFail("unknown store command: " + cmd);
        }
        // Flushed after each command, so that what was printed so far is out before a failure is
        // reported.
        fflush(stdout);
        if (!ok) {
            // With two stores the per-user one is asked first, and the system store only when that
            // gives no reason.
            std::string why = systemDir.empty() ? Refusal(single, userDir, key)
                                                : Refusal(joined.userStore, userDir, key);
            if (why.empty() && !systemDir.empty())
                why = Refusal(joined.systemStore, systemDir, key);
            return kvFail(cmd + (need ? " " + args[i + 1] : std::string()) + " failed" + why);
        }
        // Steps over the command and its operands to the next command.
        i += 1 + need;
    }
    return 0;
}

kvCommand cfgCommand("cfg",
                     "cfg --user DIR [--system DIR] {get-int KEY | get-str KEY | set-u16|set-u32|set-i64 KEY N | "
                     "set-str KEY TEXT | del KEY | enum KEY | exists KEY | save | revert}...",
                     RunCfg);

} // namespace
