// cXWHolder: a non-modal X window (its translator) owned by whoever holds
// the holder: the window maker for shown forms, a hint for its tooltip.
#ifndef KV_GUI_X_XHOLDER_H
#define KV_GUI_X_XHOLDER_H

#include "xtranslator.h"

class cXWHolder : public cWindowHolder {
public:
    cXWHolder();
    // Destroys the window and deletes its element (unless released).
    ~cXWHolder() override;
    u32 GetKind() override;
    void DestroyWindow() override;
    cWindowRequestTarget* GetRequestTarget() override;
    void Release(bool forgetElement) override;

    cXTranslator translator;
};

#endif
