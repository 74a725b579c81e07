// The form of the kvtool ui control commands: it names its elements,
// prints "window 0xID" and "layout NAME X Y W H" (window coordinates) for
// each named one, "ready" after the first paint, and logs focus changes.
#ifndef KVTOOL_UIFORM_H
#define KVTOOL_UIFORM_H

#include "ui.h"

#include "gui/x/xwnd.h"
#include "widgets/form.h"

#include <map>
#include <string>

// A form that names its elements and logs what reaches it: focus changes,
// and the events its subclasses recognise by sender.
class cUiWidgetForm : public cCustomForm {
public:
    std::map<const cChildElement*, std::string> names;
    bool painted = false;

    // Places child in the client panel and names it.
    template <class T>
    T* Place(T* child, const char* name, i32 x, i32 y, i32 w, i32 h)
    {
        GetClientPanel()->AddChild(child, x, y, w, h);
        if (name)
            names[child] = name;
        return child;
    }
    const char* NameOf(const cChildElement* e) const
    {
        auto it = names.find(e);
        return it == names.end() ? nullptr : it->second.c_str();
    }

    bool OnCreated() override
    {
        bool ok = cCustomForm::OnCreated();
        if (cXWnd* w = GetRootWindow())
            UiLog("window 0x%lX", (unsigned long)w->window);
        for (cChildElement* e = GetClientPanel()->GetFirstChild(); e; e = GetClientPanel()->GetNextChild(e)) {
            i32 r[4];
            if (NameOf(e) && GetDescendantRect(e, r))
                UiLog("layout %s %d %d %d %d", NameOf(e), r[0], r[1], r[2], r[3]);
        }
        return ok;
    }
    void Paint(cCanvas* canvas) override
    {
        cCustomForm::Paint(canvas);
        if (!painted) {
            painted = true;
            UiLog("ready");
            OnReady();
        }
    }
    virtual void OnReady() {}
    bool HandleAction(cChildElement* sender, cChildAction* action) override
    {
        if (action && action->code == kActionFocus && NameOf(sender)) {
            UiLog("focus %s", NameOf(sender));
            return true;
        }
        return cCustomForm::HandleAction(sender, action);
    }
    bool OnCancel() override
    {
        EndModal(0);
        return true;
    }
};

#endif
