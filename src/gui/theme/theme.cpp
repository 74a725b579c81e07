/*
 * Copies a set of tables into a theme object and serves metrics, colours and images from that
 * copy, with the index checked on the way in. One process-wide pointer, g_current, holds the
 * current theme: Current fills it on demand, Replace refills it in place and ReleaseCurrent
 * empties it. An image slot holds either a picture with pixels or, at 1 x 1, may live by its
 * colour word alone, and the image methods treat the two forms differently.
 */
#include "theme.h"

#include <string.h>

namespace {

#include "../../../resources/theme/builtin_theme.inc"

const sThemeTables kBuiltinTables = {kBuiltinMetrics, kBuiltinColours, kBuiltinImages};

cUXTheme* g_current = 0;

} // namespace

cUXTheme::cUXTheme(const sThemeTables* tables)
{
    // One missing table counts as no tables at all, so a theme is never half filled. With every
    // range then 0 to 0, SetMetric accepts no value but 0.
    if (!tables || !tables->metrics || !tables->colours || !tables->images) {
        memset(metrics, 0, sizeof metrics);
        memset(colours, 0, sizeof colours);
        for (u32 i = 0; i < kThemeImageCount; ++i) {
            images[i].width = 0;
            images[i].height = 0;
            images[i].colour = 0xFFFFFFFFu;
        }
        return;
    }
    memcpy(metrics, tables->metrics, sizeof metrics);
    memcpy(colours, tables->colours, sizeof colours);
    for (u32 i = 0; i < kThemeImageCount; ++i) {
        const sThemeImageSource& src = tables->images[i];
        sThemeImageSlot& slot = images[i];
        slot.width = src.width;
        slot.height = src.height;
        slot.colour = src.colour;
        // SetPixels takes signed sizes, so a width of 0x80000000 would turn negative; such a slot
        // keeps its size and colour but gets no picture.
        if (src.pixels && src.width <= 0x7FFFFFFF && src.height <= 0x7FFFFFFF)
            slot.picture.SetPixels(src.pixels, (i32)src.width, (i32)src.height, true);
    }
}

cUXTheme::~cUXTheme() {}

const sThemeTables& cUXTheme::BuiltinTables()
{
    return kBuiltinTables;
}

cUXTheme* cUXTheme::Current()
{
    // A failed allocation leaves the pointer null: the answer is null and the next call tries
    // again.
    if (!g_current)
        g_current = new (std::nothrow) cUXTheme(&kBuiltinTables);
    return g_current;
}

// The swap leaves this theme's old pixels in other, while sizes and colours are copied one way, so
// other is a mixture afterwards and fit only for deletion.
void cUXTheme::TakeContents(cUXTheme& other)
{
    memcpy(metrics, other.metrics, sizeof metrics);
    memcpy(colours, other.colours, sizeof colours);
    for (u32 i = 0; i < kThemeImageCount; ++i) {
        images[i].width = other.images[i].width;
        images[i].height = other.images[i].height;
        images[i].colour = other.images[i].colour;
        images[i].picture.Swap(other.images[i].picture);
    }
}

bool cUXTheme::Replace(const sThemeTables& tables)
{
    cUXTheme* fresh = new (std::nothrow) cUXTheme(&tables);
    if (!fresh)
        return false;
    if (!g_current) {
        g_current = fresh;
        return true;
    }
    // The pictures handed out by the current theme are borrowed by image
    // lists and controls: they keep their addresses and get the new pixels;
    // the old pixels leave with the temporary object.
    g_current->TakeContents(*fresh);
    delete fresh;
    return true;
}

// Pictures borrowed from the theme die here. A later Current starts from the built-in tables
// again, not from those last given to Replace.
void cUXTheme::ReleaseCurrent()
{
    delete g_current;
    g_current = 0;
}

u32 cUXTheme::GetMetric(u32 row, i32 column) const
{
    if (row >= kThemeMetricCount)
        return 0;
    switch (column) {
    case 0:
        // A negative metric comes back as its 32-bit pattern, -1 as 0xFFFFFFFF, and the caller
        // casts it back to i32.
        return (u32)metrics[row].value;
    case 1:
        return (u32)metrics[row].minimum;
    case 2:
        return (u32)metrics[row].maximum;
    }
    return 0;
}

bool cUXTheme::SetMetric(u32 row, i32 value)
{
    if (row >= kThemeMetricCount || value < metrics[row].minimum || value > metrics[row].maximum)
        return false;
    metrics[row].value = value;
    return true;
}

u32 cUXTheme::GetColour(u32 index) const
{
    return index < kThemeColourCount ? colours[index] : 0;
}

bool cUXTheme::SetColour(u32 index, u32 colour)
{
    if (index >= kThemeColourCount)
        return false;
    colours[index] = colour;
    return true;
}

// A slot that SetImage reduced to its colour has no picture and answers null here; GetImagePixels
// still serves it.
cPicture* cUXTheme::GetImage(u32 index)
{
    if (index >= kThemeImageCount || !images[index].picture.GetPixels())
        return 0;
    return &images[index].picture;
}

const u32* cUXTheme::GetImagePixels(u32 index, u32 size[2]) const
{
    if (index >= kThemeImageCount)
        return 0;
    const sThemeImageSlot& slot = images[index];
    if (size) {
        size[0] = slot.width;
        size[1] = slot.height;
    }
    if (slot.width == 1 && slot.height == 1)
        return &slot.colour;
    return slot.picture.GetPixels();
}

bool cUXTheme::SetImage(u32 index, const u32* pixels, u32 w, u32 h, bool bottomUp)
{
    if (!pixels || !w || !h || index >= kThemeImageCount)
        return false;
    sThemeImageSlot& slot = images[index];
    if (w == 1 && h == 1) {
        slot.width = 1;
        slot.height = 1;
        slot.colour = pixels[0];
        // The former picture goes, or GetImage would keep answering with the old image.
        slot.picture.Free();
        return true;
    }
    if (w > 0x7FFFFFFF || h > 0x7FFFFFFF)
        return false;
    slot.width = w;
    slot.height = h;
    slot.colour = pixels[0];
    return slot.picture.SetPixels(pixels, (i32)w, (i32)h, bottomUp);
}
