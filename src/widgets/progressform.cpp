/*
 * Runs a worker thread behind a progress display, either as a modal form or as a strip embedded in
 * another element. The worker reports through OnProgress and OnStage, which filter the report,
 * move the bar and rewrite the status line; the answer of OnProgress tells it whether to go on.
 * Its exit code comes back as an action that PostResult posts: the form ends its modal loop with
 * it, the strip leaves it to the element around it. The ticks and the operation name are shared
 * between threads under reportLock. Texts, formats and child elements must be ready before the
 * worker starts, and the worker is stopped before they are destroyed.
 */
#include "progressform.h"

#include "base/datetime.h"
#include "base/strutil.h"
#include "gui/theme/theme.h"

#include <math.h>
#include <new>
#include <string.h>

namespace {

// Indexed by the kProgressText ids, so the order must follow that enum. The two formats are also
// the reference that language pack formats are checked against, and their conversions must agree
// with the arguments FormatProgressText passes.
const char* const kEnglish[kProgressTextCount] = {
    "Stop",
    "Starting...",
    "%s progress: %.01f%%. Time consumed: %02d:%02d:%02d. Estimated time left: %02d:%02d:%02d.",
    "Operation",
    "%s is in progress; elapsed time: %02d:%02d:%02d.",
    "Pause",
    "Resume",
};

// Button ids and picture ids are separate number ranges: the value 1 is both the Stop button and
// the Stop picture.
enum : i32 {
    kStopButton = 1,
    kPauseButton = 0,
    kStopImage = 1,
    kPauseImage = 2,
    kResumeImage = 3,
    kBarHeight = 18,
};

// 80 sleeps of 5 ms make the 400 ms between two made-up reports. Sleeping in small pieces lets a
// stop request be noticed after one piece instead of after the whole pause.
enum : u32 {
    kFakeSleeps = 80,
    kFakeSleepMs = 5,
};

// One list serves the forms and one the strips, because only the strip needs the pause and resume
// pictures.
cPictureList g_formPictures;
cPictureList g_stripPictures;

// The conversions of format as pairs (length modifier, argument class)
// into out; false for one that is not accepted.
bool ConversionTypes(const char* f, char* out, u32 room, u32& n)
{
    // Each conversion adds two characters, so "%s progress: %.01f%%" gives "-s-f"; the doubled
    // percent sign adds nothing.
    n = 0;
    for (const char* p = f; *p; ++p) {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        // strchr also finds the terminating zero, so without the test of *p the scan would run
        // past the end of the text. The same holds for the length modifiers below.
        while (*p && strchr("-+ #0", *p))
            ++p;
        int digits = 0;
        while (*p >= '0' && *p <= '9')
            if (++p, ++digits > 3)
                return false;
        if (*p == '.') {
            ++p;
            digits = 0;
            while (*p >= '0' && *p <= '9')
                if (++p, ++digits > 3)
                    return false;
        }
        // '-' stands for no length modifier. The two-letter modifiers hh and ll become 'H' and 'Q'
        // so that every pair stays two characters long and ll is not confused with 'L'.
        char len = '-';
        if (*p && strchr("hlLzjt", *p)) {
            len = *p++;
            if ((len == 'h' && *p == 'h') || (len == 'l' && *p == 'l')) {
                len = len == 'h' ? 'H' : 'Q';
                ++p;
            }
        }
        char cls;
        // Signedness and number base are not told apart: a pack may write %x where the reference
        // has %d, but not %s.
        switch (*p) {
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o':
        case 'c':
            cls = 'i';
            break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            cls = 'f';
            break;
        case 's':
            cls = 's';
            break;
        case 'p':
            cls = 'p';
            break;
        default:
            // The end of the text, "%n", "*", "$" and anything unknown.
            return false;
        }
        // A format with more conversions than fit is refused as a whole, since comparing only its
        // first part could accept a wrong one.
        if (n + 2 > room)
            return false;
        out[n++] = len;
        out[n++] = cls;
    }
    return true;
}

// ms split into hours (not wrapped at 24), minutes and seconds.
void SplitMs(u64 ms, int hms[3])
{
    // For example 3725000 ms is 3725 s, which gives 1 hour, 125 / 60 = 2 minutes and 5 seconds.
    hms[0] = (int)(ms / 3600000u);
    hms[1] = (int)((ms / 1000u % 3600u) / 60u);
    hms[2] = (int)(ms / 1000u % 60u);
}

// A list that already holds the stop picture counts as filled and is left alone, so later forms or
// strips reuse the pictures of the first one.
void FillPictures(cPictureList& list, bool strip)
{
    if (list.Find(kStopImage))
        return;
    cUXTheme* theme = cUXTheme::Current();
    list.SetBorrowed(kStopImage, theme->GetImage(78));
    if (strip) {
        list.SetBorrowed(kPauseImage, theme->GetImage(157));
        list.SetBorrowed(kResumeImage, theme->GetImage(158));
    }
}

// Looks in the language pack first, then in the English table, and ends with an empty text, so
// callers can use the result without a null check.
const char* TableText(cChildElement* e, i32 id)
{
    const char* s = e->GetString(id);
    if (!s)
        s = ProgressEnglishText(id);
    return s ? s : "";
}

// The bar and its Stop button, for form and strip alike.
void SetUpBar(cProgressChild& bar, cToolBarChild& bar2, cPictureList& list, const char* stop)
{
    bar.SetRange(kProgressFormRange);
    // Added with a width of 1 at first, because the width the tool bar needs is known only once
    // its button is set. The second AddChild below then places it at the right end of the bar with
    // the measured width.
    bar.AddChild(&bar2, 0, 0, 1, kBarHeight);
    bar2.SetTransparent(true);
    bar2.SetButtonImage(0, &list);
    bar2.SetButton(kStopButton, stop, kStopImage);
    bar2.SetStateTextColour(0, 0x000000);
    i32 w = bar2.GetButtonsWidth();
    bar.AddChild(&bar2, -(w + 1), 0, w, kBarHeight);
}

// A template because the form and the strip each declare their own tag type, which makes their
// trees different types.
template <class Map>
bool SetStage(Map& map, i32 id, const char* text)
{
    _guardchar<char>* entry = map.FindOrInsert(id);
    if (!entry)
        return false;
    // The old text goes first, so a null text clears an earlier name. OnStage treats an empty
    // entry like a missing one and shows the general operation text.
    entry->Free();
    if (text)
        entry->Assign(text);
    return true;
}

} // namespace

// ---- texts and reports --------------------------------------------------------

const char* ProgressEnglishText(i32 id)
{
    return id >= 0 && id < kProgressTextCount ? kEnglish[id] : 0;
}

bool FormatConversionsMatch(const char* format, const char* reference)
{
    if (!format || !reference)
        return false;
    // 64 bytes hold 32 conversions. The known-total format fills 16 of them: one text, one
    // floating point value and six integers. A pack format with %5.1f in place of %.01f still
    // matches, one with %ld in place of %02d does not.
    char a[64], b[64];
    u32 na = 0, nb = 0;
    if (!ConversionTypes(format, a, sizeof a, na) || !ConversionTypes(reference, b, sizeof b, nb))
        return false;
    return na == nb && memcmp(a, b, na) == 0;
}

// Also falls back to the reference when the pack has no text. The result is one of the two
// pointers passed in, not a copy, so that text must outlive its use.
const char* PickFormat(const char* packText, const char* reference)
{
    return FormatConversionsMatch(packText, reference) ? packText : reference;
}

// Only judges the report and limits percent. The caller stores the new tick itself, under the same
// lock as this call, or two reporters could both pass the gap check.
bool AcceptProgressReport(double& percent, u64 now, u64 last)
{
    // NaN is the one value unequal to itself. It has to be caught first, because it would fail the
    // range tests below and then pass as a value other than 0.
    if (percent != percent)
        return false;
    // The marker is tested before the subtraction: with now at 100, now - last would wrap to 101
    // and the first report would count as too soon.
    const bool tooSoon = last != kProgressNoReport && now - last < kProgressReportGapMs;
    if (percent > 100.0) {
        if (tooSoon)
            return false;
        percent = 100.0;
        return true;
    }
    if (percent < 0.0)
        return false;
    return !tooSoon && percent != 0.0;
}

void FormatProgressText(const char* knownFormat, const char* unknownFormat, bool knownTotal, const char* operation,
                        double percent, u64 elapsedMs, char* out, u32 room)
{
    if (!out || room == 0)
        return;
    out[0] = 0;
    if (!operation)
        operation = "";
    int elapsed[3];
    SplitMs(elapsedMs, elapsed);
    if (!knownTotal) {
        StrPrintf(out, room, unknownFormat ? unknownFormat : kEnglish[kProgressTextUnknown], operation, elapsed[0],
                  elapsed[1], elapsed[2]);
        return;
    }
    // Truncated, not rounded, so 99.99 shows as 99.9 and the text does not claim 100.0 before the
    // work is done.
    const i32 p = (i32)(10.0 * percent);
    // Floating point and clamped: a tiny percent makes a huge estimate.
    double remaining = percent > 0.0 ? (double)elapsedMs / percent * (100.0 - percent) : 0.0;
    // The estimate carries the average pace forward: 30000 ms at 25 percent gives 30000 / 25 * 75
    // = 90000 ms, shown as 00:01:30. The negated test catches NaN as well as negative values.
    if (!(remaining >= 0.0))
        remaining = 0.0;
    // Must come before the cast to u64 below, which is undefined for a floating point value that
    // does not fit.
    if (remaining > kProgressMaxRemainingMs)
        remaining = kProgressMaxRemainingMs;
    int left[3];
    SplitMs((u64)remaining, left);
    StrPrintf(out, room, knownFormat ? knownFormat : kEnglish[kProgressTextKnown], operation, p * 0.1, elapsed[0],
              elapsed[1], elapsed[2], left[0], left[1], left[2]);
}

// ---- the made-up curve --------------------------------------------------------

cUnknownProgressFakeJob::~cUnknownProgressFakeJob()
{
    // The thread uses curve and target, so it is stopped before they go.
    Stop(kDefaultStopTimeoutMs);
}

i32 cUnknownProgressFakeJob::Run()
{
    curve = 0.0;
    while (!IsStopRequested() && target) {
        for (u32 i = 0; i < kFakeSleeps; ++i) {
            SleepMs(kFakeSleepMs);
            if (IsStopRequested())
                return 0;
        }
        // The first report is 0 and is ignored by the forms; the next, at 0.1, is about 6.3
        // percent, and at 1.0 the curve reaches 50. Since reports come every 400 ms and the forms
        // want a gap of 501 ms, about every second one is shown. The answer is not used, as the
        // loop checks its own stop flag.
        target->OnProgress(atan(curve) * 0.6366197723675814 * 100.0);
        curve += 0.1;
    }
    return 0;
}

// ---- the form -----------------------------------------------------------------

cStdBasicProgressForm::cStdBasicProgressForm()
    : cJob(0), startTick(0), lastTick(kProgressNoReport), stageNames(1024), operationName(0), knownTotal(1)
{
    // The English formats serve until OnCreate has looked at the language pack.
    formats.known = kEnglish[kProgressTextKnown];
    formats.unknown = kEnglish[kProgressTextUnknown];
}

cStdBasicProgressForm::~cStdBasicProgressForm()
{
    // No worker may report into members that are going.
    cJob::Stop(kDefaultStopTimeoutMs);
    // Cleared after the stop, since OnStage looks names up from the worker's thread.
    stageNames.Clear();
}

const char* cStdBasicProgressForm::GetResourceNamespace()
{
    return "uxal::progress";
}

const char* cStdBasicProgressForm::Text(i32 id)
{
    return TableText(this, id);
}

// Called from OnCreate and sets knownTotal to 1, so a derived form that wants the other format
// must clear it after the base OnCreate.
void cStdBasicProgressForm::Init()
{
    cChildElement::Init();
    FillPictures(g_formPictures, false);
    knownTotal = 1;
}

// Creating the form also starts its worker, so stage names must be set earlier. The start comes
// last because the worker may report at once and then uses the bar, the status line, the formats
// and the start tick.
void cStdBasicProgressForm::OnCreate()
{
    cCustomForm::OnCreate();
    Init();
    cPanelChild* panel = GetClientPanel();
    const i32 w = panel->GetWidth();
    panel->AddChild(&progressBar, 5, 0, w - 10, kBarHeight);
    SetUpBar(progressBar, toolBar, g_formPictures, Text(kProgressTextStop));
    panel->AddChild(&statusLine, 5, 20, w - 10, 16);
    const u32 bk = cUXTheme::Current()->GetColour(0);
    statusLine.SetBkColour(bk);
    statusLine.SetFrameColour(bk);
    statusLine.SetText(Text(kProgressTextStarting), kLabelAlignLeft, false);
    // Formats from a language pack are used only when they take the
    // arguments the English ones take.
    formats.known = PickFormat(GetString(kProgressTextKnown), kEnglish[kProgressTextKnown]);
    formats.unknown = PickFormat(GetString(kProgressTextUnknown), kEnglish[kProgressTextUnknown]);
    operationName = Text(kProgressTextOperation);
    reportLock.Lock();
    startTick = TickMs();
    lastTick = kProgressNoReport;
    reportLock.Unlock();
    cJob::Start();
}

// Blocks until EndModal. A result of 0 can be the worker's own code, a null argument or a cancel
// with no worker running.
i32 cStdBasicProgressForm::Run(cChildElement* parent, cStdBasicProgressForm* form, const char* caption)
{
    if (!form || !parent)
        return 0;
    return parent->RunModal(caption, kProgressFormW, kProgressFormH, form, false);
}

bool cStdBasicProgressForm::SetStageName(i32 id, const char* str)
{
    return SetStage(stageNames, id, str);
}

// The gap check and the new tick share one lock, so of two reports arriving together only one is
// accepted. The bar and the status line are updated after unlocking, because SetPos may wait for
// the bar's animation. A stop is answered even for an ignored report, so a worker that reports
// often learns of it soon.
bool cStdBasicProgressForm::OnProgress(double percent)
{
    u64 now = TickMs();
    reportLock.Lock();
    bool accepted = AcceptProgressReport(percent, now, lastTick);
    u64 elapsed = 0;
    const char* label = operationName;
    if (accepted) {
        lastTick = now;
        elapsed = now - startTick;
    }
    reportLock.Unlock();
    if (accepted) {
        // The bar counts tenths of a percent: 42.5 becomes position 425.
        progressBar.SetPos((i32)(10.0 * percent), false);
        char buf[kProgressTextRoom];
        FormatProgressText(formats.known, formats.unknown, knownTotal != 0, label, percent, elapsed, buf, sizeof buf);
        statusLine.SetText(buf, kLabelAlignLeft, true);
    }
    return !IsStopRequested();
}

// The name changes first, then the bar runs out, and only then does the clock restart, so the time
// Finish takes on this thread is not counted in the new stage. lastTick is kept, so the first
// report of the stage still has to respect the gap.
void cStdBasicProgressForm::OnStage(i32 stage)
{
    const _guardchar<char>* entry = stageNames.Find(stage);
    const char* label = entry && entry->text ? entry->text : Text(kProgressTextOperation);
    reportLock.Lock();
    operationName = label;
    reportLock.Unlock();
    progressBar.Finish(false);
    reportLock.Lock();
    startTick = TickMs();
    reportLock.Unlock();
}

// The code travels as u32 and is turned back into i32 in HandleAction, so negative exit codes
// survive.
void cStdBasicProgressForm::PostResult(i32 code)
{
    PostAction(new (std::nothrow) cProgressAction((u32)code));
}

void cStdBasicProgressForm::OnThreadEnd(i32 result)
{
    PostResult(result);
}

// Does not wait. The worker sees the request when OnProgress next answers false or when it checks
// the flag itself; the disabled button shows that the request was made.
void cStdBasicProgressForm::AskStop()
{
    cJob::RequestStop();
    toolBar.EnableButton(kStopButton, false);
}

bool cStdBasicProgressForm::HandleAction(cChildElement* sender, cChildAction* action)
{
    // The sender test matters: code 8 is also the opacity action that the bar posts to itself.
    if (action && sender == this && action->code == kActionProgressFormResult) {
        EndModal((i32) static_cast<cProgressAction*>(action)->result);
        return true;
    }
    if (action && sender == &toolBar && action->code == kActionToolButton) {
        if (static_cast<cToolBarChild::cTbButtonAction*>(action)->id == kStopButton)
            OnCancel();
        return true;
    }
    return cCustomForm::HandleAction(sender, action);
}

// With a worker running this only asks for the stop, and the form closes later, when the worker's
// posted result arrives.
bool cStdBasicProgressForm::OnCancel()
{
    if (IsRunning())
        AskStop();
    else
        EndModal(0);
    return true;
}

bool cStdBasicProgressForm::CanClose()
{
    if (IsRunning()) {
        AskStop();
        return false;
    }
    return true;
}

// The base call comes first because it sets knownTotal to 1. The target is set before the start
// because the thread ends at once when it finds none.
void cStdUnknownProgressForm::OnCreate()
{
    cStdBasicProgressForm::OnCreate();
    knownTotal = 0;
    fakeJob.target = this;
    fakeJob.Start();
}

// The curve's thread reports into this form, so it is stopped before the base destructor takes the
// form's members down.
cStdUnknownProgressForm::~cStdUnknownProgressForm()
{
    fakeJob.Stop(cJob::kDefaultStopTimeoutMs);
}

// ---- the strip ----------------------------------------------------------------

cStdBasicProgressChild::cStdBasicProgressChild()
    : cJob(0), startTick(0), lastTick(kProgressNoReport), stageId(0), stageNames(1024), pauseEnabled(0), knownTotal(1)
{
    formats.known = kEnglish[kProgressTextKnown];
    formats.unknown = kEnglish[kProgressTextUnknown];
    // The event is created only by EnablePause; the mark lets that method and the destructor tell
    // whether it exists.
    pauseEvent.MarkUninitialised();
}

cStdBasicProgressChild::~cStdBasicProgressChild()
{
    // A paused worker is woken so that it can see the stop.
    cJob::RequestStop();
    if (pauseEnabled)
        pauseEvent.Set();
    cJob::Stop(kDefaultStopTimeoutMs);
    stageNames.Clear();
    // Destroyed only after the stop above, since the worker may be waiting on it.
    if (pauseEvent.IsInitialised())
        pauseEvent.Destroy();
}

const char* cStdBasicProgressChild::GetResourceNamespace()
{
    return "uxal::progress";
}

const char* cStdBasicProgressChild::Text(i32 id)
{
    return TableText(this, id);
}

// Asked when the Stop button is pressed. An override that answers false makes the button do
// nothing; the destructor does not ask.
bool cStdBasicProgressChild::CanStop()
{
    return true;
}

// Needed after each change of a button, because the width follows the button texts and the tool
// bar must stay at the right end.
void cStdBasicProgressChild::PlaceToolBar()
{
    i32 w = toolBar.GetButtonsWidth();
    progressBar.AddChild(&toolBar, -(w + 1), 0, w, kBarHeight);
}

// Unlike the form's OnCreate this starts no worker; Start does. It also clears pauseEnabled, so
// EnablePause has to be called after it.
void cStdBasicProgressChild::Init()
{
    cChildElement::Init();
    FillPictures(g_stripPictures, true);
    AddChild(&progressBar, 0, 0, -1, kBarHeight);
    SetUpBar(progressBar, toolBar, g_stripPictures, Text(kProgressTextStop));
    AddChild(&statusLine, 0, kBarHeight, -1, -kBarHeight - 1);
    const u32 bk = cUXTheme::Current()->GetColour(0);
    statusLine.SetBkColour(bk);
    statusLine.SetFrameColour(bk);
    statusLine.SetText(Text(kProgressTextStarting), kLabelAlignLeft, false);
    formats.known = PickFormat(GetString(kProgressTextKnown), kEnglish[kProgressTextKnown]);
    formats.unknown = PickFormat(GetString(kProgressTextUnknown), kEnglish[kProgressTextUnknown]);
    operationName.Assign(Text(kProgressTextOperation));
    knownTotal = 1;
    pauseEnabled = 0;
    stageId = 0;
}

// Start without an argument is cJob's own and does none of this preparation. The pause event is
// set again and the button reset, or a strip left paused would hold the new worker at its first
// report; the Stop button is enabled because the last stop disabled it.
bool cStdBasicProgressChild::Start(const char* label)
{
    if (!IsShown())
        Show(true);
    knownTotal = 1;
    reportLock.Lock();
    startTick = TickMs();
    lastTick = kProgressNoReport;
    if (label)
        operationName.Assign(label);
    reportLock.Unlock();
    if (pauseEnabled) {
        pauseEvent.Set();
        toolBar.SetButton(kPauseButton, Text(kProgressTextPause), kPauseImage);
        PlaceToolBar();
    }
    toolBar.EnableButton(kStopButton, true);
    return cJob::Start();
}

// Refused while the worker runs, since OnProgress reads the flag and the event without a lock. The
// flag is set only once the event exists. An event left from before is reused, because Init clears
// the flag but keeps the event.
bool cStdBasicProgressChild::EnablePause()
{
    if (IsRunning() || pauseEnabled)
        return false;
    if (!pauseEvent.IsInitialised() && !pauseEvent.Init(true, true))
        return false;
    pauseEvent.Set();
    pauseEnabled = 1;
    toolBar.SetButton(kPauseButton, Text(kProgressTextPause), kPauseImage);
    PlaceToolBar();
    return true;
}

// A set event means running, a reset one paused, so a failed try means paused.
bool cStdBasicProgressChild::IsPaused()
{
    return pauseEnabled && !pauseEvent.TryWait();
}

// Does not suspend the thread: the worker runs on until its next OnProgress and waits there. After
// a stop request it does nothing, or it could close the event again just before the worker waits
// on it.
void cStdBasicProgressChild::Pause()
{
    if (!pauseEnabled || IsStopRequested())
        return;
    pauseEvent.Reset();
    toolBar.SetButton(kPauseButton, Text(kProgressTextResume), kResumeImage);
    PlaceToolBar();
}

void cStdBasicProgressChild::Resume()
{
    if (!pauseEnabled)
        return;
    pauseEvent.Set();
    toolBar.SetButton(kPauseButton, Text(kProgressTextPause), kPauseImage);
    PlaceToolBar();
}

// Runs at the start of the worker's thread, so a stage number does not carry over from the last
// run; an override that leaves this out keeps the old one.
void cStdBasicProgressChild::OnJobStart()
{
    stageId = 0;
}

void cStdBasicProgressChild::OnThreadStart()
{
    OnJobStart();
}

void cStdBasicProgressChild::OnThreadEnd(i32 result)
{
    PostResult(result);
}

bool cStdBasicProgressChild::OnProgress(double percent)
{
    u64 now = TickMs();
    char buf[kProgressTextRoom];
    reportLock.Lock();
    bool accepted = AcceptProgressReport(percent, now, lastTick);
    if (accepted) {
        lastTick = now;
        // Formatted under the lock, because OnStage and Start replace the operation name under it;
        // the screen is updated afterwards from the local buffer.
        FormatProgressText(formats.known, formats.unknown, knownTotal != 0, operationName.text, percent,
                           now - startTick, buf, sizeof buf);
    }
    reportLock.Unlock();
    if (accepted) {
        progressBar.SetPos((i32)(10.0 * percent), false);
        statusLine.SetText(buf, kLabelAlignLeft, true);
    }
    if (IsStopRequested())
        return false;
    // A paused strip holds its worker here until Resume or Stop.
    if (pauseEnabled)
        pauseEvent.Wait();
    // Asked again because Stop, too, ends the wait, not only Resume.
    return !IsStopRequested();
}

void cStdBasicProgressChild::OnStage(i32 stage)
{
    const _guardchar<char>* entry = stageNames.Find(stage);
    reportLock.Lock();
    stageId = stage;
    operationName.Assign(entry && entry->text ? entry->text : Text(kProgressTextOperation));
    reportLock.Unlock();
    progressBar.Finish(false);
    reportLock.Lock();
    startTick = TickMs();
    reportLock.Unlock();
}

// The bar finishes before the result is posted, so the thread that calls this may spend up to 200
// ms here first.
void cStdBasicProgressChild::PostResult(i32 code)
{
    progressBar.Finish(false);
    PostAction(new (std::nothrow) cProgressAction((u32)code));
}

bool cStdBasicProgressChild::HandleAction(cChildElement* sender, cChildAction* action)
{
    // The sender is checked because code 7 is also the position action of the bar.
    if (action && sender == this && action->code == kActionProgressStripResult)
        return false; // the embedding form learns the result
    if (action && sender == &toolBar && action->code == kActionToolButton) {
        u32 id = static_cast<cToolBarChild::cTbButtonAction*>(action)->id;
        if (id == (u32)kPauseButton && pauseEnabled) {
            if (IsPaused())
                Resume();
            else
                Pause();
        } else if (id == (u32)kStopButton && IsRunning() && CanStop()) {
            // The stop is requested before Resume, so a paused worker that wakes finds the request
            // and ends.
            cJob::RequestStop();
            toolBar.EnableButton(kStopButton, false);
            Resume();
        }
        return true;
    }
    return cChildElement::HandleAction(sender, action);
}

// Only refuses. Unlike the form it does not ask the worker to stop, so whoever closes the strip
// must do that first.
bool cStdBasicProgressChild::CanClose()
{
    return !IsRunning();
}
