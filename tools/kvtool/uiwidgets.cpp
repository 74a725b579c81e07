// kvtool ui gallery and ui buttons: forms of the toolkit's own elements for
// scripts that drive them with real input. Each prints "window 0xID", then
// "layout NAME X Y W H" (window coordinates) for every named element,
// "ready" after the first paint, one line per event and last "result N".
#include "ui.h"
#include "uiform.h"

#include "command.h"
#include "gui/x/xwnd.h"
#include "widgets/button.h"
#include "widgets/checkbox.h"
#include "widgets/form.h"
#include "widgets/hint.h"
#include "widgets/pictureelement.h"
#include "widgets/static.h"

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

namespace {

// A label whose hint is logged with its size when it shows.
class cHintedLabel : public cStaticElement {
public:
    // The base class goes first, since the hint can only be measured once its popup exists.
    void OnMouseEnter() override
    {
        cStaticElement::OnMouseEnter();
        LogHint();
    }
    void OnMouseMove(i32 x, i32 y) override
    {
        // A hint may also appear during a move. Remembering whether it was there before the base
        // call logs it once, when it appears, and not again on each further move.
        bool had = hintPopup != nullptr;
        cStaticElement::OnMouseMove(x, y);
        if (!had)
            LogHint();
    }
    // Prints nothing while there is no popup, so callers need not check.
    void LogHint()
    {
        if (hintPopup)
            UiLog("hint %d %d", hintPopup->GetWidth(), hintPopup->GetHeight());
    }
};

// A 64 x 48 picture: zone 1 (left half) blue, zone 2 (right half) orange,
// each with a white top band so that an upside-down picture shows.
void FillGalleryPicture(cPicture* p)
{
    for (u32 y = 0; y < p->GetHeight(); ++y)
        for (u32 x = 0; x < p->GetWidth(); ++x) {
            u32 c = x < 32 ? 0xFF2050C0u : 0xFFF08020u;
            if (y < 8)
                c = 0xFFFFFFFFu;
            // The pixels lie row by row, so in a picture 64 wide the pixel at x 32, y 8 has index
            // 544 and is the first orange one.
            p->GetPixels()[y * p->GetWidth() + x] = c;
        }
}

// Shows labels, a link, a panel and a picture with two zones, while a second thread keeps changing
// the text of label2. That thread runs from OnReady until the destructor stops it.
class cGalleryForm : public cUiWidgetForm {
public:
    cHintedLabel label0;
    cStaticElement label1;
    cStaticElement label2;
    cLinkElement link;
    cPanelChild panel;
    cPictureElement pict;
    std::thread worker;
    // Atomic because the destructor writes it while the worker thread reads it.
    std::atomic<bool> stop{false};

    ~cGalleryForm() override
    {
        // The flag must be set before the join, or the join would wait forever on the worker's
        // loop. The join must come before the members go, because the worker still uses label2. If
        // OnReady never ran there is no thread to join.
        stop = true;
        if (worker.joinable())
            worker.join();
    }

    void OnCreate() override
    {
        cCustomForm::OnCreate();
        Init();
        Place(&label0, "label0", 10, 10, 170, 20);
        label0.SetText("A label in a box", kLabelAlignLeft, false);
        label0.SetHint("A hint\non two lines", 0);
        Place(&label1, "label1", 10, 36, 170, 20);
        label1.SetTextMode(kLabelLine);
        label1.SetText("One line, disabled", kLabelAlignLeft, false);
        label1.Disable(false);
        Place(&label2, "label2", 10, 62, 170, 44);
        label2.SetTextMode(kLabelWrapped);
        label2.SetText("Wrapped lines, updated by a worker", kLabelAlignLeft, false);
        Place(&link, "link", 10, 112, 100, 18);
        link.SetText("A link", kLabelAlignLeft, false);
        Place(&panel, "panel", 190, 10, 150, 60);
        panel.SetText("Panel", -1, false);
        panel.SetColours(0xF8F0E8, 0xA08070);
        panel.SetCaptionHAlign(kPanelAlignLeft, false);
        panel.SetCaptionVAlign(kPanelAlignTop, false);
        panel.SetCaptionXOffset(6, false);
        panel.SetCaptionYOffset(4, false);
        Place(&pict, "pict", 190, 80, 64, 48);
        if (pict.CreatePicture(64, 48))
            FillGalleryPicture(pict.GetPicture());
        // The zones follow the colours of FillGalleryPicture: zone 1 covers x 0 to 31 and zone 2
        // covers x 32 to 63, both over the full height of 48. A change to the picture's size or
        // split has to be made in both places.
        pict.SetActiveZone(1, 0, 0, 32, 48);
        pict.SetActiveZone(2, 32, 0, 32, 48);
    }
    void OnReady() override
    {
        // Started here and not in OnCreate, so that label2 has been placed and given its first
        // text before the worker changes it.
        worker = std::thread([this] {
            for (int i = 1; !stop; ++i) {
                // The pause of about 200 ms is cut into 20 sleeps of 10 ms, so closing the form
                // waits for one short sleep and not for the whole pause.
                for (int t = 0; t < 20 && !stop; ++t)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                // The inner loop also ends on a stop, and then no further tick may be written.
                if (stop)
                    break;
                char buf[32];
                snprintf(buf, sizeof buf, "tick %d", i);
                label2.SetText(buf, kLabelAlignLeft, true);
                UiLog("text %s", buf);
            }
        });
    }
    bool HandleAction(cChildElement* sender, cChildAction* action) override
    {
        if (action && sender == &link && action->code == kActionMain) {
            UiLog("click link");
            return true;
        }
        // The action carries the number given to SetActiveZone, so a click in the orange half logs
        // "zone 2".
        if (action && sender == &pict && action->code == kActionActiveZone) {
            UiLog("zone %u", static_cast<cPictureElement::cActiveZoneAction*>(action)->zone);
            return true;
        }
        return cUiWidgetForm::HandleAction(sender, action);
    }
    bool OnOK() override
    {
        // The form ends with 1, whichever element has the focus.
        EndModal(1);
        return true;
    }
};

// A generic button that draws itself from its three flags: a face darker
// while pressed, lighter while hot, a focus frame, and its caption.
class cUiGenButton : public cGenButtonChild {
public:
    // Only the pointer is kept, so the text must outlive the button. The form assigns string
    // literals.
    const char* caption = "";
    void PaintContent(cCanvas* canvas) override
    {
        const i32 w = rect[2], h = rect[3];
        // The order of the tests sets the priority: disabled wins over pressed, and pressed wins
        // over hot.
        u32 face = !IsEnabled() ? 0xE0E0E0 : pressed ? 0xC8A890 : hot ? 0xFFF0E0 : 0xF4E4D8;
        u32 edge = IsEnabled() ? 0x806050 : 0xB0B0B0;
        i32 all[4] = {0, 0, w, h};
        canvas->FillRect(all, face, edge);
        if (hasFocus && IsEnabled()) {
            // The frame is inset by 2 on each side, so a button of 90 x 26 gets an inner box of 86
            // x 22. It is filled with the same face colour, so only its edge stands out.
            i32 inner[4] = {2, 2, w - 4, h - 4};
            canvas->FillRect(inner, face, 0xFF9933);
        }
        canvas->SetTextColours(IsEnabled() ? 0x404040 : 0x909090, face);
        // pressed counts as 0 or 1 here, which moves the caption down by one pixel while the
        // button is held.
        canvas->DrawTextInRectUtf8(2, 2 + pressed, w - 4, h - 4, 1, false, 3, 3, caption, -1, nullptr, false);
    }
};

// Holds three kinds of button, each once enabled and once disabled, so that a script can compare
// how both react to the same input.
class cButtonsForm : public cUiWidgetForm {
public:
    cButtonChild push, pushOff;
    cUiGenButton gen, genOff;
    cCheckBoxChild check, checkOff;

    void OnCreate() override
    {
        cCustomForm::OnCreate();
        Init();
        // Place returns the element with its own type, so the caption can be set in the same
        // statement.
        Place(&push, "push", 10, 10, 90, 26)->SetCaption("Push");
        push.SetCaptionAlignment(1, false);
        Place(&gen, "gen", 110, 10, 90, 26)->caption = "Generic";
        Place(&check, "check", 210, 13, 100, 20)->SetText("Check", kLabelAlignLeft, false);
        Place(&pushOff, "push_off", 10, 50, 90, 26)->SetCaption("Push");
        pushOff.SetCaptionAlignment(1, false);
        pushOff.Disable(false);
        Place(&genOff, "gen_off", 110, 50, 90, 26)->caption = "Generic";
        genOff.Disable(false);
        Place(&checkOff, "check_off", 210, 53, 100, 20)->SetText("Check", kLabelAlignLeft, false);
        checkOff.Disable(false);
    }
    bool HandleAction(cChildElement* sender, cChildAction* action) override
    {
        // Elements without a name are left to the base class, and both log lines below can rely on
        // the name.
        if (action && action->code == kActionMain && NameOf(sender)) {
            // The cast is valid because sender was just matched against the two check boxes.
            if (sender == &check || sender == &checkOff)
                UiLog("check %s %d", NameOf(sender), static_cast<cCheckBoxChild*>(sender)->IsChecked() ? 1 : 0);
            else
                UiLog("click %s", NameOf(sender));
            return true;
        }
        return cUiWidgetForm::HandleAction(sender, action);
    }
    // Enter belongs to a focused push or generic button; otherwise it ends
    // the form with 1.
    bool OnOK() override
    {
        // With no focus f is null and matches neither button, so IsEnabled is not called on it. A
        // focused check box does not hold Enter back, and the form ends.
        cChildElement* f = GetFocusedElement();
        if ((f == &push || f == &gen) && f->IsEnabled())
            return false;
        EndModal(1);
        return true;
    }
};

} // namespace

// Takes no options: the single argument is the form's own name. The form is created only after
// this check, so the usage path has nothing to free.
int RunUiGallery(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        return kvUsage("ui");
    return RunUiForm(new cGalleryForm, "kvtool gallery", 360, 240, false);
}

int RunUiButtons(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        return kvUsage("ui");
    return RunUiForm(new cButtonsForm, "kvtool buttons", 330, 160, false);
}
