// kvtool ui newfolder: the new-folder name form over a small parent form,
// printing "window 0xID" for both windows, the form's layout, "ready", and
// last "name TEXT" and "result 1", or "result 0".
#include "ui.h"

#include "command.h"
#include "gui/x/xwnd.h"
#include "widgets/button.h"
#include "widgets/views/newfolder.h"

#include <functional>
#include <string>
#include <vector>

namespace {

enum : u32 { kActionChooseRun = 121 };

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

} // namespace

int RunUiChoose(const std::vector<std::string>& args)
{
    if (!args.empty() && args[0] == "newfolder")
        return RunNewFolder(args);
    return kvUsage("ui");
}
