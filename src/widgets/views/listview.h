// cListViewChild: the multi-column list element. Columns (in ascending
// column id) sit under an embedded column header; rows are keyed by
// caller-chosen ids and shown in a display order of their own; each cell
// holds a text, an icon index, a user value, a check mark, a progress bar
// and a text colour. The rows can be selected (one or many), ticked,
// sorted by a column's sort provider and searched by typing.
//
// A worker thread may fill the list (DeleteAllItems, SetCell) while the
// GUI thread paints: the item lock guards rows, cells, order and layout.
// Off the GUI thread nothing is laid out or measured: inside an update
// bracket a change only marks the relayout pending, outside one the GUI
// thread is asked for it.
#ifndef KV_WIDGETS_VIEWS_LISTVIEW_H
#define KV_WIDGETS_VIEWS_LISTVIEW_H

#include "base/critsect.h"
#include "gui/picture/picturelist.h"
#include "widgets/scrollable.h"
#include "widgets/splitter.h"

// Action codes the list view posts into its own queue.
enum : u32 {
    kListActionActivate = 7,
    kListActionChange = 8,
    kListActionRefresh = 9,
    kListActionBack = 10,
    kListActionChecked = 11,
    kListActionSorted = 12,
    kListActionDelete = 13,
    // Sent to itself: a change off the GUI thread asks for a relayout.
    kListActionRelayout = 0x7FFF0001,
};

enum : u32 {
    kListTreeBudget = 512,
    kListOrderOfBudget = 1024,
    kListNameSortBudget = 3072,
    kListU64SortBudget = 2048,
    kListMinRowHeight = 13,
    kListCheckBoxWidth = 14,
    kListTypeAheadUnits = 10,
    kListTypeAheadMs = 400,
    kListNoColour = 0xFFFFFFFF,
};

struct sListCell {
    u64 userData;
    _guardchar<char> text;
    u32 textColour;
    i32 rowId;
    i16 iconIndex;
    i16 cachedHeight;
    i16 indent;
    i16 iconGap;
    u8 flags;
    u8 progress;
};

enum : u8 {
    kListCellSelected = 1,
    kListCellTicked = 2,
};

struct sListCellTag : sAvlTag<sListCell> {
    static void Init(sListCell& c)
    {
        c.textColour = kListNoColour;
        c.iconIndex = -1;
    }
};

struct sListRow {
    typedef _avltree<i32, sListCellTag> tCells;
    tCells cells;
    sListRow() : cells(kListTreeBudget) {}
};

class cListViewChild;
class cListViewNameSortProvider;
class cListViewU64PramSortProvider;

// A column's sort order: it collects cells under a key during one sort
// and hands them back in ascending or descending key order.
class cListViewSortProvider {
public:
    virtual bool Clear() = 0;
    // False: the cell has no key (its row goes with the rows without one).
    virtual bool Add(sListCell* cell) = 0;
    // Null position: the first entry; answers the next position, null at
    // the end (cell then null too).
    virtual void* NextAscending(void* position, sListCell** cell) = 0;
    virtual void* NextDescending(void* position, sListCell** cell) = 0;
    virtual ~cListViewSortProvider() {}
};

struct sListColumn {
    cListViewSortProvider* sortProvider;
    u8 ascending;
    u32 alignment;
    cFontObject* font;
    u32 textColour;
    u8 hidden;
    u8 firstOrder;
};

struct sListColumnTag : sAvlTag<sListColumn> {
    static void Init(sListColumn& c)
    {
        c.ascending = 1;
        c.textColour = kListNoColour;
        c.firstOrder = 1;
    }
    static void Destroy(sListColumn& c)
    {
        delete c.sortProvider;
        c.sortProvider = 0;
    }
};

struct sListRowLayout {
    i32 rowId;
    i32 height;
};

class cListViewChild : public cScrollableElement {
public:
    class cListViewItemAction : public cChildAction {
    public:
        i32 id;
        cListViewItemAction(u32 actionCode, i32 i) : cChildAction(actionCode), id(i) {}
    };
    class cListViewItemChangeAction : public cListViewItemAction {
    public:
        i32 oldId;
        u8 ctrl;
        u8 shift;
        cListViewItemChangeAction(i32 newId, i32 old, u8 c, u8 s)
            : cListViewItemAction(kListActionChange, newId), oldId(old), ctrl(c), shift(s)
        {
        }
    };
    class cListViewItemChecked : public cListViewItemAction {
    public:
        u8 zero;
        explicit cListViewItemChecked(i32 row) : cListViewItemAction(kListActionChecked, row), zero(0) {}
    };

    typedef ::cListViewSortProvider cListViewSortProvider;
    typedef ::cListViewNameSortProvider cListViewNameSortProvider;
    typedef ::cListViewU64PramSortProvider cListViewU64PramSortProvider;

    struct sColumnsTag : sListColumnTag {};
    struct sOrderTag : sAvlTag<sListRow*> {};
    struct sOrderOfTag : sAvlTag<i32> {};
    struct sLayoutTag : sAvlTag<sListRowLayout> {};
    struct sPositionsTag : sAvlTag<i32> {};
    struct sRowsTag : sAvlTag<sListRow> {};
    typedef _avltree<i32, sColumnsTag> tColumns;
    typedef _avltree<i32, sOrderTag> tOrder;
    typedef _avltree<u64, sOrderOfTag> tOrderOf;
    typedef _avltree<i32, sLayoutTag> tLayout;
    typedef _avltree<i32, sPositionsTag> tPositions;
    typedef _avltree<i32, sRowsTag> tRows;

    tColumns columns;
    tOrder order;
    tOrderOf orderOf;
    tLayout layout;
    cCriticalSection itemLock;
    tPositions positions;
    i32 sortColumn;
    tRows rows;
    cHeaderChild header;
    cPictureList* imageLists[3];
    u32 rowBkColour;
    u32 borderColour;
    u32 textColour;
    u32 activeSelBk, activeSelText, activeSelFrame;
    u32 inactiveSelBk, inactiveSelText, inactiveSelFrame;
    u32 progressFill, progressFrame;
    i32 rowPadding;
    u8 multiSelect;
    u8 inUpdate, pendingRelayout;
    u8 checkBoxes;
    u8 customSelection;
    u32 customSelFocused, customSelUnfocused;
    wchar16 typeAhead[kListTypeAheadUnits];
    i32 typeAheadCount;
    i32 checkBoxPadding;
    i32 textIndent;
    u32 lastKeyTime;
    cPicture* checkedImage;
    cPicture* uncheckedImage;
    sListRow* currentRow;
    // Set while a relayout request to the GUI thread is queued.
    u8 relayoutQueued;

    cListViewChild();
    ~cListViewChild() override;

    // ---- overridden operations -------------------------------------------
    void DispatchMouseButton(i32 x, i32 y, i32 button, bool down, bool ctrl, bool shift) override;
    bool DispatchChar(u16 unit, bool shift, bool ctrl, bool alt) override;
    bool DispatchKeyDown(u32 key, bool shift, bool ctrl, bool alt) override;
    void SetText(const char* utf8, i64 length, bool repaint) override;
    bool GetLocalRect(i32 r[4]) override;
    void OnResized() override;
    void OnDoubleClick(i32 x, i32 y) override;
    bool HandleAction(cChildElement* sender, cChildAction* action) override;
    void OnGotFocus(u8 a, u8 b) override;
    void OnLostFocus(u8 a, u8 b) override;
    bool DefaultTabStop() override { return true; }
    bool WantsArrowKeys() override { return true; }
    bool DefaultFocusable() override { return true; }
    i32 DefaultBorderWidth() override { return 1; }
    void Init() override;
    void PaintScrolled(cCanvas* canvas) override;
    // What a click on a row (not on its check box) does to the selection.
    virtual void OnRowClick(sListRow* row, sListCell* cell, bool ctrl, bool shift, i32 button);

    // ---- columns ------------------------------------------------------------
    i32 AddColumn(i32 id, const char* title, i32 width, i32 alignment);
    i32 SetColumnWidth(i32 id, i32 width);
    i32 SetColumnHidden(i32 id, bool hidden);
    i32 SetColumnFont(i32 id, cFontObject* font);
    i32 SetColumnTextColour(i32 id, u32 colour, bool redraw);
    i32 SetColumnSortProvider(i32 id, cListViewSortProvider* provider);
    i32 SetColumnOrder(i32 id, bool ascending);
    i32 GetColumnOrder(i32 id, bool* ascending);
    i32 SetColumnDefaultOrder(i32 id, bool ascending);

    // ---- rows and cells -----------------------------------------------------
    i32 SetCell(i32 rowId, i32 columnId, const char* text, i32 iconIndex, u64 userData);
    i32 AddItem(i32 columnId, const char* text, i32 iconIndex, u64 userData);
    i32 DeleteItem(i32 rowId);
    i32 DeleteAllItems();
    i32 SetCellTextColour(i32 rowId, i32 columnId, u32 colour);
    i32 SetCellIconIndex(i32 rowId, i32 columnId, i32 index);
    i32 SetCellProgress(i32 rowId, i32 columnId, double percent);
    const char* GetCellText(i32 rowId, i32 columnId);
    u64 GetCellData(i32 rowId, i32 columnId);
    i32 GetCellIconIndex(i32 rowId, i32 columnId);
    // The thread-safe read: the text is copied under the item lock.
    i32 CopyCellText(i32 rowId, i32 columnId, _guardchar<char>& out, i32* iconIndex);
    const char* GetCellTextAt(i32 displayIndex, i32 columnId);
    i32 FindItemByData(i32 columnId, u64 value);
    i32 GetItemCount();

    i32 GetFirstItem();
    i32 GetNextRowId(i32 rowId);
    i32 GetFirstInOrder();
    i32 GetNextInOrder(i32 rowId);

    // ---- selection ------------------------------------------------------------
    void SetMultiSelect(bool on);
    u8 GetMultiSelect() const { return multiSelect; }
    i32 SelectItem(i32 rowId);
    i32 SelectItemAt(i32 displayIndex);
    i32 SetItemSelected(i32 rowId, bool select);
    i32 ClearSelection();
    i32 SelectAll();
    i32 GetFirstSelected();
    i32 GetNextSelected(i32 rowId);
    i32 GetNextSelectedAt(i32 displayIndex, i32* rowId);

    // ---- check boxes ----------------------------------------------------------
    void SetCheckBoxes(bool on);
    i32 SetItemChecked(i32 rowId, bool ticked, bool notify);
    i32 IsItemChecked(i32 rowId);
    i32 HasCheckedItems();

    // ---- appearance -------------------------------------------------------------
    void SetImageLists(cPictureList* normal, cPictureList* second, cPictureList* selected);
    void SetRowPadding(i32 pixels);
    i32 GetRowPadding() const { return rowPadding; }
    void SetTextIndent(i32 pixels, bool redraw);
    i32 ShowHeader(bool show);
    void SetBorderColour(u32 colour, bool redraw);
    void EnableSelectionColours(bool on, bool redraw);
    void SetSelectionColours(u32 focused, u32 unfocused, bool redraw);
    u32 GetRowBkColour() const { return rowBkColour; }
    u32 GetBorderColour() const { return borderColour; }
    u32 GetTextColour() const { return textColour; }

    // ---- update bracket ---------------------------------------------------------
    void BeginUpdate();
    i32 EndUpdate(bool force);

    // ---- layout and geometry ------------------------------------------------------
    void Relayout(bool force);
    void LayoutRow(sListRow* row, i32& y, i32& smallest, bool force);
    i32 GetItemRect(i32 rowId, i32* top, i32* bottom);
    i32 EnsureVisible(i32 rowId);

    // ---- sorting --------------------------------------------------------------------
    i32 Sort(i32 columnId);
    void ResetOrder();

    // ---- helpers the layout, input and sorting share ------------------------------
    void OnCellChanged(sListCell* cell);
    void SetCurrentRow(sListRow* row, sListRow* anchor, bool ctrl, bool shift, bool select);
    bool DeselectAllExcept(sListRow* keep);
    static sListCell* FirstCell(sListRow* row);
    sListCell* FindCell(i32 rowId, i32 columnId);
    // The row's display index, or -1.
    i32 IndexOf(sListRow* row);
    // The cell of the first column of the column map, or null.
    sListCell* FirstColumnCell(sListRow* row);
    // The layout entry holding content y; with forPaint a y above every
    // entry takes the first.
    tLayout::Node* RowAt(i32 y, bool forPaint);
    // Asks for a relayout: pending inside a bracket, at once on the GUI
    // thread, queued to the GUI thread otherwise.
    void RequestRelayout(bool force);
    void PostChange(i32 newId, i32 oldId, bool ctrl, bool shift);
    void PostItem(u32 code, i32 id);
    void Repaint();
    i32 HeaderHeight();
    // The millisecond tick type-ahead reads (tests set their own; null
    // restores the system tick).
    static void SetTypeAheadClock(u32 (*clock)());

private:
    void ClearColumns();
    void ClearRows();
    bool AppendToOrder(sListRow* row);
    void RemoveFromOrder(sListRow* row);
    bool PointOverCheckBox(i32 x, sListCell* cell);
    void ToggleCheck(sListCell* cell);
    sListRow* PageTarget(bool forward);
    void PaintRow(cCanvas* canvas, tLayout::Node* entry, i32 rowTop, bool& prevSelected, i32 right, cCanvas** scratch,
                  i32 scratchSize[2]);
    void PaintCell(cCanvas* canvas, i32 columnId, sListColumn& column, sListCell& cell, i32 x, i32 rowTop, i32 width,
                   i32 height, bool first, bool prevSelected, bool& rowSelected, cCanvas** scratch, i32 scratchSize[2]);
};

// Orders rows by the cell text in the byte order of its UTF-8 text.
class cListViewNameSortProvider : public cListViewSortProvider {
public:
    struct sEntryTag : sAvlTag<sListCell*> {};
    typedef _avltree<sKey32Int, sEntryTag> tEntries;
    tEntries tree;

    cListViewNameSortProvider() : tree(kListNameSortBudget) {}
    ~cListViewNameSortProvider() override { tree.Clear(); }
    bool Clear() override;
    bool Add(sListCell* cell) override;
    void* NextAscending(void* position, sListCell** cell) override;
    void* NextDescending(void* position, sListCell** cell) override;
};

typedef u64 (*ListViewKeyFunction)(sListCell* cell);

// Orders rows by an unsigned 64-bit key a caller's function computes.
class cListViewU64PramSortProvider : public cListViewSortProvider {
public:
    struct sEntryTag : sAvlTag<sListCell*> {};
    typedef _avltree<sKeyU64Int, sEntryTag> tEntries;
    tEntries tree;
    ListViewKeyFunction keyFunction;

    cListViewU64PramSortProvider() : tree(kListU64SortBudget), keyFunction(0) {}
    ~cListViewU64PramSortProvider() override { tree.Clear(); }
    void SetKeyFunction(ListViewKeyFunction f) { keyFunction = f; }
    bool Clear() override;
    bool Add(sListCell* cell) override;
    void* NextAscending(void* position, sListCell** cell) override;
    void* NextDescending(void* position, sListCell** cell) override;
};

#endif
