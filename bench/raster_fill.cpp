// Glyph filling: the printable ASCII outlines of DejaVu Sans (the test
// fixture made by tools/gen/glyph_outlines.py) filled at 12, 16, 24 and
// 48 pixels per em, against FreeType's own rasteriser on the same
// outlines (coordinates rounded to 1/64 pixel for both).
#include "raster/drawtarget.h"
#include "raster/path/scanfill.h"

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One outline in two forms, both placed in a bitmap of w x h pixels. ftPoints are in 1/64 pixel
// with y up; ftTags has one entry per point, and ftEnds holds the index of each contour's last
// point.
struct Glyph {
    int w = 0, h = 0;
    std::vector<PathPoint> points; // pixels, y down
    std::vector<FT_Vector> ftPoints;
    std::vector<char> ftTags;
    std::vector<short> ftEnds;
};

struct Font {
    std::vector<std::vector<PathPoint>> units; // font units, y up
};

// Loads the fixture on the first call and returns the same object afterwards. A count other than
// 94, the printable ASCII characters without the space, is reported on stderr, but the benchmarks
// still run.
const Font& TheFont()
{
    static Font f;
    if (!f.units.empty())
        return f;
    std::ifstream in(KV_SOURCE_DIR "/tests/data/raster/dejavu-sans-ascii.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream ls(line);
        // Starts a new glyph; the lines after it are points, each x, y and a type. A glyph line
        // has to come before the first point, because points are added to the last glyph.
        if (line.compare(0, 6, "glyph ") == 0) {
            f.units.emplace_back();
            continue;
        }
        double x, y;
        int t;
        ls >> x >> y >> t;
        f.units.back().push_back({(float)x, (float)y, (u8)t});
    }
    if (f.units.size() != 94)
        fprintf(stderr, "bench_raster_fill: the glyph fixture is missing or damaged\n");
    return f;
}

// Scales every glyph to size pixels per em, with 2048 font units to the em: at size 16 a length of
// 1024 units becomes 8 pixels. This happens before the timed loops.
std::vector<Glyph> Glyphs(double size)
{
    std::vector<Glyph> out;
    const double scale = size / 2048.0;
    for (const std::vector<PathPoint>& u : TheFont().units) {
        // The box is taken over all points, control points included. A Bezier curve stays within
        // the hull of its points, so the box surely encloses it.
        double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
        for (const PathPoint& p : u) {
            x0 = std::min(x0, (double)p.x);
            x1 = std::max(x1, (double)p.x);
            y0 = std::min(y0, (double)p.y);
            y1 = std::max(y1, (double)p.y);
        }
        Glyph g;
        // Two of the five extra pixels are the margin on the left and top, and the rest falls on
        // the right and bottom. A glyph 1000 units wide at size 16 measures 7.8 pixels, so w is 8
        // + 5 = 13.
        g.w = (int)std::ceil((x1 - x0) * scale) + 5;
        g.h = (int)std::ceil((y1 - y0) * scale) + 5;
        int pending = 0; // type-3 points seen in a row
        for (size_t i = 0; i < u.size(); ++i) {
            const PathPoint& p = u[i];
            // Both forms are made from these rounded values, so the two rasterisers get the same
            // geometry. A point 100 units right of x0 at size 16 lies at 0.78125 + 2 pixels, so fx
            // is 178. Taking y from y1 turns the axis downwards.
            const long fx = std::lround(((p.x - x0) * scale + 2) * 64), fy = std::lround(((y1 - p.y) * scale + 2) * 64);
            g.points.push_back({(float)(fx / 64.0), (float)(fy / 64.0), p.type});
            // Type 1 opens a contour, so the point before it was the last of the previous one. The
            // first contour has none before it, and the last is closed after the loop.
            if (p.type == 1 && !g.ftPoints.empty())
                g.ftEnds.push_back((short)(g.ftPoints.size() - 1));
            // Turns y upwards again within the bitmap's height, as FreeType expects, so both
            // images come out the same way up.
            g.ftPoints.push_back({fx, (long)g.h * 64 - fy});
            // In a run of type-3 points the odd ones are control points and the even ones end a
            // curve: four in a row are tagged conic, on, conic, on. Any other type resets the
            // count.
            pending = p.type == 3 ? pending + 1 : 0;
            g.ftTags.push_back(p.type == 3 && (pending & 1) ? FT_CURVE_TAG_CONIC : FT_CURVE_TAG_ON);
        }
        g.ftEnds.push_back((short)(g.ftPoints.size() - 1));
        out.push_back(std::move(g));
    }
    return out;
}

void BM_Fill_FillPath8(benchmark::State& state)
{
    std::vector<Glyph> glyphs = Glyphs((double)state.range(0));
    // One buffer serves all glyphs, with rows of g.w bytes, so w * h must not exceed 65536. Only
    // the part in use is cleared, and the clearing is timed in both benchmarks.
    std::vector<u8> buf(256 * 256);
    for (auto _ : state) {
        for (const Glyph& g : glyphs) {
            memset(buf.data(), 0, (size_t)g.w * g.h);
            cRasterDrawTarget8 t(buf.data(), g.w, g.h, nullptr);
            FillPath8(g.points.data(), (i32)g.points.size(), &t, kFillNonZero, 255, nullptr);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)glyphs.size());
}

// Draws the same glyphs as BM_Fill_FillPath8 through FreeType's outline calls, without loading a
// font.
void BM_Fill_FreeType(benchmark::State& state)
{
    std::vector<Glyph> glyphs = Glyphs((double)state.range(0));
    FT_Library lib;
    if (FT_Init_FreeType(&lib)) {
        state.SkipWithError("FT_Init_FreeType failed");
        return;
    }
    std::vector<unsigned char> buf(256 * 256);
    for (auto _ : state) {
        for (Glyph& g : glyphs) {
            memset(buf.data(), 0, (size_t)g.w * g.h);
            // The outline only points into the glyph's vectors and owns nothing, so it needs no
            // release. The pointers are not const, which is why the loop takes g by plain
            // reference.
            FT_Outline o;
            o.n_contours = (short)g.ftEnds.size();
            o.n_points = (short)g.ftPoints.size();
            o.points = g.ftPoints.data();
            o.tags = g.ftTags.data();
            o.contours = g.ftEnds.data();
            // Without flags FreeType fills by the non-zero rule, which matches kFillNonZero in the
            // other benchmark.
            o.flags = FT_OUTLINE_NONE;
            FT_Bitmap b;
            memset(&b, 0, sizeof b);
            b.rows = (unsigned)g.h;
            b.width = (unsigned)g.w;
            // A positive pitch puts the top row first in the buffer, the same layout as the other
            // target.
            b.pitch = g.w;
            b.buffer = buf.data();
            b.num_grays = 256;
            b.pixel_mode = FT_PIXEL_MODE_GRAY;
            FT_Outline_Get_Bitmap(lib, &o, &b);
        }
        benchmark::ClobberMemory();
    }
    FT_Done_FreeType(lib);
    state.SetItemsProcessed(state.iterations() * (int64_t)glyphs.size());
}

// Both take the same list of sizes, so each result has its counterpart; the items per second are
// glyphs.
BENCHMARK(BM_Fill_FillPath8)->Arg(12)->Arg(16)->Arg(24)->Arg(48);
BENCHMARK(BM_Fill_FreeType)->Arg(12)->Arg(16)->Arg(24)->Arg(48);

} // namespace

BENCHMARK_MAIN();
