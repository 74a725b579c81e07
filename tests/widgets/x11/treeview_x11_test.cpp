// The tree view in a real window under XTest input: a click on an expand
// box opens the folder and selects its row, the arrow keys and '-' move
// and collapse from the keyboard, and a click on a neighbour leaves the
// current row painted in the inactive-selection colour. With
// KV_SHOT_DIR set, the window is saved there as treeview.png.
// GoogleTest before the X headers, whose macros clash with its names.
#include <gtest/gtest.h>
#include "xfixture.h"

#include "gui/theme/theme.h"
#include "gui/x/xpixels.h"
#include "widgets/button.h"
#include "widgets/form.h"
#include "widgets/views/treeview.h"

#include <X11/keysym.h>

#include <cstdlib>

using namespace kvx;

namespace {

typedef cTreeViewChild::cTreeViewItem tItem;

class cTreeForm : public cCustomForm {
public:
    cLog* log;
    cTreeViewChild tree;
    cButtonChild other;
    tItem* items[6] = {};
    int paints = 0;

    explicit cTreeForm(cLog* l) : log(l) {}
    tItem* Add(tItem* owner, const char* str, u8 collapsed)
    {
        tItem* i = new tItem;
        i->text.Assign(str);
        i->collapsed = collapsed;
        tree.InsertItem(owner, i, nullptr);
        return i;
    }
    void OnCreate() override
    {
        cCustomForm::OnCreate();
        Init();
        cPanelChild* p = GetClientPanel();
        p->AddChild(&tree, 10, 10, 200, 160);
        p->AddChild(&other, 220, 10, 70, 26);
        other.SetCaption("Other");
        items[0] = Add(nullptr, "Computer", 0);
        items[1] = Add(items[0], "home", 1);
        items[2] = Add(items[1], "documents", 0);
        items[3] = Add(items[1], "music", 0);
        items[4] = Add(items[0], "media", 0);
        items[5] = Add(nullptr, "network", 0);
    }
    void Paint(cCanvas* canvas) override
    {
        cCustomForm::Paint(canvas);
        ++paints;
    }
    bool HandleAction(cChildElement* sender, cChildAction* a) override
    {
        if (sender == &tree && a->code >= kTreeItemActivated && a->code <= kTreeItemToggled) {
            tItem* item = static_cast<cTreeViewChild::cTreeItemAction*>(a)->item;
            log->Add(std::to_string(a->code) + " " + (item && item->text.Get() ? item->text.Get() : "?"));
            return true;
        }
        return cCustomForm::HandleAction(sender, a);
    }
};

struct sTreeWindow {
    cLog log;
    cXTranslator translator;
    cTreeForm* form;
    i32 x = 40, y = 60;
    sTreeWindow() : form(new cTreeForm(&log))
    {
        Maker();
        translator.CreateTopLevel(nullptr, "tree", 300, 190, form, false, x, y);
        PumpUntil([&] { return form->paints > 0; });
        Settle();
    }
    void ClickAt(cChildElement* e, i32 dx, i32 dy)
    {
        i32 r[4];
        form->GetDescendantRect(e, r);
        FakeMotion(x + r[0] + dx, y + r[1] + dy);
        Settle();
        FakeButton(1, true);
        FakeButton(1, false);
        Settle();
    }
    u32 Pixel(i32 px, i32 py)
    {
        XImage* image = XGetImage(Gui(), translator.window, px, py, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return 0xDEADBEEF;
        cPicture p;
        bool ok = XImageToPixels(*GetScreenPixelFormat(), image, p);
        XDestroyImage(image);
        return ok ? p.GetPixels()[0] & 0xFFFFFF : 0xDEADBEEF;
    }
    // The window's pixel at a row's right end, where no text is drawn.
    u32 RowBackground(tItem* item)
    {
        i32 r[4];
        form->GetDescendantRect(item->row, r);
        return Pixel(r[0] + r[2] - 2, r[1] + r[3] / 2);
    }
    void Shot(const char* name)
    {
        const char* dir = getenv("KV_SHOT_DIR");
        if (!dir)
            return;
        std::string cmd = "xwd -silent -id " + std::to_string(translator.window) +
                          " | convert-im6.q16 xwd:- png:" + dir + "/" + name;
        if (system(cmd.c_str()) != 0)
            ADD_FAILURE() << cmd;
    }
};

u32 Shown(u32 colour)
{
    const sXPixelFormat& f = *GetScreenPixelFormat();
    unsigned long pixel = ColourToPixel(f, colour);
    if (!f.trueColour)
        return f.palette[pixel & 0xFF];
    u32 r = f.decode[0][(pixel & f.mask[0]) >> f.shift[0]];
    u32 g = f.decode[1][(pixel & f.mask[1]) >> f.shift[1]];
    u32 b = f.decode[2][(pixel & f.mask[2]) >> f.shift[2]];
    return r << 16 | g << 8 | b;
}

} // namespace

TEST(TreeViewX, BoxClickKeysAndInactiveSelection)
{
    if (!Gui())
        GTEST_SKIP() << "no X display";
    sTreeWindow w;
    tItem** it = w.form->items;
    ASSERT_FALSE(it[2]->row->IsVisible());
    // The box of the collapsed "home" opens it and selects its row.
    w.ClickAt(it[1]->box, 8, 7);
    ASSERT_TRUE(PumpUntil([&] { return w.log.Has("10 home") && it[1]->row->HasFocus(); }));
    EXPECT_TRUE(it[2]->row->IsVisible());
    EXPECT_EQ(it[1], w.form->tree.GetCurrentItem());
    // Down twice: documents, music; Left back to home; '-' collapses it.
    FocusWindow(w.translator.window);
    Settle();
    TapKey(XK_Down);
    ASSERT_TRUE(PumpUntil([&] { return w.log.Has("8 documents"); }));
    TapKey(XK_Down);
    ASSERT_TRUE(PumpUntil([&] { return w.log.Has("8 music"); }));
    TapKey(XK_Left);
    ASSERT_TRUE(PumpUntil([&] { return w.form->tree.GetCurrentItem() == it[1]; }));
    w.log.Clear();
    TapKey(XK_minus);
    ASSERT_TRUE(PumpUntil([&] { return w.log.Has("10 home"); }));
    EXPECT_FALSE(it[3]->row->IsVisible());
    TapKey(XK_Down);
    ASSERT_TRUE(PumpUntil([&] { return w.log.Has("8 media"); }));
    TapKey(XK_Return);
    ASSERT_TRUE(PumpUntil([&] { return w.log.Has("7 media"); }));
    PumpFor(100);
    EXPECT_EQ(Shown(cUXTheme::Current()->GetColour(16)), w.RowBackground(it[4]));
    // Focus elsewhere: media keeps the inactive-selection background.
    w.ClickAt(&w.form->other, 20, 10);
    ASSERT_TRUE(PumpUntil([&] { return w.form->other.HasFocus(); }));
    PumpFor(150);
    EXPECT_EQ(Shown(cUXTheme::Current()->GetColour(18)), w.RowBackground(it[4]));
    EXPECT_EQ(Shown(cUXTheme::Current()->GetColour(14)), w.RowBackground(it[5]));
    w.Shot("treeview.png");
}
