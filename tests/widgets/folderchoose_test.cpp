// The folder chooser as the root of the fake window: a tree notice whose
// item was removed before it is handled is dropped, a folder that can no
// longer be listed is shown without children, and sub-folders are sorted
// by their names' bytes with files and hidden folders left out.
#include "widgets/views/folderchoose.h"
#include "widgettest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

typedef cFolderChooseDialog::tFolder tFolder;

struct sChooser {
    std::string dir;
    cFakeFont font;
    cFakeWindow window;
    _guardchar<char> result;
    cFolderChooseDialog* form = new cFolderChooseDialog;

    explicit sChooser(sStringStore* store = nullptr)
    {
        char tmpl[] = "/tmp/kvtest-choose.XXXXXX";
        dir = mkdtemp(tmpl);
        for (const char* d : {"b", "A", "a", ".hidden", "a/inner"})
            mkdir((dir + "/" + d).c_str(), 0755);
        FILE* f = fopen((dir + "/file").c_str(), "w");
        fclose(f);
        result.Assign(dir.c_str());
        window.font = &font;
        window.store = store;
        form->result = &result;
        form->AttachWindow(&window, 0, 0, 500, 600);
        form->OnCreated();
        Pump();
    }
    ~sChooser()
    {
        form->window = nullptr;
        delete form;
        (void)!system(("rm -rf '" + dir + "'").c_str());
    }
    void Pump()
    {
        window.Pump(form);
        window.Pump(form);
    }
    tFolder* Current() { return cFolderChooseDialog::FolderOf(form->currentTreeItem); }
    std::string Children(tFolder* f)
    {
        std::string out;
        for (cTreeItem* c = f->treeItem->firstChild; c; c = c->next)
            out += std::string(static_cast<cTreeViewChild::cTreeViewItem*>(c)->text.Get()) + " ";
        return out;
    }
};

TEST(FolderChooser, ListsSubfoldersInByteOrder)
{
    sChooser c;
    tFolder* base = c.Current();
    ASSERT_NE(nullptr, base);
    EXPECT_EQ(c.dir, base->path.Get());
    EXPECT_STREQ(c.dir.c_str(), c.result.Get());
    EXPECT_EQ("A a b ", c.Children(base));
    EXPECT_EQ(1, base->listed);
}

TEST(FolderChooser, DropsANoticeAboutARemovedItem)
{
    sChooser c;
    tFolder* base = c.Current();
    cTreeViewChild::cTreeViewItem* a = base->treeItem->firstChild ? static_cast<cTreeViewChild::cTreeViewItem*>(
                                                                        base->treeItem->firstChild->next)
                                                                  : nullptr;
    ASSERT_NE(nullptr, a);
    ASSERT_STREQ("a", a->text.Get());
    // The tree reports a change to "a", then a new listing of the parent
    // removes "a" before the notice is handled: nothing may read it.
    c.form->tree.PostAction(new cTreeViewChild::cTreeItemAction(kTreeItemCurrentChanged, a));
    c.form->tree.PostAction(new cTreeViewChild::cTreeItemCtxAction(a, 5, 5));
    ASSERT_TRUE(c.form->ExpandFolder(base));
    c.Pump();
    EXPECT_STREQ(c.dir.c_str(), c.result.Get());
    EXPECT_EQ(base->treeItem, c.form->currentTreeItem);
    EXPECT_EQ(0u, std::count(c.window.calls.begin(), c.window.calls.end(), std::string("popup")));
}

TEST(FolderChooser, AFolderThatCannotBeListedHasNoChildren)
{
    sChooser c;
    tFolder* base = c.Current();
    tFolder* a = cFolderChooseDialog::FolderOf(
        static_cast<cTreeViewChild::cTreeViewItem*>(base->treeItem->firstChild->next));
    ASSERT_TRUE(c.form->ExpandFolder(a));
    EXPECT_EQ("inner ", c.Children(a));
    // Gone after it was listed: selecting it again shows it empty.
    ASSERT_EQ(0, system(("rm -rf '" + c.dir + "/a'").c_str()));
    EXPECT_FALSE(c.form->ExpandFolder(a));
    EXPECT_EQ("", c.Children(a));
    EXPECT_EQ(0, a->listed);
    EXPECT_EQ(nullptr, a->firstChild);
}

// A string table of the given texts at their indexes, the rest empty.
std::string Table(u32 count, std::initializer_list<std::pair<u32, std::string>> texts)
{
    std::vector<std::string> all(count);
    for (auto& t : texts)
        all[t.first] = t.second;
    std::string b;
    auto put = [&](u16 v) { b += (char)(v & 0xFF), b += (char)(v >> 8); };
    put((u16)count);
    for (const std::string& t : all)
        put((u16)t.size());
    for (const std::string& t : all)
        b += t;
    return b;
}

TEST(FolderChooser, PlacesInTheLanguageOfThePack)
{
    // The home folder and the file system come from "uxal::filechoose" in
    // the current language, not from the place list's English labels.
    sStringStore store;
    const std::string t = Table(25, {{4, "Persönlicher Ordner"}, {18, "Dateisystem"}});
    ASSERT_TRUE(store.MergeTable("uxal::filechoose", t.data(), (i32)t.size()));
    const char* home = getenv("HOME");
    sChooser c(&store);
    std::string places;
    for (cTreeItem* p = c.form->tree.GetFirstItem()->firstChild; p; p = p->next)
        places += std::string(static_cast<cTreeViewChild::cTreeViewItem*>(p)->text.Get()) + "|";
    EXPECT_EQ(places.find("Home folder"), std::string::npos) << places;
    EXPECT_EQ(places.find("File system"), std::string::npos) << places;
    EXPECT_NE(places.find("Dateisystem|"), std::string::npos) << places;
    if (home && *home) {
        EXPECT_EQ(places.find("Persönlicher Ordner|"), 0u) << places;
    }
    // Without the table, the English labels.
    sChooser english;
    places.clear();
    for (cTreeItem* p = english.form->tree.GetFirstItem()->firstChild; p; p = p->next)
        places += std::string(static_cast<cTreeViewChild::cTreeViewItem*>(p)->text.Get()) + "|";
    EXPECT_NE(places.find("File system|"), std::string::npos) << places;
}

TEST(FolderChooser, ATypedPathIsActedOnOnce)
{
    // An existing folder, typed with a final "/": chosen at the first
    // Select, in the tree's rebuilt form. No folder there: an error box,
    // the dialog stays.
    struct {
        std::string typed;
        bool chosen;
    } cases[] = {{"/a/inner/", true}, {"//b", true}, {"/missing", false}, {"/file", false}};
    for (auto& k : cases) {
        sChooser c;
        c.form->pathEdit.SetText((c.dir + k.typed).c_str(), -1, false);
        const size_t modals = c.window.modalSizes.size();
        c.form->OnOK();
        c.Pump();
        if (k.chosen) {
            EXPECT_EQ(c.window.endModal, std::vector<i32>{1}) << k.typed;
            std::string want = c.dir + k.typed;
            while (want.back() == '/')
                want.pop_back();
            if (k.typed == "//b")
                want = c.dir + "/b";
            EXPECT_STREQ(c.result.Get(), want.c_str()) << k.typed;
            EXPECT_EQ(c.window.modalSizes.size(), modals) << k.typed;
        } else {
            EXPECT_TRUE(c.window.endModal.empty()) << k.typed;
            EXPECT_EQ(c.window.modalSizes.size(), modals + 1) << k.typed;
            EXPECT_STREQ(c.result.Get(), c.dir.c_str()) << k.typed;
        }
    }
}

TEST(FolderChooser, ThePathFieldFollowsTheSelection)
{
    sChooser c;
    tFolder* base = c.Current();
    auto* a = static_cast<cTreeViewChild::cTreeViewItem*>(base->treeItem->firstChild->next);
    // The tree has the keyboard (the arrow keys move its selection).
    c.form->tree.SelectItem(base->treeItem, true);
    c.Pump();
    const size_t repaints = c.window.invalidated.size();
    c.form->tree.PostAction(new cTreeViewChild::cTreeItemAction(kTreeItemCurrentChanged, a));
    c.Pump();
    EXPECT_STREQ(c.form->pathEdit.GetText(), (c.dir + "/a").c_str());
    // The field is painted again with its new text.
    i32 at[2];
    ASSERT_TRUE(c.form->pathEdit.GetScreenOrigin(at));
    const i32 x = at[0] - c.window.screenX + 3, y = at[1] - c.window.screenY + 3;
    bool repainted = false;
    for (size_t i = repaints; i < c.window.invalidated.size(); ++i) {
        const auto& r = c.window.invalidated[i];
        repainted |= r.whole || (r.l <= x && x < r.r && r.t <= y && y < r.b);
    }
    EXPECT_TRUE(repainted);
}

} // namespace
