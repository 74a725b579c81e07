// kvtool http: the HTTP client from the shell.
//   http request [--post] [--v10] [--agent TEXT] [--header NAME:VALUE]...
//                [--field NAME=VALUE]... URL
//     the serialised request on stdout, byte for byte.
//   http get [--keep] [--repeat N] [--ca BUNDLE] [--trace] URL OUT
//     N requests on one transport; per request "status: N", "header: NAME:
//     VALUE" in map order and "length: N" on stderr; the last body to OUT,
//     written as it comes (OUT is replaced only once the body is whole).
//     A failure prints "error: KIND" (resolve, refused, timeout, connect,
//     tls, send, reply); a refused server certificate "error: certificate
//     REASON". For https, --ca names the trust store's bundle and --trace
//     prints "version: 1.3|1.2", "suite: N" and "hs > TYPE LENGTH" (sent)
//     or "hs < TYPE LENGTH" (received) per handshake message.
//   http parse [--reads N,N,...] FILE
//     the response parser over FILE read in pieces of the given sizes
//     (repeating): "headers STATUS LENGTH CHUNKED", "data LEN @OFFSET" and
//     "result true|false" on stdout.
#include "command.h"
#include "files.h"

#include "net/cert/certpath.h"
#include "net/cert/truststore.h"
#include "net/httprequest.h"
#include "net/httpresponse.h"
#include "net/httptransport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool ParseCount(const std::string& s, long long lo, long long hi, long long& out)
{
    if (s.empty())
        return false;
    char* end = 0;
    long long v = strtoll(s.c_str(), &end, 10);
    if (*end || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

int RunRequest(const std::vector<std::string>& args)
{
    bool post = false, v10 = false, haveAgent = false;
    std::string agent, url;
    std::vector<std::string> headers, fields;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--post")
            post = true;
        else if (a == "--v10")
            v10 = true;
        else if ((a == "--agent" || a == "--header" || a == "--field") && i + 1 < args.size()) {
            const std::string& v = args[++i];
            if (a == "--agent") {
                agent = v;
                haveAgent = true;
            } else {
                (a == "--header" ? headers : fields).push_back(v);
            }
        } else if (url.empty() && (a.empty() || a[0] != '-'))
            url = a;
        else
            return kvUsage("http");
    }
    if (url.empty())
        return kvUsage("http");
    cHttpRequest request(post ? kHttpPost : kHttpGet, 0, v10 ? kHttp10 : kHttp11);
    if (!request.ParseUrl(url.c_str()))
        return kvFail("refused: url");
    if (haveAgent && !request.SetHeader("User-Agent", agent.c_str()))
        return kvFail("refused: header");
    for (const std::string& h : headers) {
        size_t colon = h.find(':');
        size_t value = colon == std::string::npos ? colon : h.find_first_not_of(" \t", colon + 1);
        if (value == std::string::npos)
            value = h.size();
        if (colon == std::string::npos || !request.SetHeader(h.substr(0, colon).c_str(), h.c_str() + value))
            return kvFail("refused: header");
    }
    for (const std::string& f : fields) {
        size_t eq = f.find('=');
        if (eq == std::string::npos)
            return kvFail("refused: field");
        std::string value = f.substr(eq + 1);
        if (!request.AddFormField(f.substr(0, eq).c_str(), value.data(), (i32)value.size(), 0, 0))
            return kvFail("refused: field");
    }
    _typebuf<u8> bytes;
    if (!request.Serialize(bytes))
        return kvFail("refused: url");
    fwrite(bytes.data, 1, (size_t)bytes.count, stdout);
    fflush(stdout);
    return 0;
}

// Writes the body of the request whose bytes are wanted to a file as it
// comes, drops the others.
class cFileSink : public cHttpResponse {
public:
    FILE* out = 0;
    bool writeFailed = false;
    void Reset() override
    {
        cHttpResponse::Reset();
        if (out && (fflush(out) != 0 || ftruncate(fileno(out), 0) != 0 || fseek(out, 0, SEEK_SET) != 0))
            writeFailed = true;
    }
    bool OnData(const u8* data, i64 length, i64) override
    {
        if (!out)
            return true;
        if (fwrite(data, 1, (size_t)length, out) != (size_t)length) {
            writeFailed = true;
            return false;
        }
        return true;
    }
};

// The file the last body goes to: a private file beside OUT, renamed over
// it once the body is whole, so that a failed transfer leaves OUT as it
// was; OUT itself when it is not a regular file (a device, a pipe).
class cBodyFile {
public:
    explicit cBodyFile(const std::string& path) : target(path) {}
    ~cBodyFile()
    {
        if (file)
            fclose(file);
        if (!temp.empty())
            unlink(temp.c_str());
    }
    FILE* Open()
    {
        struct stat st;
        if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            file = fopen(target.c_str(), "wb");
            return file;
        }
        std::string pattern = target + ".XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        const int fd = mkstemp(name.data());
        if (fd < 0)
            return 0;
        temp = name.data();
        file = fdopen(fd, "wb");
        if (!file)
            close(fd);
        return file;
    }
    // Flushes and closes the file, then puts it in OUT's place.
    bool Finish()
    {
        const bool closed = fclose(file) == 0;
        file = 0;
        if (!closed)
            return false;
        if (temp.empty())
            return true;
        // mkstemp's file is private to the owner; a downloaded file gets
        // the usual mode.
        const mode_t mask = umask(0);
        umask(mask);
        if (chmod(temp.c_str(), 0666 & ~mask) != 0 || rename(temp.c_str(), target.c_str()) != 0)
            return false;
        temp.clear();
        return true;
    }

private:
    std::string target;
    std::string temp;
    FILE* file = 0;
};

bool IsTimeout(i32 socketReason)
{
    return socketReason == kSockDeadline || socketReason == kSockRecvTimeout || socketReason == kSockSendTimeout ||
           socketReason == kSockConnectTimeout || socketReason == kSockConnectionTimedOut;
}

// The kind of a failed Perform, from the step that failed and the socket's
// reason.
const char* FailureKind(const cHttpTransport& t)
{
    const i32 step = t.GetFailedStep().code;
    const i32 reason = t.GetRefusal().code;
    if (step == kHttpStepResolve)
        return "resolve";
    if (step == kHttpStepHandshake || step == kHttpStepRecord)
        return "tls";
    if (IsTimeout(reason) && step != kHttpStepNoHost && step != kHttpStepRequest)
        return "timeout";
    switch (step) {
    case kHttpStepConnect:
        return reason == kSockConnectRefused ? "refused" : "connect";
    case kHttpStepSend:
        return "send";
    default:
        return "reply";
    }
}

// Prints the handshake as it goes when asked to.
class cTracingTransport : public cHttpTransport {
public:
    bool trace = false;
    void OnHandshakeMessage(bool sent, u32 type, u32 length) override
    {
        if (!trace)
            return;
        fprintf(stderr, "hs %c %u %u\n", sent ? '>' : '<', type, length);
        if (!sent && type == 2 && TLSVersion())
            fprintf(stderr, "version: %s\nsuite: %u\n", TLSVersion() == 0x0304 ? "1.3" : "1.2", CipherSuite());
    }
};

int RunGet(const std::vector<std::string>& args)
{
    bool keep = false, trace = false;
    long long repeat = 1;
    std::string ca;
    std::vector<std::string> rest;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--keep")
            keep = true;
        else if (args[i] == "--trace")
            trace = true;
        else if (args[i] == "--ca" && i + 1 < args.size())
            ca = args[++i];
        else if (args[i] == "--repeat" && i + 1 < args.size()) {
            if (!ParseCount(args[++i], 1, 1000000, repeat))
                return kvUsage("http");
        } else
            rest.push_back(args[i]);
    }
    if (rest.size() != 2)
        return kvUsage("http");
    cHttpRequest request(kHttpGet, 0, kHttp11);
    if (!request.ParseUrl(rest[0].c_str()))
        return kvFail("refused: url");
    if (!ca.empty() && !SetTrustStoreFile(ca.c_str()))
        return kvFail("cannot use " + ca);
    cTracingTransport transport;
    transport.trace = trace;
    cFileSink sink;
    cBodyFile body(rest[1]);
    for (long long i = 0; i < repeat; ++i) {
        const bool last = i == repeat - 1;
        if (last) {
            sink.out = body.Open();
            if (!sink.out)
                return kvFail("cannot write " + rest[1]);
            static char buffer[1 << 20];
            setvbuf(sink.out, buffer, _IOFBF, sizeof buffer);
        }
        if (!transport.Perform(&request, &sink, !keep || last)) {
            if (sink.writeFailed)
                return kvFail("cannot write " + rest[1]);
            const i32 failed = transport.GetFailedStep().code;
            const bool tls = failed == kHttpStepHandshake || failed == kHttpStepRecord;
            if (failed == kHttpStepHandshake && transport.certificateRefusal.Refused())
                fprintf(stderr, "error: certificate %s\n", CertReasonWord(transport.certificateRefusal.code));
            else
                fprintf(stderr, "error: %s\n", FailureKind(transport));
            const char* why = failed == kHttpStepReply                        ? sink.GetRefusal().Text()
                              : tls && transport.certificateRefusal.Refused() ? transport.certificateRefusal.Text()
                              : tls && transport.GetTLSRefusal().Refused()    ? transport.GetTLSRefusal().Text()
                              : transport.GetRefusal().Refused()              ? transport.GetRefusal().Text()
                                                                              : transport.GetFailedStep().Text();
            fprintf(stderr, "kvtool: %s\n", why);
            return 1;
        }
        fprintf(stderr, "status: %u\n", sink.GetStatus());
        for (const tHttpHeaderMap::Node* n = sink.headers.First(); n;
             n = tHttpHeaderMap::Next((tHttpHeaderMap::Node*)n)) {
            _guardchar<char> name;
            HttpHeaderName(n, name);
            fprintf(stderr, "header: %s: %s\n", name.Get() ? name.Get() : "", n->value.Get() ? n->value.Get() : "");
        }
        fprintf(stderr, "length: %lld\n", (long long)sink.contentLength);
    }
    if (sink.writeFailed || !body.Finish())
        return kvFail("cannot write " + rest[1]);
    return 0;
}

// File bytes handed out in reads of the given sizes, in turn.
class cPieceStream : public cFileIOTarget {
public:
    cPieceStream(const std::string& b, const std::vector<u32>& s) : bytes(b), sizes(s) {}
    i64 GetSize() override { return -1; }
    u32 Read(void* buffer, u32 length) override
    {
        size_t left = bytes.size() - pos;
        size_t n = length < left ? length : left;
        if (!sizes.empty()) {
            u32 want = sizes[next++ % sizes.size()];
            if (n > want)
                n = want;
        }
        memcpy(buffer, bytes.data() + pos, n);
        pos += n;
        return (u32)n;
    }
    bool Seek(i64) override { return false; }
    bool SeekFromEnd(i64) override { return false; }
    bool SetSize(i64) override { return false; }
    void Close() override {}
    bool IsOpen() override { return true; }
    cFileIOTarget* Clone(bool) override { return 0; }

private:
    std::string bytes;
    std::vector<u32> sizes;
    size_t pos = 0;
    size_t next = 0;
};

class cPrintingSink : public cHttpResponse {
public:
    bool OnHeaders() override
    {
        printf("headers %u %lld %d\n", status, (long long)contentLength, chunked ? 1 : 0);
        return true;
    }
    bool OnData(const u8*, i64 length, i64 bodyOffset) override
    {
        printf("data %lld @%lld\n", (long long)length, (long long)bodyOffset);
        return true;
    }
};

int RunParse(const std::vector<std::string>& args)
{
    std::vector<u32> sizes;
    std::string file;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--reads" && i + 1 < args.size()) {
            std::stringstream list(args[++i]);
            std::string item;
            while (std::getline(list, item, ',')) {
                long long v = 0;
                if (!ParseCount(item, 1, 0x7FFFFFFF, v))
                    return kvUsage("http");
                sizes.push_back((u32)v);
            }
        } else if (file.empty()) {
            file = args[i];
        } else {
            return kvUsage("http");
        }
    }
    std::string bytes;
    if (file.empty())
        return kvUsage("http");
    if (!kvReadFile(file, bytes))
        return kvFail("cannot read " + file);
    cPieceStream stream(bytes, sizes);
    cPrintingSink sink;
    bool ok = sink.Parse(&stream);
    printf("result %s\n", ok ? "true" : "false");
    fflush(stdout);
    if (!ok)
        return kvFail(std::string("refused: ") + sink.GetRefusal().Text());
    return 0;
}

int RunHttp(const std::vector<std::string>& args)
{
    if (args.empty())
        return kvUsage("http");
    if (args[0] == "request")
        return RunRequest(args);
    if (args[0] == "get")
        return RunGet(args);
    if (args[0] == "parse")
        return RunParse(args);
    return kvUsage("http");
}

kvCommand
    httpCommand("http",
                "http request [--post] [--v10] [--agent TEXT] [--header NAME:VALUE]... [--field NAME=VALUE]... URL"
                " | http get [--keep] [--repeat N] [--ca BUNDLE] [--trace] URL OUT"
                " | http parse [--reads N,N,...] FILE",
                RunHttp);

} // namespace
