// The installer wizard's pictures, made on first use and kept for the
// process: the wizard picture (the window's background, which sets its
// size) decoded from the PNG built into the program, and the step icons
// (ids 1 to 7 for the step numbers, 20 a step done, 21 the current step).
#ifndef KV_APP_WIZARDART_H
#define KV_APP_WIZARDART_H

#include "gui/picture/picture.h"
#include "gui/picture/picturelist.h"

enum {
    kStepIconDone = 20,
    kStepIconCurrent = 21,
};

// Null when the picture does not decode.
cPicture* GetWizardPicture();
cPictureList& GetStepIcons();

// A PNG in memory as a picture, top row first; false when it does not
// decode.
bool DecodePngPicture(const u8* data, u32 size, cPicture& out);

#endif
