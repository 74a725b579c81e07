/*
 * Draws a progress bar whose movement and fades are timed by a job thread. Callers write a command
 * and a position into the job under stateLock; Run takes them and posts the steps back as actions.
 * HandleAction stores each posted position or opacity, has BuildFrame redraw the frame picture and
 * asks for a repaint, so the thread touches no pixels. Init must come first, as it ties the job to
 * the element and starts the thread, and SetRange before SetPos, which limits to a maximum that
 * starts at 0. After Finish, Begin starts over from 0.
 */
#include "progressbar.h"

#include "base/datetime.h"
#include "gui/theme/theme.h"
#include "raster/image/resample.h"

namespace {

i32 LoadI32(const i32& v)
{
    return __atomic_load_n(&v, __ATOMIC_SEQ_CST);
}
void StoreI32(i32& v, i32 x)
{
    __atomic_store_n(&v, x, __ATOMIC_SEQ_CST);
}

// Theme colours of the bar.
enum : u32 {
    kVeilThemeColour = 14,
    kIdleFrameThemeColour = 21,
};

// Byte by byte: strip x (1 - a) + veil x a, truncated.
u32 MixPixel(u32 strip, u32 veil, double a)
{
    u32 out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        double s = (strip >> shift) & 0xFF, v = (veil >> shift) & 0xFF;
        // The cast drops the fraction: strip 200 and veil 255 at a = 0.5 make 227.5, stored as
        // 227. At a = 1 nothing of the strip is left.
        u32 b = (u32)(s * (1.0 - a) + v * a);
        out |= (b > 255 ? 255 : b) << shift;
    }
    return out;
}

// The strip resampled to rows values, kept as a 1 x rows picture.
void FitStrip(cPicture& strip, const u32* values, i32 rows)
{
    // Size alone decides whether to keep the old strip, so a strip has to be given the same values
    // table each time.
    if ((i32)strip.GetHeight() == rows && strip.GetWidth() == 1)
        return;
    _typebuf<u32> out;
    if (rows < 1 || !out.ResizeByteBuffer(rows)) {
        // An emptied strip has no pixels, which is what BuildFrame tests before it draws.
        strip.Free();
        return;
    }
    ResampleLine32(values, kProgressStripRows, out.data, rows, 1, false);
    strip.SetPixels(out.data, 1, rows, false);
}

} // namespace

const u32 cProgressChild::kFilledRows[kProgressStripRows] = {
    0x00E2FCE0, 0x00D6F2CF, 0x00D5EFCC, 0x00CCEDBF, 0x00C8EBBA, 0x00C6EBB7, 0x0084DD69,
    0x0084DD69, 0x0084DD69, 0x0084DD69, 0x0084DD69, 0x0084DD69, 0x0084DD69, 0x0084DD69,
    0x0084DD69, 0x0087DE6D, 0x008FE078, 0x0097E383, 0x009AE587, 0x00A9EF9E,
};
const u32 cProgressChild::kEmptyRows[kProgressStripRows] = {
    0x00F8F8F7, 0x00FAF7F3, 0x00F4F0ED, 0x00F0ECE9, 0x00EBE8E4, 0x00E9E6E3, 0x00E1DDDA,
    0x00E0DDD9, 0x00E0DCD9, 0x00E0DCD9, 0x00E0DCD9, 0x00E0DCD8, 0x00E0DCD8, 0x00E0DCD8,
    0x00E0DCD8, 0x00E1DDD9, 0x00E2DDD9, 0x00E4DFDB, 0x00E6E1DD, 0x00F3F1F0,
};

// ---- animation thread ---------------------------------------------------------

cProgressViewUpdateJob::cProgressViewUpdateJob()
    : cJob(0), target(0), shown(0), maximum(0), command(0), animationTarget(0), requested(0), started(0)
{
}

cProgressViewUpdateJob::~cProgressViewUpdateJob()
{
    // Stopped here rather than later because Run uses this class's lock and fields, which are gone
    // once this destructor ends.
    Stop(kDefaultStopTimeoutMs);
}

i32 cProgressViewUpdateJob::GetCommand() const
{
    return LoadI32(command);
}
i32 cProgressViewUpdateJob::GetShown() const
{
    return LoadI32(shown);
}
bool cProgressViewUpdateJob::IsStarted() const
{
    return __atomic_load_n(&started, __ATOMIC_SEQ_CST) != 0;
}

void cProgressViewUpdateJob::SetCommand(i32 c)
{
    stateLock.Lock();
    StoreI32(command, c);
    stateLock.Unlock();
}

void cProgressViewUpdateJob::SetShown(i32 v)
{
    stateLock.Lock();
    StoreI32(shown, v);
    stateLock.Unlock();
}

void cProgressViewUpdateJob::PostPos(i32 p)
{
    if (target)
        target->PostAction(new (std::nothrow) cProgressChild::cSetProgressRequestAction((u32)p));
}

void cProgressViewUpdateJob::PostOpacity(double v)
{
    if (target)
        target->PostAction(new (std::nothrow) cProgressChild::cSetOpacityRequestAction(v));
}

// Waits one animation step in short sleeps, so that a stop request is noticed within about one of
// them. False makes Run return.
bool cProgressViewUpdateJob::SleepStep()
{
    for (u32 i = 0; i < kProgressStepSleeps; ++i) {
        SleepMs(kProgressSleepMs);
        if (IsStopRequested())
            return false;
    }
    return true;
}

void cProgressViewUpdateJob::Begin()
{
    stateLock.Lock();
    // Tested under the lock so two callers cannot both start a run. While one is on, Begin changes
    // nothing.
    if (!started) {
        PostPos(0);
        StoreI32(shown, 0);
        StoreI32(command, kProgressFadeIn);
        __atomic_store_n(&started, (u8)1, __ATOMIC_SEQ_CST);
    }
    stateLock.Unlock();
}

void cProgressViewUpdateJob::RequestPos(i32 position, bool nowait, u32 waitMs)
{
    Begin();
    // Begin may just have set a fade-in, and the wait gives the thread time to take it before the
    // move overwrites it. A move still pending is replaced at once, so the newest position wins.
    if (!nowait) {
        // Only a running thread ever takes the pending command.
        u64 start = TickMs();
        for (;;) {
            i32 c = GetCommand();
            if (c == kProgressNone || c == kProgressMove || !IsRunning())
                break;
            if (TickMs() - start >= waitMs)
                break;
            SleepMs(kProgressWaitPollMs);
        }
    }
    // Run reads requested under the same lock, so a move it takes comes with the position written
    // beside it.
    stateLock.Lock();
    StoreI32(command, kProgressMove);
    StoreI32(requested, position);
    stateLock.Unlock();
}

i32 cProgressViewUpdateJob::Run()
{
    // The veil is counted in tenths, 10 for fully covered and 0 for clear, and outlives the single
    // command, so each fade starts from where the last one ended.
    i32 veil = 10;
    for (;;) {
        if (!SleepStep())
            return 0;
        i32 c = GetCommand();
        if (c == kProgressNone)
            continue;
        if (c == kProgressFadeIn) {
            // Cleared before the steps, so that a command found pending during them is a new one.
            // It cuts the fade short, and the end value is still posted.
            SetCommand(kProgressNone);
            if (veil > 0) {
                for (i32 v = veil; v >= 1; --v) {
                    PostOpacity(v * 0.1);
                    if (!SleepStep())
                        return 0;
                    if (CommandPending())
                        break;
                }
                PostOpacity(0.0);
            }
            veil = 0;
        } else if (c == kProgressFadeOut) {
            SetCommand(kProgressNone);
            if (veil < 10) {
                for (i32 v = veil; v <= 9; ++v) {
                    PostOpacity(v * 0.1);
                    if (!SleepStep())
                        return 0;
                    if (CommandPending())
                        break;
                }
                PostOpacity(1.0);
            }
            veil = 10;
        } else if (c == kProgressMove) {
            stateLock.Lock();
            StoreI32(command, kProgressNone);
            animationTarget = requested;
            i32 goal = requested;
            const i32 before = LoadI32(shown);
            // With 80 shown, a goal of 30 runs from 0 to 30, and a goal of 90 runs from 80.
            i32 from = before > goal ? 0 : before; // a bar moving backwards starts again from 0
            stateLock.Unlock();
            if (veil > 0)
                PostOpacity(0.0);
            veil = 0;
            if (goal == from) {
                // Back to 0 there is nothing to animate, but the bar must
                // not keep showing the old position.
                if (before != goal) {
                    PostPos(goal);
                    SetShown(goal);
                }
                continue;
            }
            double value = from;
            const double step = ((double)goal - (double)from) / kProgressMoveSteps;
            for (u32 i = 0; i < kProgressMoveSteps; ++i) {
                PostPos((i32)value);
                if (!SleepStep())
                    return 0;
                if (CommandPending())
                    break;
                value += step;
            }
            // Posted after a full run and after an interrupted one, so the bar ends exactly on the
            // goal despite truncation, and the next move starts from there.
            PostPos(goal);
            SetShown(goal);
        } else {
            SetCommand(kProgressNone);
        }
    }
}

// ---- the bar ------------------------------------------------------------------

cProgressChild::cProgressChild() : maximum(0), position(0), opacity(1.0), veilColour(0xFFFFFF), idleFrameColour(0) {}

cProgressChild::~cProgressChild()
{
    frame.Free();
    filledStrip.Free();
    emptyStrip.Free();
    // The job member then stops its thread before the element goes.
}

bool cProgressChild::DefaultFocusable()
{
    return false;
}

void cProgressChild::Init()
{
    cChildElement::Init();
    job.target = this;
    job.Start();
    maximum = 0;
    position = 0;
    opacity = 1.0;
    cUXTheme* theme = cUXTheme::Current();
    veilColour = theme->GetColour(kVeilThemeColour);
    idleFrameColour = theme->GetColour(kIdleFrameThemeColour);
    BuildFrame();
}

void cProgressChild::SetRange(i32 max)
{
    if (max < 1)
        return;
    maximum = max;
    if (position > max)
        position = max;
    job.stateLock.Lock();
    job.maximum = max;
    // The drawn position becomes the thread's starting point too: at 80 with a new range of 50,
    // both drop to 50 and the next move begins there.
    StoreI32(job.shown, position);
    job.stateLock.Unlock();
}

void cProgressChild::SetPos(i32 pos, bool nowait)
{
    job.stateLock.Lock();
    i32 max = job.maximum;
    job.stateLock.Unlock();
    if (pos < 0)
        pos = 0;
    if (pos > max)
        pos = max;
    job.RequestPos(pos, nowait);
}

void cProgressChild::Begin()
{
    job.Begin();
}

void cProgressChild::Finish(bool immediate)
{
    if (!job.IsStarted())
        return;
    if (!immediate) {
        // The caller is held here while the bar runs to its maximum. The time is taken before
        // RequestPos, so its own waiting counts towards kProgressFinishMs.
        u64 start = TickMs();
        job.stateLock.Lock();
        i32 max = job.maximum;
        job.stateLock.Unlock();
        job.RequestPos(max, false, kProgressFinishMs);
        for (u32 i = 0; i < kProgressFinishMs / kProgressSleepMs; ++i) {
            if (TickMs() - start >= kProgressFinishMs)
                break;
            SleepMs(kProgressSleepMs);
            if (job.IsStopRequested())
                return;
        }
    }
    job.stateLock.Lock();
    // Both values change under one lock, so Begin cannot slip in between and find a run half
    // ended. With started cleared, ShowsFrame turns to the idle box.
    StoreI32(job.command, kProgressFadeOut);
    __atomic_store_n(&job.started, (u8)0, __ATOMIC_SEQ_CST);
    job.stateLock.Unlock();
}

bool cProgressChild::HandleAction(cChildElement* sender, cChildAction* action)
{
    if (sender == this && action) {
        if (action->code == kActionProgressPos) {
            position = (i32) static_cast<cSetProgressRequestAction*>(action)->position;
            BuildFrame();
            Invalidate(0);
            return true;
        }
        if (action->code == kActionProgressOpacity) {
            opacity = static_cast<cSetOpacityRequestAction*>(action)->opacity;
            BuildFrame();
            Invalidate(0);
            return true;
        }
    }
    return cChildElement::HandleAction(sender, action);
}

void cProgressChild::OnResized()
{
    cChildElement::OnResized();
    BuildFrame();
}

void cProgressChild::BuildFrame()
{
    const i32 w = rect[2], h = rect[3];
    // Below 3 there is no pixel inside the one-pixel border.
    if (w < 3 || h < 3)
        return;
    i32 p = position < 0 ? 0 : position > maximum ? maximum : position;
    // The product is taken in 64 bits because p * w can pass the i32 range. Position 30 of 100 on
    // a width of 200 gives 60, so columns 1 to 59 are filled and column 0 is border.
    i32 fw = maximum <= 0 ? 0 : (i32)((i64)p * w / maximum);
    FitStrip(filledStrip, kFilledRows, h - 2);
    FitStrip(emptyStrip, kEmptyRows, h - 2);
    if ((i32)frame.GetWidth() != w || (i32)frame.GetHeight() != h)
        if (!frame.Resize(w, h))
            return;
    if (!filledStrip.GetPixels() || !emptyStrip.GetPixels())
        return;
    double a = opacity < 0.0 ? 0.0 : opacity > 1.0 ? 1.0 : opacity;
    // Picture pixels hold red above blue; the veil is a toolkit colour.
    const u32 veil = GuiColourToPixel(veilColour);
    const u32 border = 0xFF000000u | kProgressBorder;
    u32* px = frame.GetPixels();
    for (i32 y = 0; y < h; ++y) {
        u32* row = px + (i64)y * w;
        if (y == 0 || y == h - 1) {
            for (i32 x = 0; x < w; ++x)
                row[x] = border;
            continue;
        }
        // Strip rows count from 0 while frame row 0 is border, hence y - 1.
        const u32 full = MixPixel(filledStrip.GetPixels()[y - 1], veil, a);
        const u32 empty = MixPixel(emptyStrip.GetPixels()[y - 1], veil, a);
        row[0] = border;
        row[w - 1] = border;
        for (i32 x = 1; x < w - 1; ++x)
            row[x] = x < fw ? full : empty;
    }
}

bool cProgressChild::ShowsFrame() const
{
    // The size test keeps a frame of an older size, left by a failed or skipped rebuild, from
    // being drawn; PaintAt falls back to a flat box then.
    return job.IsRunning() && rect[2] >= 3 && rect[3] >= 3 && job.IsStarted() && frame.GetPixels() &&
           (i32)frame.GetWidth() == rect[2] && (i32)frame.GetHeight() == rect[3];
}

void cProgressChild::PaintAt(cCanvas* canvas, i32 x, i32 y, u32 frameColour)
{
    if (ShowsFrame()) {
        canvas->DrawPicture(x, y, &frame, (i32)frame.GetWidth(), (i32)frame.GetHeight());
    } else {
        i32 r[4] = {x, y, rect[2], rect[3]};
        canvas->FillRect(r, veilColour, frameColour);
    }
}

void cProgressChild::PaintContent(cCanvas* canvas)
{
    if (canvas)
        PaintAt(canvas, 0, 0, idleFrameColour);
}

bool cProgressChild::OnPaintBackground(cCanvas* canvas, const i32* r)
{
    if (!canvas || !r)
        return false;
    // The bar is drawn shifted back by the origin of r: with r at (10, 4) it goes to (-10, -4), so
    // the matching part lands on the canvas.
    PaintAt(canvas, -r[0], -r[1], cUXTheme::Current()->GetColour(kIdleFrameThemeColour));
    return true;
}
