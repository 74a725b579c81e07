// cJPEGParser: reads a JPEG stream (sequential, progressive and lossless
// Huffman coding with the JFIF, Exif and Adobe segments) marker by marker,
// keeps its tables and its frame and scan headers, chooses the colour
// transform and, at each start of scan, runs the scan drivers
// (jpegdrivers.cpp) that decode the entropy-coded data with a
// JPEGScanDecoder (jpegscan.h). The parser owns no pixels: what it
// decodes leaves through its virtual hooks, which cPictJPEG implements.
#ifndef KV_PICTURES_JPEG_JPEGPARSER_H
#define KV_PICTURES_JPEG_JPEGPARSER_H

#include "base/buffers"
#include "base/fileiotarget.h"
#include "base/refusal.h"

// Limits from the format and of this decoder. A buffered image (several
// scans) keeps every coefficient block until its end; those stores are
// held to kJpegMaxCoefficientBytes, and to one block per bit of the
// stream, since every block of a scan takes at least one bit. Every scan
// walks all blocks of its components while a few bits can stand for
// thousands of them, so a file is held to kJpegMaxScans scans (real
// progressive files have a few dozen at most).
enum : i64 {
    kJpegMaxSide = 65500,
    kJpegMaxPrecision = 16,
    kJpegMaxSampling = 4,
    kJpegMaxScanComponents = 4,
    kJpegTables = 4,
    kJpegMaxHuffmanCodes = 256,
    kJpegMaxCodeLength = 16,
    kJpegMaxCoefficientBytes = (i64)1 << 30,
    kJpegInputBlock = 65536,
    kJpegMaxScans = 500,
};

// Why a JPEG stream was refused (GetParseRefusal, and the picture's
// refusal). Code 1 is "not this format".
enum : i32 {
    kJpegNotJpeg = 1,
    kJpegNoStream,
    kJpegCut,
    kJpegBadMarker,
    kJpegBadSegment,
    kJpegBadTableId,
    kJpegBadHuffmanTable,
    kJpegBadFrame,
    kJpegSecondFrame,
    kJpegBadScan,
    kJpegUnsupported,
    kJpegTooLarge,
    kJpegNoMemory,
    kJpegNoFrame,
    kJpegBadColour,
    kJpegBadLossless,
    // The scan drivers' failures (error codes 1 to 8 of OnError).
    kJpegOutputFailed,
    kJpegBadPadding,
    kJpegNoStores,
    kJpegBadGeometry,
    kJpegArithmetic,
    kJpegScanRefused,
    kJpegBadData,
    kJpegTooManySlots,
};

// The error codes the drivers hand to OnError.
enum : i32 {
    kJpegErrOutput = 1,
    kJpegErrPadding = 2,
    kJpegErrNoStores = 3,
    kJpegErrGeometry = 5,
    kJpegErrArithmetic = 6,
    kJpegErrScanRefused = 7,
    kJpegErrDecode = 8,
};

// Colour modes of the row converters.
enum : i32 {
    kJpegColourNone = 0,
    kJpegColourGrey = 1,
    kJpegColourYCbCr = 2,
    kJpegColourRGB = 3,
    kJpegColourCMYK = 4, // inverted (Adobe) CMYK
    kJpegColourYCCK = 5, // inverted (Adobe) YCCK
    kJpegColourPlainYCCK = 6,
    kJpegColourPlainCMYK = 7,
};

// Codings and processes of a frame header.
enum : i32 {
    kJpegHuffmanDCT = 1,
    kJpegLossless = 2,
    kJpegArithmeticDCT = 3,
    kJpegBaseline = 1,
    kJpegExtended = 2,
    kJpegProgressive = 3,
};

// A quantisation table in natural order; a table no DQT defined is all 0.
struct sJPEGQuantTable {
    u16 values[64];
    u8 flag;
};

// A Huffman table as a DHT defines it: counts[k] codes of length k.
struct sJPEGHuffmanTable {
    u8 counts[17];
    u8 symbols[256];
    u8 defined;
};

// One 8 x 8 block of coefficients in natural order, with the reader's
// state after it for diagnosis and the frame component it belongs to.
struct sJPEGBlock {
    i16 coefficients[64];
    u64 position;
    u32 bitBuffer;
    u8 bits;
    i8 component;
};

// One lossless sample with the same diagnosis.
struct sJPEGSample {
    u16 sample;
    u64 position;
    u32 bitBuffer;
    u8 bits;
    i8 component;
};

// A frame component. Sample rows hold the inverse-DCT output of one
// MCU's blocks (V x 8 rows of H x 8 bytes); MCU rows the same upsampled
// to the MCU's size, and in lossless scans the current and previous row
// of samples.
struct sJPEGComponent {
    i32 id;
    i32 index;
    i32 firstStore;
    i32 h, v;
    i32 tq, td, ta;
    i32 blocksPerLine, blocksPerColumn;
    i32 blockWidth, blockHeight;
    u8 needed;
    i32 blocksPerMcu;
    i32 multipliers[64];
    // The same as 16-bit values, for the SSE2 inverse DCT, when they fit
    // (fits16 1).
    i16 multipliers16[64];
    u8 fits16;
    sJPEGQuantTable quant;
    _typebuf<u8> sampleRows;
    _typebuf<u8> mcuRows;
    _typebuf<u16> lineRows;
};

// Frees a parser's component records with their rows and empties the array.
void JPEGComponentArrayRelease(_classbuf<sJPEGComponent>& components);

class JPEGScanDecoder;

class cJPEGParser {
public:
    cJPEGParser();

    // Clears the state for a new stream (Parse calls it first). The
    // options below keep their values.
    virtual void Reset();
    // One row of every frame component (in frame order) into 32-bit
    // pixels; wide16 means the rows hold 16-bit samples, of which the low
    // byte is used.
    virtual bool ConvertRow8(const void* const* rows, u32* out, i32 width, bool wide16);
    // One row of 16-bit samples into 64-bit pixels.
    virtual bool ConvertRow16(const u16* const* rows, u64* out, i32 width);
    // The lossless driver, run at every lossless scan.
    virtual bool DecodeScan();
    // No class of the program hands out a per-pixel hook.
    virtual void* GetPixelHook(const void* const* rows, void* out, i32 width, i32 flag);
    virtual ~cJPEGParser();

    // Hooks; false stops the parse.
    virtual bool OnExif(const u8* block, u32* size);
    virtual bool OnComment(const u8* bytes, u32 size);
    virtual bool OnFrame();
    // code is the marker's two bytes read as a little-endian 16-bit value
    // (DQT arrives as 0xDBFF); bytes is null for the table segments.
    virtual bool OnMarker(u16 code, const u8* bytes, u32* size);
    virtual bool OnScanMCU(i32 mcuX, i32 mcuY, sJPEGBlock** blocks, i32 count);
    virtual bool OnRows8(i32 mcuX, i32 mcuY, sJPEGBlock** blocks, i32 count);
    virtual bool OnRows16(u16** rows, i32 row, i32 width);
    virtual void OnBlockError(i32 mcuX, i32 mcuY, i32 block, u64 position);
    virtual void OnSampleError(i32 x, i32 y, u64 position);
    virtual void OnError(u64 position, i32 code);
    virtual bool OnEnd();

    cJPEGParser(const cJPEGParser&) = delete;
    cJPEGParser& operator=(const cJPEGParser&) = delete;

    // True when the stream was read through EOI and every hook agreed.
    bool Parse(cFileIOTarget* stream);

    // One MCU (blocks in frame order, each component's H x V) into output
    // rows of 32-bit pixels; width and rows are clipped to the MCU.
    bool ConvertMCU(sJPEGBlock** blocks, i32 count, u32** outRows, i32* width, i32* rows);

    // Options, kept across Reset.
    void SetSelectorsAsIndexes(bool on) { selectorsAsIndexes = on ? 1 : 0; }
    void SetNoByteStuffing(bool on) { noByteStuffing = on ? 1 : 0; }
    void SetForcedColourMode(i32 mode) { forcedColourMode = mode; }
    // The colour space of a three-component frame whose stream says
    // nothing of it (no JFIF or Adobe segment), as the container that holds
    // the stream knows it (kJpegColourYCbCr or kJpegColourRGB); 0 leaves it
    // to the component ids.
    void SetContainerColourMode(i32 mode) { containerColourMode = mode; }
    void SetCmykInversion(bool on) { cmykInversion = on ? 1 : 0; }
    // Lossless difference category 16 read with 16 extra bits, as some
    // camera encoders write it, instead of the fixed difference 32768.
    void SetLossless16BitRead(bool on) { lossless16BitRead = on ? 1 : 0; }

    // Why the last Parse failed (code 0 when it did not, or when a hook
    // stopped it without a reason).
    const sRefusal& GetParseRefusal() const { return parseRefusal; }

    // Frame and scan fields, for the hooks.
    i32 FramePrecision() const { return precision; }
    i32 FrameWidth() const { return frameWidth; }
    i32 FrameHeight() const { return frameHeight; }
    i32 FrameCoding() const { return coding; }
    i32 FrameProcess() const { return process; }
    i32 FrameComponentCount() const { return (i32)components.count; }
    const sJPEGComponent* FrameComponent(i32 i) const
    {
        return i >= 0 && i < components.count ? &components.data[i] : 0;
    }
    i32 ColourMode() const { return colourMode; }
    i32 MaxH() const { return maxH; }
    i32 MaxV() const { return maxV; }
    i32 ScanComponentCount() const { return scanComponents; }
    i32 ScanComponentIndex(i32 i) const { return i >= 0 && i < scanComponents ? scanIndexes[i] : -1; }
    u32 RestartInterval() const { return restartInterval; }
    bool SawJfif() const { return jfifSeen; }
    bool SawAdobe() const { return adobeSeen; }
    i32 AdobeTransform() const { return adobeTransform; }
    u64 Position() const { return position; }

protected:
    friend class JPEGScanDecoder;
    friend void JPEGScanBuffersRelease(cJPEGParser* parser);

    // Records the first reason of a failing parse; answers false.
    bool Fail(i32 code, const char* text)
    {
        if (!parseRefusal.Refused())
            parseRefusal.Set(code, text);
        return false;
    }
    // The driver's error: OnError, then the reason.
    bool DriverFail(i32 error, i32 code, const char* text);

    // Buffered input from the stream.
    bool RefillInput();
    inline bool ReadByte(u8* b)
    {
        if (inPtr == inEnd && !RefillInput())
            return false;
        *b = *inPtr++;
        return true;
    }
    u32 ReadUpTo(u8* dst, u32 n);
    bool ReadExact(u8* dst, u32 n) { return ReadUpTo(dst, n) == n; }
    // Whether the stream's size leaves room for one bit per block.
    bool StreamHoldsBlocks(i64 blocks);
    // Whether the bytes after the current position leave room for one bit
    // per sample (a Huffman code is at least one bit long).
    bool RestHoldsSamples(i64 samples);

    // Marker handlers.
    bool ReadSegmentLength(u32* remaining);
    bool OnGenericSegment(u8 marker);
    bool OnDQT();
    bool OnDHT();
    bool OnDRI();
    bool OnSOF(u8 marker);
    bool OnSOS();
    void ChooseColourMode();

    // Scan drivers (jpegdrivers.cpp).
    bool SetUpScan();
    bool DirectDriver(i32 mcuColumns, i32 mcuRows);
    bool BufferedDriver(i32 mcuColumns, i32 mcuRows);
    bool MakeStores();
    bool Finish();
    bool LosslessDriver();
    void BuildRangeLimit();
    // ConvertMCU's YCbCr of 1 x 1 chroma under luma of up to 2 x 2.
    void ConvertMerged(u32** outRows, i32 rows, i32 width, bool sse2);
    // An 8-bit clamp of -512..1023 for the colour converters.
    static const u8* ClampTable();

    // State, cleared by Reset.
    u64 position;
    u32 pendingMarker;
    u8 firstScan;
    cFileIOTarget* stream;
    i32 precision;
    i32 bytesPerSample;
    i32 frameWidth, frameHeight;
    i32 blockSize;
    i32 blocksPerMcu;
    i32 maxH, maxV;
    i32 blockWidth, blockHeight;
    i32 coding;
    i32 process;
    u8 buffered;
    u8 frameSeen;
    u8 jfifSeen;
    u8 adobeSeen;
    i32 adobeTransform;
    i32 colourMode;
    u32 restartInterval;
    i32 expectedRestart;
    i32 scanComponents;
    u8 scanIndexes[4];
    u8 ss, se, ah, al;
    i32 lastCoefficient;
    sJPEGQuantTable quantTables[4];
    sJPEGHuffmanTable acTables[4];
    sJPEGHuffmanTable dcTables[4];
    const u16* rangeLimitCentre;
    const i32* naturalOrder;
    u8 lastScanBuffered;
    i32 scanCount;
    i32 slotCount;
    i32 rangeLimitPrecision;

    _classbuf<sJPEGComponent> components;
    _typebuf<u16> rangeLimit;
    _classbuf<_typebuf<sJPEGBlock>> stores;
    _typebuf<const void*> componentRows; // one per frame component, for the converters
    _typebuf<u8> segment;                // the bytes of a segment being read
    _typebuf<u8> inBlock;
    const u8* inPtr;
    const u8* inEnd;
    i64 inTotal; // bytes taken from the stream
    sRefusal parseRefusal;

    // Options.
    u8 selectorsAsIndexes;
    u8 noByteStuffing;
    i32 forcedColourMode;
    i32 containerColourMode;
    u8 cmykInversion;
    u8 lossless16BitRead;
};

// Frees the parser's coefficient stores, range-limit table and component
// records.
void JPEGScanBuffersRelease(cJPEGParser* parser);

#endif
