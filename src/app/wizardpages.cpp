/*
 * Implements the wizard's progress, folder and finish pages. A job on its own thread reports
 * through SetStep and OnProgress, which move the label and the bar; OnProgress is also where a
 * paused job waits and learns of a stop. Step texts and the current step are shared between
 * threads under stepLock, the goOn event carries the pause, and an atomic flag tells when an
 * installation can no longer be aborted. The install context links the pages: the folder page
 * stores the size in it, the install job works on it, and the finish page reads its status and
 * files.
 */
#include "wizardpages.h"

#include "app/appfonts.h"
#include "app/installinit.h"
#include "app/installrecord.h"
#include "app/jobform.h"
#include "app/programconfig.h"
#include "app/safefiles.h"
#include "base/datetime.h"
#include "base/desktopopen.h"
#include "base/folders.h"
#include "base/strutil.h"
#include "gui/canvas/canvas.h"
#include "widgets/focusmark.h"
#include "widgets/messagebox.h"
#include "widgets/views/folderchoose.h"

#include <new>
#include <stdio.h>
#include <string.h>

namespace {

const u32 kInk = 0x00655654;
const u32 kWhite = 0x00FFFFFF;
const u32 kNameInk = 0x008E5535;
const u32 kErrorInk = 0x004040A0;
// The folder field takes no typing (Browse chooses the folder): it is drawn
// as read-only fields are, on a light grey with a grey frame, and shows no
// caret.
const u32 kReadOnlyFace = 0x00F4F2F1;
const u32 kReadOnlyFrame = 0x00B8B0AD;
// The bar moves at most this often (microseconds).
const u64 kBarInterval = 100000;
const i64 kMegabyte = 1048576;

// The folder icon beside the folder page's heading: 29 x 22, a tab and a
// body in two shades with a darker edge, drawn once.
cPicture& FolderIcon()
{
    static cPicture icon;
    // Pixels mark the icon as drawn; as long as there are none, each call tries again.
    if (!icon.GetPixels() && icon.Resize(29, 22)) {
        u32* p = icon.GetPixels();
        for (i32 y = 0; y < 22; ++y) {
            for (i32 x = 0; x < 29; ++x) {
                // Zero has no alpha either, so whatever lies outside the tab and the body stays
                // transparent when the icon is blended onto the page.
                u32 c = 0;
                const bool tab = y >= 1 && y < 5 && x >= 1 && x < 12;
                const bool body = y >= 4 && y < 21 && x >= 1 && x < 28;
                // Row 4 belongs to both shapes. The body is tested first, so its dark top edge
                // also runs below the tab.
                if (body)
                    c = (y == 4 || y == 20 || x == 1 || x == 27) ? 0xFFB67E37u : (y < 8 ? 0xFFF0C47Eu : 0xFFD9A45Au);
                else if (tab)
                    c = (y == 1 || x == 1 || x == 11) ? 0xFFB67E37u : 0xFFF0C47Eu;
                p[y * 29 + x] = c;
            }
        }
    }
    return icon;
}

// False only when the free space of the file system that holds the folder
// (or its nearest existing ancestor) is known and below the size.
bool HasRoomFor(const char* folder, u64 size)
{
    u64 total = 0, available = 0;
    u32 block = 0;
    return !GetDiskSpaceNear(folder, total, available, block) || available >= size;
}

void DrawWrapped(cCanvas* canvas, cFontObject* font, u32 ink, i32 x, i32 y, i32 w, i32 h, const char* text)
{
    if (!text || w <= 0 || h <= 0)
        return;
    if (font)
        canvas->SetFont(font);
    canvas->SetTextColours(ink, kWhite);
    i32 size[2] = {0, 0};
    canvas->DrawTextWrappedUtf8(x, y, w, h, 0, text, size, true, 0);
}

} // namespace

// ---- cJobPanel ---------------------------------------------------------

cJobPanel::cJobPanel() : stepTexts(0), stepCount(0), currentStep(0), lastUpdate(0)
{
    goOn.MarkUninitialised();
    // The event has to start out set: OnProgress waits on it without a time limit, and a job that
    // was never paused has nobody to set it.
    goOn.Init(true, true);
}

cJobPanel::~cJobPanel()
{
    // The order matters: a paused job is let go first so that it can see the stop, and the event
    // and the texts it uses are given up only after Stop.
    ResumeJob();
    Stop(10000);
    goOn.Destroy();
    // The children are members of the panel, so they are detached before they are destroyed.
    // Without a call of Init they have no parent and there is nothing to detach.
    if (stepLabel.GetParent())
        RemoveChild(&stepLabel);
    if (bar.GetParent())
        RemoveChild(&bar);
    delete[] stepTexts;
}

void cJobPanel::Init()
{
    cPanelChild::Init();
    background = kWhite;
    frameColour = kWhite;
    currentStep = 0;
    AddChild(&stepLabel, 20, 50, -41, 18);
    stepLabel.SetColours(kInk, kWhite, kWhite);
    AddChild(&bar, 20, 80, -41, 22);
    // The range stays 100 whatever the number of steps, because OnProgress turns step and percent
    // into one overall percentage.
    bar.SetRange(100);
}

void cJobPanel::SetStepCount(i32 n, bool withTexts)
{
    if (n < 0)
        n = 0;
    cSafeCriticalSectionAccess guard(&stepLock);
    // When the count and the presence of texts both match, the old texts stay in place until
    // SetStepText replaces them.
    if (n == stepCount && (stepTexts != 0) == (withTexts && n))
        return;
    delete[] stepTexts;
    stepTexts = 0;
    if (!withTexts) {
        stepCount = n;
        return;
    }
    stepTexts = n ? new (std::nothrow) _guardchar<char>[(size_t)n] : 0;
    // If the texts cannot be allocated the count falls to 0 as well, and OnProgress then treats
    // the job as a single step.
    stepCount = stepTexts ? n : 0;
}

void cJobPanel::SetStepText(i32 index, const char* str)
{
    cSafeCriticalSectionAccess guard(&stepLock);
    // Also ignores texts for a count that was set without them.
    if (index < 0 || index >= stepCount || !stepTexts)
        return;
    stepTexts[index].Assign(str ? str : "");
}

void cJobPanel::PauseJob()
{
    goOn.Reset();
}

void cJobPanel::ResumeJob()
{
    goOn.Set();
}

void cJobPanel::OnStopRequest()
{
    // A held job must see the stop.
    ResumeJob();
}

void cJobPanel::OnThreadStart()
{
    OnJobStart();
}

void cJobPanel::OnThreadEnd(i32 result)
{
    OnJobEnd(result);
}

void cJobPanel::OnJobStart()
{
    {
        cSafeCriticalSectionAccess guard(&stepLock);
        currentStep = 0;
        // A panel that holds no texts, like the install panel, starts with an empty label and gets
        // its first text through ShowStep.
        stepLabel.SetText(stepCount && stepTexts ? stepTexts[0].Get() : "", kLabelAlignLeft, true);
    }
    lastUpdate = TickUs();
    bar.SetPos(0, true);
    PostCode(7);
}

void cJobPanel::OnJobEnd(i32 result)
{
    // Posted, not sent, so that the ending job hands over its result without waiting for the
    // wizard.
    PostAction(new (std::nothrow) cJobEndAction(result));
}

bool cJobPanel::OnProgress(double percent)
{
    // The wait comes before the stop test at the end, so a stop asked for during a pause is
    // reported as soon as the job is let go.
    goOn.Wait();
    const u64 now = TickUs();
    // A percentage of 0 passes the time limit, so that the start of a step shows even right after
    // another bar move.
    if (now - lastUpdate > kBarInterval || percent <= 0) {
        double pos;
        {
            cSafeCriticalSectionAccess guard(&stepLock);
            // Every step gets an equal share of the bar: index 2 of 5 steps at 50 percent gives 2
            // * 100 / 5 + 50 / 5 = 50. Without steps the percentage is used directly, and the
            // added 0.5 rounds it in the cast below.
            pos = stepCount ? (double)currentStep * 100.0 / stepCount + percent / stepCount : percent + 0.5;
        }
        bar.SetPos((i32)pos, true);
        lastUpdate = now;
    }
    return !IsStopRequested();
}

void cJobPanel::SetStep(i32 index)
{
    ShowStep(index, 0);
}

void cJobPanel::ShowStep(i32 index, const char* str)
{
    {
        cSafeCriticalSectionAccess guard(&stepLock);
        // An index out of range leaves label and current step alone, but the bar is still updated
        // below.
        if (index >= 0 && index < stepCount) {
            currentStep = index;
            if (!str)
                str = stepTexts ? stepTexts[index].Get() : "";
            stepLabel.SetText(str ? str : "", kLabelAlignLeft, true);
        }
    }
    // Named with its class so that no override is called. The 0 moves the bar to the step's start,
    // and a paused job is held here with the new step already shown.
    cJobPanel::OnProgress(0);
}

void cJobPanel::OnStage(i32 stage)
{
    // A stage number is used as a step index and goes through the virtual SetStep, so a derived
    // panel supplies its own text.
    SetStep(stage);
}

// ---- cInstallerJobPanel -------------------------------------------------

cInstallerJobPanel::~cInstallerJobPanel()
{
    // Stopped here and not only in the base: the job calls this class's overrides and uses its
    // texts, which are gone by the time ~cJobPanel runs.
    Stop(10000);
}

const char* cInstallerJobPanel::GetResourceNamespace()
{
    return KV_INSTALL_PANEL_TABLE;
}

bool cInstallerJobPanel::StartInstall(sInstallContext* installContext)
{
    if (!installContext)
        return false;
    context = installContext;
    // Cleared before Start, because from then on the job's thread may set it while CanStillAbort
    // reads it from another.
    __atomic_store_n(&pastAbortPoint, (u8)0, __ATOMIC_SEQ_CST);
    return Start();
}

i32 cInstallerJobPanel::Run()
{
    // The steps are counted and their texts made here, on the job's
    // thread, so that the page shows at once whatever the package's size:
    // the texts of the four fixed steps now, each unpacking step's when it
    // comes.
    const u32 n = CountChangedEntries(*context);
    unpackSteps = (i32)n;
    i64 at = -1;
    cUXAppFullConfig* config = GetProgramConfig();
    // Only 0 to n + 3, the index of the last step, is accepted. A missing or other value becomes
    // -1, which matches no step.
    stopAt = config && config->GetInt64(KV_INSTALLER_STOP_AT_KEY, at) && at >= 0 && at <= (i64)n + 3 ? (i32)at : -1;
    SetStepCount((i32)n + 4, false);
    for (u32 i = 0; i < 4; ++i) {
        // The fixed steps lie around the unpacking ones: with n = 5 the four texts belong to steps
        // 0, 6, 7 and 8.
        const u32 step = i ? n + i : 0;
        GetInstallStepText(*context, step, fixedTexts[i]);
    }
    return RunInstallJobBody(*context, *this);
}

void cInstallerJobPanel::SetStep(i32 index)
{
    // Stays empty for steps 1 to n, whose text needs a path and comes through SetUnpackStep. For
    // the later steps the subtraction leads back to texts 1 to 3: with n = 5, step 7 takes text 2.
    const char* str = "";
    if (index == 0)
        str = fixedTexts[0].Get();
    else if (index > unpackSteps && index <= unpackSteps + 3)
        str = fixedTexts[index - unpackSteps].Get();
    Enter(index, str);
}

void cInstallerJobPanel::SetUnpackStep(i32 index, const char* path)
{
    _guardchar<char> str;
    GetUnpackStepText(path, str);
    Enter(index, str.Get());
}

void cInstallerJobPanel::Enter(i32 index, const char* str)
{
    // Steps 1 to n unpack; the step after them backs up the targets.
    if (index > unpackSteps)
        __atomic_store_n(&pastAbortPoint, (u8)1, __ATOMIC_SEQ_CST);
    // Comes after the flag is set: a paused job is held inside this call, and CanStillAbort must
    // already answer false by then.
    ShowStep(index, str ? str : "");
    // Held with the step shown.
    if (index == stopAt && !IsStopRequested()) {
        // The event is reset so that the timed wait really waits. ResumeJob, also when called by
        // OnStopRequest, ends the hold early; otherwise the job goes on by itself after
        // kInstallStopPointMs.
        PauseJob();
        goOn.TimedWait(kInstallStopPointMs);
        ResumeJob();
    }
}

bool cInstallerJobPanel::CanStillAbort() const
{
    // Also false before the job runs and once it has ended.
    return IsRunning() && !__atomic_load_n(&pastAbortPoint, __ATOMIC_SEQ_CST);
}

bool cInstallerJobPanel::OnProgress(double percent)
{
    return cJobPanel::OnProgress(percent);
}

void cInstallerJobPanel::FinishSteps()
{
    // Calls ShowStep directly instead of Enter, so the job is not held at stopAt here and the
    // abort flag is left as it is.
    ShowStep(unpackSteps + 3, fixedTexts[3].Get());
}

bool cInstallerJobPanel::AskRelease(const char* path)
{
    // Starts as a refusal, so an action that is handled without an answer counts as giving up.
    u8 giveUp = 1;
    cJobFormAction* a = new (std::nothrow) cJobFormAction(kJobPanelAskRelease);
    if (!a || !asker)
        return false;
    // The action points at a local of this call, so it must be sent and not posted: the variable
    // has to exist until the answer is written.
    a->answer = &giveUp;
    a->path.Assign(path);
    return asker->SendAction(a) && giveUp == 0;
}

// ---- cSoftUninstallerPanel ----------------------------------------------

cSoftUninstallerPanel::~cSoftUninstallerPanel()
{
    Stop(10000);
}

bool cSoftUninstallerPanel::StartUninstall(sStrPairList* list)
{
    i32 n = 0;
    for (sStrPairListItem* p = list ? list->first : 0; p; p = p->next)
        ++n;
    // An empty or null list starts no job, and the caller learns it from the result.
    if (!n)
        return false;
    // Only the pointer is kept, so the list has to outlive the job. The second walk follows
    // SetStepCount because the text slots must exist before they are filled.
    products = list;
    SetStepCount(n);
    i32 i = 0;
    for (sStrPairListItem* p = list->first; p; p = p->next)
        SetStepText(i++, p->first.Get());
    // Runs on the caller's thread and ends in OnProgress, which waits on goOn, so the panel must
    // not be paused here.
    cJobPanel::SetStep(0);
    return Start();
}

i32 cSoftUninstallerPanel::Run()
{
    return RunDeprecatedRemoval(*products, *this);
}

void cSoftUninstallerPanel::SetStep(i32 index)
{
    cJobPanel::SetStep(index);
}

bool cSoftUninstallerPanel::OnProgress(double percent)
{
    return cJobPanel::OnProgress(percent);
}

// ---- cFileSelectPanel ---------------------------------------------------

cFileSelectPanel::cFileSelectPanel() : context(0) {}

cFileSelectPanel::~cFileSelectPanel()
{
    if (edit.GetParent())
        RemoveChild(&edit);
    if (browse.GetParent())
        RemoveChild(&browse);
}

const char* cFileSelectPanel::GetResourceNamespace()
{
    return KV_FOLDER_PAGE_TABLE;
}

void cFileSelectPanel::Init()
{
    cChildElement::Init();
    // Called for its effect: the icon is drawn now instead of during the first paint.
    FolderIcon();
    AddChild(&edit, 20, 70, -131, 26);
    edit.SetReadOnly(true);
    edit.SetSelectableWhenReadOnly(false);
    edit.SetMaxLength(32768);
    edit.SetColours(kReadOnlyFace, kInk, kReadOnlyFrame);
    // Read-only, it shows no caret: its frame shows the keyboard's place.
    edit.SetStateFrameColour(kEditStateFocused, FocusMarkColour());
    edit.SetTextFont(GetTextFont());
    AddChild(&browse, -101, 70, 80, 26);
    browse.SetText(GetString(0), -1, false);
}

void cFileSelectPanel::SetContext(sInstallContext* installContext)
{
    context = installContext;
    // Without a context the field is emptied and disabled, and Validate refuses the page.
    if (!context) {
        edit.SetText("", -1, true);
        edit.Disable(true);
        return;
    }
    edit.Enable();
    // A folder named by the package itself goes first; a missing or empty one gives way to the
    // proposed folder.
    const char* pgm = context->package.GetString(kPkgKeyInstallFolder);
    _guardchar<char> folder;
    if (pgm && *pgm)
        folder.Assign(pgm);
    else
        ProposedInstallFolder(*context, folder);
    edit.SetText(folder.Get() ? folder.Get() : "", -1, true);
}

void cFileSelectPanel::PaintContent(cCanvas* canvas)
{
    const i32 W = GetWidth(), H = GetHeight();
    const i32 all[4] = {0, 0, W, H};
    canvas->FillRect(all, kWhite, kWhite);
    const i32 at[2] = {20, 20};
    canvas->DrawPictureBlended(at, &FolderIcon(), 0);
    if (!context)
        return;
    const char* name = context->package.GetString(kPkgKeyName);
    if (name) {
        _guardchar<char> heading;
        FormatOneText(heading, GetString(2), name);
        DrawWrapped(canvas, GetTextFont(), kNameInk, 60, 25, W - 80, 44, heading.Get());
    }
    // Asked for again at each paint, since the size is computed for the folder now in the field.
    const u64 size = GetInstallSizeFor(context->package, edit.GetText());
    _guardchar<char> amount, line;
    if (size < (u64)kMegabyte) {
        amount.Assign(GetString(4));
    } else {
        char buf[64];
        const char* pattern = GetString(5);
        // Rounded up to whole megabytes: 1048577 bytes show as 2.
        snprintf(buf, sizeof buf, "%lld", (long long)((size + kMegabyte - 1) / kMegabyte));
        // The pattern's one number; anything else in it is taken as text.
        const char* mark = pattern ? strstr(pattern, "%lld") : 0;
        if (mark) {
            _guardchar<char> head;
            head.AssignN(pattern, (u64)(mark - pattern));
            // Skips the four characters of "%lld", so the number takes their place between the two
            // halves of the pattern.
            JoinText(amount, head.Get(), buf, mark + 4);
        } else {
            // A pattern without the mark is shown without a number; with no pattern at all the
            // bare number is shown.
            amount.Assign(pattern ? pattern : buf);
        }
    }
    FormatOneText(line, GetString(3), amount.Get());
    DrawWrapped(canvas, GetNormalFont(), kInk, 20, 110, W - 40, 18, line.Get());
    DrawWrapped(canvas, GetNormalFont(), kInk, 20, 140, W - 40, H - 100, GetString(6));
}

bool cFileSelectPanel::HandleAction(cChildElement* sender, cChildAction* action)
{
    if (sender != &browse || !action || action->code != kActionMain)
        return cChildElement::HandleAction(sender, action);
    _guardchar<char> chosen;
    chosen.Assign(edit.GetText());
    // After a cancelled dialog the action still counts as handled and the field keeps its folder.
    if (!ShowFolderChooseDialog(this, GetString(1), &chosen, 0) || !chosen.Get())
        return true;
    u64 total = 0, available = 0;
    // Stricter than Validate, where unknown free space passes: here a folder whose space cannot be
    // read is refused and the field stays unchanged.
    if (!GetDiskSpace(chosen.Get(), total, available)) {
        ShowError(this, GetString(12), 0);
        return true;
    }
    if (context && available < GetInstallSizeFor(context->package, chosen.Get())) {
        ShowError(this, GetString(13), 0);
        return true;
    }
    edit.SetText(chosen.Get(), -1, true);
    // The size line belongs to the folder, so a new choice needs a new paint.
    Invalidate(0);
    return true;
}

bool cFileSelectPanel::Validate()
{
    if (!context)
        return false;
    const char* folder = edit.GetText();
    if (!folder || !*folder) {
        // With no folder there is no message; the focus moves to the field instead.
        GetRoot()->SetFocus(&edit);
        return false;
    }
    _guardchar<char> chosen;
    chosen.Assign(folder);
    const u32 result = CheckTargetFolder(*context, chosen.Get());
    // An entry of the page's own text table. Results without a case of their own get entry 7.
    i32 message = -1;
    switch (result) {
    case kInitOk:
        // Room for the package where the folder is, or will be made; a
        // query that fails stops nothing here.
        context->installSize = GetInstallSizeFor(context->package, chosen.Get());
        if (!HasRoomFor(chosen.Get(), context->installSize)) {
            ShowError(this, GetString(13), 0);
            return false;
        }
        return true;
    case kInitInTheWay:
        message = 9;
        break;
    case kInitCannotWrite:
        message = 10;
        break;
    case kInitCannotRead:
        message = 11;
        break;
    case kInitForeignFile:
        message = 8;
        break;
    default:
        message = 7;
        break;
    }
    _guardchar<char> str;
    // Names the path recorded in the context, or the chosen folder when none is recorded.
    FormatOneText(str, GetString(message), context->failingPath.Get() ? context->failingPath.Get() : chosen.Get());
    ShowError(this, str.Get() ? str.Get() : "", 0);
    return false;
}

// ---- cErrorDispl and cFinishPanel ----------------------------------------

cErrorDispl::~cErrorDispl() {}

bool cErrorDispl::DefaultDoubleBuffered()
{
    return true;
}

void cErrorDispl::PaintContent(cCanvas* canvas)
{
    const i32 all[4] = {0, 0, GetWidth(), GetHeight()};
    canvas->FillRect(all, kWhite, kWhite);
    const char* t = GetText();
    if (t && *t)
        DrawWrapped(canvas, GetNormalFont(), GetBkColour(), 0, 0, GetWidth(), GetHeight(), t);
}

cFinishPanel::cFinishPanel() : items(0) {}

cFinishPanel::~cFinishPanel()
{
    ClearItems();
    if (headline.GetParent())
        RemoveChild(&headline);
    if (detail.GetParent())
        RemoveChild(&detail);
}

const char* cFinishPanel::GetResourceNamespace()
{
    return KV_FINISH_PAGE_TABLE;
}

void cFinishPanel::Init()
{
    cPanelChild::Init();
    background = kWhite;
    frameColour = kWhite;
    AddChild(&headline, 10, 10, -21, 20);
    headline.SetColours(kInk, kWhite, kWhite);
    headline.SetFont(GetBoldFont(false));
    AddChild(&detail, 10, 40, -21, 60);
}

void cFinishPanel::ClearItems()
{
    while (items) {
        // Read before the delete, which takes the link with it.
        cRunItem* next = items->next;
        if (items->GetParent())
            RemoveChild(items);
        delete items;
        items = next;
    }
}

void cFinishPanel::Fill(sInstallContext* context)
{
    // Lets the page be filled more than once without the run items of an earlier call piling up.
    ClearItems();
    const u32 status = context ? context->installStatus : 0;
    if (status != 0) {
        headline.SetText(GetString(1), kLabelAlignLeft, true);
        detail.SetBkColour(kErrorInk);
        // Entries 0 and 1 are the headlines, so status 1 to 11 takes entries 2 to 12. A higher
        // status leaves the detail empty.
        detail.SetText(status <= 11 ? GetString((i32)status + 1) : "", -1, true);
        return;
    }
    headline.SetText(GetString(0), kLabelAlignLeft, true);
    detail.SetBkColour(kInk);
    // The menu is named only when this installation wrote a menu entry.
    const bool menu = context && context->menuEntriesWritten.first;
    detail.SetText(GetString(menu ? 13 : 14), -1, true);
    if (!context)
        return;
    sPkgRunEntryList entries;
    context->package.ListRunItems(entries);
    i32 y = 110;
    cRunItem* last = 0;
    // Rows start at 110 and are 25 apart. On a page 290 high the last one that fits is at 260, so
    // seven items are shown and further entries are left out.
    for (sPkgRunEntry* r = entries.first; r && y <= GetHeight() - 20; r = r->next, y += 25) {
        cRunItem* item = new (std::nothrow) cRunItem();
        if (!item)
            break;
        item->program.Assign(r->command.Get());
        item->arguments.Assign(r->arguments.Get());
        AddChild(item, 15, y, -31, 18);
        item->SetColours(kInk, kWhite, kWhite);
        item->SetText(r->label.Get(), kLabelAlignLeft, false);
        item->SetChecked(r->preselected != 0, false);
        // Appended at the end, so that RunCheckedItems starts the programs in the order the
        // package lists them.
        if (last)
            last->next = item;
        else
            items = item;
        last = item;
    }
}

void cFinishPanel::RunCheckedItems(sInstallContext* context)
{
    for (cRunItem* item = items; item; item = item->next) {
        if (!item->IsChecked() || !item->program.Get() || !context)
            continue;
        // Only a program the installation put in place is started.
        bool installed = false;
        // The comparison is exact, character by character: another spelling of the same path does
        // not match, and the item is skipped.
        for (sPkgFileEntry* e = context->files.first; e && !installed; e = e->next)
            installed = e->path.Get() && !strcmp(e->path.Get(), item->program.Get());
        if (!installed)
            continue;
        _guardchar<char> command;
        // The program's path goes in quotes and the arguments follow as they stand, giving a line
        // such as "/opt/a b/tool" -x. Without arguments nothing follows the closing quote.
        if (item->arguments.Get() && *item->arguments.Get()) {
            _guardchar<char> quoted;
            JoinText(quoted, "\"", item->program.Get(), "\" ");
            JoinText(command, quoted.Get(), item->arguments.Get());
        } else {
            JoinText(command, "\"", item->program.Get(), "\"");
        }
        // The wizard does not wait for the program, so its process id is not kept.
        pid_t pid = RunProgram(command.Get(), kRunAsInvokingUser, 0);
        (void)pid;
    }
}
