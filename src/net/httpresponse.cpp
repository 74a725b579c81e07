/*
 * Parses one HTTP/1.x reply pulled from a stream and hands its body on piece by piece. Parse
 * drives the work: it resets the state, fills one buffer, lets ParseHeaders take complete lines up
 * to the blank line, then repeats BodyComplete, a read and ProcessBody until the framing or the
 * stream ends the reply. Both parsers report how many bytes they used and Parse moves the rest to
 * the buffer's front, so a line or chunk may be split across reads. What must survive between
 * reads is kept in members, where AllowsReuse later finds the outcome.
 */
#include "httpresponse.h"

#include "base/strutil.h"

#include <string.h>

namespace {

// States of the chunked decoder.
enum : u8 {
    // The order of the states matters: EndOfStream takes every state below kChunkTrailerLine to
    // mean that the last chunk has not been reached.
    kChunkSizeLine = 0, // reading the digits of a chunk size
    kChunkSizeLF,       // the size line's carriage return came
    kChunkData,
    kChunkDataCR, // chunk data read, its carriage return due
    kChunkDataLF,
    kChunkTrailerLine, // after the last chunk: trailer lines, then a blank line
    kChunkTrailerLF,
    kChunkDone,
};

// Gives -1 for a byte that is no hexadecimal digit, so the ';' that opens a chunk extension makes
// ProcessBody refuse the size line.
int HexValue(u8 c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool IsDigit(u8 c)
{
    return c >= '0' && c <= '9';
}

// The name lies in the receive buffer without a terminating zero, so the lengths are compared
// first and then bound the text comparison.
bool NameIs(const u8* name, i64 length, const char* want)
{
    i64 n = (i64)strlen(want);
    return length == n && StrCmpNoCaseN((const char*)name, want, n) == 0;
}

} // namespace

cHttpResponse::cHttpResponse()
    : status(0), contentLength(0), chunked(0), chunkSize(0), chunkBytesLeft(0), chunkState(kChunkSizeLine),
      chunkDigits(0), minorVersion(0), end(kHttpEndNone), trailerLineLength(0), headerLines(0), headerBytes(0),
      scanned(0)
{
}

cHttpResponse::~cHttpResponse()
{
    headers.Clear();
}

// Parse calls this virtually before it reads, so an override must call it too, or chunk state and
// header counts would carry over into the next reply. A status of 0 tells ParseHeaders that the
// status line is still due; a contentLength of -1 means that no length is known.
void cHttpResponse::Reset()
{
    headers.Clear();
    status = 0;
    contentLength = -1;
    chunked = 0;
    chunkSize = 0;
    chunkBytesLeft = 0;
    chunkState = kChunkSizeLine;
    chunkDigits = 0;
    minorVersion = 0;
    end = kHttpEndNone;
    trailerLineLength = 0;
    headerLines = 0;
    headerBytes = 0;
    scanned = 0;
}

// The default accepts and drops the body. An override that returns false ends the parse with
// kHttpRespDataRefused.
bool cHttpResponse::OnData(const u8*, i64, i64)
{
    return true;
}

// An override that returns false stops the parse before any body byte is handed on.
bool cHttpResponse::OnHeaders()
{
    return true;
}

// The text belongs to the headers map, so it must not be used after Reset, which the next Parse
// runs.
const char* cHttpResponse::GetHeader(const char* name) const
{
    if (!name)
        return 0;
    const _guardchar<char>* v = headers.Find(cPackedKey(name));
    return v ? v->Get() : 0;
}

bool cHttpResponse::AllowsReuse() const
{
    if (end != kHttpEndExact)
        return false;
    bool close = false;
    bool keepAlive = false;
    for (const tHttpHeaderMap::Node* n = headers.First(); n; n = tHttpHeaderMap::Next((tHttpHeaderMap::Node*)n)) {
        // "Connection" has ten characters, so the key's length rules out other names before their
        // text is built. The whole map is walked because the server may spell the name in any
        // case, while GetHeader finds one exact spelling.
        if (n->key.TextLength() != 10 || !n->value.Get())
            continue;
        _guardchar<char> name;
        HttpHeaderName(n, name);
        if (!name.Get() || StrCmpNoCase(name.Get(), "Connection") != 0)
            continue;
        const char* v = n->value.Get();
        i64 len = (i64)strlen(v);
        // The flags gather over all matching entries, and a close in any of them outweighs every
        // keep-alive.
        close = close || StrFindNoCase(v, "close", len, 5);
        keepAlive = keepAlive || StrFindNoCase(v, "keep-alive", len, 10);
    }
    if (close)
        return false;
    // An HTTP/1.0 server keeps the connection only when it says so.
    return minorVersion != '0' || keepAlive;
}

// One running total covers the status line, the headers and the trailer. Exactly 262144 bytes
// still pass; one more is refused.
bool cHttpResponse::CountHeaderBytes(i64 n)
{
    headerBytes += n;
    if (headerBytes > kHttpMaxHeaderBytes)
        return refusal.Set(kHttpRespHeadersTooLarge, "the reply's headers pass 256 KiB");
    return true;
}

// Each call must start at the front of the line that the last one left unfinished, because scanned
// is an offset from there; Parse sees to that by moving the line to the buffer's start. The first
// bytes of the body, if already buffered, are left unconsumed.
bool cHttpResponse::ParseHeaders(const u8* buffer, i64& count, bool& headerPhase)
{
    const i64 available = count;
    i64 pos = 0;
    count = 0;
    while (pos < available) {
        const u8* line = buffer + pos;
        const i64 rest = available - pos;
        // The start of a line that an earlier pass left unfinished has been
        // looked at already.
        const i64 from = pos == 0 && scanned < rest ? scanned : 0;
        const u8* cr = (const u8*)memchr(line + from, '\r', (size_t)(rest - from));
        const i64 scan = cr ? cr - line : rest;
        // A bare line feed or a zero byte inside a line is not HTTP's line
        // framing; such a line is refused before more is waited for.
        if (memchr(line + from, '\n', (size_t)(scan - from)) || memchr(line + from, 0, (size_t)(scan - from)))
            return refusal.Set(kHttpRespLineEnd, "a header line holds a line feed or zero byte of its own");
        // A carriage return in the last byte waits too, since its line feed may come with the next
        // read. With 20 bytes left and the carriage return at 19, 19 + 1 >= 20 holds, scanned
        // becomes 19 and the next pass finds the same carriage return at once.
        if (!cr || scan + 1 >= rest) {
            count = pos;
            scanned = scan;
            return true; // the line goes on in the next read
        }
        scanned = 0;
        if (line[scan + 1] != '\n')
            return refusal.Set(kHttpRespLineEnd, "a carriage return in the headers is not followed by a line feed");
        const i64 length = scan;
        if (!CountHeaderBytes(length + 2))
            return false;
        if (status == 0) {
            // In "HTTP/1.1 200" byte 7 is the minor version and bytes 9 to 11 are the code, so 12
            // bytes is the shortest line. A reason phrase after them is not looked at.
            if (length < 12 || memcmp(line, "HTTP/1.", 7) != 0 || !IsDigit(line[9]) || !IsDigit(line[10]) ||
                !IsDigit(line[11]))
                return refusal.Set(kHttpRespStatusLine, "the status line is not HTTP/1.x with a status code");
            u32 code = (u32)((line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0'));
            // A stored 0 would look like a status line not yet read, and the next header line
            // would be parsed as one.
            if (code == 0)
                return refusal.Set(kHttpRespStatusLine, "the status code is 000");
            status = code;
            minorVersion = line[7];
        } else if (length == 0) {
            count = pos + 2;
            headerPhase = false;
            return true;
        } else {
            // Searching from the second byte keeps the name at least one byte long.
            const u8* colon = length > 1 ? (const u8*)memchr(line + 1, ':', (size_t)(length - 1)) : 0;
            if (!colon)
                return refusal.Set(kHttpRespHeaderLine, "a header line has no colon");
            const i64 nameLength = colon - line;
            if (length < nameLength + 2)
                return refusal.Set(kHttpRespHeaderLine, "a header line is too short for a value");
            if (++headerLines > kHttpMaxHeaderLines)
                return refusal.Set(kHttpRespTooManyLines, "the reply has more than 256 header lines");
            _guardchar<char>* value = headers.FindOrInsert(cPackedKey((const char*)line, nameLength));
            if (!value)
                return refusal.Set(kHttpRespHeaderMap, "a header cannot be kept");
            // The byte after the colon is the separating space.
            value->AssignN((const char*)line + nameLength + 2, (u64)(length - nameLength - 2));
            if (!value->Get())
                return refusal.Set(kHttpRespNoMemory, "a header cannot be kept");
            // The two framing headers can come in either order, so they are only noted here; Parse
            // settles which one counts after the blank line.
            if (NameIs(line, nameLength, "Content-Length"))
                contentLength = ParseInt64(value->Get());
            else if (NameIs(line, nameLength, "Transfer-Encoding"))
                chunked = strstr(value->Get(), "chunked") != 0;
        }
        pos += length + 2;
        count = pos;
    }
    return true;
}

// bodyOffset counts only bytes handed to OnData. Chunk sizes, line ends and trailers use up length
// without moving it.
bool cHttpResponse::ProcessBody(const u8* data, i64& length, i64& bodyOffset)
{
    const i64 n = length;
    length = 0;
    if (!chunked) {
        i64 take = n;
        // With a Content-Length of 10, 7 bytes already handed on and 5 in the buffer, only 3 are
        // taken; the other 2 do not belong to this body.
        if (contentLength >= 0 && take > contentLength - bodyOffset)
            take = contentLength - bodyOffset;
        if (take <= 0)
            return true;
        if (!OnData(data, take, bodyOffset))
            return refusal.Set(kHttpRespDataRefused, "the receiver refused the body");
        bodyOffset += take;
        length = take;
        return true;
    }
    i64 i = 0;
    while (i < n && chunkState != kChunkDone) {
        const u8 c = data[i];
        switch (chunkState) {
        case kChunkSizeLine: {
            if (c == '\r') {
                if (!chunkDigits)
                    return refusal.Set(kHttpRespChunkSize, "a chunk-size line has no digits");
                chunkState = kChunkSizeLF;
                ++i;
                break;
            }
            int v = HexValue(c);
            if (v < 0)
                return refusal.Set(kHttpRespChunkSize, "a chunk-size line holds more than hexadecimal digits");
            // Leading zeros count as digits too. Fifteen digits are 60 bits, so a size fits a
            // positive i64 and the shift below loses nothing.
            if (++chunkDigits > kHttpMaxChunkDigits)
                return refusal.Set(kHttpRespChunkSizeLong, "a chunk size has more than 15 digits");
            // Each digit moves the earlier ones up by four bits: "1A" gives 1, then 16 + 10 = 26.
            chunkSize = chunkSize << 4 | (u64)v;
            ++i;
            break;
        }
        case kChunkSizeLF:
            if (c != '\n')
                return refusal.Set(kHttpRespChunkSize, "a chunk-size line does not end with CR LF");
            ++i;
            chunkDigits = 0;
            // Size 0 marks the last chunk. contentLength then takes the decoded total, while
            // BodyComplete goes on judging by the chunk state.
            if (chunkSize == 0) {
                contentLength = bodyOffset;
                trailerLineLength = 0;
                chunkState = kChunkTrailerLine;
            } else {
                chunkBytesLeft = chunkSize;
                // The next size line shifts its digits into this value, so it must start from 0
                // again.
                chunkSize = 0;
                chunkState = kChunkData;
            }
            break;
        case kChunkData: {
            // Data goes out in runs, never past the chunk's end: a chunk of 100 bytes with 60
            // buffered is handed on as 60 and, after another read, up to 40.
            i64 take = n - i;
            if ((u64)take > chunkBytesLeft)
                take = (i64)chunkBytesLeft;
            if (!OnData(data + i, take, bodyOffset))
                return refusal.Set(kHttpRespDataRefused, "the receiver refused the body");
            bodyOffset += take;
            chunkBytesLeft -= (u64)take;
            i += take;
            if (!chunkBytesLeft)
                chunkState = kChunkDataCR;
            break;
        }
        case kChunkDataCR:
        case kChunkDataLF:
            if (c != (chunkState == kChunkDataCR ? '\r' : '\n'))
                return refusal.Set(kHttpRespChunkEnd, "chunk data is not followed by CR LF");
            chunkState = chunkState == kChunkDataCR ? kChunkDataLF : kChunkSizeLine;
            ++i;
            break;
        // Trailer text is checked and counted but not stored; trailerLineLength only tells a blank
        // line from a filled one.
        case kChunkTrailerLine:
            if (c == '\r') {
                chunkState = kChunkTrailerLF;
            } else if (c == '\n' || c == 0) {
                return refusal.Set(kHttpRespLineEnd, "a trailer line holds a line feed or zero byte of its own");
            } else {
                ++trailerLineLength;
            }
            // Counted byte by byte because a trailer line may be split between reads and is never
            // gathered whole.
            if (!CountHeaderBytes(1))
                return false;
            ++i;
            break;
        case kChunkTrailerLF:
            if (c != '\n')
                return refusal.Set(kHttpRespLineEnd, "a carriage return in the trailer is not followed by a line feed");
            if (!CountHeaderBytes(1))
                return false;
            ++i;
            if (trailerLineLength == 0) {
                chunkState = kChunkDone;
            } else {
                if (++headerLines > kHttpMaxHeaderLines)
                    return refusal.Set(kHttpRespTooManyLines, "the reply has more than 256 header lines");
                trailerLineLength = 0;
                chunkState = kChunkTrailerLine;
            }
            break;
        default:
            break;
        }
    }
    length = i;
    return true;
}

// A body of unknown length is never complete here; only the stream can end it. Parse asks before
// each read, so a finished reply does not wait for more bytes on a quiet connection.
bool cHttpResponse::BodyComplete(i64 bodyOffset) const
{
    if (chunked)
        return chunkState == kChunkDone;
    return contentLength >= 0 && bodyOffset >= contentLength;
}

// Judges a reply whose stream gave nothing more. It returns true only if the body may stand as it
// is, and then end tells the caller how it ended.
bool cHttpResponse::EndOfStream(bool headerPhase, i64 buffered, i64 bodyOffset)
{
    if (headerPhase) {
        if (status == 0 && buffered == 0)
            return refusal.Set(kHttpRespNoReply, "the connection ended before a reply");
        if (status == 0)
            return refusal.Set(kHttpRespStatusLine, "the reply ends inside its status line");
        return refusal.Set(kHttpRespHeadersCut, "the reply ends inside its headers");
    }
    if (chunked) {
        if (chunkState < kChunkTrailerLine)
            return refusal.Set(kHttpRespChunkedCut, "the chunked body ends before its last chunk");
        // The body is whole; only the trailer's end is missing.
        end = kHttpEndTrailer;
        return true;
    }
    if (contentLength >= 0 && bodyOffset < contentLength) {
        return refusal.Set(kHttpRespBodyCut, "the body ends before its Content-Length");
    }
    // Parse gets here only when no length is known, as a reached Content-Length is caught by
    // BodyComplete first. A failed receive looks the same as a close at this point;
    // cHttpTransport::Perform tells them apart.
    end = kHttpEndStream;
    return true;
}

bool cHttpResponse::Parse(cFileIOTarget* stream)
{
    refusal.Clear();
    if (!stream || !stream->IsOpen())
        return refusal.Set(kHttpRespNoStream, "no open stream to read the reply from");
    Reset();
    // Only bytes read into the buffer are ever looked at, so it is not
    // cleared first.
    _typebuf<u8> buffer;
    buffer.data = new (std::nothrow) u8[kHttpResponseBuffer];
    if (!buffer.data)
        return refusal.Set(kHttpRespNoMemory, "no memory for the reply buffer");
    buffer.count = kHttpResponseBuffer;
    u8* const buf = buffer.data;
    i64 buffered = 0;
    i64 bodyOffset = 0;
    bool headerPhase = true;
    for (;;) {
        if (headerPhase) {
            // Complete lines have been moved out by now, so a full buffer holds one unfinished
            // line. Its CR LF must fit as well, which leaves 65534 bytes for the text.
            if (buffered == kHttpResponseBuffer)
                return refusal.Set(kHttpRespLineTooLong, "a header line does not fit the 64 KiB buffer");
            if (!stream->IsOpen())
                return EndOfStream(true, buffered, bodyOffset);
            u32 n = stream->Read(buf + buffered, (u32)(kHttpResponseBuffer - buffered));
            if (n == 0)
                return EndOfStream(true, buffered, bodyOffset);
            buffered += n;
            i64 consumed = buffered;
            if (!ParseHeaders(buf, consumed, headerPhase))
                return false;
            if (consumed) {
                memmove(buf, buf + consumed, (size_t)(buffered - consumed));
                buffered -= consumed;
            }
            if (!headerPhase) {
                // Informational, 204 and 304 replies never carry a body;
                // chunked coding frames the body whatever Content-Length
                // says; a negative length frames nothing.
                if (status < 200 || status == 204 || status == 304) {
                    chunked = 0;
                    contentLength = 0;
                } else if (chunked) {
                    contentLength = -1;
                } else if (contentLength < -1)
                    return refusal.Set(kHttpRespBadLength, "the Content-Length is negative");
                // The framing is settled before the hook runs, so an override sees the length that
                // will be used, or -1 for a chunked body.
                if (!OnHeaders())
                    return refusal.Set(kHttpRespHeadersRefused, "the receiver refused the reply's headers");
            }
            continue;
        }
        // Extra bytes can arrive with the headers or with a chunked read. They are lost with the
        // buffer, so the stream no longer stands at the start of a next reply, and AllowsReuse
        // accepts only kHttpEndExact.
        if (BodyComplete(bodyOffset)) {
            end = buffered ? kHttpEndExtra : kHttpEndExact;
            return true;
        }
        if (buffered == 0) {
            if (!stream->IsOpen())
                return EndOfStream(false, 0, bodyOffset);
            i64 want = kHttpResponseBuffer;
            // Never read past the body: what follows it stays in the stream.
            if (!chunked && contentLength >= 0 && contentLength - bodyOffset < want)
                want = contentLength - bodyOffset;
            u32 n = stream->Read(buf, (u32)want);
            if (n == 0)
                return EndOfStream(false, 0, bodyOffset);
            buffered = n;
        }
        i64 used = buffered;
        if (!ProcessBody(buf, used, bodyOffset))
            return false;
        // Bytes remain only when the body ended inside the buffer, so the next turn finds it
        // complete and reports kHttpEndExtra.
        if (used < buffered) {
            memmove(buf, buf + used, (size_t)(buffered - used));
            buffered -= used;
        } else {
            buffered = 0;
        }
    }
}

cSiHttpResponse::cSiHttpResponse() : body(65536) {}

cSiHttpResponse::~cSiHttpResponse() {}

// Runs at the start of each parse, so the body never mixes two replies.
void cSiHttpResponse::Reset()
{
    cHttpResponse::Reset();
    body.Clear();
}

bool cSiHttpResponse::OnData(const u8* data, i64 length, i64)
{
    while (length > 0) {
        // The count passed to Write is 32 bits wide, so longer data goes in pieces of at most 1
        // GiB. A short write counts as a refusal and ends the parse.
        u32 piece = length > 0x40000000 ? 0x40000000u : (u32)length;
        if (body.Write(data, piece) != piece)
            return false;
        data += piece;
        length -= piece;
    }
    return true;
}

bool cSiHttpResponse::GetBody(_typebuf<u8>& out)
{
    return body.GetData(out);
}
