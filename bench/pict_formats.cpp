// TGA (raw and run-length), PNM and XPM decoding against gdk-pixbuf's
// loaders in the same process, and PCX against netpbm's pcxtoppm writing to
// /dev/null: 2000 x 2000 pictures decoded from memory (pcxtoppm from a
// file, process start included). Reports the times and their ratios.
//
// The pictures are made with ImageMagick and netpbm at start-up.
#include "pictures/pcx.h"
#include "pictures/ppm.h"
#include "pictures/tga.h"
#include "pictures/xpm.h"

#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; Pcxtoppm hands it to the child as its environment.
extern char** environ;

namespace {

// A read-only stream over a string it does not own. It keeps a reference, so the string must
// outlive the stream and must not change while it is read.
class cMemStream : public cFileIOTarget {
public:
    explicit cMemStream(const std::string& d) : data(d) {}
    i64 GetSize() override { return (i64)data.size(); }
    u32 Read(void* buffer, u32 length) override
    {
        // A position past the end counts as nothing left; a plain subtraction would wrap to a huge
        // unsigned number. With 10 bytes and pos 8, a Read of 4 returns 2, and the next returns 0.
        u64 left = pos < data.size() ? data.size() - pos : 0;
        u32 n = length < left ? length : (u32)left;
        memcpy(buffer, data.data() + pos, n);
        pos += n;
        return n;
    }
    bool Seek(i64 p) override
    {
        // The position is stored even when the seek is refused. Seeking exactly to the end is
        // allowed.
        pos = (u64)p;
        return p >= 0 && pos <= data.size();
    }
    // The distance counts backwards from the end: 18 in a stream of 100 bytes lands on 82.
    bool SeekFromEnd(i64 d) override { return Seek((i64)data.size() - d); }
    bool SetSize(i64) override { return false; }
    void Close() override {}
    bool IsOpen() override { return true; }
    cFileIOTarget* Clone(bool) override { return 0; }

private:
    const std::string& data;
    u64 pos = 0;
};

// Empty until mkdtemp has succeeded, which RemovePictures uses to tell whether there is anything
// to delete.
std::string gDir;
std::map<std::string, std::string> gFiles; // name -> bytes
// Mean seconds per decode under the benchmark's name, such as "kavrin raw.tga". main builds the
// same names to find the pairs, so the two spellings must agree.
std::map<std::string, double> gSeconds;

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs the steps in order and stops at the first that fails. The order matters, since the later
// commands read the src.ppm made by the first. On failure the directory stays behind, and main
// calls RemovePictures for it.
bool MakePictures()
{
    char dir[] = "/tmp/kvbench.XXXXXX";
    if (!mkdtemp(dir))
        return false;
    gDir = dir;
    const std::string src = gDir + "/src.ppm";
    struct {
        const char* name;
        std::string cmd;
    } steps[] = {
        {"", "convert-im6.q16 -size 500x500 plasma:fractal -seed 5 -resize 2000x2000 -depth 8 " + src},
        {"raw.tga", "convert-im6.q16 " + src + " -compress None " + gDir + "/raw.tga"},
        // Run-length data worth its name: a picture of flat areas.
        {"rle.tga", "convert-im6.q16 " + src + " -posterize 6 -compress RLE " + gDir + "/rle.tga"},
        {"pic.ppm", "cp " + src + " " + gDir + "/pic.ppm"},
        {"pic.xpm", "convert-im6.q16 " + src + " -colors 200 " + gDir + "/pic.xpm"},
        {"pic.pcx", "convert-im6.q16 " + src + " -colors 256 " + gDir + "/q.ppm && ppmtopcx " + gDir + "/q.ppm > " +
                        gDir + "/pic.pcx 2>/dev/null"},
    };
    for (auto& s : steps) {
        if (system(s.cmd.c_str()) != 0)
            return false;
        // An empty name marks a step whose output only feeds the others and is not loaded into
        // gFiles.
        if (*s.name)
            gFiles[s.name] = ReadAll(gDir + "/" + s.name);
    }
    return true;
}

void RemovePictures()
{
    // The negation makes use of system's result, which a bare cast to void does not do for GCC's
    // unused-result warning.
    if (!gDir.empty())
        (void)!system(("rm -rf '" + gDir + "'").c_str());
}

// Times each decode with its own clock and stores the mean under name. The library may call a
// benchmark repeatedly with growing iteration counts to reach MinTime; each call overwrites the
// entry, so the last and longest run is what main sees. A failed decode returns before the store.
template <class F>
void Measure(benchmark::State& state, const std::string& name, F decode)
{
    double total = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (!decode()) {
            state.SkipWithError("decode failed");
            return;
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    gSeconds[name] = total / (double)state.iterations();
}

// Decodes one picture from memory with the decoder class T. Building and destroying the decoder
// fall inside the measured call.
template <class T>
bool Kavrin(const std::string& file)
{
    // The reference is to the string inside the map, which outlives this local stream.
    cMemStream stream(gFiles[file]);
    T decoder;
    // Either pixel depth counts as success, since a decoder may deliver 32-bit or 64-bit pixels.
    bool ok = decoder.Load(&stream) && (decoder.GetPixels32Ptr() || decoder.GetPixels64Ptr());
    benchmark::DoNotOptimize(decoder.GetPixels32Ptr());
    return ok;
}

// The same job through gdk-pixbuf. The loader is created for a named type, so no time goes into
// detecting the format.
bool Pixbuf(const std::string& file, const char* type)
{
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(type, &error);
    if (!loader) {
        g_clear_error(&error);
        return false;
    }
    const std::string& bytes = gFiles[file];
    // The whole file is written in one call. Closing tells the loader that the data has ended, and
    // only then is the result final, so an error from close also counts as a failed decode.
    bool ok = gdk_pixbuf_loader_write(loader, (const guchar*)bytes.data(), bytes.size(), &error) &&
              gdk_pixbuf_loader_close(loader, &error) && gdk_pixbuf_loader_get_pixbuf(loader);
    g_clear_error(&error);
    // The pixbuf returned above is borrowed from the loader, so this one unref is the only release
    // needed here.
    g_object_unref(loader);
    return ok;
}

// Starts pcxtoppm, found through PATH, and waits for it. Success means a normal exit with status
// 0; death by a signal is a failure.
bool Pcxtoppm()
{
    const std::string path = gDir + "/pic.pcx";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // This takes effect in the child only, so the benchmark's own standard output stays as it is.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char* argv[] = {(char*)"pcxtoppm", (char*)path.c_str(), nullptr};
    pid_t pid;
    // posix_spawnp returns the error number itself, and on failure there is no child to wait for.
    int rc = posix_spawnp(&pid, "pcxtoppm", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The PCX decode from the file, as pcxtoppm reads it.
bool KavrinPcxFromFile()
{
    // The read is inside the measured call because pcxtoppm also opens and reads the file each
    // time.
    std::string bytes = ReadAll(gDir + "/pic.pcx");
    cMemStream stream(bytes);
    cPictPCX pcx;
    return pcx.Load(&stream) && pcx.GetPixels32Ptr();
}

// Registers two benchmarks for each in-memory format, ours and then gdk-pixbuf's, and after them
// the PCX pair. Registration happens at run time because the names are put together from the file
// names.
void Register()
{
    struct {
        const char* file;
        const char* type;
        bool (*kavrin)(const std::string&);
    } kinds[] = {
        {"raw.tga", "tga", &Kavrin<cPictTGA>},
        {"rle.tga", "tga", &Kavrin<cPictTGA>},
        {"pic.ppm", "pnm", &Kavrin<cPictPPM>},
        {"pic.xpm", "xpm", &Kavrin<cPictXPM>},
    };
    for (auto& k : kinds) {
        // The lambdas capture these copies by value, since they run after Register has returned
        // and kinds is gone. The inner lambdas may capture by reference, as Measure calls them
        // before it returns.
        const std::string file = k.file;
        const char* type = k.type;
        auto kavrin = k.kavrin;
        benchmark::RegisterBenchmark(
            ("kavrin " + file).c_str(),
            [file, kavrin](benchmark::State& s) { Measure(s, "kavrin " + file, [&] { return kavrin(file); }); })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
        benchmark::RegisterBenchmark(
            ("gdk-pixbuf " + file).c_str(),
            [file, type](benchmark::State& s) { Measure(s, "gdk-pixbuf " + file, [&] { return Pixbuf(file, type); }); })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
    }
    benchmark::RegisterBenchmark("kavrin pic.pcx",
                                 [](benchmark::State& s) { Measure(s, "kavrin pic.pcx", KavrinPcxFromFile); })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0);
    benchmark::RegisterBenchmark("pcxtoppm pic.pcx",
                                 [](benchmark::State& s) { Measure(s, "pcxtoppm pic.pcx", Pcxtoppm); })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0);
}

} // namespace

int main(int argc, char** argv)
{
    // The pictures must exist before any benchmark runs, as the decoders take their bytes from
    // gFiles or from the directory.
    if (!MakePictures()) {
        fprintf(stderr, "bench_pict_formats: cannot make the pictures (are ImageMagick and netpbm installed?)\n");
        RemovePictures();
        return 1;
    }
    Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printf("\n");
    for (const char* f : {"raw.tga", "rle.tga", "pic.ppm", "pic.xpm"}) {
        // A ratio is printed only when both sides left a time, so a filtered or failed benchmark
        // drops its line. Below 1 means ours is faster: 0.010 s against 0.020 s prints 0.50.
        const std::string k = std::string("kavrin ") + f, g = std::string("gdk-pixbuf ") + f;
        if (gSeconds.count(k) && gSeconds.count(g))
            printf("%s (%zu bytes), kavrin / gdk-pixbuf: time %.2f\n", f, gFiles[f].size(), gSeconds[k] / gSeconds[g]);
    }
    if (gSeconds.count("kavrin pic.pcx") && gSeconds.count("pcxtoppm pic.pcx"))
        printf("pic.pcx (%zu bytes), kavrin / pcxtoppm to /dev/null: time %.2f\n", gFiles["pic.pcx"].size(),
               gSeconds["kavrin pic.pcx"] / gSeconds["pcxtoppm pic.pcx"]);
    // The directory has to last until here because both PCX benchmarks read pic.pcx from disk on
    // every iteration.
    RemovePictures();
    return 0;
}
