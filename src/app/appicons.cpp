/*
 * Serves the built-in icons from tables compiled into the program; the window icon is inflated and
 * converted once into a static array, the PNG handed out as stored.
 */
#include "appicons.h"

#include "base/byteorder.h"
#include "base/zdecompress.h"

namespace {

#include "appicons.inc"

static_assert(kWindowIconSide == (unsigned)kWindowIconSize, "the generator's window icon side");

u32 gWindowIcon[kWindowIconSize * kWindowIconSize];
bool gWindowIconReady = false;

} // namespace

const u32* GetWindowIconPixels()
{
    if (!gWindowIconReady) {
        static u8 bytes[sizeof gWindowIcon];
        if (ZInflateInto(kWindowIconDeflated, sizeof kWindowIconDeflated, bytes, sizeof bytes) != (i64)sizeof bytes)
            return 0;
        for (u32 i = 0; i < kWindowIconSize * kWindowIconSize; ++i)
            gWindowIcon[i] = LoadLE32(bytes + 4 * i);
        // Set only after a full unpack, so a failed call is tried again next time.
        gWindowIconReady = true;
    }
    return gWindowIcon;
}

const u8* GetManagerIconPng(u32& size)
{
    size = sizeof kManagerIconPng;
    return kManagerIconPng;
}
