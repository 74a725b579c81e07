// Start-up of the program against xmessage (x11-utils) over the same X
// server: "kavrin version" end to end (the display opened, the version
// printed, the process ended), the language window from the start of
// "kvtool app choose-language" until its window is mapped, and xmessage
// showing a one-line text from its start until its window is mapped (the
// windows are then ended). Run under tools/with-xvfb; KAVRIN and KVTOOL
// name the programs (default: the tree's).
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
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

void BM_XmessageMapped(benchmark::State& state)
{
    const char* argv[] = {"xmessage", "one line of text", nullptr};
    TimeUntilMapped(state, argv);
}
BENCHMARK(BM_XmessageMapped)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
