// kvtool ui propsheet: a form with the property sheet for scripts that
// drive it with real keys and pointer events. Section 1 holds rows of
// kinds 0 to 3, section 2 rows of kinds 4 to 7 (row id = kind). It prints
// the places of the labels, values, row buttons and collapse buttons with
// the content height whenever they changed, and "sheet CODE S R" for each
// action the sheet posts. With --ex the sheet sits above a display area,
// and "title TEXT" and "content H" follow the area.
#include "ui.h"
#include "uiform.h"

#include "command.h"
#include "widgets/views/propsheet.h"
#include "widgets/views/propsheetex.h"

#include <sstream>

namespace {

// The places of the sheet's shown elements and its content height, as
// lines; printed whenever they changed.
class cLayoutLog {
public:
    std::string last;

    void Line(cUiWidgetForm* form, std::string& out, const char* what, const std::string& ids, cChildElement* e)
    {
        i32 r[4];
        if (!e->IsShown() || !form->GetDescendantRect(e, r))
            return;
        out += std::string("layout ") + what + " " + ids + " " + std::to_string(r[0]) + " " + std::to_string(r[1]) +
               " " + std::to_string(r[2]) + " " + std::to_string(r[3]) + "\n";
    }
    void Log(cUiWidgetForm* form, cPropSheetChild& sheet)
    {
        typedef cPropSheetChild::tSections tSections;
        typedef cPropSheetChild::tRows tRows;
        std::string lines;
        for (tSections::Node* s = sheet.sections.First(); s; s = tSections::Next(s)) {
            for (tRows::Node* n = s->value->rows.First(); n; n = tRows::Next(n)) {
                const std::string ids = std::to_string(s->key) + " " + std::to_string(n->key);
                Line(form, lines, "label", ids, &n->value->label);
                Line(form, lines, "value", ids, n->value->value);
                if (sheet.GetRowButton(s->key, n->key))
                    Line(form, lines, "button", ids, &n->value->button);
            }
            Line(form, lines, "collapse", std::to_string(s->key), &s->value->header.collapseButton);
        }
        lines += "height " + std::to_string(sheet.GetContentHeight()) + "\n";
        if (lines == last)
            return;
        last = lines;
        std::istringstream in(lines);
        for (std::string l; std::getline(in, l);)
            UiLog("%s", l.c_str());
    }
};

// The extended sheet's area, logged as it changes.
class cUiSheetEx : public cPropSheetExChild {
public:
    std::string lastTitle;
    bool HandleAction(cChildElement* sender, cChildAction* action) override
    {
        if (action && sender == &area && action->code == kPropDispActionResize)
            UiLog("content %d", static_cast<cPropDispAreaChild::cPropDispResizeAction*>(action)->height);
        const bool done = cPropSheetExChild::HandleAction(sender, action);
        const std::string title = area.title.Get() ? area.title.Get() : "";
        if (title != lastTitle) {
            lastTitle = title;
            UiLog("title %s", title.c_str());
        }
        return done;
    }
};

class cSheetForm : public cUiWidgetForm {
public:
    cPropSheetChild plain;
    cUiSheetEx ex;
    bool extended = false;
    cPropSheetChild& sheet;
    cLayoutLog layoutLog;

    void OnCreate() override
    {
        cCustomForm::OnCreate();
        Init();
        if (extended) {
            Place(&ex, "sheet", 10, 10, -11, -11);
            ex.area.SetTexts(0, 0);
        } else {
            Place(&plain, "sheet", 10, 10, -11, -11);
        }
        sheet.BeginUpdate();
        sheet.AddSection(1, "Section 1");
        sheet.AddSection(2, "Section 2");
        for (u32 k = 0; k < kPropRowKindCount; ++k) {
            const std::string label = "row " + std::to_string(k), about = "about row " + std::to_string(k);
            const std::string value = "value " + std::to_string(k);
            sheet.AddRow(k < 4 ? 1 : 2, (i32)k, label.c_str(), about.c_str(), value.c_str(), k);
        }
        for (i32 k = kPropRowChoice; k <= (i32)kPropRowEditChoice; ++k) {
            sheet.SetRowChoice(2, k, 1, 1, "first", 1);
            sheet.SetRowChoice(2, k, 2, 2, "second", 0);
        }
        sheet.EndUpdate();
    }
    void OnReady() override { SetFocus(&sheet); }
    // Every repaint of the window passes here, also the sheet's.
    void Paint(cCanvas* canvas) override
    {
        cUiWidgetForm::Paint(canvas);
        layoutLog.Log(this, sheet);
    }
    cSheetForm(bool useExtended) : extended(useExtended), sheet(useExtended ? this->ex.sheet : plain) {}
    bool HandleAction(cChildElement* sender, cChildAction* action) override
    {
        if (action && sender == &sheet && action->code >= kPropActionSelect && action->code <= kPropActionLeave) {
            auto* a = static_cast<cPropSheetChild::cPropSheetAction*>(action);
            UiLog("sheet %u %d %d", a->code, (i32)a->sectionId, (i32)a->rowId);
            return true;
        }
        return cUiWidgetForm::HandleAction(sender, action);
    }
};

} // namespace

int RunUiPropSheet(const std::vector<std::string>& args)
{
    const bool ex = args.size() == 2 && args[1] == "--ex";
    if (args.size() > 2 || (args.size() == 2 && !ex))
        return kvUsage("ui");
    return RunUiForm(new cSheetForm(ex), "kvtool propsheet", 400, 420, false);
}
