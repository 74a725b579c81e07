// cPictDICOMBase: what the two DICOM readers share. One walker turns the
// data elements of a data set into a table of images keyed by data-set
// number (the top-level data set is 0, every sequence item with a length
// gets the next number in file order); each remaining image, and each frame
// of native multi-frame pixel data, is a page. Native frames of 8 or 16 bits
// with one or three samples are converted here, row by row; encapsulated
// frames go to the JPEG and JPEG 2000 decoders of the probe chain.
//
// The readers differ in the element header (explicit VR after a preamble
// and "DICM", or implicit VR from the first byte), in a few rules of the
// walk and in how a frame's length and grey range are taken; the variant
// answers through its own class (dicom.h, dicomlegacy.h).
#ifndef KV_PICTURES_DICOM_DICOMBASE_H
#define KV_PICTURES_DICOM_DICOMBASE_H

#include "pictures/pictbase.h"

// Limits of the readers, applied before anything is allocated.
enum : u32 {
    kDicomMaxNesting = 64,    // sequence levels below the top-level data set
    kDicomMaxPages = 65535,   // images and frames of one file
    kDicomPreambleSize = 128, // before the magic "DICM"
    kDicomFirstElement = 132,
    kDicomTableBudget = 512, // depth budget of the image table
};

// From the DICOM encoding.
enum : u32 {
    kDicomUndefinedLength = 0xFFFFFFFFu,
    kDicomItemGroup = 0xFFFE,
    kDicomSequenceDelimitation = 0xE0DDFFFEu, // (FFFE,E0DD) read as one u32
    kDicomItemTag = 0xE000FFFEu,              // (FFFE,E000)
    kDicomImageGroup = 0x0028,
    kDicomPixelGroup = 0x7FE0,
    kDicomPixelDataElement = 0x0010,
};

// Why a DICOM operation refused (GetRefusal). The first is "not a file of
// this format": no "DICM" magic, or for the bare reader a walk that met no
// image attribute before it failed.
enum {
    kDicomNotThisFormat = 1,
    kDicomNoStream,
    kDicomCut,
    kDicomBadGroup,
    kDicomOutOfOrder,
    kDicomBadVR,
    kDicomBadLength,
    kDicomPastEnd,
    kDicomTooDeep,
    kDicomBadAttribute,
    kDicomTooManyImages,
    kDicomNoImage,
    kDicomNoMemory,
    kDicomNoSuchPage,
    kDicomBadDepth,
    kDicomTooLarge,
    kDicomBadSamples,
    kDicomShortRow,
    kDicomNoFrameDecoder,
    kDicomFrameDecode,
    kDicomBadThumbnail,
};

// One image of the data set: where its pixel data lies and the attributes
// that describe it, 0 until an element fills them.
struct DicomImageRecord {
    u32 pixelDataOffset;
    u32 pixelDataLength;
    u32 samplesPerPixel;
    u32 planarConfiguration;
    u32 bitsAllocated;
    u32 bitsStored;
    u32 pixelRepresentation;
    u32 columns;
    u32 rows;
    u32 photometric; // kDicomPhotometric*
};

// The colour spaces of Photometric Interpretation (0028,0004) that a
// JPEG frame needs to know; every other value is kDicomPhotometricOther.
enum : u32 {
    kDicomPhotometricOther = 0,
    kDicomPhotometricRGB = 1,
    kDicomPhotometricYBRFull = 2, // YBR_FULL and YBR_FULL_422
    kDicomPhotometricElement = 0x0004,
    kDicomPhotometricMaxLength = 16, // a code string's longest value
};

// Bytes of one native frame: rows x columns x samples x whole bytes a
// sample, or UINT64_MAX when the product does not fit in 64 bits.
u64 DicomFrameSize(const DicomImageRecord& r);
// The pixel data length without the byte that pads an odd number of frame
// bytes to an even value length.
u64 DicomUnpaddedLength(const DicomImageRecord& r, u64 frame);

class cPictDICOMBase : public cPictBase {
public:
    // The rules in which the two readers differ.
    struct sVariant {
        bool implicitVR;      // element headers without a VR
        u32 firstElement;     // where the data set starts
        bool checkMagic;      // "DICM" at offset 128
        bool splitFrames;     // native multi-frame data split into pages
        bool twoFramesNative; // a length of two frames is native too
        bool alwaysStretch8;  // 8-bit grey stretched even when all bits are stored
        bool jpegFrames;      // encapsulated JPEG looked for (skips 16 and 20)
    };
    ~cPictDICOMBase() override;

    // Builds the image table on first use; info gets the first page's size.
    bool ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info) override;
    // Page 0.
    bool Load(cFileIOTarget* stream) override;
    bool CanScaleWhileDecoding() override { return true; }
    // Also for a file of one image.
    bool IsMultiImage() override { return true; }
    // The images and frames; 0 when the file is refused.
    i32 GetPageCount(cFileIOTarget* stream) override;
    bool ReadHeaderPage(cFileIOTarget* stream, i32 page, u32* width, u32* height) override;
    // The page into the picture, or through the scale target when one is
    // attached.
    bool LoadPage(cFileIOTarget* stream, i32 page) override;
    // An exact copy when the page fits the box, else reduced to fit through
    // the sink on a background (allowFull is not used).
    bool LoadThumbnail(cFileIOTarget* stream, cPictBase* dst, i64 maxWidth, i64 maxHeight, i32 page, bool allowFull,
                       u32 background) override;

    // Called by the walker for every element that is not walked as a
    // sequence; vr is 0 for the bare reader. False ends the walk.
    virtual bool OnElement(u16 group, u16 element, u16 vr, u32 length, u32 valueOffset, u32 number) = 0;

protected:
    explicit cPictDICOMBase(const sVariant& variant);

    // The record of a data set, created zeroed on first use; null when the
    // table is full or memory runs out (the refusal is recorded).
    DicomImageRecord* Record(u32 number);
    // Whether (group, element) is one of the image attributes of group
    // 0028 that the table keeps.
    static bool IsImageAttribute(u16 group, u16 element);
    // Stores an image attribute's value in the data set's record; a value
    // of 0 is refused where refuseZero is set and the attribute must not
    // be 0 (samples, rows, columns, bits allocated and stored).
    bool SetAttribute(u32 number, u16 element, u32 value, bool refuseZero);
    // Photometric Interpretation of a data set, from its code string.
    bool SetPhotometric(u32 number, const u8* text, u32 length);
    // Pixel Data (7FE0,0010) of a data set.
    bool SetPixelData(u32 number, u32 valueOffset, u32 length);
    // The stream being parsed (during the walk only).
    cFileIOTarget* parseStream;

private:
    struct RecordTag : sAvlTag<DicomImageRecord> {};
    typedef _avltree<i32, RecordTag> tImageTable;

    bool BuildTable(cFileIOTarget* stream);
    bool Parse(cFileIOTarget* stream);
    bool SettleRecords();
    bool WalkDataSet(u64& offset, u64 end, u32 depth);
    bool WalkItems(u64& offset, u64 end, u32 depth);
    bool ReadHead(u8* head, u32* got);
    const DicomImageRecord* FindPage(i32 page);
    bool DecodeFrame(cFileIOTarget* stream, const DicomImageRecord& rec);
    bool DecodeNative(cFileIOTarget* stream, const DicomImageRecord& rec);
    bool DecodeGrey(cFileIOTarget* stream, const DicomImageRecord& rec, bool sink, u8* row, u32 rowBytes);
    bool DecodePlanar(cFileIOTarget* stream, const DicomImageRecord& rec, bool sink, u8* row, u32 rowBytes);
    bool DecodeInterleaved(cFileIOTarget* stream, const DicomImageRecord& rec, bool sink, u8* row, u32 rowBytes);
    bool DecodeEncapsulated(cFileIOTarget* stream, const DicomImageRecord& rec);
    bool RunFrameDecoder(cFileIOTarget* window, const struct sPictProbeEntry& entry, const DicomImageRecord& rec);
    // A 16-bit grey frame of samples as they stand into this picture
    // through the grey mapping of native frames.
    bool MapWideGrey(cPictBase* frame, const DicomImageRecord& rec);
    // Pixels left in this picture by a sink that could not start, drawn
    // into the caller's target.
    bool RenderLeftover(PictScaleTarget* target, bool ok);

    sVariant variant;
    tImageTable table;
    u64 streamSize;
    u32 counter;
    u32 records;
};

#endif
