// The navigation bar's model (segments, history), the bar itself on the
// fake window (its buttons, clicks, states, the path box), its progress
// ticker counted tick by tick, and the file chooser's folder lister.
#include "widgets/views/filechooselistfolder.h"
#include "widgets/views/navigation.h"
#include "widgets/views/navigationhistory.h"
#include "widgets/views/navigationsegments.h"
#include "widgettest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> Segments(const char* path, bool root, std::vector<i32>* ids = nullptr)
{
    tNavigationSegments map(kNavigationSegmentDepth);
    EXPECT_TRUE(SplitNavigationPath(path, root, map));
    std::vector<std::string> out;
    for (tNavigationSegments::Node* n = map.First(); n; n = tNavigationSegments::Next(n)) {
        out.push_back(std::string(n->value.name.Get()) + "=" + n->value.path.Get());
        if (ids)
            ids->push_back(n->key);
    }
    return out;
}

std::vector<std::string> Newest(const sNavigationHistory& h)
{
    std::vector<std::string> out;
    for (const sNavigationHistory::tBySeq::Node* n = h.Newest(); n; n = sNavigationHistory::Older(n))
        out.push_back(n->value.Get());
    return out;
}

} // namespace

TEST(NavigationSegments, Split)
{
    typedef std::vector<std::string> S;
    typedef std::vector<i32> I;
    struct Case {
        const char* path;
        bool root;
        S segments;
        I ids;
    } cases[] = {
        {"/home/ann/docs", true, {"/=/", "home=/home", "ann=/home/ann", "docs=/home/ann/docs"}, {1, 2, 3, 4}},
        {"/home/ann/docs", false, {"home=/home", "ann=/home/ann", "docs=/home/ann/docs"}, {2, 3, 4}},
        {"a//b/", true, {"a=a", "b=a//b"}, {1, 2}},
        {"//usr//lib/", true, {"/=/", "usr=//usr", "lib=//usr//lib"}, {1, 2, 3}},
        {"/", true, {"/=/"}, {1}},
        {"/", false, {}, {}},
        {"", true, {}, {}},
        {nullptr, true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path ? c.path : "(null)");
        I ids;
        EXPECT_EQ(Segments(c.path, c.root, &ids), c.segments);
        EXPECT_EQ(ids, c.ids);
    }
}

TEST(NavigationSegments, RefillReplacesEarlierSegments)
{
    tNavigationSegments map(kNavigationSegmentDepth);
    ASSERT_TRUE(SplitNavigationPath("/a/b/c/d", true, map));
    ASSERT_TRUE(SplitNavigationPath("x", true, map));
    ASSERT_TRUE(map.First());
    EXPECT_EQ(map.First(), map.Last());
    EXPECT_STREQ(map.Find(1)->path.Get(), "x");
    ASSERT_TRUE(SplitNavigationPath(nullptr, true, map));
    EXPECT_TRUE(map.IsEmpty());
}

TEST(NavigationHistory, NewestFirstEachPathOnce)
{
    sNavigationHistory h;
    EXPECT_FALSE(h.Add(nullptr));
    EXPECT_EQ(h.GetCount(), 0);
    for (const char* p : {"A", "B", "A"})
        ASSERT_TRUE(h.Add(p));
    EXPECT_EQ(Newest(h), (std::vector<std::string>{"A", "B"}));

    // The empty path (the places) is an entry like any other; a revisit
    // moves an older entry to the front and keeps both maps in step.
    for (const char* p : {"", "/home", "B", "", "/home/ann"})
        ASSERT_TRUE(h.Add(p));
    EXPECT_EQ(Newest(h), (std::vector<std::string>{"/home/ann", "", "B", "/home", "A"}));
    i32 inPathMap = 0;
    for (sNavigationHistory::tByPath::Node* n = h.byPath.First(); n; n = sNavigationHistory::tByPath::Next(n)) {
        ASSERT_TRUE(h.bySeq.Find(n->value));
        ++inPathMap;
    }
    EXPECT_EQ(inPathMap, h.GetCount());
    EXPECT_GT(h.bySeq.Last()->key, h.bySeq.First()->key);

    h.Clear();
    EXPECT_EQ(h.GetCount(), 0);
    EXPECT_TRUE(h.byPath.IsEmpty());
    ASSERT_TRUE(h.Add("C"));
    EXPECT_EQ(h.bySeq.First()->key, 0); // numbering starts again
}

// ---- the bar ------------------------------------------------------------------

namespace {

// A provider that records what it was asked and lists nothing.
class cRecordingProvider : public cNavigationProvider {
public:
    bool accept = true;
    std::vector<std::string> asked;
    std::string listed, selected;
    ~cRecordingProvider() override { StopAndWait(); }
    bool CanList(const char* p) override
    {
        asked.push_back(p ? p : "(null)");
        return accept;
    }
    i32 List(const char* p, const char* label) override
    {
        listed = p ? p : "(null)";
        selected = label ? label : "(null)";
        return 3;
    }
};

// The bar under a fake root; its root logs what bubbles up.
struct sBar {
    sFakeRoot r{400, 100};
    cNavigationChild bar;
    std::vector<std::string> states;

    sBar()
    {
        r.root.AddChild(&bar, 0, 0, -1, kNaviHeight);
        r.Pump();
    }
    ~sBar() { r.root.RemoveChild(&bar); }
    // "ID:TEXT" of the crumb buttons.
    std::string Buttons()
    {
        std::string out;
        for (auto* n = bar.crumbBar.buttons.First(); n; n = bar.crumbBar.buttons.Next(n))
            out += std::to_string(n->key) + ":" + (n->value->GetText() ? n->value->GetText() : "") + " ";
        return out;
    }
    void Click(cChildElement* e)
    {
        i32 rc[4];
        ASSERT_TRUE(r.root.GetDescendantRect(e, rc));
        r.root.DispatchMouseButton(rc[0] + rc[2] / 2, rc[1] + rc[3] / 2, 1, true, false, false);
        r.root.DispatchMouseButton(rc[0] + rc[2] / 2, rc[1] + rc[3] / 2, 1, false, false, false);
        r.Pump();
    }
    void ClickCrumb(i32 id)
    {
        cButtonChild* b = bar.crumbBar.FindButton(id);
        ASSERT_NE(nullptr, b);
        Click(b);
    }
    void Key(u32 key)
    {
        r.root.DispatchKeyDown(key, false, false, false);
        r.Pump();
    }
    void Type(const std::string& text)
    {
        for (char c : text)
            r.root.DispatchChar((u16)(unsigned char)c, false, false, false);
        r.Pump();
    }
    // Waits for the provider's job and delivers what it sent.
    void Settle(cNavigationProvider& p)
    {
        p.Join();
        r.Pump();
        r.Pump();
    }
    // What reached the root: "7 PATH", "7 (null)" or the plain code.
    std::vector<std::string> Reported()
    {
        std::vector<std::string> out;
        for (const std::string& l : r.log)
            if (l.rfind("root action ", 0) == 0)
                out.push_back(l.substr(12, l.find(' ', 12) - 12));
        r.log.clear();
        return out;
    }
};

} // namespace

TEST(NavigationBar, CrumbButtonsFollowThePath)
{
    sBar b;
    struct Case {
        const char* path;
        bool root;
        const char* buttons;
    } cases[] = {
        {"/home/ann/docs", true, "0: 1:/ 2:home 3:ann 4:docs "},
        {"/home/ann/docs", false, "0: 2:home 3:ann 4:docs "},
        {"a//b/", true, "0: 1:a 2:b "},
        {"", true, "0: "},
        {nullptr, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path ? c.path : "(null)");
        b.bar.SetShowRootSegment(c.root);
        b.bar.SetCurrentPath(c.path);
        EXPECT_EQ(b.Buttons(), c.buttons);
        EXPECT_STREQ(b.bar.segments.Find(2) ? b.bar.segments.Find(2)->path.Get() : "-", c.path && c.path[0] == '/'
                                                                                            ? "/home"
                                                                                        : c.path && *c.path ? "a//b"
                                                                                                            : "-");
    }
    // Segment buttons show picture 1, the root button picture 0; the root
    // picture may be replaced.
    b.bar.SetCurrentPath("/x");
    EXPECT_EQ(b.bar.crumbBar.imageIds.Find(0) ? *b.bar.crumbBar.imageIds.Find(0) : -9, 0);
    EXPECT_EQ(b.bar.crumbBar.imageIds.Find(2) ? *b.bar.crumbBar.imageIds.Find(2) : -9, 1);
    cPicture* own = new cPicture;
    b.bar.SetRootImage(own);
    EXPECT_EQ(b.bar.normalCrumbImages.Find(0), own);
    EXPECT_EQ(b.bar.hotCrumbImages.Find(0), own);
}

TEST(NavigationBar, CrumbClicksListThroughTheProvider)
{
    sBar b;
    cRecordingProvider p;
    b.bar.SetProvider(&p);
    b.bar.SetCurrentPath("/home/ann/docs");
    EXPECT_EQ(b.bar.GetState(), kNaviIdle);

    // A parent from the crumbs preselects the folder the user came from.
    b.ClickCrumb(2);
    EXPECT_EQ(b.bar.GetState(), kNaviListing);
    EXPECT_STREQ(b.bar.GetCurrentPath(), "/home");
    EXPECT_FALSE(b.bar.crumbBar.IsEnabledSelf());
    EXPECT_TRUE(b.bar.stopBar.IsVisible());
    b.Settle(p);
    EXPECT_EQ(p.listed, "/home");
    EXPECT_EQ(p.selected, "ann");
    // The end of the listing is posted upwards with a null path; the bar
    // stays busy until its owner sends code 10.
    EXPECT_EQ(b.Reported(), std::vector<std::string>{"7"});
    EXPECT_EQ(b.bar.GetState(), kNaviListing);
    b.bar.QueueSentAction(new cChildElement::cSentChildAction(kNaviActionIdle));
    b.r.Pump();
    EXPECT_EQ(b.bar.GetState(), kNaviIdle);
    EXPECT_TRUE(b.bar.crumbBar.IsEnabledSelf());
    EXPECT_FALSE(b.bar.stopBar.IsVisible());

    // The last segment has no next one: no name to select.
    b.bar.SetCurrentPath("/home/ann/docs");
    b.ClickCrumb(4);
    b.Settle(p);
    EXPECT_EQ(p.selected, "(null)");
    b.bar.QueueSentAction(new cChildElement::cSentChildAction(kNaviActionIdle));
    b.r.Pump();

    // A refused path changes nothing, and SetPath answers false.
    p.accept = false;
    b.Reported();
    b.ClickCrumb(3);
    EXPECT_EQ(b.bar.GetState(), kNaviIdle);
    EXPECT_STREQ(b.bar.GetCurrentPath(), "/home/ann/docs");
    EXPECT_FALSE(b.bar.SetPath("/elsewhere"));
    EXPECT_STREQ(b.bar.GetCurrentPath(), "/home/ann/docs");
    EXPECT_EQ(p.asked.back(), "/elsewhere");
    EXPECT_TRUE(b.Reported().empty());
}

TEST(NavigationBar, WithoutAProviderPathsGoToTheOwner)
{
    sBar b;
    ASSERT_TRUE(b.bar.SetPath("/srv/data"));
    EXPECT_EQ(b.bar.GetState(), kNaviListing);
    b.r.Pump();
    EXPECT_EQ(b.Reported(), std::vector<std::string>{"7"});
    // Stop without a provider is reported and does not end the listing.
    b.Click(b.bar.stopBar.FindButton(kNaviStopButton));
    EXPECT_EQ(b.Reported(), std::vector<std::string>{"11"});
    EXPECT_EQ(b.bar.GetState(), kNaviListing);
}

TEST(NavigationBar, PathBoxOffersTheHistoryAndEscapeReturns)
{
    sBar b;
    cRecordingProvider p;
    b.bar.SetProvider(&p);
    for (const char* v : {"/a", "/b", "/a"})
        b.bar.SetCurrentPath(v);
    // A press on the bar beside the buttons opens the path box.
    i32 rc[4];
    ASSERT_TRUE(b.r.root.GetDescendantRect(&b.bar, rc));
    b.r.root.DispatchMouseButton(rc[2] - 60, 10, 1, true, false, false);
    b.r.root.DispatchMouseButton(rc[2] - 60, 10, 1, false, false, false);
    b.r.Pump();
    EXPECT_EQ(b.bar.GetState(), kNaviEditing);
    EXPECT_FALSE(b.bar.progress.IsVisible());
    EXPECT_TRUE(b.bar.pathBox.IsVisible());
    EXPECT_STREQ(b.bar.pathBox.GetItemText(0), "/a");
    EXPECT_STREQ(b.bar.pathBox.GetItemText(1), "/b");
    EXPECT_FALSE(b.bar.pathBox.HasItem(2));
    EXPECT_STREQ(b.bar.pathBox.GetText(), "/a");
    EXPECT_TRUE(b.bar.pathBox.edit.HasFocus());
    // The first Escape drops the edit field's selection of its text.
    b.Key(kKeyEscape);
    b.Key(kKeyEscape);
    EXPECT_EQ(b.bar.GetState(), kNaviIdle);
    EXPECT_STREQ(b.bar.GetCurrentPath(), "/a");
    EXPECT_TRUE(b.bar.progress.IsVisible());

    // The root button opens it too; a typed path is normalised and listed
    // without a name to select.
    b.ClickCrumb(0);
    EXPECT_EQ(b.bar.GetState(), kNaviEditing);
    b.r.root.DispatchKeyDown('A', false, true, false);
    b.Type("/x//y/");
    b.Key(kKeyEnter);
    EXPECT_EQ(b.bar.GetState(), kNaviListing);
    b.Settle(p);
    EXPECT_EQ(p.listed, "/x//y/");
    EXPECT_STREQ(b.bar.GetCurrentPath(), "/x//y/");
    EXPECT_EQ(p.selected, "(null)");
}

namespace {

// Lists until it is asked to stop (at most 30 s).
class cEndlessProvider : public cNavigationProvider {
public:
    int sawStop = 0;
    ~cEndlessProvider() override { StopAndWait(); }
    bool CanList(const char*) override { return true; }
    i32 List(const char*, const char*) override
    {
        for (int i = 0; i < 30000 && !IsStopRequested(); ++i)
            SleepMs(1);
        sawStop = IsStopRequested() ? 1 : 0;
        return 1;
    }
};

} // namespace

TEST(NavigationBar, StopEndsAListingThatPollsAndDestructionWaits)
{
    sBar b;
    {
        cEndlessProvider p;
        b.bar.SetProvider(&p);
        ASSERT_TRUE(b.bar.SetPath("/"));
        EXPECT_FALSE(b.bar.SetPath("/")); // its job still runs
        b.Click(b.bar.stopBar.FindButton(kNaviStopButton));
        b.Settle(p);
        EXPECT_EQ(p.sawStop, 1);
        EXPECT_EQ(b.Reported(), std::vector<std::string>{"7"});
        // Destroyed mid-listing: it stops its job and waits for its end.
        b.bar.QueueSentAction(new cChildElement::cSentChildAction(kNaviActionIdle));
        b.r.Pump();
        ASSERT_TRUE(b.bar.SetPath("/"));
        EXPECT_TRUE(p.IsRunning());
    }
    b.bar.SetProvider(nullptr);
    b.r.Pump();
    b.r.Pump();
}

namespace {

// Records the progress values sent to it instead of showing them.
class cProgressRecorder : public cNavigationChild {
public:
    std::vector<double> values;
    bool HandleAction(cChildElement* sender, cChildAction* a) override
    {
        if (sender == this && a && a->code == kNaviActionProgress) {
            values.push_back(static_cast<cNaviFakeProgressRecvAction*>(a)->value);
            return true;
        }
        return cNavigationChild::HandleAction(sender, a);
    }
};

} // namespace

TEST(NavigationTicker, CurveByTicks)
{
    sFakeRoot r(400, 100);
    cProgressRecorder bar;
    r.root.AddChild(&bar, 0, 0, -1, kNaviHeight);
    // Ticked by hand: the thread is not started.
    cFakeNavigationProgressJob t;
    EXPECT_FALSE(t.Tick()); // parked
    t.element = &bar;
    t.ticks = 0;
    for (int i = 1; i <= 5; ++i)
        EXPECT_TRUE(t.Tick());
    r.window.Pump(&r.root);
    EXPECT_TRUE(bar.values.empty()); // nothing before the sixth tick
    for (int i = 6; i <= 40; ++i)
        t.Tick();
    r.window.Pump(&r.root);
    ASSERT_EQ(bar.values.size(), 35u);
    EXPECT_EQ(bar.values[0], 0.0);
    EXPECT_DOUBLE_EQ(bar.values[20], 0.5); // the 26th tick, t = 1.25
    for (size_t i = 1; i < bar.values.size(); ++i) {
        EXPECT_GT(bar.values[i], bar.values[i - 1]);
        EXPECT_LT(bar.values[i], 1.0);
    }
    // Finish parks the curve and sends 1.0.
    bar.values.clear();
    t.Finish();
    EXPECT_FALSE(t.Tick());
    r.window.Pump(&r.root);
    EXPECT_EQ(bar.values, std::vector<double>{1.0});
    r.root.RemoveChild(&bar);
}

TEST(NavigationTicker, ThreadSendsTheFirstValueAndStops)
{
    sFakeRoot r(400, 100);
    cProgressRecorder bar;
    r.root.AddChild(&bar, 0, 0, -1, kNaviHeight);
    {
        cFakeNavigationProgressJob t;
        t.Begin(&bar);
        // Generous bound: the first value comes after six ticks (1.2 s).
        for (int i = 0; i < 200 && bar.values.empty(); ++i)
            if (r.window.WaitForNotification(100))
                r.window.Pump(&r.root);
        ASSERT_FALSE(bar.values.empty());
        EXPECT_EQ(bar.values[0], 0.0);
        t.Finish();
        EXPECT_LT(t.GetTicks(), 0);
        // Ends at once when destroyed.
    }
    r.window.Pump(&r.root);
    EXPECT_EQ(bar.values.back(), 1.0);
    r.root.RemoveChild(&bar);
}

// ---- the folder lister ---------------------------------------------------------

namespace {

struct sTempTree {
    std::string dir;
    sTempTree()
    {
        char tmpl[] = "/tmp/kvtest-navi.XXXXXX";
        dir = mkdtemp(tmpl);
        mkdir((dir + "/sub").c_str(), 0755);
        for (const char* f : {"one.txt", ".hidden"})
            if (FILE* fp = fopen((dir + "/" + f).c_str(), "w"))
                fclose(fp);
        mkfifo((dir + "/pipe").c_str(), 0644);
    }
    ~sTempTree() { (void)!system(("rm -rf '" + dir + "'").c_str()); }
};

} // namespace

TEST(FileChooseListFolder, CanList)
{
    sTempTree t;
    cFileChooseListFolder l;
    struct Case {
        std::string path;
        bool ok;
    } cases[] = {
        {"", true},
        {t.dir, true},
        {t.dir + "/sub", true},
        {"Q:", true},
        {"q:", true},
        {t.dir + "/one.txt", false},
        {t.dir + "/missing", false},
        {"Q:x", false},
        {"1:", false},
        {":", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(l.CanList(c.path.c_str()), c.ok) << c.path;
    EXPECT_TRUE(l.CanList(nullptr));
}

TEST(FileChooseListFolder, ListsFoldersPlacesAndFailures)
{
    sTempTree t;
    cFileChooseListFolder l;
    ASSERT_EQ(l.List(t.dir.c_str(), "sub"), 0);
    EXPECT_STREQ(l.listing.folder.Get(), t.dir.c_str());
    EXPECT_STREQ(l.preselect.Get(), "sub");
    std::vector<std::string> names;
    for (i32 i = 0; i < l.listing.GetCount(); ++i)
        names.push_back(l.listing.GetEntry(i)->name.Get());
    std::sort(names.begin(), names.end());
    // The pipe is neither a file nor a folder.
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "one.txt", "sub"}));

    // A drive form can be asked for but fails: no entries and no folder
    // left over from the listing before.
    EXPECT_EQ(l.List("Q:", nullptr), 1);
    EXPECT_EQ(l.listing.GetCount(), 0);
    EXPECT_EQ(l.listing.folder.Get(), nullptr);
    EXPECT_EQ(l.preselect.Get(), nullptr);

    // The places: no folder, the home folder first.
    const char* home = getenv("HOME");
    ASSERT_EQ(l.List("", nullptr), 0);
    EXPECT_EQ(l.listing.folder.Get(), nullptr);
    ASSERT_GT(l.listing.GetCount(), 0);
    if (home && *home) {
        EXPECT_STREQ(l.listing.GetEntry(0)->name.Get(), home);
    }
    EXPECT_EQ(l.listing.GetEntry(0)->kind, (u32)kDirEntryPlace);
}
