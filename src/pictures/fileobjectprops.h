// File objects: a file described without showing it whole. cFileObjectProps
// is the typed property store (ids 0 to 21, each with one fixed value
// type) with the file's kind and the kind's extension, MIME type,
// description and class; CreateFileObjectProps makes the object that fits
// a stream: a picture (cSimpleImageProps) or a Windows program
// (cWinExeProps, winexeprops.h). This id space is its own, apart from the
// picture properties of cPictBase.
#ifndef KV_PICTURES_FILEOBJECTPROPS_H
#define KV_PICTURES_FILEOBJECTPROPS_H

#include "base/avltree.h"
#include "base/datetime.h"
#include "pictbase.h"

// The value type of a property id.
enum FileObjectValueType {
    kFileValueNone = 0, // ids outside 0-21
    kFileValueInt = 1,
    kFileValueString = 2,
    kFileValueDouble = 3,
    kFileValueImage = 4,
    kFileValueTimestamp = 5,
};

// Property ids; the ids not named have a type but no meaning.
enum FileObjectPropId {
    kFilePropWidth = 0,
    kFilePropHeight = 1,
    kFilePropPageCount = 2, // only for decoders with several images
    kFilePropThumbnail = 3, // a picture's thumbnail, a program's icon
    kFilePropProductName = 6,
    kFilePropFileDescription = 7,
    kFilePropCompany = 8,
    kFilePropCopyright = 9,
    kFilePropVersion = 11,
    kFilePropLinkTime = 13, // UTC
    kFilePropCount = 22,
};

// What kind of file an object describes.
enum FileObjectKind {
    kFileKindExe = 0,
    kFileKindBmp = 1,
    kFileKindDicom = 2,
    kFileKindGif = 3,
    kFileKindIcns = 4,
    kFileKindIco = 5,
    kFileKindJpf = 6,
    kFileKindJp2 = 7,
    kFileKindJpeg = 8,
    kFileKindPcx = 9,
    kFileKindPng = 10,
    kFileKindPpm = 11,
    kFileKindTga = 12,
    kFileKindTiff = 13,
    kFileKindPict = 14, // a picture of no other kind
    kFileKindArw = 15,
    kFileKindCr2 = 16,
    kFileKindCrw = 17,
    kFileKindDng = 18,
    kFileKindH3f = 19,
    kFileKindIiq = 20,
    kFileKindMos = 21,
    kFileKindMrw = 22,
    kFileKindNef = 23,
    kFileKindOrf = 24,
    kFileKindPef = 25,
    kFileKindRaf = 26,
    kFileKindRwl = 27,
    kFileKindSrw = 28,
    kFileKindTiffEp = 29,
    kFileKindX3f = 30,
    kFileKindMp4 = 31,
    kFileKindAvi = 32,
};

enum FileObjectClass {
    kFileClassOther = 0, // applications and the rest
    kFileClassPicture = 1,
    kFileClassVideo = 3,
};

class cFileObjectProps {
public:
    cFileObjectProps();
    virtual u32 GetFileKind() = 0;
    // Fills the store from the stream's current position; reserved is 0.
    virtual bool Load(cFileIOTarget* stream, i32 reserved, bool withThumbnail) = 0;
    // Empties the store and makes the thumbnail bounds unbounded again.
    virtual void Clear();
    virtual ~cFileObjectProps();

    cFileObjectProps(const cFileObjectProps&) = delete;
    cFileObjectProps& operator=(const cFileObjectProps&) = delete;

    // The largest thumbnail or icon; 0xFFFFFFFF (any negative value as
    // signed) is unbounded, 0 means none.
    void SetThumbnailSize(u32 width, u32 height)
    {
        thumbWidth = width;
        thumbHeight = height;
    }

    // Each getter looks in its own type's map only; null when absent.
    i32* GetInt(i32 id);
    double* GetDouble(i32 id);
    const char* GetString(i32 id);
    // Valid until Clear or destruction.
    cPictBase* GetImage(i32 id);
    const sDateTime* GetTimestamp(i32 id);
    bool HasProperty(i32 id);
    static u32 GetPropertyType(u32 id);

    // Setters refuse an id outside 0-21 or of another type.
    bool SetInt(i32 id, i32 value);
    bool SetDouble(i32 id, double value);
    // A null text leaves the id present without text.
    bool SetString(u32 id, const char* text);
    // At most length bytes, up to a NUL (-1: the whole text).
    bool SetString(u32 id, const char* text, i64 length);
    bool SetTimestamp(u32 id, const sDateTime* value);
    // Takes over the picture's pixels; the picture is left without them.
    bool SetImage(u32 id, cPictBase* picture);

    static const char* KindExtension(u32 kind);
    static const char* KindMimeType(u32 kind);
    static const char* KindDescription(u32 kind);
    static u32 KindClass(i32 kind);
    const char* GetExtension() { return KindExtension(GetFileKind()); }
    const char* GetMimeType() { return KindMimeType(GetFileKind()); }
    const char* GetDescription() { return KindDescription(GetFileKind()); }
    u32 GetKindClass() { return KindClass((i32)GetFileKind()); }

protected:
    u32 thumbWidth;
    u32 thumbHeight;

private:
    struct IntTag : sAvlTag<i32> {};
    struct DoubleTag : sAvlTag<double> {};
    struct StringTag : sAvlTag<_guardchar<char>> {};
    struct ImageTag : sAvlTag<cPictDummy> {};
    struct TimeTag : sAvlTag<sDateTime> {};

    _avltree<i32, IntTag> ints;
    _avltree<i32, DoubleTag> doubles;
    _avltree<i32, StringTag> strings;
    _avltree<i32, ImageTag> images;
    _avltree<i32, TimeTag> times;
};

// A picture file: the probe chain's decoder (owned, not yet loaded) and
// the kind of its format.
class cSimpleImageProps : public cFileObjectProps {
public:
    explicit cSimpleImageProps(cPictBase* decoder);
    ~cSimpleImageProps() override;
    u32 GetFileKind() override { return fileKind; }
    // The size, the page count of a multi-image format and, when asked for
    // or when the file carries a preview, a thumbnail within the bounds.
    bool Load(cFileIOTarget* stream, i32 reserved, bool withThumbnail) override;

private:
    cPictBase* decoder;
    u32 fileKind;
};

// The file kind of a picture format id (kFileKindPict for the rest).
u32 FileKindOfFormat(i32 formatId);

// The object for a stream (a picture, else a Windows program with
// resources), or null. The caller owns it; it keeps no reference to the
// stream.
cFileObjectProps* CreateFileObjectProps(cFileIOTarget* stream);

#endif
