// Binary PGM reading and writing for the raster tests' outside peers.
#ifndef KV_TESTS_RASTER_PNM_H
#define KV_TESTS_RASTER_PNM_H

#include "testsupport.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace kvtest {

struct Gray {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
};

inline void WritePgm(const std::string& path, const Gray& g)
{
    std::string s = "P5\n" + std::to_string(g.w) + " " + std::to_string(g.h) + "\n255\n";
    s.append((const char*)g.px.data(), g.px.size());
    WriteFile(path, s);
}

// Reads P5 with maxval 255; an empty picture on any error.
inline Gray ReadPgm(const std::string& path)
{
    Gray g;
    std::string s = ReadFile(path);
    std::istringstream in(s);
    std::string magic;
    int maxval = 0;
    in >> magic >> g.w >> g.h >> maxval;
    if (magic != "P5" || maxval != 255 || g.w <= 0 || g.h <= 0)
        return Gray();
    size_t at = (size_t)in.tellg() + 1;
    if (s.size() < at + (size_t)g.w * g.h)
        return Gray();
    g.px.assign(s.begin() + at, s.begin() + at + (size_t)g.w * g.h);
    return g;
}

} // namespace kvtest

#endif
