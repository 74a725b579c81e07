// Helpers of the HTTP tests: a stream that hands out bytes in reads of
// given sizes, and a response sink that records what the parser did.
#ifndef KV_TESTS_NET_HTTPTEST_H
#define KV_TESTS_NET_HTTPTEST_H

#include "base/fileiotarget.h"
#include "net/httpresponse.h"

#include <string>
#include <vector>

namespace httptest {

// Bytes in reads of the listed sizes in turn (repeating); an empty list
// answers every read as fully as it can.
class PieceStream : public cFileIOTarget {
public:
    PieceStream(const std::string& bytes, std::vector<u32> sizes = {}) : bytes_(bytes), sizes_(sizes) {}
    i64 GetSize() override { return -1; }
    u32 Read(void* buffer, u32 length) override;
    bool Seek(i64) override { return false; }
    bool SeekFromEnd(i64) override { return false; }
    bool SetSize(i64) override { return false; }
    void Close() override {}
    bool IsOpen() override { return true; }
    cFileIOTarget* Clone(bool) override { return 0; }

    int reads = 0;
    size_t pos = 0;

private:
    std::string bytes_;
    std::vector<u32> sizes_;
};

// Records "headers STATUS LENGTH CHUNKED" and "data LEN @OFFSET" events and
// the body; refuses the headers or the data when asked to.
class Recorder : public cHttpResponse {
public:
    bool OnHeaders() override;
    bool OnData(const u8* data, i64 length, i64 bodyOffset) override;

    std::vector<std::string> events;
    std::string body;
    bool refuseHeaders = false;
    bool refuseData = false;
    // Offsets handed to OnData follow one another without a gap.
    bool contiguous = true;
};

// Parses bytes through a PieceStream into a fresh Recorder.
struct ParseRun {
    bool ok;
    Recorder r;
    int reads;
};
void Parse(const std::string& bytes, ParseRun& run, std::vector<u32> sizes = {});

std::string Header(const cHttpResponse& r, const char* name);

} // namespace httptest

#endif
