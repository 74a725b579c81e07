/*
 * Supplies the answers a window gives unless its implementation overrides them: clipboard text is
 * reported present, and the work area is the whole screen.
 */
#include "requesttarget.h"

bool cWindowRequestTarget::HasClipboardText()
{
    return true;
}

bool cWindowRequestTarget::GetWorkAreaSize(i32* w, i32* h)
{
    return GetScreenSize(w, h);
}

u32 cWindowRequestTarget::GetDPI()
{
    return 96;
}

bool cWindowRequestTarget::EnableDropFiles()
{
    return false;
}

bool cWindowRequestTarget::BringToFront()
{
    return false;
}

u32 cWindowHolder::GetKind()
{
    return kKindNone;
}

void cWindowHolder::DestroyWindow() {}
