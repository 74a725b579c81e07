// Every text of every language pack, the application's and the toolkit's,
// measured with the interface's fonts against the element that shows it:
// a label's or button's room, a heading's box, the lines a wrapped text
// has, the width a message box grows to on an 800 x 600 screen. A text
// that the program never draws (window captions, menu entries written to
// files, tables no element reads) is listed as such, so that a new entry
// without a rule fails. The rules follow the forms' layouts; the numbers
// are theirs.
#include "app/applang.h"
#include "app/appfonts.h"
#include "base/datetime.h"
#include "gui/canvas/memcanvas.h"
#include "gui/fonts/uifonts.h"
#include "gui/lang/langpack.h"
#include "gui/lang/stringtable.h"
#include "gui/lang/uxallang.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// How an element shows its text.
enum eKind {
    kNone,    // not drawn by the program
    kLine,    // one line: the text's width within w
    kWrap,    // wrapped into w x h (the canvas's wrapping, the UI's spacing)
    kMessage, // a message box: its widest line (the first bold) and its
              // height within the screen
};

// A font of the interface's family: cell width, height and styles.
struct sFont {
    i32 w, h;
    bool bold, italic, underline;
};
const sFont kNormal = {5, 13, false, false, false};      // canvas default, GetNormalFont
const sFont kText = {5, 14, false, false, false};        // GetTextFont
const sFont kBold = {6, 14, true, false, false};         // GetBoldFont: buttons, headlines
const sFont kTitle = {8, 20, false, false, false};       // GetTitleFont
const sFont kHuge = {10, 24, false, false, false};       // GetHugeFont
const sFont kLink = {6, 14, true, true, false};          // the forms' links
const sFont kUnderlined = {5, 13, false, false, true};   // a plain link
const sFont kMessageFirst = {6, 13, true, false, false}; // a message box's first line

// The smallest screen the program is shown on.
const i32 kScreenW = 800, kScreenH = 600;

// Rooms of the toolkit's elements (text room within the element's width).
// clang-format off
i32 Label(i32 w) { return w - 5; }           // one line in a box: 3 left, 2 right
i32 WizardButton(i32 w) { return w - 4; }    // centred inside a frame
i32 HeaderColumn(i32 w) { return w - 10; }   // a column header's caption
i32 Cell(i32 w, i32 indent) { return w - indent - 2; } // a list cell
// clang-format on
// A tool bar button with a picture of 20 sizes itself to its caption; the
// widest caption that a bar of n such buttons can give each within room.
i32 ToolButtons(i32 room, i32 n)
{
    return room / n - (20 + 11 + 5);
}

struct sFit {
    const char* table;
    i32 from, to; // entries from .. to
    eKind kind;
    sFont font;
    i32 w, h;
    // Values for the text's %s conversions, separated by "|" ("@TABLE:N"
    // takes that entry of the same pack); numbers get wide digits. "=" and
    // a pattern instead: the text put in the pattern's "{}".
    const char* args;
    const char* where;
};

const char* kPath = "/usr/lib/kavrin-demo/share/notes.txt";

// Window sizes and rooms, from the forms:
// - wizard 636 x 443: titles in (195, 25, 636 - 220, 25); steps in
//   (50, y, 145, 14); Next 100 x 26; check boxes at x 193 with their
//   preferred size (text + 27), inside the window.
// - wizard pages 410 x 290: the folder page's heading (60, 25, 330, 44)
//   in the text font, the size line (20, 110, 370, 18), the help (20, 140,
//   370, 190); Browse 80 x 26; the finish page's headline (10, 10, 390, 20)
//   and detail (10, 40, 390, 60); the progress page's step label (20, 50,
//   370, 18).
// - language window 380 x 370 over a window: title and prompt centred
//   (5 each side); Start 100 x 26 at 380 - 116; the link at x 15 before it.
// - installed-software form 770 x 480: panels 635 wide; status text 635;
//   version and date texts 200; links at x 390 of the details panel (635);
//   the removal link 200; Update, Uninstall 115, Refresh 114; list columns
//   270, 125, 95 and the rest of 625 less 20, text indent 3.
// - update form 500 wide (client 490): title (10, 0, 470, 45) wrapped in
//   the title font, links 470, buttons 115 x 25.
// - job and message forms 350 wide: the status label 340.
// - progress form 600 wide (client 590): the status line 580.
// - file chooser 500 wide (client 490): columns 190, 120, 70, 80; the name
//   label 80; the filter box 190; three buttons on the top bar.
// - new-folder form 250 wide: the name field's cue in 225.
const sFit kFits[] = {
    // ---- the application ----
    {"zudo::langs", 0, 0, kLine, kHuge, 380 - 10, 0, 0, "language window title"},
    {"zudo::langs", 1, 1, kLine, kNormal, 380 - 10, 0, 0, "language window prompt"},
    {"zudo::langs", 2, 2, kLine, kBold, WizardButton(100), 0, 0, "Start"},
    {"zudo::langs", 3, 3, kMessage, kNormal, 0, 0, 0, "cancel question"},
    {"zudo::langs", 4, 4, kLine, kUnderlined, 380 - 116 - 15 - 10, 0, 0, "Other languages link"},
    {"zudo::resp", 0, 0, kNone, kNormal, 0, 0, 0, "window caption"},
    {"zudo::resp", 1, 1, kLine, kNormal, Label(340), 0, 0, "waiting label"},
    {"zudo::rem", 0, 0, kNone, kNormal, 0, 0, 0, "window caption"},
    {"zudo::rem", 1, 1, kLine, kNormal, Label(340), 0, 0, "job label"},
    {"zudo::rem", 2, 6, kMessage, kNormal, 0, 0, 0, "messages"},
    {"zudo::unin", 0, 0, kNone, kNormal, 0, 0, 0, "window caption"},
    {"zudo::unin", 1, 1, kLine, kNormal, Label(340), 0, 0, "job label"},
    {"zudo::unin", 2, 11, kMessage, kNormal, 0, 0, kPath, "messages"},
    {"zudo::iini", 0, 0, kNone, kNormal, 0, 0, 0, "window caption"},
    {"zudo::iini", 1, 1, kLine, kNormal, Label(340), 0, 0, "job label"},
    {"zudo::iini", 2, 12, kMessage, kNormal, 0, 0, kPath, "messages"},
    {"zudo::updr", 0, 2, kMessage, kNormal, 0, 0, 0, "messages"},
    {"zudo::updi", 0, 0, kNone, kNormal, 0, 0, 0, "window caption"},
    {"zudo::updi", 1, 1, kWrap, kTitle, 470 - 6, 45 - 6, "Kavrin Demo", "update title"},
    {"zudo::updi", 2, 2, kLine, kNormal, 470 - 10, 0, "1.0.2.0", "notes title"},
    {"zudo::updi", 3, 4, kLine, kBold, WizardButton(115), 0, 0, "Install, Not now"},
    {"zudo::updi", 5, 5, kNone, kNormal, 0, 0, 0, "file chooser caption"},
    {"zudo::updi", 6, 6, kLine, kNormal, 190 - 30, 0, 0, "file filter"},
    {"zudo::updi", 7, 9, kMessage, kNormal, 0, 0, 0, "messages"},
    {"zudo::updi", 10, 11, kLine, kLink, Label(470), 0, 0, "links"},
    {"zudo::updi", 12, 12, kMessage, kNormal, 0, 0, 0, "overwrite question"},
    {"zudo::updi", 13, 13, kLine, kNormal, Label(580), 0, 0, "download status"},
    {"zudo::updi", 14, 16, kMessage, kNormal, 0, 0, 0, "messages"},
    {"zudo::softm", 0, 0, kNone, kNormal, 0, 0, 0, "window caption"},
    {"zudo::softm", 1, 1, kLine, kNormal, 770 - 45 - 71 - 38 - 10, 0, 0, "title tab (sized to its text)"},
    {"zudo::softm", 2, 2, kLine, kNormal, HeaderColumn(270), 0, 0, "Name column"},
    {"zudo::softm", 3, 3, kLine, kNormal, HeaderColumn(125), 0, 0, "Installed column"},
    {"zudo::softm", 4, 4, kLine, kNormal, HeaderColumn(95), 0, 0, "Version column"},
    {"zudo::softm", 5, 6, kLine, kBold, WizardButton(115), 0, 0, "Update, Uninstall"},
    {"zudo::softm", 7, 7, kLine, kNormal, Label(200), 0, "1.0.2.0", "version text"},
    {"zudo::softm", 8, 8, kLine, kNormal, Label(200), 0, "28.12.2026 23:59:59", "date text"},
    {"zudo::softm", 9, 11, kLine, kLink, 635 - 390 - 5, 0, 0, "web links"},
    {"zudo::softm", 12, 12, kLine, kBold, WizardButton(114), 0, 0, "Refresh"},
    {"zudo::softm", 13, 13, kLine, kNormal, Label(635), 0, 0, "status text"},
    {"zudo::softm", 14, 14, kNone, kNormal, 0, 0, 0, "not shown"},
    {"zudo::softm", 15, 15, kLine, kNormal, Label(635), 0, 0, "status text"},
    {"zudo::softm", 16, 16, kLine, kNormal, Cell(625 - 270 - 125 - 95 - 20, 3), 0, 0, "update column"},
    {"zudo::softm", 17, 17, kLine, kLink, Label(200), 0, 0, "removal link"},
    {"zudo::softm", 18, 19, kMessage, kNormal, 0, 0, 0, "privileged run messages"},
    {"zudo::instw", 0, 0, kNone, kNormal, 0, 0, 0, "window caption"},
    {"zudo::instw", 1, 1, kLine, kBold, WizardButton(100), 0, 0, "Next"},
    {"zudo::instw", 2, 7, kLine, kBold, 145, 0, 0, "steps"},
    {"zudo::instw", 8, 13, kLine, kTitle, 636 - 220, 0, 0, "page titles"},
    {"zudo::instw", 14, 14, kLine, kBold, WizardButton(100), 0, 0, "Close"},
    {"zudo::instw", 15, 15, kMessage, kNormal, 0, 0, 0, "close question"},
    {"zudo::instw", 16, 17, kLine, kNormal, 636 - 193 - 27 - 5, 0, 0, "check boxes"},
    {"zudo::instw", 18, 18, kLine, kBold, 145, 0, 0, "step"},
    {"zudo::instw", 19, 19, kLine, kTitle, 636 - 220, 0, 0, "page title"},
    {"zudo::instw", 20, 22, kMessage, kNormal, 0, 0, 0, "questions"},
    {"zudo::instw", 23, 23, kLine, kNormal, 390 - 10, 0, 0, "empty deprecated list"},
    {"zudo::instw", 24, 26, kMessage, kNormal, 0, 0, kPath, "questions"},
    {"zudo::fsel", 0, 0, kLine, kBold, WizardButton(80), 0, 0, "Browse"},
    {"zudo::fsel", 1, 1, kNone, kNormal, 0, 0, 0, "folder chooser caption"},
    {"zudo::fsel", 2, 2, kWrap, kText, 330, 44, "Kavrin Demo", "heading"},
    {"zudo::fsel", 3, 3, kLine, kNormal, 370, 0, "approximately 9999MB", "size line"},
    {"zudo::fsel", 4, 5, kLine, kNormal, 370 / 2, 0, "9999", "size in the size line"},
    {"zudo::fsel", 6, 6, kWrap, kNormal, 370, 190, 0, "help text"},
    {"zudo::fsel", 7, 13, kMessage, kNormal, 0, 0, kPath, "messages"},
    {"zudo::instp", 0, 4, kLine, kNormal, Label(370), 0, "Kavrin Demo", "install steps"},
    {"zudo::instp", 5, 6, kNone, kNormal, 0, 0, 0, "the manager's menu entry"},
    {"zudo::fin", 0, 1, kLine, kBold, Label(390), 0, 0, "headline"},
    {"zudo::fin", 2, 14, kWrap, kNormal, 390, 60, 0, "detail"},
    // ---- the toolkit ----
    {"uxal::cld", 0, 21, kNone, kNormal, 0, 0, 0, "no element asks for it"},
    {"uxal::edit", 0, 4, kLine, kNormal, kScreenW / 2, 0, 0, "context menu (sized to its items)"},
    {"uxal::filechoose", 0, 0, kLine, kNormal, 225 - 4, 0, 0, "new folder name cue"},
    {"uxal::filechoose", 1, 2, kLine, kNormal, ToolButtons(240, 2), 0, 0, "new folder form buttons"},
    {"uxal::filechoose", 3, 3, kNone, kNormal, 0, 0, 0, "window caption"},
    {"uxal::filechoose", 4, 6, kLine, kNormal, ToolButtons(490, 3), 0, 0, "top bar buttons"},
    {"uxal::filechoose", 7, 7, kLine, kNormal, HeaderColumn(190), 0, 0, "Name column"},
    {"uxal::filechoose", 8, 8, kLine, kNormal, HeaderColumn(120), 0, 0, "Date column"},
    {"uxal::filechoose", 9, 9, kLine, kNormal, HeaderColumn(70), 0, 0, "Type column"},
    {"uxal::filechoose", 10, 10, kLine, kNormal, HeaderColumn(80), 0, 0, "Size column"},
    {"uxal::filechoose", 11, 11, kLine, kNormal, Label(80), 0, 0, "name label"},
    {"uxal::filechoose", 12, 12, kLine, kNormal, 190 - 30, 0, 0, "filter box"},
    {"uxal::filechoose", 13, 15, kLine, kNormal, ToolButtons(490 / 2, 2), 0, 0, "OK button"},
    {"uxal::filechoose", 16, 17, kLine, kNormal, Cell(70, 0), 0, 0, "Type cells"},
    {"uxal::filechoose", 18, 18, kLine, kNormal, Cell(190 - 20, 0), 0, 0, "place name beside its icon"},
    {"uxal::filechoose", 19, 22, kMessage, kNormal, 0, 0, 0, "messages"},
    {"uxal::filechoose", 23, 23, kLine, kNormal, 190 - 30, 0, "=All files ({}: *.txt;*.md)", "filter box"},
    {"uxal::filechoose", 24, 24, kLine, kNormal, 190 - 30, 0, "={} (*.txt;*.md)", "filter box"},
    {"uxal::folderchoose", 0, 0, kLine, kNormal, 200, 0, 0, "root item"},
    {"uxal::folderchoose", 1, 4, kMessage, kNormal, 0, 0, 0, "messages"},
    {"uxal::folderchoose", 5, 7, kLine, kNormal, ToolButtons(490 - 30, 3), 0, 0, "New folder, Select, Cancel"},
    {"uxal::folderchoose", 8, 8, kMessage, kNormal, 0, 0, 0, "message"},
    {"uxal::messages", 0, 2, kLine, kNormal, ToolButtons(200, 2), 0, 0, "message box buttons"},
    {"uxal::messages", 3, 6, kNone, kNormal, 0, 0, 0, "window captions"},
    {"uxal::progress", 0, 0, kLine, kNormal, 100, 0, 0, "Stop"},
    {"uxal::progress", 1, 1, kLine, kNormal, Label(580), 0, 0, "status line"},
    {"uxal::progress", 2, 2, kLine, kNormal, Label(580), 0, "@zudo::updi:13", "status line"},
    {"uxal::progress", 3, 3, kLine, kNormal, Label(580) / 2, 0, 0, "operation name"},
    {"uxal::progress", 4, 4, kLine, kNormal, Label(580), 0, "@zudo::updi:13", "status line"},
    {"uxal::progress", 5, 6, kLine, kNormal, 100, 0, 0, "Pause, Resume"},
    {"uxal::propsheet", 0, 2, kLine, kNormal, kScreenW / 2, 0, 0, "hints (sized to their text)"},
};

// The text with its conversions filled: %s from args in order, numbers
// as wide digits, %% as %.
std::string Fill(const sStringStore& store, const char* text, const char* args)
{
    if (args && *args == '=') {
        std::string pattern = args + 1;
        const size_t at = pattern.find("{}");
        return pattern.replace(at, 2, text);
    }
    std::vector<std::string> values;
    if (args) {
        std::string a = args;
        size_t at = 0;
        for (size_t bar; (bar = a.find('|', at)) != std::string::npos; at = bar + 1)
            values.push_back(a.substr(at, bar - at));
        values.push_back(a.substr(at));
    }
    for (std::string& v : values) {
        if (v[0] != '@')
            continue;
        const size_t colon = v.rfind(':');
        const sStringArray* t = store.FindTable(v.substr(1, colon - 1).c_str());
        const char* entry = t ? t->Get(atoi(v.c_str() + colon + 1)) : nullptr;
        v = entry ? entry : "";
    }
    std::string out;
    size_t next = 0;
    for (const char* p = text; *p; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        const char* q = p + 1;
        if (*q == '%') {
            out += '%';
            p = q;
            continue;
        }
        while (*q && strchr("-+ #0123456789.l", *q))
            ++q;
        if (*q == 's')
            out += next < values.size() ? values[next++] : "Kavrin Demo";
        else if (*q == 'f')
            out += "99.9";
        else
            out += "99";
        p = *q ? q : q - 1;
    }
    return out;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(text.substr(at, nl - at));
    lines.push_back(text.substr(at));
    return lines;
}

struct sMeasure {
    const char* family;
    cFontObject* Font(const sFont& f) { return FindOrCreateFont(f.w, f.h, family, f.bold, f.underline, f.italic); }
    i32 Width(const sFont& f, const std::string& text)
    {
        cFontObject* font = Font(f);
        i32 size[2] = {0, 0};
        if (!font || text.empty() || !font->TextExtent(nullptr, text.c_str(), -1, size))
            return 0;
        return size[0];
    }
    // The English message box's width for the entry.
    i32 english = 0;
    // What breaks the rule, or "" when the text fits.
    std::string Check(const sFit& fit, const std::string& text)
    {
        char why[200] = "";
        switch (fit.kind) {
        case kNone:
            return "";
        case kLine: {
            const i32 w = Width(fit.font, text);
            if (text.find('\n') != std::string::npos)
                return "a line break in a one-line text";
            if (w > fit.w)
                snprintf(why, sizeof why, "%d wide, room %d", w, fit.w);
            return why;
        }
        case kWrap: {
            cMemCanvas canvas(fit.w, 1000, false);
            canvas.SetFont(Font(fit.font));
            i32 size[2] = {0, 0}, space[2] = {0, 0};
            canvas.MeasureTextUtf8(" ", 1, space);
            if (!canvas.DrawTextWrappedUtf8(0, 0, fit.w, 1000, 0, text.c_str(), size, true, 0))
                return "not wrapped";
            // The last line needs its own height only.
            const i32 advance = (i32)(space[1] * GetUIFontScale());
            const i32 needed = size[1] - advance + space[1];
            if (size[0] > fit.w || needed > fit.h)
                snprintf(why, sizeof why, "%d x %d wrapped, room %d x %d", size[0], needed, fit.w, fit.h);
            return why;
        }
        case kMessage: {
            const std::vector<std::string> lines = Lines(text);
            i32 widest = 0;
            for (size_t i = 0; i < lines.size(); ++i) {
                const i32 w = Width(i ? kNormal : kMessageFirst, lines[i]);
                widest = w > widest ? w : widest;
            }
            cFontObject* normal = Font(kNormal);
            i32 size[2] = {0, 0};
            normal->TextExtent(nullptr, "Wg", -1, size);
            // cMessageForm::FormSize.
            const i32 boxW = widest + 30, boxH = (i32)((double)size[1] * lines.size() * 1.5) + 115;
            // The English texts are given: a translation's box is no wider
            // than the screen, or than the English one where that is wider.
            const i32 roomW = english > kScreenW ? english : kScreenW;
            if (boxW > roomW || boxH > kScreenH)
                snprintf(why, sizeof why, "a box of %d x %d, room %d x %d", boxW, boxH, roomW, kScreenH);
            return why;
        }
        }
        return "unknown rule";
    }
};

// The store of one language with the application's and the toolkit's
// pack, as the program merges them.
bool LoadLanguage(u32 id, sStringStore& store)
{
    return LoadLangFromPackTable(cRIVIVLang::Rows(), cRIVIVLang::RowCount(), id, &store) &&
           LoadLangFromPackTable(cUXALLang::Rows(), cUXALLang::RowCount(), id, &store);
}

// Latin and Cyrillic first: a CJK choice lowers the interface's line
// spacing for the rest of the process.
const u32 kLatinLanguages[] = {0, 2, 5, 6, 7, 10, 11, 12};
const u32 kCJKLanguages[] = {3, 4, 8, 9};

// The widest line of each English message box, in the English font.
std::vector<i32> EnglishBoxes()
{
    sStringStore store;
    EXPECT_TRUE(LoadLanguage(0, store));
    sMeasure m{"vrkcf::uni"};
    std::vector<i32> widths;
    for (const sFit& fit : kFits)
        for (i32 i = fit.from; i <= fit.to; ++i) {
            const sStringArray* table = store.FindTable(fit.table);
            const char* text = table ? table->Get(i) : nullptr;
            i32 widest = 0;
            if (fit.kind == kMessage && text) {
                const std::vector<std::string> lines = Lines(Fill(store, text, fit.args));
                for (size_t k = 0; k < lines.size(); ++k) {
                    const i32 w = m.Width(k ? kNormal : kMessageFirst, lines[k]);
                    widest = w > widest ? w : widest;
                }
            }
            widths.push_back(widest + 30);
        }
    return widths;
}

void CheckLanguage(u32 id)
{
    static const std::vector<i32> english = EnglishBoxes();
    RegisterAppLanguagePack();
    ASSERT_TRUE(SetAppLanguage(id));
    sStringStore store;
    ASSERT_TRUE(LoadLanguage(id, store)) << id;
    sMeasure m{GetDefaultFontFamily()};
    ASSERT_TRUE(m.Font(kNormal)) << m.family;
    size_t n = 0;
    for (const sFit& fit : kFits) {
        const sStringArray* table = store.FindTable(fit.table);
        ASSERT_TRUE(table) << fit.table;
        for (i32 i = fit.from; i <= fit.to; ++i, ++n) {
            const char* text = table->Get(i);
            ASSERT_TRUE(text) << GetLangCode3(id) << " " << fit.table << " " << i << " is absent";
            m.english = english[n];
            const std::string why = m.Check(fit, Fill(store, text, fit.args));
            if (!why.empty())
                ADD_FAILURE() << GetLangCode3(id) << " " << fit.table << " " << i << " (" << fit.where << ") in "
                              << m.family << ": " << why << ": \"" << text << "\"";
        }
    }
}

TEST(PackFit, EveryEntryHasARule)
{
    // The rules cover each table's entries exactly once, in every pack.
    sStringStore store;
    ASSERT_TRUE(LoadLanguage(0, store));
    std::vector<std::string> names;
    for (const sFit& fit : kFits)
        if (names.empty() || names.back() != fit.table)
            names.push_back(fit.table);
    for (const std::string& name : names) {
        const sStringArray* table = store.FindTable(name.c_str());
        ASSERT_TRUE(table) << name;
        std::vector<int> covered((size_t)table->count, 0);
        for (const sFit& fit : kFits)
            if (name == fit.table)
                for (i32 i = fit.from; i <= fit.to; ++i) {
                    ASSERT_LT(i, table->count) << name;
                    ++covered[(size_t)i];
                }
        for (size_t i = 0; i < covered.size(); ++i)
            EXPECT_EQ(covered[i], 1) << name << " " << i;
    }
    EXPECT_EQ(names.size(), 12u + 7u);
}

TEST(PackFit, InstallDateFitsItsColumn)
{
    // The form's date column shows the date with its time.
    char text[64];
    ASSERT_TRUE(FormatDateTimeDMY(1798761599u, text, sizeof text)); // 31.12.2026 23:59:59
    for (const char* family : {"vrkcf::uni", "DejaVu Sans"}) {
        sMeasure m{family};
        if (!m.Font(kNormal))
            continue;
        EXPECT_LE(m.Width(kNormal, text), Cell(125, 3)) << family << " " << text;
    }
}

TEST(PackFit, LatinAndCyrillicPacks)
{
    for (u32 id : kLatinLanguages)
        CheckLanguage(id);
}

TEST(PackFit, CJKPacks)
{
    // Japanese, Korean and Chinese texts wrap between characters and take
    // the glyphs their family lacks from another family, as they are shown;
    // with fonts-noto-cjk and fonts-droid-fallback installed the families
    // are the ones a Debian desktop gives these languages.
    for (u32 id : kCJKLanguages)
        CheckLanguage(id);
}

} // namespace
