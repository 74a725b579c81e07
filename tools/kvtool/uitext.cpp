// kvtool uitext: text drawn through the GUI font adaptor, as the canvases
// draw it, into a fresh picture written as PAM.
#include "command.h"
#include "pam.h"

#include "gui/fonts/fontadaptor.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Accepts a whole decimal number from 1 to 1000 and writes out only on success. For "12x", strtol
// stops at the x, so *end is not the terminator and the text is refused.
bool ParseSide(const std::string& s, i32& out)
{
    char* end = nullptr;
    long v = strtol(s.c_str(), &end, 10);
    if (s.empty() || *end || v < 1 || v > 1000)
        return false;
    out = (i32)v;
    return true;
}

// The arguments start with FAMILY, without the command name. Six of them are valid only with
// "bold" at index 3.
int RunUiText(const std::vector<std::string>& args)
{
    if (args.size() != 5 && args.size() != 6)
        return kvUsage("uitext");
    const bool bold = args.size() == 6;
    if (bold && args[3] != "bold")
        return kvUsage("uitext");
    i32 w, h;
    if (!ParseSide(args[1], w) || !ParseSide(args[2], h))
        return kvFail("WIDTH and HEIGHT are 1 to 1000");
    const char* family = args[0] == "default" ? GetDefaultFontFamily() : args[0].c_str();
    if (!family)
        return kvFail("no interface font is available");
    // The cast gives null both for a failed lookup and for a font of another class, so one check
    // covers the two.
    cCnvUXFontObject* font = dynamic_cast<cCnvUXFontObject*>(FindOrCreateFont(w, h, family, bold, false, false));
    if (!font)
        return kvFail(std::string("font family not available: ") + family);
    _guardchar<wchar16> text;
    // The text is counted from the end, because "bold" moves it from index 3 to index 4.
    Utf8ToWide(args[args.size() - 2].c_str(), -1, text);
    if (!text.text || !text.text[0])
        return kvFail("empty text");
    i32 size[2];
    if (!font->TextExtentW(nullptr, text.text, -1, size))
        return kvFail("the text cannot be measured");
    cPicture pict;
    // Black on white, rows from the top as a file wants them.
    if (!font->DrawText(pict, 0x000000, 0xFFFFFF, text.text, -1, true))
        return kvFail("the text cannot be drawn");
    if (!kvWritePam(args.back(), pict))
        return kvFail("cannot write " + args.back());
    printf("%d %d\n", size[0], size[1]);
    return 0;
}

kvCommand uitextCommand("uitext", "uitext FAMILY|default WIDTH HEIGHT [bold] TEXT OUT.pam", RunUiText);

} // namespace
