// cHttpResponse: reads one HTTP/1.x response from a stream. The status
// line and headers are parsed as they arrive through one fixed buffer and
// kept in a map; the body goes to the OnData hook as it arrives, framed by
// its Content-Length, by chunked transfer coding or by the end of the
// stream. A true result says that the reply and its body ended in order;
// the status code is the caller's to judge. Sinks derive from it and
// override the hooks. Every refusal records why.
//
// cSiHttpResponse: a ready-made sink that keeps the body in memory.
#ifndef KV_NET_HTTPRESPONSE_H
#define KV_NET_HTTPRESPONSE_H

#include "base/fileiotarget.h"
#include "base/memiotarget.h"
#include "base/refusal.h"
#include "httpheaders.h"

// Limits of the parser.
enum : i64 {
    kHttpResponseBuffer = 65536,  // the one buffer of a parse; a header line must fit it
    kHttpMaxHeaderLines = 256,    // header and trailer lines of one reply
    kHttpMaxHeaderBytes = 262144, // bytes of the status line, headers and trailers
    kHttpMaxChunkDigits = 15,     // hexadecimal digits of one chunk size
};

// Why a parse failed.
enum {
    kHttpRespNone = 0,
    kHttpRespNoStream,
    kHttpRespNoMemory,
    kHttpRespNoReply,
    kHttpRespHeadersCut,
    kHttpRespStatusLine,
    kHttpRespHeaderLine,
    kHttpRespLineEnd,
    kHttpRespLineTooLong,
    kHttpRespTooManyLines,
    kHttpRespHeadersTooLarge,
    kHttpRespBadLength,
    kHttpRespChunkSize,
    kHttpRespChunkSizeLong,
    kHttpRespChunkEnd,
    kHttpRespBodyCut,
    kHttpRespChunkedCut,
    kHttpRespHeadersRefused,
    kHttpRespDataRefused,
    kHttpRespHeaderMap,
};

// How the last parse ended.
enum {
    kHttpEndNone = 0,
    kHttpEndExact = 1,   // the framing said where the reply ends and nothing followed it
    kHttpEndStream = 2,  // read until the stream gave nothing more
    kHttpEndExtra = 3,   // the framing ended the reply, but more bytes had come after it
    kHttpEndTrailer = 4, // the stream ended after the last chunk, inside its trailer
};

class cHttpResponse {
public:
    cHttpResponse();
    // Empties the headers; status 0, length unknown (-1), not chunked.
    virtual void Reset();
    // Body bytes and the number of body bytes handed over before them.
    virtual bool OnData(const u8* data, i64 length, i64 bodyOffset);
    // Called once the blank line after the headers has been read.
    virtual bool OnHeaders();
    virtual ~cHttpResponse();
    cHttpResponse(const cHttpResponse&) = delete;
    cHttpResponse& operator=(const cHttpResponse&) = delete;

    u32 GetStatus() const { return status; }
    // The value of the header with exactly this name, or null.
    const char* GetHeader(const char* name) const;
    // Reads one response; see the class comment.
    bool Parse(cFileIOTarget* stream);
    // One pass over the buffered bytes: every complete line is taken.
    // count is in the bytes available, out the bytes consumed; the flag
    // goes off with the blank line.
    bool ParseHeaders(const u8* buffer, i64& count, bool& headerPhase);
    // Hands body bytes on. length is in the bytes given, out the bytes that
    // belonged to the body (fewer once the body has ended).
    bool ProcessBody(const u8* data, i64& length, i64& bodyOffset);

    const sRefusal& GetRefusal() const { return refusal; }
    u32 GetEnd() const { return end; }
    // The reply's own framing ended it (Content-Length reached, or the last
    // chunk and its trailer read) with nothing after it, and neither its
    // version nor a Connection header asks to close: the connection may
    // carry another request.
    bool AllowsReuse() const;

    u32 status;
    i64 contentLength;
    u8 chunked;
    tHttpHeaderMap headers;
    u64 chunkSize;
    u64 chunkBytesLeft;
    // Where the chunked decoder stands (kChunk* in the source).
    u8 chunkState;
    u8 chunkDigits;
    // The digit after "HTTP/1." in the status line.
    u8 minorVersion;
    u8 end;
    u32 trailerLineLength;
    i64 headerLines;
    i64 headerBytes;
    sRefusal refusal;

private:
    // Bytes at the buffer's front already scanned for the end of an
    // unfinished line.
    i64 scanned;

    bool EndOfStream(bool headerPhase, i64 buffered, i64 bodyOffset);
    bool BodyComplete(i64 bodyOffset) const;
    bool CountHeaderBytes(i64 n);
};

class cSiHttpResponse : public cHttpResponse {
public:
    cSiHttpResponse();
    void Reset() override;
    bool OnData(const u8* data, i64 length, i64 bodyOffset) override;
    ~cSiHttpResponse() override;

    bool GetBody(_typebuf<u8>& out);

    cMemIOTarget body;
};

#endif
