// HTTP over loopback from a server thread inside the benchmark: 256 MiB with
// a Content-Length and 256 MiB in 64 KiB chunks into a sink that drops the
// bytes, and 1,000 small requests on one kept connection; the program's
// cHttpTransport::Perform against libcurl on the same server. Throughput
// is bytes per second of wall time; the CPU time is the client thread's.
#include "net/httptransport.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Must stay a multiple of both the 1 MiB block and kChunk, since Serve sends whole pieces: 256
// blocks or 4,096 chunks. Otherwise the last piece would run past the promised length.
const size_t kBig = 256u << 20;
// Serve writes this size as the literal hex 10000 in its chunk header, so the two must change
// together.
const size_t kChunk = 64u << 10;

// Loops because send may take just part of the data. MSG_NOSIGNAL turns a connection closed by the
// client into an error return; without it SIGPIPE would end the whole benchmark.
bool SendAll(int fd, const char* p, size_t n)
{
    while (n) {
        ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
        if (k <= 0)
            return false;
        p += k;
        n -= (size_t)k;
    }
    return true;
}

// Serves GET /length, /chunked and /small on every connection it accepts,
// keeping each connection for as many requests as the client sends.
class Server {
public:
    // The socket listens before the constructor returns, so a client may connect at once and wait
    // in the backlog until the accept thread reaches it.
    Server()
    {
        block_.assign(1u << 20, 'x');
        for (size_t i = 0; i < block_.size(); ++i)
            block_[i] = (char)('a' + i % 26);
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, (sockaddr*)&a, sizeof a);
        listen(listener_, 64);
        socklen_t len = sizeof a;
        // The address was bound with port 0, which lets the kernel pick a free one; it has to be
        // read back before Url can be used.
        getsockname(listener_, (sockaddr*)&a, &len);
        port_ = ntohs(a.sin_port);
        // Accept loops without end, so its thread is detached rather than joined. It works on this
        // object, which TheServer therefore keeps in a static.
        std::thread([this] { Accept(); }).detach();
    }
    std::string Url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    void Accept()
    {
        for (;;) {
            int fd = accept(listener_, nullptr, nullptr);
            if (fd < 0)
                continue;
            int one = 1;
            // Without this, a short answer could be held back until the client acknowledges
            // earlier data, and that wait would swamp the time of the small requests.
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            // A thread for each connection lets a new client be served while an earlier one still
            // holds its connection open.
            std::thread([this, fd] { Serve(fd); }).detach();
        }
    }
    void Serve(int fd)
    {
        std::string pending;
        char buf[4096];
        for (;;) {
            size_t end;
            // A request head may arrive in pieces or together with the next one, so bytes gather
            // in pending until the blank line is there. The usual way out is recv returning 0 when
            // the client closes.
            while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
                ssize_t n = recv(fd, buf, sizeof buf, 0);
                if (n <= 0) {
                    close(fd);
                    return;
                }
                pending.append(buf, (size_t)n);
            }
            std::string head = pending.substr(0, end);
            // Removes the head and its four-byte blank line; what remains is the start of the next
            // request. A request body is not expected.
            pending.erase(0, end + 4);
            bool ok;
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. The space after the path keeps a longer path from matching.
            if (head.rfind("GET /length ", 0) == 0) {
                std::string h = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBig) + "\r\n\r\n";
                ok = SendAll(fd, h.data(), h.size());
                for (size_t sent = 0; ok && sent < kBig; sent += block_.size())
                    ok = SendAll(fd, block_.data(), block_.size());
            } else if (head.rfind("GET /chunked ", 0) == 0) {
                std::string h = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
                ok = SendAll(fd, h.data(), h.size());
                // The framed chunk is built once and sent over and over: 7 bytes of size line,
                // 65,536 of data and 2 of line end, 65,545 in all.
                std::string c = "10000\r\n" + block_.substr(0, kChunk) + "\r\n";
                for (size_t sent = 0; ok && sent < kBig; sent += kChunk)
                    ok = SendAll(fd, c.data(), c.size());
                // The empty chunk ends the body; without it the client would go on waiting for
                // data.
                ok = ok && SendAll(fd, "0\r\n\r\n", 5);
            } else {
                // Any other path gets this answer. Its 13 body bytes are what both small-request
                // benchmarks check for, and sizeof less one leaves out the terminating zero.
                static const char small[] = "HTTP/1.1 200 OK\r\nContent-Length: 13\r\n\r\nsmall answer\n";
                ok = SendAll(fd, small, sizeof small - 1);
            }
            if (!ok) {
                close(fd);
                return;
            }
        }
    }

    std::string block_;
    int listener_ = -1;
    int port_ = 0;
};

Server& TheServer()
{
    // Started by the first call, which the benchmarks make before their timing loops, and then
    // shared by them.
    static Server server;
    return server;
}

// Drops the body: the base class's hooks accept every byte.
class cDropSink : public cHttpResponse {
public:
    i64 bytes = 0;
    bool OnData(const u8*, i64 length, i64) override
    {
        bytes += length;
        return true;
    }
};

void Ours(benchmark::State& state, const char* path, size_t expect)
{
    std::string url = TheServer().Url(path);
    for (auto _ : state) {
        // A new transport in each iteration puts the connection set-up into the time, as the new
        // easy handle does on the libcurl side.
        cHttpTransport t;
        cHttpRequest request(kHttpGet, url.c_str(), kHttp11);
        cDropSink sink;
        if (!t.Perform(&request, &sink, true) || (size_t)sink.bytes != expect) {
            state.SkipWithError("transfer failed");
            break;
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)expect);
}

size_t Drop(char*, size_t size, size_t count, void* total)
{
    *(size_t*)total += size * count;
    // libcurl takes any other count as a write error and aborts the transfer.
    return size * count;
}

void Curl(benchmark::State& state, const char* path, size_t expect)
{
    std::string url = TheServer().Url(path);
    for (auto _ : state) {
        CURL* c = curl_easy_init();
        size_t total = 0;
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Drop);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &total);
        curl_easy_setopt(c, CURLOPT_PROXY, "");
        CURLcode rc = curl_easy_perform(c);
        curl_easy_cleanup(c);
        if (rc != CURLE_OK || total != expect) {
            state.SkipWithError("transfer failed");
            break;
        }
    }
    // The product is formed in 64 bits, as eight iterations of 256 MiB already reach 2 GiB.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)expect);
}

void BM_Length_Kavrin(benchmark::State& state)
{
    Ours(state, "/length", kBig);
}
void BM_Length_Curl(benchmark::State& state)
{
    Curl(state, "/length", kBig);
}
void BM_Chunked_Kavrin(benchmark::State& state)
{
    Ours(state, "/chunked", kBig);
}
void BM_Chunked_Curl(benchmark::State& state)
{
    Curl(state, "/chunked", kBig);
}

void BM_SmallKept_Kavrin(benchmark::State& state)
{
    std::string url = TheServer().Url("/small");
    for (auto _ : state) {
        cHttpTransport t;
        cHttpRequest request(kHttpGet, url.c_str(), kHttp11);
        for (int i = 0; i < 1000; ++i) {
            cDropSink sink;
            // The last argument is true just for the thousandth request, and the transport and
            // request objects are used again throughout. The sink is new each time, so each body
            // is checked by itself.
            if (!t.Perform(&request, &sink, i == 999) || sink.bytes != 13) {
                state.SkipWithError("request failed");
                return;
            }
        }
    }
    state.SetItemsProcessed((int64_t)state.iterations() * 1000);
}

void BM_SmallKept_Curl(benchmark::State& state)
{
    std::string url = TheServer().Url("/small");
    for (auto _ : state) {
        CURL* c = curl_easy_init();
        size_t total = 0;
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Drop);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &total);
        curl_easy_setopt(c, CURLOPT_PROXY, "");
        // Repeating the transfer on one easy handle lets libcurl reuse its open connection.
        for (int i = 0; i < 1000; ++i) {
            if (curl_easy_perform(c) != CURLE_OK) {
                state.SkipWithError("request failed");
                curl_easy_cleanup(c);
                return;
            }
        }
        curl_easy_cleanup(c);
        // The total runs over the whole batch, 1,000 bodies of 13 bytes, so it is compared once at
        // the end.
        if (total != 13000)
            state.SkipWithError("bodies lost");
    }
    state.SetItemsProcessed((int64_t)state.iterations() * 1000);
}

} // namespace

// Wall time decides the iterations and rates here, because the client thread's CPU time leaves out
// the server's work and the waiting.
BENCHMARK(BM_Length_Kavrin)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Length_Curl)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Chunked_Kavrin)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Chunked_Curl)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_SmallKept_Kavrin)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_SmallKept_Curl)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

int main(int argc, char** argv)
{
    // Done while the process has no threads of its own yet: the server starts later, inside the
    // first benchmark.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    curl_global_cleanup();
    return 0;
}
