// Start-up of the program against xmessage (x11-utils) over the same X
// server: "kavrin version" end to end (the display opened, the version
// printed, the process ended), and xmessage showing a one-line text from
// its start until its window is mapped (then it is ended). Run under
// tools/with-xvfb; KAVRIN names the program (default: the tree's kavrin).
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

pid_t Start(const char* path, const char* arg)
{
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execlp(path, path, arg, (char*)nullptr);
        _exit(127);
    }
    return pid;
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

void BM_XmessageMapped(benchmark::State& state)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        state.SkipWithError("no X display (run under tools/with-xvfb)");
        return;
    }
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, True);
    for (auto _ : state) {
        pid_t pid = Start("xmessage", "one line of text");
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
BENCHMARK(BM_XmessageMapped)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
