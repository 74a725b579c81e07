/*
 * Gives each text role of the interface a fixed size and weight; every getter goes through Font,
 * which asks for the default family anew on each call and keeps no pointer.
 */
#include "appfonts.h"

namespace {

cFontObject* Font(i32 w, i32 h, bool bold, bool underline)
{
    return FindOrCreateFont(w, h, GetDefaultFontFamily(), bold, underline, false);
}

} // namespace

cFontObject* GetHugeFont()
{
    return Font(10, 24, false, false);
}

cFontObject* GetTitleFont()
{
    return Font(8, 20, false, false);
}

cFontObject* GetNormalFont()
{
    return Font(5, 13, false, false);
}

cFontObject* GetBoldFont(bool underline)
{
    return Font(6, 14, true, underline);
}

cFontObject* GetTextFont()
{
    return Font(5, 14, false, false);
}

cFontObject* GetLargeFont()
{
    return Font(6, 17, false, false);
}
