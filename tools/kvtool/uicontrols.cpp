// kvtool ui edit (and the later control commands): forms of the toolkit's
// input controls for scripts that drive them with real keys and pointer
// events. Each prints "window 0xID", "layout NAME X Y W H", "ready", one
// line per action (texts as UTF-8) and last "result N".
#include "ui.h"
#include "uiform.h"

#include "base/utf8exact.h"
#include "command.h"
#include "widgets/button.h"
#include "widgets/combobox.h"
#include "widgets/edit.h"
#include "widgets/selectable.h"
#include "widgets/simplegrid.h"
#include "widgets/splitter.h"
#include "widgets/static.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// The edit's text as UTF-8 for the log.
std::string EditText(const cEditChild& e)
{
    // out owns the converted buffer. A null buffer becomes "", since a std::string must not be
    // built from a null pointer.
    _guardchar<char> out;
    WideToUtf8Exact(e.GetUnits(), e.GetLength(), out);
    return out.text ? out.text : "";
}

// RunUiEdit fills the option fields before the form runs, and OnCreate applies them to the edit.
// From then on HandleAction turns the edit's actions into log lines. Enter is the one action here
// that ends the form, with result 1.
class cEditForm : public cUiWidgetForm {
public:
    cEditChild edit;
    cButtonChild other;
    bool password = false, readOnly = false;
    // -1 means no limit was given. 0 is a limit like any other and is passed on to the edit.
    long maxLength = -1;
    std::string cue, text;
    // Tells an empty TEXT argument from none at all, and makes RunUiEdit refuse a second one.
    bool haveText = false;

    void OnCreate() override
    {
        cCustomForm::OnCreate();
        Init();
        Place(&edit, "edit", 10, 10, 190, 22);
        if (maxLength >= 0)
            edit.SetMaxLength(maxLength);
        if (haveText)
            edit.SetText(text.c_str(), -1);
        if (!cue.empty())
            edit.SetCueText(cue.c_str());
        edit.SetPassword(password);
        edit.SetReadOnly(readOnly);
        Place(&other, "other", 210, 9, 70, 24)->SetCaption("Other");
        other.SetCaptionAlignment(1, false);
    }
    // Runs from the first Paint, after "ready" is printed, so a focus line caused by this call
    // comes after "ready" in the output.
    void OnReady() override { SetFocus(&edit); }
    bool HandleAction(cChildElement* sender, cChildAction* action) override
    {
        if (action && sender == &edit) {
            switch (action->code) {
            case kEditActionEnter:
                // The text is logged before EndModal, while the form is still running. Escape
                // below logs only and leaves the form open.
                UiLog("enter %s", EditText(edit).c_str());
                EndModal(1);
                return true;
            case kEditActionEscape:
                UiLog("escape");
                return true;
            case kEditActionLeave:
                UiLog("leave %s", EditText(edit).c_str());
                return true;
            // Other codes from the edit, focus among them, go on to cUiWidgetForm, which logs
            // "focus edit".
            default:
                break;
            }
        }
        if (action && sender == &other && action->code == kActionMain) {
            UiLog("click other");
            return true;
        }
        return cUiWidgetForm::HandleAction(sender, action);
    }
    // Escape and Enter belong to the edit.
    bool OnCancel() override { return false; }
};

// Accepts 0 to 1000000 with nothing after the digits. out is written even on failure: "12x" sets
// it to 12 and returns false, so use out only after true. The empty string needs its own test
// because strtol then stops at the terminator, just as after a good number. Numbers too big for
// long come back as LONG_MAX and fail the range test.
bool ParseCount(const std::string& s, long& out)
{
    char* end = nullptr;
    out = strtol(s.c_str(), &end, 10);
    return !s.empty() && !*end && out >= 0 && out <= 1000000;
}

// Splitters and the header: panes are labels named pane0 ...; every
// size report prints the panes' lengths in key order.
class cSplitForm : public cUiWidgetForm {
public:
    // Selects which one of the three child controls OnCreate places. The other two stay unplaced
    // members, so code for all kinds should go through Splitter().
    enum Kind { kSplit, kVSplit, kHeader } kind = kSplit;
    bool fixed = false;
    std::vector<long> lengths;
    // Filled for kHeader only, one title per length, so the same index is valid in both vectors.
    std::vector<std::string> titles;
    cSplitterChild split;
    cVSplitterChild vsplit;
    cHeaderChild header;
    // Owns the pane labels until the form is destroyed; the splitter is given plain pointers.
    // Growing the vector moves the unique_ptrs but not the labels, so those pointers stay valid.
    std::vector<std::unique_ptr<cStaticElement>> labels;

    cPaneSplitter* Splitter()
    {
        if (kind == kVSplit)
            return &vsplit;
        // The cast gives both arms of the conditional the same pointer type.
        return kind == kHeader ? static_cast<cPaneSplitter*>(&header) : &split;
    }
    void OnCreate() override
    {
        cCustomForm::OnCreate();
        Init();
        // A header gets titled columns instead of label panes, so this branch returns before the
        // pane loop and labels stays empty.
        if (kind == kHeader) {
            Place(&header, "header", 10, 10, 400, 18);
            header.SetTotalWidth(400);
            for (size_t i = 0; i < lengths.size(); ++i)
                header.AddColumn((i32)i, titles[i].c_str(), (i32)lengths[i], 0);
            return;
        }
        if (kind == kVSplit)
            Place(&vsplit, "vsplit", 10, 10, 120, 300);
        else
            Place(&split, "split", 10, 10, 400, 60);
        // Touches split without asking for the kind, because RunUiSplit accepts --fixed for kSplit
        // only.
        if (fixed)
            split.SetProportional(false);
        for (size_t i = 0; i < lengths.size(); ++i) {
            labels.emplace_back(new cStaticElement);
            std::string name = "pane" + std::to_string(i);
            Splitter()->InsertPane((i32)i, labels.back().get(), (i32)lengths[i]);
            labels.back()->SetText(name.c_str(), kLabelAlignCentre, false);
            labels.back()->SetColours(0x404040, i % 2 ? 0xF0E0D0 : 0xD0E0F0, 0x907060);
        }
    }
    // Prints the current lengths, for example "sizes 120 280" for two panes side by side. Panes of
    // a vsplit are stacked, so their height is the length that counts; the other kinds use the
    // width.
    void LogSizes()
    {
        std::string line = "sizes";
        cPaneSplitter* s = Splitter();
        for (cPaneSplitter::tPanes::Node* n = s->panes.First(); n; n = cPaneSplitter::tPanes::Next(n))
            line += " " + std::to_string(kind == kVSplit ? n->value->GetHeight() : n->value->GetWidth());
        UiLog("%s", line.c_str());
    }
    bool HandleAction(cChildElement* sender, cChildAction* action) override
    {
        if (action && sender == Splitter()) {
            if (action->code == kSplitterActionSizes) {
                LogSizes();
                return true;
            }
            // Swallowed without output, so the log carries sizes only from kSplitterActionSizes.
            if (action->code == kSplitterActionResize)
                return true;
            // The action may be cast to cColumnClickAction only after both the kind and the code
            // have been checked.
            if (kind == kHeader && action->code == kHeaderActionColumn) {
                UiLog("column %d", static_cast<cHeaderChild::cColumnClickAction*>(action)->column);
                return true;
            }
        }
        return cUiWidgetForm::HandleAction(sender, action);
    }
    bool OnCancel() override
    {
        EndModal(0);
        return true;
    }
    // Ends with 1, so that the result line differs from the 0 of OnCancel.
    bool OnOK() override
    {
        EndModal(1);
        return true;
    }
};

// N selectable rows row0 ... stacked 22 pixels apart.
class cRowsForm : public cUiWidgetForm {
public:
    long count = 0;
    std::vector<std::unique_ptr<cSelectableElement>> rows;

    void OnCreate() override
    {
        cCustomForm::OnCreate();
        Init();
        for (long i = 0; i < count; ++i) {
            rows.emplace_back(new cSelectableElement);
            std::string name = "row" + std::to_string(i);
            // Row i starts at y = 10 + 22 * i and is 20 high: row 3 covers 76 to 96, and row 4
            // starts at 98. Place gets no name here, so the next line enters it in names, where
            // the layout and focus lines look it up.
            Place(rows.back().get(), nullptr, 10, 10 + 22 * (i32)i, 200, 20);
            names[rows.back().get()] = name;
            rows.back()->SetText(name.c_str(), kLabelAlignLeft, false);
        }
    }
    // Finds the row by pointer. -1 means the sender is not a row, and HandleAction then leaves the
    // action to the base class.
    long IndexOf(const cChildElement* e) const
    {
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].get() == e)
                return (long)i;
        return -1;
    }
    bool HandleAction(cChildElement* sender, cChildAction* action) override
    {
        const long i = IndexOf(sender);
        if (action && i >= 0) {
            if (action->code == kSelectableActionSelect) {
                UiLog("select %ld", i);
                return true;
            }
            if (action->code == kSelectableActionActivate) {
                UiLog("activate %ld", i);
                return true;
            }
        }
        return cUiWidgetForm::HandleAction(sender, action);
    }
    // Does not call EndModal, so the form stays open; OnCancel of the base class ends it with 0.
    bool OnOK() override { return false; }
};

// A grid of numbered cells: selected cells blue, others light.
class cUiGrid : public cSimpleGridChild {
public:
    // RunUiGrid sets these before the form runs. The getters below hand them to the grid base
    // class, which asks for count and sizes through them.
    i32 count = 0, cellW = 0, cellH = 0, gap = 0;
    void PaintCell(cCanvas* canvas, i32 index, bool selected) override
    {
        // The rectangle starts at 0, 0, so the canvas origin is taken to be the cell's own corner;
        // index serves only as the label.
        i32 all[4] = {0, 0, cellW, cellH};
        const u32 face = selected ? 0xFF9933 : 0xF0E4DC;
        canvas->FillRect(all, face, 0x907060);
        // Room for any 32-bit number: at most 11 characters and the terminator.
        char label[16];
        snprintf(label, sizeof label, "%d", index);
        canvas->SetTextColours(selected ? 0xFFFFFF : 0x404040, face);
        canvas->DrawTextInRectUtf8(0, 0, cellW, cellH, 1, true, 0, 0, label, -1, nullptr, false);
    }
    i32 GetCellWidth() override { return cellW; }
    i32 GetCellHeight() override { return cellH; }
    i32 GetCellCount() override { return count; }
    i32 GetGap() override { return gap; }
    i32 GetMaxColumnGap() override { return gap * 2; }
};

class cGridForm : public cUiWidgetForm {
public:
    cUiGrid grid;
    void OnCreate() override
    {
        cCustomForm::OnCreate();
        Init();
        Place(&grid, "grid", 10, 10, 300, 200);
    }
    bool HandleAction(cChildElement* sender, cChildAction* action) override
    {
        // Both codes carry a cCellAction, so one branch serves them and only the first word of the
        // line differs.
        if (action && sender == &grid && (action->code == kGridActionSelect || action->code == kGridActionActivate)) {
            UiLog("%s %d", action->code == kGridActionSelect ? "select" : "activate",
                  static_cast<cSimpleGridChild::cCellAction*>(action)->index);
            return true;
        }
        return cUiWidgetForm::HandleAction(sender, action);
    }
    bool OnOK() override { return false; }
};

// A combo box of the items (ids from 0) and a button to take the focus.
class cComboForm : public cUiWidgetForm {
public:
    cComboBoxChild combo;
    cButtonChild other;
    bool editable = false;
    std::vector<std::string> itemTexts;
    // The index last printed by a "select" line, -1 before the first. HandleAction compares
    // against it to tell the two uses of kComboActionChanged apart.
    i32 logged = -1;

    void OnCreate() override
    {
        cCustomForm::OnCreate();
        Init();
        Place(&combo, "combo", 10, 10, 180, 22);
        // The edit part is not added through Place, so it is named by hand. Without the name its
        // focus actions would not be logged.
        names[&combo.edit] = "combo_edit";
        combo.SetEditable(editable);
        for (size_t i = 0; i < itemTexts.size(); ++i)
            combo.SetItem((i32)i, itemTexts[i].c_str(), i, -1);
        Place(&other, "other", 200, 9, 70, 24)->SetCaption("Other");
        other.SetCaptionAlignment(1, false);
    }
    void OnReady() override { SetFocus(&combo.edit); }
    bool HandleAction(cChildElement* sender, cChildAction* action) override
    {
        if (action && sender == &combo && action->code == kComboActionChanged) {
            // A new current item, or Return in the edit part.
            const std::string str = EditText(combo.edit);
            // The same code reports a new item and Return in the edit. Picking item 2 at the start
            // changes -1 to 2 and prints "select 2 ..."; Return after that finds 2 unchanged and
            // prints "text ...".
            if (combo.GetCurSel() != logged) {
                logged = combo.GetCurSel();
                UiLog("select %d %s", logged, str.c_str());
            } else {
                UiLog("text %s", str.c_str());
            }
            return true;
        }
        // Consumed without a log line and without ending the form.
        if (action && sender == &combo && action->code == kComboActionEscape)
            return true;
        return cUiWidgetForm::HandleAction(sender, action);
    }
    bool OnOK() override { return false; }
};

} // namespace

// Options may stand in any order around one TEXT. A --max without a valid count matches no later
// branch, because it begins with '-', and so ends in the usage error. --cue takes the next
// argument whatever it looks like.
int RunUiEdit(const std::vector<std::string>& args)
{
    cEditForm* form = new cEditForm;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--password") {
            form->password = true;
        } else if (a == "--readonly") {
            form->readOnly = true;
        } else if (a == "--max" && i + 1 < args.size() && ParseCount(args[i + 1], form->maxLength)) {
            ++i;
        } else if (a == "--cue" && i + 1 < args.size()) {
            form->cue = args[++i];
        } else if (!form->haveText && (a.empty() || a[0] != '-')) {
            form->text = a;
            form->haveText = true;
        } else {
            delete form;
            return kvUsage("ui");
        }
    }
    return RunUiForm(form, "kvtool edit", 300, 110, false);
}

// args[0] is the subcommand and picks the kind. The unique_ptr frees the form on each usage
// return; only the last line gives it away.
int RunUiSplit(const std::vector<std::string>& args)
{
    std::unique_ptr<cSplitForm> form(new cSplitForm);
    const std::string& sub = args[0];
    form->kind = sub == "vsplit" ? cSplitForm::kVSplit : sub == "header" ? cSplitForm::kHeader : cSplitForm::kSplit;
    for (size_t i = 1; i < args.size(); ++i) {
        std::string a = args[i];
        // Accepted only before the first length. Later, or for another kind, "--fixed" is parsed
        // as a length or column and refused.
        if (a == "--fixed" && form->kind == cSplitForm::kSplit && form->lengths.empty()) {
            form->fixed = true;
            continue;
        }
        if (form->kind == cSplitForm::kHeader) {
            // The last colon separates title and width, so a title may contain colons: "a:b:80"
            // gives title "a:b" and width 80.
            size_t colon = a.rfind(':');
            if (colon == std::string::npos)
                return kvUsage("ui");
            form->titles.push_back(a.substr(0, colon));
            a = a.substr(colon + 1);
        }
        long n = 0;
        if (!ParseCount(a, n) || n > 10000)
            return kvUsage("ui");
        form->lengths.push_back(n);
    }
    if (form->lengths.empty() || form->lengths.size() > 64)
        return kvUsage("ui");
    // tall and caption are worked out before release() empties the unique_ptr; reading form->kind
    // inside the call's argument list could meet a null pointer.
    const bool tall = form->kind == cSplitForm::kVSplit;
    const char* caption = tall ? "kvtool vsplit" : form->kind == cSplitForm::kHeader ? "kvtool header" : "kvtool split";
    return RunUiForm(form.release(), caption, tall ? 180 : 440, tall ? 400 : 150, false);
}

int RunUiRows(const std::vector<std::string>& args)
{
    long n = 0;
    // At most 12 rows. The last then ends at 10 + 22 * 11 + 20 = 272, within the window height of
    // 100 + 22 * 12 = 364.
    if (args.size() != 2 || !ParseCount(args[1], n) || n < 1 || n > 12)
        return kvUsage("ui");
    cRowsForm* form = new cRowsForm;
    form->count = n;
    return RunUiForm(form, "kvtool rows", 240, 100 + 22 * (int)n, false);
}

// Takes exactly four numbers: cell count, cell width, cell height and gap, each 0 to 100000. All
// are checked before the form is allocated, so the error returns have nothing to free.
int RunUiGrid(const std::vector<std::string>& args)
{
    long v[4];
    if (args.size() != 5)
        return kvUsage("ui");
    for (int i = 0; i < 4; ++i)
        if (!ParseCount(args[i + 1], v[i]) || v[i] > 100000)
            return kvUsage("ui");
    cGridForm* form = new cGridForm;
    form->grid.count = (i32)v[0];
    form->grid.cellW = (i32)v[1];
    form->grid.cellH = (i32)v[2];
    form->grid.gap = (i32)v[3];
    return RunUiForm(form, "kvtool grid", 340, 290, false);
}

int RunUiCombo(const std::vector<std::string>& args)
{
    cComboForm* form = new cComboForm;
    for (size_t i = 1; i < args.size(); ++i) {
        // An option only before the first item; after that "--editable" is added as an item text
        // like the others. No items at all is accepted too.
        if (args[i] == "--editable" && form->itemTexts.empty())
            form->editable = true;
        else
            form->itemTexts.push_back(args[i]);
    }
    if (form->itemTexts.size() > 1000) {
        delete form;
        return kvUsage("ui");
    }
    return RunUiForm(form, "kvtool combo", 300, 110, false);
}
