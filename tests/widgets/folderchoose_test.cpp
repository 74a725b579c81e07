// The folder chooser as the root of the fake window: a tree notice whose
// item was removed before it is handled is dropped, a folder that can no
// longer be listed is shown without children, and sub-folders are sorted
// by their names' bytes with files and hidden folders left out.
#include "widgets/views/folderchoose.h"
#include "widgettest.h"

#include <gtest/gtest.h>

#include <algorithm>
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

    sChooser()
    {
        char tmpl[] = "/tmp/kvtest-choose.XXXXXX";
        dir = mkdtemp(tmpl);
        for (const char* d : {"b", "A", "a", ".hidden", "a/inner"})
            mkdir((dir + "/" + d).c_str(), 0755);
        FILE* f = fopen((dir + "/file").c_str(), "w");
        fclose(f);
        result.Assign(dir.c_str());
        window.font = &font;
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

} // namespace
