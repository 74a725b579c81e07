/*
 * Runs a modal folder picker around a tree whose nodes are listed from disk when they are first
 * needed. Two structures run in parallel: model holds the folder nodes with their paths and
 * listings, tree holds the visible items, and treeItem and userData link them both ways. A
 * selection flows through ShowPath into the caller's result and the edit field together, and OnOK
 * compares the two to tell a tree selection from typed text. SelectPath opens the tree down to a
 * given path and serves the initial folder, typed paths and newly made folders alike. The result
 * and options pointers have to be set before the window is created, because OnCreate reads them.
 */
#include "folderchoose.h"

#include "base/folders.h"
#include "base/growbuf.h"
#include "base/strutil.h"
#include "gui/theme/theme.h"
#include "newfolder.h"
#include "placetext.h"
#include "widgets/messagebox.h"
#include "widgets/popupmenu.h"

#include <new>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Indexed by string id in Text(), so the order has to follow the kFolderText constants.
const char* const kEnglish[kFolderTextCount] = {
    "Computer",
    "File already exists.\nCurrent folder already contains file with this name.",
    "Folder already exists.\nIf you can not see this folder, this means it is hidden.",
    "Unable to create directory.\nPlease check new directory name and current directory permissions.",
    "Special object already exists.\nCurrent folder already contains special object with this name.",
    "New folder",
    "Select",
    "Cancel",
    "There is no folder at this path.\nType the path of an existing folder, or choose one in the list.",
};

enum : u32 {
    kThemeTopBarY = 3,
    kThemeTopBarX = 4,
    kThemeTopBarHeight = 5,
    kThemeBarHeight = 7,
    kThemeBarBottomMargin = 8,
    kThemeBarRightMargin = 9,
};

// Tree pictures: 0 volume-like places, 1 folders and places, 2 Computer.
enum : i32 { kPictureVolume = 0, kPictureFolder = 1, kPictureComputer = 2 };

typedef cTreeViewChild::cTreeViewItem tItem;
typedef cFolderChooseDialog::tFolder tFolder;

// Without a current theme the answer is 0, and the bars are then laid out with no height or
// margins.
i32 Metric(u32 row)
{
    cUXTheme* theme = cUXTheme::Current();
    return theme ? (i32)theme->GetMetric(row, 0) : 0;
}

cPicture* ThemeImage(u32 index)
{
    cUXTheme* theme = cUXTheme::Current();
    return theme ? theme->GetImage(index) : 0;
}

// The folder pointer travels as an integer in userData, and FolderOf casts it back. Null means no
// memory; the folder itself stays with the caller.
tItem* NewTreeItem(const char* text, i32 picture, tFolder* folder)
{
    tItem* item = new (std::nothrow) tItem;
    if (!item)
        return 0;
    item->text.Assign(text ? text : "");
    item->pictureIndex = picture;
    item->userData = (u64)(uintptr_t)folder;
    return item;
}

// One sub-folder waiting to be inserted in name order.
struct sSorted {
    // Points into the text of item, so that text must not change before sorting is done.
    const char* name;
    // Index in the listing, used to break ties.
    i32 sequence;
    tItem* item;
};

// Order for qsort, which does not keep equal elements in place by itself; the sequence makes equal
// names stay in listing order. Bytes decide, so "Zoo" (Z is 90) comes before "apple" (a is 97).
int CompareSorted(const void* a, const void* b)
{
    const sSorted* x = (const sSorted*)a;
    const sSorted* y = (const sSorted*)b;
    // strcmp compares as unsigned bytes; a name sorts before its extensions.
    int c = strcmp(x->name, y->name);
    if (c)
        return c;
    return x->sequence < y->sequence ? -1 : x->sequence > y->sequence ? 1 : 0;
}

// A name that would make a folder outside the current one.
bool IsUnsafeFolderName(const char* name)
{
    // The name must not be null; CreateNewFolder has ruled that out before asking.
    return strchr(name, '/') || !strcmp(name, ".") || !strcmp(name, "..");
}

} // namespace

// Event codes sent through Notify: 0 once created, 1 after the first paint, 2 after an expansion
// (value = sub-folders inserted, -1 when listing failed), 3 when another folder became current.
void (*cFolderChooseDialog::observer)(cFolderChooseDialog*, i32, tFolder*, i32) = 0;

cFolderChooseDialog::cTreeFoldersContentItem::~cTreeFoldersContentItem()
{
    path.Free();
    listing.Clear();
    listing.folder.Free();
}

cFolderChooseDialog::cFolderChooseDialog() : result(0), currentTreeItem(0), options(0), painted(0) {}

cFolderChooseDialog::~cFolderChooseDialog()
{
    // These parts are members, and members are destroyed before the base class. Each one has to
    // leave its parent first, or the parent would be left with pointers to dead children. A part
    // that was never added, such as lowerBar when new folders are not allowed, has no parent and
    // is skipped.
    cChildElement* parts[] = {&pathEdit, &buttonBar, &tree, &lowerBar, &topBar};
    for (cChildElement* e : parts)
        if (e->GetParent())
            e->GetParent()->RemoveChild(e);
    // Items go before the folder nodes that their userData points to.
    tree.RemoveAllItems();
    model.DeleteAll();
}

const char* cFolderChooseDialog::GetResourceNamespace()
{
    return "uxal::folderchoose";
}

const char* cFolderChooseDialog::Text(i32 id)
{
    // The resource string wins, then the English text, then an empty string, so callers never get
    // null.
    const char* s = GetString(id);
    if (!s && id >= 0 && id < kFolderTextCount)
        s = kEnglish[id];
    return s ? s : "";
}

tFolder* cFolderChooseDialog::FolderOf(tItem* item)
{
    return item ? (tFolder*)(uintptr_t)item->userData : 0;
}

void cFolderChooseDialog::Init()
{
    cCustomForm::Init();
    newFolderPictures.SetBorrowed(0, ThemeImage(84));
    buttonPictures.SetBorrowed(0, ThemeImage(80));
    buttonPictures.SetBorrowed(1, ThemeImage(78));
    // Slots 0 to 2 have to match kPictureVolume, kPictureFolder and kPictureComputer.
    treePictures.SetBorrowed(0, ThemeImage(43));
    treePictures.SetBorrowed(1, ThemeImage(48));
    treePictures.SetBorrowed(2, ThemeImage(42));
    // Called once the built-in slots are set; a picture number that GetFolderInfo returns later
    // selects from this same list.
    if (options && options->provider)
        options->provider->FillImages(&treePictures);
}

bool cFolderChooseDialog::OnCreated()
{
    bool ok = cCustomForm::OnCreated();
    // The initial folder in view now that the tree has its size.
    if (currentTreeItem && currentTreeItem->row)
        tree.ScrollChildIntoView(currentTreeItem->row);
    Notify(0, 0, 0);
    return ok;
}

void cFolderChooseDialog::Paint(cCanvas* canvas)
{
    cCustomForm::Paint(canvas);
    if (!painted) {
        // Set before the notice, so that a repaint caused by the observer does not report a second
        // first paint.
        painted = 1;
        Notify(1, 0, 0);
    }
}

void cFolderChooseDialog::OnActivate()
{
    // The base call may move the focus. The remembered element gets it back only if it lies inside
    // this form and has really lost it.
    cChildElement* had = GetFocusedElement();
    cCustomForm::OnActivate();
    if (had && had != this && IsAncestorOf(had) && GetFocusedElement() != had)
        SetFocus(had);
}

void cFolderChooseDialog::OnCreate()
{
    cCustomForm::OnCreate();
    Init();
    SetMinSize(300, 350);
    const i32 m4 = Metric(kThemeTopBarX);
    AddChild(&topBar, m4, Metric(kThemeTopBarY), -(2 * m4) - 1, Metric(kThemeTopBarHeight));
    topBar.SetTransparent(true);
    topBar.SetButtonImage(0, &newFolderPictures);
    if (AllowNewFolder())
        topBar.SetButton(1, Text(kFolderTextNewFolder), 0);

    cPanelChild* panel = GetClientPanel();
    panel->AddChild(&tree, 0, 0, -1, -29);
    panel->AddChild(&pathEdit, 0, -26, -1, 18);
    tree.SetImages(&treePictures);
    pathEdit.SetMaxLength(kFolderPathMaxLength);

    // Has to come before SelectPath, which starts its walk at the first model node and gives up
    // without one.
    BuildRoots();

    // The width is known only once the buttons are in, so the bar is added with a provisional
    // size, filled, measured, and then added again at its final place. lowerBar below goes through
    // the same steps.
    AddChild(&buttonBar, 0, 0, 1, 24);
    buttonBar.SetTransparent(true);
    buttonBar.SetButtonImage(0, &buttonPictures);
    buttonBar.SetButton(1, Text(kFolderTextSelect), 0);
    buttonBar.SetButton(2, Text(kFolderTextCancel), 1);
    const i32 bw = buttonBar.GetButtonsWidth();
    const i32 m7 = Metric(kThemeBarHeight);
    // With a bar height of 24 and a bottom margin of 8 this is -24 - 8 - 1 = -33.
    const i32 barY = -m7 - Metric(kThemeBarBottomMargin) - 1;
    AddChild(&buttonBar, -bw - Metric(kThemeBarRightMargin), barY, bw, m7);
    if (AllowNewFolder()) {
        AddChild(&lowerBar, 0, 0, 1, 24);
        lowerBar.SetTransparent(true);
        lowerBar.SetButtonImage(0, &newFolderPictures);
        lowerBar.SetButton(1, Text(kFolderTextNewFolder), 0);
        AddChild(&lowerBar, 10, barY, lowerBar.GetButtonsWidth(), m7);
    }

    // The initial folder: the given one, or the folder of a given file.
    _guardchar<char> initial;
    if (result && result->Get() && *result->Get()) {
        const char* given = result->Get();
        u32 type = GetPathType(given);
        if (type == kPathFolder) {
            initial.Assign(given);
        } else if (type == kPathFile) {
            // Cuts at the last slash: "/a/b.txt" gives the two characters "/a".
            if (const char* slash = strrchr(given, '/')) {
                _guardchar<char> parentPath;
                parentPath.AssignN(given, (u64)(slash - given));
                if (parentPath.Get() && GetPathType(parentPath.Get()) == kPathFolder)
                    initial.Assign(parentPath.Get());
            }
        }
    }
    // given points into this buffer, so initial must have been filled by now. From here on result
    // holds only what ShowPath puts there, and a start path that could not be selected is not
    // taken for a choice.
    if (result)
        result->Free();
    if (initial.Get())
        SelectPath(initial.Get());
    else
        EnableNewFolder(false);
    pathEdit.TakeFocus();
}

// Called for both bars even when AllowNewFolder() is false and neither was given button 1, so
// CheckButton has to put up with an unknown id.
void cFolderChooseDialog::EnableNewFolder(bool on)
{
    topBar.CheckButton(1, on);
    lowerBar.CheckButton(1, on);
}

// The one place that writes a path to result, always together with the field; OnOK relies on the
// two being equal after a selection. A null path, as Computer has, empties both.
void cFolderChooseDialog::ShowPath(const char* path)
{
    if (result) {
        if (path)
            result->Assign(path);
        else
            result->Free();
    }
    pathEdit.SetText(path ? path : "", -1, true);
}

void cFolderChooseDialog::BuildRoots()
{
    tFolder* computer = new (std::nothrow) tFolder;
    if (!computer)
        return;
    // Computer has no path to list. Were it not marked as listed, selecting it would run
    // ExpandFolder, which removes the child items before it finds that out, and the places would
    // be gone.
    computer->listed = 1;
    // The node enters the model before its item is made, so DeleteAll frees it even if the item
    // cannot be had. The places and sub-folders follow the same order.
    model.InsertAfter(0, computer, 0);
    tItem* root = NewTreeItem(Text(kFolderTextComputer), kPictureComputer, computer);
    if (!root)
        return;
    computer->treeItem = root;
    tree.InsertItem(0, root, 0);
    currentTreeItem = 0;
    if (!GetFileChooserPlaces(computer->listing))
        return;
    tree.BeginUpdate();
    for (i32 i = 0; i < computer->listing.GetCount(); ++i) {
        const sDirEntry* e = computer->listing.GetEntry(i);
        if (!e || !e->name.Get())
            continue;
        i32 picture;
        if (e->kind == kPathFolder || e->kind == kDirEntryPlace)
            picture = kPictureFolder;
        else if (e->kind == 8 || e->kind == 10)
            picture = kPictureVolume;
        else
            continue;
        // Running out of memory ends the loop rather than the method: the places so far stay, and
        // EndUpdate still balances BeginUpdate.
        tFolder* place = new (std::nothrow) tFolder;
        if (!place)
            break;
        // The entry's name serves as the full path of a place; the text on screen comes from
        // PlaceText instead.
        place->path.Assign(e->name.Get());
        model.InsertAfter(computer, place, 0);
        if (tItem* item = NewTreeItem(PlaceText(this, *e), picture, place)) {
            place->treeItem = item;
            tree.InsertItem(root, item, 0);
        }
    }
    tree.EndUpdate();
}

// Lists a folder afresh and rebuilds everything below it: old children are dropped, new ones
// collected, sorted and inserted in one update. Pointers to items or folder nodes below this
// folder are invalid afterwards, even when it returns false because the listing failed.
bool cFolderChooseDialog::ExpandFolder(tFolder* folder)
{
    if (!folder || !folder->treeItem)
        return false;
    tItem* at = folder->treeItem;
    // Items first, then the nodes they refer to, so that no item is left pointing at a deleted
    // folder.
    tree.RemoveChildItems(at);
    cTreeItem::DeleteChildren(&model, folder);
    // Stays 0 after a failure, so HandleAction tries again the next time the folder becomes
    // current.
    folder->listed = folder->path.Get() && folder->listing.List(folder->path.Get(), true) ? 1 : 0;
    if (!folder->listed) {
        tree.SelectItem(at, true);
        Notify(2, folder, -1);
        return false;
    }
    const i32 n = folder->listing.GetCount();
    _growbuf<sSorted> sorted;
    _guardchar<char> full;
    for (i32 i = 0; i < n; ++i) {
        const sDirEntry* e = folder->listing.GetEntry(i);
        if (!e || !e->name.Get())
            continue;
        const char* name = e->name.Get();
        // Hidden is judged by the leading dot alone; the entry's own hidden flag is not consulted.
        if (name[0] == '.' && !ShowHidden())
            continue;
        if (!folder->listing.GetEntryPath(i, full) || !full.Get())
            continue;
        const char* shown = e->label.Get() && *e->label.Get() ? e->label.Get() : name;
        i32 picture;
        // Declared out here because shown may point into it until NewTreeItem has run.
        _guardchar<char> given;
        if (e->kind == kPathFolder) {
            picture = kPictureFolder;
            if (options && options->provider) {
                // What the provider leaves out keeps its default: a null name keeps the label or
                // entry name, and -1 keeps the folder picture.
                i32 p = -1;
                if (options->provider->GetFolderInfo(full.Get(), given, p)) {
                    if (given.Get())
                        shown = given.Get();
                    if (p >= 0)
                        picture = p;
                }
            }
        } else if (e->kind == 8 || e->kind == 10) {
            picture = kPictureVolume;
        } else if (e->kind == kDirEntryPlace) {
            picture = kPictureFolder;
        } else {
            continue;
        }
        tFolder* sub = new (std::nothrow) tFolder;
        if (!sub)
            break;
        sub->path.Assign(full.Get());
        model.InsertAfter(folder, sub, 0);
        tItem* item = NewTreeItem(shown, picture, sub);
        if (!item)
            break;
        sub->treeItem = item;
        sSorted s = {item->text.Get() ? item->text.Get() : "", i, item};
        // The item is in no tree yet, so it has to be deleted here. Its node stays in the model
        // without an item, and the entries collected so far are still shown.
        if (!sorted.Push(s)) {
            delete item;
            sub->treeItem = 0;
            break;
        }
    }
    // Only the items are sorted; the nodes in the model are not reordered.
    if (sorted.count > 1)
        qsort(sorted.data, (size_t)sorted.count, sizeof(sSorted), CompareSorted);
    // One layout for the whole listing.
    tree.BeginUpdate();
    for (i64 i = 0; i < sorted.count; ++i)
        tree.InsertItem(at, sorted.data[i].item, 0);
    tree.EndUpdate();
    tree.Refresh();
    tree.SelectItem(at, true);
    currentTreeItem = at;
    Notify(2, folder, (i32)sorted.count);
    return true;
}

// Walks the path from Computer downwards, relisting each level on the way. "/home/x" is taken as
// "/", "home" and "x", with acc growing from "/" to "/home" to "/home/x". The path must not point
// into a folder node, because ExpandFolder deletes nodes while the walk is still reading it.
void cFolderChooseDialog::SelectPath(const char* path)
{
    if (!path || GetPathType(path) != kPathFolder)
        return;
    tFolder* current = (tFolder*)model.first;
    if (!current)
        return;
    const u64 length = strlen(path);
    _growbuf<char> acc;
    // acc never outgrows the path, since runs of slashes shrink to one; the spare room takes the
    // terminator, which is written at acc.count without being counted.
    if (!acc.Reserve((i64)length + 2))
        return;
    // One node for levels the tree does not show, made when first needed and reused further down.
    // With no place for "/" and a hidden ".b", the path "/a/.b" first makes it "/" and later
    // renames it "/a/.b"; expanding it again drops what was below.
    tFolder* extra = 0;
    const char* p = path;
    for (;;) {
        // The next component: a leading "/" is one of its own; runs of "/"
        // are skipped; an empty rest ends the walk.
        const char* start;
        u64 n;
        if (p == path && *p == '/') {
            start = p;
            n = 1;
            ++p;
        } else {
            while (*p == '/')
                ++p;
            if (!*p)
                break;
            start = p;
            while (*p && *p != '/')
                ++p;
            n = (u64)(p - start);
        }
        // The separator is left out after the root, so "/" and "home" join to "/home" and not
        // "//home".
        if (acc.count > 0 && acc.data[acc.count - 1] != '/' && !acc.Push('/'))
            return;
        if (!acc.Append(start, (i64)n))
            return;
        acc.data[acc.count] = 0;
        tFolder* found = 0;
        for (cTreeItem* c = current->firstChild; c && !found; c = c->next) {
            tFolder* f = (tFolder*)c;
            if (f->path.Get() && !strcmp(f->path.Get(), acc.data))
                found = f;
        }
        if (!found) {
            if (!extra) {
                extra = new (std::nothrow) tFolder;
                if (!extra)
                    return;
                model.InsertAfter(current, extra, 0);
                extra->treeItem = NewTreeItem(acc.data, kPictureFolder, extra);
                if (!extra->treeItem)
                    return;
                tree.InsertItem(current->treeItem, extra->treeItem, 0);
            }
            extra->path.Assign(acc.data);
            extra->treeItem->text.Assign(acc.data);
            found = extra;
        }
        // The outcome is not checked on purpose of the walk: a level that cannot be listed has no
        // children, so the next component simply lands on the extra node.
        ExpandFolder(found);
        current = found;
    }
    if (!acc.count)
        return;
    // Reached only after the last component, so a walk cut short for lack of memory leaves result
    // and the field as they were.
    ShowPath(acc.data);
    tree.Refresh();
    tree.SelectItem(current->treeItem, true);
    // The folder is shown where the tree has scrolled it, not only
    // selected out of sight.
    if (current->treeItem->row)
        tree.ScrollChildIntoView(current->treeItem->row);
    currentTreeItem = current->treeItem;
    EnableNewFolder(true);
    Notify(3, current, 0);
}

// Makes a folder inside the path held in result, which is why callers have to run ShowPath for the
// wanted parent first. Without a path or a current item it does nothing.
void cFolderChooseDialog::CreateNewFolder()
{
    if (!result || !result->Get() || !*result->Get() || !currentTreeItem)
        return;
    _guardchar<char> name;
    if (!RequestNewFolderName(this, &name, 0) || !name.Get() || !*name.Get())
        return;
    // The name must stay a single component inside the selected folder.
    if (IsUnsafeFolderName(name.Get())) {
        ShowError(this, Text(kFolderTextCreateFailed), 0);
        return;
    }
    const char* base = result->Get();
    const u64 bl = strlen(base), nl = strlen(name.Get());
    _growbuf<char> target;
    // Room for a separator and the terminator: "/tmp" and "x" need 4 + 1 + 2 = 7 characters. The
    // appends below therefore fit without growing the buffer.
    if (!target.Reserve((i64)(bl + nl + 2)))
        return;
    target.Append(base, (i64)bl);
    if (!bl || base[bl - 1] != '/')
        target.Push('/');
    target.Append(name.Get(), (i64)nl);
    target.data[target.count] = 0;
    switch (GetPathType(target.data)) {
    case kPathMissing:
        // SelectPath relists the parent, so the new folder appears in the tree and becomes the
        // choice. A name the tree hides, such as ".x", is shown through the extra node.
        if (CreateFolder(target.data))
            SelectPath(target.data);
        else
            ShowError(this, Text(kFolderTextCreateFailed), 0);
        break;
    case kPathFile:
        ShowError(this, Text(kFolderTextFileExists), 0);
        break;
    case kPathFolder:
        ShowWarning(this, Text(kFolderTextFolderExists), 0);
        break;
    default:
        ShowError(this, Text(kFolderTextObjectExists), 0);
        break;
    }
}

// Closes at once when the field still equals result, that is, when nothing was typed since the
// last ShowPath. It returns true even when the dialog stays open.
bool cFolderChooseDialog::OnOK()
{
    _guardchar<char> typed(pathEdit.GetText());
    if (result && result->Get() && typed.Get() && *typed.Get() && !strcmp(result->Get(), typed.Get())) {
        EndModal(1);
        return true;
    }
    // An empty field, as after selecting Computer, is ignored without a message.
    if (!typed.Get() || !*typed.Get())
        return true;
    // A typed folder is chosen at once, in the form the tree rebuilds;
    // anything else is said so and the dialog stays open.
    NormalizePath(typed.Get());
    if (GetPathType(typed.Get()) != kPathFolder) {
        ShowError(this, Text(kFolderTextNoFolder), 0);
        pathEdit.TakeFocus();
        return true;
    }
    SelectPath(typed.Get());
    if (result && result->Get() && *result->Get())
        EndModal(1);
    return true;
}

bool cFolderChooseDialog::OnCancel()
{
    EndModal(0);
    return true;
}

bool cFolderChooseDialog::HandleAction(cChildElement* sender, cChildAction* action)
{
    if (!action)
        return cCustomForm::HandleAction(sender, action);
    if ((sender == &topBar || sender == &lowerBar) && action->code == kActionToolButton) {
        if (static_cast<cToolBarChild::cTbButtonAction*>(action)->id == 1)
            CreateNewFolder();
        return true;
    }
    if (sender == &tree && (action->code == kTreeItemCurrentChanged || action->code == kTreeItemContext)) {
        cTreeViewChild::cTreeItemAction* notice = static_cast<cTreeViewChild::cTreeItemAction*>(action);
        tItem* item = notice->item;
        // A notice about an item removed since it was posted is dropped,
        // also when a new item took its address.
        if (!tree.HoldsItem(notice))
            return true;
        tFolder* folder = FolderOf(item);
        if (action->code == kTreeItemCurrentChanged) {
            // A folder already listed is not read from disk again here; its children stay as they
            // were until SelectPath passes through it.
            if (!folder->listed)
                ExpandFolder(folder);
            ShowPath(folder->path.Get());
            EnableNewFolder(folder->path.Get() != 0);
            currentTreeItem = item;
            Notify(3, folder, 0);
            return true;
        }
        // Computer has no path to create a folder in, so it gets no menu.
        if (!folder->path.Get())
            return true;
        cTreeViewChild::cTreeItemCtxAction* ctx = static_cast<cTreeViewChild::cTreeItemCtxAction*>(action);
        tMenuItems items(kMenuItemsBudget);
        if (sMenuItem* m = items.FindOrInsert(1))
            m->text.Assign(Text(kFolderTextNewFolder));
        i32 origin[2] = {0, 0};
        tree.GetScreenOrigin(origin);
        i32 chosen = cPopupMaster::MeasureAndPopup(this, &items, origin[0] + ctx->x, origin[1] + ctx->y, 0, 0, -1,
                                                   kMenuDefaultColour, kMenuDefaultColour, kMenuDefaultColour, 0,
                                                   kMenuDefaultColour, kMenuDefaultColour, kMenuDefaultColour,
                                                   kMenuDefaultColour, kMenuDefaultColour, kMenuDefaultColour);
        // The tree may have changed while the menu was open, so the item is checked once more
        // before its folder is touched.
        if (chosen == 1 && tree.HoldsItem(notice)) {
            // The row under the menu need not be the current one; CreateNewFolder works from
            // result and currentTreeItem, so both are moved to it first.
            ShowPath(folder->path.Get());
            currentTreeItem = item;
            CreateNewFolder();
        }
        return true;
    }
    if (sender == &buttonBar && action->code == kActionToolButton) {
        u32 id = static_cast<cToolBarChild::cTbButtonAction*>(action)->id;
        if (id == 1)
            OnOK();
        else if (id == 2)
            OnCancel();
    }
    return cCustomForm::HandleAction(sender, action);
}

// result carries the starting folder or file in and the chosen folder out. Browsing writes to it
// as well, so after false it may hold a folder that was merely looked at; callers have to go by
// the return value.
bool ShowFolderChooseDialog(cChildElement* parent, const char* caption, _guardchar<char>* result,
                            sFolderChooseOptions* options)
{
    if (!parent)
        return false;
    cFolderChooseDialog* form = new (std::nothrow) cFolderChooseDialog;
    if (!form)
        return false;
    form->result = result;
    form->options = options;
    // A parent without a window answers -1: no folder was chosen.
    return parent->RunModal(caption, kFolderChooseWidth, kFolderChooseHeight, form, true) > 0;
}
