// Shared pieces of the X tests: the library started once on the test's
// X server (the test thread is the GUI thread), a second connection that
// plays the user and other clients (XTest input, property reads, forged
// messages), an event pump with a time limit, and a root element that
// logs what reaches it.
#ifndef KV_TESTS_GUI_X_X11_XFIXTURE_H
#define KV_TESTS_GUI_X_X11_XFIXTURE_H

#include "gui/x/runapp.h"
#include "gui/x/xdisplay.h"
#include "gui/x/xtranslator.h"
#include "gui/x/xwnd.h"
#include "widgets/element.h"

#include <X11/Xlib.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kvx {

// The maker started on the test's display (once); null without a display.
cWindowMaker* Maker();
// The process display (the GUI thread's).
Display* Gui();
// The other client's connection.
Display* Peer();

// Dispatches events until done() holds or ms pass; answers done().
bool PumpUntil(const std::function<bool()>& done, int ms = 3000);
// Dispatches whatever arrives within ms.
void PumpFor(int ms);
// Makes sure the server has seen and answered everything both
// connections sent, then dispatches what arrived.
void Settle();

// Every line a log root wrote, guarded for workers.
class cLog {
public:
    void Add(const std::string& line);
    std::vector<std::string> Lines();
    bool Has(const std::string& line);
    void Clear();
    size_t Count();

private:
    std::mutex lock;
    std::vector<std::string> lines;
};

// A root that logs its slots ("button 10 20 1 down", "key 0x41 0 0 0",
// "char 0x61", "alt", "move X Y", "wheel X Y up", "focus in", "size W H",
// "paint X Y W H", "leave", "action CODE", "created").
class cLogRoot : public cChildElement {
public:
    cLog* log;
    std::atomic<bool> canClose{true};
    i32 endOnCreate = -2;
    i32 paints = 0;

    explicit cLogRoot(cLog* l) : log(l) {}

    void DispatchMouseButton(i32 x, i32 y, i32 button, bool down, bool ctrl, bool shift) override;
    void DispatchLButtonDown(i32 x, i32 y, i32 n, u8 ctrl, u8 shift) override;
    void DispatchMouseMove(i32 x, i32 y) override;
    bool DispatchMouseWheel(i32 x, i32 y, bool up, bool ctrl, i32 count) override;
    bool DispatchKeyDown(u32 key, bool shift, bool ctrl, bool alt) override;
    bool DispatchChar(u16 unit, bool shift, bool ctrl, bool alt) override;
    bool HandleAltKey() override;
    void OnActivate() override;
    void OnDeactivate() override;
    void SetHoverElement(cChildElement* element) override;
    void Resize(i32 w, i32 h, bool force) override;
    void Paint(cCanvas* canvas) override;
    bool HandleAction(cChildElement* sender, cChildAction* action) override;
    bool OnCreated() override;
    bool CanClose() override { return canClose; }
};

// A top-level window of a log root at (x, y), mapped and painted once.
struct sShownWindow {
    cLog log;
    cXTranslator translator;
    cLogRoot* root;
    sShownWindow(i32 x, i32 y, i32 w, i32 h, bool resizable = false, const char* title = "kv test");
    Window id() const { return translator.window; }
};

// XTest input on the peer connection.
void FakeKey(unsigned long keysym, bool down);
void TapKey(unsigned long keysym, const std::vector<unsigned long>& modifiers = {});
void FakeMotion(i32 rootX, i32 rootY);
void FakeButton(unsigned button, bool down);
void FocusWindow(Window w);

// A ClientMessage (format 32) from the peer connection.
void SendPeerMessage(Window w, Atom type, long l0, long l1, long l2);
// A window-manager close request from the peer.
void SendDeleteWindow(Window w);

// Runs a program (no shell) and answers its exit status; stdout into out.
int RunProgram(const std::vector<std::string>& argv, std::string* out, const std::string& input = "",
               int timeoutMs = 10000);

} // namespace kvx

#endif
