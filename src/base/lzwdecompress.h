// cLZWDecompress: the whole-buffer LZW decoder of the GIF frames (least
// significant bit first, no early change) and of TIFF strips and tiles
// (most significant bit first, the code width growing one code early).
// Codes are 1 to 12 bits wide; the table's strings come from a block pool
// that is released as a whole at every clear code. A few kilobytes of codes
// can stand for hundreds of megabytes, so a caller that knows how much it
// needs sets an output limit.
#ifndef KV_BASE_LZWDECOMPRESS_H
#define KV_BASE_LZWDECOMPRESS_H

#include "blockpool.h"
#include "decompress.h"
#include "memiotarget.h"

class cLZWDecompress : public cDecompress {
public:
    enum {
        kTableEntries = 4094,
        kMaxWidth = 12,
        kDefaultWidth = 9,
    };
    struct sEntry {
        const unsigned char* text;
        i64 length;
    };

    const unsigned char* input;
    i64 inputLength;
    sBlockPool pool;
    u8 msbFirst;
    u8 earlyChange;
    u32 initialWidth;
    u16 clearCode;
    u16 endCode;
    u16 firstFree;
    i64 readOffset;
    u8 bitOffset;
    u8 width;
    i64 outputPosition;
    i64 outputLimit;
    u8 limitReached;
    sEntry table[kTableEntries];
    u16 entryCount;
    cMemIOTarget output;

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
    // The next code, or -1 when the input has no full code left.
    i32 ReadCode();
    bool AddEntry(const unsigned char* prefix, i64 length, unsigned char byte);
    bool Emit(const unsigned char* text, i64 length);
    bool StringOf(u32 code, const unsigned char*& text, i64& length) const;
};

#endif
