#include "requesttarget.h"

bool cWindowRequestTarget::SetClipboardText2(const char* text, i64 length)
{
    return SetClipboardText(text, length);
}

bool cWindowRequestTarget::GetClipboardText2(_typebuf<u8>& out)
{
    return GetClipboardText(out);
}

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

bool cWindowRequestTarget::Reserved22()
{
    return false;
}

bool cWindowRequestTarget::Reserved23()
{
    return false;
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
