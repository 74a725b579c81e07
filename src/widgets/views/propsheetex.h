// cPropSheetExChild: a property sheet above a display area in a stacked
// splitter; selecting a row of the sheet shows the row's label as the
// area's title and its description below it.
#ifndef KV_WIDGETS_VIEWS_PROPSHEETEX_H
#define KV_WIDGETS_VIEWS_PROPSHEETEX_H

#include "propdisparea.h"
#include "propsheet.h"

class cPropSheetExChild : public cVSplitterChild {
public:
    cPropSheetChild sheet;
    cPropDispAreaChild area;
    // The sheet's share of the height in percent; outside (0, 100) Init
    // takes 75.
    double leftShare;

    cPropSheetExChild();
    bool HandleAction(cChildElement* sender, cChildAction* action) override;
    ~cPropSheetExChild() override;
    void Init() override;

    // Null texts for a row that does not exist.
    void ShowRow(i32 sectionId, i32 rowId);
    // Empties the area and removes every section.
    bool Clear();
};

#endif
