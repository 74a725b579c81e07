/*
 * Runs the installer's window: a row of pages, some present only when the package needs them, with
 * a list of steps at the left. OnCreate builds the elements and the page list, and ShowPage is the
 * one place that changes the visible page and starts the installation. The Next button and the
 * Enter key lead to OnNext, which checks the page's conditions before it moves on. Removal and
 * installation run as jobs in their own panels and report their end to HandleAction, which shows
 * the following page. While a job runs, page changes and closing are refused.
 */
#include "installwizard.h"

#include "app/appfonts.h"
#include "app/jobform.h"
#include "app/safefiles.h"
#include "app/wizardart.h"
#include "gui/canvas/canvas.h"
#include "gui/lang/stringtable.h"
#include "gui/platform/application.h"
#include "widgets/messagebox.h"

#include <new>
#include <string.h>

namespace {

// The step captions' box: 140 wide would cut "Deprecated packages" in the
// current step's bold font; the sidebar leaves room to 195.
const i32 kStepCaptionWidth = 145;


const u32 kInk = 0x00655654;
const u32 kTitleInk = 0x00383231;
const u32 kTitleBack = 0x00E7E7E7;
const u32 kOtherStepInk = 0x00A19795;
const u32 kWhite = 0x00FFFFFF;
const i32 kStepLeft = 25;
const i32 kStepTop = 85;
// Painting and hit testing both use these three values: step n starts at y = 85 + 22 * n, so the
// third step (n = 2) is at 129.
const i32 kStepPitch = 22;
const i32 kCursorArrow = 0;
const i32 kCursorHand = 3;

// Strings of "zudo::instw".
enum {
    // The numbers left out here, 2 to 13 with 18 and 19, are the page titles and captions listed
    // in kPageTexts.
    kTextCaption = 0,
    kTextNext = 1,
    kTextClose = 14,
    kTextAskClose = 15,
    kTextReadmeCheck = 16,
    kTextLicenceCheck = 17,
    kTextKeepAll = 20,
    kTextKeepSome = 21,
    kTextPartial = 22,
    kTextNoneLeft = 23,
    kTextAskAbort = 24,
    kTextBusy = 25,
    kTextTooLateToAbort = 26,
};

struct sPageKind {
    i32 title;
    i32 caption;
};
// A job's end is posted from its worker's last steps; the worker lets go
// of the job a moment later.
void WaitForWorker(cJob& job)
{
    // ShowPage does nothing while a job is running, so moving on before the worker is gone would
    // leave the wizard on the finished job's page.
    job.Join();
    while (job.IsRunning())
        SleepMs(1);
}

// Indexed by page kind, in the same order as the add array and the element list in OnCreate; a new
// kind must take the same place in all of them.
const sPageKind kPageTexts[kMaxWizardPages] = {{8, 2}, {9, 3}, {10, 4}, {19, 18}, {11, 5}, {12, 6}, {13, 7}};

} // namespace

cInstWizard::cInstWizard(sInstallContext* installContext)
    : context(installContext), pageCount(0), currentPage(-1), pressedStep(-1)
{
    stepBox[0] = kStepLeft;
    stepBox[1] = kStepTop;
    // The bottom of the step area equals its top until OnCreate has counted the pages, so no point
    // hits a step before that.
    stepBox[2] = kStepTop;
    stepBox[3] = -1;
    memset(pages, 0, sizeof pages);
}

cInstWizard::~cInstWizard()
{
    // The jobs end before the elements they report to go.
    installPanel.Stop(10000);
    removalPanel.Stop(10000);
    // These elements are the wizard's own members and are destroyed with it; they are detached
    // first so that their parent keeps no pointer to them.
    cChildElement* members[] = {&welcomeViewer, &readmeViewer,   &readmeCheck,  &licenceViewer,
                                &licenceCheck,  &deprecatedList, &removalPanel, &folderPanel,
                                &installPanel,  &finishPanel,    &nextButton};
    for (cChildElement* c : members)
        if (c->GetParent())
            c->GetParent()->RemoveChild(c);
}

const char* cInstWizard::GetResourceNamespace()
{
    return KV_WIZARD_TABLE;
}

bool cInstWizard::DefaultDoubleBuffered()
{
    return true;
}

bool cInstWizard::JobRunning()
{
    return installPanel.IsRunning() || removalPanel.IsRunning();
}

void cInstWizard::OnCreate()
{
    cChildElement::OnCreate();
    GetStepIcons();

    sSoftPackage& package = context->package;
    // Tells which page kinds this package gets. One with just a licence and no install folder
    // shows licence, folder, install and finish: four pages, so the step area ends at 85 + 22 * 4
    // = 173.
    bool add[kMaxWizardPages] = {package.GetWelcomeDocument() != 0,
                                 package.GetReadmeDocument() != 0,
                                 package.GetEulaDocument() != 0,
                                 context->deprecated.first != 0,
                                 package.GetString(kPkgKeyInstallFolder) == 0,
                                 true,
                                 true};
    cChildElement* elements[] = {&welcomeViewer, &readmeViewer, &licenceViewer, &removalPanel,
                                 &folderPanel,   &installPanel, &finishPanel};
    // The page elements share one rectangle and start hidden; ShowPage hides them all and shows
    // the one it needs.
    for (cChildElement* e : elements) {
        AddChild(e, 200, 72, kWizardPageWidth, kWizardPageHeight);
        e->Hide(false);
    }
    AddChild(&deprecatedList, 210, 82, 390, 270);
    deprecatedList.Hide(false);
    deprecatedList.ShowHeader(false);
    deprecatedList.AddColumn(1, "", 390 - 25, 0);
    deprecatedList.SetCheckBoxes(true);
    deprecatedList.SetColumnFont(1, GetTextFont());
    deprecatedList.SetColumnTextColour(1, kInk, false);
    deprecatedList.SetText(GetString(kTextNoneLeft), -1, false);
    cCheckBoxChild* checks[2] = {&readmeCheck, &licenceCheck};
    const i32 checkTexts[2] = {kTextReadmeCheck, kTextLicenceCheck};
    for (int i = 0; i < 2; ++i) {
        checks[i]->SetText(GetString(checkTexts[i]), kLabelAlignLeft, false);
        checks[i]->SetTextColour(kInk);
        checks[i]->SetTransparent(true);
        i32 size[2] = {300, 18};
        AddChild(checks[i], 193, 369, size[0], size[1]);
        // The size of 300 by 18 is a fallback. Once the box has been added and can tell its
        // preferred size, it is placed again with that.
        if (checks[i]->GetPreferredSize(size))
            AddChild(checks[i], 193, 369, size[0], size[1]);
        checks[i]->Hide(false);
    }
    // Added last, the button is the last stop of the keyboard's tab order,
    // after the page and its check box.
    AddChild(&nextButton, -126, -52, 100, 26);
    nextButton.SetText(GetString(kTextNext), -1, false);
    installPanel.asker = this;

    cFontObject* stepFont = GetTextFont();
    for (i32 k = 0; k < kMaxWizardPages; ++k) {
        if (!add[k])
            continue;
        sPage& p = pages[pageCount++];
        p.kind = k;
        p.title = GetString(kPageTexts[k].title);
        p.caption = GetString(kPageTexts[k].caption);
        i32 size[2] = {0, 0};
        MeasureText(p.caption ? p.caption : "", size, stepFont);
        // The caption is drawn at x = 50, which is kStepLeft + 25, so this is its right edge: a
        // text 80 wide ends at 130. The plain font is enough, since only earlier steps can be
        // clicked and the bold one is for the current step.
        p.right = kStepLeft + size[0] + 25;
    }
    stepBox[2] = kStepTop + kStepPitch * pageCount;
    // ShowPage returns at once for the page that is already current, so this must not be 0 when
    // the first page is shown.
    currentPage = -1;
    ShowPage(0);
}

void cInstWizard::HideAll()
{
    cChildElement* all[] = {&welcomeViewer,  &readmeViewer, &readmeCheck, &licenceViewer, &licenceCheck,
                            &deprecatedList, &removalPanel, &folderPanel, &installPanel,  &finishPanel};
    for (cChildElement* c : all)
        c->Hide(false);
}

// Shows the page with the given index, or the next one if an installation cannot be started.
// Callers may pass an index past the end or call while a job runs; both leave the window as it is.
// currentPage changes only after a page is really up.
void cInstWizard::ShowPage(i32 first)
{
    for (i32 i = first;; ++i) {
        if (JobRunning() || i == currentPage || i < 0 || i >= pageCount)
            return;
        const i32 kind = pages[i].kind;
        nextButton.SetText(GetString(kind == kPageFinish ? kTextClose : kTextNext), -1, true);
        HideAll();
        // Enabled for each page first; the pages that wait for a tick or for a job disable it
        // again below.
        nextButton.Enable();
        sSoftPackage& package = context->package;
        bool shown = true;
        switch (kind) {
        case kPageWelcome:
            welcomeViewer.SetDocument(package.GetWelcomeDocument(), kWhite);
            welcomeViewer.Show(false);
            break;
        case kPageReadme:
            readmeViewer.SetDocument(package.GetReadmeDocument(), kWhite);
            readmeViewer.Show(false);
            if (package.ReadmeNeedsConfirmation()) {
                // The tick is cleared on each visit, so a user who steps back has to confirm
                // again. The licence page does the same.
                readmeCheck.SetChecked(false, false);
                readmeCheck.Show(false);
                nextButton.Disable(true);
            }
            break;
        case kPageLicence:
            licenceViewer.SetDocument(package.GetEulaDocument(), kWhite);
            licenceViewer.Show(false);
            licenceCheck.SetChecked(false, false);
            licenceCheck.Show(false);
            nextButton.Disable(true);
            break;
        case kPageDeprecated: {
            // The list is rebuilt on each visit with each row ticked, so earlier choices are lost.
            // A row carries the address of its context entry, by which StartRemoval finds it
            // again; the entries must outlive the rows.
            deprecatedList.DeleteAllItems();
            i32 n = 0;
            for (sStrPairListItem* p = context->deprecated.first; p; p = p->next, ++n) {
                i32 row = deprecatedList.AddItem(1, p->first.Get(), -1, (u64)(uintptr_t)p);
                deprecatedList.SetItemChecked(row, true, false);
            }
            deprecatedList.Show(false);
            break;
        }
        case kPageFolder:
            folderPanel.SetContext(context);
            folderPanel.Show(false);
            break;
        case kPageInstall:
            // Showing this page starts the job. Next stays disabled until the job's end brings up
            // the finish page. If the job does not start, the loop goes on to the finish page,
            // which follows directly.
            if (installPanel.StartInstall(context)) {
                nextButton.Disable(true);
                installPanel.Show(false);
            } else {
                shown = false;
            }
            break;
        case kPageFinish:
            finishPanel.Fill(context);
            finishPanel.Show(false);
            break;
        }
        if (!shown)
            continue;
        currentPage = i;
        Invalidate(0);
        // The keyboard goes to what the page asks for first.
        if (kind == kPageReadme && readmeCheck.IsVisible())
            GetRoot()->SetFocus(&readmeCheck);
        else if (kind == kPageLicence)
            GetRoot()->SetFocus(&licenceCheck);
        else if (kind == kPageDeprecated)
            GetRoot()->SetFocus(&deprecatedList);
        else
            GetRoot()->SetFocus(&nextButton);
        return;
    }
}

// Copies the ticks into the context entries and then starts the removal job, whose end arrives in
// HandleAction. An entry whose row is not found counts as not selected. If no job starts, the
// wizard moves on at once.
void cInstWizard::StartRemoval()
{
    for (sStrPairListItem* p = context->deprecated.first; p; p = p->next) {
        i32 row = deprecatedList.FindItemByData(1, (u64)(uintptr_t)p);
        p->selected = row >= 0 && deprecatedList.IsItemChecked(row) > 0 ? 1 : 0;
    }
    deprecatedList.Hide(true);
    if (removalPanel.StartUninstall(&context->deprecated)) {
        removalPanel.Show(true);
        nextButton.Disable(true);
    } else {
        ShowPage(currentPage + 1);
    }
}

void cInstWizard::OnNext()
{
    if (JobRunning() || currentPage < 0 || currentPage >= pageCount)
        return;
    switch (pages[currentPage].kind) {
    case kPageWelcome:
        ShowPage(currentPage + 1);
        break;
    case kPageReadme:
        // The condition is tested here as well as through the disabled button, because the Enter
        // key calls OnNext directly. The licence page relies on the same test.
        if (!context->package.ReadmeNeedsConfirmation() || readmeCheck.IsChecked())
            ShowPage(currentPage + 1);
        break;
    case kPageLicence:
        if (licenceCheck.IsChecked())
            ShowPage(currentPage + 1);
        break;
    case kPageDeprecated: {
        // With three rows, three ticks start the removal without a question, while two ticks ask
        // first and a No leaves the page as it is. An empty list moves straight on.
        i32 ticked = 0, unticked = 0;
        for (i32 row = deprecatedList.GetFirstItem(); row >= 0; row = deprecatedList.GetNextRowId(row))
            (deprecatedList.IsItemChecked(row) > 0 ? ticked : unticked)++;
        if (!ticked && !unticked)
            ShowPage(currentPage + 1);
        else if (!unticked)
            StartRemoval();
        else if (ticked) {
            if (AskWarningYesNo(this, GetString(kTextKeepSome), 0))
                StartRemoval();
        } else if (AskWarningYesNo(this, GetString(kTextKeepAll), 0)) {
            ShowPage(currentPage + 1);
        } else {
            StartRemoval();
        }
        break;
    }
    case kPageFolder:
        if (folderPanel.Validate())
            ShowPage(currentPage + 1);
        break;
    // The install page is left through the job's end, not through Next or Enter.
    case kPageInstall:
        break;
    case kPageFinish:
        // The chosen items run while the window still exists; EndModal then gives its result.
        finishPanel.RunCheckedItems(context);
        EndModal(FinishResult());
        break;
    }
}

// Any status other than kInstOk gives 1, and so does kInstNotRecorded, although the files are in
// place then.
i32 cInstWizard::FinishResult()
{
    return context && context->installStatus == kInstOk ? 0 : 1;
}

void cInstWizard::AskAbortInstall()
{
    if (installPanel.IsRunning()) {
        // The job waits at its next progress report until the answer.
        installPanel.PauseJob();
        const bool yes = AskWarningYesNo(this, GetString(kTextAskAbort), 0);
        bool stopped = false;
        // Asked after the answer, not before: the job runs on until its next progress report and
        // may have passed the last point for stopping while the question was open.
        if (yes && installPanel.CanStillAbort()) {
            installPanel.RequestStop();
            stopped = true;
        }
        // The stop request must come before this, so that the job finds it as soon as it goes on.
        installPanel.ResumeJob();
        if (yes && !stopped)
            ShowInfo(this, GetString(kTextTooLateToAbort), 0);
        return;
    }
    // Without a running job Escape asks as the window's close button does.
    if (!removalPanel.IsRunning() && CanClose())
        EndModal(OnFinishPage() ? FinishResult() : 1);
}

bool cInstWizard::OnFinishPage()
{
    return currentPage >= 0 && currentPage < pageCount && pages[currentPage].kind == kPageFinish;
}

// Takes plain Escape and Enter before the base class dispatches the key, so they work wherever the
// focus is, even on a check box. With Shift, Ctrl or Alt held they go the usual way.
bool cInstWizard::DispatchKeyDown(u32 key, bool shift, bool ctrl, bool alt)
{
    if (!shift && !ctrl && !alt) {
        if (key == kKeyEscape) {
            AskAbortInstall();
            return true;
        }
        if (key == kKeyEnter) {
            OnNext();
            return true;
        }
    }
    return cChildElement::DispatchKeyDown(key, shift, ctrl, alt);
}

bool cInstWizard::HandleAction(cChildElement* sender, cChildAction* action)
{
    if (!action)
        return cChildElement::HandleAction(sender, action);
    // The job's question about a busy file. The reply goes back through the answer pointer, 0 for
    // Yes and 1 for No; a question without a path gets 1 without asking the user.
    if (sender == this && action->code == kJobPanelAskRelease) {
        cJobFormAction* a = static_cast<cJobFormAction*>(action);
        if (!a->answer)
            return true;
        if (!a->path.Get()) {
            *a->answer = 1;
            return true;
        }
        _guardchar<char> str;
        FormatOneText(str, GetString(kTextBusy), a->path.Get());
        *a->answer = AskWarningYesNo(this, str.Get() ? str.Get() : "", 0) ? 0 : 1;
        return true;
    }
    // Ticking a confirmation box unlocks Next and clearing it locks Next again.
    if (action->code == kActionMain && (sender == &readmeCheck || sender == &licenceCheck)) {
        if (static_cast<cCheckBoxChild*>(sender)->IsChecked())
            nextButton.Enable();
        else
            nextButton.Disable(true);
        return true;
    }
    if (action->code == kActionMain && sender == &nextButton) {
        OnNext();
        return true;
    }
    if (action->code == kJobPanelEnd && sender == &removalPanel) {
        // The end is posted from the job's last steps: its worker is gone
        // a moment later.
        WaitForWorker(removalPanel);
        bool failed = false;
        for (sStrPairListItem* p = context->deprecated.first; p; p = p->next)
            failed = failed || (p->selected && p->word != 0);
        // On No the removal page is to be shown again. If it has index 2, currentPage drops to 1
        // and ShowPage(2) rebuilds it; without the step back, ShowPage would be asked for page 3.
        if (failed && !AskWarningYesNo(this, GetString(kTextPartial), 0))
            --currentPage;
        ShowPage(currentPage + 1);
        return true;
    }
    // Moves on whatever the outcome was; the finish page and the step list take the status from
    // the context.
    if (action->code == kJobPanelEnd && sender == &installPanel) {
        WaitForWorker(installPanel);
        ShowPage(currentPage + 1);
        return true;
    }
    return cChildElement::HandleAction(sender, action);
}

bool cInstWizard::CanClose()
{
    // A close request during a job is refused without a question; stopping an installation goes
    // through AskAbortInstall.
    if (JobRunning())
        return false;
    // A window closed before the finish page is a cancelled installation;
    // on the finish page the result is the installation's.
    if (OnFinishPage()) {
        EndModal(FinishResult());
        return true;
    }
    if (!AskYesNo(this, GetString(kTextAskClose), 0))
        return false;
    EndModal(1);
    return true;
}

bool cInstWizard::OnPaintBackground(cCanvas* canvas, const i32*)
{
    cPicture* picture = GetWizardPicture();
    if (picture)
        canvas->DrawPicture(0, 0, picture, (i32)picture->GetWidth(), (i32)picture->GetHeight());
    return true;
}

void cInstWizard::PaintContent(cCanvas* canvas)
{
    OnPaintBackground(canvas, 0);
    const i32 W = GetWidth();
    if (currentPage >= 0 && currentPage < pageCount && pages[currentPage].title) {
        // A missing font is not fatal: the text is then drawn with whatever font the canvas has.
        // The step captions below do the same.
        if (cFontObject* f = GetTitleFont())
            canvas->SetFont(f);
        canvas->SetTextColours(kTitleInk, kTitleBack);
        canvas->DrawTextInRectUtf8(195, 25, W - 220, 25, 0, true, 0, 0, pages[currentPage].title, -1, 0, false);
    }
    cPictureList& icons = GetStepIcons();
    // An install that did not complete is not a step done.
    const bool installFailed = context && context->installStatus != kInstOk;
    for (i32 n = 0; n < pageCount; ++n) {
        // After a failed installation the finish page is current, yet the install step must not
        // look done. It falls back to its numbered picture: as the third step (n = 2) it gets
        // picture 3.
        const bool done = n < currentPage && !(installFailed && pages[n].kind == kPageInstall);
        const bool current = n == currentPage;
        cPicture* icon = icons.Find(done ? kStepIconDone : current ? kStepIconCurrent : n + 1);
        const i32 y = kStepTop + kStepPitch * n;
        if (icon) {
            const i32 at[2] = {kStepLeft, y};
            canvas->DrawPictureBlended(at, icon, 0);
        }
        cFontObject* f = current ? GetBoldFont(false) : GetTextFont();
        if (f)
            canvas->SetFont(f);
        canvas->SetTextColours(current ? kInk : kOtherStepInk, kTitleBack);
        if (pages[n].caption)
            canvas->DrawTextInRectUtf8(50, y, kStepCaptionWidth, 14, 0, true, 0, 0, pages[n].caption, -1, 0, false);
    }
}

// Gives the index of the earlier step under the point, or -1. At y = 112 the index is (112 - 85) /
// 22 = 1, which counts only if the current page is 2 or later and x lies between 25 and that
// caption's right edge.
i32 cInstWizard::StepAtPoint(i32 x, i32 y)
{
    if (currentPage < 0 || currentPage >= pageCount || pages[currentPage].kind == kPageFinish)
        return -1;
    if (x < kStepLeft || y < kStepTop || y >= stepBox[2])
        return -1;
    const i32 n = (y - kStepTop) / kStepPitch;
    if (n >= currentPage || n < 0 || x >= pages[n].right || pages[n].kind == kPageInstall)
        return -1;
    // Once the install page was shown, nothing leads back past it.
    for (i32 k = n; k < currentPage; ++k)
        if (pages[k].kind == kPageInstall)
            return -1;
    return n;
}

void cInstWizard::OnMouseMove(i32 x, i32 y)
{
    SetCursor(StepAtPoint(x, y) >= 0 ? kCursorHand : kCursorArrow);
}

// A step is chosen by pressing and releasing the main button on the same step; letting go
// elsewhere cancels. The mouse is captured on the press so that a release outside the window's
// area still arrives.
void cInstWizard::OnMouseButton(i32 x, i32 y, i32 button, bool down)
{
    if (button != 1)
        return;
    if (down) {
        pressedStep = StepAtPoint(x, y);
        if (pressedStep >= 0)
            CaptureMouse(false);
        return;
    }
    if (pressedStep >= 0) {
        if (GetParent())
            GetParent()->SetCapture(this, false);
        const i32 step = pressedStep;
        // Cleared before ShowPage, so that the press is over by the time the page and the focus
        // change.
        pressedStep = -1;
        if (StepAtPoint(x, y) == step)
            ShowPage(step);
    }
    pressedStep = -1;
}

// Answers 1 when the window cannot be put up, the same as for a cancelled installation, so a
// caller cannot tell the two apart. Otherwise the result comes from the modal form.
i32 RunInstallerWizard(sInstallContext& context)
{
    cPicture* picture = GetWizardPicture();
    if (!picture)
        return 1;
    // Without the string table or its caption text, the window is titled with the package's name
    // alone, or left untitled if there is no name.
    const sStringArray* table = GetUIStringStore().FindTable(KV_WIZARD_TABLE);
    const char* name = context.package.GetString(kPkgKeyName);
    _guardchar<char> caption;
    if (table && table->Get(kTextCaption))
        FormatOneText(caption, table->Get(kTextCaption), name ? name : "");
    else
        caption.Assign(name ? name : "");
    cUXApplication* app = cUXApplication::Instance();
    cWindowMaker* maker = app ? app->GetWindowMaker() : 0;
    if (!maker)
        return 1;
    cInstWizard* wizard = new (std::nothrow) cInstWizard(&context);
    if (!wizard)
        return 1;
    // The picture sets the window's size, and the fixed positions used in this class are laid out
    // on it. The wizard is handed over to the form and not touched here afterwards.
    return maker->RunModalForm(caption.Get(), (i32)picture->GetWidth(), (i32)picture->GetHeight(), wizard, 0, false);
}
