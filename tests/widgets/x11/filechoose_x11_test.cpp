// The file chooser in a real window under XTest input, with a folder
// lister that hands out its entries only as the test releases them: Stop
// ends a listing that is still running, a header click and a filter
// change while a new listing runs leave the old rows alone and the refill
// applies the new filter, and a dialog closed mid-listing stops the job
// and waits for it (run under the sanitizers, a freed listing or bar
// would show). With KV_SHOT_DIR set, the busy window is saved there as
// filechoose-busy.png.
// GoogleTest before the X headers, whose macros clash with its names.
#include <gtest/gtest.h>
#include "xfixture.h"

#include "widgets/views/filechoose.h"

#include <X11/keysym.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace kvx;

namespace {

// What the slow lister's jobs did; it outlives the lister.
struct sGate {
    // Entries each listing may write before it waits.
    std::atomic<int> allowed{1 << 30};
    std::atomic<int> waiting{0};
    std::atomic<int> stopped{0};
    std::atomic<int> listings{0};
};

// A test double of the folder lister: lists the folder, then writes the
// entries into its listing one at a time, waiting between them until the
// gate allows the next one or a stop is requested (at most 30 s).
class cSlowLister : public cFileChooseListFolder {
public:
    std::shared_ptr<sGate> gate;
    explicit cSlowLister(std::shared_ptr<sGate> g) : gate(std::move(g)) {}
    ~cSlowLister() override { StopAndWait(); }
    i32 List(const char* filePath, const char* label) override
    {
        gate->listings++;
        if (!filePath || !*filePath)
            return cFileChooseListFolder::List(filePath, label);
        preselect.Free();
        if (label)
            preselect.Assign(label);
        cDirListing all;
        all.List(filePath, true);
        listing.Clear();
        listing.folder.Assign(filePath);
        for (i32 i = 0; i < all.GetCount(); ++i) {
            for (int w = 0; i >= gate->allowed && w < 30000 && !IsStopRequested(); ++w) {
                gate->waiting = 1;
                SleepMs(1);
            }
            gate->waiting = 0;
            if (IsStopRequested()) {
                gate->stopped++;
                return 1;
            }
            const sDirEntry* from = all.GetEntry(i);
            sDirEntry* to = listing.Add();
            if (!from || !to)
                return 1;
            to->name.Assign(from->name.Get());
            to->size = from->size;
            to->kind = from->kind;
            to->hidden = from->hidden;
            to->modified = from->modified;
            // Keeps the job writing while the test clicks.
            SleepMs(1);
        }
        return 0;
    }
};

class cCountingDialog : public cFileChooseDialog {
public:
    int paints = 0;
    int fills = 0;
    explicit cCountingDialog(cFileChooseListFolder* l) : cFileChooseDialog(l) {}
    void Paint(cCanvas* canvas) override
    {
        cFileChooseDialog::Paint(canvas);
        ++paints;
    }
};

struct sFolder {
    std::string dir;
    sFolder()
    {
        char tmpl[] = "/tmp/kvtest-filechoose.XXXXXX";
        dir = mkdtemp(tmpl);
        mkdir((dir + "/folder").c_str(), 0755);
        for (int i = 0; i < 300; ++i) {
            const std::string name = dir + "/file" + std::to_string(i) + (i % 2 ? ".png" : ".txt");
            if (FILE* f = fopen(name.c_str(), "w")) {
                fprintf(f, "%d", i);
                fclose(f);
            }
        }
    }
    ~sFolder() { (void)!system(("rm -rf '" + dir + "'").c_str()); }
};

int g_fills = 0;
void CountFills(cFileChooseDialog*, i32 event, i32)
{
    if (event == 2)
        ++g_fills;
}

struct sChooserWindow {
    std::shared_ptr<sGate> gate = std::make_shared<sGate>();
    sFolder folder;
    sFileChooseOptions options;
    cXTranslator* translator = new cXTranslator;
    cCountingDialog* form;
    i32 x = 30, y = 40;

    explicit sChooserWindow(int firstAllowed)
    {
        gate->allowed = firstAllowed;
        options.startFolder.Assign(folder.dir.c_str());
        options.filters.Alloc(2);
        options.filters.data[0].description.Assign("All");
        options.filters.data[0].pattern.Assign("*");
        options.filters.data[1].description.Assign("Pictures");
        options.filters.data[1].pattern.Assign("*.png");
        form = new cCountingDialog(new cSlowLister(gate));
        form->options = &options;
        g_fills = 0;
        cFileChooseDialog::observer = CountFills;
        Maker();
        translator->CreateTopLevel(nullptr, "files", kFileChooseWidth, kFileChooseHeight, form, false, x, y);
        PumpUntil([&] { return form->paints > 0; }, 20000);
        FocusWindow(translator->window);
        Settle();
    }
    ~sChooserWindow()
    {
        delete translator;
        cFileChooseDialog::observer = nullptr;
    }
    void ClickAt(cChildElement* e, i32 dx, i32 dy)
    {
        i32 r[4];
        ASSERT_TRUE(form->GetDescendantRect(e, r));
        FakeMotion(x + r[0] + (dx < 0 ? r[2] / 2 : dx), y + r[1] + (dy < 0 ? r[3] / 2 : dy));
        Settle();
        FakeButton(1, true);
        FakeButton(1, false);
        Settle();
    }
    u32 State() { return form->navigation.GetState(); }
    int Rows() { return form->list.GetItemCount(); }
    void Shot(const char* name)
    {
        const char* dir = getenv("KV_SHOT_DIR");
        if (!dir)
            return;
        std::string cmd = "xwd -silent -id " + std::to_string(translator->window) +
                          " | convert-im6.q16 xwd:- png:" + dir + "/" + name;
        if (system(cmd.c_str()) != 0)
            ADD_FAILURE() << cmd;
    }
};

} // namespace

TEST(FileChooseX, StopEndsASlowListing)
{
    if (!Gui())
        GTEST_SKIP() << "no X display";
    sChooserWindow w(5);
    ASSERT_TRUE(PumpUntil([&] { return w.gate->waiting.load() == 1; }, 20000));
    EXPECT_EQ(w.State(), kNaviListing);
    ASSERT_TRUE(w.form->navigation.stopBar.IsShown());
    w.Shot("filechoose-busy.png");
    // OK (Enter) does nothing while the bar lists, though the name names
    // a file of the folder.
    w.form->nameField.SetText("file1.png", -1, true);
    TapKey(XK_Return);
    PumpFor(100);
    EXPECT_EQ(w.options.name.Get(), nullptr);
    w.ClickAt(w.form->navigation.stopBar.FindButton(kNaviStopButton), -1, -1);
    ASSERT_TRUE(PumpUntil([&] { return w.State() == kNaviIdle; }, 20000));
    EXPECT_EQ(w.gate->stopped.load(), 1);
    // The entries written before the stop are shown.
    EXPECT_EQ(w.Rows(), 5);
    EXPECT_FALSE(w.form->navigation.stopBar.IsShown());
}

TEST(FileChooseX, HeaderClickAndFilterChangeWhileANewListingRuns)
{
    if (!Gui())
        GTEST_SKIP() << "no X display";
    sChooserWindow w(1 << 30);
    ASSERT_TRUE(PumpUntil([&] { return w.State() == kNaviIdle && g_fills == 1; }, 20000));
    ASSERT_EQ(w.Rows(), 301);
    // A new listing (F5 in the list) held at its 100th entry.
    w.gate->allowed = 100;
    w.ClickAt(&w.form->list, 300, 80);
    TapKey(XK_F5);
    ASSERT_TRUE(PumpUntil([&] { return w.gate->waiting.load() == 1 && w.State() == kNaviListing; }, 20000));
    // The job writes a hundred entries more while the header is clicked,
    // then waits again: the list takes the focus when the listing ends.
    w.gate->allowed = 200;
    // While it writes: sort by Size, then pick the second filter from the
    // keyboard (the name field, Tab to the filter box, Down).
    cButtonChild** size = w.form->list.header.columns.Find(4);
    ASSERT_TRUE(size && *size);
    w.ClickAt(*size, -1, -1);
    ASSERT_TRUE(PumpUntil([&] { return w.form->list.sortColumn == 4; }, 20000));
    EXPECT_EQ(w.Rows(), 301); // the old rows, untouched
    w.ClickAt(&w.form->nameField, -1, -1);
    ASSERT_TRUE(PumpUntil([&] { return w.form->nameField.HasFocus(); }, 20000));
    TapKey(XK_Tab);
    ASSERT_TRUE(PumpUntil([&] { return w.form->filterBox.HasFocus(); }, 20000));
    TapKey(XK_Down);
    ASSERT_TRUE(PumpUntil([&] { return w.options.filterIndex == 1; }, 20000));
    EXPECT_EQ(w.Rows(), 301); // applied by the refill that ends the listing
    EXPECT_EQ(w.State(), kNaviListing);
    w.gate->allowed = 1 << 30;
    ASSERT_TRUE(PumpUntil([&] { return w.State() == kNaviIdle && g_fills == 2; }, 20000));
    // The folder and the 150 pictures, folders first.
    EXPECT_EQ(w.Rows(), 151);
    EXPECT_STREQ(w.form->list.GetCellTextAt(0, 1), "folder");
}

TEST(FileChooseX, ClosedMidListingStopsAndWaitsForTheJob)
{
    if (!Gui())
        GTEST_SKIP() << "no X display";
    std::shared_ptr<sGate> gate;
    {
        sChooserWindow w(3);
        gate = w.gate;
        ASSERT_TRUE(PumpUntil([&] { return gate->waiting.load() == 1; }, 20000));
        // The window goes with its dialog while the job waits between
        // entries; the lister stops it and waits before anything is freed.
    }
    EXPECT_EQ(gate->stopped.load(), 1);
    EXPECT_EQ(gate.use_count(), 1); // the lister is gone
    PumpFor(50);
}
