#include "uifonts.h"

#include <string.h>

namespace {

double g_uiFontScale = 1.2;

} // namespace

cFontObject::cFontObject() : width(0), height(0), bold(0), underline(0), italic(0) {}

cFontObject::~cFontObject() {}

bool cFontObject::Matches(u64 key) const
{
    const sFontKey* k = (const sFontKey*)(uintptr_t)key;
    if (!k || k->width != width || k->height != height || k->bold != bold || k->underline != underline ||
        k->italic != italic)
        return false;
    return k->family && family.text && strcmp(k->family, family.text) == 0;
}

bool cFontObject::TextExtent(cCanvas*, const char*, i64, i32[2]) { return false; }

bool cFontObject::TextExtentW(cCanvas*, const wchar16*, i64, i32[2]) { return false; }

double GetUIFontScale() { return g_uiFontScale; }
