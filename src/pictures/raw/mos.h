// cPictMOS: Leaf MOS files, TIFF files (plain, or the stored entry "0.MOS"
// of a ZIP archive) whose IFD holds colour-filter samples, uncompressed
// or as lossless JPEG, and whose tag 34310 holds a tree of named "PKTS"
// records with the capture profile: the mosaic pattern, the rotation that
// chooses it, the row order of the lossless data and a JPEG preview. The
// TIFF reader carries each group of four samples of a row as one pixel;
// the end of the strips or tiles develops them.
#ifndef KV_PICTURES_RAW_MOS_H
#define KV_PICTURES_RAW_MOS_H

#include "bayerfilter.h"

#include "base/fileiosubrange.h"
#include "pictures/jpeg/pictjpeg.h"
#include "pictures/tiff/picttiff.h"

// From the format.
enum : u32 {
    kMosTagProfile = 34310,
    kMosPktsMagic = 0x504B5453,
    kMosRecordHeader = 52,
    kMosRecordNameAt = 8,
    kMosRecordNameBytes = 40,
    kMosRecordSizeAt = 48,
    kMosMosaicBytes = 8,
    kMosOpeningBytes = 34,
    kMosZipNameAt = 30,
    kMosZipDataAt = 39,
    kMosZipSignature = 0x04034B50,
    kTiffCompressionLeafLjpeg = 99,
};
// Nested records deeper than this end the walk.
const u32 kMosMaxRecordDepth = 16;

// Why a MOS operation refused (beside the TIFF reader's codes).
enum : i32 {
    kMosRefNotMos = kPictNotThisFormat,
    kMosRefMagic = 360,
    kMosRefRecordSize,
    kMosRefRowsData,
    kMosRefMosaicSize,
    kMosRefTooDeep,
    kMosRefNoProfile,
    kMosRefNoPattern,
    kMosRefNarrow,
    kMosRefLjpeg,
    kMosRefNoPreview,
    kMosRefNoMemory,
    kMosRefShortData,
};

// The multipliers the development applies, by colour index.
extern const double kMosMultipliers[4];

class cPictMOS : public cPictTIFF {
public:
    cPictMOS();
    ~cPictMOS() override;

    static bool Probe(cFileIOTarget* stream, PictHeaderInfo* info);

    i32 GetFormatId() override { return kPictFormatMOS; }
    // The image IFD's size and whether a JPEG preview record exists; a
    // TIFF file without a capture profile is not a MOS file.
    bool ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info) override;
    // The image decoded and developed into 16-bit pixels.
    bool Load(cFileIOTarget* stream) override;
    bool CanScaleWhileDecoding() override { return false; }
    bool IsMultiImage() override { return false; }
    i32 GetPageCount(cFileIOTarget*) override { return 1; }
    bool ReadHeaderPage(cFileIOTarget* stream, i32 page, u32* width, u32* height) override;
    bool LoadPage(cFileIOTarget* stream, i32 page) override;
    bool LoadThumbnail(cFileIOTarget* stream, cPictBase* dst, i64 maxWidth, i64 maxHeight, i32 page, bool allowFull,
                       u32 background) override;
    // The JPEG preview record, fitted into *width x *height when given.
    bool LoadEmbeddedPreview(cFileIOTarget* stream, cPictBase* dst, i64* width, i64* height) override;

    void Reset() override;
    bool OnTag(u32 tag, u32 type, const u8* data, i32 size) override;
    bool DecodeStripsOrTiles(_typebuf<u8>* input, sTiffStripData* strip) override;
    bool BeginStrips(bool severalStrips, u32 rowsPerStrip, u32 height) override;
    bool BeginTiles() override;
    bool EndStrips() override;
    bool EndTiles() override { return EndStrips(); }

    // The record walk over the bytes of tag 34310 in the byte order of the
    // TIFF header (bigEndian); depth counts the records it is inside.
    bool ParseProfileRecords(const u8* data, i64 size, u32 depth = 0);
    void SetRecordByteOrder(bool big) { bigEndian = big ? 1 : 0; }

    // What the records gave (for tests).
    const CfaPattern& GetPattern() const { return pattern; }
    u32 GetRotation() const { return rotation; }
    u32 GetRowOrder() const { return rowOrder; }
    bool HasCaptureProfile() const { return profileSeen != 0; }
    bool HasPreview() const { return previewPresent != 0; }
    // Where the TIFF file starts in a stream beginning with these 34 bytes.
    static u32 TiffStart(const u8* opening);

private:
    // Reset, the first bytes, the window from where the TIFF file starts.
    bool Open(cFileIOTarget* stream);
    cFileIOTarget* Window() { return windowed ? (cFileIOTarget*)&window : outer; }
    bool ChoosePattern(const u8* mosaic);
    bool PiecesHoldSensor(const _typebuf<u64>& offsets, const _typebuf<u64>& counts);

    cPictJPEG preview;
    CfaPattern pattern;
    u32 rowOrder;
    u32 rotation;
    u8 previewWanted;
    u8 previewPresent;
    u8 profileSeen;
    u8 profileTagSeen;
    u8 tilePass;
    u8 windowed;
    cFileIOTarget* outer;
    cFileIOSubRange window;
};

#endif
