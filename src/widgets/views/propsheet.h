// cPropSheetChild: a scrollable stack of sections, each a header (collapse
// button and bold title) over a two-column table of rows: a selectable
// label on the left, a value element of one of eight kinds on the right.
// The sheet creates, places and owns every element; callers name sections
// and rows by id only, and learn what the user did with a row from a
// cPropSheetAction (code, section id, row id) bubbling up from the sheet.
#ifndef KV_WIDGETS_VIEWS_PROPSHEET_H
#define KV_WIDGETS_VIEWS_PROPSHEET_H

#include "widgets/combobox.h"
#include "widgets/edit.h"
#include "widgets/panel.h"
#include "widgets/scrollable.h"
#include "widgets/selectable.h"
#include "widgets/splitter.h"
#include "widgets/static.h"

// Row kinds: 0-2 show text, 3-5 a field, 6-7 a choice.
enum : u32 {
    kPropRowText = 0,
    kPropRowTextButton = 1,
    kPropRowLink = 2,
    kPropRowEdit = 3,
    kPropRowReadOnlyButton = 4,
    kPropRowReadOnly = 5,
    kPropRowChoice = 6,
    kPropRowEditChoice = 7,
    kPropRowKindCount = 8,
};

// The sheet's action codes.
enum : u32 {
    kPropActionSelect = 7,
    kPropActionButton = 8,
    kPropActionLink = 9,
    kPropActionActivate = 10,
    kPropActionChoice = 11,
    kPropActionEnter = 12,
    kPropActionLeave = 14,
};

// Entries of "uxal::propsheet".
enum : i32 {
    kPropTextHide = 0,
    kPropTextExpand = 1,
    kPropTextChangeValue = 2,
};

enum : u32 {
    kPropSectionsBudget = 512,
    kPropRowsBudget = 512,
    kPropElementsBudget = 1024,
};

struct sPropSheetRow {
    cSelectableElement label;
    _guardchar<char> description;
    u32 kind;
    u64 userData;
    cChildElement* value;
    cButtonChild button;

    sPropSheetRow() : kind(0), userData(0), value(0) {}
    ~sPropSheetRow() { delete value; }
    sPropSheetRow(const sPropSheetRow&) = delete;
    sPropSheetRow& operator=(const sPropSheetRow&) = delete;
};

class cPropSheetChild : public cScrollableElement {
public:
    class cPropSheetAction : public cChildAction {
    public:
        u32 sectionId;
        u32 rowId;
        cPropSheetAction(u32 c, i32 section, i32 row) : cChildAction(c), sectionId((u32)section), rowId((u32)row) {}
        ~cPropSheetAction() override;
    };

    // The section and row an element belongs to.
    struct sRowRef {
        i32 section;
        i32 row;
    };
    struct sRowRefTag : sAvlTag<sRowRef> {};
    typedef _avltree<u64, sRowRefTag> tElementMap;
    typedef _avltree<i32, sAvlOwnedTag<sPropSheetRow>> tRows;

    class cSectionHeaderChild : public cStaticElement {
    public:
        cButtonChild collapseButton;
        cStaticElement title;
        u32 height;

        cSectionHeaderChild();
        ~cSectionHeaderChild() override;
        const char* GetResourceNamespace() override;
        void Init() override;

        // 0 takes the theme's header height; re-centres the button.
        void SetHeight(u32 h);
        void SetTitle(const char* utf8);
        void SetButtonPicture(cPicture* picture);
        void SetButtonHint(const char* utf8);
    };

    // The value column's panel, painted in the theme's value colour.
    class cWTPanelChild : public cPanelChild {
    public:
        bool OnPaintBackground(cCanvas* canvas, const i32* rect) override;
        ~cWTPanelChild() override;
    };

    class cSectionChild : public cChildElement {
    public:
        cSectionHeaderChild header;
        cSplitterChild splitter;
        cPanelChild labelPanel;
        cWTPanelChild valuePanel;
        tElementMap labels;
        tElementMap buttons;
        tElementMap choices;
        tElementMap links;
        tElementMap fields;
        tRows rows;
        u8 collapsed;
        u8 showHints;
        double split;
        u32 panelBkColour;

        cSectionChild();
        void OnResized() override;
        bool HandleAction(cChildElement* sender, cChildAction* action) override;
        ~cSectionChild() override;
        void Init() override;

        // Places the header and the rows; the section's height.
        i32 Layout(u8 showHeader);
        // Ignored outside 10..90 or when unchanged.
        void SetSplit(double percent);
        void SetTitle(const char* utf8);
        // Takes the row's elements out of the panels and maps and destroys it.
        void RemoveRowElements(i32 rowId);

    private:
        void ApplyWidth();
    };
    typedef _avltree<i32, sAvlOwnedTag<cSectionChild>> tSections;

    u8 inUpdate;
    u8 dirty;
    u8 showHeaders;
    u8 showHints;
    u32 headerColour;
    u32 headerFrameColour;
    cPictureList* imageList;
    u32 sheetBkColour;
    u32 valueBkColour;
    u32 textColour;
    tSections sections;

    cPropSheetChild();

    bool DispatchKeyDown(u32 key, bool shift, bool ctrl, bool alt) override;
    bool HandleAction(cChildElement* sender, cChildAction* action) override;
    ~cPropSheetChild() override;
    bool WantsArrowKeys() override;
    const char* GetResourceNamespace() override;
    void Init() override;
    void PaintScrolled(cCanvas* canvas) override;

    // Places every section; sets the content height and repaints.
    void Relayout();

    // ---- settings --------------------------------------------------------
    // Show hints and the header colours reach sections created afterwards.
    void SetShowHeaders(u8 show);
    void SetShowHints(u8 show);
    void SetHeaderColour(u32 colour);
    void SetHeaderFrameColour(u32 colour);
    // Not owned.
    void SetImageList(cPictureList* list) { imageList = list; }
    void SetSplit(double percent);
    // Does not nest: the first EndUpdate ends it, relayouting once when
    // anything asked for it.
    void BeginUpdate();
    void EndUpdate();

    // ---- sections --------------------------------------------------------
    bool AddSection(i32 id, const char* title);
    bool RemoveSection(i32 id);
    bool RemoveAllSections();
    bool HasSection(i32 id) const { return sections.Find(id) != 0; }
    const char* GetSectionTitle(i32 id);
    cStaticElement* GetSectionTitleElement(i32 id);
    cSplitterChild* GetSectionSplitter(i32 id);
    bool SetSectionHeaderHeight(i32 id, i32 height);

    // ---- rows ------------------------------------------------------------
    bool AddRow(i32 sectionId, i32 rowId, const char* label, const char* description, const char* value, u32 kind);
    bool RemoveRow(i32 sectionId, i32 rowId);
    bool HasRow(i32 sectionId, i32 rowId) const { return FindRow(sectionId, rowId) != 0; }
    u32 GetRowKind(i32 sectionId, i32 rowId) const;
    const char* GetRowLabel(i32 sectionId, i32 rowId);
    const char* GetRowDescription(i32 sectionId, i32 rowId) const;
    bool SetRowValueText(i32 sectionId, i32 rowId, const char* text);
    const char* GetRowValueText(i32 sectionId, i32 rowId);
    bool SetRowNumber(i32 sectionId, i32 rowId, u64 value, u8 hex, u8 separator);
    // -1 for a missing row, 0 for a text row.
    i64 GetRowNumber(i32 sectionId, i32 rowId);
    bool SetRowUserData(i32 sectionId, i32 rowId, u64 data);
    u64 GetRowUserData(i32 sectionId, i32 rowId) const;
    bool SetRowValueTextColour(i32 sectionId, i32 rowId, u32 colour);
    // Text rows recolour their label too; false for choice rows.
    bool SetRowTextColour(i32 sectionId, i32 rowId, u32 colour);
    // Text rows only; the picture is not owned.
    bool SetRowPicture(i32 sectionId, i32 rowId, cPicture* picture);
    bool SetRowImage(i32 sectionId, i32 rowId, i32 imageId);
    cButtonChild* GetRowButton(i32 sectionId, i32 rowId) const;
    cChildElement* GetRowValueElement(i32 sectionId, i32 rowId) const;
    cEditChild* GetRowEdit(i32 sectionId, i32 rowId) const;
    bool ClearRowChoices(i32 sectionId, i32 rowId);
    bool SetRowChoice(i32 sectionId, i32 rowId, i32 itemId, u64 data, const char* text, u8 select);
    bool SelectRowChoice(i32 sectionId, i32 rowId, i32 itemId);
    // 0 for a missing row, -1 for a row that is no choice.
    i32 GetRowChoice(i32 sectionId, i32 rowId) const;
    u64 GetRowChoiceData(i32 sectionId, i32 rowId) const;
    bool SelectRow(i32 sectionId, i32 rowId, u8 notify);
    bool FocusRowValue(i32 sectionId, i32 rowId);

    sPropSheetRow* FindRow(i32 sectionId, i32 rowId) const;

private:
    void RelayoutOrMark();
    void ToggleSection(cSectionChild* section);
    bool Post(u32 code, const sRowRef& ref);
    const char* Text(i32 id);
};

#endif
