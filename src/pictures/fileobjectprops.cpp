/*
 * Describes a file through typed properties and maps its kind to an extension, MIME type and
 * description. CreateFileObjectProps probes the stream for a picture first and tries a Windows
 * program only when that finds nothing. Loading a picture fills the maps, one per value type,
 * through setters that check the id against the type table, so an id can sit in one map only. The
 * thumbnail bounds live beside the maps and have to be set before Load, and again after Clear.
 */
#include "fileobjectprops.h"

#include "probe.h"
#include "winexeprops.h"

#include <string.h>

namespace {

// The value type of every id.
const u8 kPropTypes[kFilePropCount] = {
    kFileValueInt,       kFileValueInt,       kFileValueInt,    kFileValueImage,  kFileValueInt,    kFileValueInt,
    kFileValueString,    kFileValueString,    kFileValueString, kFileValueString, kFileValueString, kFileValueString,
    kFileValueTimestamp, kFileValueTimestamp, kFileValueString, kFileValueString, kFileValueInt,    kFileValueDouble,
    kFileValueDouble,    kFileValueDouble,    kFileValueInt,    kFileValueInt,
};

// A null extension marks a kind without one, as in the two video rows, so a caller of
// KindExtension must expect null even for a valid kind.
struct sKindText {
    const char* extension;
    const char* mime;
    const char* description;
};

// The row number is the FileObjectKind value: kind 10 reads the png row. A row added or moved here
// needs the same change in the enum, or the kinds after it get the wrong text.
const sKindText kKinds[] = {
    {"exe", "application/x-msdownload", "Microsoft Application"},
    {"bmp", "image/bmp", "Bitmap Image File"},
    {"dcm", "application/dicom", "Digital Imaging and Communications in Medicine"},
    {"gif", "image/gif", "Graphics Interchange Format"},
    {"icns", "image/icns", "Apple Icon Image"},
    {"ico", "image/ico", "Windows Icon Image"},
    {"jpf", "image/jpf", "JPEG 2000 Image"},
    {"jp2", "image/jp2", "JPEG 2000 Image"},
    {"jpg", "image/jpeg", "JPEG Image"},
    {"pcx", "image/x-pcx", "PCX Image"},
    {"png", "image/png", "Portable Network Graphics"},
    {"ppm", "image/x-portable-pixmap", "Portable Pixmap Format"},
    {"tga", "image/x-tga", "Truevision TGA"},
    {"tiff", "image/tiff", "Tagged Image File Format"},
    {"pict", "image/x-image", "Generic Image"},
    {"arw", "image/x-sony-arw", "SONY Raw Image"},
    {"cr2", "image/x-canon-cr2", "CANON Raw Image"},
    {"crw", "image/x-canon-crw", "CANON Legacy Raw Image"},
    {"dng", "image/x-adobe-dng", "Digital Negative Format"},
    {"h3f", "image/x-hasselblad-h3f", "Hasselblad Raw Image"},
    {"iiq", "image/x-phaseone-iiq", "Phase One Raw Image"},
    {"mos", "image/x-mamiya-mos", "Mamiya Leaf Raw Image"},
    {"mrw", "image/x-minolta-mrw", "Minolta Raw Image"},
    {"nef", "image/x-nikon-nef", "NIKON Raw Image"},
    {"orf", "image/x-olympus-orf", "Olympus Raw Image"},
    {"pef", "image/x-pentax-pef", "PENTAX Raw Image"},
    {"raf", "image/x-fujifilm-raf", "Fujifilm Raw Image"},
    {"rwl", "image/x-panasonic-rwl", "Panasonic Raw Image"},
    {"srw", "image/x-samsung-srw", "SAMSUNG Raw Image"},
    {"tiff", "image/x-tiff-ep", "TIFF for Electronic Photography"},
    {"x3f", "image/x-sigma-x3f", "Sigma Raw Image"},
    {0, "video/mp4", "QT/MP4"},
    {0, "video/avi", "RIFF/AVI"},
};
const u32 kKindCount = sizeof(kKinds) / sizeof(kKinds[0]);

struct sFormatKind {
    i32 format;
    u32 kind;
};

// Formats may share a kind, as both DICOM formats do. A format without a row is reported as
// kFileKindPict.
const sFormatKind kFormatKinds[] = {
    {kPictFormatJPEG, kFileKindJpeg}, {kPictFormatTIFF, kFileKindTiff},   {kPictFormatPNG, kFileKindPng},
    {kPictFormatNEF, kFileKindNef},   {kPictFormatBMP, kFileKindBmp},     {kPictFormatICO, kFileKindIco},
    {kPictFormatJP2, kFileKindJp2},   {kPictFormatJ2K, kFileKindJpf},     {kPictFormatCR2, kFileKindCr2},
    {kPictFormatGIF, kFileKindGif},   {kPictFormatICNS, kFileKindIcns},   {kPictFormatCRW, kFileKindCrw},
    {kPictFormatDNG, kFileKindDng},   {kPictFormatMOS, kFileKindMos},     {kPictFormatTIFF_EP, kFileKindTiffEp},
    {kPictFormat3FR, kFileKindH3f},   {kPictFormatRAF, kFileKindRaf},     {kPictFormatRWL, kFileKindRwl},
    {kPictFormatIIQ, kFileKindIiq},   {kPictFormatSRW, kFileKindSrw},     {kPictFormatPEF, kFileKindPef},
    {kPictFormatARW, kFileKindArw},   {kPictFormatMRW, kFileKindMrw},     {kPictFormatORF, kFileKindOrf},
    {kPictFormatX3F, kFileKindX3f},   {kPictFormatTGA, kFileKindTga},     {kPictFormatPPM, kFileKindPpm},
    {kPictFormatPCX, kFileKindPcx},   {kPictFormatDICOM, kFileKindDicom}, {kPictFormatDICOMLegacy, kFileKindDicom},
};

// A negative id cast to u32 becomes huge, -1 turning into 0xFFFFFFFF, so the single upper bound
// also keeps it from indexing the table.
bool TypeIs(u32 id, u32 type)
{
    return id < kFilePropCount && kPropTypes[id] == type;
}

} // namespace

cFileObjectProps::cFileObjectProps() : thumbWidth(0xFFFFFFFFu), thumbHeight(0xFFFFFFFFu) {}

cFileObjectProps::~cFileObjectProps() {}

// Load of a picture does not call this, so without it a property from an earlier load remains when
// the next load does not set it.
void cFileObjectProps::Clear()
{
    thumbWidth = thumbHeight = 0xFFFFFFFFu;
    ints.Clear();
    doubles.Clear();
    strings.Clear();
    images.Clear();
    times.Clear();
}

u32 cFileObjectProps::GetPropertyType(u32 id)
{
    return id < kFilePropCount ? (u32)kPropTypes[id] : (u32)kFileValueNone;
}

i32* cFileObjectProps::GetInt(i32 id)
{
    return ints.Find(id);
}

double* cFileObjectProps::GetDouble(i32 id)
{
    return doubles.Find(id);
}

// Null has two meanings here: the id is absent, or it is present without text. HasProperty tells
// them apart.
const char* cFileObjectProps::GetString(i32 id)
{
    _guardchar<char>* s = strings.Find(id);
    return s ? s->Get() : 0;
}

cPictBase* cFileObjectProps::GetImage(i32 id)
{
    return images.Find(id);
}

const sDateTime* cFileObjectProps::GetTimestamp(i32 id)
{
    return times.Find(id);
}

// The id's fixed type picks the one map to search. An id outside the table has type kFileValueNone
// and ends in the default case.
bool cFileObjectProps::HasProperty(i32 id)
{
    switch (GetPropertyType((u32)id)) {
    case kFileValueInt:
        return ints.Find(id) != 0;
    case kFileValueString:
        return strings.Find(id) != 0;
    case kFileValueDouble:
        return doubles.Find(id) != 0;
    case kFileValueImage:
        return images.Find(id) != 0;
    case kFileValueTimestamp:
        return times.Find(id) != 0;
    default:
        return false;
    }
}

bool cFileObjectProps::SetInt(i32 id, i32 value)
{
    if (!TypeIs((u32)id, kFileValueInt))
        return false;
    // Setting an id again overwrites its value in place; null here means that no entry could be
    // made.
    i32* v = ints.FindOrInsert(id);
    if (!v)
        return false;
    *v = value;
    return true;
}

bool cFileObjectProps::SetDouble(i32 id, double value)
{
    if (!TypeIs((u32)id, kFileValueDouble))
        return false;
    double* v = doubles.FindOrInsert((i32)id);
    if (!v)
        return false;
    *v = value;
    return true;
}

bool cFileObjectProps::SetString(u32 id, const char* text)
{
    if (!TypeIs(id, kFileValueString))
        return false;
    _guardchar<char>* v = strings.FindOrInsert((i32)id);
    if (!v)
        return false;
    v->Assign(text);
    return true;
}

bool cFileObjectProps::SetString(u32 id, const char* text, i64 length)
{
    if (!TypeIs(id, kFileValueString))
        return false;
    _guardchar<char> copy;
    if (text)
        StrDupToGuard(text, length, copy);
    _guardchar<char>* v = strings.FindOrInsert((i32)id);
    if (!v)
        return false;
    // The buffer passes to the stored entry, and clearing copy.text stops the local guard from
    // releasing it a second time.
    v->Adopt(copy.text);
    copy.text = 0;
    return true;
}

bool cFileObjectProps::SetTimestamp(u32 id, const sDateTime* value)
{
    // Null is refused before the insert, so a failed call leaves no blank entry for HasProperty to
    // report.
    if (!TypeIs(id, kFileValueTimestamp) || !value)
        return false;
    sDateTime* v = times.FindOrInsert((i32)id);
    if (!v)
        return false;
    *v = *value;
    return true;
}

bool cFileObjectProps::SetImage(u32 id, cPictBase* picture)
{
    if (!TypeIs(id, kFileValueImage) || !picture)
        return false;
    cPictDummy* v = images.FindOrInsert((i32)id);
    if (!v)
        return false;
    v->MovePixelsFrom(picture);
    return true;
}

const char* cFileObjectProps::KindExtension(u32 kind)
{
    return kind < kKindCount ? kKinds[kind].extension : 0;
}

const char* cFileObjectProps::KindMimeType(u32 kind)
{
    return kind < kKindCount ? kKinds[kind].mime : 0;
}

const char* cFileObjectProps::KindDescription(u32 kind)
{
    return kind < kKindCount ? kKinds[kind].description : 0;
}

// The limits are the enum's numbers: 1 to 30 run from kFileKindBmp to kFileKindX3f, while 31 and
// 32 are the videos. Kind 0, the program, and unknown numbers fall through to kFileClassOther.
u32 cFileObjectProps::KindClass(i32 kind)
{
    if (kind >= 1 && kind <= 30)
        return kFileClassPicture;
    if (kind == 31 || kind == 32)
        return kFileClassVideo;
    return kFileClassOther;
}

u32 FileKindOfFormat(i32 formatId)
{
    for (const sFormatKind& f : kFormatKinds)
        if (f.format == formatId)
            return f.kind;
    return kFileKindPict;
}

// The kind is settled here, so GetFileKind works before Load. A null decoder is tolerated: the
// kind becomes kFileKindPict and Load returns false.
cSimpleImageProps::cSimpleImageProps(cPictBase* d)
    : decoder(d), fileKind(d ? FileKindOfFormat(d->GetFormatId()) : (u32)kFileKindPict)
{
}

cSimpleImageProps::~cSimpleImageProps()
{
    delete decoder;
}

// A missing decoder or stream, or a header that cannot be read, makes this return false. After
// that, a page count that throws is stored as 0 and a thumbnail that does not load is left out,
// with the size kept in both cases.
bool cSimpleImageProps::Load(cFileIOTarget* stream, i32, bool withThumbnail)
{
    if (!decoder || !stream)
        return false;
    PictHeaderInfo info = {0, 0, 0};
    bool ok = false;
    try {
        ok = decoder->ReadHeader(stream, &info);
    } catch (const cException&) {
        ok = false;
    }
    if (!ok)
        return false;
    SetInt(kFilePropWidth, (i32)info.width);
    SetInt(kFilePropHeight, (i32)info.height);
    if (decoder->IsMultiImage()) {
        // Reading the header can move the stream, so page counting starts again from the
        // beginning.
        stream->Seek(0);
        i32 pages = 0;
        try {
            pages = decoder->GetPageCount(stream);
        } catch (const cException&) {
            pages = 0;
        }
        SetInt(kFilePropPageCount, pages);
    }
    // A file that carries a preview gets a thumbnail even unasked.
    if (!withThumbnail && !info.hasEmbeddedPreview)
        return true;
    // One zero bound is enough to skip the thumbnail, and the load still counts as successful.
    if (thumbWidth == 0 || thumbHeight == 0)
        return true;
    // Bounds that are negative as signed become the largest i32: 0xFFFFFFFF is -1 and turns into
    // 0x7FFFFFFF, while 256 stays 256.
    const i64 maxW = (i32)thumbWidth < 0 ? 0x7FFFFFFF : (i32)thumbWidth;
    const i64 maxH = (i32)thumbHeight < 0 ? 0x7FFFFFFF : (i32)thumbHeight;
    stream->Seek(0);
    cPictDummy thumb;
    if (PictLoadThumbnail(stream, &thumb, maxW, maxH, true) == kPictLoadDone && thumb.GetPixels32Ptr())
        SetImage(kFilePropThumbnail, &thumb);
    return true;
}

cFileObjectProps* CreateFileObjectProps(cFileIOTarget* stream)
{
    if (!stream)
        return 0;
    PictHeaderInfo info = {0, 0, 0};
    if (cPictBase* decoder = OpenPictByProbing(stream, &info)) {
        cFileObjectProps* props = new (std::nothrow) cSimpleImageProps(decoder);
        // The object owns the decoder only once it has been constructed, so after a failed
        // allocation the decoder has to be deleted here.
        if (!props)
            delete decoder;
        return props;
    }
    // The picture probes may have moved the stream, so the program test starts from the first
    // byte.
    stream->Seek(0);
    if (cWinExeProps::IsWinExe(stream))
        return new (std::nothrow) cWinExeProps;
    return 0;
}
