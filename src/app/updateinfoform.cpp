/*
 * Shows what an offered update brings and lets the user install it, open its web addresses or
 * decline. ShowUpdateInfo builds the form and runs it modally; OnCreate fills the child elements
 * from the update description, and HandleAction turns their actions into calls. Install goes
 * through OnOK to RunUpdateInstall, which asks for its dialogs through a host object bound to the
 * form. The value given to EndModal is the outcome: 1 after a started installer, 0 after
 * declining. The description is held by pointer and read again on later clicks, so it must outlive
 * the form.
 */
#include "updateinfoform.h"

#include "app/appfonts.h"
#include "app/updatedownloadform.h"
#include "base/desktopopen.h"
#include "base/strutil.h"
#include "gui/lang/stringtable.h"
#include "gui/platform/application.h"
#include "widgets/messagebox.h"
#include "widgets/progressform.h"
#include "widgets/views/filechoose.h"

#include <new>
#include <string.h>

namespace {

const u32 kTitleText = 0x00734D32;
const u32 kWhite = 0x00FFFFFF;
const u32 kNotesFrame = 0x00E4E0DC;
const u32 kLinkText = 0x00C98C2F;
// Text buffers of the formatted title lines.
enum { kTitleRoom = 512 };

// Only web addresses become links; anything else the server names stays
// text nobody can click.
bool IsWebAddress(const char* address)
{
    return address && (!strncmp(address, "http://", 7) || !strncmp(address, "https://", 8)) && IsOpenableUrl(address);
}

// The form's windows for the Install steps.
class cFormInstallHost : public cUpdateInstallHost {
public:
    explicit cFormInstallHost(cSoftUpdateInfoForm* f) : form(f) {}

    // A cancelled dialog, an empty name and a failed filter allocation all answer false, which
    // RunUpdateInstall treats as giving up without a message. The chosen name is assigned to path
    // because options ends with this call.
    bool ChooseSaveFile(const char* suggestedName, const char* folder, _guardchar<char>& path) override
    {
        // The file chooser in save mode: the suggested name, the folder
        // chosen last time and one filter for every file.
        sFileChooseOptions options;
        if (suggestedName)
            options.name.Assign(suggestedName);
        if (folder)
            options.startFolder.Assign(folder);
        if (!options.filters.Alloc(1))
            return false;
        options.filters.data[0].description.Assign(form->GetString(kUpdiAllFiles));
        options.filters.data[0].pattern.Assign("*");
        if (!ShowFileSaveDialog(form, form->GetString(kUpdiSaveAs), &options) || !options.name.Get() ||
            !*options.name.Get())
            return false;
        path.Assign(options.name.Get());
        return path.Get() != 0;
    }
    bool AskOverwrite() override { return AskWarningYesNo(form, form->GetString(kUpdiAskOverwrite), 0); }
    bool AskRetry() override { return AskYesNo(form, form->GetString(kUpdiAskRetry), 0); }
    void ShowError(i32 text, const char* reason) override
    {
        const char* message = form->GetString(text);
        _guardchar<char> joined;
        // The reason follows as a sentence of its own paragraph.
        if (reason && *reason) {
            // Reasons arrive as lower-case fragments without a full stop: "tar could not extract
            // the archive" is shown as "Tar could not extract the archive." Only a to z are
            // raised; another first character is kept. Without a reason joined stays empty and the
            // plain message is shown.
            const char first = reason[0] >= 'a' && reason[0] <= 'z' ? (char)(reason[0] - 'a' + 'A') : reason[0];
            StrFormat(joined, "%s\n\n%c%s.", message ? message : "", first, reason + 1);
        }
        ::ShowError(form, joined.Get() ? joined.Get() : message, 0);
    }
    i32 RunDownload(cUpdateDownloader& downloader) override
    {
        return cUpdateDownloadForm::RunDownload(form, downloader, form->GetString(kUpdiDownloading));
    }

    // Not owned. OnOK keeps the host on its stack, so the form outlives it.
    cSoftUpdateInfoForm* form;
};

cFontObject* LinkFont()
{
    return FindOrCreateFont(6, 14, GetDefaultFontFamily(), true, false, true);
}

} // namespace

cSoftUpdateInfoForm::cSoftUpdateInfoForm(const sUpdateInfo* description) : info(description) {}

cSoftUpdateInfoForm::~cSoftUpdateInfoForm()
{
    // The children are members of the form, so they must leave their parents here, while they
    // still exist; the base destructor runs only after they are gone. An element that has no
    // parent, as before OnCreate, is skipped.
    cChildElement* const elements[] = {&title, &webLink, &installerLink};
    for (cChildElement* c : elements)
        if (c->GetParent())
            c->GetParent()->RemoveChild(c);
    if (notes.GetParent())
        notes.GetParent()->RemoveChild(&notes);
    if (installButton.GetParent())
        installButton.GetParent()->RemoveChild(&installButton);
    if (notNowButton.GetParent())
        notNowButton.GetParent()->RemoveChild(&notNowButton);
}

const char* cSoftUpdateInfoForm::GetResourceNamespace()
{
    return KV_UPDATE_INFO_TABLE;
}

void cSoftUpdateInfoForm::OnCreate()
{
    cCustomForm::OnCreate();
    cPanelChild* client = GetClientPanel();
    // The form also opens without a description: texts fall back to "", and the null addresses
    // below hide both links.
    const char* name = info && info->name.Get() ? info->name.Get() : "";
    const char* version = info && info->version.Get() ? info->version.Get() : "";
    char buf[kTitleRoom];

    client->AddChild(&title, 10, 0, -21, 45);
    title.SetFont(GetTitleFont());
    title.SetColours(kTitleText, kWhite, kWhite);
    title.SetTextMode(kLabelWrapped);
    StrPrintf(buf, sizeof buf, PickFormat(GetString(kUpdiTitle), "%s"), name);
    title.SetText(buf, kLabelAlignLeft, false);

    client->AddChild(&notes, 10, 50, -21, -151);
    notes.SetColours(kNotesFrame, kWhite, kTitleText);
    StrPrintf(buf, sizeof buf, PickFormat(GetString(kUpdiNotesTitle), "%s"), version);
    notes.SetTexts(buf, info && info->notes.Get() ? info->notes.Get() : "");
    notes.SetTitleSpacing(10);
    notes.SetScrollSteps(0, 14);

    const char* site = info ? info->info.Get() : 0;
    const char* download = info ? info->download.Get() : 0;
    client->AddChild(&webLink, 10, -91, -21, 20);
    client->AddChild(&installerLink, 10, -71, -21, 20);
    // The three arrays run in parallel: index 0 is the web page, index 1 the installer. Both links
    // are added and set up even when their address is unusable, and are then only hidden.
    cLinkElement* links[2] = {&webLink, &installerLink};
    const i32 linkTexts[2] = {kUpdiWebSite, kUpdiBrowserDownload};
    const char* addresses[2] = {site, download};
    for (i32 i = 0; i < 2; ++i) {
        links[i]->SetTextColour(kLinkText);
        links[i]->SetFont(LinkFont());
        links[i]->SetText(GetString(linkTexts[i]), kLabelAlignLeft, false);
        links[i]->SetFocusable(true);
        links[i]->SetTabStop(true);
        if (!IsWebAddress(addresses[i]))
            links[i]->Hide(false);
    }

    AddChild(&installButton, -256, -33, 115, 25);
    installButton.SetText(GetString(kUpdiInstall), -1, false);
    AddChild(&notNowButton, -126, -33, 115, 25);
    notNowButton.SetText(GetString(kUpdiNotNow), -1, false);
    // The keyboard starts on Install once the form runs.
    PostAction(new (std::nothrow) cChildAction(kActionMain));
}


void cSoftUpdateInfoForm::OnActivate()
{
    cCustomForm::OnActivate();
    cChildElement* focused = GetFocusedElement();
    // Focus on the form itself counts as no focus, while a child that already has it keeps it.
    if (!focused || focused == this)
        SetFocus(&installButton);
}

bool cSoftUpdateInfoForm::HandleAction(cChildElement* sender, cChildAction* action)
{
    if (!action)
        return cCustomForm::HandleAction(sender, action);
    if (sender == &notes && action->code == kPropDispActionResize) {
        // The cast relies on the test above: sender and code together tell that this is the notes
        // area's resize action.
        notes.SetContentHeight(static_cast<cPropDispAreaChild::cPropDispResizeAction*>(action)->height);
        return true;
    }
    if (sender == this && action->code == kActionMain) {
        // Over a parent window the keyboard would stay with the parent.
        SetFocus(&installButton);
        BringToFront();
        return true;
    }
    // Below, code 0 is the only one that the buttons and links react to; other codes go to the
    // base class.
    if (action->code == 0) {
        if (sender == &installButton) {
            OnOK();
            return true;
        }
        if (sender == &notNowButton) {
            EndModal(0);
            return true;
        }
        if (sender == &webLink || sender == &installerLink) {
            // The address is read and tested again at the click. The action counts as handled even
            // when nothing is opened, so it does not reach the base class.
            const char* address = info ? (sender == &webLink ? info->info.Get() : info->download.Get()) : 0;
            if (IsWebAddress(address))
                OpenUrl(address);
            return true;
        }
    }
    return cCustomForm::HandleAction(sender, action);
}

bool cSoftUpdateInfoForm::OnCancel()
{
    EndModal(0);
    return true;
}

// Only a started installer closes the form. After a failure or a cancelled dialog it stays open,
// so the user can try again or decline. A failure still returns true, because the attempt was
// dealt with; giving up returns false.
bool cSoftUpdateInfoForm::OnOK()
{
    if (!info)
        return false;
    cFormInstallHost host(this);
    const i32 outcome = RunUpdateInstall(*info, host);
    if (outcome == kUpdateInstallStarted)
        EndModal(1);
    return outcome != kUpdateInstallNotHandled;
}

bool ShowUpdateInfo(const sUpdateInfo* info, cChildElement* parent)
{
    // The caption is needed to run the form, before the form's own strings are in use, so it comes
    // straight from the string store; a missing table leaves it null.
    const sStringArray* table = GetUIStringStore().FindTable(KV_UPDATE_INFO_TABLE);
    const char* caption = table ? table->Get(kUpdiCaption) : 0;
    cSoftUpdateInfoForm* form = new (std::nothrow) cSoftUpdateInfoForm(info);
    if (!form)
        return false;
    if (parent)
        return parent->RunModal(caption, kUpdateInfoWidth, kUpdateInfoHeight, form, false) == 1;
    cUXApplication* app = cUXApplication::Instance();
    cWindowMaker* maker = app ? app->GetWindowMaker() : 0;
    if (!maker) {
        // Nothing has taken the form over on this path, so it is deleted here; on the other two it
        // has been passed to the modal call.
        delete form;
        return false;
    }
    return maker->RunModalForm(caption, kUpdateInfoWidth, kUpdateInfoHeight, form, 0, false) == 1;
}
