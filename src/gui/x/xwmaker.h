// cXWMaker: the window maker over X. Its Init records the GUI thread and
// opens the process display; forms run through it as modal windows or
// live under its main loop as non-modal ones.
#ifndef KV_GUI_X_XWMAKER_H
#define KV_GUI_X_XWMAKER_H

#include "gui/platform/windowmaker.h"

#include <X11/Xlib.h>

class cXWMaker : public cWindowMaker {
public:
    bool Init(u64 module, const u32* iconPixels, i32 iconSize) override;
    cCanvas* CreateOffscreenCanvas(i32 w, i32 h) override;
    i32 RunModalForm(const char* caption, i32 w, i32 h, cWindowClient* form, cWindowRequestTarget* parent,
                     bool resizable) override;
    cWindowHolder* ShowForm(const char* caption, i32 w, i32 h, cWindowClient* form, cWindowRequestTarget* parent,
                            bool resizable, i32 x, i32 y) override;
    void ReleaseWindow(cWindowHolder* holder) override;
    i32 RunMessageLoop() override;
    bool GetScreenSize(i32 size[2]) override;
};

cXWMaker* CreateXWMaker();

// An icon of w x h pixels (0xAARRGGBB, rows top first) as a pixmap of the
// screen's depth and a 1-bit mask of the pixels whose alpha is 128 or
// more; the mask is 0 when it cannot be made.
bool MakeIconPixmap(Display* display, const u32* pixels, i32 w, i32 h, Pixmap* pixmap, Pixmap* mask);

#endif
