// kvtool ui list: a form with the list view for scripts that drive it with
// real keys and pointer events. It prints "window 0xID", the layout of
// the list, its header and columns, the visible rows after every relayout
// or scroll, one line per action the list posts and last "result N".
#include "ui.h"
#include "uiform.h"

#include "command.h"
#include "widgets/views/listview.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// One input row. has[0] belongs to the name and has[1] to has[3] belong to keys[0] to keys[2], so
// a key's flag is one place further on. The flags keep a missing key apart from a key of 0.
struct sUiRow {
    std::string name;
    bool has[4] = {false, false, false, false};
    u64 keys[3] = {0, 0, 0};
};

// The sort providers of columns 2 to 4 call this. Fill stores the number itself as user data, so 9
// and 10 compare as numbers and not as the cell texts.
u64 KeyOfCell(sListCell* cell)
{
    return cell->userData;
}

// The list view with its visible rows logged whenever they moved.
class cUiList : public cListViewChild {
public:
    // Turns the list's place into window coordinates. LogRows prints nothing while this is null.
    cUiWidgetForm* form = nullptr;
    std::string lastRows;

    void PaintScrolled(cCanvas* canvas) override
    {
        // The base class paints first; the rows are then read from the layout and scroll position
        // that this paint used.
        cListViewChild::PaintScrolled(canvas);
        LogRows();
    }
    void LogRows()
    {
        i32 at[4];
        if (!form || !form->GetDescendantRect(this, at))
            return;
        i32 local[4];
        GetLocalRect(local);
        std::string lines;
        // With --worker another thread may be filling the list during a paint, so the layout is
        // walked under itemLock. The lock stays held until the method returns, including the
        // printing.
        cSafeCriticalSectionAccess hold(&itemLock);
        for (tLayout::Node* n = layout.First(); n; n = tLayout::Next(n)) {
            // A row at key 40 with the list scrolled by 30 gets top 11. Only rows wholly above or
            // below the local rectangle are skipped, so a partly visible row is still logged, with
            // its full height.
            const i32 top = n->key - GetScrollY() + 1;
            if (top + n->value.height <= local[1] || top >= local[1] + local[3])
                continue;
            lines += "row " + std::to_string(n->value.rowId) + " " + std::to_string(at[1] + top) + " " +
                     std::to_string(n->value.height) + "\n";
        }
        // A list that is empty from the start matches the empty lastRows and prints nothing. One
        // that loses its visible rows later prints just "end".
        if (lines == lastRows)
            return;
        lastRows = lines;
        std::istringstream in(lines);
        for (std::string l; std::getline(in, l);)
            UiLog("%s", l.c_str());
        // Closes the block, so a reader knows that no more rows of this state follow.
        UiLog("end");
    }
};

// RunUiList sets the option fields and rows before the window exists; OnCreate then applies them.
// The rows go in there too, or from a second thread started in OnReady when worker is set.
class cListForm : public cUiWidgetForm {
public:
    cUiList list;
    std::vector<sUiRow> rows;
    bool check = false, multi = false, icons = false, noHeader = false, worker = false;
    std::string placeholder;
    bool havePlaceholder = false;
    cPictureList iconList;
    std::thread filler;

    ~cListForm() override
    {
        // The thread uses list and rows, which are destroyed after this body, so it must end
        // first. Destroying a std::thread that is still joinable would also terminate the program.
        if (filler.joinable())
            filler.join();
    }
    // Runs on the worker thread with --worker, otherwise inside OnCreate. The index in rows
    // becomes the row id, the name goes to column 1 and the keys go to columns 2 to 4. Cells
    // without data are not set at all.
    void Fill()
    {
        list.DeleteAllItems();
        for (size_t i = 0; i < rows.size(); ++i) {
            const sUiRow& r = rows[i];
            const i32 id = (i32)i;
            if (r.has[0])
                list.SetCell(id, 1, r.name.c_str(), icons ? id % 3 : -1, 0);
            for (int c = 0; c < 3; ++c) {
                if (!r.has[c + 1])
                    continue;
                // The key is the cell's user value.
                list.SetCell(id, c + 2, std::to_string(r.keys[c]).c_str(), -1, r.keys[c]);
                // The low byte of the key becomes a percentage: 51 gives 20, 255 gives 100 and 256
                // starts again at 0.
                if (c == 2)
                    list.SetCellProgress(id, 4, (double)(r.keys[c] % 256) * 100.0 / 255.0);
            }
        }
    }
    void OnCreate() override
    {
        cCustomForm::OnCreate();
        Init();
        Place(&list, "list", 10, 10, 560, 330);
        // Set before the first paint, as LogRows needs it to print.
        list.form = this;
        list.SetMultiSelect(multi);
        list.SetCheckBoxes(check);
        if (havePlaceholder)
            list.SetText(placeholder.c_str(), -1, false);
        const char* titles[] = {"Name", "A", "B", "C"};
        for (i32 c = 1; c <= 4; ++c)
            list.AddColumn(c, titles[c - 1], c == 1 ? 200 : 100, c == 4 ? 2 : 0);
        // Names and numbers need different orders, so column 1 gets the name provider and each key
        // column its own provider reading through KeyOfCell.
        list.SetColumnSortProvider(1, new cListViewNameSortProvider());
        for (i32 c = 2; c <= 4; ++c) {
            auto* p = new cListViewU64PramSortProvider();
            p->SetKeyFunction(KeyOfCell);
            list.SetColumnSortProvider(c, p);
        }
        if (icons) {
            // Each icon's top half differs from its bottom half, so an
            // upside-down icon shows.
            const u32 tops[3] = {0xFFE02020, 0xFF20A020, 0xFF2040E0};
            for (i32 i = 0; i < 3; ++i) {
                cPicture* p = new cPicture();
                // A picture that cannot be created leaves its index without an icon, and the other
                // icons are still made.
                if (!p->CreateFilled(0xFF202020, 16, 16)) {
                    delete p;
                    continue;
                }
                for (u32 y = 0; y < 8; ++y)
                    for (u32 x = 0; x < 16; ++x)
                        p->GetPixels()[y * 16 + x] = tops[i];
                iconList.SetOwned(i, p);
            }
            list.SetImageLists(&iconList, nullptr, nullptr);
        }
        if (noHeader)
            list.ShowHeader(false);
        // With a worker the list stays empty here, and OnReady starts the filling.
        if (!worker)
            Fill();
    }
    bool OnCreated() override
    {
        bool ok = cUiWidgetForm::OnCreated();
        i32 r[4];
        if (list.header.IsVisible() && GetDescendantRect(&list.header, r))
            UiLog("layout header %d %d %d %d", r[0], r[1], r[2], r[3]);
        for (cListViewChild::tColumns::Node* n = list.columns.First(); n; n = cListViewChild::tColumns::Next(n)) {
            cButtonChild* pane = list.header.GetColumn(n->key);
            // Hidden columns and columns without a header pane get no line.
            if (!n->value.hidden && pane && GetDescendantRect(pane, r))
                UiLog("column %d %d %d", n->key, r[0], r[2]);
        }
        return ok;
    }
    void OnReady() override
    {
        SetFocus(&list);
        if (!worker)
            return;
        // Opened before the thread starts, so the whole fill falls inside the update. The matching
        // EndUpdate is in HandleAction, once the thread has posted kUiActionDone.
        list.BeginUpdate();
        filler = std::thread([this] {
            Fill();
            PostAction(new cUiPayloadAction(kUiActionDone, 0));
        });
    }
    void LogOrder()
    {
        std::string line = "order";
        // The walk follows the sorted order and ends at a negative id, which no row has since Fill
        // counts from 0.
        for (i32 id = list.GetFirstInOrder(); id >= 0; id = list.GetNextInOrder(id))
            line += " " + std::to_string(id);
        UiLog("%s", line.c_str());
    }
    // Actions that are logged here return true and go no further; all others reach the base class.
    bool HandleAction(cChildElement* sender, cChildAction* action) override
    {
        if (action && sender == this && action->code == kUiActionDone) {
            list.EndUpdate(true);
            return true;
        }
        if (action && sender == &list) {
            switch (action->code) {
            case kListActionActivate:
                UiLog("code=7 row=%d", static_cast<cListViewChild::cListViewItemAction*>(action)->id);
                return true;
            case kListActionChange: {
                auto* a = static_cast<cListViewChild::cListViewItemChangeAction*>(action);
                UiLog("code=8 new=%d old=%d ctrl=%d shift=%d", a->id, a->oldId, a->ctrl, a->shift);
                return true;
            }
            case kListActionRefresh:
            case kListActionBack:
            case kListActionDelete:
                UiLog("code=%u", action->code);
                return true;
            case kListActionChecked:
                UiLog("code=11 row=%d", static_cast<cListViewChild::cListViewItemAction*>(action)->id);
                return true;
            case kListActionSorted: {
                // For a sort the action's id is the column and not a row. The direction has to be
                // asked from the list.
                const i32 col = static_cast<cListViewChild::cListViewItemAction*>(action)->id;
                bool asc = true;
                list.GetColumnOrder(col, &asc);
                UiLog("code=12 col=%d dir=%s", col, asc ? "asc" : "desc");
                LogOrder();
                return true;
            }
            case kActionContextRequest: {
                auto* a = static_cast<cCtxRequestAction*>(action);
                UiLog("code=2 %d %d", a->x, a->y);
                return true;
            }
            default:
                break;
            }
        }
        return cUiWidgetForm::HandleAction(sender, action);
    }
};

// Digits only, so the signs and spaces that strtoull would take are refused. The limit of 19
// digits rules out overflow, as 9999999999999999999 still fits in 64 bits; a number of 20 digits
// is refused even if it would fit.
bool ParseKey(const std::string& s, u64& out)
{
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 19)
        return false;
    out = strtoull(s.c_str(), nullptr, 10);
    return true;
}

// Reads one row per line, with the name and up to three keys separated by tabs. An empty line
// still adds a row without cells, and so uses up an id. On a bad line the rows read before it stay
// in the vector.
bool ReadRows(const std::string& path, std::vector<sUiRow>& rows)
{
    std::ifstream in(path);
    if (!in)
        return false;
    for (std::string line; std::getline(in, line);) {
        sUiRow r;
        std::vector<std::string> fields;
        size_t at = 0;
        // Empty fields are kept, so positions hold: "a", tab, tab, "7" gives the name a, no first
        // key and a second key of 7.
        for (;;) {
            size_t tab = line.find('\t', at);
            fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
            if (tab == std::string::npos)
                break;
            at = tab + 1;
        }
        // This limit keeps the indexes f and f - 1 below inside has and keys.
        if (fields.size() > 4)
            return false;
        if (!fields.empty() && !fields[0].empty()) {
            r.name = fields[0];
            r.has[0] = true;
        }
        for (size_t f = 1; f < fields.size(); ++f) {
            if (fields[f].empty())
                continue;
            if (!ParseKey(fields[f], r.keys[f - 1]))
                return false;
            r.has[f] = true;
        }
        rows.push_back(r);
    }
    return true;
}

// N rows "row00000" ... with keys from a fixed seed.
void MakeRows(long n, std::vector<sUiRow>& rows)
{
    // The state must not be 0, because the shifts and XORs below would then yield 0 forever. It
    // carries on from key to key and row to row, so the same n gives the same rows on each run.
    u64 seed = 0x2545F4914F6CDD1DULL;
    for (long i = 0; i < n; ++i) {
        sUiRow r;
        char name[32];
        snprintf(name, sizeof name, "row%05ld", i);
        r.name = name;
        r.has[0] = r.has[1] = r.has[2] = r.has[3] = true;
        for (int k = 0; k < 3; ++k) {
            seed ^= seed << 13;
            seed ^= seed >> 7;
            seed ^= seed << 17;
            // Gives keys from 1 to 100000, never 0.
            r.keys[k] = 1 + seed % 100000;
        }
        rows.push_back(r);
    }
}

} // namespace

// args[0] is the form's name, so options start at index 1. --rows and --from share haveRows, so a
// second one of either falls through to the usage message, as does an option whose value is
// missing.
int RunUiList(const std::vector<std::string>& args)
{
    // Frees the form on the early returns; release() at the end hands it to RunUiForm.
    std::unique_ptr<cListForm> form(new cListForm);
    bool haveRows = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--rows" && i + 1 < args.size() && !haveRows) {
            char* end = nullptr;
            long n = strtol(args[++i].c_str(), &end, 10);
            // Refuses an empty value, trailing characters and numbers outside 0 to 1000000. 0 is
            // valid and shows an empty list.
            if (!*args[i].c_str() || *end || n < 0 || n > 1000000)
                return kvUsage("ui");
            MakeRows(n, form->rows);
            haveRows = true;
        } else if (a == "--from" && i + 1 < args.size() && !haveRows) {
            if (!ReadRows(args[++i], form->rows)) {
                fprintf(stderr, "kvtool: ui list: cannot read rows from %s\n", args[i].c_str());
                return 1;
            }
            haveRows = true;
        } else if (a == "--check") {
            form->check = true;
        } else if (a == "--multi") {
            form->multi = true;
        } else if (a == "--icons") {
            form->icons = true;
        } else if (a == "--no-header") {
            form->noHeader = true;
        } else if (a == "--placeholder" && i + 1 < args.size()) {
            form->placeholder = args[++i];
            form->havePlaceholder = true;
        } else if (a == "--worker") {
            form->worker = true;
        } else {
            return kvUsage("ui");
        }
    }
    return RunUiForm(form.release(), "kvtool list", 600, 400, false);
}
