/*
 * Runs a path bar that shows the current folder as clickable crumbs, swaps them for an edit box on
 * request and shows an estimated progress while a listing runs. A path comes in through SetPath or
 * Navigate, which start the provider, or post an action when none is set, then record the path and
 * enter the busy state. The ticker and the provider work as jobs beside the bar and reach it
 * through queued actions. HandleAction turns those and the clicks of the child elements into calls
 * such as Navigate, BeginEdit and SetIdle.
 */
#include "navigation.h"

#include "base/folders.h"
#include "gui/theme/theme.h"

#include <math.h>
#include <new>

namespace {

enum : u32 {
    kStopImage = 78,
    kRootImage = 48,
    kSegmentImage = 145,
    kSegmentHotImage = 146,
};

const char* const kStopText = "Stop";

// Null when no theme is current; Init hands the result to SetBorrowed either way.
cPicture* ThemeImage(u32 index)
{
    cUXTheme* theme = cUXTheme::Current();
    return theme ? theme->GetImage(index) : 0;
}

// The tick count is shared between the ticker's own loop and the callers of Begin and Finish,
// hence the atomic access.
i32 LoadI32(const i32& v)
{
    return __atomic_load_n(&v, __ATOMIC_SEQ_CST);
}

void StoreI32(i32& v, i32 x)
{
    __atomic_store_n(&v, x, __ATOMIC_SEQ_CST);
}

} // namespace

// ---- progress ticker ------------------------------------------------------------

cFakeNavigationProgressJob::cFakeNavigationProgressJob() : ticks(-1), element(0) {}

cFakeNavigationProgressJob::~cFakeNavigationProgressJob()
{
    // The ticker checks its stop request every 5 ms.
    RequestStop();
    // Run leaves its loop only on a stop request, so joining without the request above would not
    // return.
    Join();
}

// The factor is 2/pi, which scales the arc tangent into the open range -1 to 1. Tick 5 gives 0,
// tick 25 gives atan(1) and so about 0.5, tick 105 about 0.87. The curve flattens but stays below
// 1.0, the value Finish sends for the end.
double cFakeNavigationProgressJob::CurveValue(i32 n)
{
    // t - 0.25 as (ticks - 5) x 0.05: exactly 0 on the sixth tick, also
    // where intermediate results are wider than a double.
    return 0.6366197723675814 * atan((n - 5) * 0.05);
}

// -1 while no listing is being timed, otherwise the ticks counted since Begin.
i32 cFakeNavigationProgressJob::GetTicks() const
{
    return LoadI32(ticks);
}

// False only when nothing is being timed. Counts 0 to 4 send nothing, so a short listing shows no
// progress; count 5 sends exactly 0.0, which HandleAction takes as the start.
bool cFakeNavigationProgressJob::Tick()
{
    i32 n = LoadI32(ticks);
    if (n < 0)
        return false;
    // t >= 0.25 from the sixth tick on (t = 0.25 gives exactly 0.0).
    cNavigationChild* target = __atomic_load_n(&element, __ATOMIC_SEQ_CST);
    if (n >= 5 && target)
        if (cNavigationChild::cNaviFakeProgressRecvAction* a = new (std::nothrow)
                cNavigationChild::cNaviFakeProgressRecvAction(CurveValue(n)))
            target->QueueSentAction(a);
    // Only from the value read: a Begin or Finish meanwhile is kept.
    __atomic_compare_exchange_n(&ticks, &n, n + 1, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return true;
}

// The wait between ticks is cut into short sleeps so that a stop request is noticed after one of
// them. The loop goes on while nothing is timed, so a later Begin only has to reset the count.
i32 cFakeNavigationProgressJob::Run()
{
    for (;;) {
        for (i32 i = 0; i < kNaviTickSleeps; ++i) {
            SleepMs(kNaviTickSleepMs);
            if (IsStopRequested())
                return 0;
        }
        Tick();
    }
}

void cFakeNavigationProgressJob::Begin(cNavigationChild* target)
{
    // The target is stored before the count: a tick that reads the new 0 then also sees the new
    // target.
    __atomic_store_n(&element, target, __ATOMIC_SEQ_CST);
    StoreI32(ticks, 0);
    if (!IsRunning())
        Start();
}

void cFakeNavigationProgressJob::Finish()
{
    // The count goes to -1 first, so that later ticks send nothing. A tick that had already read
    // the old count can still queue its value behind the 1.0; HandleAction drops it by the bar's
    // state.
    StoreI32(ticks, -1);
    cNavigationChild* target = __atomic_load_n(&element, __ATOMIC_SEQ_CST);
    if (target)
        if (cNavigationChild::cNaviFakeProgressRecvAction* a = new (std::nothrow)
                cNavigationChild::cNaviFakeProgressRecvAction(1.0))
            target->QueueSentAction(a);
}

// ---- provider -------------------------------------------------------------------

cNavigationProvider::cNavigationProvider() : navigation(0) {}

cNavigationProvider::~cNavigationProvider()
{
    // The job reads path and select while it runs, so it has to end before they are freed. A
    // derived class's own part is already gone here, so a class that implements List has to call
    // StopAndWait in its own destructor.
    StopAndWait();
    path.Free();
    select.Free();
}

void cNavigationProvider::StopAndWait()
{
    if (!IsRunning())
        return;
    RequestStop();
    Join();
}

// Refused while a listing runs, because the job is still reading the two texts that would be
// replaced here. A null selectName leaves select empty instead of keeping the previous name.
bool cNavigationProvider::Start(cNavigationChild* bar, const char* listPath, const char* selectName)
{
    if (IsRunning() || !listPath)
        return false;
    navigation = bar;
    path.Assign(listPath);
    select.Free();
    if (selectName)
        select.Assign(selectName);
    // Qualified because the three-argument Start of this class hides the one of the base.
    return cJob::Start();
}

i32 cNavigationProvider::Run()
{
    return List(path.Get(), select.Get());
}

// The bar is told by a queued action rather than a direct call. Finished follows whatever the
// result and also without a bar, possibly while the bar is already handling the action.
void cNavigationProvider::OnThreadEnd(i32 result)
{
    if (navigation)
        if (cNavigationChild::cNaviDoneAction* a = new (std::nothrow) cNavigationChild::cNaviDoneAction((u32)result))
            navigation->QueueSentAction(a);
    Finished(result);
}

void cNavigationProvider::Finished(i32) {}

// ---- the bar --------------------------------------------------------------------

void (*cNavigationChild::stateObserver)(cNavigationChild*, u32) = 0;

cNavigationChild::cNavigationChild() : rootSegment(1), provider(0), segments(kNavigationSegmentDepth), state(kNaviIdle)
{
}

cNavigationChild::~cNavigationChild()
{
    // The ticker sends to the bar: it goes before the bar's children.
    ticker.RequestStop();
    ticker.Join();
    cChildElement* parts[] = {&stopBar, &crumbBar, &progress, &pathBox};
    for (cChildElement* e : parts)
        if (e->GetParent())
            e->GetParent()->RemoveChild(e);
    // The crumb bar goes after the progress element it sat in, and a
    // removed child keeps its parent link: it is to name the bar instead,
    // which outlives its members.
    AddChild(&crumbBar, 0, 0, 1, 1);
    RemoveChild(&crumbBar);
}

const char* cNavigationChild::GetResourceNamespace()
{
    return "uxal::progress";
}

// Never null: a missing string gives the built-in text for id 0 and an empty one for other ids.
const char* cNavigationChild::Text(i32 id)
{
    const char* s = GetString(id);
    if (!s && id == 0)
        s = kStopText;
    return s ? s : "";
}

// The observer is called only on a real change and after the new state is stored, so it can read
// it from the bar.
void cNavigationChild::SetState(u32 s)
{
    if (state == s)
        return;
    state = s;
    if (stateObserver)
        stateObserver(this, s);
}

void cNavigationChild::Init()
{
    // Init drops the provider, so one has to be set after this call.
    provider = 0;
    cChildElement::Init();
    // Written directly and not through SetState, so the observer hears nothing of the initial
    // state.
    state = kNaviIdle;
    SetMinSize(0, kNaviHeight);
    SetMaxSize(0x7FFFFFFF, kNaviHeight);
    AddChild(&pathBox, 0, 0, -1, -1);
    pathBox.Hide(false);
    AddChild(&progress, 0, 0, -1, -1);
    progress.SetRange(kNaviProgressRange);
    progress.AddChild(&crumbBar, 0, 0, -1, -1);
    stopImages.SetBorrowed(1, ThemeImage(kStopImage));
    // Added with a provisional width of 1, since the width is known only once the button is set.
    // It is then added again with the measured one: for w = 20 at x = -21, 20 wide.
    progress.AddChild(&stopBar, 0, 0, 1, kNaviHeight);
    stopBar.SetTransparent(true);
    stopBar.SetButtonImage(0, &stopImages);
    stopBar.SetButton(kNaviStopButton, Text(0), 1);
    const i32 w = stopBar.GetButtonsWidth();
    progress.AddChild(&stopBar, -(w + 1), 0, w, kNaviHeight);
    crumbBar.SetTransparent(true);
    progress.AddChild(&crumbBar, 0, 0, -1, -1);
    rootSegment = 1;
    normalCrumbImages.SetBorrowed(0, ThemeImage(kRootImage));
    normalCrumbImages.SetBorrowed(1, ThemeImage(kSegmentImage));
    hotCrumbImages.SetBorrowed(0, ThemeImage(kRootImage));
    hotCrumbImages.SetBorrowed(1, ThemeImage(kSegmentHotImage));
    crumbBar.SetButtonImage(0, &normalCrumbImages);
    crumbBar.SetButtonImage(1, &hotCrumbImages);
    crumbBar.SetMargin(1);
    crumbBar.SetSpacing(1);
    history.Clear();
}

void cNavigationChild::SetBkColour(u32 colour, bool repaint)
{
    // The top byte is dropped: 0xFF102030 becomes 0x102030.
    progress.veilColour = colour & 0xFFFFFF;
    progress.BuildFrame();
    if (repaint)
        progress.Invalidate(0);
}

void cNavigationChild::SetShowRootSegment(bool on)
{
    rootSegment = on ? 1 : 0;
    RebuildCrumbs();
}

void cNavigationChild::SetRootImage(cPicture* picture)
{
    // One picture serves both image sets, but only the normal set owns it. The hot set borrows it
    // and so depends on the normal set keeping it.
    normalCrumbImages.SetOwned(0, picture);
    hotCrumbImages.SetBorrowed(0, picture);
}

// A null path clears the path and the crumbs and adds nothing to the history.
i32 cNavigationChild::SetCurrentPath(const char* newPath)
{
    if (newPath) {
        // The text may be the current path itself.
        _guardchar<char> copy(newPath);
        currentPath.Free();
        currentPath.Assign(copy.Get());
        history.Add(copy.Get());
    } else {
        currentPath.Free();
    }
    RebuildCrumbs();
    return 1;
}

void cNavigationChild::RebuildCrumbs()
{
    // Buttons and segments are emptied together, because HandleAction finds the segment of a click
    // by the button's id.
    crumbBar.RemoveAll(true);
    segments.Clear();
    if (!currentPath.Get())
        return;
    SplitNavigationPath(currentPath.Get(), rootSegment != 0, segments);
    // Button 0 has no segment: a click on it opens the edit box. The segment keys therefore have
    // to stay clear of 0.
    crumbBar.SetButton(0, "", 0);
    for (tNavigationSegments::Node* n = segments.First(); n; n = tNavigationSegments::Next(n))
        crumbBar.SetButton(n->key, n->value.name.Get() ? n->value.name.Get() : "", 1);
    Invalidate(0);
}

// False means that the provider cannot list the path or is still running; the shown path and the
// state are then unchanged, since both are set only after a successful start.
bool cNavigationChild::SetPath(const char* listPath)
{
    if (provider) {
        if (!provider->CanList(listPath))
            return false;
        if (!provider->Start(this, listPath, 0))
            return false;
        SetCurrentPath(listPath);
        BeginBusy();
        return true;
    }
    if (cNaviSetPathAction* a = new (std::nothrow) cNaviSetPathAction(listPath))
        PostAction(a);
    SetCurrentPath(listPath);
    BeginBusy();
    return true;
}

void cNavigationChild::Navigate(const char* listPath, const char* selectName)
{
    // Taken first because the argument may belong to the current path or a segment, which
    // SetCurrentPath frees.
    _guardchar<char> copy(listPath);
    if (!copy.Get())
        return;
    if (!provider) {
        if (cNaviSetPathAction* a = new (std::nothrow) cNaviSetPathAction(copy.Get()))
            PostAction(a);
        SetCurrentPath(copy.Get());
        BeginBusy();
        return;
    }
    if (!provider->CanList(copy.Get()))
        return;
    if (provider->Start(this, copy.Get(), selectName)) {
        SetCurrentPath(copy.Get());
        BeginBusy();
    }
}

void cNavigationChild::BeginEdit()
{
    SetState(kNaviEditing);
    progress.Hide(false);
    pathBox.Clear();
    i32 id = 0;
    // Numbered from the newest entry on. SetCurrentPath adds its path to the history, which is why
    // item 0 is selected below for the current path.
    for (const sNavigationHistory::tBySeq::Node* n = history.Newest(); n; n = sNavigationHistory::Older(n))
        pathBox.SetItem(id++, n->value.Get() ? n->value.Get() : "", 0, -1);
    if (currentPath.Get())
        pathBox.SetCurSel(0, false);
    pathBox.Show(true);
    pathBox.TakeFocus();
}

void cNavigationChild::BeginBusy()
{
    // The state is set before the ticker begins, since HandleAction ignores intermediate progress
    // in other states.
    SetState(kNaviListing);
    progress.Show(false);
    const i32 w = stopBar.GetWidth();
    // Narrows the crumbs to make room for the stop button, with a width of -21 for w = 20; SetIdle
    // adds them again at full width.
    progress.AddChild(&crumbBar, 0, 0, -(w + 1), -1);
    stopBar.Show(true);
    pathBox.Hide(false);
    crumbBar.Disable(true);
    ticker.Begin(this);
    Invalidate(0);
}

void cNavigationChild::SetIdle()
{
    // The listing state is left before the final 1.0 is queued, so late ticks are ignored while
    // the 1.0 still counts. Escape in the edit box also comes through here, with no listing
    // needed.
    SetState(kNaviIdle);
    ticker.Finish();
    pathBox.Hide(false);
    crumbBar.Enable();
    stopBar.Hide(false);
    progress.AddChild(&crumbBar, 0, 0, -1, -1);
    progress.Show(true);
    Invalidate(0);
}

bool cNavigationChild::HandleAction(cChildElement* sender, cChildAction* action)
{
    if (!action)
        return cChildElement::HandleAction(sender, action);
    if (sender == &stopBar && action->code == kActionToolButton) {
        if (static_cast<cToolBarChild::cTbButtonAction*>(action)->id == kNaviStopButton) {
            // With a provider this is only a request: the bar stays busy until SetIdle is called.
            if (provider)
                provider->RequestStop();
            else
                PostCode(kNaviActionStopped);
        }
        return true;
    }
    if (sender == &crumbBar && action->code == kActionToolButton) {
        const i32 id = (i32) static_cast<cToolBarChild::cTbButtonAction*>(action)->id;
        if (id == 0) {
            BeginEdit();
            return true;
        }
        sNavigationSegment* segment = segments.Find(id);
        if (!segment || !segment->path.Get())
            return true;
        // Listing a parent from the crumbs preselects the folder the user
        // came from.
        sNavigationSegment* next = segments.Find(id + 1);
        // Navigate rebuilds the crumbs and clears the segments, so both texts are held here across
        // the call. With segments 1 to 3, a click on 2 lists its path and selects the name of 3; a
        // click on 3 selects nothing.
        _guardchar<char> target(segment->path.Get());
        _guardchar<char> name(next ? next->name.Get() : 0);
        Navigate(target.Get(), name.Get());
        return true;
    }
    if (sender == &crumbBar && action->code == kActionToolBarPress) {
        BeginEdit();
        return true;
    }
    if (sender == this) {
        switch (action->code) {
        case kNaviActionProgress: {
            // Comparing exactly works here: Finish passes the literal 1.0, and the curve gives
            // exactly 0.0 on the sixth tick and stays below 1.0. A value of 0.5 sets half of the
            // range.
            const double v = static_cast<cNaviFakeProgressRecvAction*>(action)->value;
            if (v == 1.0)
                progress.Finish(false);
            else if (state != kNaviListing)
                ; // a tick that crossed the end of its listing
            else if (v == 0.0)
                progress.Begin();
            else
                progress.SetPos((i32)(v * kNaviProgressRange), false);
            return true;
        }
        case kNaviActionIdle:
            SetIdle();
            return true;
        // Does not leave the busy state itself; that takes kNaviActionIdle. The action posted here
        // carries a null path, unlike the one that asks for a listing.
        case kNaviActionDone:
            if (cNaviSetPathAction* a = new (std::nothrow) cNaviSetPathAction(0))
                PostAction(a);
            return true;
        default:
            break;
        }
    }
    if (sender == &pathBox && action->code == kComboActionChanged) {
        // A copy of the text, since NormalizePath changes it in place.
        _guardchar<char> typed(pathBox.GetText());
        if (typed.Get()) {
            NormalizePath(typed.Get());
            Navigate(typed.Get(), 0);
        }
        return true;
    }
    if (sender == &pathBox && action->code == kComboActionEscape) {
        SetIdle();
        return true;
    }
    return cChildElement::HandleAction(sender, action);
}
