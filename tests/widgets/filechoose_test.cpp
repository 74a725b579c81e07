// The file chooser on the fake window: the entry points' sizes and
// answers, the filter box as the options set it up, and what OK does with
// each kind of typed text in both modes (accepted, listed, refused), with
// relative texts taken in the listed folder, never the working folder.
#include "widgets/views/filechoose.h"
#include "widgettest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct sTree {
    std::string dir;
    sTree()
    {
        char tmpl[] = "/tmp/kvtest-filechoose.XXXXXX";
        dir = mkdtemp(tmpl);
        mkdir((dir + "/sub").c_str(), 0755);
        mkdir((dir + "/cwd").c_str(), 0755);
        for (const char* f : {"/f.txt", "/cwd/cwdfile"})
            if (FILE* fp = fopen((dir + f).c_str(), "w"))
                fclose(fp);
    }
    ~sTree() { (void)!system(("rm -rf '" + dir + "'").c_str()); }
};

class cPanel : public cFileChooseExtraPanel {
public:
    bool valid = true;
    bool Validate() override { return valid; }
    i32 GetPanelWidth() override { return 640; }
    i32 GetPanelHeight() override { return 40; }
};

// The dialog as the root of the fake window, its first listing done.
struct sDialog {
    sTree tree;
    cFakeFont font;
    cFakeWindow window;
    sFileChooseOptions options;
    cFileChooseDialog* form = new cFileChooseDialog;

    explicit sDialog(bool save, const char* ext = nullptr,
                     const std::function<void(sFileChooseOptions&)>& setup = nullptr)
    {
        options.startFolder.Assign(tree.dir.c_str());
        if (ext) {
            options.filters.Alloc(1);
            options.filters.data[0].description.Assign("Text");
            options.filters.data[0].pattern.Assign("*");
            options.filters.data[0].extension.Assign(ext);
        }
        if (setup)
            setup(options);
        form->saveMode = save ? 1 : 0;
        form->options = &options;
        window.font = &font;
        form->AttachWindow(&window, 0, 0, kFileChooseWidth, kFileChooseHeight);
        form->OnCreated();
        Settle();
    }
    ~sDialog()
    {
        form->window = nullptr;
        delete form;
    }
    // Until the listing job has ended and the list was refilled.
    void Settle()
    {
        for (int i = 0; i < 4; ++i) {
            form->lister->Join();
            window.Pump(form);
        }
    }
    // OK with text in the name field: the chosen path, "" for none.
    // Typed into the name field, then Enter.
    std::string Ok(const std::string& text)
    {
        window.endModal.clear();
        options.name.Free();
        // Where a click on the field puts the focus.
        form->SetFocus(&form->nameField);
        EXPECT_TRUE(form->nameField.HasFocus());
        form->DispatchKeyDown('A', false, true, false);
        form->DispatchKeyDown(kKeyDelete, false, false, false);
        for (char c : text)
            form->DispatchChar((u16)(unsigned char)c, false, false, false);
        form->DispatchKeyDown(kKeyEnter, false, false, false);
        Settle();
        return window.endModal == std::vector<i32>{1} && options.name.Get() ? options.name.Get() : "";
    }
    void Click(cChildElement* e)
    {
        i32 r[4];
        ASSERT_TRUE(form->GetDescendantRect(e, r));
        form->DispatchMouseButton(r[0] + r[2] / 2, r[1] + r[3] / 2, 1, true, false, false);
        form->DispatchMouseButton(r[0] + r[2] / 2, r[1] + r[3] / 2, 1, false, false, false);
        window.Pump(form);
    }
    std::string Listed() { return form->ListedFolder() ? form->ListedFolder() : "(places)"; }
};

} // namespace

TEST(FileChooser, EntryPointsSizesAndAnswers)
{
    sFakeRoot r;
    sFileChooseOptions o;
    EXPECT_FALSE(ShowFileSaveDialog(nullptr, "c", &o));
    EXPECT_FALSE(ShowFileOpenDialogTopLevel(nullptr, "c", &o));
    r.window.modalResult = 1;
    EXPECT_TRUE(ShowFileSaveDialog(&r.root, "Save", &o));
    r.window.modalResult = 0;
    EXPECT_FALSE(ShowFileOpenDialog(&r.root, "Open", &o));
    r.window.modalResult = -1;
    EXPECT_FALSE(ShowFileOpenDialog(&r.root, "Open", &o));
    cPanel panel;
    o.extraPanel = &panel;
    r.window.modalResult = 1;
    EXPECT_TRUE(ShowFileOpenDialog(&r.root, "Open", &o));
    typedef std::pair<i32, i32> P;
    EXPECT_EQ(r.window.modalSizes, (std::vector<P>{{500, 350}, {500, 350}, {500, 350}, {640, 390}}));
}

TEST(FileChooser, FilterBoxFromTheOptions)
{
    // No usable filter: one "All files" item (data -1), pattern "*".
    {
        sDialog d(false);
        EXPECT_STREQ(d.form->filterBox.GetItemText(0), "All files");
        EXPECT_EQ(d.form->filterBox.GetItemData(0), (u64)-1);
        EXPECT_STREQ(d.form->currentPattern.Get(), "*");
        EXPECT_EQ(d.options.filterIndex, 0);
    }
    // Filter 0 unusable, index 7 unknown: the first usable one is shown
    // and becomes the index; a valid index is kept with its pattern.
    for (i64 index : {7, 2}) {
        sDialog d(false, nullptr, [index](sFileChooseOptions& o) {
            o.filters.Alloc(3);
            o.filters.data[0].description.Assign("No pattern");
            o.filters.data[1].description.Assign("Text");
            o.filters.data[1].pattern.Assign("*.txt");
            o.filters.data[2].description.Assign("Pictures");
            o.filters.data[2].pattern.Assign("*.png;*.jpg");
            o.filterIndex = index;
        });
        EXPECT_FALSE(d.form->filterBox.HasItem(0));
        EXPECT_EQ(d.form->filterBox.GetCurSel(), index == 2 ? 2 : 1) << index;
        EXPECT_EQ(d.options.filterIndex, index == 2 ? 2 : 1) << index;
        EXPECT_STREQ(d.form->currentPattern.Get(), index == 2 ? "*.png;*.jpg" : "*.txt");
    }
}

TEST(FileChooser, OkWithTypedTextsInSaveMode)
{
    sDialog d(true, "txt");
    const std::string D = d.tree.dir;
    ASSERT_EQ(d.Listed(), D);
    // Run from another folder: relative texts never mean it.
    char old[4096];
    ASSERT_TRUE(getcwd(old, sizeof old));
    ASSERT_EQ(0, chdir((D + "/cwd").c_str()));
    struct Case {
        std::string typed, chosen;
    } cases[] = {
        {"report", D + "/report.txt"},
        {"report.TXT", D + "/report.TXT.txt"},
        {"f.txt", D + "/f.txt"},
        {"sub/new", D + "/sub/new.txt"},
        {"missing/new", ""},
        {"cwdfile", D + "/cwdfile.txt"},
        {D + "/sub/abs", D + "/sub/abs.txt"},
        {D + "/missing/abs", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(d.Ok(c.typed), c.chosen) << c.typed;
    // A folder is listed and the field emptied; an empty field is kept.
    EXPECT_EQ(d.Ok("sub"), "");
    EXPECT_EQ(d.Listed(), D + "/sub");
    EXPECT_STREQ(d.form->nameField.GetText(), "");
    EXPECT_EQ(d.Ok(""), "");
    EXPECT_TRUE(d.window.endModal.empty());
    // A wildcard becomes the pattern and shows as a custom filter.
    EXPECT_EQ(d.Ok("*.png;*.jpg"), "");
    EXPECT_STREQ(d.form->currentPattern.Get(), "*.png;*.jpg");
    EXPECT_STREQ(d.form->filterBox.GetText(), "Custom (*.png;*.jpg)");
    // The places listed: only absolute texts count.
    d.Click(d.form->topBar.FindButton(kFileChoosePlaces));
    ASSERT_EQ(d.Listed(), "(places)");
    EXPECT_EQ(d.Ok("f.txt"), "");
    EXPECT_EQ(d.Ok(D + "/f.txt"), D + "/f.txt");
    EXPECT_EQ(d.Ok(D + "/sub/x"), D + "/sub/x.txt");
    ASSERT_EQ(0, chdir(old));
}

TEST(FileChooser, OkWithTypedTextsInOpenModeAndAnExtraPanel)
{
    sDialog d(false);
    const std::string D = d.tree.dir;
    char old[4096];
    ASSERT_TRUE(getcwd(old, sizeof old));
    ASSERT_EQ(0, chdir((D + "/cwd").c_str()));
    EXPECT_EQ(d.Ok("f.txt"), D + "/f.txt");
    EXPECT_EQ(d.Ok("new"), "");
    EXPECT_EQ(d.Ok("cwdfile"), "");
    EXPECT_EQ(d.Ok(D + "/cwd/cwdfile"), D + "/cwd/cwdfile");
    ASSERT_EQ(0, chdir(old));
    // A panel that refuses keeps the dialog open.
    cPanel panel;
    panel.valid = false;
    d.options.extraPanel = &panel;
    EXPECT_EQ(d.Ok("f.txt"), "");
    EXPECT_STREQ(d.options.name.Get(), (D + "/f.txt").c_str());
    d.options.extraPanel = nullptr;
}
