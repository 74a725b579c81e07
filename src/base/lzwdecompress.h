// cLZWDecompress: the whole-buffer LZW decoder of the GIF frames (least
// significant bit first, no early change) and of TIFF strips and tiles
// (most significant bit first, the code width growing one code early).
// Codes are 1 to 12 bits wide. Every string of the table is a previous
// string with one byte more, and that is also where it stands in the
// output: an entry is an offset and a length in the output decoded so far,
// so nothing is copied to make one. A few kilobytes of codes can stand for
// hundreds of megabytes, so a caller that knows how much it needs sets an
// output limit.
#ifndef KV_BASE_LZWDECOMPRESS_H
#define KV_BASE_LZWDECOMPRESS_H

#include "decompress.h"
#include "growbuf.h"

class cLZWDecompress : public cDecompress {
public:
    enum {
        kTableEntries = 4094,
        kMaxWidth = 12,
        kDefaultWidth = 9,
    };
    // A string of the table: length bytes of the output from offset on.
    // Offset -1 is the string in `lead`: the byte 0 that stands for the
    // previous string before the first code, and one byte more.
    struct sEntry {
        i64 offset;
        i64 length;
    };

    const unsigned char* input;
    i64 inputLength;
    u8 msbFirst;
    u8 earlyChange;
    u32 initialWidth;
    u16 clearCode;
    u16 endCode;
    u16 firstFree;
    i64 readOffset;
    u64 bitBuffer; // bits read ahead of the next code
    u32 bitCount;
    u8 width;
    i64 outputLimit;
    u8 limitReached;
    unsigned char lead[2];
    sEntry table[kTableEntries];
    u16 entryCount;
    _growbuf<unsigned char> output;

    // A code width outside 1 to 9 gives 9. GIF: (0, minimum code size + 1,
    // 0); TIFF: (1, 9, 1).
    cLZWDecompress(bool msbFirst, u32 codeWidth, bool earlyChange);
    ~cLZWDecompress() override;
    cLZWDecompress(const cLZWDecompress&) = delete;
    cLZWDecompress& operator=(const cLZWDecompress&) = delete;

    u32 GetMethod() override;
    // True at the end code or at the end of the input; false for a code
    // that cannot occur in a sound stream. The output always receives the
    // bytes decoded so far.
    bool Decompress(_typebuf<unsigned char>& input, _typebuf<unsigned char>& output) override;

    // The most bytes one Decompress may produce (a negative limit is none,
    // the default). Decoding stops where the output would pass it: the
    // output holds the first limit bytes, Decompress answers false and
    // LimitReached true until the next Decompress.
    void SetOutputLimit(i64 limit) { outputLimit = limit; }
    bool LimitReached() const { return limitReached != 0; }

private:
    // The codes of the common kinds (a byte, a string of the table, the
    // string being made) after the first, with the reader's state in
    // locals, while the output has room for the longest string within the
    // limit and 8 bytes of input are left. Answers a code it read and
    // left to the caller (a clear or end code, one it cannot take), or -2
    // when it stopped before reading one.
    i32 FastCodes(i64* prevOffset, i64* prevLength);
    // The next code, or -1 when the input has no full code left.
    i32 ReadCode();
    // Appends length bytes of earlier output from offset on (or of `lead`
    // for offset -1); false when the limit or memory stops it.
    bool EmitFrom(i64 offset, i64 length);
    bool EmitByte(unsigned char byte);
    void AddEntry(i64 offset, i64 length);
};

#endif
