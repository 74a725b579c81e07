// Message boxes: the size asked for from the measured lines, captions from
// "uxal::messages", the results of every entry point (null parent, no
// window, each answer) and the layout of lines, icon and buttons.
#include <gtest/gtest.h>

#include "widgets/messagebox.h"
#include "widgettest.h"

#include <string>

namespace {

std::string Table(std::initializer_list<std::string> texts)
{
    std::string b;
    auto put = [&](u16 v) { b += (char)(v & 0xFF), b += (char)(v >> 8); };
    put((u16)texts.size());
    for (const std::string& t : texts)
        put((u16)t.size());
    for (const std::string& t : texts)
        b += t;
    return b;
}

typedef bool (*tEntry)(cChildElement*, const char*, const char*);

} // namespace

TEST(MessageBox, SizeFromTheMeasuredLines)
{
    // The fake window measures 7 pixels a byte, 13 high.
    struct {
        const char* text;
        i32 w, h;
    } cases[] = {
        // First line bold + 37: 4 x 7 + 37 = 65; two lines of 13 x 1.5.
        {"Fail\nsecond line\n", 11 * 7 + 30, (i32)(13 * 2 * 1.5) + 115},
        {"Fail\nx", 65 + 30, (i32)(13 * 2 * 1.5) + 115},
        {"A much longer first line", 24 * 7 + 37 + 30, (i32)(13 * 1.5) + 115},
        // Empty lines count; a final newline adds none.
        {"a\n\nb", 1 * 7 + 37 + 30, (i32)(13 * 3 * 1.5) + 115},
        {"\n", 37 + 30, (i32)(13 * 1.5) + 115},
        // No line: the fixed box.
        {"", 30, 105},
    };
    for (auto& c : cases) {
        sFakeRoot r;
        ShowError(&r.root, c.text, nullptr);
        ASSERT_EQ(r.window.modalSizes.size(), 1u) << c.text;
        EXPECT_EQ(r.window.modalSizes[0], std::make_pair(c.w, c.h)) << c.text;
    }
}

TEST(MessageBox, EntryPointsAndTheirResults)
{
    struct {
        tEntry entry;
        const char* caption;
        // Results for modal 1, 0, -1 (window closed as by -1 is not a
        // window answer; no window gives -1 too).
        bool yes, no, noWindow;
    } cases[] = {
        {ShowInfo, "Information", true, false, true},     {ShowWarning, "Warning", true, false, true},
        {ShowError, "Error", true, false, true},          {AskYesNo, "Confirm", true, false, false},
        {AskWarningYesNo, "Confirm", true, false, false},
    };
    for (auto& c : cases) {
        sFakeRoot r;
        r.window.modalResult = 1;
        EXPECT_EQ(c.entry(&r.root, "text", nullptr), c.yes) << c.caption;
        r.window.modalResult = 0;
        EXPECT_EQ(c.entry(&r.root, "text", nullptr), c.no) << c.caption;
        r.window.modalResult = 2;
        EXPECT_EQ(c.entry(&r.root, "text", nullptr),
                  c.entry == ShowInfo || c.entry == ShowWarning || c.entry == ShowError)
            << c.caption;
        // The caption: the table's (English when the store has none), or
        // the caller's.
        EXPECT_EQ(r.window.calls.back(), std::string("modal ") + c.caption);
        c.entry(&r.root, "text", "Mine");
        EXPECT_EQ(r.window.calls.back(), "modal Mine");
        // A parent without a window: nothing shown, RunModal's -1.
        cChildElement loose;
        EXPECT_EQ(c.entry(&loose, "text", nullptr), c.noWindow) << c.caption;
        // A null parent or text: nothing shown, false.
        EXPECT_FALSE(c.entry(nullptr, "text", nullptr));
        EXPECT_FALSE(c.entry(&r.root, nullptr, nullptr));
        EXPECT_EQ(r.window.modalSizes.size(), 4u);
    }
}

TEST(MessageBox, CaptionsAndButtonsFromTheLanguagePack)
{
    sStringStore store;
    std::string t = Table({"Gut", "Ja", "Nein", "Hinweis", "Warnung", "Fehler", "Frage"});
    ASSERT_TRUE(store.MergeTable("uxal::messages", t.data(), (i32)t.size()));
    sFakeRoot r;
    r.window.store = &store;
    std::vector<std::string> buttons;
    r.window.onModal = [&](cChildElement* e, i32 w, i32 h) {
        cFakeFont font;
        cFakeWindow inner;
        inner.font = &font;
        inner.store = &store;
        e->AttachWindow(&inner, 0, 0, w, h);
        e->OnCreated();
        cMessageForm* f = static_cast<cMessageForm*>(e);
        buttons.clear();
        for (i32 id = 1; id <= 2; ++id)
            if (cButtonChild* b = f->buttonBar.FindButton(id))
                buttons.push_back(b->GetText());
        e->window = nullptr;
    };
    ShowError(&r.root, "x", nullptr);
    EXPECT_EQ(r.window.calls.back(), "modal Fehler");
    EXPECT_EQ(buttons, std::vector<std::string>{"Gut"});
    AskYesNo(&r.root, "x", nullptr);
    EXPECT_EQ(r.window.calls.back(), "modal Frage");
    EXPECT_EQ(buttons, (std::vector<std::string>{"Ja", "Nein"}));
}

TEST(MessageBox, LayoutAndAnswers)
{
    sFakeRoot r;
    struct sSeen {
        std::vector<std::string> lines;
        std::vector<std::vector<i32>> rects;
        i32 icon[4];
        i32 bar[4];
        u32 firstColour;
        i32 okResult, cancelResult;
        std::vector<i32> buttonResults;
    } seen{};
    r.window.onModal = [&](cChildElement* e, i32 w, i32 h) {
        cFakeFont font;
        cFakeWindow inner;
        inner.font = &font;
        e->AttachWindow(&inner, 0, 0, w, h);
        e->OnCreated();
        cMessageForm* f = static_cast<cMessageForm*>(e);
        for (cListItem* it = f->lines.first; it; it = it->next) {
            auto* line = static_cast<cMessageForm::cStrTokenItem*>(it);
            seen.lines.push_back(line->text.text);
            i32 rr[4];
            line->label.GetRect(rr);
            seen.rects.push_back({rr[0], rr[1], rr[2], rr[3]});
        }
        f->iconLabel.GetRect(seen.icon);
        f->buttonBar.GetRect(seen.bar);
        seen.firstColour = static_cast<cMessageForm::cStrTokenItem*>(f->lines.first)->label.textColour;
        // The buttons answer as Enter and Escape do.
        for (u32 id = 1; id <= 2; ++id) {
            cToolBarChild::cTbButtonAction a(id);
            f->HandleAction(&f->buttonBar, &a);
        }
        seen.buttonResults = inner.endModal;
        e->DispatchKeyDown(kKeyEnter, false, false, false);
        e->DispatchKeyDown(kKeyEscape, false, false, false);
        seen.okResult = inner.endModal.size() > 2 ? inner.endModal[2] : -9;
        seen.cancelResult = inner.endModal.size() > 3 ? inner.endModal[3] : -9;
        e->window = nullptr;
    };
    AskYesNo(&r.root, "Remove it?\nAll files go.\n", nullptr);
    ASSERT_EQ(seen.lines, (std::vector<std::string>{"Remove it?", "All files go."}));
    // Bold first line beside the icon, the next one below at y 42.
    const i32 pw = seen.rects[0][2] + 47;
    EXPECT_EQ(seen.rects[0], (std::vector<i32>{42, (29 - 13) / 2, pw - 47, 15}));
    EXPECT_EQ(seen.rects[1], (std::vector<i32>{5, 42, pw - 10, 15}));
    EXPECT_EQ(std::vector<i32>(seen.icon, seen.icon + 4), (std::vector<i32>{5, 0, 33, 29}));
    EXPECT_GT(seen.bar[2], 0);
    EXPECT_EQ(seen.buttonResults, (std::vector<i32>{1, 0}));
    EXPECT_EQ(seen.okResult, 1);
    EXPECT_EQ(seen.cancelResult, 0);
    // The message pictures: buttons 0 and 1, icons 10 to 13.
    for (i32 id : {0, 1, 10, 11, 12, 13})
        EXPECT_NE(cMessageForm::Pictures().Find(id), nullptr) << id;
}
