// A 256 MiB update installer over https from a loopback server to a file:
// the program's downloader (what kvtool update fetch runs) against
// "curl -o" with the same suite (TLS 1.3, TLS_AES_128_GCM_SHA256). The
// server is tests/net/peers/http_server.py (python3 http.server with ssl)
// with a test authority made by openssl; both clients check its
// certificate. Throughput is bytes per second of wall time.
#include "app/updatedownload.h"
#include "base/fileio.h"
#include "net/cert/truststore.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// 256u << 20 is 268435456. Both benchmarks compare the received size with it exactly, so a short
// or an overlong file fails the run.
const size_t kSize = 256u << 20;

// A private folder with the authority, the server's certificate and the
// file it serves; the server runs while the benchmark does.
struct Setup {
    std::string dir;
    pid_t server = -1;
    int port = 0;
    Setup()
    {
        // mkdtemp overwrites the six X's in place, so the template has to be a writable array.
        char t[] = "/tmp/kvbench-fetch.XXXXXX";
        if (!mkdtemp(t))
            abort();
        dir = t;
        const std::string cmd =
            "cd '" + dir + "' && mkdir www && head -c " + std::to_string(kSize) +
            " /dev/urandom > www/setup.tar && "
            "printf 'subjectAltName=IP:127.0.0.1\\nbasicConstraints=CA:FALSE\\n' > ext && "
            "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=fetch-ca "
            "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign 2>/dev/null && "
            "openssl req -newkey rsa:2048 -nodes -keyout leaf.key -out leaf.csr -subj /CN=127.0.0.1 2>/dev/null && "
            "openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -set_serial 9 -out leaf.pem -days 2 "
            "-extfile ext 2>/dev/null";
        if (system(cmd.c_str()) != 0)
            abort();
        int out[2];
        if (pipe(out) != 0)
            abort();
        server = fork();
        if (server == 0) {
            // The pipe becomes the server's standard output, the channel on which the parent waits
            // for the port number.
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            const std::string script = std::string(KV_SOURCE_DIR) + "/tests/net/peers/http_server.py";
            const std::string root = dir + "/www", cert = dir + "/leaf.pem", key = dir + "/leaf.key";
            execl("/usr/bin/python3", "python3", script.c_str(), "--protocol", "1.1", "--root", root.c_str(), "--cert",
                  cert.c_str(), "--key", key.c_str(), "--tls", "1.3", "--suite", "TLS_AES_128_GCM_SHA256", (char*)0);
            // Reached only if execl fails. _exit skips the exit handlers and stdio buffers copied
            // from the parent.
            _exit(127);
        }
        // While the parent held this write end, fgets could not see end of file if the child died
        // before printing.
        close(out[1]);
        char line[32] = {0};
        FILE* f = fdopen(out[0], "r");
        // This blocks until the server prints its first line, so it also waits for the server to
        // start.
        if (!f || !fgets(line, sizeof line, f))
            abort();
        port = atoi(line);
        if (!SetTrustStoreFile((dir + "/ca.pem").c_str()))
            abort();
    }
    ~Setup()
    {
        // The test matters because kill with pid -1 signals every process the user may signal. The
        // wait ends the server before its folder is removed.
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
        (void)!system(("rm -rf '" + dir + "'").c_str());
    }
    std::string Url() const { return "https://127.0.0.1:" + std::to_string(port) + "/setup.tar"; }
    std::string Out() const { return dir + "/out.tar"; }
};

Setup& TheSetup()
{
    // Built by whichever benchmark runs first and shared with the other. Both call this ahead of
    // their loops, so making keys and data is not timed.
    static Setup s;
    return s;
}

void BM_Fetch256_Kavrin(benchmark::State& state)
{
    Setup& s = TheSetup();
    for (auto _ : state) {
        cFileIO file;
        if (!file.Create(s.Out().c_str(), kFileReadWrite))
            abort();
        cUpdateDownloader d(&file, s.Url().c_str());
        if (d.Run() != kDownloadComplete || d.GetBytesWritten() != kSize || !d.CertificateAccepted()) {
            state.SkipWithError("the download failed");
            break;
        }
        file.Close();
    }
    // Both benchmarks write the same path, so removing the file keeps it from being taken for
    // curl's result.
    unlink(s.Out().c_str());
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kSize);
}

void BM_Fetch256_Curl(benchmark::State& state)
{
    Setup& s = TheSetup();
    const std::string ca = s.dir + "/ca.pem", out = s.Out(), url = s.Url();
    for (auto _ : state) {
        // The fork, curl's start and its exit are part of each timed iteration.
        pid_t pid = fork();
        if (pid == 0) {
            execlp("curl", "curl", "-s", "-f", "--tlsv1.3", "--tls13-ciphers", "TLS_AES_128_GCM_SHA256", "--cacert",
                   ca.c_str(), "-o", out.c_str(), url.c_str(), (char*)0);
            _exit(127);
        }
        int status = 0;
        struct stat st;
        // pid < 0 is tested first because waitpid(-1) would wait for any child, the server
        // included.
        if (pid < 0 || waitpid(pid, &status, 0) != pid || status != 0 || stat(out.c_str(), &st) != 0 ||
            (size_t)st.st_size != kSize) {
            state.SkipWithError("curl failed");
            break;
        }
    }
    unlink(out.c_str());
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kSize);
}

} // namespace

// Real time is needed because the server, and curl in the other benchmark, work in processes whose
// CPU time is not this one's.
BENCHMARK(BM_Fetch256_Kavrin)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Fetch256_Curl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
