// cUXTheme: the toolkit's one look, 25 size metrics, 76 colours and 160
// images, which every control reads by index from the current theme. The
// current theme is built from the built-in tables on first use; a program
// installs its own tables with Replace. Colours are 0x00BBGGRR (red in the
// low byte); image pixels 0xAARRGGBB.
#ifndef KV_GUI_THEME_THEME_H
#define KV_GUI_THEME_THEME_H

#include "gui/picture/picture.h"

enum : u32 {
    kThemeMetricCount = 25,
    kThemeColourCount = 76,
    kThemeImageCount = 160,
};

struct sThemeMetricRow {
    i32 value;
    i32 minimum;
    i32 maximum;
};

// One image of the source tables: pixels are width x height 0xAARRGGBB,
// bottom row first, or null for a slot that lives by its colour alone.
struct sThemeImageSource {
    u32 width;
    u32 height;
    u32 colour;
    const u32* pixels;
};

struct sThemeTables {
    const sThemeMetricRow* metrics;  // kThemeMetricCount rows
    const u32* colours;              // kThemeColourCount colours
    const sThemeImageSource* images; // kThemeImageCount images
};

struct sThemeImageSlot {
    u32 width;
    u32 height;
    // From the source table, or the first pixel of SetImage; the whole
    // image of a 1 x 1 slot.
    u32 colour;
    cPicture picture;
};

class cUXTheme {
public:
    sThemeMetricRow metrics[kThemeMetricCount];
    u32 colours[kThemeColourCount];
    sThemeImageSlot images[kThemeImageCount];

    // Null tables: metrics and colours 0, every image 0 x 0 of colour
    // 0xFFFFFFFF without pixels.
    explicit cUXTheme(const sThemeTables* tables);
    virtual ~cUXTheme();

    cUXTheme(const cUXTheme&) = delete;
    cUXTheme& operator=(const cUXTheme&) = delete;

    // The current theme, built from the built-in tables on the first call.
    // Not safe to race with another first call.
    static cUXTheme* Current();
    // Makes a theme of these tables current. The current theme object and
    // its pictures stay where they are and take the new contents, so that
    // image lists and controls that borrowed its pictures keep valid
    // pointers (and show the new look); the old pixels are freed.
    static bool Replace(const sThemeTables& tables);
    // At exit: deletes the current theme.
    static void ReleaseCurrent();
    static const sThemeTables& BuiltinTables();

    // Column 0 value, 1 minimum, 2 maximum; 0 outside the table.
    u32 GetMetric(u32 row, i32 column) const;
    // False when the row is outside the table or the value outside the
    // row's range.
    bool SetMetric(u32 row, i32 value);
    // 0 for an index past the table.
    u32 GetColour(u32 index) const;
    bool SetColour(u32 index, u32 colour);
    // The slot's picture when it has pixels (the theme owns it), else null.
    cPicture* GetImage(u32 index);
    // size = {width, height}; the colour word of a 1 x 1 slot, else the
    // picture's pixels (null without).
    const u32* GetImagePixels(u32 index, u32 size[2]) const;
    // Pixels bottom row first when bottomUp. A 1 x 1 block keeps only its
    // colour.
    bool SetImage(u32 index, const u32* pixels, u32 w, u32 h, bool bottomUp);

private:
    void TakeContents(cUXTheme& other);
};

#endif
