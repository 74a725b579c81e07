// The extended property sheet: the sheet and its display area.
#include "propsheetex.h"

cPropSheetExChild::cPropSheetExChild() : leftShare(75.0) {}

cPropSheetExChild::~cPropSheetExChild() {}

void cPropSheetExChild::Init()
{
    cVSplitterChild::Init();
    // The negated test also catches NaN, which fails both comparisons, so it falls back to 75 as
    // well.
    if (!(leftShare > 0.0 && leftShare < 100.0))
        leftShare = 75.0;
    // Five units per percent: a leftShare of 75 gives the sheet 375 and the area 125, 500
    // together.
    InsertPane(1, &sheet, (i32)(leftShare * 5));
    InsertPane(2, &area, (i32)((100.0 - leftShare) * 5));
    area.SetScrollSteps(5, 13);
}

void cPropSheetExChild::ShowRow(i32 sectionId, i32 rowId)
{
    area.SetTexts(sheet.GetRowLabel(sectionId, rowId), sheet.GetRowDescription(sectionId, rowId));
}

bool cPropSheetExChild::Clear()
{
    area.SetTexts(0, 0);
    return sheet.RemoveAllSections();
}

bool cPropSheetExChild::HandleAction(cChildElement* sender, cChildAction* action)
{
    if (action && action->code == kPropActionSelect && sender == &sheet) {
        if (auto* a = dynamic_cast<cPropSheetChild::cPropSheetAction*>(action)) {
            // The action holds its ids as u32; casting back restores negative ones, so row -1 is
            // found again under -1.
            ShowRow((i32)a->sectionId, (i32)a->rowId);
            return true;
        }
    }
    if (action && action->code == kPropDispActionResize && sender == &area) {
        if (auto* a = dynamic_cast<cPropDispAreaChild::cPropDispResizeAction*>(action)) {
            area.SetContentHeight(a->height);
            return true;
        }
    }
    // Actions not consumed above, such as the sheet's button and link codes, go on to the base
    // handler.
    return cChildElement::HandleAction(sender, action);
}
