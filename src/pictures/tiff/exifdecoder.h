// cExifDecoder: turns the Exif metadata of a picture (the TIFF structure of
// a JPEG APP1 segment, or the tags of a TIFF file) into picture properties:
// dates, camera, exposure, ISO, resolution, orientation, GPS position, the
// maker note, the main image's size and compression and the Exif
// thumbnail. It follows the Exif, GPS and interoperability IFDs and, from
// the first IFD, the next IFD (IFD1, which holds the thumbnail), each on a
// decoder of its own on the stack.
#ifndef KV_PICTURES_TIFF_EXIFDECODER_H
#define KV_PICTURES_TIFF_EXIFDECODER_H

#include "tiffgeneric.h"

class cPictBase;

// Tags the decoder reads.
enum : u32 {
    kExifTagImageWidth = 256,
    kExifTagImageLength = 257,
    kExifTagCompression = 259,
    kExifTagMake = 271,
    kExifTagModel = 272,
    kExifTagOrientation = 274,
    kExifTagXResolution = 282,
    kExifTagYResolution = 283,
    kExifTagResolutionUnit = 296,
    kExifTagDateTime = 306,
    kExifTagThumbnailOffset = 513,
    kExifTagThumbnailLength = 514,
    kExifTagExposureTime = 33434,
    kExifTagFNumber = 33437,
    kExifTagExifIfd = 34665,
    kExifTagGpsIfd = 34853,
    kExifTagIsoSpeed = 34855,
    kExifTagDateTimeOriginal = 36867,
    kExifTagMakerNote = 37500,
    kExifTagInteropIfd = 40965,

    kExifGpsLatitudeRef = 1,
    kExifGpsLatitude = 2,
    kExifGpsLongitudeRef = 3,
    kExifGpsLongitude = 4,
    kExifGpsAltitudeRef = 5,
    kExifGpsAltitude = 6,
};

// Sub-IFDs nested deeper than this are accepted without a walk, and so are
// those past the number one block may walk in all (pointers from many
// entries to the same IFDs would otherwise multiply the work level by
// level).
const i32 kExifMaxIfdDepth = 8;
const i32 kExifMaxIfdWalks = 64;

class cExifDecoder : public cTiffGeneric {
public:
    cExifDecoder();

    // The header is read through ParseStream, never on its own.
    bool ParseHeader(cFileIOTarget* stream, u64 size) override;
    bool OnEntry(u32 tag, u32 type, const u8* inlineData, u64 size, u64 valueOffset) override;
    bool OnTag(u32 tag, u32 type, const u8* data, i32 size) override;
    // Walks one IFD of the stream into the picture's properties; ifdTag is
    // 0 for a first IFD, the pointer tag of a sub-IFD, or kTiffNextIfdTag
    // for IFD1.
    virtual bool ParseIFDAt(cPictBase* picture, cFileIOTarget* stream, u32 ifdTag, u64 offset, bool bigEndian,
                            bool bigTiff, u64 size);
    // Reads the TIFF header at position 0 of the stream and walks the
    // first IFD (and those it leads to) into the picture's properties.
    virtual bool ParseStream(cPictBase* picture, cFileIOTarget* stream, u32 ifdTag = 0);

    // Whether the Exif thumbnail is decoded (set) or only marked (clear).
    void SetOption(u8 flag) { decodeThumbnails = flag; }
    u8 GetOption() const { return decodeThumbnails; }
    void ResetState();

private:
    bool OnMainTag(const sTiffTagValue& v);
    bool OnGpsTag(const sTiffTagValue& v);
    bool OnThumbnailTag(const sTiffTagValue& v);
    // Walks the IFD a pointer tag (or the next-IFD pseudo-entry) names.
    bool WalkSubIfd(u32 tag, const u8* data);
    bool TakeThumbnail();
    // Whether an IFD at offset is being walked by this decoder or one of
    // those that led to it.
    bool OnTheWayDown(u64 offset) const;

    u8 latitudeSouth;
    u8 longitudeWest;
    u8 altitudeBelow;
    u8 thumbnailIsJpeg;
    u32 thumbnailKind;
    u32 thumbnailOffset;
    u32 thumbnailLength;
    cPictBase* target;
    u32 currentIfdTag;
    u8 decodeThumbnails;
    // The decoder whose tag led to this one's IFD, how deep it lies, and
    // the sub-IFD walks left to the whole block (the first decoder's count).
    const cExifDecoder* parent;
    i32 depth;
    i32 walksLeft;
    i32* budget;
};

#endif
