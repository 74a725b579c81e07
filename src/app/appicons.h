// The program's built-in icons, made by tools/gen/appicons.py: the window
// icon and the manager icon that is installed beside a clean copy.
#ifndef KV_APP_APPICONS_H
#define KV_APP_APPICONS_H

#include "base/types.h"

const i32 kWindowIconSize = 128;
// kWindowIconSize x kWindowIconSize pixels 0xAARRGGBB, top row first;
// null when they cannot be unpacked.
const u32* GetWindowIconPixels();
// The 48 x 48 manager icon as PNG bytes.
const u8* GetManagerIconPng(u32& size);

#endif
