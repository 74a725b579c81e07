// Shared pieces of the widget tests: a root on the fake window with a
// font object, and an element that logs the hooks the dispatch calls.
#ifndef KV_TESTS_WIDGETS_WIDGETTEST_H
#define KV_TESTS_WIDGETS_WIDGETTEST_H

#include "fakewindow.h"

#include <string>
#include <vector>

// Logs its hooks as "NAME hook args".
class cHookLog : public cChildElement {
public:
    std::string name;
    std::vector<std::string>* log;
    bool wantsArrows = false;
    bool tabStopByDefault = false;

    cHookLog(const std::string& n, std::vector<std::string>* l) : name(n), log(l) {}
    void Note(const std::string& s) { log->push_back(name + " " + s); }
    void OnMouseButton(i32 x, i32 y, i32 b, bool down) override
    {
        Note("button " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(b) +
             (down ? " down" : " up"));
    }
    void OnMouseMove(i32 x, i32 y) override { Note("move " + std::to_string(x) + " " + std::to_string(y)); }
    bool OnMouseWheel(i32 x, i32 y, bool, bool, i32) override
    {
        Note("wheel " + std::to_string(x) + " " + std::to_string(y));
        return true;
    }
    void OnMouseEnter() override { Note("enter"); }
    void OnMouseLeave() override { Note("leave"); }
    void OnDoubleClick(i32 x, i32 y) override { Note("double " + std::to_string(x) + " " + std::to_string(y)); }
    void OnKey(u32 key, bool, bool, bool) override { Note("key " + std::to_string(key)); }
    void OnChar(u16 unit, bool, bool, bool) override { Note("char " + std::to_string(unit)); }
    void OnGotFocus(u8, u8) override { Note("got"); }
    void OnLostFocus(u8, u8) override { Note("lost"); }
    bool WantsArrowKeys() override { return wantsArrows; }
    bool HandleAction(cChildElement* sender, cChildAction* a) override
    {
        cHookLog* from = dynamic_cast<cHookLog*>(sender);
        Note("action " + std::to_string(a->code) + " from " + (from ? from->name : std::string("?")));
        return cChildElement::HandleAction(sender, a);
    }
};

// A root of w x h on a fake window at (100, 50) whose fonts exist.
struct sFakeRoot {
    cFakeFont font;
    cFakeWindow window;
    std::vector<std::string> log;
    cHookLog root{"root", &log};

    explicit sFakeRoot(i32 w = 400, i32 h = 300)
    {
        window.font = &font;
        root.AttachWindow(&window, 100, 50, w, h);
        root.OnCreated();
    }
    ~sFakeRoot() { root.window = nullptr; }
    // Delivers the posted actions.
    void Pump() { window.Pump(&root); }
};

#endif
