/*
 * Runs a modal chooser that lets the user pick files to open or a name to save under. The entry
 * points build a dialog around the caller's options, run it, and answer true only for a modal
 * result of 1. OnCreate lays out the parts and starts the first navigation; a listing job then
 * fills the lister's listing, and its end reaches HandleAction, which refills the list. Accepted
 * paths are written to the options and go through FinishAccept, which ends the dialog. List row
 * ids are indexes into the listing, so code reading entries must first ask ListingReady.
 */
#include "filechoose.h"

#include "placetext.h"

#include "base/folders.h"
#include "base/strutil.h"
#include "filechoosenames.h"
#include "filechooserow.h"
#include "gui/platform/windowmaker.h"
#include "gui/theme/theme.h"
#include "newfolder.h"
#include "widgets/messagebox.h"
#include "widgets/popupmenu.h"

#include <new>
#include <string.h>

namespace {

// Fallback texts indexed directly by the kFileChooseText ids, so the order here must match that
// enum. Text() reads this table only when the string resources have nothing for an id.
const char* const kEnglish[kFileChooseTextCount] = {
    "Enter new folder name here",
    "Accept",
    "Cancel",
    "Enter new folder name",
    "Home",
    "Places",
    "New folder",
    "Name",
    "Date",
    "Type",
    "Size",
    "File name:",
    "All files",
    "Save",
    "Open",
    "Save here",
    "File folder",
    "File",
    "File system",
    "File already exists.\nCurrent folder already contains file with this name.",
    "Folder already exists.\nDo you want to go to this folder?",
    "Unable to create directory.\nPlease check new directory name and current directory permissions.",
    "Special object already exists.\nCurrent folder already contains special object with this name.",
    "filter",
    "Custom",
};

// Two separate index spaces share this enum: the bar rows are passed to Metric, the two colours to
// ThemeColour. Equal or close numbers across the two groups do not clash.
enum : u32 {
    kThemeTopBarY = 3,
    kThemeTopBarX = 4,
    kThemeTopBarHeight = 5,
    kThemeBarHeight = 7,
    kThemeBarBottomMargin = 8,
    kThemeBarRightMargin = 9,
    kThemeFormColour = 0,
    kThemeNavigationColour = 27,
};

// The column ids must stay consecutive from name to size: OnCreate loops from the date to the size
// column to set sorters, and FillList loops over all four to grey a row.
enum : i32 {
    kColumnName = 1,
    kColumnDate = 2,
    kColumnType = 3,
    kColumnSize = 4,
    kMenuItemAction = 1,
    kMenuMinWidth = 100,
};

// Filter box items otherwise carry their filter index as data. Indexes stop below 0x7FFFFFFF, so
// this value cannot be mistaken for one.
const u64 kAllFilesData = (u64)-1;

// Shared by every dialog in the process. The bars and the list are given pointers to these, so
// they must outlive any dialog, which static storage provides.
cPictureList g_topBarImages;
cPictureList g_buttonImages;
cPictureList g_rowIcons;

// Without a current theme every measure is 0.
i32 Metric(u32 row)
{
    cUXTheme* theme = cUXTheme::Current();
    return theme ? (i32)theme->GetMetric(row, 0) : 0;
}

u32 ThemeColour(u32 index)
{
    cUXTheme* theme = cUXTheme::Current();
    return theme ? theme->GetColour(index) : 0xFFFFFF;
}

cPicture* ThemeImage(u32 index)
{
    cUXTheme* theme = cUXTheme::Current();
    return theme ? theme->GetImage(index) : 0;
}

// Slot 0 marks the list as filled, so a second dialog returns at once. The position in the array
// becomes the image id the buttons and rows use, and the pictures stay the theme's.
void FillImages(cPictureList& list, const u32* images, i32 n)
{
    if (list.Find(0))
        return;
    for (i32 i = 0; i < n; ++i)
        list.SetBorrowed(i, ThemeImage(images[i]));
}

// The Date, Type and Size keys are kept in the cells themselves.
u64 CellKey(sListCell* cell)
{
    // A missing cell sorts as key 0 rather than stopping the sort.
    return cell ? cell->userData : 0;
}

// "%s/%s" of a folder and a name, without doubling a final "/".
bool JoinPath(const char* folder, const char* name, _guardchar<char>& out)
{
    // "/home" and "a" give "/home/a", while "/" and "a" give "/a". An empty folder also yields a
    // leading "/". A name that itself starts with "/" is not treated specially; OnOK normalizes
    // the result afterwards.
    const u64 n = strlen(folder);
    return JoinText(out, folder, n > 0 && folder[n - 1] == '/' ? "" : "/", name);
}

// Whether the text before the last "/" of path names a folder ("/" for a
// path whose only "/" leads it).
bool ParentIsFolder(const char* path)
{
    const char* slash = strrchr(path, '/');
    if (!slash)
        return false;
    // For "/new.txt" the text before the slash is empty, so the root has to be asked for by name.
    // "/tmp/new.txt" takes the general path below and asks about "/tmp".
    if (slash == path)
        return GetPathType("/") == kPathFolder;
    _guardchar<char> parent;
    parent.AssignN(path, (u64)(slash - path));
    return parent.Get() && GetPathType(parent.Get()) == kPathFolder;
}

bool HasWildcard(const char* text)
{
    return strchr(text, '*') || strchr(text, '?');
}

} // namespace

// ---- options ----------------------------------------------------------------------

void sFileChooseOptions::ClearFurtherPaths()
{
    // The next pointer is read before the node is deleted, since it lives inside the node.
    while (furtherFirst) {
        sFileChoosePath* next = furtherFirst->next;
        delete furtherFirst;
        furtherFirst = next;
    }
    // The tail must be cleared too: AddFurtherPath tests it to choose between linking and starting
    // a list, and would otherwise write through a deleted node.
    furtherLast = 0;
}

bool sFileChooseOptions::AddFurtherPath(const char* path)
{
    // Appends at the tail, so the caller reads the paths in the order they were added. False means
    // the node could not be allocated and the list is unchanged.
    sFileChoosePath* node = new (std::nothrow) sFileChoosePath;
    if (!node)
        return false;
    node->next = 0;
    node->path.Assign(path);
    if (furtherLast)
        furtherLast->next = node;
    else
        furtherFirst = node;
    furtherLast = node;
    return true;
}

// Accepts any index, including a stale one from the caller's options, and answers null for one out
// of range or a filter lacking a description or pattern. The result points into the filters array
// and lives only as long as that array stays unchanged.
const sFileFilter* sFileChooseOptions::UsableFilter(i64 index) const
{
    if (index < 0 || index >= filters.count)
        return 0;
    const sFileFilter& f = filters.data[index];
    return f.description.Get() && f.pattern.Get() ? &f : 0;
}

// ---- the dialog -------------------------------------------------------------------

void (*cFileChooseDialog::observer)(cFileChooseDialog*, i32, i32) = 0;

// The dialog owns the lister whether it was passed in or made here, and deletes it in the
// destructor. A failed allocation leaves it null, which MakeDialog checks before the dialog is
// used.
cFileChooseDialog::cFileChooseDialog(cFileChooseListFolder* ownLister)
    : lister(ownLister ? ownLister : new (std::nothrow) cFileChooseListFolder), saveMode(0), options(0),
      shownAfterEnd(0), painted(0)
{
}

cFileChooseDialog::~cFileChooseDialog()
{
    // The lister's job writes its listing and notifies the bar: it is
    // stopped and waited for before either goes.
    navigation.SetProvider(0);
    if (lister)
        lister->StopAndWait();
    delete lister;
    lister = 0;
    // These elements are members, destroyed after this body ends. They are detached while still
    // alive so that no parent keeps a pointer to them.
    cChildElement* parts[] = {&nameLabel, &buttonBar, &filterBox, &nameField, &list, &navigation, &topBar};
    for (cChildElement* e : parts)
        if (e->GetParent())
            e->GetParent()->RemoveChild(e);
    // The extra panel belongs to the caller: it is taken out of the dialog but not deleted.
    if (options && options->extraPanel && options->extraPanel->GetParent())
        options->extraPanel->GetParent()->RemoveChild(options->extraPanel);
    currentPattern.Free();
}

const char* cFileChooseDialog::GetResourceNamespace()
{
    return "uxal::filechoose";
}

// Tries the string resources, then the English table, then an empty string. The result is never
// null, which OnOK relies on when it takes the length of two of these texts.
const char* cFileChooseDialog::Text(i32 id)
{
    const char* s = GetString(id);
    if (!s && id >= 0 && id < kFileChooseTextCount)
        s = kEnglish[id];
    return s ? s : "";
}

void cFileChooseDialog::Init()
{
    cChildElement::Init();
    // The order fixes the image ids used in OnCreate: home 0, places 1 and new folder 2 here; open
    // 0, cancel 1 and save 2 in the next array. The row icons are chosen by the iconId that
    // DescribeFileChooseEntry sets.
    static const u32 top[] = {82, 83, 84};
    static const u32 buttons[] = {80, 78, 81};
    static const u32 rows[] = {43, 48, 60, 63, 44};
    FillImages(g_topBarImages, top, 3);
    FillImages(g_buttonImages, buttons, 3);
    FillImages(g_rowIcons, rows, 5);
}

bool cFileChooseDialog::OnCreated()
{
    bool ok = cCustomForm::OnCreated();
    // The codes passed to Notify are 0 after creation, 1 after the first paint, 2 with the row
    // count after a refill, and 3 with the row id when the list reports a change.
    Notify(0, 0);
    return ok;
}

void cFileChooseDialog::Paint(cCanvas* canvas)
{
    cCustomForm::Paint(canvas);
    if (!painted) {
        // The flag is set before the notification, so a paint caused by it does not send a second
        // one.
        painted = 1;
        Notify(1, 0);
    }
}

// Null means that no folder is listed, which the rest of the dialog treats as the places view. The
// pointer belongs to the listing, so copy the text before anything that may replace the listing.
const char* cFileChooseDialog::ListedFolder() const
{
    return lister ? lister->listing.folder.Get() : 0;
}

// Tells whether the listing may be read. While the bar is in its listing state the job may be
// writing it, so the answer is false unless the refill at the job's end has already set
// shownAfterEnd. Once the bar has left that state the flag is no longer needed and is cleared
// here.
bool cFileChooseDialog::ListingReady()
{
    if (!lister)
        return false;
    if (navigation.GetState() != kNaviListing) {
        shownAfterEnd = 0;
        return true;
    }
    return shownAfterEnd != 0;
}

// Works because FillList uses the listing index as the row id, even when filtered entries leave
// gaps. Negative ids, the list's way of saying no row, give null.
const sDirEntry* cFileChooseDialog::EntryOfRow(i32 rowId) const
{
    return rowId >= 0 && lister ? lister->listing.GetEntry(rowId) : 0;
}

// Only starts the listing: the rows change later, when the bar reports the job's end to
// HandleAction. A second request during a job is refused. The path is copied because NormalizePath
// edits its text in place.
bool cFileChooseDialog::Navigate(const char* path)
{
    if (!path || navigation.GetState() == kNaviListing)
        return false;
    _guardchar<char> copy(path);
    if (!copy.Get())
        return false;
    NormalizePath(copy.Get());
    if (!navigation.SetPath(copy.Get()))
        return false;
    // A new job is about to rewrite the listing, so the mark left by the previous refill must not
    // let ListingReady answer true.
    shownAfterEnd = 0;
    return true;
}

void cFileChooseDialog::OnCreate()
{
    cCustomForm::OnCreate();
    Init();
    cFileChooseExtraPanel* extra = options ? options->extraPanel : 0;
    // The extra panel sits below the name row, and its height e moves everything above it up. With
    // e = 30 the name row goes from -50 to -80 and the list's bottom value from -80 to -110.
    const i32 e = extra ? extra->GetPanelHeight() : 0;
    SetMinSize(kFileChooseMinWidth, kFileChooseMinHeight + e);

    const i32 m4 = Metric(kThemeTopBarX);
    AddChild(&topBar, m4, Metric(kThemeTopBarY), -2 * m4 - 1, Metric(kThemeTopBarHeight));
    topBar.SetTransparent(true);
    topBar.SetButtonImage(0, &g_topBarImages);
    topBar.SetButton(kFileChooseHome, Text(kFileChooseTextHome), 0);
    topBar.SetButton(kFileChoosePlaces, Text(kFileChooseTextPlaces), 1);
    if (saveMode)
        topBar.SetButton(kFileChooseNewFolder, Text(kFileChooseTextNewFolder), 2);
    topBar.SetButtonsFocusable(false);

    cPanelChild* panel = GetClientPanel();
    panel->AddChild(&navigation, 0, 0, -1, kNaviHeight);
    navigation.SetProvider(lister);
    navigation.SetBkColour(ThemeColour(kThemeNavigationColour), false);

    panel->AddChild(&list, 0, 24, -1, -80 - e);
    list.AddColumn(kColumnName, Text(kFileChooseTextName), 190, 0);
    list.AddColumn(kColumnDate, Text(kFileChooseTextDate), 120, 0);
    list.AddColumn(kColumnType, Text(kFileChooseTextType), 70, 0);
    list.AddColumn(kColumnSize, Text(kFileChooseTextSize), 80, 2);
    list.SetImageLists(&g_rowIcons, 0, 0);
    if (!saveMode && options && options->multipleSelection)
        list.SetMultiSelect(true);
    // The name column sorts by its text. The other three sort by the number in each cell's
    // userData, so dates and sizes order by value and not by how they are written. If a sorter
    // cannot be allocated, its column simply gets none.
    if (cListViewNameSortProvider* byName = new (std::nothrow) cListViewNameSortProvider)
        list.SetColumnSortProvider(kColumnName, byName);
    list.EnableSelectionColours(true, false);
    for (i32 column = kColumnDate; column <= kColumnSize; ++column)
        if (cListViewU64PramSortProvider* byKey = new (std::nothrow) cListViewU64PramSortProvider) {
            byKey->SetKeyFunction(CellKey);
            list.SetColumnSortProvider(column, byKey);
        }

    panel->AddChild(&nameLabel, 0, -50 - e, 80, 22);
    nameLabel.SetText(Text(kFileChooseTextFileName), 0, false);
    nameLabel.SetBkColour(ThemeColour(kThemeFormColour));
    nameLabel.SetFrameColour(ThemeColour(kThemeFormColour));
    panel->AddChild(&nameField, 80, -50 - e, -280, 22);
    if (options && options->name.Get())
        nameField.SetText(options->name.Get(), -1, true);
    panel->AddChild(&filterBox, -191, -50 - e, 190, 22);
    filterBox.SetEditable(false);
    if (extra)
        panel->AddChild(extra, 0, -18 - e, -1, e);

    // Filters: item i for each usable filter i, or the one "All files".
    bool matched = false;
    // Item ids keep the filter indexes, so unusable filters leave gaps. With filter 0 lacking a
    // pattern and filters 1 and 2 complete, the box holds items 1 and 2 and firstUsable is 1.
    i32 firstUsable = -1;
    const i64 count = options ? options->filters.count : 0;
    for (i64 i = 0; i < count && i < 0x7FFFFFFF; ++i) {
        const sFileFilter* f = options->UsableFilter(i);
        if (!f)
            continue;
        filterBox.SetItem((i32)i, f->description.Get(), (u64)i, -1);
        if (i == options->filterIndex)
            matched = true;
        if (firstUsable < 0) {
            firstUsable = (i32)i;
            currentPattern.Assign(f->pattern.Get());
            filterBox.SetCurSel((i32)i, false);
        }
    }
    if (firstUsable < 0) {
        filterBox.SetItem(0, Text(kFileChooseTextAllFiles), kAllFilesData, -1);
        currentPattern.Assign("*");
    }
    if (matched) {
        filterBox.SetCurSel((i32)options->filterIndex, true);
    } else {
        // The caller's index named no usable filter, so it is reset in the options as well.
        if (options)
            options->filterIndex = 0;
        // Item 0 is missing when filter 0 is not usable: the first usable one.
        if (!filterBox.SetCurSel(0, true) && firstUsable >= 0)
            filterBox.SetCurSel(firstUsable, true);
    }

    // The bar is added with a width of 1 at first because its real width depends on its buttons
    // and their captions. Once they exist, GetButtonsWidth gives w and the second AddChild passes
    // the final place.
    AddChild(&buttonBar, 0, 0, 1, 24);
    buttonBar.SetTransparent(true);
    buttonBar.SetButtonImage(0, &g_buttonImages);
    if (saveMode)
        buttonBar.SetButton(kFileChooseOK, Text(kFileChooseTextSave), 2);
    else
        buttonBar.SetButton(kFileChooseOK, Text(kFileChooseTextOpen), 0);
    buttonBar.SetButton(kFileChooseCancel, Text(kFileChooseTextCancel), 1);
    const i32 w = buttonBar.GetButtonsWidth();
    const i32 m7 = Metric(kThemeBarHeight);
    AddChild(&buttonBar, -Metric(kThemeBarRightMargin) - w, -(m7 + 1) - Metric(kThemeBarBottomMargin), w, m7);

    // Options may be reused from an earlier run; paths left from it must not be returned with this
    // one's choice.
    if (options)
        options->ClearFurtherPaths();

    // The start folder: the given one, the folder part of the name, or home.
    topBar.EnableButton(kFileChooseNewFolder, false);
    _guardchar<char> start;
    if (options && options->startFolder.Get()) {
        start.Assign(options->startFolder.Get());
        NormalizePath(start.Get());
        // A start folder that is not a folder is dropped, so that the folder in the name, and then
        // home, get their turn.
        if (GetPathType(start.Get()) != kPathFolder)
            start.Free();
    }
    if (!start.Get() && options && options->name.Get()) {
        const char* given = options->name.Get();
        const char* slash = strrchr(given, '/');
        if (slash) {
            _guardchar<char> folder;
            if (slash == given)
                folder.Assign("/");
            else
                folder.AssignN(given, (u64)(slash - given));
            // With "/tmp/a.txt" and no valid start folder, the list starts in "/tmp" and the field
            // shows "a.txt". If "/tmp" were not a folder, the field would keep the whole text and
            // home would be tried.
            if (folder.Get() && GetPathType(folder.Get()) == kPathFolder) {
                nameField.SetText(slash + 1, -1, true);
                start.Assign(folder.Get());
            }
        }
    }
    if (!start.Get()) {
        _guardchar<char> home;
        if (GetHomeFolder(home))
            start.Assign(home.Get());
    }
    // With no start folder at all nothing is listed, and ListedFolder stays null until the user
    // navigates.
    if (start.Get())
        Navigate(start.Get());
    SetFocus(&list);
}

void cFileChooseDialog::OnActivate()
{
    // The focused element is noted before the base class runs, since activation may move the
    // focus. It is restored only if it still lies inside this form.
    cChildElement* had = GetFocusedElement();
    cCustomForm::OnActivate();
    if (had && had != this && IsAncestorOf(had) && GetFocusedElement() != had)
        SetFocus(had);
}

// Fills the listing directly, without a job, so the callers first check that the bar is idle and
// the listing ready. The places are shown unsorted, in the order they were delivered.
void cFileChooseDialog::ListPlacesNow()
{
    if (!lister)
        return;
    GetFileChooserPlaces(lister->listing);
    lister->preselect.Free();
    FillList(false);
}

// Rebuilds every row from the listing, leaving out entries refused by the current pattern or the
// hidden setting. Called after each finished job, after a pattern change, and for the places.
void cFileChooseDialog::FillList(bool sort)
{
    if (!lister)
        return;
    const cDirListing& listing = lister->listing;
    const bool showHidden = options && options->showHidden;
    list.DeleteAllItems();
    const i32 n = listing.GetCount();
    list.BeginUpdate();
    i32 preselectRow = -1;
    i32 rows = 0;
    const char* preselect = lister->preselect.Get();
    const char* folderType = Text(kFileChooseTextFolderType);
    const char* fileType = Text(kFileChooseTextFileType);
    for (i32 i = 0; i < n; ++i) {
        const sDirEntry* e = listing.GetEntry(i);
        if (!e)
            continue;
        sFileChooseRow row;
        if (!DescribeFileChooseEntry(*e, currentPattern.Get(), showHidden, row))
            continue;
        const char* shown = e->kind == kDirEntryPlace           ? PlaceText(this, *e)
                            : e->label.Get() && *e->label.Get() ? e->label.Get()
                                                                : e->name.Get();
        if (!shown)
            shown = "";
        // The row id is the listing index i, not a running count; EntryOfRow depends on it. The
        // keys given with the other three cells are what CellKey hands to their sorters.
        list.SetCell(i, kColumnName, shown, row.iconId, (u64)i);
        list.SetCell(i, kColumnType, row.typeKey == 1 ? folderType : fileType, -1, row.typeKey);
        list.SetCell(i, kColumnSize, row.sizeText, -1, row.sizeKey);
        list.SetCell(i, kColumnDate, row.dateText, -1, row.dateKey);
        // Compared with the text shown, which may be a label and not the file name. If several
        // rows match, the last one wins.
        if (preselect && !strcmp(shown, preselect))
            preselectRow = i;
        if (row.grey)
            for (i32 c = kColumnName; c <= kColumnSize; ++c)
                list.SetCellTextColour(i, c, kFileChooseHiddenColour);
        ++rows;
    }
    // The sort keeps equal keys in their order: by name, then folders and
    // places before files.
    if (sort) {
        list.Sort(kColumnName);
        list.Sort(kColumnType);
    }
    list.EndUpdate(true);
    // Selection waits until the rows are sorted and the update has ended, when the row has its
    // final position to scroll to.
    if (preselectRow >= 0) {
        list.SelectItem(preselectRow);
        list.EnsureVisible(preselectRow);
    }
    // The wish holds for one refill only. It is freed here and not earlier because the loop above
    // reads its text.
    lister->preselect.Free();
    topBar.EnableButton(kFileChooseNewFolder, ListedFolder() != 0);
    // At once, not as a posted request that input already queued would
    // overtake: keys typed after the refill go to the list, and to this
    // window.
    SetFocus(&list);
    BringToFront();
    Notify(2, rows);
}

void cFileChooseDialog::FilterChanged()
{
    const i32 sel = filterBox.GetCurSel();
    if (sel < 0)
        return;
    const u64 data = filterBox.GetItemData(sel);
    // "All files" and a filter that is no longer usable both lead to "*", and then
    // options->filterIndex keeps its previous value.
    const sFileFilter* f = options && data != kAllFilesData ? options->UsableFilter((i64)data) : 0;
    if (f) {
        currentPattern.Assign(f->pattern.Get());
        options->filterIndex = (i64)data;
    } else {
        currentPattern.Assign("*");
    }
    // While a job lists, the refill that ends its listing applies it.
    if (ListedFolder() && ListingReady())
        FillList(true);
}

void cFileChooseDialog::Accept(const char* path)
{
    if (!options)
        return;
    // Copied before the old name is freed, so path may point into options->name itself.
    _guardchar<char> copy(path);
    options->name.Free();
    options->name.Assign(copy.Get());
    FinishAccept();
}

// The common end of every acceptance; options->name must already be set. In save mode the chosen
// filter's extension may be added to it first.
void cFileChooseDialog::FinishAccept()
{
    if (!options)
        return;
    if (saveMode) {
        const sFileFilter* f = options->UsableFilter(options->filterIndex);
        const char* ext = f ? f->extension.Get() : 0;
        if (ext && *ext && options->name.Get()) {
            _guardchar<char> named;
            if (AddFilterExtension(options->name.Get(), ext, named)) {
                options->name.Free();
                options->name.Assign(named.Get());
            }
        }
    }
    // A refusal by the extra panel keeps the dialog open with options->name already written.
    // Callers should therefore trust the name only when the dialog's result is true.
    if (options->extraPanel && !options->extraPanel->Validate())
        return;
    EndModal(1);
}

// The first selected file becomes options->name and the others become further paths. With a folder
// in row 2 and files in rows 5 and 7 selected, row 5 is the name and row 7 a further path. False
// means no file was selected, and OnOK goes on to the typed text.
bool cFileChooseDialog::AcceptSelectedFiles()
{
    _guardchar<char> full;
    i32 first = -1;
    for (i32 id = list.GetNextSelected(-1); id >= 0; id = list.GetNextSelected(id)) {
        const sDirEntry* e = EntryOfRow(id);
        if (e && e->kind == kPathFile && lister->listing.GetEntryPath(id, full)) {
            first = id;
            break;
        }
    }
    if (first < 0)
        return false;
    options->name.Free();
    options->name.Assign(full.Get());
    options->ClearFurtherPaths();
    for (i32 id = list.GetNextSelected(first); id >= 0; id = list.GetNextSelected(id)) {
        const sDirEntry* e = EntryOfRow(id);
        if (e && e->kind == kPathFile && lister->listing.GetEntryPath(id, full))
            options->AddFurtherPath(full.Get());
    }
    FinishAccept();
    return true;
}

// Resolves the typed text against the listed folder. True means a path was handed to Accept or
// selected files were taken; a wildcard, a folder to enter or an unusable name gives false and
// leaves the dialog open.
bool cFileChooseDialog::OnOK()
{
    if (!options || navigation.GetState() != kNaviIdle || !ListingReady())
        return false;
    _guardchar<char> str(nameField.GetText());
    if (!str.Get() || !*str.Get()) {
        nameField.TakeFocus();
        return false;
    }
    NormalizePath(str.Get());
    const char* t = str.Get();

    // A wildcard becomes the pattern and shows in the filter box.
    if (HasWildcard(t)) {
        currentPattern.Assign(t);
        const sFileFilter* f = options->UsableFilter(options->filterIndex);
        _guardchar<char> shown;
        // Room for the longer format: it adds five characters and the terminator, covered by the
        // 64, to the description, one of the two words and the pattern.
        const u64 size = strlen(t) + 64 + strlen(Text(kFileChooseTextFilter)) + strlen(Text(kFileChooseTextCustom)) +
                         (f ? strlen(f->description.Get()) : 0);
        if (char* block = GuardAllocUnits<char>(size)) {
            if (options->patternNamesFilter && f)
                StrPrintf(block, (i64)size, "%s (%s: %s)", f->description.Get(), Text(kFileChooseTextFilter), t);
            else
                StrPrintf(block, (i64)size, "%s (%s)", Text(kFileChooseTextCustom), t);
            shown.Adopt(block);
            filterBox.SetText(shown.Get(), -1);
            filterBox.Invalidate(0);
        }
        // Without a listed folder the places stay as they are, and the pattern takes effect at the
        // next listing.
        if (ListedFolder())
            FillList(true);
        return false;
    }

    // A relative text means the listed folder, never the program's
    // working folder.
    const bool absolute = t[0] == '/';
    const char* folder = ListedFolder();
    if (!folder) {
        if (!absolute)
            return false;
        switch (GetPathType(t)) {
        case kPathFile:
            Accept(t);
            return true;
        case kPathFolder:
            nameField.SetText("", -1, true);
            Navigate(t);
            return false;
        default:
            if (saveMode && ParentIsFolder(t)) {
                Accept(t);
                return true;
            }
            return false;
        }
    }

    // With multiple selection, selected files take precedence over the typed text, which may name
    // just one of them.
    if (!saveMode && options->multipleSelection && AcceptSelectedFiles())
        return true;

    _guardchar<char> combined;
    // Even an absolute text is first tried below the listed folder. Only if nothing exists there
    // is it taken as written: "/etc" typed in "/home" is looked up under "/home" before "/etc"
    // itself.
    if (!JoinPath(folder, t, combined))
        return false;
    NormalizePath(combined.Get());
    switch (GetPathType(combined.Get())) {
    case kPathFile:
        Accept(combined.Get());
        return true;
    case kPathFolder:
        nameField.SetText("", -1, true);
        Navigate(combined.Get());
        return false;
    case kPathMissing:
        break;
    default:
        return false;
    }
    if (absolute) {
        switch (GetPathType(t)) {
        case kPathFile:
            Accept(t);
            return true;
        case kPathFolder:
            nameField.SetText("", -1, true);
            Navigate(t);
            return false;
        default:
            break;
        }
    }
    // From here on the name does not exist. That is an error when opening, but the normal case
    // when saving, provided the parent folder exists: "sub/new.txt" in "/home" needs the folder
    // "/home/sub".
    if (!saveMode)
        return false;
    if (ParentIsFolder(combined.Get())) {
        Accept(combined.Get());
        return true;
    }
    if (absolute && ParentIsFolder(t)) {
        Accept(t);
        return true;
    }
    return false;
}

bool cFileChooseDialog::OnCancel()
{
    // Any result other than 1 makes the entry points answer false. A filter index changed
    // meanwhile stays changed in the options.
    EndModal(0);
    return true;
}

// With the list focused and a current row, plain Enter and Escape bypass cCustomForm's key
// handling and go straight to the general dispatch. Other keys, and combinations with modifiers,
// take the form's way.
bool cFileChooseDialog::DispatchKeyDown(u32 key, bool shift, bool ctrl, bool alt)
{
    if ((key == kKeyEnter || key == kKeyEscape) && !shift && !ctrl && !alt && list.HasFocus() && list.currentRow)
        return cChildElement::DispatchKeyDown(key, shift, ctrl, alt);
    return cCustomForm::DispatchKeyDown(key, shift, ctrl, alt);
}

void cFileChooseDialog::NewFolder()
{
    const char* folder = ListedFolder();
    if (!folder || !ListingReady())
        return;
    AskNewFolder();
    // The keyboard comes back to the chooser when the forms it opened end.
    BringToFront();
}

void cFileChooseDialog::AskNewFolder()
{
    const char* folder = ListedFolder();
    // The name request runs its own form, and the listing may change meanwhile. The copy keeps the
    // folder that was listed when the user asked.
    _guardchar<char> base(folder);
    _guardchar<char> name;
    if (!RequestNewFolderName(this, &name, 0) || !name.Get())
        return;
    // The program may run as root: the name must stay one entry of the
    // listed folder.
    if (!IsNewFolderNameAllowed(name.Get())) {
        ShowError(this, Text(kFileChooseTextCreateFailed), 0);
        return;
    }
    _guardchar<char> path;
    if (!JoinPath(base.Get(), name.Get(), path))
        return;
    switch (GetPathType(path.Get())) {
    case kPathFile:
        ShowError(this, Text(kFileChooseTextFileExists), 0);
        break;
    // A folder that already exists is entered just like one newly created; nothing is overwritten
    // in any of these cases.
    case kPathFolder:
        Navigate(path.Get());
        break;
    case kPathMissing:
        if (CreateFolder(path.Get()))
            Navigate(path.Get());
        else
            ShowError(this, Text(kFileChooseTextCreateFailed), 0);
        break;
    default:
        ShowError(this, Text(kFileChooseTextObjectExists), 0);
        break;
    }
}

// The menu has a single item whose meaning follows the first selected row: new folder without a
// row (save mode only), save here for a file when saving, otherwise open.
void cFileChooseDialog::ContextMenu(const cCtxRequestAction* request)
{
    if (!ListingReady() || !options)
        return;
    const i32 rowId = list.GetFirstSelected();
    const sDirEntry* e = EntryOfRow(rowId);
    if (!saveMode && !e)
        return;
    const char* str;
    if (!e)
        str = Text(kFileChooseTextNewFolder);
    else if (saveMode && e->kind == kPathFile)
        str = Text(kFileChooseTextSaveHere);
    else
        str = Text(kFileChooseTextOpen);
    tMenuItems items(kMenuItemsBudget);
    if (sMenuItem* m = items.FindOrInsert(kMenuItemAction))
        m->text.Assign(str);
    i32 origin[2] = {0, 0};
    // The request's position is relative to the list, while the popup wants screen coordinates.
    list.GetScreenOrigin(origin);
    const i32 chosen = cPopupMaster::MeasureAndPopup(
        this, &items, origin[0] + request->x, origin[1] + request->y, kMenuMinWidth, 0, -1, kMenuDefaultColour,
        kMenuDefaultColour, kMenuDefaultColour, 0, kMenuDefaultColour, kMenuDefaultColour, kMenuDefaultColour,
        kMenuDefaultColour, kMenuDefaultColour, kMenuDefaultColour);
    BringToFront();
    // The popup returns only after the menu closes, and a job may have started by then, so
    // readiness is asked again before the row is used.
    if (chosen != kMenuItemAction || !ListingReady())
        return;
    if (!e) {
        NewFolder();
        return;
    }
    // The row may have changed while the menu was open.
    e = EntryOfRow(rowId);
    _guardchar<char> full;
    if (!e || !lister->listing.GetEntryPath(rowId, full))
        return;
    if (e->kind != kPathFile) {
        Navigate(full.Get());
        return;
    }
    options->name.Free();
    options->name.Assign(full.Get());
    if (!saveMode && options->multipleSelection) {
        options->ClearFurtherPaths();
        for (i32 id = list.GetNextSelected(-1); id >= 0; id = list.GetNextSelected(id)) {
            // The clicked row is already options->name; skipping it keeps it from being returned
            // twice.
            const sDirEntry* other = id == rowId ? 0 : EntryOfRow(id);
            if (other && other->kind == kPathFile && lister->listing.GetEntryPath(id, full))
                options->AddFurtherPath(full.Get());
        }
    }
    FinishAccept();
}

// Routes the children's actions. Anything that reads an entry first checks ListingReady, because
// the list stays usable while a job rewrites the listing behind it.
bool cFileChooseDialog::HandleAction(cChildElement* sender, cChildAction* action)
{
    if (!action)
        return cCustomForm::HandleAction(sender, action);
    if (sender == &filterBox && action->code == kComboActionChanged) {
        FilterChanged();
        return true;
    }
    if (sender == &list) {
        switch (action->code) {
        case kActionContextRequest:
            ContextMenu(static_cast<cCtxRequestAction*>(action));
            return true;
        case kListActionActivate: {
            const i32 id = static_cast<cListViewChild::cListViewItemAction*>(action)->id;
            if (!ListingReady())
                return true;
            const sDirEntry* e = EntryOfRow(id);
            _guardchar<char> full;
            if (!e || !lister->listing.GetEntryPath(id, full))
                return true;
            // Entries that are neither folder, place nor file are ignored. The path was copied
            // into full first, as Navigate leads to the listing being replaced.
            if (e->kind == kPathFolder || e->kind == kDirEntryPlace)
                Navigate(full.Get());
            else if (e->kind == kPathFile)
                Accept(full.Get());
            return true;
        }
        case kListActionChange: {
            const i32 id = static_cast<cListViewChild::cListViewItemAction*>(action)->id;
            // Only files reach the name field, so selecting a folder keeps a name the user has
            // typed. The id -1 stands for no row.
            if (id != -1 && ListingReady()) {
                const sDirEntry* e = EntryOfRow(id);
                if (e && e->kind == kPathFile && e->name.Get())
                    nameField.SetText(e->name.Get(), -1, true);
            }
            Notify(3, id);
            return true;
        }
        case kListActionRefresh:
            if (navigation.GetState() != kNaviIdle || !ListingReady())
                return true;
            if (!ListedFolder()) {
                ListPlacesNow();
            } else {
                _guardchar<char> again(ListedFolder());
                Navigate(again.Get());
            }
            return true;
        case kListActionBack:
            return true;
        default:
            break;
        }
    }
    if (sender == &topBar) {
        if (action->code == kActionToolButton) {
            switch (static_cast<cToolBarChild::cTbButtonAction*>(action)->id) {
            case kFileChooseHome: {
                _guardchar<char> home;
                if (GetHomeFolder(home))
                    Navigate(home.Get());
                break;
            }
            case kFileChoosePlaces:
                // Navigate refuses on its own during a job, but ListPlacesNow writes the listing
                // at once, so the check has to be made here.
                if (navigation.GetState() == kNaviIdle && ListingReady()) {
                    ListPlacesNow();
                    navigation.SetCurrentPath("");
                }
                break;
            case kFileChooseNewFolder:
                NewFolder();
                break;
            default:
                break;
            }
        }
        return true;
    }
    if (sender == &navigation && action->code == kNaviActionSetPath) {
        if (!static_cast<cNavigationChild::cNaviSetPathAction*>(action)->path.Get()) {
            // The job has ended: its listing is the dialog's to show. The
            // bar goes back to idle at once rather than through its queue,
            // so that input arriving between the two never finds the list
            // refilled and the bar still busy.
            FillList(true);
            // Raised only once the rows match the new listing. It lets ListingReady answer true
            // for as long as the bar still reports its listing state.
            shownAfterEnd = 1;
            navigation.SetIdle();
        }
        return cCustomForm::HandleAction(sender, action);
    }
    if (sender == &buttonBar && action->code == kActionToolButton) {
        const u32 id = static_cast<cToolBarChild::cTbButtonAction*>(action)->id;
        if (id == kFileChooseOK)
            OnOK();
        else if (id == kFileChooseCancel)
            OnCancel();
        return cCustomForm::HandleAction(sender, action);
    }
    return cCustomForm::HandleAction(sender, action);
}

// ---- entry points ------------------------------------------------------------------

namespace {

// The options are borrowed and must outlive the modal run. Mode and options are set before the
// dialog is shown because OnCreate builds its buttons and filters from them. Null is returned if
// the dialog or its lister could not be allocated.
cFileChooseDialog* MakeDialog(bool save, sFileChooseOptions* options)
{
    cFileChooseDialog* dialog = new (std::nothrow) cFileChooseDialog;
    if (!dialog)
        return 0;
    if (!dialog->lister) {
        delete dialog;
        return 0;
    }
    dialog->saveMode = save ? 1 : 0;
    dialog->options = options;
    return dialog;
}

// The extra panel widens the dialog only if it is wider than the default, but its height is always
// added: a panel 40 high makes the dialog 40 higher, so the list keeps its size.
void DialogSize(const sFileChooseOptions* options, i32& w, i32& h)
{
    w = kFileChooseWidth;
    h = kFileChooseHeight;
    if (options && options->extraPanel) {
        const i32 pw = options->extraPanel->GetPanelWidth();
        const i32 ph = options->extraPanel->GetPanelHeight();
        if (pw > w)
            w = pw;
        if (ph > 0)
            h += ph;
    }
}

// Shared by the save and open dialogs that have a parent. The dialog is handed to RunModal and not
// touched afterwards; the outcome is read from the caller's options.
bool RunOver(cChildElement* parent, const char* caption, sFileChooseOptions* options, bool save)
{
    if (!parent || !options)
        return false;
    cFileChooseDialog* dialog = MakeDialog(save, options);
    if (!dialog)
        return false;
    i32 w, h;
    DialogSize(options, w, h);
    // A parent without a window answers -1.
    return parent->RunModal(caption, w, h, dialog, true) == 1;
}

} // namespace

bool ShowFileSaveDialog(cChildElement* parent, const char* caption, sFileChooseOptions* options)
{
    return RunOver(parent, caption, options, true);
}

bool ShowFileOpenDialog(cChildElement* parent, const char* caption, sFileChooseOptions* options)
{
    return RunOver(parent, caption, options, false);
}

// The same as opening over a parent, but run by the window maker for programs that have no element
// to serve as one. Null maker or options give false without showing anything.
bool ShowFileOpenDialogTopLevel(cWindowMaker* maker, const char* caption, sFileChooseOptions* options)
{
    if (!maker || !options)
        return false;
    cFileChooseDialog* dialog = MakeDialog(false, options);
    if (!dialog)
        return false;
    i32 w, h;
    DialogSize(options, w, h);
    return maker->RunModalForm(caption, w, h, dialog, 0, true) == 1;
}
