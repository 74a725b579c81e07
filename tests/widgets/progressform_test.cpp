// Progress forms: the status texts and their rounding, which reports are
// taken, formats from a loaded language pack, the form's and the strip's
// runs with a worker (stop while running, cancel while idle, stages,
// pause) on the fake window.
#include <gtest/gtest.h>

#include "base/datetime.h"
#include "gui/lang/langpack.h"
#include "widgets/progressform.h"
#include "widgettest.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

std::string Text(const char* known, const char* unknown, bool knownTotal, const char* op, double pct, u64 ms)
{
    char out[kProgressTextRoom];
    FormatProgressText(known, unknown, knownTotal, op, pct, ms, out, sizeof out);
    return out;
}

std::string Table(std::initializer_list<std::string> texts)
{
    std::string b;
    auto put = [&](u16 v) { b += (char)(v & 0xFF), b += (char)(v >> 8); };
    put((u16)texts.size());
    for (const std::string& t : texts)
        put((u16)t.size());
    for (const std::string& t : texts)
        b += t;
    return b;
}

// A form whose worker reports the given percents, each after gapMs; it
// sees a stop only in a report's answer and then returns 2.
class cTestForm : public cStdBasicProgressForm {
public:
    std::vector<double> percents;
    int gapMs = 0;
    std::atomic<int> reports{0};
    std::atomic<bool> hold{false};
    i32 stage = -1;
    ~cTestForm() override { cJob::Stop(kDefaultStopTimeoutMs); }
    i32 Run() override
    {
        if (stage >= 0)
            OnStage(stage);
        for (double p : percents) {
            std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
            while (hold)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ++reports;
            if (!OnProgress(p))
                return 2;
        }
        return 7;
    }
    std::string Status()
    {
        _guardchar<char> t;
        statusLine.CopyTextLocked(t);
        return t.text ? t.text : "";
    }
};

struct sFormWindow {
    cFakeFont font;
    cFakeWindow window;
    explicit sFormWindow(cChildElement* form, sStringStore* store = nullptr)
    {
        window.font = &font;
        window.store = store;
        form->AttachWindow(&window, 0, 0, 600, 106);
        form->OnCreated();
    }
    // Pumps until EndModal was asked or five seconds pass.
    bool WaitEnd(cChildElement* form)
    {
        for (int i = 0; i < 1000 && window.endModal.empty(); ++i) {
            window.Pump(form);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return !window.endModal.empty();
    }
};

} // namespace

TEST(ProgressTexts, FormatAndRounding)
{
    const char* K = ProgressEnglishText(kProgressTextKnown);
    const char* U = ProgressEnglishText(kProgressTextUnknown);
    struct {
        bool known;
        double pct;
        u64 ms;
        const char* want;
    } cases[] = {
        // Truncated to tenths; left 3661 s / 33.37 x 66.63 = 7309.97 s.
        {true, 33.37, 3661000, "Op progress: 33.3%. Time consumed: 01:01:01. Estimated time left: 02:01:49."},
        {true, 100.0, 5000, "Op progress: 100.0%. Time consumed: 00:00:05. Estimated time left: 00:00:00."},
        {true, 50.0, 0, "Op progress: 50.0%. Time consumed: 00:00:00. Estimated time left: 00:00:00."},
        // Hours are not wrapped at 24.
        {true, 50.0, 90000000, "Op progress: 50.0%. Time consumed: 25:00:00. Estimated time left: 25:00:00."},
        // Tiny percents: estimates past 32 bits of milliseconds, then past
        // what is shown, clamped rather than overflowed.
        {true, 1.0 / 1024, 1000, "Op progress: 0.0%. Time consumed: 00:00:01. Estimated time left: 28:26:39."},
        {true, 1.0 / 1024, 100000, "Op progress: 0.0%. Time consumed: 00:01:40. Estimated time left: 2844:25:00."},
        {true, 0.0000001, 100000, "Op progress: 0.0%. Time consumed: 00:01:40. Estimated time left: 99999:59:59."},
        {true, 1e-300, 1000, "Op progress: 0.0%. Time consumed: 00:00:01. Estimated time left: 99999:59:59."},
        {true, 99.99, 1000, "Op progress: 99.9%. Time consumed: 00:00:01. Estimated time left: 00:00:00."},
        {false, 42.0, 61000, "Op is in progress; elapsed time: 00:01:01."},
    };
    for (auto& c : cases)
        EXPECT_EQ(Text(K, U, c.known, "Op", c.pct, c.ms), c.want) << c.pct;
    // Bounded: a long name is cut at the buffer, terminated.
    std::string name(400, 'n');
    std::string t = Text(K, U, true, name.c_str(), 10.0, 0);
    EXPECT_EQ(t.size(), (size_t)kProgressTextRoom - 1);
    // A name with conversions is shown as it is.
    EXPECT_EQ(Text(K, U, false, "%s%n%d", 1.0, 0), "%s%n%d is in progress; elapsed time: 00:00:00.");
}

TEST(ProgressTexts, WhichReportsAreTaken)
{
    struct {
        double pct;
        u64 now, last;
        bool taken;
        double shown;
    } cases[] = {
        {10.0, 10000, 0, true, 10.0},
        {10.0, 10000, 9500, false, 10.0},
        {10.0, 10000, 9499, true, 10.0},
        {0.0, 10000, 0, false, 0.0},
        {-1.0, 10000, 0, false, -1.0},
        {150.0, 10000, 0, true, 100.0},
        {150.0, 10000, 9600, false, 150.0},
        {100.0, 10000, 0, true, 100.0},
        {1e-9, 10000, 0, true, 1e-9},
        // The first report, even while the clock is young.
        {5.0, 100, kProgressNoReport, true, 5.0},
        {5.0, 0, kProgressNoReport, true, 5.0},
        {0.0, 100, kProgressNoReport, false, 0.0},
    };
    for (auto& c : cases) {
        double p = c.pct;
        EXPECT_EQ(AcceptProgressReport(p, c.now, c.last), c.taken) << c.pct << " " << c.last;
        EXPECT_EQ(p, c.shown);
    }
    double nan = std::nan("");
    EXPECT_FALSE(AcceptProgressReport(nan, 10000, 0));
    double inf = INFINITY;
    EXPECT_TRUE(AcceptProgressReport(inf, 10000, 0));
    EXPECT_EQ(inf, 100.0);
}

TEST(ProgressTexts, PackFormatsMustTakeTheSameArguments)
{
    const char* K = ProgressEnglishText(kProgressTextKnown);
    const char* U = ProgressEnglishText(kProgressTextUnknown);
    struct {
        const char* format;
        const char* reference;
        bool match;
    } cases[] = {
        {"%s Fortschritt: %.1f%% - %02d:%02d:%02d, noch %02d:%02d:%02d", K, true},
        {"%s: %5.2f %d %d %d / %d %d %d", K, true},
        {"%s läuft seit %02d:%02d:%02d.", U, true},
        {"%s läuft seit %02d:%02d:%02d. %s", U, false},   // one too many
        {"%s läuft seit %02d:%02d.", U, false},           // one too few
        {"%d läuft seit %02d:%02d:%02d.", U, false},      // the name as a number
        {"%s läuft seit %02d:%02d:%02d%n.", U, false},    // writes through a pointer
        {"%s läuft seit %*d:%02d:%02d.", U, false},       // a width argument
        {"%1$s läuft seit %2$d:%3$d:%4$d.", U, false},    // positional
        {"%s läuft seit %02ld:%02d:%02d.", U, false},     // another length
        {"%s läuft seit %0999999d:%02d:%02d.", U, false}, // an absurd width
        {"%s %f %d %d %d %d %d %d %", K, false},          // a lone % at the end
        {"%s %.01f%% %d %d %d %d %d %d", K, true},
        {"", U, false},
        {nullptr, U, false},
    };
    for (auto& c : cases)
        EXPECT_EQ(FormatConversionsMatch(c.format, c.reference), c.match) << (c.format ? c.format : "(null)");
    EXPECT_STREQ(PickFormat("%s %d %d %d", U), "%s %d %d %d");
    EXPECT_STREQ(PickFormat("%s %s %s %s", U), U);
    EXPECT_STREQ(PickFormat(nullptr, U), U);
}

TEST(ProgressForm, HostileFormatInALoadedPackFallsBackToEnglish)
{
    // A pack file whose known-total format reads a pointer past its
    // arguments and whose unknown-total format is sound.
    sStringStore made;
    std::string table = Table({"Halt", "Los...", "%s %s %s %n %f %d %d %d %d %d %d", "Vorgang",
                               "%s läuft; %02d:%02d:%02d.", "Pause", "Weiter"});
    ASSERT_TRUE(made.MergeTable("uxal::progress", table.data(), (i32)table.size()));
    char path[] = "/tmp/kvpackXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(WriteLangContainerFile("UXALLAFI", path, &made));
    sStringStore store;
    ASSERT_TRUE(LoadLangContainerFile(path, &store));
    unlink(path);

    cTestForm* form = new cTestForm;
    form->percents = {25.0};
    // Held until the start's status is read: a loaded machine may run the
    // worker's report first.
    form->hold = true;
    sFormWindow w(form, &store);
    EXPECT_EQ(form->Status(), "Los...");
    form->hold = false;
    ASSERT_TRUE(w.WaitEnd(form));
    EXPECT_EQ(w.window.endModal, std::vector<i32>{7});
    // The time consumed is whatever the run took on a loaded machine.
    EXPECT_TRUE(std::regex_search(form->Status(),
                                  std::regex("^Vorgang progress: 25\\.0%\\. Time consumed: \\d\\d:\\d\\d:\\d\\d\\.")))
        << form->Status();
    form->knownTotal = 0;
    form->lastTick = kProgressNoReport;
    form->startTick = TickMs();
    form->OnProgress(30.0);
    EXPECT_EQ(form->Status(), "Vorgang läuft; 00:00:00.");
    delete form;
}

TEST(ProgressForm, StopWhileRunningWaitsForTheWorkersCode)
{
    cTestForm* form = new cTestForm;
    form->percents = {10.0, 20.0, 30.0};
    form->gapMs = 20;
    form->hold = true;
    sFormWindow w(form);
    ASSERT_TRUE(form->IsRunning());
    // Stop and a close both only ask: the form stays.
    EXPECT_TRUE(form->OnCancel());
    EXPECT_FALSE(form->CanClose());
    EXPECT_TRUE(form->IsStopRequested());
    EXPECT_FALSE(form->toolBar.IsButtonEnabled(1));
    for (int i = 0; i < 10; ++i)
        w.window.Pump(form);
    EXPECT_TRUE(w.window.endModal.empty());
    form->hold = false;
    ASSERT_TRUE(w.WaitEnd(form));
    EXPECT_EQ(w.window.endModal, std::vector<i32>{2});
    EXPECT_EQ(form->reports.load(), 1);
    // Idle now: a cancel ends with 0, a close is allowed.
    EXPECT_TRUE(form->OnCancel());
    EXPECT_EQ(w.window.endModal.back(), 0);
    EXPECT_TRUE(form->CanClose());
    delete form;
    // A null form or parent runs nothing.
    sFakeRoot r;
    EXPECT_EQ(cStdBasicProgressForm::Run(&r.root, nullptr, "x"), 0);
    EXPECT_EQ(cStdBasicProgressForm::Run(nullptr, new cTestForm, "x"), 0);
}

TEST(ProgressForm, StagesNameTheOperationAndRestartTheClock)
{
    cTestForm* form = new cTestForm;
    form->percents = {40.0};
    form->stage = 3;
    form->SetStageName(3, "Copying");
    form->SetStageName(4, nullptr);
    sFormWindow w(form);
    ASSERT_TRUE(w.WaitEnd(form));
    EXPECT_EQ(form->Status().rfind("Copying progress: 40.0%.", 0), 0u) << form->Status();
    form->OnStage(4);
    EXPECT_STREQ(form->operationName, "Operation");
    form->OnStage(99);
    EXPECT_STREQ(form->operationName, "Operation");
    // The bar stands at tenths of a percent.
    form->lastTick = kProgressNoReport;
    form->startTick = TickMs() - 3000;
    form->OnProgress(33.37);
    EXPECT_EQ(form->Status(), "Operation progress: 33.3%. Time consumed: 00:00:03. Estimated time left: 00:00:05.");
    for (int i = 0; i < 200 && form->progressBar.GetPos() != 333; ++i) {
        w.window.Pump(form);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(form->progressBar.GetPos(), 333);
    delete form;
}

TEST(ProgressForm, UnknownTotalShowsElapsedTimeFromTheCurve)
{
    class cUnknown : public cStdUnknownProgressForm {
    public:
        std::atomic<bool> go{true};
        ~cUnknown() override { cJob::Stop(kDefaultStopTimeoutMs); }
        i32 Run() override
        {
            while (go && !IsStopRequested())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return 4;
        }
    };
    cUnknown* form = new cUnknown;
    sFormWindow w(form);
    // The curve's first report comes after 400 ms.
    std::string status;
    for (int i = 0; i < 300; ++i) {
        _guardchar<char> t;
        form->statusLine.CopyTextLocked(t);
        status = t.text ? t.text : "";
        if (status != "Starting...")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(std::regex_match(status, std::regex("Operation is in progress; elapsed time: \\d\\d:\\d\\d:\\d\\d\\.")))
        << status;
    form->go = false;
    ASSERT_TRUE(w.WaitEnd(form));
    EXPECT_EQ(w.window.endModal, std::vector<i32>{4});
    delete form;
}

TEST(ProgressStrip, PauseHoldsTheWorkerAndStopWakesIt)
{
    class cStrip : public cStdBasicProgressChild {
    public:
        std::atomic<int> reports{0};
        std::atomic<bool> sawFalse{false};
        ~cStrip() override { cJob::Stop(kDefaultStopTimeoutMs); }
        i32 Run() override
        {
            for (int i = 0; i < 2000; ++i) {
                ++reports;
                if (!OnProgress(1.0 + i * 0.01)) {
                    sawFalse = true;
                    return 9;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            return 0;
        }
    };
    sFakeRoot r(600, 100);
    cStrip strip;
    ASSERT_TRUE(r.root.AttachChild(&strip, 0, 0, 400, 40, 0));
    EXPECT_TRUE(strip.EnablePause());
    EXPECT_FALSE(strip.EnablePause());
    ASSERT_TRUE(strip.Start("Download"));
    EXPECT_FALSE(strip.EnablePause());
    EXPECT_FALSE(strip.CanClose());
    // The pause button (id 0) pauses: the worker stops reporting.
    cToolBarChild::cTbButtonAction pause(0), stop(1);
    strip.HandleAction(&strip.toolBar, &pause);
    EXPECT_TRUE(strip.IsPaused());
    EXPECT_STREQ(strip.toolBar.FindButton(0)->GetText(), "Resume");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    int held = strip.reports;
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(strip.reports.load(), held);
    // Stop wakes it; it learns of the stop and ends; the result action
    // travels to the parent.
    strip.HandleAction(&strip.toolBar, &stop);
    for (int i = 0; i < 400 && strip.IsRunning(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(strip.IsRunning());
    EXPECT_TRUE(strip.sawFalse.load());
    EXPECT_STREQ(strip.toolBar.FindButton(0)->GetText(), "Pause");
    r.Pump();
    EXPECT_NE(std::find(r.log.begin(), r.log.end(), "root action 7 from ?"), r.log.end());
    EXPECT_TRUE(strip.CanClose());
    r.root.RemoveChild(&strip);
}
