// Opening a big folder in the folder chooser. BM_ListBigFolder selects a
// folder of 3,000 sub-folders (its listing, sorting, the tree's rows made
// and laid out) and waits until the window is painted and XSync returned;
// BM_FindSubfolders runs find DIR -mindepth 1 -maxdepth 1 -type d over the
// same folder with a warm cache, the outside yardstick. Run under
// tools/with-xvfb.
#include "gui/x/runapp.h"
#include "gui/x/xdisplay.h"
#include "gui/x/xtranslator.h"
#include "gui/x/xwnd.h"
#include "widgets/views/folderchoose.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int kFolders = 3000;

void Pump(Display* d, const std::function<bool()>& done)
{
    for (int i = 0; i < 20000 && !done(); ++i) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            DispatchXEvent(&e);
        }
        if (!done())
            usleep(100);
    }
}

// The folder of kFolders sub-folders, made once.
const std::string& BigFolder()
{
    static std::string dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/kvbench-folders.XXXXXX";
        if (!mkdtemp(tmpl))
            return dir;
        dir = tmpl;
        for (int i = 0; i < kFolders; ++i)
            mkdir((dir + "/folder " + std::to_string(i * 7919 % kFolders)).c_str(), 0755);
        atexit([] { (void)!system(("rm -rf '" + dir + "'").c_str()); });
    }
    return dir;
}

class cCountingChooser : public cFolderChooseDialog {
public:
    int paints = 0;
    void Paint(cCanvas* canvas) override
    {
        cFolderChooseDialog::Paint(canvas);
        ++paints;
    }
};

void BM_ListBigFolder(benchmark::State& state)
{
    static cWindowMaker* maker = StartLibrary(0, nullptr, 0, nullptr);
    if (!maker) {
        state.SkipWithError("no X display (run under tools/with-xvfb)");
        return;
    }
    const std::string& dir = BigFolder();
    if (dir.empty()) {
        state.SkipWithError("cannot make the folders");
        return;
    }
    Display* d = GetXDisplay();
    _guardchar<char> result(dir.c_str());
    cCountingChooser* form = new cCountingChooser;
    form->result = &result;
    cXTranslator window;
    window.CreateTopLevel(nullptr, "bench", kFolderChooseWidth, kFolderChooseHeight, form, false, 0, 0);
    Pump(d, [&] { return form->paints > 0; });
    XSync(d, False);
    cFolderChooseDialog::tFolder* folder = cFolderChooseDialog::FolderOf(form->currentTreeItem);
    if (!folder || !folder->path.Get() || dir != folder->path.Get()) {
        state.SkipWithError("the folder is not selected");
        return;
    }
    i32 shown = 0;
    for (auto _ : state) {
        // As a selection of a folder not listed yet does.
        folder->listed = 0;
        const int painted = form->paints;
        form->ExpandFolder(folder);
        Pump(d, [&] { return form->paints > painted; });
        XSync(d, False);
        shown = 0;
        for (cTreeItem* c = folder->treeItem->firstChild; c; c = c->next)
            ++shown;
    }
    state.counters["folders"] = shown;
}
BENCHMARK(BM_ListBigFolder)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_FindSubfolders(benchmark::State& state)
{
    const std::string& dir = BigFolder();
    const std::string cmd = "find '" + dir + "' -mindepth 1 -maxdepth 1 -type d";
    // Warm the cache.
    (void)!system((cmd + " >/dev/null").c_str());
    int lines = 0;
    for (auto _ : state) {
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) {
            state.SkipWithError("find cannot run");
            return;
        }
        lines = 0;
        char buf[4096];
        while (fgets(buf, sizeof buf, p))
            ++lines;
        pclose(p);
    }
    state.counters["folders"] = lines;
}
BENCHMARK(BM_FindSubfolders)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

BENCHMARK_MAIN();
