// cPictTIFF: the TIFF decoder (classic TIFF and BigTIFF, every page of
// the IFD chain) and the base of the decoders of TIFF-based camera files.
// Its tag handler keeps the image tags of the IFD in hand and passes every
// tag on to the Exif decoder, which stores size, compression and the
// descriptive tags as picture properties. The strip and tile passes read
// the strips or tiles of a page, decompress each (tiffcodecs.cpp), undo
// the horizontal predictor and hand the rows to the row writers
// (tiffrows.cpp), which turn samples into 32-bit pixels or four 16-bit
// channels in the picture's buffer or in the decode-time sink. Derived
// decoders change the behaviour through the sixteen operations declared
// after LoadEmbeddedPreview: the fax strip decoders, Reset and Validate,
// the tag handler, the strip codec, the six row writers and the hooks
// around the two passes.
#ifndef KV_PICTURES_TIFF_PICTTIFF_H
#define KV_PICTURES_TIFF_PICTTIFF_H

#include "exifdecoder.h"
#include "pictures/pictbase.h"

#include "base/avltree.h"

// Tags the reader keeps (the Exif decoder reads width, height and
// compression into properties 18, 19 and 20).
enum : u32 {
    kTiffTagNewSubfileType = 254,
    kTiffTagSubfileType = 255,
    kTiffTagBitsPerSample = 258,
    kTiffTagPhotometric = 262,
    kTiffTagFillOrder = 266,
    kTiffTagStripOffsets = 273,
    kTiffTagSamplesPerPixel = 277,
    kTiffTagRowsPerStrip = 278,
    kTiffTagStripByteCounts = 279,
    kTiffTagPlanarConfig = 284,
    kTiffTagT4Options = 292,
    kTiffTagTransferFunction = 301,
    kTiffTagPredictor = 317,
    kTiffTagWhitePoint = 318,
    kTiffTagPrimaries = 319,
    kTiffTagColourMap = 320,
    kTiffTagTileWidth = 322,
    kTiffTagTileLength = 323,
    kTiffTagTileOffsets = 324,
    kTiffTagTileByteCounts = 325,
    kTiffTagSubIfds = 330,
    kTiffTagSampleFormat = 339,
    kTiffTagTransferRange = 342,
    kTiffTagJpegTables = 347,
    kTiffTagReferenceBlackWhite = 532,
    kTiffTagPhotoshop = 34377,
};

// Compression, photometric interpretation, planar configuration, sample
// format and predictor values.
enum : u32 {
    kTiffCompressionNone = 1,
    kTiffCompressionHuffman = 2,
    kTiffCompressionFaxT4 = 3,
    kTiffCompressionFaxT6 = 4,
    kTiffCompressionLzw = 5,
    kTiffCompressionOldJpeg = 6,
    kTiffCompressionJpeg = 7,
    kTiffCompressionDeflate = 8,
    kTiffCompressionPackBits = 32773,
    kTiffCompressionAdobeDeflate = 32946,
    kTiffCompressionLossyJpeg = 34892,

    kTiffPhotometricWhiteIsZero = 0,
    kTiffPhotometricBlackIsZero = 1,
    kTiffPhotometricRgb = 2,
    kTiffPhotometricPalette = 3,
    kTiffPhotometricSeparated = 5,
    kTiffPhotometricYCbCr = 6,
    kTiffPhotometricCieLab = 8,
    kTiffPhotometricLinearRaw = 34892,
    kTiffPhotometricBgra = 65534,

    kTiffPlanarContiguous = 1,
    kTiffPlanarSeparate = 2,
    kTiffPlanarLinearRaw = 32768,

    kTiffSampleUnsigned = 1,
    kTiffSampleSigned = 2,
    kTiffSampleFloat = 3,

    kTiffPredictorNone = 1,
    kTiffPredictorHorizontal = 2,
};

// Limits of this reader. A page chain is followed for at most
// kTiffMaxPages pages; a strip or tile, read or decompressed, is at most
// kTiffMaxStripBytes; samples per pixel and bits per sample as validated.
// The picture and every tile stay within kPictMaxPixels.
enum : u32 {
    kTiffMaxPages = 65535,
    kTiffMaxSamples = 5,
    kTiffMaxBits = 64,
};
const i64 kTiffMaxStripBytes = (i64)1 << 30;

// The Photoshop image resource of the thumbnail (id 1036, empty name) and
// the header in front of its JPEG data.
enum : u32 {
    kTiffPhotoshopThumbnailKey = 0x040C0000,
    kTiffPhotoshopThumbnailHeader = 28,
    kTiffPhotoshopMinValue = 13,
};

// Why the reader refused a file (GetRefusal); kTiffRefIfd carries the IFD
// walker's own reason.
enum : i32 {
    kTiffRefNoStream = 1,
    kTiffRefIfd,
    kTiffRefPlanar,
    kTiffRefBits,
    kTiffRefSamples,
    kTiffRefStripCounts,
    kTiffRefNoSize,
    kTiffRefNoPage,
    kTiffRefPageLoop,
    kTiffRefTooManyPages,
    kTiffRefNoStrips,
    kTiffRefNoTiles,
    kTiffRefTooLarge,
    kTiffRefHook,
    kTiffRefStripSize,
    kTiffRefStripPastEnd,
    kTiffRefStripRead,
    kTiffRefStripShort,
    kTiffRefCompression,
    kTiffRefPredictor,
    kTiffRefFax,
    kTiffRefJpeg,
    kTiffRefJpegSize,
    kTiffRefInflate,
    kTiffRefPackBits,
    kTiffRefNoMemory,
    kTiffRefSampleFormat,
    kTiffRefPalette,
    kTiffRefFloatWidth,
    kTiffRefRowGeometry,
    kTiffRefCancelled,
    kTiffRefNoThumbnail,
    kTiffRefScaledPlanes,
    kTiffRefStripRows,
};

// One decompressed strip or tile on its way from DecodeStripsOrTiles to
// the row writers. The decoder fills every field but data; the codec
// fills data and may change the others to describe what it produced
// (JPEG data comes out as 3-sample RGB rows).
struct sTiffStripData {
    _typebuf<u8> data;
    u32 rowBytes;
    u32 bitsPerSample;
    u32 samplesPerPixel;
    u32 rows;
    u32 planarConfig;
    u32 photometric;
    u16 sampleFormat;
    u8 bigEndian;
    // Pixels in a row: the picture's width, or the tile's.
    u32 width;
};

class cPictTIFF : public cPictBase, public cExifDecoder {
public:
    cPictTIFF();
    ~cPictTIFF() override;

    // ReadHeader on a temporary decoder.
    static bool Probe(cFileIOTarget* stream, PictHeaderInfo* info);

    i32 GetFormatId() override { return kPictFormatTIFF; }
    // The first IFD: info gets width, height and whether a Photoshop
    // thumbnail is there.
    bool ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info) override;
    // Page 0 into the picture or through the sink.
    bool Load(cFileIOTarget* stream) override;
    bool CanScaleWhileDecoding() override { return true; }
    bool IsMultiImage() override { return true; }
    // The pages of the IFD chain (0 when the first IFD does not read).
    i32 GetPageCount(cFileIOTarget* stream) override;
    bool ReadHeaderPage(cFileIOTarget* stream, i32 page, u32* width, u32* height) override;
    bool LoadPage(cFileIOTarget* stream, i32 page) override;
    // The page's Photoshop thumbnail fitted into dst, or (allowFull) the
    // page decoded through the sink at the fitting size.
    bool LoadThumbnail(cFileIOTarget* stream, cPictBase* dst, i64 maxWidth, i64 maxHeight, i32 page, bool allowFull,
                       u32 background) override;
    // The Photoshop thumbnail of page 0, decoded, moved into dst.
    bool LoadEmbeddedPreview(cFileIOTarget* stream, cPictBase* dst, i64* width, i64* height) override;

    // The operations derived decoders override, in this order.
    // Compressions 3 (ITU-T T.4) and 4 (T.6): rows of 1-bit samples into
    // strip->data from the compressed bytes.
    virtual bool DecodeFaxStripB(const _typebuf<u8>& input, sTiffStripData* strip);
    virtual bool DecodeFaxStripA(const _typebuf<u8>& input, sTiffStripData* strip);
    // Clears the fields of one IFD (sub-IFD offsets and properties stay).
    virtual void Reset();
    // Whether the fields of the IFD in hand describe a page.
    virtual bool Validate();
    bool OnTag(u32 tag, u32 type, const u8* data, i32 size) override;
    // Decompresses one strip or tile (input holds exactly its bytes).
    virtual bool DecodeStripsOrTiles(_typebuf<u8>* input, sTiffStripData* strip);
    // Row writers: palette rows; one plane up to 8 bits; one plane above
    // 8 bits; contiguous samples up to 8 bits; above 8 bits; and the
    // conversion of gathered planes that are not RGB.
    virtual bool WriteRowsC(u32 firstRow, sTiffStripData* strip);
    virtual bool WriteRowsB(u32 firstRow, u32 plane, sTiffStripData* strip);
    virtual bool WriteRowsE(u32 firstRow, u32 plane, sTiffStripData* strip);
    virtual bool WriteRowsD(u32 firstRow, sTiffStripData* strip);
    virtual bool WriteRowsF(u32 firstRow, sTiffStripData* strip);
    virtual bool WriteRowsA();
    // Hooks around the passes: false from a Begin hook fails the pass, and
    // the End hooks' results are the passes' results.
    virtual bool BeginStrips(bool severalStrips, u32 rowsPerStrip, u32 height);
    virtual bool BeginTiles();
    virtual bool EndStrips();
    virtual bool EndTiles();

    // The refusal of the picture (the IFD walker keeps its own).
    using cPictBase::GetRefusal;

    // The passes over the IFD whose tags are in hand.
    bool DecodeImage(cFileIOTarget* stream);
    bool DecodeStrips(cFileIOTarget* stream);
    bool StripsCoverPage(cFileIOTarget* stream, u32 rowsPerStrip, u32 height, u32 rowSamples, u32 width);
    bool DecodeTiles(cFileIOTarget* stream);
    bool IsTiled() const { return stripOffsets.count == 0 && tileOffsets.count != 0; }
    i64 GetSubIFDCount() const { return subIfdOffsets.count; }
    u64 GetSubIFDOffset(i64 index) const
    {
        return index >= 0 && index < subIfdOffsets.count ? subIfdOffsets.data[index] : 0;
    }

    // A sample set (up to five samples) as a pixel by the photometric
    // interpretation; transparent black for combinations without a rule.
    static u32 ConvertPixel8(const u8* samples, u32 samplesPerPixel, u32 photometric);
    static u64 ConvertPixel16(const u16* samples, u32 samplesPerPixel, u32 photometric);

protected:
    // The common beginning of every operation: reset, the option, the
    // header and first IFD, Validate.
    bool BeginOperation(cFileIOTarget* stream, u8 option);
    // Walks from the IFD in hand to the page (0: stays), each step from
    // its own defaults; dropThumbnail removes property 13 before a step.
    bool WalkToPage(cFileIOTarget* stream, u32 page, bool dropThumbnail);
    bool DecodePage(cFileIOTarget* stream);
    // The row writer for the strip data: by photometric, depth and planes.
    bool WriteStripRows(u32 firstRow, u32 plane, sTiffStripData* strip);

    // The fields of one IFD.
    u8 orientationFlag;
    u16 photometric;
    u32 rowsPerStrip;
    _typebuf<u64> stripOffsets;
    _typebuf<u64> stripByteCounts;
    u32 tileWidth;
    u32 tileLength;
    _typebuf<u64> tileOffsets;
    _typebuf<u64> tileByteCounts;
    _typebuf<u64> subIfdOffsets;
    _typebuf<u16> bitsPerSampleList;
    u16 bitsPerSample;
    u32 samplesPerPixel;
    u16 planarConfig;
    _typebuf<u16> colourMap;
    u8 scaledOutput;
    _typebuf<sTiffRational> whitePoint;
    _typebuf<sTiffRational> primaries;
    _typebuf<u16> transferFunction;
    _typebuf<u16> transferRange;
    _typebuf<sTiffRational> referenceBlackWhite;
    u32 t4Options;
    u32 faxResync;
    u32 subfileType;
    u16 predictor;
    u16 fillOrder;
    u16 sampleFormat;
    u64 nextIfd;
    u32 pageIndex;
    _typebuf<u8> jpegTables;

    // The operation in hand: its stream (asked after every row whether it
    // is still open), the header's byte order and layout, the compression
    // of the pass.
    cFileIOTarget* ioStream;
    u8 fileBigEndian;
    u8 fileBigTiff;
    u32 compression;
    // Where the row writers put the rows of a call: writeWidth pixels from
    // column writeColumn; with the orientation flag image row y goes to
    // row writeHeight - 1 - y.
    u32 writeColumn;
    u32 writeWidth;
    u32 writeHeight;

private:
    struct sVisitedTag : sAvlTag<u8> {};
    struct sResource {
        const u8* data;
        u32 size;
    };
    struct sResourceTag : sAvlTag<sResource> {};
    typedef _avltree<u64, sVisitedTag> tVisited;
    typedef _avltree<u32, sResourceTag> tResourceMap;

    bool RefuseFromWalk();
    void ResetForIfd(u8 option);
    bool WalkIfdAt(cFileIOTarget* stream, u64 offset);
    void TakeFarNext();
    bool OffsetArray(const sTiffTagValue& v, _typebuf<u64>* out, const char* why);
    void TakePhotoshopThumbnail(const u8* data, i32 size);
    bool ImageResourceMapFill(const u8* data, i64 size);
    const sResource* ImageResourceMapFind(u32 key) const;
    void ImageResourceMapClear();
    // Size, compression and predictor of the page for a pass.
    bool StartPass(i32* width, i32* height);
    bool SetUpScaledOutput();
    bool ReadStrip(cFileIOTarget* stream, u64 offset, u64 size, _typebuf<u8>* out);
    bool CheckDecoded(const sTiffStripData& strip, u32 rows);
    bool EnsureOutput(bool wide);
    bool DecodeJpegStrip(_typebuf<u8>* input, sTiffStripData* strip);
    // Both fax strip decoders: T.6 (compression 4) or T.4.
    bool DecodeFaxStrip(const _typebuf<u8>& input, sTiffStripData* strip, bool t6);
    bool MergeTile(cPictBase* whole, u32 x, u32 y, u32 rows, u32 plane);
    bool SamplesTo16(const u8* row, u32 first, u32 count, const sTiffStripData& strip, u16* out);
    // Row writers' shared steps.
    bool WriterGeometry(const sTiffStripData& strip, u32 samplesPerPixel, bool wide);
    // The buffer (and sink) row of data row r, or -1 outside writeHeight.
    i64 BufferRow(u32 firstRow, u32 r) const;
    bool RowDone();

    tVisited visited;
    tResourceMap resources;
};

#endif
