// kvtool ui msgbox, progress, scroll, menu and toolbar: the toolkit's
// message boxes, progress forms (bars), scrollable element (scroll bars),
// popup menu and tool bar on forms that print "window 0xID", their layout, "ready", one line
// per event and last "result N", for scripts that drive them with real
// input.
#include "ui.h"

#include "command.h"
#include "gui/x/xwnd.h"
#include "widgets/button.h"
#include "widgets/form.h"
#include "widgets/messagebox.h"
#include "widgets/popupmenu.h"
#include "widgets/progressform.h"
#include "widgets/scrollable.h"
#include "widgets/toolbar.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The host form posts this code to itself. HandleAction also tests that the sender is the form, so
// the same number coming from a child element does not start the job.
enum : u32 { kActionHostRun = 120 };

// Prints nothing while the element has no root window, so it is called from OnCreated or from an
// observer, once the form is up.
void LogWindow(cChildElement* root)
{
    if (cXWnd* w = root->GetRootWindow())
        UiLog("window 0x%lX", (unsigned long)w->window);
}

// Prints x, y, width and height relative to root. A null or hidden element gives no line at all,
// so callers can pass the result of FindButton unchecked, and a script can read a missing line as
// "not shown".
void LogLayout(cChildElement* root, cChildElement* e, const char* name)
{
    i32 r[4];
    if (e && e->IsShown() && root->GetDescendantRect(e, r))
        UiLog("layout %s %d %d %d %d", name, r[0], r[1], r[2], r[3]);
}

// A form that runs job on the GUI thread once it has painted (as a click
// handler would) and ends with its answer.
class cUiHostForm : public cCustomForm {
public:
    // May stay empty: the scroll and toolbar forms set no job and stay open until they are closed.
    // Its return value becomes the modal result.
    std::function<i32(cUiHostForm*)> job;
    // Called at the end of this class's OnCreated. Subclasses that override OnCreated and go
    // straight to cCustomForm bypass it.
    std::function<void(cUiHostForm*)> created;
    // Latched by the first Paint, so that later repaints neither print "ready" again nor post the
    // job a second time.
    bool painted = false;
    // Set when the job opens the form under test. That form prints its own "ready", and one from
    // the host would let a script send input too early.
    bool quietReady = false;

    bool OnCreated() override
    {
        bool ok = cCustomForm::OnCreated();
        if (created)
            created(this);
        return ok;
    }
    // The job is posted, not called here, because it runs a modal dialog of its own and would
    // otherwise keep this Paint from returning until that dialog closed.
    void Paint(cCanvas* canvas) override
    {
        cCustomForm::Paint(canvas);
        if (!painted) {
            painted = true;
            if (!quietReady)
                UiLog("ready");
            if (job)
                PostCode(kActionHostRun);
        }
    }
    bool HandleAction(cChildElement* sender, cChildAction* action) override
    {
        // The code is posted only when job is set, so job can be called here without a test. The
        // call returns once the nested dialog is done, and its answer then ends the host.
        if (sender == this && action && action->code == kActionHostRun) {
            EndModal(job(this));
            return true;
        }
        return cCustomForm::HandleAction(sender, action);
    }
    // Cancelling the host counts as the answer 0, the same as a job that returns 0.
    bool OnCancel() override
    {
        EndModal(0);
        return true;
    }
};

// ---- msgbox -------------------------------------------------------------------

void MessageObserver(cMessageForm* form, i32 event)
{
    // Event 0 comes with the form laid out, so positions can be printed. Any other event is taken
    // as the moment the box is ready for input.
    if (event == 0) {
        LogWindow(form);
        // Indexed by button id. Ids start at 1, so slot 0 is only a filler.
        static const char* const names[3] = {nullptr, "yes", "no"};
        // Only the yes/no set has two meanings to tell apart; with any other button set, whichever
        // button is found is logged as "ok".
        for (i32 id = 1; id <= 2; ++id)
            if (cButtonChild* b = form->buttonBar.FindButton(id))
                LogLayout(form, b, form->buttons == kMessageButtonsYesNo ? names[id] : "ok");
        LogLayout(form, &form->iconLabel, "icon");
        // Text lines are numbered from 0 in list order, so a message of two lines gives "line0"
        // and "line1".
        int n = 0;
        for (cListItem* it = form->lines.first; it; it = it->next, ++n) {
            std::string name = "line" + std::to_string(n);
            LogLayout(form, &static_cast<cMessageForm::cStrTokenItem*>(it)->label, name.c_str());
        }
        UiLog("caption %s", form->caption ? form->caption : "");
    } else {
        UiLog("ready");
    }
}

int RunMsgBox(const std::vector<std::string>& args)
{
    // Three arguments are the subcommand, the kind and the text; six add "--parent" and the two
    // numbers of the parent's size.
    if (args.size() != 3 && args.size() != 6)
        return kvUsage("ui");
    const std::string kind = args[1];
    // The five toolkit calls share this signature, so one pointer picks the box and both ways of
    // running below use it. It stays null for an unknown kind.
    bool (*entry)(cChildElement*, const char*, const char*) = nullptr;
    if (kind == "info")
        entry = ShowInfo;
    else if (kind == "warn")
        entry = ShowWarning;
    else if (kind == "error")
        entry = ShowError;
    else if (kind == "yesno")
        entry = AskYesNo;
    else if (kind == "warnyesno")
        entry = AskWarningYesNo;
    if (!entry)
        return kvUsage("ui");
    // "\n" in the argument stands for a line break.
    std::string text;
    // Turns the two characters backslash and n into one newline: the four characters a\nb become
    // three. A backslash before another character, or at the very end, is copied as it is.
    for (size_t i = 0; i < args[2].size(); ++i) {
        if (args[2][i] == '\\' && i + 1 < args[2].size() && args[2][i + 1] == 'n') {
            text += '\n';
            ++i;
        } else {
            text += args[2][i];
        }
    }
    // Filled only in the form with "--parent"; the other form returns before they are used.
    int w = 0, h = 0;
    if (args.size() == 6) {
        if (args[3] != "--parent" || !UiParseSize(args, 4, w, h))
            return kvUsage("ui");
    } else {
        // A parent without a window: nothing is shown.
        cChildElement parent;
        UiLog("result %d", entry(&parent, text.c_str(), nullptr) ? 1 : 0);
        return 0;
    }
    // The observer is static, so it has to be set before the job opens the box; otherwise the
    // box's layout and "ready" would go unprinted.
    cMessageForm::observer = MessageObserver;
    cUiHostForm* host = new cUiHostForm;
    host->quietReady = true;
    // Labelled "parent" so that a script can tell the host's window from the "window" line of the
    // message box.
    host->created = [](cUiHostForm* f) {
        if (cXWnd* root = f->GetRootWindow())
            UiLog("parent 0x%lX", (unsigned long)root->window);
    };
    // The entry pointer and the text are captured by value, so the job does not depend on locals
    // of this function.
    host->job = [entry, text](cUiHostForm* f) { return entry(f, text.c_str(), nullptr) ? 1 : 0; };
    return RunUiForm(host, "kvtool msgbox", w, h, false);
}

// ---- progress -----------------------------------------------------------------

// The worker reports the listed percents ms apart; it sees a stop only in
// a report's answer, so a stopped form stays until that report.
template <class Base>
class cUiProgressForm : public Base {
public:
    // Set these before the form runs, since the worker reads them without a lock.
    std::vector<double> percents;
    int ms = 600;
    // When true, the worker announces stage 1 before its first report; the stage's name is set on
    // the form beforehand.
    bool stage = false;
    bool painted = false;
    // The last status line printed. Both the worker, through OnProgress, and the form's OnCreated
    // compare and update it, hence statusLock.
    std::string lastStatus;
    std::mutex statusLock;

    // The worker calls this class's overrides and uses its members, so it has to be stopped here.
    // Once this body ends, the members are destroyed and virtual calls reach only Base.
    ~cUiProgressForm() override { this->cJob::Stop(cJob::kDefaultStopTimeoutMs); }

    // The worker's body. It sleeps before each report, so "0 50 100" at 600 ms takes about 1.8
    // seconds. The result is 2 when a report is answered with a stop and 0 when the list runs out;
    // an empty list ends at once.
    i32 Run() override
    {
        if (stage)
            this->OnStage(1);
        for (double p : percents) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            // A false answer is the request to stop. The remaining percents are dropped.
            if (!this->OnProgress(p)) {
                UiLog("worker stopped");
                return 2;
            }
        }
        UiLog("worker done");
        return 0;
    }
    // Prints the status text only when it differs from the last one printed, so repeated reports
    // with the same text give one line. The text is first copied out of the label, then compared
    // and logged under statusLock, which keeps the printed order in step with lastStatus.
    void LogStatus()
    {
        _guardchar<char> t;
        this->statusLine.CopyTextLocked(t);
        std::lock_guard<std::mutex> g(statusLock);
        // A null text counts as empty. As lastStatus starts empty too, a form without a status
        // prints nothing at first.
        std::string s = t.text ? t.text : "";
        if (s != lastStatus) {
            lastStatus = s;
            UiLog("status: %s", s.c_str());
        }
    }
    bool OnProgress(double percent) override
    {
        // The base goes first, so that LogStatus sees the text this report produced. Its answer is
        // handed on unchanged, as Run depends on it to stop.
        bool go = Base::OnProgress(percent);
        LogStatus();
        return go;
    }
    bool OnCreated() override
    {
        bool ok = Base::OnCreated();
        LogWindow(this);
        LogLayout(this, &this->progressBar, "bar");
        LogLayout(this, this->toolBar.FindButton(1), "stop");
        LogLayout(this, &this->statusLine, "status");
        LogStatus();
        return ok;
    }
    void Paint(cCanvas* canvas) override
    {
        Base::Paint(canvas);
        if (!painted) {
            painted = true;
            UiLog("ready");
        }
    }
    bool OnCancel() override
    {
        // Asked before the base handles the cancel, because that call may change whether the
        // worker runs.
        if (this->IsRunning())
            UiLog("stop asked");
        return Base::OnCancel();
    }
    bool CanClose() override
    {
        // The line says that a close was tried while the worker ran. The decision itself is the
        // base's.
        if (this->IsRunning())
            UiLog("close refused");
        return Base::CanClose();
    }
};

int RunProgress(const std::vector<std::string>& args)
{
    if (args.size() < 2)
        return kvUsage("ui");
    std::vector<double> percents;
    {
        // All percents come in one argument, split at white space, such as "10 50 100".
        std::istringstream in(args[1]);
        std::string word;
        while (in >> word) {
            char* end = nullptr;
            double v = strtod(word.c_str(), &end);
            // The whole word has to be a number: "50%" leaves the percent sign unread and is
            // refused.
            if (!*word.c_str() || *end)
                return kvUsage("ui");
            percents.push_back(v);
        }
    }
    int ms = 600;
    bool unknown = false;
    std::string stage;
    bool haveStage = false;
    for (size_t i = 2; i < args.size(); ++i) {
        // Without a following value the test fails and the option ends in the usage message
        // instead of reading past the list.
        if (args[i] == "--ms" && i + 1 < args.size()) {
            ms = atoi(args[++i].c_str());
            // The upper limit is ten minutes for each report.
            if (ms < 0 || ms > 600000)
                return kvUsage("ui");
        } else if (args[i] == "--unknown") {
            unknown = true;
        } else if (args[i] == "--stage" && i + 1 < args.size()) {
            stage = args[++i];
            // Kept apart from the name, so that an empty stage name still counts as given.
            haveStage = true;
        } else {
            return kvUsage("ui");
        }
    }
    cStdBasicProgressForm* form;
    // Takes auto because the two template instances are different types; what they share is the
    // conversion to cStdBasicProgressForm, which is all that form needs.
    auto setUp = [&](auto* f) {
        f->percents = percents;
        f->ms = ms;
        f->stage = haveStage;
        // The name has to be in place before the worker starts, as Run announces stage 1 first of
        // all.
        if (haveStage)
            f->SetStageName(1, stage.c_str());
        form = f;
    };
    if (unknown)
        setUp(new cUiProgressForm<cStdUnknownProgressForm>);
    else
        setUp(new cUiProgressForm<cStdBasicProgressForm>);
    cUiHostForm* host = new cUiHostForm;
    host->quietReady = true;
    // The progress form runs modally over the host, and what it returns becomes the host's result.
    host->job = [form](cUiHostForm* f) { return cStdBasicProgressForm::Run(f, form, "kvtool progress"); };
    return RunUiForm(host, "kvtool progress host", 200, 80, false);
}

// ---- scroll -------------------------------------------------------------------

// Content of a checker of 50-pixel squares, each square's colour from its
// place, with buttons at the top-left and the bottom-right corner.
class cUiScrollArea : public cScrollableElement {
public:
    cButtonChild first, last;
    // The scroll position last logged. Starting at 0, 0 means that nothing is printed until the
    // content really moves.
    i32 lastX = 0, lastY = 0;

    // Paints only the squares that touch the visible part. The start is rounded down to a multiple
    // of 50: with a scroll of 120 the first column is x = 100, drawn at -20, so the cut-off square
    // still shows its right part.
    void PaintScrolled(cCanvas* canvas) override
    {
        i32 v[4];
        GetLocalRect(v);
        const i32 sx = GetScrollX(), sy = GetScrollY();
        for (i32 y = (sy / 50) * 50; y < sy + v[3] && y < GetContentHeight(); y += 50)
            for (i32 x = (sx / 50) * 50; x < sx + v[2] && x < GetContentWidth(); x += 50) {
                // Squares with an odd column plus row share one colour. The others carry x and y
                // in their low two bytes: the square at 100, 100 is 0x406464. A screenshot thus
                // shows which part of the content is visible; along a row the values repeat after
                // 6400 pixels.
                u32 c = ((x / 50 + y / 50) & 1) ? 0xF0E0D0 : (u32)(0x400000 + (x % 256) * 0x100 + (y % 256));
                i32 r[4] = {x - sx, y - sy, 50, 50};
                canvas->FillRect(r, c, c);
            }
    }
    bool HandleAction(cChildElement* sender, cChildAction* action) override
    {
        // The base acts first, and the position is compared afterwards. Whatever action caused the
        // move, it is logged once, and actions that leave the position alone print nothing.
        bool handled = cScrollableElement::HandleAction(sender, action);
        if (GetScrollX() != lastX || GetScrollY() != lastY) {
            lastX = GetScrollX();
            lastY = GetScrollY();
            UiLog("scroll %d %d", lastX, lastY);
        }
        return handled;
    }
};

class cUiScrollForm : public cUiHostForm {
public:
    cUiScrollArea area;
    // Content size. It has to be set before the form is run, because OnCreate places the last
    // button from it.
    i32 cw = 0, ch = 0;

    void OnCreate() override
    {
        cCustomForm::OnCreate();
        Init();
        cPanelChild* panel = GetClientPanel();
        panel->AddChild(&area, 5, 5, -6, -6);
        area.AddChild(&area.first, 10, 10, 80, 24);
        area.first.SetCaption("First");
        // Keeps a 10-pixel margin to the far corner: content of 1000 by 800 puts the button at
        // 910, 766, ending at 990, 790. Content too small for that falls back to 10.
        area.AddChild(&area.last, cw > 100 ? cw - 90 : 10, ch > 40 ? ch - 34 : 10, 80, 24);
        area.last.SetCaption("Last");
        area.SetContentWidth(cw);
        area.SetContentHeight(ch);
        area.SetScrollSteps(20, 20);
    }
    bool OnCreated() override
    {
        bool ok = cCustomForm::OnCreated();
        LogWindow(this);
        LogLayout(this, &area, "area");
        // A scroll bar that is not shown prints no line, which tells a script that the content
        // fits in that direction.
        LogLayout(this, &area.hScroll, "hbar");
        LogLayout(this, &area.vScroll, "vbar");
        return ok;
    }
    bool HandleAction(cChildElement* sender, cChildAction* action) override
    {
        // Clicks end here, while a focus change further down is only logged and then passed on, so
        // the normal handling still sees it.
        if (action && action->code == kActionMain && (sender == &area.first || sender == &area.last)) {
            UiLog("click %s", sender == &area.first ? "first" : "last");
            return true;
        }
        if (action && action->code == kActionFocus && (sender == &area.first || sender == &area.last))
            UiLog("focus %s", sender == &area.first ? "first" : "last");
        return cUiHostForm::HandleAction(sender, action);
    }
};

int RunScroll(const std::vector<std::string>& args)
{
    int cw = 0, ch = 0;
    if (args.size() != 3 || !UiParseSize(args, 1, cw, ch))
        return kvUsage("ui");
    cUiScrollForm* form = new cUiScrollForm;
    form->cw = cw;
    form->ch = ch;
    return RunUiForm(form, "kvtool scroll", 320, 240, true);
}

// ---- menu ---------------------------------------------------------------------

int RunMenu(const std::vector<std::string>& args)
{
    if (args.size() < 2)
        return kvUsage("ui");
    // Shared, because the job is a std::function, which has to be copyable, and the items must
    // live as long as the job does.
    auto items = std::make_shared<tMenuItems>(kMenuItemsBudget);
    i32 id = 1;
    // A "-" makes no item of its own but marks the next one. "Open - Close" gives item 1 and item
    // 2 with a separator above it; several dashes in a row count as one, and a trailing dash has
    // no effect.
    bool separator = false;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "-") {
            separator = true;
            continue;
        }
        sMenuItem* item = items->FindOrInsert(id++);
        if (!item)
            return kvFail("out of memory");
        item->text.Assign(args[i].c_str());
        item->separator = separator ? 1 : 0;
        separator = false;
    }
    cUiHostForm* host = new cUiHostForm;
    host->created = [](cUiHostForm* f) { LogWindow(f); };
    // The menu opens 20 pixels inside the form's client area, as on a
    // right click there.
    host->job = [items](cUiHostForm* f) {
        i32 at[2] = {0, 0};
        f->GetClientPanel()->GetScreenOrigin(at);
        i32 size[2] = {0, 0};
        // The measuring serves only the log. If it fails, the layout lines are left out and the
        // menu still opens.
        if (cPopupMaster::Measure(f, items.get(), nullptr, size, nullptr)) {
            // Place holds x, y and height, the height with 2 pixels for the frame. If the screen
            // size is unknown, this unfitted position is what gets printed.
            i32 screen[2] = {0, 0}, place[3] = {at[0] + 20, at[1] + 20, size[1] + 2};
            if (f->GetScreenSize(screen))
                cPopupMaster::FitToScreen(at[0] + 20, at[1] + 20, size[0], size[1] + 2, screen[0], screen[1], place);
            UiLog("menu %d %d %d %d", place[0], place[1], size[0], place[2]);
            // The rows in the menu window: a frame pixel, 3 pixels per
            // separator, each row the text height + 7.
            i32 y = 1;
            // Follows the rows downwards. With a text height of 13, the first row is at y 1 and 20
            // high, and the next is at 21, or at 24 if it has a separator.
            for (auto* n = items->First(); n; n = items->Next(n)) {
                i32 text[2] = {0, 0};
                // A row without text, or one that cannot be measured, prints nothing and does not
                // move y.
                if (!n->value.text.text || !f->MeasureText(n->value.text.text, text, f->GetDefaultFont()))
                    continue;
                if (n->value.separator)
                    y += 3;
                UiLog("layout item%d 1 %d %d %d", n->key, y, size[0] - 2, text[1] + 7);
                y += text[1] + 7;
            }
        }
        // The menu gets the requested point, not the fitted one computed for the log. Its return
        // value is both printed and used as the form's result.
        i32 picked = cPopupMaster::Popup(f, items.get(), at[0] + 20, at[1] + 20, nullptr);
        UiLog("picked %d", picked);
        return picked;
    };
    return RunUiForm(host, "kvtool menu", 320, 240, false);
}

// ---- toolbar ------------------------------------------------------------------

class cUiToolBarForm : public cUiHostForm {
public:
    cToolBarChild bar;
    // Button count, overflow mode and bar width are read in OnCreate, so they have to be set
    // before the form is run.
    int count = 0;
    i32 mode = 0;
    i32 width = 0;

    void OnCreate() override
    {
        cCustomForm::OnCreate();
        Init();
        GetClientPanel()->AddChild(&bar, 10, 10, width, 26);
        bar.SetFrame(true);
        bar.SetOverflowMode(mode);
        for (int i = 0; i < count; ++i) {
            std::string caption = "B" + std::to_string(i);
            // The id equals the number in the caption, so "button 3" in the log is the button
            // labelled B3.
            bar.SetButton(i, caption.c_str(), -1);
        }
        // Done once, after the last button is added.
        bar.Relayout();
    }
    // Shows how the buttons are split: those in view get a layout line, and the keys of the
    // overflow menu follow in one line, such as "overflow 3 4". With nothing in the menu that line
    // is just "overflow", since each id brings its own leading space.
    void LogBar()
    {
        for (int i = 0; i < count; ++i) {
            std::string name = "b" + std::to_string(i);
            LogLayout(this, bar.FindButton(i), name.c_str());
        }
        LogLayout(this, &bar.overflowButton, "more");
        std::string ids;
        for (auto* n = bar.menuItems.First(); n; n = bar.menuItems.Next(n))
            ids += " " + std::to_string(n->key);
        UiLog("overflow%s", ids.c_str());
    }
    bool OnCreated() override
    {
        bool ok = cCustomForm::OnCreated();
        LogWindow(this);
        LogLayout(this, &bar, "bar");
        LogBar();
        return ok;
    }
    bool HandleAction(cChildElement* sender, cChildAction* action) override
    {
        // The code is tested before the cast, as only this kind of action carries a button id.
        if (sender == &bar && action && action->code == kActionToolButton) {
            UiLog("button %u", static_cast<cToolBarChild::cTbButtonAction*>(action)->id);
            return true;
        }
        if (sender == &bar && action && action->code == kActionToolBarPress) {
            UiLog("bar");
            return true;
        }
        return cUiHostForm::HandleAction(sender, action);
    }
};

int RunToolBar(const std::vector<std::string>& args)
{
    // The arguments are the button count (0 to 100), the overflow mode (0 to 2) and the bar width
    // (1 to 2000), in this order. Characters after a number are refused.
    long n = 0, mode = 0, width = 0;
    if (args.size() != 4)
        return kvUsage("ui");
    char* end = nullptr;
    n = strtol(args[1].c_str(), &end, 10);
    if (*end || n < 0 || n > 100)
        return kvUsage("ui");
    mode = strtol(args[2].c_str(), &end, 10);
    if (*end || mode < 0 || mode > 2)
        return kvUsage("ui");
    width = strtol(args[3].c_str(), &end, 10);
    if (*end || width < 1 || width > 2000)
        return kvUsage("ui");
    cUiToolBarForm* form = new cUiToolBarForm;
    form->count = (int)n;
    form->mode = (i32)mode;
    form->width = (i32)width;
    // The form is 40 pixels wider than the bar, which starts at x 10.
    return RunUiForm(form, "kvtool toolbar", (int)width + 40, 120, false);
}

} // namespace

// Needs at least one argument, as args[0] is read unchecked. An unknown name returns -1 rather
// than printing the usage text, which keeps it apart from a subcommand called with wrong
// arguments.
int RunUiBars(const std::vector<std::string>& args)
{
    const std::string& sub = args[0];
    if (sub == "msgbox")
        return RunMsgBox(args);
    if (sub == "progress")
        return RunProgress(args);
    if (sub == "scroll")
        return RunScroll(args);
    if (sub == "menu")
        return RunMenu(args);
    if (sub == "toolbar")
        return RunToolBar(args);
    return -1;
}
