// The update information form: what a newer version brings (its release
// notes), links to the software's web page and to the installer, and the
// Install and Not now buttons. Install saves the installer to a file the
// user chooses, downloads it in a progress form, unpacks it and starts it
// (RunUpdateInstall); the form then ends with 1.
#ifndef KV_APP_UPDATEINFOFORM_H
#define KV_APP_UPDATEINFOFORM_H

#include "app/updateinstall.h"
#include "app/wzibutton.h"
#include "widgets/form.h"
#include "widgets/static.h"
#include "widgets/views/propdisparea.h"

#define KV_UPDATE_INFO_TABLE "zudo::updi"

enum {
    kUpdateInfoWidth = 500,
    kUpdateInfoHeight = 450,
};

class cSoftUpdateInfoForm : public cCustomForm {
public:
    cStaticElement title;
    cPropDispAreaChild notes;
    cLinkElement webLink;
    cLinkElement installerLink;
    cWZIButton installButton;
    cWZIButton notNowButton;
    const sUpdateInfo* info;

    explicit cSoftUpdateInfoForm(const sUpdateInfo* description);
    void OnCreate() override;
    // The keyboard comes back to Install when nothing inside has it.
    void OnActivate() override;
    bool HandleAction(cChildElement* sender, cChildAction* action) override;
    ~cSoftUpdateInfoForm() override;
    const char* GetResourceNamespace() override;
    bool OnCancel() override;
    bool OnOK() override;
};

// Runs the form modally (500 x 450, not resizable) over parent's window,
// or without a parent as a window of its own; true when it ended with 1
// (the downloaded installer was started).
bool ShowUpdateInfo(const sUpdateInfo* info, cChildElement* parent);

#endif
