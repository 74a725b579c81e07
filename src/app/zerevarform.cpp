/*
 * Shows the installed packages in a modal form and runs updates, uninstalls, links and control
 * items for the selected one. Reload locks the form and starts a reader job, which fills list,
 * icons and records and then posts kManagerActionRead; HandleAction unlocks the form and selects
 * the first record. Uninstalls that need root go through a second job, whose own action leads to
 * another Reload. Each read rebuilds the records, so selected and the item links, which point into
 * them, are dropped first. RunManagerForm opens a new form whenever a language switch closes the
 * old one.
 */
#include "zerevarform.h"

#include "app/appfonts.h"
#include "app/appicons.h"
#include "app/installrecord.h"
#include "app/managerplaces.h"
#include "app/programconfig.h"
#include "app/removeform.h"
#include "app/removeverb.h"
#include "app/uninstallform.h"
#include "app/applang.h"
#include "app/updatecheck.h"
#include "app/updateinfoform.h"
#include "app/version.h"
#include "base/datetime.h"
#include "base/desktopopen.h"
#include "base/fileio.h"
#include "base/strutil.h"
#include "gui/lang/langswitch.h"
#include "gui/lang/stringtable.h"
#include "gui/platform/application.h"
#include "package/softpackage.h"
#include "pictures/probe.h"
#include "widgets/messagebox.h"
#include "widgets/progressform.h"

#include <errno.h>
#include <limits.h>
#include <new>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The list's columns: the install date with its time needs 125 (at 100 the
// time was cut), taken from the name and the version; the update column
// has the rest, so that "Update available" fits too.
const i32 kNameColumnWidth = 270;
const i32 kDateColumnWidth = 125;
const i32 kVersionColumnWidth = 95;
// 270 + 125 + 95 and 20 to spare make 510; what the list is wider than that goes to the update
// column.
const i32 kFixedColumnsWidth = kNameColumnWidth + kDateColumnWidth + kVersionColumnWidth + 20;


const u32 kWhite = 0x00FFFFFF;
const u32 kDarkText = 0x00734D32;
const u32 kGreyText = 0x00B9AA9C;
const u32 kLinkText = 0x00C98C2F;
const u32 kPanelBorder = 0x00E4E0DC;
const u32 kSelection = 0x00F7EEE1;
// The buffers of the formatted version and date lines.
enum { kDetailRoom = 200 };

cFontObject* LinkFont()
{
    return FindOrCreateFont(6, 14, GetDefaultFontFamily(), true, false, true);
}

cFontObject* ColumnFont()
{
    return FindOrCreateFont(6, 14, GetDefaultFontFamily(), true, false, false);
}

// One key of a record: "install/CODENAME/" and the name (with a number).
struct sKey {
    // With sub "file" and n 2 the key ends in "/file2"; a negative n leaves the number out. A key
    // that does not fit is cut short and ok is false, so ok has to be checked before text is used.
    char text[kConfigMaxNameField + 64];
    bool ok;
    sKey(const char* prefix, const char* sub, i64 n = -1)
    {
        const int got = n < 0 ? StrPrintf(text, sizeof text, "%s/%s", prefix, sub)
                              : StrPrintf(text, sizeof text, "%s/%s%lld", prefix, sub, (long long)n);
        ok = got > 0 && (u32)got < sizeof text;
    }
};

void ReadText(cApplicationConfig* tree, const char* prefix, const char* sub, _guardchar<char>& out, i64 n = -1)
{
    // Emptied first, so a missing or overlong key leaves no text from an earlier call.
    out.Free();
    sKey key(prefix, sub, n);
    if (key.ok)
        tree->GetString(key.text, out);
}

bool HasText(const _guardchar<char>& t)
{
    return t.Get() && *t.Get();
}

// The built-in icons: the program's own picture at both sizes, upright.
void BuiltInIcon(cPicture& out, i32 size)
{
    // When a step fails, out ends up empty rather than holding an earlier picture.
    const u32* pixels = GetWindowIconPixels();
    cPicture full;
    if (!pixels || !full.SetPixels(pixels, kWindowIconSize, kWindowIconSize, false) ||
        !full.ScaleInto((u32)size, (u32)size, &out))
        out.Free();
}

// A package's icon file, read only when it is a regular file inside the
// package's recorded folder (links resolved first), fitted into size x
// size and turned top row first. False leaves out as it was.
bool LoadIconFile(const char* folder, const char* icon, i32 size, cPicture& out)
{
    if (!folder || !*folder || !icon || !*icon)
        return false;
    char realFolder[PATH_MAX], realIcon[PATH_MAX];
    // Both paths are resolved before they are compared, so a link or ".." in the icon's path
    // cannot make it look as if it lay inside the folder.
    if (!realpath(folder, realFolder) || !realpath(icon, realIcon))
        return false;
    const size_t n = strlen(realFolder);
    struct stat st;
    // The character after the folder must be a slash: for /opt/app the path /opt/app2/a.png shares
    // all 8 characters but has a 2 there and is refused. The root folder is exempt because its one
    // character is already the slash.
    if (strncmp(realIcon, realFolder, n) != 0 || (n > 1 && realIcon[n] != '/') || lstat(realIcon, &st) != 0 ||
        !S_ISREG(st.st_mode))
        return false;
    cFileIO file;
    if (!file.OpenRegular(realIcon))
        return false;
    cPictDummy thumb;
    if (PictLoadThumbnail(&file, &thumb, size, size, true) != kPictLoadDone || !thumb.FlipVertical())
        return false;
    const i64 w = thumb.GetWidth(), h = thumb.GetHeight();
    _typebuf<u32> pixels;
    // The loader's result is held to 1 up to size on each side, so a picture that is empty or too
    // large falls back to the built-in icon.
    if (w < 1 || h < 1 || w > size || h > size || !thumb.ToPixels32(&pixels) || !pixels.data)
        return false;
    return out.AdoptBuffer(pixels, (u32)w, (u32)h);
}

// Whether path is one of the files the codename's record lists.
bool IsRecordedFile(const char* codename, const char* path)
{
    cApplicationConfig* tree = OpenInstallRecord(codename);
    _guardchar<char> prefix;
    if (!tree || !path || !MakeRecordPrefix(codename, prefix))
        return false;
    // The record keeps a count under "files" and the paths under "file0", "file1" and so on. The
    // paths are compared as plain text, so another spelling of the same file does not match.
    sKey count(prefix.Get(), "files");
    i64 n = 0;
    if (!count.ok || !tree->GetInt64(count.text, n))
        return false;
    for (i64 i = 0; i < n; ++i) {
        _guardchar<char> file;
        ReadText(tree, prefix.Get(), "file", file, i);
        if (file.Get() && !strcmp(file.Get(), path))
            return true;
    }
    return false;
}

// A control item runs without a shell, and only a program the package
// installed.
void RunControlItem(const char* codename, const char* commandLine)
{
    // The first word is the program and must be a recorded file of this package; the words after
    // it are passed on as arguments without that test.
    sCommandWords words;
    if (!commandLine || !SplitCommandLine(commandLine, words) || !IsRecordedFile(codename, words.argv.data[0]))
        return;
    const pid_t pid = RunProgramArgv(words.argv.data, kRunAsInvokingUser, 0);
    // Reaped when it has ended already; a longer run is the desktop's.
    if (pid > 0)
        waitpid(pid, 0, WNOHANG);
}

bool IsWebAddress(const char* address)
{
    return address && (!strncmp(address, "http://", 7) || !strncmp(address, "https://", 8)) && IsOpenableUrl(address);
}

// Collects the codenames under "install", each once.
bool CollectName(const char* name, void* user)
{
    // The names lie one after another, each with its closing zero: "ab" and "cde" take 3 + 4 = 7
    // bytes, and the walk visits 0 and 3 and stops at 7.
    _growbuf<char>* names = (_growbuf<char>*)user;
    if (!name || !*name)
        return true;
    for (i64 at = 0; at < names->count; at += (i64)strlen(names->data + at) + 1)
        if (!strcmp(names->data + at, name))
            return true;
    return names->Append(name, (i64)strlen(name) + 1);
}

// The English texts of the privileged runs' messages, for a pack that
// lacks them.
const char* const kNoPrivilegeToolText =
    "Administrator rights are required for this action.\nNo tool to ask for them was found (gksudo, kdesudo or sudo).";
const char* const kPrivilegedFailedText = "The action with administrator rights was canceled or did not succeed.";

// A text of the form's table, or its English text when a pack lacks it.
const char* TextOr(cChildElement* form, i32 id, const char* english)
{
    const char* text = form->GetString(id);
    return text && *text ? text : english;
}

// Changing the record needs root's rights: this process is not root and
// the record is in the system tree, which only root may write.
bool NeedsRootFor(const char* codename)
{
    cUXAppFullConfig* config = GetProgramConfig();
    // The answer comes from which store holds the record, found by comparing addresses; no write
    // is attempted. Without a configuration or a codename it is false.
    return geteuid() != 0 && config && codename && OpenInstallRecord(*config, codename) == &config->systemStore;
}

// The program run as root: a root-owned regular file that group and others
// cannot write, reached without a link.
bool IsRootsProgram(const char* path)
{
    struct stat st;
    return path && path[0] == '/' && lstat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0 &&
           !(st.st_mode & 022);
}

void RunXhost(const char* xhost, const char* change)
{
    char* argv[] = {(char*)xhost, (char*)change, 0};
    const pid_t pid = RunProgramArgv(argv, 0, 0);
    // Waiting here lets the change to the display's access list take effect before the caller goes
    // on.
    if (pid > 0)
        WaitForProgram(pid, 5000);
}

} // namespace

// ---- privileged run ---------------------------------------------------------

cZereVarForm::cPrivilegedRunJob::~cPrivilegedRunJob()
{
    // The thread uses this job's strings and tool, so it is stopped before they are destroyed.
    Stop(kDefaultStopTimeoutMs);
}

i32 cZereVarForm::cPrivilegedRunJob::Run()
{
    // Stays -1 until the tool has ended, so an early return below counts as a failure when the
    // form reads status.
    status = -1;
    char* command[] = {program.Get(), verb.Get(), argument.Get(), 0};
    _growbuf<char*, 16> argv;
    // The program, the verb and the argument must all be there; otherwise nothing is started.
    if (!command[0] || !command[1] || !command[2] || !BuildPrivilegedArgv(tool, command, argv))
        return -1;
    // sudo's program reaches the display only when root may use it.
    const bool grantX = tool.kind == kPrivilegeSudo && tool.xhost.Get();
    if (grantX)
        RunXhost(tool.xhost.Get(), "+SI:localuser:root");
    const pid_t pid = RunProgramArgv(argv.data, 0, 0);
    i32 result = -1;
    // The password may take its time: no time-out, but a closing window
    // stops the wait (the tool goes on by itself).
    while (pid > 0) {
        int st = 0;
        // Asking without blocking, with a pause of 50 ms between tries, lets the loop notice a
        // stop request while the tool still runs.
        const pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid) {
            // A tool ended by a signal has no exit code and counts as -1.
            result = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            break;
        }
        // An interrupted call is tried again. Another error means there is no child to wait for,
        // and the result stays -1.
        if ((r < 0 && errno != EINTR) || IsStopRequested())
            break;
        SleepMs(50);
    }
    // Taken back after the loop however it ended, so root's access to the display is not left
    // behind by this job.
    if (grantX)
        RunXhost(tool.xhost.Get(), "-SI:localuser:root");
    status = result;
    return result;
}

void cZereVarForm::cPrivilegedRunJob::OnThreadEnd(i32)
{
    // After a stop request the form is closing, so nothing is posted to it.
    if (form && !IsStopRequested())
        form->PostCode(kManagerActionPrivileged);
}

// ---- reader job -------------------------------------------------------------

cZereVarForm::cConfigReaderJob::~cConfigReaderJob()
{
    Stop(kDefaultStopTimeoutMs);
}

i32 cZereVarForm::cConfigReaderJob::Run()
{
    if (!form)
        return 0;
    // The rows go first, as they refer to the records and icons cleared after them. Reload has
    // already dropped selected and the item links, so nothing on the form still points at a
    // record.
    form->list.DeleteAllItems();
    form->records.Clear();
    form->icons.Clear();
    form->rowCount = 0;
    _growbuf<char> names;
    // Without a configuration no names are collected, and the form will report that nothing is
    // installed.
    if (cUXAppFullConfig* config = GetProgramConfig())
        config->EnumChildren(KV_RECORD_ROOT, CollectName, &names);
    // The stop request is checked between products, so a closing form need not wait for the whole
    // list.
    for (i64 at = 0; at < names.count && !IsStopRequested(); at += (i64)strlen(names.data + at) + 1)
        ReadProductRecord(this, names.data + at);
    return 0;
}

void cZereVarForm::cConfigReaderJob::OnThreadEnd(i32)
{
    if (form)
        form->PostCode(kManagerActionRead);
}

bool ReadProductRecord(cZereVarForm::cConfigReaderJob* job, const char* codename)
{
    // Adds one product to the form's records and, when the list takes it, a row. It returns true
    // in every case, so a record that cannot be read is passed over and the others still appear.
    cZereVarForm* form = job ? job->form : 0;
    _guardchar<char> prefix;
    cApplicationConfig* tree = codename && *codename ? OpenInstallRecord(codename) : 0;
    if (!form || !tree || !MakeRecordPrefix(codename, prefix))
        return true;
    const char* p = prefix.Get();
    sKey ver(p, "ver");
    i64 version = 0;
    // A record without a readable "ver" value is not shown at all, while the other fields may be
    // missing.
    if (!ver.ok || !tree->GetInt64(ver.text, version))
        return true;
    sProductRecord* r = form->records.Append(new (std::nothrow) sProductRecord());
    if (!r)
        return true;
    r->codename.Assign(codename);
    r->version = (u64)version;
    FormatVersion(r->version, r->versionText);
    ReadText(tree, p, "name", r->name);
    ReadText(tree, p, "publisher", r->publisher);
    ReadText(tree, p, "support", r->support);
    ReadText(tree, p, "updates", r->updates);
    sKey utime(p, "utime");
    i64 seconds = 0;
    char date[64];
    // Without a usable time dateText stays empty, and the column and the details show an empty
    // string.
    if (utime.ok && tree->GetInt64(utime.text, seconds) && FormatDateTimeDMY((u32)seconds, date, sizeof date))
        r->dateText.Assign(date);
    // The items are numbered from 0 and the first gap ends them: with 0, 1 and 3 recorded, just
    // the first two are read. An item needs both its name and its command.
    for (i64 n = 0;; ++n) {
        _guardchar<char> name, command;
        ReadText(tree, p, "cplns", name, n);
        ReadText(tree, p, "cplcs", command, n);
        if (!HasText(name) || !HasText(command))
            break;
        sProductItem* item = r->items.Append(new (std::nothrow) sProductItem());
        if (!item)
            break;
        // The item takes over the text itself, and clearing the pointer afterwards keeps the local
        // guard from freeing what the item now owns.
        item->name.Adopt(name.text);
        name.text = 0;
        item->command.Adopt(command.text);
        command.text = 0;
    }
    _guardchar<char> folder, iconPath;
    ReadText(tree, p, "path", folder);
    ReadText(tree, p, "icon", iconPath);
    // The two sizes are loaded separately, 16 for the list and 48 for the details, so either can
    // fall back to the built-in icon alone.
    if (!LoadIconFile(folder.Get(), iconPath.Get(), 16, r->smallIcon))
        BuiltInIcon(r->smallIcon, 16);
    if (!LoadIconFile(folder.Get(), iconPath.Get(), 48, r->largeIcon))
        BuiltInIcon(r->largeIcon, 48);

    // The job's stop flag is passed along so that a closing form can cut the check short. The
    // offered version must be known before HasUpdate is asked for the last column.
    CheckForUpdate(codename, r->offeredVersion, r->download, r->info, r->notes, &job->stopRequested);

    // The row carries the record's position in records as its data, and RecordOfRow finds the
    // record by it. The codename stands in for a missing name.
    const i32 row = form->list.AddItem(1, r->name.Get() ? r->name.Get() : codename, -1, (u64)form->rowCount);
    if (row >= 0) {
        cPicture* icon = new (std::nothrow) cPicture;
        // Scaling to its own size makes a copy, so the list's icon and the record's can be freed
        // separately. The copy is deleted here unless the icon list took it.
        if (icon && r->smallIcon.ScaleInto(r->smallIcon.GetWidth(), r->smallIcon.GetHeight(), icon) &&
            form->icons.SetOwned(row, icon))
            form->list.SetCellIconIndex(row, 1, row);
        else
            delete icon;
        form->list.SetCell(row, 2, r->dateText.Get() ? r->dateText.Get() : "", -1, 0);
        form->list.SetCell(row, 3, r->versionText.Get() ? r->versionText.Get() : "", -1, 0);
        form->list.SetCell(row, 4, r->HasUpdate() ? form->GetString(kSoftmUpdateAvailable) : "", -1, 0);
    }
    // Counted even when the row could not be added, because the record was: the next record's
    // position must still match its row data.
    ++form->rowCount;
    return true;
}

// ---- form -------------------------------------------------------------------

cZereVarForm::cZereVarForm() : selected(0), rowCount(0)
{
    // The jobs reach the form through these pointers and do nothing for it while they are null.
    readerJob.form = this;
    privilegedJob.form = this;
}

cZereVarForm::~cZereVarForm()
{
    // The jobs are stopped before any element is taken out of the tree, as the reader still works
    // on the list.
    privilegedJob.Stop(cJob::kDefaultStopTimeoutMs);
    // The job fills the list and the records: it ends before they go.
    readerJob.Stop(cJob::kDefaultStopTimeoutMs);
    RemoveItemLinks();
    // These elements are members of the form and not separately allocated, so they are taken out
    // of their parents before the members are destroyed. The inner ones go before the panels that
    // hold them.
    cChildElement* inDetails[] = {&updateButton, &uninstallButton, &packageIcon, &nameText, &versionText,
                                  &dateText,     &publisherLink,   &supportLink, &infoLink};
    for (cChildElement* c : inDetails)
        if (c->GetParent())
            c->GetParent()->RemoveChild(c);
    if (list.GetParent())
        list.GetParent()->RemoveChild(&list);
    cChildElement* onForm[] = {&titleTab,      &listPanel,      &statusText, &detailsPanel,
                               &refreshButton, &languageSwitch, &removalLink};
    for (cChildElement* c : onForm)
        if (c->GetParent())
            c->GetParent()->RemoveChild(c);
}

const char* cZereVarForm::GetResourceNamespace()
{
    return KV_MANAGER_TABLE;
}

bool cZereVarForm::DispatchKeyDown(u32 key, bool shift, bool ctrl, bool alt)
{
    // Escape closes the form as its window's close button does.
    if (key == kKeyEscape && !shift && !ctrl && !alt) {
        // The result 0 is not kManagerLanguageSwitched, so RunManagerForm returns instead of
        // opening another form.
        EndModal(0);
        return true;
    }
    return cChildElement::DispatchKeyDown(key, shift, ctrl, alt);
}

void cZereVarForm::PaintContent(cCanvas* canvas)
{
    if (!canvas)
        return;
    i32 all[4] = {0, 0, GetWidth(), GetHeight()};
    canvas->FillRect(all, kWhite, kWhite);
}

void cZereVarForm::OnCreate()
{
    cChildElement::OnCreate();
    titleTab.SetText(GetString(kSoftmTitle), -1, false);
    AddChild(&titleTab, 45, 25, titleTab.GetPreferredWidth(), 25);
    titleTab.SetLocked(true, false);
    // The tab's width depends on its font, known once it is added.
    titleTab.SetPosition(45, 25, titleTab.GetPreferredWidth(), 25);

    AddChild(&languageSwitch, -71, 25, 25, 25);

    AddChild(&listPanel, 45, 70, -91, 180);
    listPanel.SetColours(kWhite, kPanelBorder);
    listPanel.AddChild(&list, 5, 5, -11, -11);
    list.SetBorderColour(kWhite, false);
    list.SetRowPadding(10);
    list.SetTextIndent(3, false);
    list.EnableSelectionColours(true, false);
    list.SetSelectionColours(kSelection, kSelection, false);
    list.SetImageLists(&icons, 0, 0);
    list.AddColumn(1, GetString(kSoftmName), kNameColumnWidth, 0);
    list.SetColumnFont(1, ColumnFont());
    list.SetColumnTextColour(1, kDarkText, false);
    list.AddColumn(2, GetString(kSoftmInstalled), kDateColumnWidth, 0);
    list.SetColumnTextColour(2, kGreyText, false);
    list.AddColumn(3, GetString(kSoftmVersion), kVersionColumnWidth, 0);
    list.SetColumnTextColour(3, kGreyText, false);
    // A list 640 wide leaves 640 - 510 = 130 for this column. A narrow or not yet sized list gets
    // 20, and HandleAction sets the width again after the read.
    const i32 rest = list.GetWidth() - kFixedColumnsWidth;
    list.AddColumn(4, "", rest > 20 ? rest : 20, 0);
    list.SetColumnTextColour(4, 0x00D4A76C, false);
    // Flat white column buttons that do not sort.
    for (i32 id = 1; id <= 4; ++id) {
        // The ids start at 1, the same numbers as in the AddColumn calls above.
        cButtonChild* b = list.header.GetColumn(id);
        if (!b)
            continue;
        b->SetButtonStyle(5, false);
        b->SetFillColour(kWhite, false);
        b->SetStateColours(2, 0x00F8F8F8, 0x00F8F8F8);
        b->SetStateColours(3, 0x00F1EBE5, 0x00F1EBE5);
        b->SetTextColour(kGreyText, false);
        b->SetDisabledTextColour(kGreyText, false);
        b->Disable(false);
    }
    list.header.SetColours(kWhite, kWhite);
    list.header.fillerButton.SetButtonStyle(5, false);
    list.header.fillerButton.SetFillColour(kWhite, false);

    AddChild(&statusText, 45, 150, -91, 22);
    statusText.SetColours(kGreyText, kWhite, kWhite);

    AddChild(&detailsPanel, 45, 255, -91, -296);
    detailsPanel.SetColours(kWhite, kWhite);
    detailsPanel.AddChild(&packageIcon, 15, 20, 48, 48);
    packageIcon.SetTransparent(true);
    detailsPanel.AddChild(&nameText, 85, 25, 350, 45);
    nameText.SetFont(GetTitleFont());
    nameText.SetColours(kDarkText, kWhite, kWhite);
    nameText.SetTextMode(kLabelWrapped);
    detailsPanel.AddChild(&versionText, 85, 70, 200, 20);
    versionText.SetColours(kDarkText, kWhite, kWhite);
    detailsPanel.AddChild(&dateText, 85, 90, 200, 20);
    dateText.SetColours(kDarkText, kWhite, kWhite);
    // The buttons at the panel's top come before the links below them in
    // the keyboard's tab order (the item links, added per record, last).
    detailsPanel.AddChild(&updateButton, -246, 0, 115, 30);
    updateButton.SetText(GetString(kSoftmUpdate), -1, false);
    updateButton.SetColours(kDarkText, kWhite, 0x00E4E0DC, 0x00EAD3B0);
    detailsPanel.AddChild(&uninstallButton, -116, 0, 115, 30);
    uninstallButton.SetText(GetString(kSoftmUninstall), -1, false);
    uninstallButton.SetColours(kDarkText, kWhite, 0x00E4E0DC, 0x00EAD3B0);
    cLinkElement* links[3] = {&publisherLink, &supportLink, &infoLink};
    const i32 texts[3] = {kSoftmPublisher, kSoftmSupport, kSoftmInformation};
    for (i32 i = 0; i < 3; ++i) {
        // The links start at y 70, 90 and 110; SelectRecord moves them up when one before them has
        // no address.
        detailsPanel.AddChild(links[i], 390, 70 + 20 * i, -291, 20);
        links[i]->SetTextColour(kLinkText);
        links[i]->SetFont(LinkFont());
        links[i]->SetText(GetString(texts[i]), kLabelAlignLeft, false);
        links[i]->SetFocusable(true);
        links[i]->SetTabStop(true);
        // They stay hidden until SelectRecord finds a web address for them.
        links[i]->Hide(false);
    }

    // Its preferred size is known once it is in the tree with its font; it
    // then takes its place beside the Refresh button, counted from the
    // bottom.
    AddChild(&removalLink, 45, -35, 200, 20);
    removalLink.SetTextColour(kLinkText);
    removalLink.SetFont(LinkFont());
    removalLink.SetText(GetString(kSoftmRemoveManager), kLabelAlignLeft, false);
    i32 size[2] = {0, 0};
    // Centres the link on the Refresh button, 30 high and 40 above the bottom: in a form 500 high
    // a link of 16 goes to 500 + 7 - 40 = 467, so both have their middle at 475. Without a height
    // yet the fixed 445 is used.
    if (removalLink.GetPreferredSize(size) && size[0] > 0 && size[1] > 0)
        removalLink.SetPosition(45, GetHeight() > 0 ? GetHeight() + (30 - size[1]) / 2 - 40 : 445, size[0], size[1]);
    removalLink.SetFocusable(true);
    removalLink.SetTabStop(true);
    // Shown only after a read that finds nothing installed.
    removalLink.Hide(false);

    AddChild(&refreshButton, -161, -40, 114, 30);
    refreshButton.SetText(GetString(kSoftmRefresh), -1, false);
    refreshButton.SetColours(kWhite, 0x00C98C2F, 0x00E2A74E, 0x00EAD3B0);
    // Comes last because the reader job fills the list and its columns, which have to exist by
    // then.
    Reload();
}

void cZereVarForm::Reload()
{
    // The panels are hidden and the buttons disabled while the job rebuilds what they show; the
    // read action in HandleAction undoes both.
    listPanel.Hide(false);
    detailsPanel.Hide(false);
    refreshButton.Disable(false);
    titleTab.Disable(false);
    languageSwitch.Disable(false);
    // Paired with EndUpdate in HandleAction, which runs once the job has posted its action.
    list.BeginUpdate();
    statusText.SetText(GetString(kSoftmChecking), kLabelAlignLeft, false);
    statusText.Show(false);
    // Cleared before the job frees the records. SelectRecord skips a record equal to selected, so
    // an old pointer could also hide a new record that was given the same address.
    selected = 0;
    // Each link points at an item inside a record, so the links have to go before the records do.
    RemoveItemLinks();
    readerJob.form = this;
    readerJob.Start();
    Invalidate(0);
}

sProductRecord* cZereVarForm::RecordOfRow(i32 rowId)
{
    if (rowId < 0)
        return 0;
    // The stored position is used and not the row's place in the list, so the answer does not
    // depend on the order of the rows. No match gives null.
    const u64 index = list.GetCellData(rowId, 1);
    u64 n = 0;
    for (sProductRecord* r = records.first; r; r = r->next, ++n)
        if (n == index)
            return r;
    return 0;
}

void cZereVarForm::RemoveItemLinks()
{
    // Each link is taken out of the panel before Clear destroys it, so the panel keeps no pointer
    // to a dead child.
    for (sItemLink* l = itemLinks.first; l; l = l->next)
        if (l->link.GetParent())
            l->link.GetParent()->RemoveChild(&l->link);
    itemLinks.Clear();
}

void cZereVarForm::SelectRecord(sProductRecord* record)
{
    // A null record keeps the details as they are, and selecting the same record again does not
    // rebuild its links.
    if (!record || record == selected)
        return;
    selected = record;
    packageIcon.SetPicture(&record->largeIcon);
    nameText.SetText(record->name.Get() ? record->name.Get() : record->codename.Get(), kLabelAlignLeft, false);
    char buf[kDetailRoom];
    StrPrintf(buf, sizeof buf, PickFormat(GetString(kSoftmVersionOf), "version %s"),
              record->versionText.Get() ? record->versionText.Get() : "");
    versionText.SetText(buf, kLabelAlignLeft, false);
    StrPrintf(buf, sizeof buf, PickFormat(GetString(kSoftmInstalledOn), "installed %s"),
              record->dateText.Get() ? record->dateText.Get() : "");
    dateText.SetText(buf, kLabelAlignLeft, false);

    RemoveItemLinks();
    i32 y = 115;
    // The links go down in steps of 20 from y 115 as long as they fit: a panel 195 high takes
    // those at 115, 135, 155 and 175. Further items get no link.
    for (const sProductItem* item = record->items.first; item && y <= detailsPanel.GetHeight() - 20;
         item = item->next, y += 20) {
        sItemLink* l = itemLinks.Append(new (std::nothrow) sItemLink());
        if (!l)
            break;
        l->item = item;
        detailsPanel.AddChild(&l->link, 85, y, 300, 20);
        l->link.SetTextColour(kLinkText);
        l->link.SetFont(LinkFont());
        l->link.SetText(item->name.Get(), kLabelAlignLeft, false);
        // As wide as its text, up to its place: the focus frame hugs it.
        i32 size[2] = {0, 0};
        if (l->link.GetPreferredSize(size) && size[0] > 0 && size[0] + 4 < 300)
            l->link.SetPosition(85, y, size[0] + 4, 20);
        l->link.SetFocusable(true);
        l->link.SetTabStop(true);
    }

    // Web links fill the places from the top; one without an address (or
    // with one that is no web address) is hidden.
    cLinkElement* links[3] = {&publisherLink, &supportLink, &infoLink};
    const char* addresses[3] = {record->publisher.Get(), record->support.Get(), record->updates.Get()};
    // Moves on only past a shown link: with a publisher and an information address but no support
    // one, they stand at 70 and 90 with no gap.
    i32 linkY = 70;
    for (i32 i = 0; i < 3; ++i) {
        if (IsWebAddress(addresses[i])) {
            i32 at[4];
            links[i]->GetRect(at);
            // As wide as its text and no wider than the panel, so that the
            // focus frame closes inside the panel.
            i32 size[2] = {0, 0};
            const i32 room = detailsPanel.GetWidth() - at[0] - 1;
            // A text 120 wide asks for 124; with room for 100 it gets 100. If the text cannot be
            // measured the link keeps its present width.
            i32 w = links[i]->GetPreferredSize(size) && size[0] > 0 ? size[0] + 4 : at[2];
            if (room > 0 && w > room)
                w = room;
            links[i]->SetPosition(at[0], linkY, w, 20);
            links[i]->Show(false);
            linkY += 20;
        } else {
            links[i]->Hide(false);
        }
    }
    if (record->HasUpdate())
        updateButton.Show(false);
    else
        updateButton.Hide(false);
    detailsPanel.Invalidate(0);
}

void cZereVarForm::RunPrivileged(const char* verb, const char* codename)
{
    // The job holds the words of one run, so a second request is ignored while the first is going
    // on.
    if (privilegedJob.IsRunning())
        return;
    FindPrivilegeTool(privilegedJob.tool);
    if (privilegedJob.tool.kind == kPrivilegeNone) {
        ShowError(this, TextOr(this, kSoftmNoPrivilegeTool, kNoPrivilegeToolText), 0);
        return;
    }
    const char* failed = TextOr(this, kSoftmPrivilegedFailed, kPrivilegedFailedText);
    const char* manager = GetManagerPlaces().managerPath.Get();
    // Both are checked before anything starts: the codename becomes a word of a command run as
    // root, and the program has to be a file that only root can change.
    if (!IsPlainPkgName(codename) || !IsRootsProgram(manager)) {
        ShowError(this, failed, 0);
        return;
    }
    // The job gets its own strings, as its thread reads them after this method has returned.
    privilegedJob.program.Assign(manager);
    privilegedJob.verb.Assign(verb);
    privilegedJob.argument.Assign(codename);
    privilegedJob.form = this;
    // Nothing else starts while the tool runs; the window still draws.
    cChildElement* busy[] = {&uninstallButton, &updateButton, &refreshButton, &titleTab, &languageSwitch};
    for (cChildElement* c : busy)
        c->Disable(false);
    Invalidate(0);
    // If the thread does not start, no action will arrive to unlock the form, so the buttons are
    // enabled again here.
    if (!privilegedJob.Start()) {
        for (cChildElement* c : busy)
            c->Enable();
        ShowError(this, failed, 0);
    }
}

void cZereVarForm::UpdateSelected()
{
    if (!selected || !selected->HasUpdate())
        return;
    // The window gets its own set of texts, filled from the record; fields the record lacks stay
    // empty.
    sUpdateInfo info;
    if (selected->name.Get())
        info.name.Assign(selected->name.Get());
    FormatVersion(selected->offeredVersion, info.version);
    if (selected->download.Get())
        info.download.Assign(selected->download.Get());
    if (selected->info.Get())
        info.info.Assign(selected->info.Get());
    if (selected->notes.Get())
        info.notes.Assign(selected->notes.Get());
    // A true result closes this form too, and the application then waits for a started installer
    // before it exits.
    if (ShowUpdateInfo(&info, this))
        EndModal(0);
}

bool cZereVarForm::HandleAction(cChildElement* sender, cChildAction* action)
{
    if (!action)
        return cChildElement::HandleAction(sender, action);
    // The two codes sent by the form itself are the ends of its jobs, posted from their
    // OnThreadEnd.
    if (sender == this && action->code == kManagerActionRead) {
        // The list has its real size by now: at 600 wide the update column becomes 600 - 510 = 90.
        if (list.GetWidth() > kFixedColumnsWidth + 20)
            list.SetColumnWidth(4, list.GetWidth() - kFixedColumnsWidth);
        list.EndUpdate(true);
        refreshButton.Enable();
        titleTab.Enable();
        languageSwitch.Enable();
        if (records.first) {
            statusText.Hide(false);
            listPanel.Show(false);
            detailsPanel.Show(false);
            list.SelectItem(list.GetFirstInOrder());
            // Called directly so that the details are filled even if selecting the row sends no
            // change action. If it did, and for the same record, this call does nothing.
            SelectRecord(records.first);
            list.TakeFocus();
            removalLink.Hide(false);
        } else {
            statusText.SetText(GetString(kSoftmNothingInstalled), kLabelAlignLeft, false);
            // With no packages left the form offers to remove the manager itself.
            removalLink.Show(false);
        }
        Invalidate(0);
        return true;
    }
    if (sender == this && action->code == kManagerActionPrivileged) {
        uninstallButton.Enable();
        updateButton.Enable();
        // Any value but 0 counts as a failure: the tool's own exit code, or -1 when it did not
        // start or was ended by a signal.
        if (privilegedJob.status != 0)
            ShowError(this, TextOr(this, kSoftmPrivilegedFailed, kPrivilegedFailedText), 0);
        // The list shows what the run left, whatever its end.
        Reload();
        return true;
    }
    if (sender == &languageSwitch && action->code == kLangSwitchedCode) {
        // Tells RunManagerForm to open the form again, which then takes its texts from the new
        // language.
        EndModal(kManagerLanguageSwitched);
        return true;
    }
    if (sender == &list) {
        if (action->code == kListActionActivate) {
            UpdateSelected();
            return true;
        }
        if (action->code == kListActionChange) {
            const i32 row = list.GetFirstSelected();
            // When nothing is selected the details keep showing the last record.
            if (row >= 0)
                SelectRecord(RecordOfRow(row));
            return true;
        }
    }
    if (action->code == 0) {
        if (sender == &refreshButton) {
            Reload();
            return true;
        }
        if (sender == &updateButton) {
            UpdateSelected();
            return true;
        }
        if (sender == &uninstallButton) {
            // A record in the system store is uninstalled by a separate process with root's
            // rights. This returns at once, and the reload follows when the job posts its end.
            if (selected && selected->codename.Get() && NeedsRootFor(selected->codename.Get())) {
                _guardchar<char> codename;
                codename.Assign(selected->codename.Get());
                RunPrivileged("uninstall", codename.Get());
            } else if (selected && selected->codename.Get() && *selected->codename.Get()) {
                // The uninstall may switch the language for its own texts;
                // the form keeps the one it had.
                const u32 language = GetLanguage();
                // A copy is used because the original belongs to a record, and the reload below
                // frees the records.
                _guardchar<char> codename;
                codename.Assign(selected->codename.Get());
                RunUninstallVerb(codename.Get(), this);
                // Put back before the reload, so the form's texts are again looked up in its own
                // language.
                SetAppLanguage(language);
                Reload();
            }
            return true;
        }
        if (sender == &removalLink) {
            _guardchar<char> manager;
            GetInstalledManagerPath(manager);
            // The form closes only when the remover reports true; otherwise it stays open as it
            // was.
            if (RunRemoverForm(manager.Get(), this))
                EndModal(0);
            return true;
        }
        if (selected && (sender == &publisherLink || sender == &supportLink || sender == &infoLink)) {
            const char* address = sender == &publisherLink ? selected->publisher.Get()
                                  : sender == &supportLink ? selected->support.Get()
                                                           : selected->updates.Get();
            // The address is tested again on the click, although a link without a web address is
            // hidden.
            if (IsWebAddress(address))
                OpenUrl(address);
            return true;
        }
        // Item links have no fixed members to compare with, so the sender is looked up in the
        // list. Selected supplies the codename whose recorded files limit what may run.
        for (sItemLink* l = itemLinks.first; l; l = l->next)
            if (sender == &l->link && selected && l->item) {
                RunControlItem(selected->codename.Get(), l->item->command.Get());
                return true;
            }
    }
    return cChildElement::HandleAction(sender, action);
}

i32 RunManagerForm()
{
    cUXApplication* app = cUXApplication::Instance();
    cWindowMaker* maker = app ? app->GetWindowMaker() : 0;
    // Without an application or a window maker no form can be shown, and 1 becomes the exit code.
    if (!maker)
        return 1;
    for (;;) {
        // Looked up for each form: a language switch replaces the tables.
        const sStringArray* table = GetUIStringStore().FindTable(KV_MANAGER_TABLE);
        const char* caption = table ? table->Get(kSoftmCaption) : 0;
        cZereVarForm* form = new (std::nothrow) cZereVarForm;
        if (!form)
            return 1;
        const i32 result = maker->RunModalForm(caption, kManagerWidth, kManagerHeight, form, 0, false);
        // Any other result ends the loop and is returned as the exit code, for instance 0 after
        // Escape.
        if (result != kManagerLanguageSwitched)
            return result;
    }
}
