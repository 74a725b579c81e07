// kvtool ui doc: a help document in the document viewer on a form, for
// scripts that scroll it and click its links with real input. Besides the
// ui lines it prints "page W H" and "zone \"REF\" L T R B" after each page
// draw (document coordinates), "scroll Y", "cursor 0|3", and "open URL" or
// "refused URL" for each link activated.
#include "ui.h"

#include "command.h"
#include "doc.h"

#include "base/desktopopen.h"
#include "documents/sidocloader.h"
#include "documents/viewer/sidocviewer.h"
#include "gui/x/xwnd.h"
#include "widgets/form.h"

#include <cstdlib>
#include <memory>

namespace {

// Each override lets cSiDocViewer do the work first and then compares its state with what was last
// seen, so a line is printed only on a change. ActivateLink is the exception: it logs before the
// base class acts.
class cUiDocViewer : public cSiDocViewer {
public:
    // False with --no-open: links are still logged, but the base class is not asked to open them.
    bool open = true;
    i32 lastScroll = 0;
    u32 lastCursor = 0;

    void PaintScrolled(cCanvas* canvas) override
    {
        // A page draw is recognised by a different page canvas or a different pageTop. Repaints
        // that change neither print nothing, which keeps the page and zone lines from repeating on
        // each paint.
        const cCanvas* before = page;
        const i32 topBefore = pageTop;
        cSiDocViewer::PaintScrolled(canvas);
        if (page && (page != before || pageTop != topBefore))
            LogPage();
    }
    void LogPage()
    {
        UiLog("page %d %d", documentWidth, documentHeight);
        // The map key is the address of the reference string held as an integer, hence the cast
        // back. Each key has a linked list of zones, so a link with several rectangles prints
        // several lines with the same REF.
        for (tLinkZones::Node* n = linkZones.First(); n; n = tLinkZones::Next(n))
            for (const sSiDocLinkZone* z = n->value.head; z; z = z->next)
                UiLog("zone \"%s\" %d %d %d %d", (const char*)(uintptr_t)n->key, z->left, z->top, z->right, z->bottom);
    }
    bool HandleAction(cChildElement* sender, cChildAction* action) override
    {
        bool handled = cSiDocViewer::HandleAction(sender, action);
        // Checked whether or not the base class handled the action, since the scroll position may
        // have moved either way.
        if (GetScrollY() != lastScroll) {
            lastScroll = GetScrollY();
            UiLog("scroll %d", lastScroll);
        }
        return handled;
    }
    void OnMouseMove(i32 x, i32 y) override
    {
        cSiDocViewer::OnMouseMove(x, y);
        if (cursorKind != lastCursor) {
            lastCursor = cursorKind;
            UiLog("cursor %u", lastCursor);
        }
    }
    bool ActivateLink(const char* reference) override
    {
        // A refused link returns false and never reaches the base class. A null reference is
        // printed as an empty string.
        if (!IsOpenableUrl(reference)) {
            UiLog("refused %s", reference ? reference : "");
            return false;
        }
        UiLog("open %s", reference);
        // With open false this returns true at once, so the link counts as handled.
        return !open || cSiDocViewer::ActivateLink(reference);
    }
};

class cUiDocForm : public cCustomForm {
public:
    cUiDocViewer viewer;
    // Not owned by the form. It points into the loader in RunUiDocCommand, which must outlive the
    // form.
    cSiDocBox* document = nullptr;
    u32 background = 0xFFFFFF;
    bool painted = false;

    void OnCreate() override
    {
        cCustomForm::OnCreate();
        Init();
        cPanelChild* panel = GetClientPanel();
        panel->AddChild(&viewer, 0, 0, -1, -1);
        viewer.SetDocument(document, background);
    }
    bool OnCreated() override
    {
        bool ok = cCustomForm::OnCreated();
        if (cXWnd* w = GetRootWindow())
            UiLog("window 0x%lX", (unsigned long)w->window);
        i32 r[4];
        if (GetDescendantRect(&viewer, r))
            UiLog("layout viewer %d %d %d %d", r[0], r[1], r[2], r[3]);
        return ok;
    }
    void Paint(cCanvas* canvas) override
    {
        cCustomForm::Paint(canvas);
        // Only the first paint prints "ready"; scripts can wait for that line before sending
        // input.
        if (!painted) {
            painted = true;
            UiLog("ready");
        }
    }
    bool OnCancel() override
    {
        EndModal(0);
        return true;
    }
};

int RunUiDocCommand(const std::vector<std::string>& args)
{
    // doc FILE LANG [W H] [--bg 0xBBGGRR] [--no-open]
    if (args.size() < 3)
        return kvUsage("ui");
    i32 language = 0;
    if (!ParseDocLanguage(args[2], language))
        return kvFail("LANG is a language code or id: " + args[2]);
    int w = 500, h = 400;
    u32 background = 0xFFFFFF;
    bool open = true;
    size_t at = 3;
    // W and H are read only as a pair directly after LANG. With "FILE LANG 640 480 --no-open" the
    // options start at index 5. A lone "640" skips this block and fails in the option loop.
    if (args.size() >= 5 && args[3].compare(0, 2, "--") != 0) {
        if (!UiParseSize(args, 3, w, h))
            return kvUsage("ui");
        at = 5;
    }
    for (; at < args.size(); ++at) {
        if (args[at] == "--no-open") {
            open = false;
        } else if (args[at] == "--bg" && at + 1 < args.size()) {
            char* end = nullptr;
            // Base 0 accepts 0x hexadecimal, a leading 0 for octal, and decimal. The empty string
            // is refused separately, as strtoul reads it as 0. Values above 0xFFFFFF are refused
            // too.
            unsigned long v = strtoul(args[at + 1].c_str(), &end, 0);
            if (args[at + 1].empty() || *end || v > 0xFFFFFF)
                return kvFail("--bg takes a colour 0xBBGGRR: " + args[at + 1]);
            background = (u32)v;
            ++at;
        } else {
            return kvUsage("ui");
        }
    }
    cSiDocLoader loader;
    if (!loader.LoadFile(args[1].c_str()))
        return kvFail(args[1] + ": " + loader.GetRefusal().Text());
    // root is null when the file loaded but has nothing for this language, which is reported apart
    // from a load failure.
    cSiDocContainer* root = loader.FindDocument(language);
    if (!root)
        return kvFail("the document has no body in language " + args[2]);
    // Allocated only after every check has passed, so no error return has to free it.
    cUiDocForm* form = new cUiDocForm;
    form->document = root;
    form->background = background;
    form->viewer.open = open;
    // The form goes with its window, before the loader that owns the boxes.
    return RunUiForm(form, "kvtool doc", w, h, true);
}

} // namespace

// RunUiDocCommand has internal linkage; this wrapper is the name other source files can link to.
int RunUiDoc(const std::vector<std::string>& args)
{
    return RunUiDocCommand(args);
}
