// kvtool ui newfolder and ui choose folder: the new-folder name form and
// the folder chooser over a small parent form, printing "window 0xID" for
// every window, the layout, "ready", the rows of the chooser's tree after
// each of its layouts, and last "name TEXT" or "path P" and "result 1", or
// "result 0".
#include "ui.h"

#include "command.h"
#include "gui/x/xwnd.h"
#include "widgets/button.h"
#include "widgets/messagebox.h"
#include "widgets/views/folderchoose.h"
#include "widgets/views/newfolder.h"

#include <functional>
#include <string>
#include <vector>

namespace {

enum : u32 { kActionChooseRun = 121 };

typedef cTreeViewChild::cTreeViewItem tTreeItem;

void LogWindow(cChildElement* root)
{
    if (cXWnd* w = root->GetRootWindow())
        UiLog("window 0x%lX", (unsigned long)w->window);
}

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
    std::function<i32(cChooseHost*)> job;
    bool painted = false;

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
            painted = true;
            PostCode(kActionChooseRun);
        }
    }
    bool HandleAction(cChildElement* sender, cChildAction* action) override
    {
        if (sender == this && action && action->code == kActionChooseRun) {
            EndModal(job(this));
            return true;
        }
        return cCustomForm::HandleAction(sender, action);
    }
};

void NewFolderObserver(cNewFolderNameReqForm* form, i32 event)
{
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
    if (args.size() > 2)
        return kvUsage("ui");
    const std::string initial = args.size() == 2 ? args[1] : "";
    cNewFolderNameReqForm::observer = NewFolderObserver;
    cChooseHost* host = new cChooseHost;
    host->job = [initial](cChooseHost* f) {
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
bool g_chooseLog = false;

void PrintTree(cTreeViewChild* view)
{
    if (!g_chooser || view != &g_chooser->tree || !g_chooser->GetRootWindow())
        return;
    for (cTreeItem* t = view->items.first; t;) {
        tTreeItem* item = static_cast<tTreeItem*>(t);
        if (item->row && item->row->IsVisible()) {
            i32 r[4];
            if (g_chooser->GetDescendantRect(item->row, r)) {
                cFolderChooseDialog::tFolder* f = cFolderChooseDialog::FolderOf(item);
                const char* path = f && f->path.Get() ? f->path.Get() : "-";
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
    const char* path = folder && folder->path.Get() ? folder->path.Get() : "-";
    switch (event) {
    case 0:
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
        UiLog("message %s", form->lines.first ? static_cast<cMessageForm::cStrTokenItem*>(form->lines.first)->text.Get()
                                              : "");
    } else {
        UiLog("ready");
    }
}

int RunChooseFolder(const std::vector<std::string>& args)
{
    if (args.size() < 3 || args[1] != "folder")
        return kvUsage("ui");
    std::string initial = args[2], caption = "Choose folder";
    sFolderChooseOptions options = {1, 0, nullptr};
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
    cNewFolderNameReqForm::observer = NewFolderObserver;
    cMessageForm::observer = MessageObserver;
    cFolderChooseDialog::observer = ChooseObserver;
    cTreeViewChild::layoutObserver = PrintTree;
    cChooseHost* host = new cChooseHost;
    host->job = [initial, caption, options](cChooseHost* f) mutable {
        _guardchar<char> path(initial.c_str());
        bool ok = ShowFolderChooseDialog(f, caption.c_str(), &path, &options);
        g_chooser = nullptr;
        if (!ok)
            return 0;
        UiLog("path %s", path.Get() ? path.Get() : "");
        return 1;
    };
    return RunUiForm(host, "kvtool choose", 300, 200, false);
}

} // namespace

int RunUiChoose(const std::vector<std::string>& args)
{
    if (!args.empty() && args[0] == "newfolder")
        return RunNewFolder(args);
    if (!args.empty() && args[0] == "choose")
        return RunChooseFolder(args);
    return kvUsage("ui");
}
