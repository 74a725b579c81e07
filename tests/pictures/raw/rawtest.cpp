#include "rawtest.h"

#include <cstdio>
#include <cstring>

namespace rawtest {

std::string DataDir()
{
    return kvtest::SourceDir() + "/tests/data/pictures/raw";
}

bool HaveNumpy()
{
    static int have = -1;
    if (have < 0) {
        std::string out;
        have = kvtest::Run({"/usr/bin/python3", "-c", "import numpy"}, "", &out) == 0 ? 1 : 0;
    }
    return have == 1;
}

bool Generate(const std::string& script, const std::vector<std::string>& args, std::string* err)
{
    std::vector<std::string> argv = {"/usr/bin/python3", DataDir() + "/" + script};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out, e;
    const int rc = kvtest::Run(argv, "", &out, &e);
    if (err)
        *err = e;
    return rc == 0;
}

std::vector<u16> ReadU16(const std::string& path)
{
    const std::string b = kvtest::ReadFile(path);
    std::vector<u16> v(b.size() / 2);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = (u16)((u8)b[2 * i] | (u8)b[2 * i + 1] << 8);
    return v;
}

bool ReadPgm16(const std::string& bytes, u32* width, u32* height, std::vector<u16>* samples)
{
    unsigned w = 0, h = 0, maxval = 0;
    int n = 0;
    if (sscanf(bytes.c_str(), "P5 %u %u %u%n", &w, &h, &maxval, &n) != 3 || maxval != 65535)
        return false;
    size_t at = (size_t)n + 1;
    if (bytes.size() < at + (size_t)w * h * 2)
        return false;
    samples->resize((size_t)w * h);
    for (size_t i = 0; i < samples->size(); ++i)
        (*samples)[i] = (u16)((u8)bytes[at + 2 * i] << 8 | (u8)bytes[at + 2 * i + 1]);
    *width = w;
    *height = h;
    return true;
}

} // namespace rawtest
