// cFileChooseDialog: the modal file chooser in a save and an open mode: a
// navigation bar over a four-column list of the listed folder (folders
// first), a name field that takes names, paths and wildcards, a filter box,
// Home, Places and (save mode) New folder. The caller describes the run in
// an sFileChooseOptions record and reads the chosen path back from it.
#ifndef KV_WIDGETS_VIEWS_FILECHOOSE_H
#define KV_WIDGETS_VIEWS_FILECHOOSE_H

#include "filechooselistfolder.h"
#include "listview.h"
#include "navigation.h"
#include "widgets/combobox.h"
#include "widgets/edit.h"
#include "widgets/form.h"
#include "widgets/static.h"
#include "widgets/toolbar.h"

class cWindowMaker;

// Entries of "uxal::filechoose".
enum : i32 {
    kFileChooseTextCancel = 2,
    kFileChooseTextHome = 4,
    kFileChooseTextPlaces = 5,
    kFileChooseTextNewFolder = 6,
    kFileChooseTextName = 7,
    kFileChooseTextDate = 8,
    kFileChooseTextType = 9,
    kFileChooseTextSize = 10,
    kFileChooseTextFileName = 11,
    kFileChooseTextAllFiles = 12,
    kFileChooseTextSave = 13,
    kFileChooseTextOpen = 14,
    kFileChooseTextSaveHere = 15,
    kFileChooseTextFolderType = 16,
    kFileChooseTextFileType = 17,
    kFileChooseTextFileSystem = 18,
    kFileChooseTextFileExists = 19,
    kFileChooseTextCreateFailed = 21,
    kFileChooseTextObjectExists = 22,
    kFileChooseTextFilter = 23,
    kFileChooseTextCustom = 24,
    kFileChooseTextCount = 25,
};

enum : i32 {
    kFileChooseWidth = 500,
    kFileChooseHeight = 350,
    kFileChooseMinWidth = 350,
    kFileChooseMinHeight = 300,
};

// Top bar and button bar ids.
enum : u32 {
    kFileChooseHome = 1,
    kFileChoosePlaces = 2,
    kFileChooseNewFolder = 3,
    kFileChooseOK = 1,
    kFileChooseCancel = 2,
};

// A filter is usable when it has a description and a pattern (a ";" list
// of wildcards); its extension (no dot) is added to saved names.
struct sFileFilter {
    _guardchar<char> description;
    _guardchar<char> pattern;
    _guardchar<char> extension;
};

struct sFileChoosePath {
    _guardchar<char> path;
    sFileChoosePath* next;
};

// The caller's element shown between the name row and the bottom buttons.
class cFileChooseExtraPanel : public cChildElement {
public:
    // Whether the dialog may close with OK.
    virtual bool Validate() = 0;
    virtual i32 GetPanelWidth() = 0;
    virtual i32 GetPanelHeight() = 0;
};

struct sFileChooseOptions {
    _guardchar<char> name;        // in: the name field's text; out: the chosen path
    _guardchar<char> startFolder; // listed first when it is a folder
    i64 filterIndex;
    u8 patternNamesFilter;
    u8 multipleSelection;
    _classbuf<sFileFilter> filters;
    u8 showHidden;
    // Open mode with multiple selection: the chosen files after the first.
    sFileChoosePath* furtherFirst;
    sFileChoosePath* furtherLast;
    cFileChooseExtraPanel* extraPanel; // not owned

    sFileChooseOptions()
        : filterIndex(0), patternNamesFilter(0), multipleSelection(0), showHidden(0), furtherFirst(0), furtherLast(0),
          extraPanel(0)
    {
    }
    ~sFileChooseOptions() { ClearFurtherPaths(); }
    sFileChooseOptions(const sFileChooseOptions&) = delete;
    sFileChooseOptions& operator=(const sFileChooseOptions&) = delete;

    void ClearFurtherPaths();
    bool AddFurtherPath(const char* path);
    // The filter of that index when it is usable, else null.
    const sFileFilter* UsableFilter(i64 index) const;
};

class cFileChooseDialog : public cCustomForm {
public:
    cToolBarChild topBar;
    cNavigationChild navigation;
    cListViewChild list;
    cEditChild nameField;
    cComboBoxChild filterBox;
    cToolBarChild buttonBar;
    cStaticElement nameLabel;
    // Owned; holds the listing the list shows. A given lister (a test
    // double) is owned too.
    cFileChooseListFolder* lister;
    _guardchar<char> currentPattern;
    u8 saveMode;
    sFileChooseOptions* options;
    // Set once the list shows the listing of a job that has ended, until
    // the bar is idle: the listing is then the dialog's again.
    u8 shownAfterEnd;
    u8 painted;

    explicit cFileChooseDialog(cFileChooseListFolder* ownLister = 0);
    ~cFileChooseDialog() override;
    void OnCreate() override;
    bool HandleAction(cChildElement* sender, cChildAction* action) override;
    const char* GetResourceNamespace() override;
    void Init() override;
    bool OnCancel() override;
    bool OnOK() override;
    bool OnCreated() override;
    void Paint(cCanvas* canvas) override;
    // Enter and Escape go to the list while it has the focus and a current
    // row (open it, clear the selection); elsewhere they are OK and Cancel.
    bool DispatchKeyDown(u32 key, bool shift, bool ctrl, bool alt) override;
    // Keeps the focus where it was across the window's activation.
    void OnActivate() override;

    void FillList(bool sort);
    void NewFolder();
    void FinishAccept();
    // Lists a path through the navigation bar; false when it is refused or
    // the bar is still listing.
    bool Navigate(const char* path);
    // Whether the list shows the lister's listing and the job is not
    // writing it: rows may be looked up, the listing refilled.
    bool ListingReady();
    // The folder listed, null when the places are.
    const char* ListedFolder() const;
    const sDirEntry* EntryOfRow(i32 rowId) const;
    const char* Text(i32 id);

    // For tools that script the dialog: event 0 when its window exists, 1
    // after the first paint, 2 after each refill of the list (value = its
    // rows), 3 when the current row changed (value = the row id or -1).
    static void (*observer)(cFileChooseDialog* dialog, i32 event, i32 value);

private:
    void Notify(i32 event, i32 value)
    {
        if (observer)
            observer(this, event, value);
    }
    void ListPlacesNow();
    void AskNewFolder();
    void Accept(const char* path);
    void ContextMenu(const cCtxRequestAction* request);
    void FilterChanged();
    // Open mode with multiple selection: the first selected file in name,
    // the later ones in further paths; false without a selected file.
    bool AcceptSelectedFiles();
};

// Run the dialog over parent (500 x 350 plus the extra panel, resizable);
// true only when OK ended it, the options then holding the chosen path.
bool ShowFileSaveDialog(cChildElement* parent, const char* caption, sFileChooseOptions* options);
bool ShowFileOpenDialog(cChildElement* parent, const char* caption, sFileChooseOptions* options);
// Open mode in a top-level window of its own without a parent.
bool ShowFileOpenDialogTopLevel(cWindowMaker* maker, const char* caption, sFileChooseOptions* options);

#endif
