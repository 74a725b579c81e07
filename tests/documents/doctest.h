// Helpers of the document tests: body records and "VRKHDOCF" blobs built
// byte by byte from the format (zlib from the library itself), a reader
// that prints compiled bodies as text, and a canvas that records what the
// boxes draw on top of the cell-metric memory canvas.
#ifndef KV_TESTS_DOCTEST_H
#define KV_TESTS_DOCTEST_H

#include "../gui/cellcanvas.h"
#include "documents/sidocbox.h"
#include "testsupport.h"

#include <string>
#include <vector>

namespace doctest {

std::string U16(unsigned v);
std::string U32(unsigned long v);
std::string Zlib(const std::string& bytes, int level = 6);

// The common record header: background, break, margins l r t b, w, h.
struct sHead {
    unsigned long bg = 0xFFFFFFFF;
    int brk = 0;
    unsigned ml = 0, mr = 0, mt = 0, mb = 0;
    unsigned w = 65535, h = 65535;
};
std::string Head(int type, const sHead& h);
std::string Text(const std::string& word, unsigned font = 65535, unsigned long colour = 0xFFFFFFFF,
                 const sHead& h = sHead());
std::string Link(const std::string& word, unsigned link, unsigned font = 65535, const sHead& h = sHead());
std::string Image(unsigned picture, const sHead& h = sHead());
std::string ImageLink(unsigned picture, unsigned link, const sHead& h = sHead());
// A container's record; its children and end mark follow it.
std::string Container(unsigned align = 0, unsigned font = 65535, unsigned long colour = 0xFFFFFFFF,
                      const sHead& h = sHead());
const std::string kEnd = "\xff";

struct sBody {
    int language;
    std::string records;
};

// A blob: the bodies (deflated), the font and link tables (deflated when
// not empty) and the picture table as given.
std::string Blob(const std::vector<sBody>& bodies, const std::string& fonts = "", const std::string& links = "",
                 const std::string& pictures = "");
std::string FontEntry(unsigned face, unsigned width, unsigned height, unsigned styles);
std::string LinkEntry(const std::string& text);
std::string PictureEntry(const std::string& file);

// A compiled body as text: one token per record, "T" text, "L" link,
// "I" picture, "J" picture link, "C" container (its children follow in
// brackets); fields that differ from their defaults are listed.
std::string BodyText(const std::string& body);
// The bodies, tables and trailing bytes of a blob, each inflated.
struct sParsedBlob {
    bool ok = false;
    std::vector<sBody> bodies;
    std::string fonts, links, pictures;
    // The zlib header bytes of each body and table that was deflated.
    std::vector<std::string> zlibHeads;
};
sParsedBlob ParseBlob(const std::string& blob);

std::string File(const std::string& name); // tests/data/documents/NAME
std::string Fixture(const std::string& name);

// Records text boxes and clip operations; pictures and fills land in the
// picture as in cCellCanvas.
class cRecordingCanvas : public cCellCanvas {
public:
    struct sBoxText {
        int x, y, w, h;
        std::string text;
    };
    std::vector<sBoxText> boxes;
    std::vector<std::string> clips;

    cRecordingCanvas(int w, int h) : cCellCanvas(w, h) {}
    i32 DrawTextInRectUtf8(i32 x, i32 y, i32 w, i32 h, i32 align, bool transparent, i32 left, i32 right,
                           const char* text, i64 length, i32* drawn, bool fill) override;
    bool ExcludeClipRect(const i32 r[4]) override;
    bool IncludeClipRect(const i32 r[4]) override;
    bool ApplyClip() override;
};

// Collects link zones as "ref x y w h".
class cZones : public cSiDocActiveTarget {
public:
    std::vector<std::string> zones;
    void ClearLinkZones() override { zones.clear(); }
    bool AddLinkZone(const char* ref, i32 x, i32 y, i32 w, i32 h) override;
};

} // namespace doctest

#endif
