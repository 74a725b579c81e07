// The progress bar: its image from the two gradients and the veil, the
// range and position rules, the animation thread's actions as the GUI
// thread receives them, and the bounded waits of RequestPos and Finish.
#include <gtest/gtest.h>

#include "base/datetime.h"
#include "gui/theme/theme.h"
#include "widgets/progressbar.h"
#include "recordcanvas.h"
#include "widgettest.h"

#include <chrono>
#include <thread>

namespace {

// A bar whose handled actions are logged in order ("pos N", "veil V").
class cLoggedBar : public cProgressChild {
public:
    std::vector<std::string> seen;
    bool HandleAction(cChildElement* sender, cChildAction* a) override
    {
        if (sender == this && a->code == kActionProgressPos)
            seen.push_back("pos " + std::to_string(static_cast<cSetProgressRequestAction*>(a)->position));
        if (sender == this && a->code == kActionProgressOpacity) {
            char t[32];
            snprintf(t, sizeof t, "veil %.1f", static_cast<cSetOpacityRequestAction*>(a)->opacity);
            seen.push_back(t);
        }
        return cProgressChild::HandleAction(sender, a);
    }
};

u32 Px(cProgressChild& bar, i32 x, i32 y)
{
    return bar.frame.GetPixels()[y * (i32)bar.frame.GetWidth() + x] & 0xFFFFFF;
}

// Pumps until pred holds or two seconds pass.
template <class F>
bool PumpUntil(sFakeRoot& r, F pred)
{
    for (int i = 0; i < 400; ++i) {
        r.Pump();
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

} // namespace

TEST(ProgressBar, FrameFromGradientsAndVeil)
{
    sFakeRoot r;
    cProgressChild bar;
    ASSERT_TRUE(r.root.AttachChild(&bar, 0, 0, 100, 22, 0));
    bar.SetRange(1000);
    const u32 veil = cUXTheme::Current()->GetColour(14);
    // Opacity 1 (as after Init): only the veil inside, the border kept.
    bar.BuildFrame();
    EXPECT_EQ(Px(bar, 0, 0), (u32)kProgressBorder);
    EXPECT_EQ(Px(bar, 99, 10), (u32)kProgressBorder);
    EXPECT_EQ(Px(bar, 50, 21), (u32)kProgressBorder);
    EXPECT_EQ(Px(bar, 50, 10), GuiColourToPixel(veil) & 0xFFFFFF);
    // Unveiled at 333 of 1000: 33 pixels filled, the rest empty; the strips
    // of 20 rows fill the 20 interior rows as they are.
    bar.opacity = 0.0;
    bar.position = 333;
    bar.BuildFrame();
    struct {
        i32 x, y;
        u32 want;
    } cases[] = {
        {1, 1, cProgressChild::kFilledRows[0]},   {32, 1, cProgressChild::kFilledRows[0]},
        {33, 1, cProgressChild::kEmptyRows[0]},   {32, 20, cProgressChild::kFilledRows[19]},
        {98, 20, cProgressChild::kEmptyRows[19]}, {10, 7, cProgressChild::kFilledRows[6]},
    };
    for (auto& c : cases)
        EXPECT_EQ(Px(bar, c.x, c.y), c.want) << c.x << "," << c.y;
    // Halfway: each byte the truncated mean of strip and veil.
    bar.opacity = 0.5;
    bar.BuildFrame();
    const u32 s = cProgressChild::kEmptyRows[0], v = GuiColourToPixel(veil);
    u32 want = 0;
    for (int sh = 0; sh < 24; sh += 8)
        want |= (u32)(((s >> sh & 0xFF) * 0.5) + ((v >> sh & 0xFF) * 0.5)) << sh;
    EXPECT_EQ(Px(bar, 60, 1), want);
    // Positions past the range and before 0 are clamped when drawn.
    bar.opacity = 0.0;
    bar.position = 5000;
    bar.BuildFrame();
    EXPECT_EQ(Px(bar, 98, 5), cProgressChild::kFilledRows[4]);
    bar.position = -3;
    bar.BuildFrame();
    EXPECT_EQ(Px(bar, 1, 5), cProgressChild::kEmptyRows[4]);
    // A taller bar resamples the strips: top and bottom interior rows keep
    // the table's ends.
    bar.SetPosition(0, 0, 100, 42);
    bar.BuildFrame();
    ASSERT_EQ(bar.frame.GetHeight(), 42u);
    EXPECT_EQ(bar.emptyStrip.GetHeight(), 40u);
    EXPECT_EQ(Px(bar, 50, 1), cProgressChild::kEmptyRows[0]);
    EXPECT_EQ(Px(bar, 50, 40), cProgressChild::kEmptyRows[19]);
    // Below 3 x 3 the old image stays.
    bar.SetPosition(0, 0, 2, 2);
    bar.BuildFrame();
    EXPECT_EQ(bar.frame.GetWidth(), 100u);
    r.root.RemoveChild(&bar);
}

TEST(ProgressBar, RangeAndPositionRules)
{
    sFakeRoot r;
    cLoggedBar bar;
    ASSERT_TRUE(r.root.AttachChild(&bar, 0, 0, 100, 18, 0));
    EXPECT_EQ(bar.GetRange(), 0);
    bar.SetRange(0);
    bar.SetRange(-5);
    EXPECT_EQ(bar.GetRange(), 0);
    bar.SetRange(50);
    EXPECT_EQ(bar.GetRange(), 50);
    // Above the range: the full bar; the job runs it there.
    bar.SetPos(80, true);
    ASSERT_TRUE(PumpUntil(r, [&] { return bar.GetPos() == 50; }));
    EXPECT_EQ(bar.position, 50);
    // A lower range lowers the painted position and the job's.
    bar.SetRange(20);
    EXPECT_EQ(bar.position, 20);
    EXPECT_EQ(bar.GetPos(), 20);
    // Negative: the empty bar (a move backwards restarts from 0).
    bar.SetPos(-7, true);
    ASSERT_TRUE(PumpUntil(r, [&] { return bar.GetPos() == 0 && bar.position == 0; }));
    r.root.RemoveChild(&bar);
}

TEST(ProgressBar, AnimationStepsAsTheGuiThreadSeesThem)
{
    sFakeRoot r;
    cLoggedBar bar;
    ASSERT_TRUE(r.root.AttachChild(&bar, 0, 0, 100, 18, 0));
    bar.SetRange(100);
    // The first position starts the bar (position 0 and a fade-in that the
    // move cuts short), then ten linear steps and the target.
    bar.SetPos(40, false);
    ASSERT_TRUE(PumpUntil(r, [&] { return bar.GetPos() == 40 && !bar.seen.empty() && bar.seen.back() == "pos 40"; }));
    std::vector<std::string> pos;
    for (auto& s : bar.seen)
        if (s.rfind("pos ", 0) == 0)
            pos.push_back(s);
    EXPECT_EQ(pos.front(), "pos 0");
    EXPECT_EQ(pos, (std::vector<std::string>{"pos 0", "pos 0", "pos 4", "pos 8", "pos 12", "pos 16", "pos 20", "pos 24",
                                             "pos 28", "pos 32", "pos 36", "pos 40"}));
    EXPECT_EQ(bar.position, 40);
    EXPECT_DOUBLE_EQ(bar.opacity, 0.0);
    // Backwards: from 0 up to the new value.
    bar.seen.clear();
    bar.SetPos(20, false);
    ASSERT_TRUE(PumpUntil(r, [&] { return !bar.seen.empty() && bar.seen.back() == "pos 20"; }));
    EXPECT_EQ(bar.seen.front(), "pos 0");
    EXPECT_EQ(bar.seen[1], "pos 2");
    // The position already shown: no position, nothing but the unveiling
    // (which an unveiled bar does not need).
    bar.seen.clear();
    bar.SetPos(20, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    r.Pump();
    EXPECT_TRUE(bar.seen.empty()) << bar.seen.front();
    // Finish runs to the end and fades out; the bar paints idle at once.
    auto t0 = std::chrono::steady_clock::now();
    bar.Finish(false);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(260));
    EXPECT_FALSE(bar.job.IsStarted());
    ASSERT_TRUE(PumpUntil(r, [&] { return bar.opacity == 1.0; }));
    EXPECT_NE(std::find(bar.seen.begin(), bar.seen.end(), "pos 100"), bar.seen.end());
    EXPECT_NE(std::find(bar.seen.begin(), bar.seen.end(), "veil 0.5"), bar.seen.end());
    r.root.RemoveChild(&bar);
}

TEST(ProgressBar, FinishAndWaitsAreBounded)
{
    // Without an animation thread (no Init ran: nothing takes the fade-in)
    // a waiting RequestPos returns at once; Finish on an idle bar does
    // nothing; Finish waits at most its 200 ms.
    cProgressChild loose;
    loose.SetRange(10);
    auto t0 = std::chrono::steady_clock::now();
    loose.SetPos(5, false);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(150));
    EXPECT_EQ(loose.job.GetCommand(), (i32)kProgressMove);
    cProgressChild idle;
    idle.Finish(false);
    EXPECT_EQ(idle.job.GetCommand(), (i32)kProgressNone);
    EXPECT_FALSE(idle.job.IsStarted());
    t0 = std::chrono::steady_clock::now();
    loose.Finish(false);
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(took, std::chrono::milliseconds(2000));
    EXPECT_GE(took, std::chrono::milliseconds(150));
    EXPECT_EQ(loose.job.GetCommand(), (i32)kProgressFadeOut);
    // A thread that runs but is busy: the wait gives up after its limit.
    cProgressViewUpdateJob job;
    job.Begin();
    job.stateLock.Lock();
    job.command = kProgressFadeOut; // pending, never taken: no Run
    job.stateLock.Unlock();
    t0 = std::chrono::steady_clock::now();
    job.RequestPos(3, false, 100);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(60));
    // Immediate: idle at once, no move to the end.
    sFakeRoot r;
    cLoggedBar bar;
    ASSERT_TRUE(r.root.AttachChild(&bar, 0, 0, 100, 18, 0));
    bar.SetRange(100);
    bar.Begin();
    bar.Finish(true);
    EXPECT_FALSE(bar.job.IsStarted());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    r.Pump();
    for (auto& s : bar.seen)
        EXPECT_TRUE(s == "pos 0" || s.rfind("veil", 0) == 0) << s;
    r.root.RemoveChild(&bar);
}

TEST(ProgressBar, PaintsTheFrameOnlyWhileStarted)
{
    sFakeRoot r;
    cProgressChild bar;
    ASSERT_TRUE(r.root.AttachChild(&bar, 0, 0, 100, 18, 0));
    bar.SetRange(10);
    cRecordCanvas idle(200, 100);
    bar.PaintContent(&idle);
    ASSERT_FALSE(idle.surface->log.empty());
    EXPECT_EQ(idle.surface->log[0].rfind("fill 0 0 100 18", 0), 0u) << idle.surface->log[0];
    bar.Begin();
    cRecordCanvas started(200, 100);
    bar.PaintContent(&started);
    EXPECT_EQ(started.surface->log.back(), "picture 0 0 100 18");
    // Behind a transparent child at (60, 0): the same, shifted.
    cRecordCanvas behind(40, 18);
    i32 offset[4] = {60, 0, 40, 18};
    EXPECT_TRUE(bar.OnPaintBackground(&behind, offset));
    EXPECT_EQ(behind.surface->log.back(), "picture -60 0 100 18");
    EXPECT_FALSE(bar.OnPaintBackground(nullptr, offset));
    EXPECT_FALSE(bar.IsFocusable());
    r.root.RemoveChild(&bar);
}
