// cInstWizard: the install verb's window after the initial form. It shows
// the pages the package calls for (welcome, readme, licence, deprecated
// packages, target folder, install, finish) over the wizard picture, with
// a step list on the left that marks the pages done and leads back to an
// earlier one, and one button that reads "Next" and on the last page
// "Close". Enter is Next, Escape asks to abort (during the install) or to
// close, Space ticks the check boxes.
#ifndef KV_APP_INSTALLWIZARD_H
#define KV_APP_INSTALLWIZARD_H

#include "app/installcontext.h"
#include "app/wizardpages.h"
#include "app/wzibutton.h"
#include "documents/viewer/sidocviewer.h"
#include "widgets/checkbox.h"
#include "widgets/views/listview.h"

#define KV_WIZARD_TABLE "zudo::instw"

enum {
    kPageWelcome = 0,
    kPageReadme = 1,
    kPageLicence = 2,
    kPageDeprecated = 3,
    kPageFolder = 4,
    kPageInstall = 5,
    kPageFinish = 6,
    kMaxWizardPages = 7,
};

class cInstWizard : public cChildElement {
public:
    struct sPage {
        i32 kind;
        const char* title;
        const char* caption;
        i32 right; // the right edge of the step entry
    };

    cSiDocViewer welcomeViewer;
    cSiDocViewer readmeViewer;
    cCheckBoxChild readmeCheck;
    cSiDocViewer licenceViewer;
    cCheckBoxChild licenceCheck;
    cListViewChild deprecatedList;
    cSoftUninstallerPanel removalPanel;
    cFileSelectPanel folderPanel;
    cInstallerJobPanel installPanel;
    cFinishPanel finishPanel;
    cWZIButton nextButton;
    sInstallContext* context;
    i32 stepBox[4];
    sPage pages[kMaxWizardPages];
    i32 pageCount;
    i32 currentPage;
    i32 pressedStep;

    explicit cInstWizard(sInstallContext* installContext);
    ~cInstWizard() override;

    bool DispatchKeyDown(u32 key, bool shift, bool ctrl, bool alt) override;
    void OnCreate() override;
    void PaintContent(cCanvas* canvas) override;
    bool OnPaintBackground(cCanvas* canvas, const i32* rect) override;
    void OnMouseButton(i32 x, i32 y, i32 button, bool down) override;
    void OnMouseMove(i32 x, i32 y) override;
    bool HandleAction(cChildElement* sender, cChildAction* action) override;
    bool CanClose() override;
    bool DefaultDoubleBuffered() override;
    const char* GetResourceNamespace() override;

    void ShowPage(i32 first);
    void OnNext();
    void AskAbortInstall();
    i32 StepAtPoint(i32 x, i32 y);

    // The wizard's result once the finish page is left: 0 for a completed
    // installation, 1 for one that failed or was aborted.
    i32 FinishResult();

private:
    bool OnFinishPage();
    bool JobRunning();
    void StartRemoval();
    void HideAll();
};

// Decodes the wizard picture (1 without a window when it does not decode)
// and runs the wizard: 0 when the finish page of a completed installation
// was left, 1 when the installation failed, was aborted or cancelled.
i32 RunInstallerWizard(sInstallContext& context);

#endif
