// Any bytes as an HTTP reply through the response parser, read in pieces:
// the first byte gives how many read sizes follow (up to 7), each one byte
// (0 means as much as the parser asks for); the rest is the reply. Checks
// that body bytes come in order and never past a Content-Length.
#include "net/httpresponse.h"

#include <stdlib.h>
#include <string.h>

namespace {

class cPieces : public cFileIOTarget {
public:
    cPieces(const u8* d, size_t n, const u8* s, size_t k) : data(d), size(n), sizes(s), count(k) {}
    i64 GetSize() override { return -1; }
    u32 Read(void* buffer, u32 length) override
    {
        size_t n = size - pos < length ? size - pos : length;
        if (count) {
            size_t want = sizes[reads++ % count];
            if (want && n > want)
                n = want;
        }
        memcpy(buffer, data + pos, n);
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
    const u8* data;
    size_t size;
    const u8* sizes;
    size_t count;
    size_t pos = 0;
    size_t reads = 0;
};

class cChecker : public cHttpResponse {
public:
    i64 seen = 0;
    bool OnData(const u8* data, i64 length, i64 bodyOffset) override
    {
        if (length <= 0 || bodyOffset != seen || !data)
            abort();
        if (!chunked && contentLength >= 0 && bodyOffset + length > contentLength)
            abort();
        seen += length;
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    if (size == 0)
        return 0;
    size_t k = data[0] & 7;
    if (size < 1 + k)
        return 0;
    cPieces stream(data + 1 + k, size - 1 - k, data + 1, k);
    cChecker sink;
    bool ok = sink.Parse(&stream);
    if (ok && sink.chunked && sink.contentLength != sink.seen)
        abort();
    if (!ok && !sink.GetRefusal().Refused())
        abort();
    return 0;
}
