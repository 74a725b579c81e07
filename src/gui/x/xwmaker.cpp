/*
 * Opens the X display for the toolkit, makes its icon pixmaps and offscreen canvases, and runs
 * forms either modally or as held windows. Init has to succeed first, since the other calls draw
 * on the display it opens. A modal form lives in a translator on the stack for the length of one
 * call, while a non-modal one lives in a holder kept in the holders list until ReleaseWindow takes
 * it out.
 */
#include "xwmaker.h"

#include "gui/platform/windowclient.h"
#include "xcanvas.h"
#include "xdisplay.h"
#include "xholder.h"
#include "xpixels.h"
#include "xwnd.h"

#include <new>
#include <stdlib.h>
#include <string.h>

cXWMaker* CreateXWMaker()
{
    return new (std::nothrow) cXWMaker;
}

bool MakeIconPixmap(Display* d, const u32* pixels, i32 w, i32 h, Pixmap* pixmap, Pixmap* mask)
{
    *pixmap = 0;
    *mask = 0;
    if (!d || !pixels || w < 1 || h < 1)
        return false;
    int screen = DefaultScreen(d);
    const sXPixelFormat* format = GetPixelFormatFor(d);
    // Converts the pixels to the layout described by the display's format, so the XPutImage below
    // can send them unchanged.
    XImage* image = format ? CreateXImageFromPixels(*format, pixels, w, h) : 0;
    if (!image)
        return false;
    Window root = RootWindow(d, screen);
    Pixmap p = XCreatePixmap(d, root, (unsigned)w, (unsigned)h, (unsigned)DefaultDepth(d, screen));
    if (!p) {
        XDestroyImage(image);
        return false;
    }
    GC gc = XCreateGC(d, p, 0, 0);
    XPutImage(d, p, gc, image, 0, 0, 0, 0, (unsigned)w, (unsigned)h);
    XFreeGC(d, gc);
    XDestroyImage(image);
    *pixmap = p;
    // Rows are padded to whole bytes: a width of 20 takes 3 bytes, and pixel x = 10 is bit 2 of
    // byte 1.
    int rowBytes = (w + 7) / 8;
    char* bits = (char*)calloc((size_t)rowBytes * (size_t)h, 1);
    if (!bits)
        return true;
    for (i32 y = 0; y < h; ++y)
        for (i32 x = 0; x < w; ++x)
            if ((pixels[(u64)y * (u64)w + (u64)x] >> 24) >= 128)
                bits[y * rowBytes + x / 8] |= (char)(1 << (x % 8));
    XImage* maskImage = XCreateImage(d, DefaultVisual(d, screen), 1, XYBitmap, 0, bits, (unsigned)w, (unsigned)h, 8,
                                     rowBytes);
    // Once the image exists it owns bits and XDestroyImage frees them; only on this path must they
    // be freed by hand.
    if (!maskImage) {
        free(bits);
        return true;
    }
    // Both orders must match the packing above, lowest bit leftmost; XInitImage then sets the
    // image up again for the changed fields.
    maskImage->byte_order = LSBFirst;
    maskImage->bitmap_bit_order = LSBFirst;
    XInitImage(maskImage);
    Pixmap m = XCreatePixmap(d, root, (unsigned)w, (unsigned)h, 1);
    if (m) {
        GC mgc = XCreateGC(d, m, 0, 0);
        XSetForeground(d, mgc, 1);
        XSetBackground(d, mgc, 0);
        XPutImage(d, m, mgc, maskImage, 0, 0, 0, 0, (unsigned)w, (unsigned)h);
        XFreeGC(d, mgc);
    }
    XDestroyImage(maskImage);
    *mask = m;
    return true;
}

bool cXWMaker::Init(u64, const u32* iconPixels, i32 iconSize)
{
    RecordGuiThread();
    // Xlib requires this before any other Xlib call when several threads use it.
    XInitThreads();
    Display* d = XOpenDisplay(0);
    if (!d)
        return false;
    Pixmap pixmap = 0, mask = 0;
    // A failed icon is not fatal: the handles stay 0 and the display is opened without one.
    if (iconPixels && iconSize > 0)
        MakeIconPixmap(d, iconPixels, iconSize, iconSize, &pixmap, &mask);
    return OpenXDisplay(d, pixmap, mask);
}

cCanvas* cXWMaker::CreateOffscreenCanvas(i32 w, i32 h)
{
    if (w <= 0 || h <= 0)
        return 0;
    cXOffscreenCanvas* canvas = new (std::nothrow) cXOffscreenCanvas;
    if (!canvas)
        return 0;
    if (!canvas->CreatePixmap(GetDefaultRootWindow(), w, h)) {
        delete canvas;
        return 0;
    }
    canvas->SetScaleProvider((cCanvasScaleProvider*)scaleProvider);
    return canvas;
}

i32 cXWMaker::RunModalForm(const char* caption, i32 w, i32 h, cWindowClient* form, cWindowRequestTarget* parent,
                           bool resizable)
{
    cXTranslator translator;
    translator.stringStore = stringStore;
    i32 x = -1, y = -1;
    i32 px, py, pw, ph;
    // Centres the form on its parent: a parent at 100 that is 800 wide puts a 300 wide form at x =
    // 350. Without a parent rectangle both coordinates stay -1.
    if (parent && parent->GetWindowRect(&px, &py, &pw, &ph)) {
        x = px + (pw - w) / 2;
        y = py + (ph - h) / 2;
    }
    cXWnd* parentWindow = parent ? parent->GetWindow() : 0;
    return translator.RunModal(parentWindow, caption, w, h, form, resizable, x, y);
}

// Takes the form over even on failure, so the caller must not use or delete it after a null
// return.
cWindowHolder* cXWMaker::ShowForm(const char* caption, i32 w, i32 h, cWindowClient* form, cWindowRequestTarget* parent,
                                  bool resizable, i32 x, i32 y)
{
    cXWHolder* holder = new (std::nothrow) cXWHolder;
    if (!holder) {
        delete form;
        return 0;
    }
    holder->translator.stringStore = stringStore;
    cXWnd* parentWindow = parent ? parent->GetWindow() : 0;
    if (!holder->translator.CreateTopLevel(parentWindow, caption, w, h, form, resizable, x, y)) {
        // The form was attached unless it was null; the holder deletes it.
        delete holder;
        return 0;
    }
    ListAppend(holders, holder);
    return holder;
}

// A null holder means shutdown: the holders are deleted before the display closes, because their
// windows still need it. A holder that is not in the list is left alone.
void cXWMaker::ReleaseWindow(cWindowHolder* holder)
{
    if (holder) {
        if (ListDetach(holders, holder))
            delete holder;
        return;
    }
    ListDeleteAll(holders);
    CloseXDisplay();
}

i32 cXWMaker::RunMessageLoop()
{
    return RunXMainLoop(0);
}

bool cXWMaker::GetScreenSize(i32 size[2])
{
    if (!size)
        return false;
    return GetXWindowSize(GetDefaultRootWindow(), &size[0], &size[1]);
}
