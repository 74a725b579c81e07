// cTextFile: reads text line by line from a file or any byte stream,
// recognising a byte-order mark, and writes text with a mark in one of
// four encodings. Lines come out as UTF-8 (or the file's bytes as they
// are) without their line end.
#ifndef KV_BASE_TEXTFILE_H
#define KV_BASE_TEXTFILE_H

#include "fileio.h"

// Encodings; 0 as an argument asks for detection when reading and means
// UTF-8 when writing.
enum {
    kTextDetect = 0,
    kTextBytes = 1,
    kTextUtf8 = 2,
    kTextUtf16LE = 3,
    kTextUtf16BE = 4,
};

class cTextFile : public cFileIO {
public:
    cFileIOTarget* source; // not owned; this object after Open or Create
    u64 position;          // source offset of the next byte
    i64 bufferStart;       // source offset of the read buffer; -1: none
    _typebuf<u8> readBuffer;
    _typebuf<u8> lineBuffer; // the line being put together
    u64 maxLineLength;       // characters (bytes or UTF-16 units)
    u64 buffered;            // bytes in the read buffer
    u32 encoding;
    u32 markLength;
    u8 lineTooLong;
    _typebuf<char> formatBuffer;

    static const u64 kDefaultMaxLine = 4096;
    static const u32 kFormatBufferSize = 16384;

    cTextFile();
    ~cTextFile() override;

    bool Open(const char* path, bool readOnly, u32 encoding);
    bool Attach(cFileIOTarget* source, u32 encoding);
    bool Create(const char* path, u32 encoding);
    // False at the end of the text, without a source, or for a line
    // longer than the maximum line length (LineTooLong then answers true
    // until the next ReadLine).
    bool ReadLine(_typebuf<char>& out);
    bool LineTooLong() const { return lineTooLong != 0; }
    bool WriteText(const char* text);
    using cFileIO::Write;
    bool Write(const char* text) { return WriteText(text); }
    bool WriteLineEnd();
    bool WriteFormatted(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool Rewind();
    bool SeekToEnd();
    bool IsWideEncoding() const { return encoding == kTextUtf16LE || encoding == kTextUtf16BE; }
    void SetMaxLineLength(u64 characters);
    void Close() override;

private:
    bool SettleEncoding(u32 requested);
    void DropBuffer();
    bool Fill(u64 at, u32 unit);
    bool UnitAt(u64 at, u32 unit, u32& value);
    void HandOut(u64 bytes, _typebuf<char>& out);
};

#endif
