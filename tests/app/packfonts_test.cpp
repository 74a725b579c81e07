// Every text of the application's and the toolkit's language packs, and
// every language's own name, drawn in the interface's font of its language
// (the families chosen from the fonts installed here, fonts-noto-cjk and
// fonts-droid-fallback among them): no character comes out as the missing
// glyph, neither by glyph number nor by its pixels, which are compared with
// the box the font draws for a character no family has.
#include "app/applang.h"
#include "fonts/cnvfont.h"
#include "gui/fonts/fontadaptor.h"
#include "gui/fonts/uifonts.h"
#include "gui/lang/langpack.h"
#include "gui/lang/langswitch.h"
#include "gui/lang/stringtable.h"
#include "gui/lang/uxallang.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

namespace {

const char* const kNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
const char* const kDroid = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";

// The UTF-16 units of every text of a store.
void Units(const sStringStore& store, std::set<u16>& out)
{
    for (auto* n = store.tables.First(); n; n = tStringTables::Next(n))
        for (i64 i = 0; i < n->value.count; ++i)
            if (const char* text = n->value.Get(i)) {
                _guardchar<wchar16> w;
                Utf8ToWide(text, -1, w);
                for (const wchar16* p = w.text; p && *p; ++p)
                    out.insert(*p);
            }
}

// The font's drawing of one text in a 64 x 64 target.
std::vector<u8> Drawn(cCnvFont* font, const u16* text)
{
    std::vector<u8> px(64 * 64, 0);
    cRasterDrawTarget8 t(px.data(), 64, 64, nullptr);
    const float flip[6] = {1, 0, 0, -1, 0, 0};
    font->DrawText(&t, text, -1, 255, 255, 4, -44, 0, 0, kPixelFormat8, true, true, flip);
    return px;
}

// Units that draw nothing of their own.
bool Invisible(u16 c)
{
    return c < 0x20 || c == 0x20 || c == 0xA0 || c == 0x3000 || (c >= 0x200B && c <= 0x200F) || c == 0xFEFF;
}

} // namespace

TEST(PackFonts, EveryTextDrawsWithoutMissingGlyphs)
{
    if (access(kNotoCjk, R_OK) != 0 || access(kDroid, R_OK) != 0)
        GTEST_SKIP() << "fonts-noto-cjk or fonts-droid-fallback is not installed";
    std::set<u16> names;
    for (i32 id = 0; id <= 12; ++id)
        if (const char* name = GetLanguageName(id)) {
            _guardchar<wchar16> w;
            Utf8ToWide(name, -1, w);
            for (const wchar16* p = w.text; p && *p; ++p)
                names.insert(*p);
        }
    ASSERT_GT(names.size(), 30u);
    for (u32 row = 0; row < cRIVIVLang::RowCount(); ++row) {
        const u32 id = cRIVIVLang::Rows()[row].id;
        sStringStore app, toolkit;
        ASSERT_TRUE(LoadLangContainer(cRIVIVLang::Rows()[row].container, (u32)cRIVIVLang::Rows()[row].size, &app));
        ASSERT_TRUE(LoadLangContainer(GetLangPackData(id, cUXALLang::Rows(), cUXALLang::RowCount()),
                                      (u32)GetLangPackSize(id, cUXALLang::Rows(), cUXALLang::RowCount()), &toolkit));
        std::set<u16> units = names;
        Units(app, units);
        Units(toolkit, units);
        SetLanguage(id);
        const char* family = SelectUIFontFamily(nullptr);
        ASSERT_TRUE(family) << "language " << id;
        for (bool bold : {false, true}) {
            cCnvUXFontObject* ui = dynamic_cast<cCnvUXFontObject*>(FindOrCreateFont(6, 14, family, bold, false, false));
            ASSERT_TRUE(ui && ui->engineFont) << "language " << id << ", family " << family;
            cCnvFontObject* font = dynamic_cast<cCnvFontObject*>(ui->engineFont);
            ASSERT_TRUE(font);
            // No family has an unassigned code point: the box.
            const u16 unassigned[] = {0x0378, 0};
            const std::vector<u8> box = Drawn(font, unassigned);
            int boxInk = 0;
            for (u8 v : box)
                boxInk += v > 0;
            int missing = 0, boxes = 0;
            std::string which;
            for (u16 c : units) {
                if (Invisible(c))
                    continue;
                const u16 one[] = {c, 0};
                _typebuf<u16> glyphs;
                _typebuf<cCnvFontObject::sRun> runs;
                ASSERT_TRUE(font->MapRuns(one, -1, glyphs, runs));
                if (glyphs.data[0] == 0) {
                    ++missing;
                    char hex[16];
                    snprintf(hex, sizeof hex, " U+%04X", c);
                    which += hex;
                }
                if (boxInk && Drawn(font, one) == box)
                    ++boxes;
            }
            EXPECT_EQ(missing, 0) << "language " << id << " in " << family << (bold ? " bold" : "") << ":" << which;
            EXPECT_EQ(boxes, 0) << "language " << id << " in " << family << (bold ? " bold" : "");
        }
    }
    SetLanguage(0);
    SelectUIFontFamily(nullptr);
}
