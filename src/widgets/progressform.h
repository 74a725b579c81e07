// Standard progress forms: a modal form (cStdBasicProgressForm) or an
// embeddable strip (cStdBasicProgressChild) that runs a worker thread (the
// cJob part, whose Run a derived class supplies), shows a progress bar with
// a Stop button and a status line with elapsed and remaining time, refuses
// to close while the worker runs (asking it to stop instead) and reports
// the worker's exit code. The "unknown" variants feed a made-up progress
// curve for work of unknown length.
#ifndef KV_WIDGETS_PROGRESSFORM_H
#define KV_WIDGETS_PROGRESSFORM_H

#include "base/fileiotarget.h"
#include "form.h"
#include "progressbar.h"
#include "static.h"
#include "toolbar.h"

// Entries of "uxal::progress".
enum : i32 {
    kProgressTextStop = 0,
    kProgressTextStarting = 1,
    kProgressTextKnown = 2,
    kProgressTextOperation = 3,
    kProgressTextUnknown = 4,
    kProgressTextPause = 5,
    kProgressTextResume = 6,
    kProgressTextCount = 7,
};

enum : u32 {
    // Reports closer together than this change nothing on screen.
    kProgressReportGapMs = 501,
    // The status line's buffer.
    kProgressTextRoom = 256,
    kActionProgressFormResult = 8,
    kActionProgressStripResult = 7,
    // Range of the forms' bars: tenths of a percent.
    kProgressFormRange = 1000,
    kProgressFormW = 600,
    kProgressFormH = 106,
};

// The last-report tick before the first accepted report (the clock may
// still be below the gap then).
const u64 kProgressNoReport = ~(u64)0;

// The remaining time shown is clamped to this (99999:59:59).
const double kProgressMaxRemainingMs = 359999999000.0;

// The built-in English text of an entry (null past the table).
const char* ProgressEnglishText(i32 id);
// Whether format's conversions are those of reference, in order and type
// (flags, widths up to three digits and precisions may differ; "%%" is no
// conversion; "*", "$" and "%n" never match).
bool FormatConversionsMatch(const char* format, const char* reference);
// packText when its conversions match reference's, else reference.
const char* PickFormat(const char* packText, const char* reference);

// Whether a report changes the display, with percent made at most 100:
// NaN, negative and 0.0 reports are ignored, and so is any report less
// than kProgressReportGapMs after the last accepted one (last is
// kProgressNoReport before the first).
bool AcceptProgressReport(double& percent, u64 now, u64 last);
// The status text of an accepted report into out (room bytes, always
// terminated): the known-total format with the operation name, the
// percent truncated to tenths, the elapsed and the remaining time, or the
// unknown-total format with the name and the elapsed time.
void FormatProgressText(const char* knownFormat, const char* unknownFormat, bool knownTotal, const char* operation,
                        double percent, u64 elapsedMs, char* out, u32 room);

// Feeds a made-up curve that climbs quickly towards 100 without reaching
// it: every 400 ms atan(x) x 2/pi x 100, x growing by 0.1.
class cUnknownProgressFakeJob : public cJob {
public:
    double curve;
    cProgressNotifyTarget* target;

    cUnknownProgressFakeJob() : cJob(0), curve(0.0), target(0) {}
    ~cUnknownProgressFakeJob() override;
    i32 Run() override;
};

// The texts, status line, bar and tool bar both progress forms share.
struct sProgressTexts {
    const char* known;
    const char* unknown;
};

class cStdBasicProgressForm : public cCustomForm, public cJob, public cProgressNotifyTarget {
public:
    class cProgressAction : public cChildAction {
    public:
        u32 result;
        explicit cProgressAction(u32 r) : cChildAction(kActionProgressFormResult), result(r) {}
    };
    struct sStageNameTag : sAvlTag<_guardchar<char>> {};

    cStaticElement statusLine;
    // The tool bar lives inside the bar: declared after it, it goes first.
    cProgressChild progressBar;
    cToolBarChild toolBar;
    u64 startTick;
    u64 lastTick;
    _avltree<i32, sStageNameTag> stageNames;
    const char* operationName;
    u8 knownTotal;
    sProgressTexts formats;
    // Guards the ticks and the operation name between the worker and a
    // second reporter (the unknown form's curve).
    cCriticalSection reportLock;

    cStdBasicProgressForm();
    ~cStdBasicProgressForm() override;

    void OnCreate() override;
    bool HandleAction(cChildElement* sender, cChildAction* action) override;
    bool CanClose() override;
    const char* GetResourceNamespace() override;
    void Init() override;
    bool OnCancel() override;
    // Worker thread: answers whether to go on.
    bool OnProgress(double percent) override;
    void OnStage(i32 stage) override;
    virtual void PostResult(i32 code);

    void OnThreadEnd(i32 result) override;

    // The worker's body stays the derived class's.
    using cJob::Run;
    // Runs form modally over parent (600 x 106); the worker's exit code, 0
    // for a null form or parent.
    static i32 Run(cChildElement* parent, cStdBasicProgressForm* form, const char* caption);
    i32 RunOver(cChildElement* owner, const char* caption) { return Run(owner, this, caption); }
    // Before the worker starts; a null text leaves the entry empty.
    bool SetStageName(i32 id, const char* text);

protected:
    // Asks the worker to stop and shows that on the Stop button.
    void AskStop();
    // A text of the table, or English.
    const char* Text(i32 id);
};

class cStdUnknownProgressForm : public cStdBasicProgressForm {
public:
    cUnknownProgressFakeJob fakeJob;

    void OnCreate() override;
    ~cStdUnknownProgressForm() override;
};

class cStdBasicProgressChild : public cChildElement, public cJob, public cProgressNotifyTarget {
public:
    class cProgressAction : public cChildAction {
    public:
        u32 result;
        explicit cProgressAction(u32 r) : cChildAction(kActionProgressStripResult), result(r) {}
    };
    struct sStageNameTag : sAvlTag<_guardchar<char>> {};

    u64 startTick;
    u64 lastTick;
    i32 stageId;
    _avltree<i32, sStageNameTag> stageNames;
    _guardchar<char> operationName;
    cEvent pauseEvent;
    u8 pauseEnabled;
    cProgressChild progressBar;
    cToolBarChild toolBar;
    cStaticElement statusLine;
    u8 knownTotal;
    sProgressTexts formats;
    cCriticalSection reportLock;

    cStdBasicProgressChild();
    ~cStdBasicProgressChild() override;

    bool HandleAction(cChildElement* sender, cChildAction* action) override;
    bool CanClose() override;
    const char* GetResourceNamespace() override;
    void Init() override;
    virtual bool CanStop();
    virtual void OnJobStart();
    bool OnProgress(double percent) override;
    void OnStage(i32 stage) override;
    virtual void PostResult(i32 code);

    void OnThreadStart() override;
    void OnThreadEnd(i32 result) override;

    using cJob::Start;
    // Shows the strip and starts the worker; name (when given) becomes the
    // operation name.
    bool Start(const char* name);
    // Before the start: adds the Pause/Resume button.
    bool EnablePause();
    void Pause();
    void Resume();
    bool IsPaused();

protected:
    const char* Text(i32 id);
    void PlaceToolBar();
};

#endif
