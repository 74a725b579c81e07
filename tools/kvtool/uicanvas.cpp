// kvtool ui canvas: paints a script of canvas calls into a probe window
// (or, with --offscreen, into an off-screen canvas copied to the window),
// so that screenshots show what the X canvases draw. The script format is
// described in tools/kvtool/ui.md.
#include "ui.h"

#include "command.h"
#include "gui/fonts/uifonts.h"
#include "gui/picture/picture.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace {

// One line of the script after parsing. ParseScript fixes how many numbers and words each op has,
// and Play indexes them without checking, so a change to an op has to be made in both.
struct Command {
    std::string op;
    // Numbers in the order they stand on the line: coordinates first, then sizes, colours or
    // widths.
    std::vector<long> n;
    // Options. For "font" the first word is the family, and for "clip" it is the mode; Play reads
    // both by index 0.
    std::vector<std::string> words;
    std::string text;
    // Shared, so that copying a Command into the list does not copy the pixels.
    std::shared_ptr<cPicture> picture;
};

// Base 0 lets the prefix choose: "0xFF" is 255 and "010" is octal, thus 8. The whole word has to
// be used up, so "12px" and an empty string are refused.
bool Number(const std::string& s, long& out)
{
    char* end = nullptr;
    out = strtol(s.c_str(), &end, 0);
    return !s.empty() && !*end;
}

// 8-bit P6 or P7 (RGB or RGB_ALPHA) into a picture, rows top first.
bool ReadPam(const std::string& path, cPicture& pic, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::string magic;
    in >> magic;
    // These stay 0 for any other magic or for a header that lacks a field, and the range check
    // below then refuses the file.
    long w = 0, h = 0, depth = 0, maxval = 0;
    if (magic == "P6") {
        in >> w >> h >> maxval;
        depth = 3;
        // Eats the single white-space byte after maxval. Skipping more could swallow pixel bytes
        // that happen to look like spaces.
        in.get();
    } else if (magic == "P7") {
        std::string key;
        // Header lines are read as pairs of key and value. Keys that are not needed, such as
        // TUPLTYPE, have their value read and dropped.
        while (in >> key && key != "ENDHDR") {
            std::string value;
            in >> value;
            if (key == "WIDTH")
                w = atol(value.c_str());
            else if (key == "HEIGHT")
                h = atol(value.c_str());
            else if (key == "DEPTH")
                depth = atol(value.c_str());
            else if (key == "MAXVAL")
                maxval = atol(value.c_str());
        }
        // Takes the newline after ENDHDR, so the next byte read is the first pixel.
        in.get();
    }
    // The limits also keep the size product small: 8192 * 8192 * 4 is 268435456, which fits even a
    // 32-bit long.
    if (w < 1 || h < 1 || w > 8192 || h > 8192 || maxval != 255 || (depth != 3 && depth != 4)) {
        error = path + ": not an 8-bit RGB or RGB_ALPHA netpbm picture";
        return false;
    }
    std::vector<unsigned char> bytes((size_t)(w * h * depth));
    if (!in.read((char*)bytes.data(), (std::streamsize)bytes.size())) {
        error = path + ": pixels end early";
        return false;
    }
    if (!pic.Resize((i32)w, (i32)h)) {
        error = "out of memory";
        return false;
    }
    for (long i = 0; i < w * h; ++i) {
        const unsigned char* p = &bytes[(size_t)(i * depth)];
        u32 a = depth == 4 ? p[3] : 255;
        // Packs a pixel as alpha, red, green, blue from the top byte down: opaque red becomes
        // 0xFFFF0000. Files with three channels get alpha 255.
        pic.GetPixels()[i] = a << 24 | (u32)p[0] << 16 | (u32)p[1] << 8 | p[2];
    }
    return true;
}

// Stops at the first bad line with an error naming file and line. Pictures are loaded here too, so
// painting never reads a file and a missing picture is reported before a window opens.
bool ParseScript(const std::string& path, std::vector<Command>& out, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        // Counted before blank lines and comments are skipped, so that messages give the line as
        // an editor shows it.
        ++lineNo;
        std::istringstream ls(line);
        Command c;
        if (!(ls >> c.op) || c.op[0] == '#')
            continue;
        std::string where = path + ":" + std::to_string(lineNo) + ": ";
        // Reads exactly count numbers onto the end of c.n and leaves the rest of the line for the
        // caller. A missing or malformed number gives false.
        auto numbers = [&](size_t count) {
            for (size_t i = 0; i < count; ++i) {
                std::string t;
                long v;
                if (!(ls >> t) || !Number(t, v))
                    return false;
                c.n.push_back(v);
            }
            return true;
        };
        bool ok = true;
        if (c.op == "fill") {
            ok = numbers(6);
        } else if (c.op == "line") {
            ok = numbers(6);
        } else if (c.op == "picture") {
            std::string file;
            // The file name is a single word, so a path with spaces cannot be given.
            ok = numbers(2) && (ls >> file);
            std::string t;
            // After the file name, "blend" and a size may come in any order: "picture 10 20 a.pam
            // 64 32 blend" gives the numbers 10 20 64 32.
            while (ok && ls >> t) {
                long v;
                if (t == "blend")
                    c.words.push_back(t);
                else if (Number(t, v))
                    c.n.push_back(v);
                else
                    ok = false;
            }
            // Either the position alone or position and size; one extra number would leave a width
            // without a height.
            if (ok && c.n.size() != 2 && c.n.size() != 4)
                ok = false;
            if (ok) {
                c.picture = std::make_shared<cPicture>();
                // ReadPam has already set an error that names the picture file, so it is returned
                // without the script line.
                if (!ReadPam(file, *c.picture, error))
                    return false;
            }
        } else if (c.op == "font") {
            std::string family;
            ok = (ls >> family) && numbers(2);
            // Pushed before the style words, as Play expects the family at index 0.
            c.words.push_back(family);
            std::string t;
            while (ok && ls >> t) {
                if (t == "bold" || t == "italic" || t == "underline")
                    c.words.push_back(t);
                else
                    ok = false;
            }
        } else if (c.op == "text") {
            ok = numbers(3);
            std::string rest;
            std::getline(ls, rest);
            // Blanks between the colour and the text are dropped, while those inside and after the
            // text are kept.
            size_t at = rest.find_first_not_of(' ');
            rest = at == std::string::npos ? "" : rest.substr(at);
            // The 12 characters include the blank, so a line whose whole text is "transparent"
            // draws that word instead of setting the option.
            if (rest.compare(0, 12, "transparent ") == 0) {
                c.words.push_back("transparent");
                rest = rest.substr(12);
            }
            c.text = rest;
            ok = ok && !rest.empty();
        } else if (c.op == "clip") {
            std::string mode;
            ok = (ls >> mode) && (mode == "include" || mode == "exclude") && numbers(4);
            c.words.push_back(mode);
        } else {
            error = where + "unknown command " + c.op;
            return false;
        }
        if (!ok) {
            error = where + "bad arguments to " + c.op;
            return false;
        }
        out.push_back(c);
    }
    return true;
}

bool Has(const Command& c, const char* word)
{
    for (const std::string& w : c.words)
        if (w == word)
            return true;
    return false;
}

// Runs at every paint, so it leaves the script unchanged. Commands are played in file order on the
// same canvas, which is why a font or clip line affects the drawing lines after it.
void Play(const std::vector<Command>& script, cCanvas* canvas)
{
    for (const Command& c : script) {
        if (c.op == "fill") {
            i32 r[4] = {(i32)c.n[0], (i32)c.n[1], (i32)c.n[2], (i32)c.n[3]};
            canvas->FillRect(r, (u32)c.n[4], (u32)c.n[5]);
        } else if (c.op == "line") {
            i32 from[2] = {(i32)c.n[0], (i32)c.n[1]};
            i32 to[2] = {(i32)c.n[2], (i32)c.n[3]};
            canvas->SetPen((u32)c.n[4], (i32)c.n[5]);
            canvas->DrawLine(from, to);
        } else if (c.op == "picture") {
            i32 at[2] = {(i32)c.n[0], (i32)c.n[1]};
            // Without a size, DrawPicture gets -1 for both sides, whereas the blended call gets a
            // null pointer.
            i32 size[2] = {c.n.size() == 4 ? (i32)c.n[2] : -1, c.n.size() == 4 ? (i32)c.n[3] : -1};
            if (Has(c, "blend"))
                canvas->DrawPictureBlended(at, c.picture.get(), c.n.size() == 4 ? size : nullptr);
            else
                canvas->DrawPicture(at[0], at[1], c.picture.get(), size[0], size[1]);
        } else if (c.op == "font") {
            const char* family = c.words[0] == "default" ? GetDefaultFontFamily() : c.words[0].c_str();
            canvas->SelectNewFont((i32)c.n[0], (i32)c.n[1], family, Has(c, "bold"), Has(c, "underline"),
                                  Has(c, "italic"));
        } else if (c.op == "text") {
            // The call sets both colours, so the current background is passed back in and only the
            // text colour changes.
            canvas->SetTextColours((u32)c.n[2], canvas->GetBkColour());
            canvas->DrawTextUtf8((i32)c.n[0], (i32)c.n[1], Has(c, "transparent"), c.text.c_str(), -1);
        } else if (c.op == "clip") {
            i32 r[4] = {(i32)c.n[0], (i32)c.n[1], (i32)c.n[2], (i32)c.n[3]};
            if (c.words[0] == "include")
                canvas->IncludeClipRect(r);
            else
                canvas->ExcludeClipRect(r);
            canvas->ApplyClip();
        }
    }
}

} // namespace

int RunUiCanvas(const std::vector<std::string>& args)
{
    // Drops the subcommand's name, so that the script path is rest[0].
    std::vector<std::string> rest(args.begin() + 1, args.end());
    bool offscreen = false;
    // Recognised only as the last argument; anywhere else it counts as an ordinary argument and
    // upsets the count below.
    if (!rest.empty() && rest.back() == "--offscreen") {
        offscreen = true;
        rest.pop_back();
    }
    // The window size when only the script is named.
    int w = 320, h = 200;
    if (rest.size() != 1 && rest.size() != 3)
        return kvUsage("ui");
    if (!UiParseSize(rest, 1, w, h))
        return kvUsage("ui");
    // Shared with the paint lambda, which needs the commands for as long as the probe can be
    // repainted.
    auto script = std::make_shared<std::vector<Command>>();
    std::string error;
    // Parsed before the probe is made, so a faulty script fails without a window appearing.
    if (!ParseScript(rest[0], *script, error))
        return kvFail(error);
    cUiProbe* probe = new cUiProbe;
    probe->background = 0xFFFFFF;
    probe->SetDoubleBuffered(offscreen);
    probe->paintScript = [script](cCanvas* canvas) { Play(*script, canvas); };
    return RunUiForm(probe, "kvtool canvas", w, h, false);
}
