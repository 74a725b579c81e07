/*
 * Builds the wizard's pictures from data compiled into the program and hands out the same static
 * objects on later calls. Both getters fill their object under one lock, so two threads that ask
 * at once do not build it twice.
 */
#include "wizardart.h"

#include "base/bufwrapperio.h"
#include "base/critsect.h"
#include "pictures/png.h"

namespace {

#include "wizardart.inc"

cCriticalSection gArtLock;

} // namespace

bool DecodePngPicture(const u8* data, u32 size, cPicture& out)
{
    cBufWrapperIO stream(data, size, false);
    cPictPNG png;
    if (!png.Load(&stream))
        return false;
    // Decoders keep their rows bottom-up; pictures hold the top row first.
    png.FlipVertical();
    const i64 w = png.GetWidth(), h = png.GetHeight();
    _typebuf<u32> pixels;
    return w > 0 && h > 0 && png.ToPixels32(&pixels) && pixels.data && out.AdoptBuffer(pixels, (u32)w, (u32)h);
}

cPicture* GetWizardPicture()
{
    static cPicture picture;
    cSafeCriticalSectionAccess guard(&gArtLock);
    // Missing pixels mean not decoded yet, so a failed decode is tried again at the next call.
    if (!picture.GetPixels() && !DecodePngPicture(kWizardPicturePng, sizeof kWizardPicturePng, picture))
        return 0;
    return &picture;
}

cPictureList& GetStepIcons()
{
    static cPictureList icons;
    cSafeCriticalSectionAccess guard(&gArtLock);
    // Id 1 stands for the whole set.
    if (!icons.Find(1)) {
        for (u32 i = 0; i < sizeof kStepIconIds / sizeof kStepIconIds[0]; ++i)
            icons.SetFromPixels(kStepIconIds[i], kStepIconPixels[i], kStepIconWidth, kStepIconHeight, true);
    }
    return icons;
}
