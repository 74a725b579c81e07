/*
 * Reads and writes text over a byte source, which is the object's own file or an attached target.
 * Open and Attach go through SettleEncoding, which fixes the encoding and the offset of the first
 * text byte. ReadLine then fetches units through UnitAt and Fill, collects them in lineBuffer and
 * lets HandOut convert them. Reading keeps its own offset in position and seeks the source only
 * when the buffer has to be filled. Writing goes straight to the source and drops that buffer.
 */
#include "textfile.h"

#include "byteorder.h"
#include "codepage.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace {

const u8 kMarkUtf8[3] = {0xEF, 0xBB, 0xBF};
const u8 kMarkUtf16LE[2] = {0xFF, 0xFE};
const u8 kMarkUtf16BE[2] = {0xFE, 0xFF};

// Largest line buffer in bytes: one read moves at most a 32-bit length.
const u64 kMaxBufferBytes = 0x7FFFFFFF;

} // namespace

cTextFile::cTextFile()
    : source(0), position(0), bufferStart(-1), maxLineLength(kDefaultMaxLine), buffered(0), encoding(kTextBytes),
      markLength(0), lineTooLong(0)
{
}

cTextFile::~cTextFile()
{
    readBuffer.BufFree();
    lineBuffer.BufFree();
    formatBuffer.BufFree();
}

// A bufferStart of -1 is what makes Fill read again, so this has to run whenever the source's
// bytes or the buffer size change.
void cTextFile::DropBuffer()
{
    bufferStart = -1;
    buffered = 0;
}

void cTextFile::Close()
{
    cFileIO::Close();
    source = 0;
    readBuffer.BufFree();
    lineBuffer.BufFree();
    DropBuffer();
}

bool cTextFile::Open(const char* p, bool readOnly, u32 enc)
{
    if (!cFileIO::Open(p, readOnly ? kFileRead : kFileReadWrite))
        return false;
    source = this;
    return SettleEncoding(enc);
}

bool cTextFile::Attach(cFileIOTarget* target, u32 enc)
{
    // Whatever was in use is let go first, so a null target leaves the object without a source and
    // ReadLine answers false.
    Close();
    if (!target)
        return false;
    source = target;
    return SettleEncoding(enc);
}

bool cTextFile::Create(const char* p, u32 enc)
{
    if (enc == kTextDetect)
        enc = kTextUtf8;
    if (enc < kTextBytes || enc > kTextUtf16BE)
        return false;
    if (!cFileIO::Create(p, kFileWrite))
        return false;
    source = this;
    encoding = enc;
    markLength = 0;
    DropBuffer();
    bool ok = true;
    if (enc == kTextUtf8) {
        ok = WriteExact(kMarkUtf8, 3);
        markLength = 3;
    } else if (enc == kTextUtf16LE) {
        ok = WriteExact(kMarkUtf16LE, 2);
        markLength = 2;
    } else if (enc == kTextUtf16BE) {
        ok = WriteExact(kMarkUtf16BE, 2);
        markLength = 2;
    }
    position = markLength;
    return ok;
}

bool cTextFile::SettleEncoding(u32 requested)
{
    DropBuffer();
    u8 mark[3] = {0, 0, 0};
    markLength = 0;
    switch (requested) {
    case kTextDetect: {
        // A short stream may give fewer than three bytes, so each comparison first checks how many
        // came. Without a known mark the text is taken as plain bytes.
        u32 n = source->Read(mark, 3);
        encoding = kTextBytes;
        if (n >= 2 && !memcmp(mark, kMarkUtf16LE, 2)) {
            encoding = kTextUtf16LE;
            markLength = 2;
        } else if (n >= 2 && !memcmp(mark, kMarkUtf16BE, 2)) {
            encoding = kTextUtf16BE;
            markLength = 2;
        } else if (n == 3 && !memcmp(mark, kMarkUtf8, 3)) {
            encoding = kTextUtf8;
            markLength = 3;
        }
        break;
    }
    case kTextBytes:
        encoding = kTextBytes;
        break;
    case kTextUtf8:
        encoding = kTextUtf8;
        // When the caller names the encoding the mark is optional: it is skipped if present, and
        // otherwise markLength stays 0.
        if (source->ReadExact(mark, 3) && !memcmp(mark, kMarkUtf8, 3))
            markLength = 3;
        break;
    case kTextUtf16LE:
    case kTextUtf16BE: {
        encoding = requested;
        const u8* want = requested == kTextUtf16LE ? kMarkUtf16LE : kMarkUtf16BE;
        if (source->ReadExact(mark, 2) && !memcmp(mark, want, 2))
            markLength = 2;
        break;
    }
    default:
        return false;
    }
    // The look at the mark moved the source on; this brings it back to the first byte of text.
    if (!source->Seek(markLength))
        return false;
    position = markLength;
    return true;
}

bool cTextFile::Fill(u64 at, u32 unit)
{
    // Nothing is read while the whole unit lies in the buffer. With bufferStart 0 and 8192 bytes
    // buffered, a two-byte unit at 8190 is served and one at 8192 causes a read.
    if (bufferStart >= 0 && at >= (u64)bufferStart && at + unit <= (u64)bufferStart + buffered)
        return true;
    // Dividing the limit keeps maxLineLength * unit from overflowing and the capacity within a
    // 32-bit read.
    if (maxLineLength == 0 || maxLineLength > kMaxBufferBytes / unit)
        return false;
    i64 capacity = (i64)(maxLineLength * unit);
    if (readBuffer.count != capacity && !readBuffer.ResizeByteBuffer(capacity))
        return false;
    DropBuffer();
    if (!source->Seek((i64)at))
        return false;
    u32 n = source->Read(readBuffer.data, (u32)capacity);
    bufferStart = (i64)at;
    buffered = n;
    // A single last byte in a two-byte encoding counts as the end of the text.
    return n >= unit;
}

bool cTextFile::UnitAt(u64 at, u32 unit, u32& value)
{
    if (!Fill(at, unit))
        return false;
    const u8* p = readBuffer.data + (at - (u64)bufferStart);
    if (unit == 1)
        value = p[0];
    else
        value = Load16(p, encoding != kTextUtf16LE);
    return true;
}

void cTextFile::HandOut(u64 bytes, _typebuf<char>& out)
{
    if (bytes == 0) {
        out.BufFree();
        return;
    }
    if (!IsWideEncoding()) {
        BufAssignStrB((const char*)lineBuffer.data, (i64)bytes, out);
        return;
    }
    _typebuf<wchar16> units;
    if (!units.ResizeByteBuffer((i64)(bytes / 2))) {
        out.BufFree();
        return;
    }
    for (i64 i = 0; i < units.count; ++i) {
        const u8* p = lineBuffer.data + i * 2;
        units.data[i] = (wchar16)Load16(p, encoding != kTextUtf16LE);
    }
    BufAssignWideToMulti(units.data, units.count, out);
}

bool cTextFile::ReadLine(_typebuf<char>& out)
{
    lineTooLong = 0;
    if (!source)
        return false;
    const u32 unit = IsWideEncoding() ? 2 : 1;
    if (maxLineLength == 0 || maxLineLength > kMaxBufferBytes / unit)
        return false;
    const i64 lineBytes = (i64)(maxLineLength * unit);
    if (lineBuffer.count != lineBytes && !lineBuffer.ResizeByteBuffer(lineBytes))
        return false;
    u64 pos = position;
    u64 chars = 0;
    for (;;) {
        u32 v;
        if (!UnitAt(pos, unit, v)) {
            if (chars == 0)
                return false; // end of the text
            break;            // the last line has no line end
        }
        pos += unit;
        // A zero unit ends a line just as a line feed does.
        if (v == '\n' || v == 0)
            break;
        if (v == '\r') {
            u32 next;
            // CR LF counts as one line end. Looking ahead may refill readBuffer, which is allowed
            // here because the CR itself is not copied.
            if (UnitAt(pos, unit, next) && next == '\n')
                pos += unit;
            break;
        }
        // This comes after the line end tests, so a line of exactly maxLineLength characters still
        // passes. On failure position stays at the start of the line, and a retry reads the same
        // line.
        if (chars == maxLineLength) {
            lineTooLong = 1;
            return false;
        }
        memcpy(lineBuffer.data + chars * unit, readBuffer.data + (pos - unit - (u64)bufferStart), unit);
        ++chars;
    }
    position = pos;
    HandOut(chars * unit, out);
    return true;
}

bool cTextFile::WriteText(const char* text)
{
    if (!text)
        return false;
    if (!*text)
        return true;
    if (!source)
        return false;
    DropBuffer();
    u64 len = strlen(text);
    if (!IsWideEncoding()) {
        if (len > 0xFFFFFFFFu || !source->WriteExact(text, (u32)len))
            return false;
        position += len;
        return true;
    }
    i64 units = MultiByteToWideLen(text, (i64)len, kCodePageUtf8);
    _typebuf<wchar16> wide;
    _typebuf<u8> bytes;
    if (units <= 0 || (u64)units > 0x7FFFFFFFu || !wide.ResizeByteBuffer(units) || !bytes.ResizeByteBuffer(units * 2))
        return false;
    units = MultiByteToWide(text, (i64)len, wide.data, units, kCodePageUtf8);
    for (i64 i = 0; i < units; ++i) {
        u8 lo = (u8)(wide.data[i] & 0xFF), hi = (u8)(wide.data[i] >> 8);
        // The unit 0x20AC goes out as AC 20 in little-endian and as 20 AC in big-endian order.
        bytes.data[i * 2] = encoding == kTextUtf16LE ? lo : hi;
        bytes.data[i * 2 + 1] = encoding == kTextUtf16LE ? hi : lo;
    }
    if (!source->WriteExact(bytes.data, (u32)(units * 2)))
        return false;
    position += (u64)units * 2;
    return true;
}

bool cTextFile::WriteLineEnd()
{
    return WriteText("\r\n");
}

bool cTextFile::WriteFormatted(const char* format, ...)
{
    if (!format)
        return false;
    if (formatBuffer.count != kFormatBufferSize && !formatBuffer.ResizeByteBuffer(kFormatBufferSize))
        return false;
    va_list args;
    va_start(args, format);
    // Longer output is cut to 16383 bytes and the terminator.
    vsnprintf(formatBuffer.data, kFormatBufferSize, format, args);
    va_end(args);
    return WriteText(formatBuffer.data);
}

bool cTextFile::Rewind()
{
    if (!source)
        return false;
    position = markLength;
    return source->Seek(markLength);
}

bool cTextFile::SeekToEnd()
{
    if (!source)
        return false;
    position = (u64)source->GetSize();
    return source->Seek((i64)position);
}

void cTextFile::SetMaxLineLength(u64 characters)
{
    if (characters == maxLineLength)
        return;
    // Both buffers are sized from the limit, so they go now and are made again by the next read.
    readBuffer.BufFree();
    lineBuffer.BufFree();
    DropBuffer();
    maxLineLength = characters;
}
