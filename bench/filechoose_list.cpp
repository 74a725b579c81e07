// Opening a big folder in the file chooser. BM_ListFolder lists a folder
// through the navigation bar (SetPath, the listing on the lister's job,
// the refill and the sort by name and type, the rows laid out) and waits
// until the window is painted and XSync returned; BM_LsLong runs ls -l
// over the same folder with a warm cache, the outside yardstick. Folder 0
// is made with 5,000 entries (500 folders, 4,500 files), folder 1 is
// /usr/lib/x86_64-linux-gnu when present. Run under tools/with-xvfb.
#include "gui/x/runapp.h"
#include "gui/x/xdisplay.h"
#include "gui/x/xtranslator.h"
#include "gui/x/xwnd.h"
#include "widgets/views/filechoose.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int kEntries = 5000;
const int kFolders = 500;

void Pump(Display* d, const std::function<bool()>& done)
{
    for (int i = 0; i < 200000 && !done(); ++i) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            DispatchXEvent(&e);
        }
        if (!done())
            usleep(50);
    }
}

const std::string& MadeFolder()
{
    static std::string dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/kvbench-files.XXXXXX";
        if (!mkdtemp(tmpl))
            return dir;
        dir = tmpl;
        for (int i = 0; i < kEntries; ++i) {
            const int n = i * 7919 % kEntries;
            const std::string path = dir + "/entry " + std::to_string(n);
            if (i < kFolders) {
                mkdir(path.c_str(), 0755);
            } else if (FILE* f = fopen((path + ".dat").c_str(), "w")) {
                fprintf(f, "%d", n);
                fclose(f);
            }
        }
        atexit([] { (void)!system(("rm -rf '" + dir + "'").c_str()); });
    }
    return dir;
}

std::string FolderOf(int which)
{
    if (which == 0)
        return MadeFolder();
    const char* lib = "/usr/lib/x86_64-linux-gnu";
    struct stat st;
    return stat(lib, &st) == 0 && S_ISDIR(st.st_mode) ? lib : "";
}

class cCountingChooser : public cFileChooseDialog {
public:
    int paints = 0;
    void Paint(cCanvas* canvas) override
    {
        cFileChooseDialog::Paint(canvas);
        ++paints;
    }
};

int g_fills = 0;
int g_rows = 0;
void CountFills(cFileChooseDialog*, i32 event, i32 value)
{
    if (event == 2) {
        ++g_fills;
        g_rows = value;
    }
}

void BM_ListFolder(benchmark::State& state)
{
    static cWindowMaker* maker = StartLibrary(0, nullptr, 0, nullptr);
    if (!maker) {
        state.SkipWithError("no X display (run under tools/with-xvfb)");
        return;
    }
    const std::string dir = FolderOf((int)state.range(0));
    if (dir.empty()) {
        state.SkipWithError("no such folder here");
        return;
    }
    Display* d = GetXDisplay();
    cFileChooseDialog::observer = CountFills;
    static sFileChooseOptions options;
    options.startFolder.Assign(dir.c_str());
    cCountingChooser* form = new cCountingChooser;
    form->options = &options;
    cXTranslator window;
    window.CreateTopLevel(nullptr, "bench", kFileChooseWidth, kFileChooseHeight, form, false, 0, 0);
    Pump(d, [&] { return form->paints > 0 && g_fills > 0 && form->navigation.GetState() == kNaviIdle; });
    XSync(d, False);
    if (!g_fills) {
        state.SkipWithError("the folder was not listed");
        return;
    }
    const int paintsBefore = form->paints;
    for (auto _ : state) {
        const int fills = g_fills;
        if (!form->navigation.SetPath(dir.c_str())) {
            state.SkipWithError("SetPath refused");
            return;
        }
        Pump(d, [&] { return g_fills > fills && form->navigation.GetState() == kNaviIdle; });
        // The paint the refill asked for: the server answers, then the
        // window's events are handled, twice over.
        for (int round = 0; round < 2; ++round) {
            XSync(d, False);
            while (XPending(d)) {
                XEvent e;
                XNextEvent(d, &e);
                DispatchXEvent(&e);
            }
        }
    }
    state.counters["rows"] = g_rows;
    state.counters["paints"] = benchmark::Counter(form->paints - paintsBefore, benchmark::Counter::kAvgIterations);
    cFileChooseDialog::observer = nullptr;
}
BENCHMARK(BM_ListFolder)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_LsLong(benchmark::State& state)
{
    const std::string dir = FolderOf((int)state.range(0));
    if (dir.empty()) {
        state.SkipWithError("no such folder here");
        return;
    }
    const std::string cmd = "ls -l '" + dir + "'";
    // Warm the cache.
    (void)!system((cmd + " >/dev/null").c_str());
    int lines = 0;
    for (auto _ : state) {
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) {
            state.SkipWithError("ls cannot run");
            return;
        }
        lines = 0;
        char buf[4096];
        while (fgets(buf, sizeof buf, p))
            ++lines;
        pclose(p);
    }
    state.counters["lines"] = lines;
}
BENCHMARK(BM_LsLong)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

BENCHMARK_MAIN();
