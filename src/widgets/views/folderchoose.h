// cFolderChooseDialog: the modal folder chooser - a tree under "Computer"
// with the home folder, the file system and the mounted volumes, folders
// listed the first time they are selected, a path box that takes a typed
// folder, New folder, Select and Cancel. ShowFolderChooseDialog runs it.
#ifndef KV_WIDGETS_VIEWS_FOLDERCHOOSE_H
#define KV_WIDGETS_VIEWS_FOLDERCHOOSE_H

#include "base/dirlisting.h"
#include "treeview.h"
#include "widgets/edit.h"
#include "widgets/form.h"
#include "widgets/toolbar.h"

// Entries of "uxal::folderchoose".
enum : i32 {
    kFolderTextComputer = 0,
    kFolderTextFileExists = 1,
    kFolderTextFolderExists = 2,
    kFolderTextCreateFailed = 3,
    kFolderTextObjectExists = 4,
    kFolderTextNewFolder = 5,
    kFolderTextSelect = 6,
    kFolderTextCancel = 7,
    // Select on a typed path that names no folder.
    kFolderTextNoFolder = 8,
    kFolderTextCount = 9,
};

enum : i32 {
    kFolderChooseWidth = 500,
    kFolderChooseHeight = 600,
    kFolderPathMaxLength = 32768,
};

// Names and pictures an owner may give folders.
class cFolderChooseProvider {
public:
    // May put further pictures into the tree's list.
    virtual void FillImages(cPictureList* treePictures) = 0;
    // True when it supplies a name and/or a picture index (preset -1).
    virtual bool GetFolderInfo(const char* path, _guardchar<char>& name, i32& picture) = 0;
    virtual ~cFolderChooseProvider() {}
};

struct sFolderChooseOptions {
    u8 allowNewFolder;
    u8 showHidden;
    cFolderChooseProvider* provider;
};

class cFolderChooseDialog : public cCustomForm {
public:
    // One folder of the model; the tree item's user data points to it.
    class cTreeFoldersContentItem : public cTreeItem {
    public:
        cDirListing listing;
        cTreeViewChild::cTreeViewItem* treeItem;
        _guardchar<char> path; // null for "Computer"
        u8 listed;

        cTreeFoldersContentItem() : treeItem(0), listed(0) {}
        ~cTreeFoldersContentItem() override;
    };
    typedef cTreeFoldersContentItem tFolder;

    cToolBarChild topBar;
    cToolBarChild lowerBar;
    cTreeViewChild tree;
    sItemTree model;
    cToolBarChild buttonBar;
    cEditChild pathEdit;
    _guardchar<char>* result;
    cTreeViewChild::cTreeViewItem* currentTreeItem;
    cPictureList newFolderPictures;
    cPictureList buttonPictures;
    cPictureList treePictures;
    sFolderChooseOptions* options;

    cFolderChooseDialog();

    void OnCreate() override;
    bool HandleAction(cChildElement* sender, cChildAction* action) override;
    ~cFolderChooseDialog() override;
    const char* GetResourceNamespace() override;
    void Init() override;
    bool OnCancel() override;
    bool OnOK() override;
    // Keeps the path box's focus across the window's activation.
    void OnActivate() override;

    // Selects an existing folder, listing every folder on its way; the
    // result and the path box take its path without repeated or final "/".
    void SelectPath(const char* path);
    // Lists the folder's sub-folders into the tree, sorted by name as
    // unsigned bytes (equal names in listing order); false when it cannot
    // be listed (it is then shown without children).
    bool ExpandFolder(tFolder* folder);
    // Asks for a name and makes the folder in the selected one.
    void CreateNewFolder();
    void BuildRoots();

    // A string of the form's table, or the built-in English text.
    const char* Text(i32 id);
    bool AllowNewFolder() const { return !options || options->allowNewFolder; }
    bool ShowHidden() const { return options && options->showHidden; }
    static tFolder* FolderOf(cTreeViewChild::cTreeViewItem* item);

    // For tools that script the dialog: event 0 when its window exists, 1
    // after the first paint, 2 after a folder was listed (count = the
    // sub-folders shown), 3 when the current item changed.
    static void (*observer)(cFolderChooseDialog* form, i32 event, tFolder* folder, i32 count);
    bool OnCreated() override;
    void Paint(cCanvas* canvas) override;
    u8 painted;

private:
    void EnableNewFolder(bool on);
    void ShowPath(const char* path);
    void Notify(i32 event, tFolder* folder, i32 count)
    {
        if (observer)
            observer(this, event, folder, count);
    }
};

// Runs the chooser over parent (500 x 600, resizable) with result holding
// the initial path; true when Select ended it, result then holding the
// chosen folder. False for a null parent, Cancel, Escape, a window close,
// or a parent without a window.
bool ShowFolderChooseDialog(cChildElement* parent, const char* caption, _guardchar<char>* result,
                            sFolderChooseOptions* options);

#endif
