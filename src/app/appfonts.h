// The application's font sizes: shared font objects of the interface's
// default family (null when a font cannot be had). Callers never delete
// them.
#ifndef KV_APP_APPFONTS_H
#define KV_APP_APPFONTS_H

#include "gui/fonts/uifonts.h"

// 10 x 24 regular: the language window's heading.
cFontObject* GetHugeFont();
// 8 x 20 regular: titles.
cFontObject* GetTitleFont();
// 5 x 13 regular.
cFontObject* GetNormalFont();
// 6 x 14 bold: buttons and headlines.
cFontObject* GetBoldFont(bool underline);
// 5 x 14 regular: step lists and list columns.
cFontObject* GetTextFont();
// 6 x 17 regular.
cFontObject* GetLargeFont();

#endif
