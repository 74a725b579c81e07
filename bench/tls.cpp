// HTTPS over loopback from a libssl server thread inside the benchmark
// (benchmark only): 256 MiB served from memory under TLS_AES_128_GCM_SHA256
// (TLS 1.3) and ECDHE-RSA-AES128-SHA (TLS 1.2), fetched by the program's
// cHttpTransport::Perform and by libcurl with the same suite; and 100
// sequential GETs of a small reply on a new connection each (RSA-2048
// leaf), whose median is reported. Throughput is bytes per second of wall
// time, the CPU time is the client thread's. Run it once as it is and once
// with OPENSSL_ia32cap=~0x200000200000000, which masks OpenSSL's AES-NI
// and PCLMULQDQ paths (the program's own paths stay as they are; the
// "portable" variants switch them off too). At the end, openssl s_time -new
// runs against the same TLS 1.3 server for reference.
#include "net/cert/truststore.h"
#include "net/crypto/hwaccel.h"
#include "net/httptransport.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Runs HTTPS servers on threads of this process and times two clients against them, cHttpTransport
// and libcurl. Each BM_ function only fixes the client, the TLS version and the crypto paths, then
// calls Transfer for bulk data or Handshakes for many short connections. The certificates and the
// two servers are function statics made on first use: the servers load the leaf and its key, while
// both clients trust the CA. main has to set the trust store before any benchmark runs, which also
// creates the certificates.
const size_t kBig = 256u << 20;

// A CA and an RSA-2048 leaf for localhost, made with openssl in a private
// folder.
struct Pki {
    // ca is what the clients trust; leaf and key are what the servers present.
    std::string dir, ca, leaf, key;
    Pki()
    {
        // mkdtemp fills in the X's in place and creates a folder that only this user can enter.
        char t[] = "/tmp/kvbench-tls.XXXXXX";
        if (!mkdtemp(t))
            abort();
        dir = t;
        ca = dir + "/ca.pem";
        leaf = dir + "/leaf.pem";
        key = dir + "/leaf.key";
        // The steps are chained with &&, so a failure in one makes system return nonzero. The CA
        // comes first because the last step signs with its key. The ext file names localhost, the
        // host in the URLs, and -nodes leaves the keys unencrypted so that they load without a
        // passphrase.
        const std::string cmd =
            "cd '" + dir +
            "' && printf 'subjectAltName=DNS:localhost\\nbasicConstraints=CA:FALSE\\n' > ext && "
            "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=bench-ca "
            "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign 2>/dev/null && "
            "openssl req -newkey rsa:2048 -nodes -keyout leaf.key -out leaf.csr -subj /CN=localhost 2>/dev/null && "
            "openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -set_serial 7 -out leaf.pem -days 2 "
            "-extfile ext 2>/dev/null";
        if (system(cmd.c_str()) != 0)
            abort();
    }
    // Runs at normal process exit, as the one instance is a static.
    ~Pki() { (void)!system(("rm -rf '" + dir + "'").c_str()); }
};

// Created once, on the first call, so servers and clients share the same CA.
Pki& ThePki()
{
    static Pki pki;
    return pki;
}

// GET /big (256 MiB with a Content-Length) and GET /small on every
// connection, as many requests as the client sends.
class Server {
public:
    // The socket is already listening when the constructor returns, so a client may connect at
    // once, even before the accept thread first runs.
    explicit Server(bool tls13)
    {
        ctx_ = SSL_CTX_new(TLS_server_method());
        const int v = tls13 ? TLS1_3_VERSION : TLS1_2_VERSION;
        // Equal minimum and maximum pin the version. The suite is then set through one of two
        // calls, because OpenSSL keeps TLS 1.3 suites apart from the older cipher list.
        SSL_CTX_set_min_proto_version(ctx_, v);
        SSL_CTX_set_max_proto_version(ctx_, v);
        if (tls13)
            SSL_CTX_set_ciphersuites(ctx_, "TLS_AES_128_GCM_SHA256");
        else
            SSL_CTX_set_cipher_list(ctx_, "ECDHE-RSA-AES128-SHA");
        // Neither client resumes; no tickets for either.
        SSL_CTX_set_options(ctx_, SSL_OP_NO_TICKET);
        // NO_TICKET alone does not stop TLS 1.3 from sending tickets; a count of zero does.
        SSL_CTX_set_num_tickets(ctx_, 0);
        SSL_CTX_set_session_cache_mode(ctx_, SSL_SESS_CACHE_OFF);
        if (SSL_CTX_use_certificate_chain_file(ctx_, ThePki().leaf.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx_, ThePki().key.c_str(), SSL_FILETYPE_PEM) != 1)
            abort();
        block_.assign(1u << 20, 0);
        for (size_t i = 0; i < block_.size(); ++i)
            block_[i] = (char)('a' + i % 26);
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // The port stays zero, so the kernel picks a free one at bind and getsockname reads it
        // back for Url.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, (sockaddr*)&a, sizeof a);
        listen(listener_, 128);
        socklen_t len = sizeof a;
        getsockname(listener_, (sockaddr*)&a, &len);
        port_ = ntohs(a.sin_port);
        // The detached thread uses this for as long as the process runs, so a Server has to live
        // that long; Tls13 and Tls12 hold theirs in statics.
        std::thread([this] { Accept(); }).detach();
    }
    std::string Url(const char* path) const { return "https://localhost:" + std::to_string(port_) + path; }
    int port() const { return port_; }

private:
    // Each connection gets its own thread, so one that is kept open does not hold up the next.
    void Accept()
    {
        for (;;) {
            int fd = accept(listener_, nullptr, nullptr);
            if (fd < 0)
                continue;
            int one = 1;
            // Sends small writes at once; Nagle's delay would otherwise distort the handshake
            // times.
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::thread([this, fd] { Serve(fd); }).detach();
        }
    }
    // Answers requests until the client closes, a read or write fails, or an HTTP/1.0 reply is
    // done. It owns fd and releases it on every path.
    void Serve(int fd)
    {
        SSL* ssl = SSL_new(ctx_);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            // May hold bytes beyond the current request head; they are kept for the next round.
            std::string pending;
            char buf[4096];
            for (bool open = true; open;) {
                size_t end;
                // The loop ends with open still true only when the blank line was found, so end is
                // valid after the check below.
                while (open && (end = pending.find("\r\n\r\n")) == std::string::npos) {
                    int n = SSL_read(ssl, buf, sizeof buf);
                    if (n <= 0)
                        open = false;
                    else
                        pending.append(buf, (size_t)n);
                }
                if (!open)
                    break;
                std::string head = pending.substr(0, end);
                // The 4 covers the blank line's \r\n\r\n. No body is skipped, so only requests
                // without one fit.
                pending.erase(0, end + 4);
                // A prefix test; the space after /big keeps longer paths out. Any other request
                // gets the small reply.
                if (head.rfind("GET /big ", 0) == 0) {
                    std::string h = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBig) + "\r\n\r\n";
                    open = SSL_write(ssl, h.data(), (int)h.size()) > 0;
                    // 256 blocks of 1 MiB add up to exactly kBig. If kBig were not a multiple of
                    // the block size, the last write would overrun the Content-Length.
                    for (size_t sent = 0; open && sent < kBig; sent += block_.size())
                        open = SSL_write(ssl, block_.data(), (int)block_.size()) > 0;
                } else {
                    // The body is 13 bytes with its newline, the count that Handshakes expects.
                    // sizeof less 1 leaves out the terminating zero.
                    static const char small[] = "HTTP/1.1 200 OK\r\nContent-Length: 13\r\n\r\nsmall answer\n";
                    open = SSL_write(ssl, small, (int)sizeof small - 1) > 0;
                }
                // An HTTP/1.0 client (s_time) waits for the end.
                if (open && head.find(" HTTP/1.0") != std::string::npos) {
                    SSL_shutdown(ssl);
                    open = false;
                }
            }
        }
        SSL_free(ssl);
        close(fd);
        ERR_clear_error();
    }

    SSL_CTX* ctx_ = nullptr;
    // Filled before the accept thread starts and only read afterwards, so the connection threads
    // share it without a lock.
    std::string block_;
    int listener_ = -1;
    int port_ = 0;
};

Server& Tls13()
{
    static Server s(true);
    return s;
}

Server& Tls12()
{
    static Server s(false);
    return s;
}

// Counts the body and throws it away, so no storage cost enters the timing.
class cDropSink : public cHttpResponse {
public:
    i64 bytes = 0;
    bool OnData(const u8*, i64 length, i64) override
    {
        bytes += length;
        return true;
    }
};

// The transport is local to the call, so no connection carries over to the next GET. A reply of
// the wrong length counts as a failure.
bool OursGet(const std::string& url, i64 expect)
{
    cHttpTransport t;
    cHttpRequest request(kHttpGet, url.c_str(), kHttp11);
    cDropSink sink;
    return t.Perform(&request, &sink, true) && sink.bytes == expect;
}

// libcurl takes any return value other than the full size as a write error and aborts the
// transfer.
size_t Drop(char*, size_t size, size_t count, void* total)
{
    *(size_t*)total += size * count;
    return size * count;
}

bool CurlGet(const std::string& url, bool tls13, size_t expect)
{
    CURL* c = curl_easy_init();
    size_t total = 0;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Drop);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &total);
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_CAINFO, ThePki().ca.c_str());
    // Without its session cache libcurl makes a full handshake every time.
    curl_easy_setopt(c, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    if (tls13) {
        // The first constant sets the lowest version and the MAX one the highest, so the two
        // together pin it.
        curl_easy_setopt(c, CURLOPT_SSLVERSION, (long)(CURL_SSLVERSION_TLSv1_3 | CURL_SSLVERSION_MAX_TLSv1_3));
        curl_easy_setopt(c, CURLOPT_TLS13_CIPHERS, "TLS_AES_128_GCM_SHA256");
    } else {
        curl_easy_setopt(c, CURLOPT_SSLVERSION, (long)(CURL_SSLVERSION_TLSv1_2 | CURL_SSLVERSION_MAX_TLSv1_2));
        curl_easy_setopt(c, CURLOPT_SSL_CIPHER_LIST, "ECDHE-RSA-AES128-SHA");
    }
    CURLcode rc = curl_easy_perform(c);
    // Also closes the connection, so the next call has to connect again.
    curl_easy_cleanup(c);
    return rc == CURLE_OK && total == expect;
}

// The program's own accelerated paths, or none.
struct Paths {
    // A guard for one benchmark: a mask of 0 turns the accelerated paths off, ~0u allows them all.
    // It acts on the program's crypto, not on OpenSSL's.
    explicit Paths(bool portable) { CryptoLimitHardware(portable ? 0 : ~0u); }
    // Lifts the limit on every exit, so a portable run does not slow down the benchmarks after it.
    ~Paths() { CryptoLimitHardware(~0u); }
};

void Transfer(benchmark::State& state, bool ours, bool tls13, bool portable)
{
    Paths paths(portable);
    // Makes sure that the server exists before the loop, so its start is not timed.
    std::string url = (tls13 ? Tls13() : Tls12()).Url("/big");
    for (auto _ : state) {
        if (!(ours ? OursGet(url, (i64)kBig) : CurlGet(url, tls13, kBig))) {
            state.SkipWithError("transfer failed");
            // SkipWithError does not leave the loop by itself.
            break;
        }
    }
    // With UseRealTime the library divides this by wall time, which gives the throughput.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kBig);
}

// 100 sequential GETs of /small, a new connection and handshake each; the
// median wall time of one.
void Handshakes(benchmark::State& state, bool ours, bool tls13)
{
    std::string url = (tls13 ? Tls13() : Tls12()).Url("/small");
    for (auto _ : state) {
        std::vector<double> ms;
        for (int i = 0; i < 100; ++i) {
            auto start = std::chrono::steady_clock::now();
            if (!(ours ? OursGet(url, 13) : CurlGet(url, tls13, 13))) {
                state.SkipWithError("request failed");
                return;
            }
            // One sample covers the client's setup, connect, handshake, request and teardown.
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        std::sort(ms.begin(), ms.end());
        // With 100 sorted samples the middle pair is at 49 and 50: 1.2 and 1.4 ms give 1.3. The
        // indices depend on the count of 100 above.
        state.counters["median_ms"] = (ms[49] + ms[50]) / 2;
    }
}

// The flags are ours, tls13 and portable, in that order; Handshakes takes the first two.
void BM_Transfer13_Kavrin(benchmark::State& s)
{
    Transfer(s, true, true, false);
}
void BM_Transfer13_KavrinPortable(benchmark::State& s)
{
    Transfer(s, true, true, true);
}
void BM_Transfer13_Curl(benchmark::State& s)
{
    Transfer(s, false, true, false);
}
void BM_Transfer12_Kavrin(benchmark::State& s)
{
    Transfer(s, true, false, false);
}
void BM_Transfer12_KavrinPortable(benchmark::State& s)
{
    Transfer(s, true, false, true);
}
void BM_Transfer12_Curl(benchmark::State& s)
{
    Transfer(s, false, false, false);
}
void BM_Handshake13_Kavrin(benchmark::State& s)
{
    Handshakes(s, true, true);
}
void BM_Handshake13_Curl(benchmark::State& s)
{
    Handshakes(s, false, true);
}
void BM_Handshake12_Kavrin(benchmark::State& s)
{
    Handshakes(s, true, false);
}
void BM_Handshake12_Curl(benchmark::State& s)
{
    Handshakes(s, false, false);
}

} // namespace

// The server works on other threads, so the client's CPU time would not show how long a transfer
// takes; real time does. MinTime asks for at least three seconds of transfers.
BENCHMARK(BM_Transfer13_Kavrin)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_Transfer13_KavrinPortable)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_Transfer13_Curl)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_Transfer12_Kavrin)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_Transfer12_KavrinPortable)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_Transfer12_Curl)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
// One iteration is enough, as it already makes 100 requests.
BENCHMARK(BM_Handshake13_Kavrin)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Handshake13_Curl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Handshake12_Kavrin)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Handshake12_Curl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv)
{
    // Called while the process still has a single thread, before any server starts.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // Creates the certificates and makes the in-house client trust their CA; without it that
    // client has no reason to accept the leaf.
    if (!SetTrustStoreFile(ThePki().ca.c_str()))
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // openssl s_time -new against the TLS 1.3 server, for reference.
    const std::string cmd = "openssl s_time -connect 127.0.0.1:" + std::to_string(Tls13().port()) +
                            " -new -time 5 -www /small 2>&1 | grep -i connections";
    // The command asks for /small over new connections for five seconds. If a filter left out the
    // TLS 1.3 benchmarks, building it has just started that server.
    printf("openssl s_time -new (TLS 1.3 server):\n");
    // The child writes straight to the same output, so the heading must be flushed first to appear
    // above it.
    fflush(stdout);
    (void)!system(cmd.c_str());
    curl_global_cleanup();
    return 0;
}
