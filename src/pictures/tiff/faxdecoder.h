// The CCITT fax decoder of the TIFF reader: T.4 strips (compression 3,
// one- and two-dimensional lines after EOLs) and T.6 strips (compression
// 4, two-dimensional lines without EOLs) into rows of 1-bit samples.
// Codes are looked up a byte-fed bit window at a time in the tables that
// tools/gen/faxcodes.py makes from the T.4 code tables.
#ifndef KV_PICTURES_TIFF_FAXDECODER_H
#define KV_PICTURES_TIFF_FAXDECODER_H

#include "base/buffers"

// Why a fax strip failed.
enum eFaxResult {
    kFaxOk = 0,
    kFaxNoMemory,
    kFaxEndOfData,
    kFaxBadLine,
};

// What a strip decode needs to know of its page.
struct sFaxParams {
    u32 width;
    u32 rows;
    u32 rowBytes;
    // Photometric 1 (black is zero) writes white as 1 bits.
    bool whiteIsOne;
    // FillOrder 2: the bits of each byte come least significant first.
    bool lsbFirst;
    // T.4 only: T4Options bit 0 (a selection bit after each EOL) and
    // whether a line's end skips to the end of the next EOL.
    bool twoDimensional;
    bool resync;
};

// Decodes a strip into output (rows x rowBytes bytes, MSB first). Rows
// decoded before a failure stay in output.
eFaxResult FaxDecodeT4(const u8* input, i64 length, const sFaxParams& params, _typebuf<u8>* output);
eFaxResult FaxDecodeT6(const u8* input, i64 length, const sFaxParams& params, _typebuf<u8>* output);

// The run a table entry at the next bits gives, for tests of the tables:
// sets *bits to the code length (0: no code) and returns the run, or
// FaxEolRun() for eleven or more 0 bits. window holds the next 13 bits.
u32 FaxLookupRun(bool black, u32 window, u32* bits);
u32 FaxEolRun();
// The mode result and code length at the next 7 bits.
u32 FaxLookupMode(u32 window, u32* bits);

#endif
