// JPEGScanDecoder: the entropy-decoding state of one scan. Two bit
// readers (the byte reader of JPEG scan data, with byte stuffing and
// marker detection, and a word reader of little-endian 32-bit words for
// camera data), the Huffman decode tables, the DC and lossless
// predictors, the end-of-band run and the restart bookkeeping. It decodes
// one 8 x 8 block or one lossless sample per call, reading the tables,
// the headers and the stream through its parser.
#ifndef KV_PICTURES_JPEG_JPEGSCAN_H
#define KV_PICTURES_JPEG_JPEGSCAN_H

#include "jpegparser.h"

// A decode table built from a Huffman table: maxcode[l] the largest code
// of length l (-1 for none, maxcode[17] ends every search), valueOffset[l]
// the symbol index of the first code of length l minus that code, and an
// 8-bit lookahead of the codes up to 8 bits long. A null source means
// the table could not be built; decoding with it fails.
//
// AC tables also get a 9-bit lookahead of whole coefficients: for a code
// and its value bits of together at most 9 bits, the bits they take, the
// zero run before the coefficient and its value (0 for the run of 16
// zeros); an end of block has the run kJpegFastEndOfBlock. Length 0: the
// code or its value is longer.
enum : u32 { kJpegFastAcBits = 9, kJpegFastEndOfBlock = 64 };
struct sJPEGFastAc {
    i16 value;
    u8 run;
    u8 length;
};
struct sJPEGDecodeTable {
    i32 maxcode[18];
    i32 valueOffset[18];
    const sJPEGHuffmanTable* source;
    u32 lookLength[256];
    u8 lookSymbol[256];
    sJPEGFastAc fastAc[1 << kJpegFastAcBits];
};

// Builds a decode table of class DC (ac false) or AC from the parser's
// table of that id, or from the typical table when no DHT defined it.
// False (and a table without source) for an id above 3, more than 256
// codes, or codes that over-fill their lengths.
bool JpegBuildDecodeTable(const sJPEGHuffmanTable* defined, bool ac, i32 id, sJPEGDecodeTable* target);

// Scan codes.
enum : u32 {
    kJpegScanDcFirst = 1,
    kJpegScanAcFirst = 2,
    kJpegScanDcRefine = 3,
    kJpegScanAcRefine = 4,
    kJpegScanSequentialSmall = 5,
    kJpegScanSequential = 6,
    kJpegScanLossless = 7,
};

class JPEGScanDecoder {
public:
    JPEGScanDecoder() { Reset(); }
    ~JPEGScanDecoder();
    JPEGScanDecoder(const JPEGScanDecoder&) = delete;
    JPEGScanDecoder& operator=(const JPEGScanDecoder&) = delete;

    // A fresh object: every field zero, no arrays (for a new object only).
    void Reset();
    bool StartScan(cJPEGParser* parser);
    // Scan codes 1 to 6; the block's component field names its frame
    // component.
    bool DecodeBlock(sJPEGBlock* block);
    // Scan code 7.
    bool DecodeSample(sJPEGSample* sample);
    void EndMCU() { --restartCountdown; }
    // Whether the next block or sample begins a restart interval.
    bool RestartDue() const { return parser && parser->restartInterval != 0 && restartCountdown == 0; }
    bool SetPredictor(i32 index, u32 value);
    // The bits left at the end of the scan: none, or at most 8 that are
    // all ones or all zeros.
    bool CheckPadding() const;
    void SetNoByteStuffing(bool on) { noByteStuffing = on ? 1 : 0; }
    u32 ScanCode() const { return scanCode; }

    // The word reader: a symbol of frame component 0's DC table (-1 when
    // none decodes) and the next n bits (0 for n = 0 or past the end).
    i32 DecodeHuffmanSymbol();
    u32 GetBits(i32 n);

private:
    bool Fill(i32 need);
    bool FillSlow();
    inline bool TakeWord(u64* buffer, i32* n);
    inline i32 FastDc(const sJPEGDecodeTable* dc, i32* diff);
    inline i32 DecodeSymbol(const sJPEGDecodeTable* t);
    inline i32 FastSymbol(const sJPEGDecodeTable* t);
    i32 SlowSymbol(const sJPEGDecodeTable* t, i32 length);
    inline bool TakeBits(i32 n, u32* value);
    inline bool TakeBit(u32* value);
    bool ProcessRestart();
    bool FillWords();
    void Record(sJPEGBlock* b) const;

    bool DecodeSequential(sJPEGBlock* block);
    bool FastAc(const sJPEGDecodeTable* ac, i16* coef, i32* at);
    bool DecodeDcFirst(sJPEGBlock* block);
    bool DecodeAcFirst(sJPEGBlock* block);
    bool DecodeDcRefine(sJPEGBlock* block);
    bool DecodeAcRefine(sJPEGBlock* block);
    inline bool Correct(i16* coef, u64 mask, i32 p1);

    u32 scanCode;
    u64 bitBuffer; // byte reader; its low 32 bits are what blocks record
    u64 wordBuffer;
    i32 bits;
    u32 endOfBandRun;
    i32 restartCountdown;
    sJPEGDecodeTable* currentAc;
    sJPEGDecodeTable progressiveTables[4];
    sJPEGDecodeTable dcTables[4];
    sJPEGDecodeTable acTables[4];
    cJPEGParser* parser;
    _typebuf<u32> predictors;
    _typebuf<u32> coefficientLimits;
    _typebuf<u32> componentDcTable;
    u32 noByteStuffing;
    _typebuf<sJPEGDecodeTable> scanDcTables;
    _typebuf<sJPEGDecodeTable> scanAcTables;
    u32 restartPredictor;
};

#endif
