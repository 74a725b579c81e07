// Helpers the fuzz targets share: a private scratch folder for targets whose
// reader takes a path, and a file written there from the input.
#ifndef KV_FUZZ_FUZZUTIL_H
#define KV_FUZZ_FUZZUTIL_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

// A folder made once per process (mkdtemp) and removed at its end; the
// working folder is moved into it, so relative paths in an input name
// nothing but the scratch files.
inline const std::string& FuzzScratchDir()
{
    static std::string dir = [] {
        std::string base = getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp";
        std::string t = base + "/kvfuzz-scratch.XXXXXXXXXX";
        if (!mkdtemp(&t[0]))
            abort();
        if (chdir(t.c_str()) != 0)
            abort();
        static struct Remove {
            std::string d;
            ~Remove() { (void)!system(("rm -rf '" + d + "'").c_str()); }
        } remove{t};
        return t;
    }();
    return dir;
}

// Writes the bytes to the scratch file of that name; answers its path.
inline std::string FuzzWriteFile(const char* name, const unsigned char* data, size_t size)
{
    std::string path = FuzzScratchDir() + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        abort();
    if (size && fwrite(data, 1, size, f) != size)
        abort();
    fclose(f);
    return path;
}

#endif
