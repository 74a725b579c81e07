// cWindowMaker: the factory of top-level windows and the owner of the
// non-modal ones (their holders). The X window maker is the one
// implementation; the application opens its forms through RunModalForm.
#ifndef KV_GUI_PLATFORM_WINDOWMAKER_H
#define KV_GUI_PLATFORM_WINDOWMAKER_H

#include "requesttarget.h"

class cCanvas;
struct sStringStore;

class cWindowMaker {
public:
    // Handed to every window the maker creates.
    sStringStore* stringStore;
    sItemList holders;
    // Never installed: logical and device units coincide.
    void* scaleProvider;

    cWindowMaker();

    // Records the calling thread as the GUI thread and opens the display.
    virtual bool Init(u64 module, const u32* iconPixels, i32 iconSize) = 0;
    virtual cCanvas* CreateOffscreenCanvas(i32 w, i32 h);
    // Takes the form in every case; answers the value given to EndModal, 0
    // when the window manager closed the window, -1 when no window was made.
    virtual i32 RunModalForm(const char* caption, i32 w, i32 h, cWindowClient* form, cWindowRequestTarget* parent,
                             bool resizable) = 0;
    virtual cWindowHolder* ShowForm(const char* caption, i32 w, i32 h, cWindowClient* form,
                                    cWindowRequestTarget* parent, bool resizable, i32 x, i32 y) = 0;
    // A holder: unlinked and deleted when it is the maker's. Null: every
    // holder is deleted and the display closed.
    virtual void ReleaseWindow(cWindowHolder* holder) = 0;
    virtual i32 RunMessageLoop() = 0;
    virtual bool GetScreenSize(i32 size[2]);
    // Deletes every holder (their windows and forms).
    virtual ~cWindowMaker();

    cWindowMaker(const cWindowMaker&) = delete;
    cWindowMaker& operator=(const cWindowMaker&) = delete;
};

#endif
