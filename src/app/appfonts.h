// The application's fonts: shared font objects of the interface's default
// family at the sizes its forms use (width x height in logical units).
// Null when the family cannot be had; callers never delete them.
#ifndef KV_APP_APPFONTS_H
#define KV_APP_APPFONTS_H

#include "gui/fonts/uifonts.h"

cFontObject* GetHugeFont();              // 10 x 24: the language window
cFontObject* GetTitleFont();             // 8 x 20: titles
cFontObject* GetNormalFont();            // 5 x 13
cFontObject* GetBoldFont(bool underline); // 6 x 14 bold: buttons
cFontObject* GetTextFont();              // 5 x 14: lists and texts
cFontObject* GetLargeFont();             // 6 x 17: tab selectors

#endif
