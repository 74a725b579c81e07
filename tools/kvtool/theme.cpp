// kvtool theme: the built-in theme's metrics, colours and image sizes.
#include "command.h"

#include "gui/theme/theme.h"

#include <cstdio>

namespace {

// Prints the metrics, colours and image sizes of the current theme, one line each with its index
// first, and gives the theme back with ReleaseCurrent after the last read.
int RunTheme(const std::vector<std::string>& args)
{
    if (args.size() != 1 || args[0] != "dump")
        return kvUsage("theme");
    cUXTheme* theme = cUXTheme::Current();
    if (!theme)
        return kvFail("no theme");
    for (u32 i = 0; i < kThemeMetricCount; ++i)
        printf("metric %u %d %d %d\n", i, (i32)theme->GetMetric(i, 0), (i32)theme->GetMetric(i, 1),
               (i32)theme->GetMetric(i, 2));
    for (u32 i = 0; i < kThemeColourCount; ++i)
        printf("colour %u 0x%08X\n", i, theme->GetColour(i));
    for (u32 i = 0; i < kThemeImageCount; ++i) {
        // Zeroed first, so an image for which no size is stored prints as 0x0.
        u32 size[2] = {0, 0};
        theme->GetImagePixels(i, size);
        printf("image %u %ux%u\n", i, size[0], size[1]);
    }
    cUXTheme::ReleaseCurrent();
    return 0;
}

kvCommand themeCommand("theme", "theme dump", RunTheme);

} // namespace
