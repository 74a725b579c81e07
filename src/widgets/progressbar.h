// cProgressChild: an animated progress bar that any thread may drive. A
// worker requests a position; the bar's own animation thread (a
// cProgressViewUpdateJob) moves the painted position there in ten steps
// and fades the bar in and out, handing every visible change to the GUI
// thread as an action the bar posts to itself. The bar paints a glossy
// image of two gradients that it renders itself.
#ifndef KV_WIDGETS_PROGRESSBAR_H
#define KV_WIDGETS_PROGRESSBAR_H

#include "base/job.h"
#include "gui/picture/picture.h"
#include "element.h"

class cProgressChild;

// Commands of the animation thread.
enum : i32 {
    kProgressNone = 0,
    kProgressFadeIn = 1,
    kProgressFadeOut = 2,
    kProgressMove = 3,
};

enum : u32 {
    kActionProgressPos = 7,
    kActionProgressOpacity = 8,
    // One animation step: six sleeps of 5 ms, each followed by a stop check.
    kProgressStepSleeps = 6,
    kProgressSleepMs = 5,
    kProgressMoveSteps = 10,
    // How long a waiting RequestPos waits for the thread to take a pending
    // fade before it moves anyway.
    kProgressWaitLimitMs = 1000,
    kProgressWaitPollMs = 10,
    // Finish returns within this time.
    kProgressFinishMs = 200,
    // Border pixel and the rows of the two gradient strips, top row first.
    kProgressBorder = 0x00F1D5C6,
    kProgressStripRows = 20,
};

// The animation thread. Its command, shown position and started flag are
// shared with any thread that drives the bar: they are written under its
// lock and read atomically.
class cProgressViewUpdateJob : public cJob {
public:
    cProgressChild* target;
    i32 shown;
    i32 maximum;
    i32 command;
    i32 animationTarget;
    i32 requested;
    u8 started;
    cCriticalSection stateLock;

    cProgressViewUpdateJob();
    ~cProgressViewUpdateJob() override;
    i32 Run() override;

    // When idle: posts position 0 and asks for a fade-in.
    void Begin();
    // Begin, then asks for a move to position. Unless nowait, first waits
    // (10 ms sleeps) until the thread has taken a pending fade, for at
    // most waitMs, and not at all while no animation thread runs.
    void RequestPos(i32 position, bool nowait, u32 waitMs = kProgressWaitLimitMs);

    i32 GetCommand() const;
    i32 GetShown() const;
    bool IsStarted() const;
    // Under the lock.
    void SetCommand(i32 c);
    void SetShown(i32 v);

private:
    // One animation step; false when a stop was requested.
    bool SleepStep();
    bool CommandPending() const { return GetCommand() != kProgressNone; }
    void PostPos(i32 p);
    void PostOpacity(double v);
};

class cProgressChild : public cChildElement {
public:
    class cSetProgressRequestAction : public cChildAction {
    public:
        u32 position;
        explicit cSetProgressRequestAction(u32 p) : cChildAction(kActionProgressPos), position(p) {}
    };
    class cSetOpacityRequestAction : public cChildAction {
    public:
        double opacity;
        explicit cSetOpacityRequestAction(double v) : cChildAction(kActionProgressOpacity), opacity(v) {}
    };

    cProgressViewUpdateJob job;
    i32 maximum;
    i32 position;
    double opacity;
    cPicture frame;
    cPicture filledStrip;
    cPicture emptyStrip;
    u32 veilColour;
    u32 idleFrameColour;

    cProgressChild();

    void PaintContent(cCanvas* canvas) override;
    bool OnPaintBackground(cCanvas* canvas, const i32* rect) override;
    void OnResized() override;
    bool HandleAction(cChildElement* sender, cChildAction* action) override;
    ~cProgressChild() override;
    bool DefaultFocusable() override;
    void Init() override;

    // Below 1 is ignored.
    void SetRange(i32 max);
    i32 GetRange() const { return maximum; }
    // Clamped to 0..maximum; any thread.
    void SetPos(i32 pos, bool nowait);
    void Begin();
    // Runs the bar to its end and fades it out (at most 200 ms on the
    // caller's thread); immediate turns it idle at once.
    void Finish(bool immediate);
    i32 GetPos() const { return job.GetShown(); }

    // Renders the frame image for the element's size (GUI thread).
    void BuildFrame();

    // The two gradients, top row first (picture pixel format).
    static const u32 kFilledRows[kProgressStripRows];
    static const u32 kEmptyRows[kProgressStripRows];

private:
    bool ShowsFrame() const;
    void PaintAt(cCanvas* canvas, i32 x, i32 y, u32 frameColour);
};

#endif
