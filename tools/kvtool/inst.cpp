// kvtool inst: the install road without windows, for scripts that run it
// inside tools/sandbox-root. Every subcommand refuses with exit 2 unless
// /etc and /usr/bin are overlay mounts of a mount namespace of its own, so
// that it never changes the real system.
//   inst check PKG [OFFSET] [--lang ID]: the initialisation: "result: N",
//     "failing: PATH" when a path is named, then "file new|changed|unchanged
//     PATH" per target (a first installation is checked against its
//     proposed folder) and "deprecated CODENAME" per product it replaces.
//   inst run PKG [OFFSET] [--lang ID] [--folder DIR] [--busy retry|give-up]
//     [--abort-at STEP|op:N]: the initialisation, the target-folder check for a
//     first installation (DIR, else the proposed folder), and the job:
//     "step: TEXT" as each step starts, "busy: PATH" for each question about
//     a file that cannot be moved, "status: N", then the record as
//     KEY=VALUE lines. The manager copied is the kavrin beside kvtool's own
//     folder (none when it is missing). --abort-at STEP stops at the first
//     progress report of that step or a later one.
//   inst uninstall CODENAME [--busy retry|give-up] [--abort-at op:N]: the
//     uninstall with the confirmation answered Yes: "status: N", then
//     "left: PATH" lines.
//   inst remove [--abort-at op:N]: the removal of the manager: "status: N",
//     "left: PATH" for what stays of the manager and its menu entry.
// --busy retry answers "try again" up to five times, then gives up.
// --abort-at op:N (run, uninstall, remove) kills the process (SIGKILL)
// just before its Nth rename, unlink, fsync or configuration save, after
// printing "killed at op N: KIND PATH"; a job with fewer such operations
// runs to its end. The next command finds what the killed one left.
#include "command.h"

#include "app/applang.h"
#include "app/installinit.h"
#include "app/installjob.h"
#include "app/installrecord.h"
#include "app/managerplaces.h"
#include "app/programconfig.h"
#include "app/removeverb.h"
#include "app/safefiles.h"
#include "app/uninstall.h"
#include "base/fileio.h"
#include "base/stoppoint.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

int PrintInstallRecord(cUXAppFullConfig& config, const std::string& codename);

namespace {

const int kRetries = 5;

std::string ReadLink(const char* path)
{
    char buf[PATH_MAX];
    ssize_t n = readlink(path, buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, (size_t)n) : std::string();
}

// /etc and /usr/bin are overlays of a mount namespace that is not the
// first process's.
bool InSandbox()
{
    const std::string own = ReadLink("/proc/self/ns/mnt");
    if (own.empty() || own == ReadLink("/proc/1/ns/mnt"))
        return false;
    std::ifstream info("/proc/self/mountinfo");
    std::string line;
    bool etc = false, bin = false;
    while (std::getline(info, line)) {
        std::istringstream in(line);
        std::string id, parent, dev, root, point, options, word;
        in >> id >> parent >> dev >> root >> point >> options;
        while (in >> word && word != "-") {
        }
        std::string type;
        in >> type;
        if (type != "overlay")
            continue;
        etc = etc || point == "/etc";
        bin = bin || point == "/usr/bin";
    }
    return etc && bin;
}

struct Options {
    std::vector<std::string> words;
    int lang = -1;
    std::string folder;
    bool retry = false;
    int abortAt = -1;
    long killAt = -1; // --abort-at op:N
};

long gOperations = 0, gKillAt = -1;

// Counts the file operations and dies at the chosen one, as a kill -9
// there would leave things.
void KillAtOperation(u32 kind, const char* path)
{
    if (++gOperations != gKillAt)
        return;
    printf("killed at op %ld: %s %s\n", gOperations, StopPointName(kind), path ? path : "");
    fflush(stdout);
    kill(getpid(), SIGKILL);
}

void ArmKill(const Options& o)
{
    if (o.killAt <= 0)
        return;
    gOperations = 0;
    gKillAt = o.killAt;
    SetStopPointObserver(KillAtOperation);
}

bool ParseOptions(const std::vector<std::string>& args, size_t from, Options& o)
{
    for (size_t i = from; i < args.size(); ++i) {
        const std::string& a = args[i];
        if ((a == "--lang" || a == "--folder" || a == "--busy" || a == "--abort-at") && i + 1 < args.size()) {
            const std::string& v = args[++i];
            if (a == "--lang")
                o.lang = atoi(v.c_str());
            else if (a == "--folder")
                o.folder = v;
            else if (a == "--abort-at" && v.compare(0, 3, "op:") == 0) {
                char* end = nullptr;
                o.killAt = strtol(v.c_str() + 3, &end, 10);
                if (!end || *end || o.killAt <= 0)
                    return false;
            } else if (a == "--abort-at")
                o.abortAt = atoi(v.c_str());
            else if (v == "retry" || v == "give-up")
                o.retry = v == "retry";
            else
                return false;
        } else if (a.compare(0, 2, "--") == 0) {
            return false;
        } else {
            o.words.push_back(a);
        }
    }
    return true;
}

class InitHost : public cInstallInitHost {
public:
    int lang = -1;
    u32 AskLanguage(sInstallContext&, u32 preselected) override { return lang >= 0 ? (u32)lang : preselected; }
};

class JobHost : public cInstallJobHost {
public:
    sInstallContext* context = nullptr;
    int step = 0;
    int abortAt = -1;
    bool retry = false;
    int asked = 0;
    void Show(i32 index, const _guardchar<char>& text)
    {
        step = index;
        if (text.Get() && *text.Get())
            printf("step: %s\n", text.Get());
        else
            printf("step: %d\n", index);
        fflush(stdout);
    }
    void SetStep(i32 index) override
    {
        _guardchar<char> text;
        GetInstallStepText(*context, (u32)index, text);
        Show(index, text);
    }
    void SetUnpackStep(i32 index, const char* path) override
    {
        _guardchar<char> text;
        GetUnpackStepText(path, text);
        Show(index, text);
    }
    bool OnProgress(double) override { return abortAt < 0 || step < abortAt; }
    void FinishSteps() override {}
    bool AskRelease(const char* path) override
    {
        printf("busy: %s\n", path);
        fflush(stdout);
        return retry && ++asked <= kRetries;
    }
};

class UninstallHost : public cUninstallHost {
public:
    bool retry = false;
    int asked = 0;
    u32 AskLanguage(sUninstallContext&, u32 preselected) override { return preselected; }
    bool Confirm(u32) override { return true; }
    bool AskRelease(const char* path) override
    {
        printf("busy: %s\n", path);
        fflush(stdout);
        return retry && ++asked <= kRetries;
    }
};

class RemoveHost : public cRemoveHost {
public:
    bool Confirm(u32) override { return true; }
};

// The program's configuration and the kavrin beside kvtool's folder as the
// manager to copy.
bool Prepare(cUXAppFullConfig& config)
{
    if (!config.Load(kConfigName))
        return false;
    SetProgramConfig(&config);
    RegisterAppLanguagePack();
    std::string self = ReadLink("/proc/self/exe");
    std::string source;
    size_t slash = self.rfind('/');
    if (slash != std::string::npos) {
        std::string up = self.substr(0, slash);
        slash = up.rfind('/');
        if (slash != std::string::npos) {
            std::string candidate = up.substr(0, slash) + "/kavrin";
            struct stat st;
            if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                source = candidate;
        }
    }
    SetManagerPlaces(nullptr, nullptr, nullptr, source.c_str());
    return true;
}

void PrintFailing(sInstallContext& context)
{
    if (context.failingPath.Get() && *context.failingPath.Get())
        printf("failing: %s\n", context.failingPath.Get());
}

// The initialisation, then for a first installation the folder check.
u32 Initialise(sInstallContext& context, const Options& o, bool& first)
{
    context.packagePath.Assign(o.words[1].c_str());
    if (o.words.size() > 2)
        context.packageOffset = (u32)strtoul(o.words[2].c_str(), nullptr,
                                             o.words[2].compare(0, 2, "0x") == 0 ? 16 : 10);
    InitHost host;
    host.lang = o.lang;
    u32 result = RunInstallInitialisation(context, &host);
    first = !context.package.GetString(kPkgKeyInstallFolder);
    if (result != kInitOk || !first)
        return result;
    _guardchar<char> folder;
    if (!o.folder.empty())
        folder.Assign(o.folder.c_str());
    else
        ProposedInstallFolder(context, folder);
    return CheckTargetFolder(context, folder.Get());
}

int RunCheck(const Options& o)
{
    cUXAppFullConfig config;
    if (!Prepare(config))
        return kvFail("cannot open the configuration");
    sInstallContext context;
    bool first = false;
    u32 result = Initialise(context, o, first);
    printf("result: %u\n", result);
    PrintFailing(context);
    for (sPkgFileEntry* e = context.files.first; e; e = e->next) {
        const char* how = IsEntryUnchanged(e)                                     ? "unchanged"
                          : context.previousFiles.Find(cPackedKey(e->path.Get())) ? "changed"
                                                                                  : "new";
        printf("file %s %s\n", how, e->path.Get());
    }
    for (sPkgDeprecatedItem* d = context.package.deprecated.first; d; d = d->next) {
        for (sStrPairListItem* p = context.deprecated.first; p; p = p->next) {
            _guardchar<char> codename;
            if (ParseManagerUninstallCommand(p->second.Get(), codename) && !strcmp(codename.Get(), d->codename.Get()))
                printf("deprecated %s\n", d->codename.Get());
        }
    }
    fflush(stdout);
    return result == kInitOk ? 0 : 1;
}

int RunInstall(const Options& o)
{
    cUXAppFullConfig config;
    if (!Prepare(config))
        return kvFail("cannot open the configuration");
    sInstallContext context;
    bool first = false;
    u32 result = Initialise(context, o, first);
    if (result != kInitOk) {
        printf("result: %u\n", result);
        PrintFailing(context);
        return 1;
    }
    JobHost host;
    host.context = &context;
    host.abortAt = o.abortAt;
    host.retry = o.retry;
    ArmKill(o);
    RunInstallJobBody(context, host);
    printf("status: %u\n", context.installStatus);
    PrintFailing(context);
    fflush(stdout);
    const bool placed = context.installStatus == kInstOk || context.installStatus == kInstNotRecorded;
    if (placed && context.installStatus == kInstOk)
        PrintInstallRecord(config, context.recordName.Get());
    return placed ? 0 : 1;
}

int RunUninstall(const Options& o)
{
    cUXAppFullConfig config;
    if (!Prepare(config))
        return kvFail("cannot open the configuration");
    sUninstallContext context;
    context.displayCodename.Assign(o.words[1].c_str());
    context.keyCodename.Assign(o.words[1].c_str());
    UninstallHost host;
    host.retry = o.retry;
    ArmKill(o);
    i32 status = RunUninstallBody(context, host);
    printf("status: %d\n", status);
    for (sStrListItem* s = context.left.first; s; s = s->next)
        printf("left: %s\n", s->text.Get());
    fflush(stdout);
    return status == kUninstRemoved ? 0 : 1;
}

int RunRemove(const Options& o)
{
    cUXAppFullConfig config;
    if (!Prepare(config))
        return kvFail("cannot open the configuration");
    _guardchar<char> own, shortcut;
    GetOwnProgramFile(own);
    config.GetString(KV_INSTALLER_SHORTCUT_KEY, shortcut);
    RemoveHost host;
    ArmKill(o);
    // kvtool's own file is no manager: nothing is deleted in its place.
    i32 status = RunRemoveBody(nullptr, host);
    printf("status: %d\n", status);
    const char* manager = GetManagerPlaces().managerPath.Get();
    if (GetPathTypeNoFollow(manager) != kPathMissing)
        printf("left: %s\n", manager);
    if (shortcut.Get() && *shortcut.Get() && GetPathTypeNoFollow(shortcut.Get()) != kPathMissing)
        printf("left: %s\n", shortcut.Get());
    fflush(stdout);
    return status == kRemoveDone || status == kRemoveFallback ? 0 : 1;
}

int RunInst(const std::vector<std::string>& args)
{
    Options o;
    if (!ParseOptions(args, 0, o) || o.words.empty())
        return kvUsage("inst");
    const std::string& verb = o.words[0];
    const bool known = ((verb == "check" || verb == "run") && (o.words.size() == 2 || o.words.size() == 3)) ||
                       (verb == "uninstall" && o.words.size() == 2) || (verb == "remove" && o.words.size() == 1);
    if (!known)
        return kvUsage("inst");
    if (!InSandbox()) {
        fprintf(stderr, "kvtool: inst runs only inside tools/sandbox-root\n");
        return 2;
    }
    if (verb == "check")
        return RunCheck(o);
    if (verb == "run")
        return RunInstall(o);
    if (verb == "uninstall")
        return RunUninstall(o);
    return RunRemove(o);
}

kvCommand instCommand("inst",
                      "inst check PKG [OFFSET] [--lang ID] | inst run PKG [OFFSET] [--lang ID] [--folder DIR] "
                      "[--busy retry|give-up] [--abort-at STEP|op:N] | inst uninstall CODENAME [--busy retry|give-up] "
                      "[--abort-at op:N] | inst remove [--abort-at op:N]",
                      RunInst);

} // namespace
