// Start-up of the program against xmessage (x11-utils) over the same X
// server: "kavrin version" end to end (the display opened, the version
// printed, the process ended), the language window from the start of
// "kvtool app choose-language" until its window is mapped, the first
// window of a self-extracting installer (the demo package of
// examples/demo with the program as both builds, made once by the
// benchmark) from "sh INSTALLER" until that window is mapped (the script
// extracts and checks the program, then starts it; a search path without
// privilege tools, so the program runs as it is), and xmessage showing a
// one-line text from its start until its window is mapped (the windows are
// then ended). The target for the installer is 2 x xmessage + 150 ms. Run
// under tools/with-xvfb; KAVRIN and KVTOOL name the programs (default: the
// tree's), KV_INSTALLER an installer to time instead of the one made here.
#include "package/installer.h"
#include "package/scenario.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string KavrinPath()
{
    if (const char* p = getenv("KAVRIN"))
        return p;
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "kavrin";
    std::string s(self, (size_t)n);
    return s.substr(0, s.rfind('/')) + "/../kavrin";
}

std::string KvtoolPath()
{
    if (const char* p = getenv("KVTOOL"))
        return p;
    const std::string kavrin = KavrinPath();
    return kavrin.substr(0, kavrin.rfind('/')) + "/tools/kvtool";
}

pid_t StartArgv(const char* const* argv)
{
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[0], (char* const*)argv);
        _exit(127);
    }
    return pid;
}

pid_t Start(const char* path, const char* arg)
{
    const char* argv[] = {path, arg, nullptr};
    return StartArgv(argv);
}

// Runs the program of argv once per iteration until a window of it is
// mapped on the root (then ends it, outside the timing).
void TimeUntilMapped(benchmark::State& state, const char* const* argv)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        state.SkipWithError("no X display (run under tools/with-xvfb)");
        return;
    }
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, True);
    for (auto _ : state) {
        pid_t pid = StartArgv(argv);
        for (;;) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == MapNotify)
                break;
        }
        state.PauseTiming();
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        XSync(d, True);
        state.ResumeTiming();
    }
    XCloseDisplay(d);
}

void BM_KavrinVersion(benchmark::State& state)
{
    const std::string kavrin = KavrinPath();
    if (!getenv("DISPLAY")) {
        state.SkipWithError("no X display (run under tools/with-xvfb)");
        return;
    }
    for (auto _ : state) {
        int status = 0;
        waitpid(Start(kavrin.c_str(), "version"), &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("kavrin version failed");
            return;
        }
    }
}
BENCHMARK(BM_KavrinVersion)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LanguageWindowMapped(benchmark::State& state)
{
    const std::string kvtool = KvtoolPath();
    const char* argv[] = {kvtool.c_str(), "app", "choose-language", "--preselect", "0", "0", "2", "6", nullptr};
    TimeUntilMapped(state, argv);
}
BENCHMARK(BM_LanguageWindowMapped)->Unit(benchmark::kMillisecond)->UseRealTime();

// The demo installer with the program as both builds, made once into a
// private folder, with a folder of the tools the script needs beside it.
struct sBenchInstaller {
    std::string folder, installer, tools;
    bool ok = false;
};

sBenchInstaller& BenchInstaller()
{
    static sBenchInstaller made;
    if (made.ok || !made.folder.empty())
        return made;
    char name[] = "/tmp/kv-bench-installer.XXXXXX";
    if (!mkdtemp(name))
        return made;
    made.folder = name;
    atexit([] { std::filesystem::remove_all(BenchInstaller().folder); });
    made.tools = made.folder + "/bin";
    mkdir(made.tools.c_str(), 0755);
    for (const char* tool : {"readlink", "uname", "mktemp", "dd", "sha256sum", "chmod", "which", "rm", "xhost", "sh"}) {
        for (const char* dir : {"/usr/bin/", "/bin/"}) {
            const std::string real = std::string(dir) + tool;
            if (access(real.c_str(), X_OK) == 0) {
                symlink(real.c_str(), (made.tools + "/" + tool).c_str());
                break;
            }
        }
    }
    const char* given = getenv("KV_INSTALLER");
    if (given && *given) {
        made.installer = given;
        made.ok = true;
        return made;
    }
    made.installer = made.folder + "/demo-installer.sh";
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd) || chdir(KV_SOURCE_DIR "/examples/demo") != 0)
        return made;
    sSoftPackage package;
    i32 line = 0;
    const bool parsed = ParseScenario(package, "demo.scn", line) == kScnOk;
    if (chdir(cwd) != 0)
        return made;
    const std::string kavrin = KavrinPath();
    // make prints its texts on standard output.
    fflush(stdout);
    const int keep = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    const bool written = parsed && WriteInstaller(package, made.installer.c_str(), kavrin.c_str(), kavrin.c_str(),
                                                  kInstallerScript) == kMakeDone;
    fflush(stdout);
    dup2(keep, 1);
    close(keep);
    close(null);
    made.ok = written;
    return made;
}

void BM_InstallerFirstWindow(benchmark::State& state)
{
    sBenchInstaller& made = BenchInstaller();
    if (!made.ok) {
        state.SkipWithError("the demo installer could not be made");
        return;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        state.SkipWithError("no X display (run under tools/with-xvfb)");
        return;
    }
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, True);
    const std::string path = "PATH=" + made.tools;
    const std::string home = "HOME=" + made.folder;
    const std::string display = std::string("DISPLAY=") + getenv("DISPLAY");
    for (auto _ : state) {
        pid_t pid = fork();
        if (pid == 0) {
            setsid();
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            const char* argv[] = {"sh", made.installer.c_str(), nullptr};
            const char* envp[] = {path.c_str(), home.c_str(), display.c_str(), nullptr};
            execve((made.tools + "/sh").c_str(), (char* const*)argv, (char* const*)envp);
            _exit(127);
        }
        bool mapped = false;
        while (!mapped) {
            while (!mapped && XPending(d)) {
                XEvent e;
                XNextEvent(d, &e);
                mapped = e.type == MapNotify;
            }
            if (mapped)
                break;
            if (waitpid(pid, nullptr, WNOHANG) == pid)
                break;
            pollfd p = {ConnectionNumber(d), POLLIN, 0};
            poll(&p, 1, 20);
        }
        if (!mapped) {
            state.SkipWithError("the installer ended without a window");
            break;
        }
        state.PauseTiming();
        // The script and the program it started.
        kill(-pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        usleep(100000);
        kill(-pid, SIGKILL);
        XSync(d, True);
        state.ResumeTiming();
    }
    XCloseDisplay(d);
}
BENCHMARK(BM_InstallerFirstWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_XmessageMapped(benchmark::State& state)
{
    const char* argv[] = {"xmessage", "one line of text", nullptr};
    TimeUntilMapped(state, argv);
}
BENCHMARK(BM_XmessageMapped)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
