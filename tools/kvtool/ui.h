// kvtool ui: forms on the X display for scripts that drive them with real
// input. Every line goes out flushed at once: "window 0xID" when a window
// exists, "ready" after the first paint, one line per event, and last
// "result N". Only these commands open a display.
#ifndef KVTOOL_UI_H
#define KVTOOL_UI_H

#include "widgets/element.h"

#include <functional>
#include <string>
#include <thread>

// One line on stdout, flushed; safe from any thread.
void UiLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Action codes the ui commands' workers post.
enum : u32 {
    kUiActionPayload = 100,
    kUiActionDone = 101,
    kUiActionSent = 102,
};

// An action with a number.
class cUiPayloadAction : public cChildElement::cChildAction {
public:
    i32 value;
    cUiPayloadAction(u32 actionCode, i32 v) : cChildAction(actionCode), value(v) {}
};

// The probe: a root that logs what reaches it. Escape ends its window with
// escapeResult, Enter with 1. After its first paint it prints "ready" and
// runs onReady once (where the commands start their workers).
class cUiProbe : public cChildElement {
public:
    i32 escapeResult = 0;
    bool painted = false;
    bool quiet = false;
    u32 background = 0xF3E5DF;
    std::function<void(cUiProbe*)> onCreated;
    std::function<void(cUiProbe*)> onReady;
    std::function<void(cCanvas*)> paintScript;
    std::thread worker;

    ~cUiProbe() override;

    void DispatchMouseButton(i32 x, i32 y, i32 button, bool down, bool ctrl, bool shift) override;
    void DispatchMouseMove(i32 x, i32 y) override;
    bool DispatchMouseWheel(i32 x, i32 y, bool up, bool ctrl, i32 count) override;
    bool DispatchKeyDown(u32 key, bool shift, bool ctrl, bool alt) override;
    bool DispatchChar(u16 unit, bool shift, bool ctrl, bool alt) override;
    bool HandleAltKey() override;
    void OnActivate() override;
    void OnDeactivate() override;
    void Resize(i32 w, i32 h, bool force) override;
    void Paint(cCanvas* canvas) override;
    bool HandleAction(cChildElement* sender, cChildAction* action) override;
    bool OnCreated() override;

    // A log line unless the probe is quiet.
    void Say(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Starts fn on a worker thread (joined when the probe goes).
    void StartWorker(std::function<void()> fn);
};

// Opens the display (through the library start) and runs root as a modal
// form of w x h; prints "result N". Answers the process exit code: 0 when
// the form ran, 1 with a message when no display could be opened.
int RunUiForm(cChildElement* root, const char* caption, int w, int h, bool resizable);

// Parses "W H" at args[at], args[at + 1] when present.
bool UiParseSize(const std::vector<std::string>& args, size_t at, int& w, int& h);

#endif
