// cNavigationChild: the one-row navigation bar of the file chooser. It
// shows a folder path as segment buttons, takes a typed or remembered path
// in a combo box, and while a folder is listed shows a Stop button and a
// progress bar on a fixed time curve. The listing is done by a
// cNavigationProvider job that reports back through the bar's sent queue;
// cFakeNavigationProgressJob is the ticker that drives the curve.
#ifndef KV_WIDGETS_VIEWS_NAVIGATION_H
#define KV_WIDGETS_VIEWS_NAVIGATION_H

#include "base/job.h"
#include "navigationhistory.h"
#include "navigationsegments.h"
#include "widgets/combobox.h"
#include "widgets/progressbar.h"
#include "widgets/toolbar.h"

class cNavigationChild;

// Codes of the bar's actions.
enum : u32 {
    kNaviActionSetPath = 7,  // posted for the ancestors: a path; null when a listing ended
    kNaviActionDone = 8,     // sent by the provider job: its result
    kNaviActionProgress = 9, // sent by the ticker: a progress fraction
    kNaviActionIdle = 10,    // sent by the owner: back to idle
    kNaviActionStopped = 11, // posted for the ancestors: Stop without a provider
};

enum : u32 {
    kNaviIdle = 0,
    kNaviEditing = 1,
    kNaviListing = 2,
};

enum : i32 {
    kNaviHeight = 22,
    kNaviProgressRange = 1000,
    kNaviStopButton = 1,
    kNaviTickSleeps = 40,
    kNaviTickSleepMs = 5,
};

// The progress curve's ticker: every 200 ms (forty 5 ms sleeps, each
// followed by a stop check) it advances its time t by 0.05 and, once t
// reaches 0.25, sends (2/pi) atan(t - 0.25) to its element. The thread
// lives as long as the job; Finish parks it between listings.
class cFakeNavigationProgressJob : public cJob {
public:
    // t counted in steps of 0.05 (t = ticks x 0.05), -1 while parked; it
    // and the element are shared with the GUI thread and accessed
    // atomically, the ticker advancing t only from the value it read.
    i32 ticks;
    cNavigationChild* element;

    cFakeNavigationProgressJob();
    ~cFakeNavigationProgressJob() override;
    i32 Run() override;

    // Sets the element, t = 0, and starts the thread unless it runs.
    void Begin(cNavigationChild* target);
    // Parks the curve and sends 1.0 to the element.
    void Finish();
    // One tick after the sleeps: sends the value when t >= 0.25 and
    // advances t; false while parked.
    bool Tick();
    i32 GetTicks() const;

    // The value sent for a tick count (t = ticks x 0.05).
    static double CurveValue(i32 ticks);
};

// A worker job that lists a path for a navigation bar and, when it ends,
// sends the bar a cNaviDoneAction with its result.
class cNavigationProvider : public cJob {
public:
    cNavigationChild* navigation;
    _guardchar<char> path;
    _guardchar<char> select;

    cNavigationProvider();
    i32 Run() override;
    void OnThreadEnd(i32 result) override;
    // Derived classes call StopAndWait first, before their own fields go.
    ~cNavigationProvider() override;

    // False while the job runs or for a null path; otherwise keeps copies
    // of the texts and starts the job.
    virtual bool Start(cNavigationChild* bar, const char* listPath, const char* selectName);
    virtual bool CanList(const char* listPath) = 0;
    // On the job thread; 0 success, anything else failure.
    virtual i32 List(const char* listPath, const char* selectName) = 0;
    // On the job thread after the bar was notified; nothing by default.
    virtual void Finished(i32 result);

    // Asks the job to stop and waits for its end, however long that takes:
    // the job is never cancelled in the middle of its work.
    void StopAndWait();
};

class cNavigationChild : public cChildElement {
public:
    class cNaviDoneAction : public cSentChildAction {
    public:
        u32 result;
        explicit cNaviDoneAction(u32 r) : cSentChildAction(kNaviActionDone), result(r) {}
    };
    class cNaviFakeProgressRecvAction : public cSentChildAction {
    public:
        double value;
        explicit cNaviFakeProgressRecvAction(double v) : cSentChildAction(kNaviActionProgress), value(v) {}
    };
    class cNaviSetPathAction : public cChildAction {
    public:
        _guardchar<char> path;
        explicit cNaviSetPathAction(const char* p) : cChildAction(kNaviActionSetPath)
        {
            if (p)
                path.Assign(p);
        }
    };

    struct sSegmentsTag : tNavigationSegmentTag {};

    cToolBarChild crumbBar;
    cProgressChild progress;
    cComboBoxChild pathBox;
    cPictureList stopImages;
    cToolBarChild stopBar;
    u8 rootSegment;
    sNavigationHistory history;
    _guardchar<char> currentPath;
    cFakeNavigationProgressJob ticker;
    cNavigationProvider* provider;
    tNavigationSegments segments;
    cPictureList normalCrumbImages;
    cPictureList hotCrumbImages;
    u32 state;

    cNavigationChild();
    ~cNavigationChild() override;
    void Init() override;
    bool HandleAction(cChildElement* sender, cChildAction* action) override;
    const char* GetResourceNamespace() override;

    bool SetPath(const char* listPath);
    i32 SetCurrentPath(const char* newPath);
    const char* GetCurrentPath() const { return currentPath.Get(); }
    void SetProvider(cNavigationProvider* p) { provider = p; }
    void SetBkColour(u32 colour, bool repaint);
    u32 GetState() const { return state; }
    void SetShowRootSegment(bool on);
    void SetRootImage(cPicture* picture);

    void RebuildCrumbs();
    void BeginEdit();
    void BeginBusy();
    void SetIdle();

    // For tools that script the bar: called at each change of its state.
    static void (*stateObserver)(cNavigationChild* bar, u32 state);

private:
    void SetState(u32 s);
    // A crumb's or the path box's navigation: the path listed, selectName
    // preselected (may be null).
    void Navigate(const char* listPath, const char* selectName);
    const char* Text(i32 id);
};

#endif
