// Forms: the client panel inside the frame and following its size, the
// frame pieces and their fallbacks, transparent children over the frame,
// Escape and Enter, and the relayout action.
#include "recordcanvas.h"
#include "widgets/form.h"
#include "widgettest.h"

#include "gui/theme/theme.h"

#include <gtest/gtest.h>

namespace {

class cTestForm : public cCustomForm {
public:
    std::vector<std::string> log;
    bool layoutResult = true;
    bool cancelResult = true;
    bool okResult = true;
    bool OnLayout() override
    {
        log.push_back("layout");
        return layoutResult;
    }
    bool OnCancel() override
    {
        log.push_back("cancel");
        return cancelResult;
    }
    bool OnOK() override
    {
        log.push_back("ok");
        return okResult;
    }
    void OnKey(u32 key, bool, bool, bool) override { log.push_back("key " + std::to_string(key)); }
};

struct sForm {
    cFakeFont font;
    cFakeWindow window;
    cTestForm form;
    explicit sForm(i32 w = 300, i32 h = 200)
    {
        window.font = &font;
        form.AttachWindow(&window, 0, 0, w, h);
        form.OnCreated();
    }
    ~sForm() { form.window = nullptr; }
};

cUXTheme* Theme()
{
    return cUXTheme::Current();
}

} // namespace

TEST(Form, ClientPanelSitsInsideTheFrameAndFollowsTheSize)
{
    sForm f;
    const i32 top = (i32)Theme()->GetMetric(0, 0), side = (i32)Theme()->GetMetric(1, 0),
              bottom = (i32)Theme()->GetMetric(2, 0);
    cPanelChild* p = f.form.GetClientPanel();
    EXPECT_EQ(p->rect[0], side);
    EXPECT_EQ(p->rect[1], top);
    EXPECT_EQ(p->rect[2], 300 - 2 * side);
    EXPECT_EQ(p->rect[3], 200 - top - bottom);
    EXPECT_EQ(p->background, Theme()->GetColour(0));
    f.window.invalidated.clear();
    f.form.Resize(400, 260, false);
    EXPECT_EQ(p->rect[2], 400 - 2 * side);
    EXPECT_EQ(p->rect[3], 260 - top - bottom);
    // The whole form repaints on a resize.
    ASSERT_FALSE(f.window.invalidated.empty());
    EXPECT_TRUE(f.window.invalidated.back().whole);
}

TEST(Form, RelayoutActionReachesOnLayoutOnceCreated)
{
    sForm f;
    f.window.Pump(&f.form);
    EXPECT_EQ(f.form.log, (std::vector<std::string>{"layout"}));
    // Unhandled, the action travels on and is dropped at the root.
    sForm g;
    g.form.layoutResult = false;
    g.window.Pump(&g.form);
    EXPECT_EQ(g.form.log, (std::vector<std::string>{"layout"}));
}

TEST(Form, EscapeAndEnterReachTheHooksWithoutModifiers)
{
    sForm f;
    f.form.SetFocus(&f.form);
    f.form.DispatchKeyDown(kKeyEscape, false, false, false);
    f.form.DispatchKeyDown(kKeyEnter, false, false, false);
    f.form.DispatchKeyDown(kKeyEnter, true, false, false);
    EXPECT_EQ(f.form.log, (std::vector<std::string>{"cancel", "ok", "key 397"}));
    // Hooks that decline let the key reach the focused element.
    f.form.log.clear();
    f.form.cancelResult = false;
    f.form.DispatchKeyDown(kKeyEscape, false, false, false);
    EXPECT_EQ(f.form.log, (std::vector<std::string>{"cancel", "key 283"}));
}

TEST(Form, FramePiecesAtTheirPlaces)
{
    sForm f(300, 200);
    cRecordCanvas canvas(300, 200);
    f.form.PaintFrame(&canvas, 0, 0);
    cUXTheme* t = Theme();
    auto w = [&](u32 i) { return (i32)t->GetImage(i)->GetWidth(); };
    auto h = [&](u32 i) { return (i32)t->GetImage(i)->GetHeight(); };
    std::vector<std::string> pics = canvas.Calls("picture");
    std::vector<std::string> blends = canvas.Calls("blend");
    pics.insert(pics.end(), blends.begin(), blends.end());
    auto has = [&](const std::string& s) { return std::find(pics.begin(), pics.end(), s) != pics.end(); };
    auto at = [](const char* kind, i32 x, i32 y, i32 pw, i32 ph) {
        return std::string(kind) + " " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(pw) + " " +
               std::to_string(ph);
    };
    // Every piece is put as it is (the rounded corners laid over the band
    // colour first): the frame never reads the window back.
    EXPECT_TRUE(blends.empty());
    EXPECT_TRUE(has(at("picture", 0, 0, w(0), h(0))));
    EXPECT_TRUE(has(at("picture", 300 - w(2), 0, w(2), h(2))));
    EXPECT_EQ(canvas.Pixel(0, 0), cUXTheme::Current()->GetColour(1));
    EXPECT_TRUE(has(at("picture", 0, 200 - h(5), w(5), h(5))));
    EXPECT_TRUE(has(at("picture", 300 - w(7), 200 - h(7), w(7), h(7))));
    EXPECT_EQ(pics.size(), 4u);
    // The edges one pixel across are stretched as fills of their rows or
    // columns: each pixel of the band shows the piece's pixel.
    auto bgr = [&](u32 i, u32 x, u32 y) {
        u32 argb = t->GetImage(i)->GetPixels()[y * t->GetImage(i)->GetWidth() + x];
        return ((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16);
    };
    for (u32 y = 0; y < (u32)h(1); y += 7)
        EXPECT_EQ(canvas.Pixel(150, (i32)y), bgr(1, 0, y)) << y;
    for (u32 y = 0; y < (u32)h(6); y += 9)
        EXPECT_EQ(canvas.Pixel(150, 200 - h(6) + (i32)y), bgr(6, 0, y)) << y;
    for (u32 x = 0; x < (u32)w(3); ++x)
        EXPECT_EQ(canvas.Pixel((i32)x, 100), bgr(3, x, 0)) << x;
    for (u32 x = 0; x < (u32)w(4); ++x)
        EXPECT_EQ(canvas.Pixel(300 - w(4) + (i32)x, 100), bgr(4, x, 0)) << x;
    // The flags leave bands out.
    cRecordCanvas bare(300, 200);
    f.form.SetFrameFlags(kFrameNoTop | kFrameNoLeft | kFrameNoRight, true);
    f.form.PaintFrame(&bare, 0, 0);
    EXPECT_TRUE(bare.Log().empty());
}

TEST(Form, MissingPiecesFallBackToTheBandColours)
{
    // A theme without images: every band is filled with its colour.
    static u32 colours[kThemeColourCount];
    static sThemeMetricRow metrics[kThemeMetricCount];
    static sThemeImageSource images[kThemeImageCount];
    const sThemeTables& builtin = cUXTheme::BuiltinTables();
    for (u32 i = 0; i < kThemeColourCount; ++i)
        colours[i] = builtin.colours[i];
    for (u32 i = 0; i < kThemeMetricCount; ++i)
        metrics[i] = builtin.metrics[i];
    for (u32 i = 0; i < kThemeImageCount; ++i)
        images[i] = sThemeImageSource{0, 0, 0xFFFFFFFF, nullptr};
    colours[1] = 0x0000AA;
    colours[2] = 0x00AA00;
    colours[3] = 0xAA0000;
    sThemeTables plain{metrics, colours, images};
    ASSERT_TRUE(cUXTheme::Replace(plain));
    {
        sForm f(100, 100);
        cRecordCanvas canvas(100, 100, 0x123456);
        f.form.PaintFrame(&canvas, 0, 0);
        EXPECT_EQ(canvas.Pixel(50, 5), 0x0000AAu);  // top band
        EXPECT_EQ(canvas.Pixel(50, 95), 0x00AA00u); // bottom band
        EXPECT_EQ(canvas.Pixel(2, 50), 0xAA0000u);  // left band
        EXPECT_EQ(canvas.Pixel(97, 50), 0xAA0000u); // right band
        EXPECT_EQ(canvas.Pixel(50, 50), 0x123456u); // the inside is the panel's
    }
    ASSERT_TRUE(cUXTheme::Replace(cUXTheme::BuiltinTables()));
}

TEST(Form, TransparentChildShowsTheFrameUnderIt)
{
    sForm f(200, 100);
    cChildElement clear;
    f.form.AttachChild(&clear, 0, 0, 50, 20, 0);
    clear.SetTransparent(true);
    cRecordCanvas whole(200, 100), part(200, 100);
    f.form.PaintFrame(&whole, 0, 0);
    i32 r[4] = {0, 0, 50, 20};
    clear.rect[0] = 10;
    clear.rect[1] = 3;
    clear.TryPaintBackground(&part, r);
    for (i32 y = 0; y < 20; y += 3)
        for (i32 x = 0; x < 50; x += 7)
            ASSERT_EQ(part.Pixel(x, y), whole.Pixel(x + 10, y + 3)) << x << "," << y;
    f.form.RemoveChild(&clear);
}
