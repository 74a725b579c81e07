/*
 * PieceStream feeds the response parser in chosen read sizes and Recorder's callbacks log what the
 * parser delivers; Parse joins the two and copies the read count out before the stream goes away.
 */
#include "httptest.h"

#include <cstring>

namespace httptest {

u32 PieceStream::Read(void* buffer, u32 length)
{
    ++reads;
    size_t left = bytes_.size() - pos;
    size_t n = length < left ? length : left;
    if (!sizes_.empty()) {
        // reads is already raised here, so the first read takes sizes_[0]. With {3, 5} the reads
        // give at most 3, 5, 3, 5 bytes and so on.
        u32 want = sizes_[(reads - 1) % sizes_.size()];
        if (n > want)
            n = want;
    }
    memcpy(buffer, bytes_.data() + pos, n);
    pos += n;
    return (u32)n;
}

bool Recorder::OnHeaders()
{
    events.push_back("headers " + std::to_string(status) + " " + std::to_string(contentLength) + " " +
                     std::to_string(chunked ? 1 : 0));
    return !refuseHeaders;
}

bool Recorder::OnData(const u8* data, i64 length, i64 bodyOffset)
{
    if ((i64)body.size() != bodyOffset)
        contiguous = false;
    events.push_back("data " + std::to_string(length) + " @" + std::to_string(bodyOffset));
    body.append((const char*)data, (size_t)length);
    return !refuseData;
}

void Parse(const std::string& bytes, ParseRun& run, std::vector<u32> sizes)
{
    PieceStream s(bytes, sizes);
    run.ok = run.r.Parse(&s);
    run.reads = s.reads;
}

std::string Header(const cHttpResponse& r, const char* name)
{
    const char* v = r.GetHeader(name);
    return v ? v : "<none>";
}

} // namespace httptest
