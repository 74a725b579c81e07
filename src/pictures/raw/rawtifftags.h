// cRawTiffTags: the tag reading that the camera RAW readers built on TIFF
// share (sensor size, depth, strips, sub-IFDs, preview, colour filter,
// Make, Model, Exif). A maker says in its sRawTagSet which of these tags it
// reads and how; its own OnTag handles its private tags and hands every
// other one to this class's OnTag, which reads the shared ones and passes
// the Model value to the maker's OnModel.
#ifndef KV_PICTURES_RAW_RAWTIFFTAGS_H
#define KV_PICTURES_RAW_RAWTIFFTAGS_H

#include "bayerfilter.h"
#include "ifdwalkguard.h"

#include "pictures/tiff/tiffgeneric.h"

// The shared tags a maker reads (sRawTagSet::reads).
enum : u32 {
    kRawReadsBits = 1 << 0,        // BitsPerSample, 1 to 16
    kRawReadsCompression = 1 << 1, // Compression
    kRawReadsSamples = 1 << 2,     // SamplesPerPixel, not 0
    // StripOffsets (at least one), RowsPerStrip (not 0) and
    // StripByteCounts (as many as the offsets).
    kRawReadsStrips = 1 << 3,
    // The same, but the offsets and byte counts are taken as they come.
    kRawReadsStripsAsTheyCome = 1 << 4,
    kRawReadsSubIfds = 1 << 5, // SubIFDs, at least one
    kRawReadsPreview = 1 << 6, // the JPEG interchange offset and length
    // CFARepeatPatternDim and the TIFF/EP CFAPattern (its cells only).
    kRawReadsCfaRepeat = 1 << 7,
    // The Exif CFAPattern (its two sizes, then the cells).
    kRawReadsCfaExif = 1 << 8,
    // With kRawReadsCfaExif: sizes stored in the other byte order are
    // taken too when the expected ones are both 0.
    kRawReadsCfaExifEitherOrder = 1 << 9,
    kRawReadsModel = 1 << 10, // Model, handed to OnModel
    kRawReadsExif = 1 << 11,  // the Exif IFD, walked once
};

// What one maker reads of the shared tags.
struct sRawTagSet {
    // The tags of the sensor's width and height (each a LONG, not 0).
    u32 widthTag;
    u32 heightTag;
    u32 reads;
    // The Make values (prefixes) of the maker's cameras, null where there
    // are fewer; with none, the Make is not read. Another Make is refused
    // with notMaker.
    const char* makes[2];
    const char* notMaker;
    // The refusal of a DNGVersion tag; null: the tag is not read.
    const char* dngRefusal;
};

class cRawTiffTags : public cTiffGeneric {
public:
    explicit cRawTiffTags(const sRawTagSet& set);

    // The shared tags as the maker's set says; any other tag is accepted.
    bool OnTag(u32 tag, u32 type, const u8* data, i32 size) override;

protected:
    // Walks the file from its header. False when it is another reader's
    // (*another: a TIFF file whose Make names none of the maker's cameras,
    // or a DNG file; until the Make is known its faults are not the
    // maker's to report) or when the walk failed (the reason in the
    // walker's refusal).
    bool WalkMakersFile(cFileIOTarget* s, bool* another);
    // The maker's reading of the Model value.
    virtual void OnModel(const u8* data, i32 size);
    // Everything the shared tags set, as before a walk.
    void ResetTags();

    u32 sensorWidth;
    u32 sensorHeight;
    u32 bitsPerSample;
    u32 compression;
    u32 samplesPerPixel;
    _typebuf<u32> stripOffsets;
    _typebuf<u32> stripByteCounts;
    u32 rowsPerStrip;
    _typebuf<u32> subIfds;
    u32 previewOffset;
    u32 previewLength;
    CfaPattern pattern;
    // Which of the set's Make values the file named (1 or 2), 0 for none.
    u8 makeMatched;
    // A DNGVersion tag was met.
    u8 dng;
    sIfdWalkGuard walked;

private:
    bool ReadSize(const sTiffTagValue& v);
    bool ReadMake(const u8* data, i32 size);
    bool ReadCfaExif(const u8* data, i32 size);

    const sRawTagSet* tagSet;
};

#endif
