// kvtool ui newfolder, ui choose folder and ui choose save|open: the
// new-folder name form, the folder chooser and the file chooser over a
// small parent form, printing "window 0xID" for every window, the layout,
// "ready", what the chooser lists and selects, and last "name TEXT" or
// "path P" (and "filter N") and "result 1", or "result 0".
#include "ui.h"

#include "command.h"
#include "gui/x/xwnd.h"
#include "widgets/button.h"
#include "widgets/messagebox.h"
#include "widgets/views/filechoose.h"
#include "widgets/views/folderchoose.h"
#include "widgets/views/newfolder.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Posted by the host to itself after its first paint and accepted only with the host as sender.
enum : u32 { kActionChooseRun = 121 };

typedef cTreeViewChild::cTreeViewItem tTreeItem;

void LogWindow(cChildElement* root)
{
    if (cXWnd* w = root->GetRootWindow())
        UiLog("window 0x%lX", (unsigned long)w->window);
}

// A null or hidden element prints nothing, so results of FindButton can be passed in directly.
// LogAnyLayout further down is the variant that prints hidden elements as well.
void LogLayout(cChildElement* root, cChildElement* e, const char* name)
{
    i32 r[4];
    if (e && e->IsShown() && root->GetDescendantRect(e, r))
        UiLog("layout %s %d %d %d %d", name, r[0], r[1], r[2], r[3]);
}

// The parent: once painted it runs job on the GUI thread, as a click
// handler would, and ends with its answer.
class cChooseHost : public cCustomForm {
public:
    // Has to be set before the form is run, because Paint posts the code without looking whether
    // there is a job.
    std::function<i32(cChooseHost*)> job;
    bool painted = false;

    // Prints "parent" instead of "window", so that a script does not take the host for the dialog
    // under test. The host prints no "ready" either, as that line belongs to the dialog.
    bool OnCreated() override
    {
        bool ok = cCustomForm::OnCreated();
        if (cXWnd* w = GetRootWindow())
            UiLog("parent 0x%lX", (unsigned long)w->window);
        return ok;
    }
    void Paint(cCanvas* canvas) override
    {
        cCustomForm::Paint(canvas);
        if (!painted) {
            // Set before posting, so the job starts once however often the host is repainted
            // behind the dialog.
            painted = true;
            PostCode(kActionChooseRun);
        }
    }
    bool HandleAction(cChildElement* sender, cChildAction* action) override
    {
        if (sender == this && action && action->code == kActionChooseRun) {
            // The job blocks in its modal dialog, and the host ends only when that has been
            // answered.
            EndModal(job(this));
            return true;
        }
        return cCustomForm::HandleAction(sender, action);
    }
};

void NewFolderObserver(cNewFolderNameReqForm* form, i32 event)
{
    // Event 0 reports the form as laid out; any other event means that it is ready for input.
    if (event != 0) {
        UiLog("ready");
        return;
    }
    LogWindow(form);
    LogLayout(form, &form->nameField, "edit");
    LogLayout(form, form->buttonBar.FindButton(1), "accept");
    LogLayout(form, form->buttonBar.FindButton(2), "cancel");
}

int RunNewFolder(const std::vector<std::string>& args)
{
    // The starting text is optional; without it the name field starts from an empty string.
    if (args.size() > 2)
        return kvUsage("ui");
    const std::string initial = args.size() == 2 ? args[1] : "";
    // Static, so it has to be set before the job opens the form.
    cNewFolderNameReqForm::observer = NewFolderObserver;
    cChooseHost* host = new cChooseHost;
    host->job = [initial](cChooseHost* f) {
        // Carries the text both ways: the starting name goes in, and after acceptance the name to
        // print is read from it. A cancelled form prints no name and gives 0.
        _guardchar<char> text(initial.c_str());
        if (!RequestNewFolderName(f, &text, nullptr))
            return 0;
        UiLog("name %s", text.Get() ? text.Get() : "");
        return 1;
    };
    return RunUiForm(host, "kvtool newfolder", 300, 200, false);
}

// ---- choose folder ------------------------------------------------------------

cFolderChooseDialog* g_chooser = nullptr;
// Set by "--log" for either chooser. It adds the lines on listing, selection and navigation state;
// the window and layout lines are printed without it.
bool g_chooseLog = false;

// Prints one "item" line for each visible row with its path and rectangle, then "end", so that a
// script knows when the list is complete.
void PrintTree(cTreeViewChild* view)
{
    // The layout observer is static and is called for any tree view. Calls for another tree,
    // before the chooser is known or after it has closed, are ignored.
    if (!g_chooser || view != &g_chooser->tree || !g_chooser->GetRootWindow())
        return;
    // Walks the tree depth first without recursion: to the first child if there is one, else to
    // the next sibling, else up until a parent has one. Climbing past the top level makes t null
    // and ends the loop.
    for (cTreeItem* t = view->items.first; t;) {
        tTreeItem* item = static_cast<tTreeItem*>(t);
        // Items inside a closed folder are still walked, but only those with a visible row are
        // printed.
        if (item->row && item->row->IsVisible()) {
            i32 r[4];
            if (g_chooser->GetDescendantRect(item->row, r)) {
                cFolderChooseDialog::tFolder* f = cFolderChooseDialog::FolderOf(item);
                const char* path = f && f->path.Get() ? f->path.Get() : "-";
                // The rectangle does not take scrolling into account, so the offset is taken off
                // here: a row at 500 with the tree scrolled by 480 is printed at 20.
                r[1] -= view->GetScrollY();
                r[0] -= view->GetScrollX();
                UiLog("item %s %d %d %d %d", path, r[0], r[1], r[2], r[3]);
            }
        }
        if (t->firstChild) {
            t = t->firstChild;
            continue;
        }
        while (t && !t->next)
            t = t->parent;
        if (t)
            t = t->next;
    }
    UiLog("end");
}

void ChooseObserver(cFolderChooseDialog* form, i32 event, cFolderChooseDialog::tFolder* folder, i32 count)
{
    // A dash stands for no folder or a folder without a path, so the line keeps its number of
    // fields.
    const char* path = folder && folder->path.Get() ? folder->path.Get() : "-";
    switch (event) {
    case 0:
        // Has to come before the PrintTree call below, which returns early while g_chooser is
        // null.
        g_chooser = form;
        LogWindow(form);
        LogLayout(form, &form->tree, "tree");
        LogLayout(form, &form->pathEdit, "edit");
        LogLayout(form, form->buttonBar.FindButton(1), "select");
        LogLayout(form, form->buttonBar.FindButton(2), "cancel");
        LogLayout(form, form->topBar.FindButton(1), "newfolder");
        PrintTree(&form->tree);
        break;
    case 1:
        UiLog("ready");
        break;
    case 2:
        if (g_chooseLog)
            UiLog("listed %s %d", path, count < 0 ? 0 : count);
        break;
    default:
        if (g_chooseLog)
            UiLog("selected %s", path);
        break;
    }
}

void MessageObserver(cMessageForm* form, i32 event)
{
    if (event == 0) {
        LogWindow(form);
        LogLayout(form, form->buttonBar.FindButton(1), "ok");
        // Only the first line of the message is printed, and an empty string if there is none.
        UiLog("message %s",
              form->lines.first ? static_cast<cMessageForm::cStrTokenItem*>(form->lines.first)->text.Get() : "");
    } else {
        UiLog("ready");
    }
}

int RunChooseFolder(const std::vector<std::string>& args)
{
    // The starting folder is required and comes right after "folder"; caption and switches follow
    // in any order.
    if (args.size() < 3 || args[1] != "folder")
        return kvUsage("ui");
    std::string initial = args[2], caption = "Choose folder";
    sFolderChooseOptions options = {1, 0, nullptr};
    // A flag rather than a test for empty text, so that an empty caption counts as given and a
    // second plain argument is refused.
    bool captionSet = false;
    for (size_t i = 3; i < args.size(); ++i) {
        if (args[i] == "--hidden")
            options.showHidden = 1;
        else if (args[i] == "--no-new")
            options.allowNewFolder = 0;
        else if (args[i] == "--log")
            g_chooseLog = true;
        else if (!captionSet && args[i].compare(0, 2, "--") != 0) {
            caption = args[i];
            captionSet = true;
        } else
            return kvUsage("ui");
    }
    // The chooser can open the name form and message boxes over itself, so their observers are set
    // as well and a script can drive those windows too.
    cNewFolderNameReqForm::observer = NewFolderObserver;
    cMessageForm::observer = MessageObserver;
    cFolderChooseDialog::observer = ChooseObserver;
    cTreeViewChild::layoutObserver = PrintTree;
    cChooseHost* host = new cChooseHost;
    // Mutable, because the dialog takes pointers to non-const data and captured copies would
    // otherwise be const.
    host->job = [initial, caption, options](cChooseHost* f) mutable {
        _guardchar<char> path(initial.c_str());
        bool ok = ShowFolderChooseDialog(f, caption.c_str(), &path, &options);
        // The dialog is gone at this point; clearing the pointer makes PrintTree ignore later
        // layout calls instead of following a stale address.
        g_chooser = nullptr;
        if (!ok)
            return 0;
        UiLog("path %s", path.Get() ? path.Get() : "");
        return 1;
    };
    return RunUiForm(host, "kvtool choose", 300, 200, false);
}


// ---- choose save | open ------------------------------------------------------

cFileChooseDialog* g_fileChooser = nullptr;

// Prints the place of an element even while it is hidden. The stop button needs this, as a script
// wants its position before a listing makes it appear.
void LogAnyLayout(cChildElement* root, cChildElement* e, const char* name)
{
    i32 r[4];
    if (e && root->GetDescendantRect(e, r))
        UiLog("layout %s %d %d %d %d", name, r[0], r[1], r[2], r[3]);
}

// The rows of the list that show, in window coordinates, and "end".
void PrintFileRows(cFileChooseDialog* d)
{
    cListViewChild& list = d->list;
    i32 at[4], local[4];
    // Gives the list's place in the window, needed to turn the rows' positions inside the list
    // into window coordinates.
    if (!d->GetDescendantRect(&list, at))
        return;
    list.GetLocalRect(local);
    // The lines are gathered under the list's item lock and printed after it is released, so that
    // no output is written while the lock is held.
    std::vector<std::string> lines;
    {
        cSafeCriticalSectionAccess hold(&list.itemLock);
        for (cListViewChild::tLayout::Node* n = list.layout.First(); n; n = cListViewChild::tLayout::Next(n)) {
            // The key is the row's top in the unscrolled content: key 400 with a scroll of 380
            // gives 21 inside the list.
            const i32 top = n->key - list.GetScrollY() + 1;
            // Leaves out rows that lie wholly above or below the view; a row that is partly
            // visible is still printed.
            if (top + n->value.height <= local[1] || top >= local[1] + local[3])
                continue;
            const char* name = list.GetCellText(n->value.rowId, 1);
            // The fields are row id, y in the window, height and name. The name comes last because
            // it may contain spaces.
            lines.push_back("row " + std::to_string(n->value.rowId) + " " + std::to_string(at[1] + top) + " " +
                            std::to_string(n->value.height) + " " + (name ? name : ""));
        }
    }
    for (const std::string& l : lines)
        UiLog("%s", l.c_str());
    UiLog("end");
}

// The meaning of value depends on the event: for event 2 it is the number printed after the
// folder, for a selection it is a row id.
void FileChooseObserver(cFileChooseDialog* d, i32 event, i32 value)
{
    switch (event) {
    case 0:
        // From here on NavigationStateObserver lets state changes through. Changes before this
        // found a null pointer and were dropped, which is why the current state is printed once
        // below.
        g_fileChooser = d;
        LogWindow(d);
        LogLayout(d, &d->list, "list");
        LogLayout(d, &d->nameField, "name");
        LogLayout(d, &d->filterBox, "filter");
        LogLayout(d, d->buttonBar.FindButton(kFileChooseOK), "ok");
        LogLayout(d, d->buttonBar.FindButton(kFileChooseCancel), "cancel");
        LogLayout(d, d->topBar.FindButton(kFileChooseHome), "home");
        LogLayout(d, d->topBar.FindButton(kFileChoosePlaces), "places");
        LogLayout(d, d->topBar.FindButton(kFileChooseNewFolder), "newfolder");
        LogAnyLayout(d, d->navigation.stopBar.FindButton(kNaviStopButton), "stop");
        // The first listing started before the window existed.
        if (g_chooseLog && d->navigation.GetState() != kNaviIdle)
            UiLog("state %u", d->navigation.GetState());
        break;
    case 1:
        UiLog("ready");
        break;
    case 2:
        if (g_chooseLog) {
            const char* folder = d->ListedFolder();
            UiLog("listed %s %d", folder ? folder : "", value);
            PrintFileRows(d);
        }
        break;
    default:
        if (g_chooseLog) {
            // A negative row means that nothing is selected and is printed as a dash.
            const char* name = value >= 0 ? d->list.GetCellText(value, 1) : nullptr;
            UiLog("selected %s", name ? name : "-");
        }
        break;
    }
}

// Static like the other observers, so it has to pick out the bar that belongs to the open chooser.
void NavigationStateObserver(cNavigationChild* bar, u32 state)
{
    if (g_chooseLog && g_fileChooser && bar == &g_fileChooser->navigation)
        UiLog("state %u", state);
}

// "TEXT:PATTERNS[:EXT]" into a filter; false without both parts.
bool ParseFilter(const std::string& spec, sFileFilter& f)
{
    // For "Images:*.png:png" the colons are at 6 and 12, so the pattern is the 5 characters from
    // 7. An empty description or nothing after the first colon is refused before f is touched.
    const size_t a = spec.find(':');
    if (a == std::string::npos || a == 0 || a + 1 >= spec.size())
        return false;
    const size_t b = spec.find(':', a + 1);
    f.description.Assign(spec.substr(0, a).c_str());
    f.pattern.Assign(spec.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1).c_str());
    // A missing or empty third part leaves the extension unset.
    if (b != std::string::npos && b + 1 < spec.size())
        f.extension.Assign(spec.substr(b + 1).c_str());
    return true;
}

int RunChooseFile(const std::vector<std::string>& args)
{
    // The caller has made sure that args[1] exists and is either "save" or "open".
    const bool save = args[1] == "save";
    size_t at = 2;
    std::string name, ext, start;
    // Saving takes name, extension and start folder before the options, opening only the start
    // folder. At is the index of the first option in either case.
    if (save) {
        if (args.size() < 5)
            return kvUsage("ui");
        name = args[2];
        ext = args[3];
        start = args[4];
        at = 5;
    } else {
        if (args.size() < 3)
            return kvUsage("ui");
        start = args[2];
        at = 3;
    }
    bool multi = false, hidden = false;
    std::vector<std::string> filters;
    for (size_t i = at; i < args.size(); ++i) {
        if (args[i] == "--log")
            g_chooseLog = true;
        else if (!save && args[i] == "--multi")
            multi = true;
        else if (!save && args[i] == "--hidden")
            hidden = true;
        else if (args[i] == "--filter" && i + 1 < args.size())
            filters.push_back(args[++i]);
        else
            return kvUsage("ui");
    }
    // Shared with the job, which passes it to the dialog and afterwards reads the answer from the
    // same object.
    auto options = std::make_shared<sFileChooseOptions>();
    // Saving without "--filter" gets one filter for all files, which carries the extension
    // argument; "-" means no extension. Given filters bring their own extensions, and opening
    // without any leaves the list empty.
    if (filters.empty() && save) {
        if (!options->filters.Alloc(1))
            return 1;
        options->filters.data[0].description.Assign("All files");
        options->filters.data[0].pattern.Assign("*");
        if (ext != "-")
            options->filters.data[0].extension.Assign(ext.c_str());
    } else if (!filters.empty()) {
        if (!options->filters.Alloc(filters.size()))
            return 1;
        for (size_t i = 0; i < filters.size(); ++i)
            if (!ParseFilter(filters[i], options->filters.data[i])) {
                fprintf(stderr, "kvtool: bad filter '%s' (TEXT:PATTERNS[:EXT])\n", filters[i].c_str());
                return 1;
            }
    }
    // Empty arguments are not assigned, so name and start folder stay unset in the options.
    if (save && !name.empty())
        options->name.Assign(name.c_str());
    if (!start.empty())
        options->startFolder.Assign(start.c_str());
    options->multipleSelection = multi ? 1 : 0;
    options->showHidden = hidden ? 1 : 0;

    cNewFolderNameReqForm::observer = NewFolderObserver;
    cMessageForm::observer = MessageObserver;
    cFileChooseDialog::observer = FileChooseObserver;
    cNavigationChild::stateObserver = NavigationStateObserver;
    cChooseHost* host = new cChooseHost;
    host->job = [options, save](cChooseHost* f) {
        bool ok = save ? ShowFileSaveDialog(f, "Save as", options.get()) : ShowFileOpenDialog(f, "Open", options.get());
        // Cleared as soon as the dialog returns, so that a late state change is not compared
        // against a form that is gone.
        g_fileChooser = nullptr;
        if (!ok)
            return 0;
        // The first chosen file is in name, and any others hang in a linked list behind it. A
        // script therefore gets one "path" line for each file, followed by the filter.
        UiLog("path %s", options->name.Get() ? options->name.Get() : "");
        for (sFileChoosePath* p = options->furtherFirst; p; p = p->next)
            UiLog("path %s", p->path.Get() ? p->path.Get() : "");
        UiLog("filter %lld", (long long)options->filterIndex);
        return 1;
    };
    return RunUiForm(host, "kvtool choose", 300, 200, false);
}

} // namespace

// Save and open are tested before the general "choose", which leads to the folder chooser and
// refuses any second word but "folder". A bare "choose" goes there too and gets the usage message.
int RunUiChoose(const std::vector<std::string>& args)
{
    if (!args.empty() && args[0] == "newfolder")
        return RunNewFolder(args);
    if (args.size() >= 2 && args[0] == "choose" && (args[1] == "save" || args[1] == "open"))
        return RunChooseFile(args);
    if (!args.empty() && args[0] == "choose")
        return RunChooseFolder(args);
    return kvUsage("ui");
}
