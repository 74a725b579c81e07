// make of a scenario over a few hundred MB of real files against tar -czf
// of the same files (and tar | gzip -9, the level make uses), and
// ReadPackage with every blob read against gzip -dc. The folders are taken
// from KV_BENCH_PKG_DIRS (colon-separated), by default /usr/share/locale
// and /usr/share/man. Each run takes seconds: one iteration each.
#include "base/fileio.h"
#include "package/installer.h"
#include "package/packagefile.h"
#include "package/scenario.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Built once by Get() and then shared by the benchmarks and main. work is the scratch directory
// that holds the scenario, the installer and the tar outputs, and main removes it at the end.
// bytes is the uncompressed size of the inputs, the figure each benchmark reports its throughput
// against.
struct Setup {
    std::string work;
    std::string scenario;
    std::vector<std::string> dirs;
    std::string dirList; // for tar, relative to /
    long long bytes = 0;
};

// Asks du for the total apparent size in bytes and lets cut keep the number alone. A failed popen
// or output that is not a number gives 0. The path stands between single quotes in a shell
// command, so it must not contain one itself.
long long DiskBytes(const std::string& dir)
{
    std::string cmd = "du -sb --apparent-size '" + dir + "' | cut -f1";
    FILE* p = popen(cmd.c_str(), "r");
    long long n = 0;
    if (p) {
        if (fscanf(p, "%lld", &n) != 1)
            n = 0;
        pclose(p);
    }
    return n;
}

// The static is filled on the first call, du runs included. The benchmarks call this before their
// timed loops, so the preparation is not measured.
const Setup& Get()
{
    static Setup s = [] {
        Setup x;
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // string literal.
        char tmpl[] = "/tmp/bench-package.XXXXXX";
        x.work = mkdtemp(tmpl);
        const char* env = getenv("KV_BENCH_PKG_DIRS");
        std::string list = env ? env : "/usr/share/locale:/usr/share/man";
        size_t at = 0;
        // The bound is inclusive so that a trailing colon ends in one empty piece, which the test
        // below drops. "/a:/b" (size 5) gives "/a" with at = 3, then "/b" with at = 6, which ends
        // the loop.
        while (at <= list.size()) {
            size_t end = list.find(':', at);
            if (end == std::string::npos)
                end = list.size();
            std::string d = list.substr(at, end - at);
            // Only absolute paths are taken, because the leading slash is cut off for tar, which
            // runs with -C /. "/usr/share/man" is appended as " 'usr/share/man'", with its own
            // leading space.
            if (!d.empty() && d[0] == '/') {
                x.dirs.push_back(d);
                x.dirList += " '" + d.substr(1) + "'";
                x.bytes += DiskBytes(d);
            }
            at = end + 1;
        }
        // Each folder becomes one line under [Install], such as "/usr/share/locale" = $pgm "d0",
        // numbered so that no two targets share a name.
        std::string text = "[General]\nlangs = ENG\n[Software]\ncodename = \"bench\"\n[Install]\n";
        for (size_t i = 0; i < x.dirs.size(); ++i)
            text += "\"" + x.dirs[i] + "\" = $pgm \"d" + std::to_string(i) + "\"\n";
        x.scenario = x.work + "/bench.scn";
        FILE* f = fopen(x.scenario.c_str(), "w");
        fputs(text.c_str(), f);
        fclose(f);
        return x;
    }();
    return s;
}

// readlink does not terminate what it writes, so one byte is kept back for the zero. On failure n
// is -1 and the result is an empty string.
std::string Self()
{
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    path[n > 0 ? n : 0] = 0;
    return path;
}

// The verb make's work: the scenario read into blobs, then the installer
// with two builds and the package. The scenario has no licence agreement,
// which only ends its checks.
void BM_Make(benchmark::State& state)
{
    const Setup& s = Get();
    const std::string target = s.work + "/installer.sh";
    const std::string self = Self();
    for (auto _ : state) {
        sSoftPackage pkg;
        i32 line = 0;
        i32 rc = ParseScenario(pkg, s.scenario.c_str(), line);
        // This code is the expected outcome here; every other result, a full success included,
        // ends the benchmark with an error.
        if (rc != kScnNoLicence) {
            state.SkipWithError("the scenario did not parse");
            return;
        }
        // make's texts go to /dev/null, not into the report.
        fflush(stdout);
        // Descriptor 1 itself is swapped, with a copy kept to restore it. The flush before this
        // sends text already buffered to the real output; the flush after WriteInstaller must come
        // before the restore, or make's buffered text would reach the report.
        int saved = dup(1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
        // The running benchmark's own executable is passed for both builds.
        rc = WriteInstaller(pkg, target.c_str(), self.c_str(), self.c_str(), kInstallerScript);
        fflush(stdout);
        dup2(saved, 1);
        close(saved);
        if (rc != kMakeDone) {
            state.SkipWithError("the installer was not written");
            return;
        }
    }
    // Counts uncompressed input, not the size of the installer, so the rates compare directly with
    // those of tar and gzip.
    state.SetBytesProcessed(state.iterations() * s.bytes);
}

// Runs one command line per iteration, so the time includes starting the shell and its children. A
// non-zero status ends the benchmark with an error.
void Shell(benchmark::State& state, const std::string& cmd)
{
    for (auto _ : state)
        if (system(cmd.c_str()) != 0) {
            state.SkipWithError(("failed: " + cmd).c_str());
            return;
        }
    state.SetBytesProcessed(state.iterations() * Get().bytes);
}

// Leaves files.tar.gz in the work directory, where BM_GzipDc reads it.
void BM_TarCzf(benchmark::State& state)
{
    Shell(state, "tar -czf '" + Get().work + "/files.tar.gz' -C /" + Get().dirList);
}

void BM_TarGzip9(benchmark::State& state)
{
    Shell(state, "tar -cf - -C /" + Get().dirList + " | gzip -9 > '" + Get().work + "/files9.tar.gz'");
}

// Reads the installer.sh left by BM_Make, so that benchmark must have run earlier in the same
// process.
void BM_ReadPackage(benchmark::State& state)
{
    const Setup& s = Get();
    const std::string target = s.work + "/installer.sh";
    std::vector<char> buf(65536);
    for (auto _ : state) {
        // The offset from the script's first field.
        FILE* f = fopen(target.c_str(), "rb");
        // At most 511 bytes are read into the zeroed buffer, so strstr always meets a terminator.
        char head[512] = {0};
        size_t n = f ? fread(head, 1, sizeof head - 1, f) : 0;
        if (f)
            fclose(f);
        const char* field = n ? strstr(head, "scenario_pos=\"") : 0;
        if (!field) {
            state.SkipWithError("run BM_Make first");
            return;
        }
        cFileIO file;
        sSoftPackage pkg;
        // 14 is the length of scenario_pos=" with its quote, so atoll starts at the first digit
        // and stops at the closing quote.
        if (!file.Open(target.c_str(), kFileRead) || !file.Seek(atoll(field + 14)) || !ReadPackage(pkg, &file)) {
            state.SkipWithError("the package was refused");
            return;
        }
        long long total = 0;
        for (u32 i = 0; i < pkg.blobs.count; ++i) {
            cFileIOTarget* b = pkg.OpenBlob(i);
            u32 got;
            // Drains the blob in 64 KiB pieces until Read returns 0. A blob that did not open is
            // skipped, and the delete below is then harmless.
            while (b && (got = b->Read(buf.data(), (u32)buf.size())) > 0)
                total += got;
            delete b;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * s.bytes);
}

void BM_GzipDc(benchmark::State& state)
{
    Shell(state, "gzip -dc '" + Get().work + "/files.tar.gz' > /dev/null");
}

// Benchmarks run in the order registered: BM_Make must precede BM_ReadPackage, and BM_TarCzf must
// precede BM_GzipDc. Real time is used because work done in child processes would not show in this
// process's CPU time.
BENCHMARK(BM_Make)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TarCzf)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TarGzip9)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadPackage)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GzipDc)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // If a filter skipped every benchmark, this call creates the directory only for it to be
    // removed. The exit status tells whether the removal worked, not how the benchmarks went.
    const std::string work = Get().work;
    std::string cmd = "rm -rf '" + work + "'";
    return system(cmd.c_str()) == 0 ? 0 : 1;
}
