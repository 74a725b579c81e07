// The installer wizard's own pages: the progress panel that runs a job and
// shows its steps (the base of the install and removal panels), the
// target-folder page and the finish page with its error text. Every page
// is 410 x 290 on the wizard and reads its texts from its own table.
#ifndef KV_APP_WIZARDPAGES_H
#define KV_APP_WIZARDPAGES_H

#include "app/installcontext.h"
#include "app/installjob.h"
#include "app/uninstall.h"
#include "app/wzibutton.h"
#include "base/event.h"
#include "base/job.h"
#include "widgets/checkbox.h"
#include "widgets/edit.h"
#include "widgets/panel.h"
#include "widgets/progressbar.h"
#include "widgets/static.h"

#define KV_FOLDER_PAGE_TABLE "zudo::fsel"
#define KV_INSTALL_PANEL_TABLE "zudo::instp"
#define KV_FINISH_PAGE_TABLE "zudo::fin"

const i32 kWizardPageWidth = 410;
const i32 kWizardPageHeight = 290;

// The end of a panel's job, posted to the panel and rising to the wizard.
const u32 kJobPanelEnd = 8;
// A job's question about a file that cannot be moved, sent to the wizard.
const u32 kJobPanelAskRelease = 9;

// A progress panel that runs its own job: a step label over a bar that
// moves through the steps.
class cJobPanel : public cPanelChild, public cProgressNotifyTarget, public cJob {
public:
    class cJobEndAction : public cChildAction {
    public:
        i32 result;
        explicit cJobEndAction(i32 r) : cChildAction(kJobPanelEnd), result(r) {}
    };

    cStaticElement stepLabel;
    cProgressChild bar;
    _guardchar<char>* stepTexts;
    i32 stepCount;
    i32 currentStep;
    u64 lastUpdate; // microseconds
    cCriticalSection stepLock;

    // Set while the job may go on; a question about the job (abort?)
    // holds it at its next progress report until it is answered.
    cEvent goOn;

    cJobPanel();
    ~cJobPanel() override;
    void Init() override;

    void PauseJob();
    void ResumeJob();

    void OnThreadStart() override;
    void OnThreadEnd(i32 result) override;
    void OnStopRequest() override;
    virtual void OnJobStart();
    virtual void OnJobEnd(i32 result);
    // Percent of the current step; false once the job was asked to stop.
    bool OnProgress(double percent) override;
    virtual void SetStep(i32 index);
    void OnStage(i32 stage) override;

    // withTexts false: the steps' texts are given as they come (ShowStep),
    // none is held.
    void SetStepCount(i32 n, bool withTexts = true);
    void SetStepText(i32 index, const char* text);
    // Makes the step current with the text (null: the one set for it).
    void ShowStep(i32 index, const char* text);
};

// The install page's panel: its job is the install job.
class cInstallerJobPanel : public cJobPanel, public cInstallJobHost {
public:
    sInstallContext* context;
    // Where the questions about busy files go.
    cChildElement* asker;
    // The number of files the job unpacks, and whether it went on past
    // them (from the backup step on a stop is no longer honoured).
    i32 unpackSteps;
    u8 pastAbortPoint;
    // The step the job holds at ("installer/stop-at"), -1 for none.
    i32 stopAt;

    cInstallerJobPanel() : context(0), asker(0), unpackSteps(0), pastAbortPoint(0), stopAt(-1) {}
    // Whether a stop asked for now would still abort the installation.
    bool CanStillAbort() const;
    ~cInstallerJobPanel() override;
    const char* GetResourceNamespace() override;
    bool StartInstall(sInstallContext* installContext);
    i32 Run() override;

    void SetStep(i32 index) override;
    void SetUnpackStep(i32 index, const char* path) override;
    bool OnProgress(double percent) override;
    void FinishSteps() override;
    bool AskRelease(const char* path) override;

private:
    // The texts of the preparation, backup, apply and clean-up steps.
    _guardchar<char> fixedTexts[4];
    void Enter(i32 index, const char* text);
};

// The deprecated-packages page's panel: its job runs the products'
// uninstall commands.
class cSoftUninstallerPanel : public cJobPanel, public cRemovalStepsHost {
public:
    sStrPairList* products;

    cSoftUninstallerPanel() : products(0) {}
    ~cSoftUninstallerPanel() override;
    bool StartUninstall(sStrPairList* list);
    i32 Run() override;
    void SetStep(i32 index) override;
    bool OnProgress(double percent) override;
};

// The target folder: a read-only edit box, "Browse..." and the size the
// package takes.
class cFileSelectPanel : public cChildElement {
public:
    sInstallContext* context;
    cEditChild edit;
    cWZIButton browse;

    cFileSelectPanel();
    ~cFileSelectPanel() override;
    void Init() override;
    void PaintContent(cCanvas* canvas) override;
    bool HandleAction(cChildElement* sender, cChildAction* action) override;
    const char* GetResourceNamespace() override;

    void SetContext(sInstallContext* installContext);
    // The folder can take the package; otherwise a message names the first
    // target in the way.
    bool Validate();
};

// A text drawn word-wrapped in the colour kept as the element's background
// colour, on white.
class cErrorDispl : public cChildElement {
public:
    void PaintContent(cCanvas* canvas) override;
    bool DefaultDoubleBuffered() override;
    ~cErrorDispl() override;
};

// The finish page: a headline, the detail text and the run items.
class cFinishPanel : public cPanelChild {
public:
    class cRunItem : public cCheckBoxChild {
    public:
        _guardchar<char> program;
        _guardchar<char> arguments;
        cRunItem* next;
        cRunItem() : next(0) {}
    };
    cStaticElement headline;
    cErrorDispl detail;
    cRunItem* items;

    cFinishPanel();
    ~cFinishPanel() override;
    void Init() override;
    const char* GetResourceNamespace() override;

    void Fill(sInstallContext* context);
    // Starts every ticked item whose program is one of the files the
    // installation holds, as the user who started the installer.
    void RunCheckedItems(sInstallContext* context);

private:
    void ClearItems();
};

#endif
