/*
 * Reads digital negatives on top of the TIFF reader: it finds the IFD of the raw image, unpacks
 * its samples and develops them into a picture. This takes two walks. WalkFirst reads the first
 * IFD for the version, the white balance and the sub-IFD offsets; WalkRaw then picks the raw IFD
 * and reads its sensor tags, with rawIfd telling OnTag which walk is running. Colour filter data
 * goes through UnpackSensor and DevelopCfa, other data through the TIFF decoders and
 * DevelopLinear. The second walk relies on what the first one left, so their order must hold.
 */
#include "pictdng.h"

#include "pictures/jpeg/rawlosslessjpeg.h"
#include "pictures/scale.h"
#include "pictures/tiff/tiffcodecs.h"

#include "base/bufwrapperio.h"
#include "base/byteorder.h"

#include <math.h>
#include <string.h>

cPictDNG::cPictDNG()
    : version(0), rawIfd(0), whiteLevel(0), blackLevel(0), sensorWidth(0), sensorHeight(0), margins{0, 0, 0, 0}
{
    pattern.rows = pattern.columns = 0;
}

cPictDNG::~cPictDNG() {}

bool cPictDNG::Probe(cFileIOTarget* stream, PictHeaderInfo* info)
{
    // A TIFF file without a version is simply no digital negative.
    return PictProbeByHeader<cPictDNG>(stream, info, [](const cPictDNG& p) { return p.version > kDngNoVersion; });
}

// Used by WalkFirst. WalkIfd calls the base's Reset instead, so that version and whiteBalance
// survive into the second walk.
void cPictDNG::Reset()
{
    cPictTIFF::Reset();
    rawIfd = 0;
    version = 0;
    pattern.cells.BufFree();
    pattern.rows = pattern.columns = 0;
    whiteLevel = blackLevel = 0;
    cropSize.BufFree();
    cropOrigin.BufFree();
    whiteBalance.BufFree();
}

// ---- tags ----

bool cPictDNG::OnTag(u32 tag, u32 type, const u8* data, i32 size)
{
    const sTiffTagValue v = {tag, type, data, size};
    // During the first walk just the version and the neutral are taken here. Sensor tags go
    // straight to the base, because the first IFD may be a thumbnail.
    if (!rawIfd) {
        if (tag == kDngTagVersion) {
            _typebuf<u8> b;
            if (type != kTiffByte || size != 4 || !GetBytes(v, &b) || b.count != 4)
                return RefuseTag("DNGVersion is not four BYTE values");
            // Loading the bytes as big-endian lets versions be compared as numbers: 1, 4, 0, 0
            // becomes 0x01040000, whatever the file's byte order.
            version = LoadBE32(b.data);
        } else if (tag == kDngTagAsShotNeutral) {
            if (type == kTiffRational || type == kTiffSRational) {
                _typebuf<double> f;
                const i64 n = size / 8;
                if (!f.ResizeByteBuffer(n))
                    return RefuseTag("out of memory for AsShotNeutral");
                for (i64 i = 0; i < n; ++i) {
                    const u32 num = Load32(data + 8 * i, bigEndian != 0);
                    const u32 den = Load32(data + 8 * i + 4, bigEndian != 0);
                    // The reciprocal is stored, so that the value serves as a gain: a neutral of
                    // 1/2 becomes 2.0. A numerator of 0 would therefore divide by zero.
                    if (num == 0)
                        return RefuseTag("an AsShotNeutral value is 0");
                    f.data[i] = type == kTiffRational ? (double)den / (double)num : (double)(i32)den / (double)(i32)num;
                }
                whiteBalance.Swap(f);
            } else {
                // Integer values are checked for form and then dropped; whiteBalance stays as it
                // was.
                _typebuf<u32> ignored;
                if (!GetLongArray(v, &ignored))
                    return RefuseTag("AsShotNeutral is neither RATIONAL nor integer");
            }
        }
        return cPictTIFF::OnTag(tag, type, data, size);
    }
    switch (tag) {
    case kDngTagCfaRepeatPatternDim: {
        _typebuf<u32> d;
        if (!GetLongArray(v, &d) || d.count != 2)
            return RefuseTag("CFARepeatPatternDim does not hold two values");
        if (d.data[0] > 0xFFFF || d.data[1] > 0xFFFF)
            return RefuseTag("CFARepeatPatternDim is too large");
        pattern.columns = (u16)d.data[0];
        pattern.rows = (u16)d.data[1];
        break;
    }
    // Needs CFARepeatPatternDim first, which TIFF's ascending tag order provides. Without it rows
    // and columns are 0, and a pattern that has cells is refused.
    case kDngTagCfaPattern:
        if (!GetBytes(v, &pattern.cells) || pattern.cells.count != (i64)pattern.rows * pattern.columns)
            return RefuseTag("CFAPattern does not fill the repeat pattern");
        break;
    case kDngTagBlackLevel:
        if (type == kTiffRational) {
            if (size < 8)
                return RefuseTag("BlackLevel holds no value");
            const u32 num = Load32(data, bigEndian != 0), den = Load32(data + 4, bigEndian != 0);
            if (den == 0)
                return RefuseTag("BlackLevel has a denominator of 0");
            // The fraction is cut off, so 1025/2 becomes 512. When the tag holds several
            // rationals, the first one is used.
            blackLevel = num / den;
        } else if (!GetLong(v, &blackLevel)) {
            return RefuseTag("BlackLevel is not an integer");
        }
        break;
    case kDngTagWhiteLevel:
        if (!GetLong(v, &whiteLevel))
            return RefuseTag("WhiteLevel is not an integer");
        break;
    case kDngTagDefaultCropOrigin:
    case kDngTagDefaultCropSize: {
        const bool origin = tag == kDngTagDefaultCropOrigin;
        _typebuf<u32> out;
        if (!out.ResizeByteBuffer(2))
            return RefuseTag("out of memory for the crop");
        if (type == kTiffRational) {
            if (size != 16)
                return RefuseTag("the default crop does not hold two values");
            for (i32 i = 0; i < 2; ++i) {
                const u32 num = Load32(data + 8 * i, bigEndian != 0), den = Load32(data + 8 * i + 4, bigEndian != 0);
                // An origin with a zero denominator falls back to 0, which is a valid position; a
                // size has no such fallback.
                if (den == 0 && !origin)
                    return RefuseTag("DefaultCropSize has a denominator of 0");
                out.data[i] = den ? num / den : 0;
            }
        } else {
            _typebuf<u32> d;
            if (!GetLongArray(v, &d) || d.count != 2)
                return RefuseTag("the default crop does not hold two values");
            out.data[0] = d.data[0];
            out.data[1] = d.data[1];
        }
        if (!origin && (out.data[0] == 0 || out.data[1] == 0))
            return RefuseTag("DefaultCropSize is 0");
        (origin ? cropOrigin : cropSize).Swap(out);
        break;
    }
    case kDngTagActiveArea: {
        _typebuf<u32> a;
        // top, left, bottom, right; an area that is empty or inside out is
        // passed on unused instead of becoming a huge crop.
        if (!GetLongArray(v, &a) || a.count != 4 || (a.data[2] && a.data[2] <= a.data[0]) ||
            (a.data[3] && a.data[3] <= a.data[1]))
            break;
        // Entries of an earlier crop are kept; new ones start at 0.
        _typebuf<u32> o, z;
        if (!o.ResizeByteBuffer(2) || !z.ResizeByteBuffer(2))
            return RefuseTag("out of memory for the active area");
        for (i64 i = 0; i < 2; ++i) {
            if (i < cropOrigin.count)
                o.data[i] = cropOrigin.data[i];
            if (i < cropSize.count)
                z.data[i] = cropSize.data[i];
        }
        cropOrigin.Swap(o);
        cropSize.Swap(z);
        // The active area overrides the crop read before it: 10, 20, 3010, 4020 gives an origin of
        // 20, 10 and a size of 4000 x 3000. A bottom or right of 0 leaves the size in that
        // direction as it was. An area that is used is not passed on to the base.
        cropOrigin.data[0] = a.data[1];
        cropOrigin.data[1] = a.data[0];
        if (a.data[2])
            cropSize.data[1] = a.data[2] - a.data[0];
        if (a.data[3])
            cropSize.data[0] = a.data[3] - a.data[1];
        return true;
    }
    default:
        break;
    }
    return cPictTIFF::OnTag(tag, type, data, size);
}

// ---- the raw IFD ----

bool cPictDNG::MakerIs(const char* make, const char* model)
{
    const cPictPropString* a = GetStringProperty(kPictPropIdMake);
    const cPictPropString* b = GetStringProperty(kPictPropIdModel);
    // Both names are compared as prefixes, so a longer model name that begins with the given one
    // matches too. A missing property gives false.
    return a && b && a->value.Get() && b->value.Get() && strncmp(a->value.Get(), make, strlen(make)) == 0 &&
           strncmp(b->value.Get(), model, strlen(model)) == 0;
}

// Runs before the raw image is looked for, since UsesSubIfds, MakerIs and WalkIfd work on what it
// leaves behind. The width, length and compression properties are removed so that values from an
// earlier walk cannot stand in for tags this file lacks.
bool cPictDNG::WalkFirst(cFileIOTarget* s)
{
    ClearRefusal();
    ioStream = s;
    Reset();
    SetOption(0);
    subIfdOffsets.BufFree();
    RemoveProperty(kPictPropIdImageWidth);
    RemoveProperty(kPictPropIdImageLength);
    RemoveProperty(kPictPropIdCompression);
    if (!s)
        return Refuse(kTiffRefNoStream, "no stream to read");
    s->Seek(0);
    cTiffGeneric::refusal.Clear();
    errorCode = 0;
    if (!ParseStream(this, s, 0)) {
        const sRefusal& r = cTiffGeneric::GetRefusal();
        // Once a version has been seen, the file counts as a digital negative with an unreadable
        // IFD; before that it is reported as not being one.
        return Refuse(version > kDngNoVersion ? (i32)kTiffRefIfd : (i32)kDngRefNotDng,
                      r.Refused() ? r.Text() : "an IFD cannot be read");
    }
    // Saved because WalkIfd may start at a bare offset, where no file header gives the byte order
    // and the TIFF form.
    fileBigEndian = bigEndian;
    fileBigTiff = bigTiff;
    if (version <= kDngNoVersion)
        return Refuse(kDngRefNotDng, "the file has no DNG version");
    return true;
}

// Tells where the raw image is. It is in a sub-IFD unless there is none, or a single one beside a
// first IFD of one sample per pixel; in that case the first IFD is the raw image and the sub-IFD
// its preview. Ask after WalkFirst and before WalkIfd, because the second walk replaces
// samplesPerPixel.
bool cPictDNG::UsesSubIfds() const
{
    return subIfdOffsets.count > 0 && !(subIfdOffsets.count == 1 && samplesPerPixel == 1);
}

// The second walk, with rawIfd set so that OnTag takes the sensor tags. A pos of 0 stands for the
// first IFD and goes through the file header again; another offset is parsed with the saved byte
// order and form.
bool cPictDNG::WalkIfd(cFileIOTarget* s, u64 pos)
{
    cPictTIFF::Reset();
    rawIfd = 1;
    RemoveProperty(kPictPropIdImageWidth);
    RemoveProperty(kPictPropIdImageLength);
    RemoveProperty(kPictPropIdCompression);
    cTiffGeneric::refusal.Clear();
    errorCode = 0;
    const i64 own = s->GetSize();
    bool ok;
    if (pos == 0) {
        s->Seek(0);
        ok = ParseStream(this, s, 0);
    } else {
        ok = ParseIFDAt(this, s, 0, pos, fileBigEndian != 0, fileBigTiff != 0, own > 0 ? (u64)own : 0);
    }
    if (!ok) {
        const sRefusal& r = cTiffGeneric::GetRefusal();
        return Refuse(kTiffRefIfd, r.Refused() ? r.Text() : "the raw IFD cannot be read");
    }
    return true;
}

// Goes to the raw image numbered page and validates it. With sub-IFDs, page is an index into them,
// and -1 means the first IFD; ReadHeaderPage and LoadPage produce -1 for one camera model. Without
// rewalkFirst, page -1 relies on the fields WalkFirst left, and in a file with one raw image a
// higher page number is not refused. fromSubIfd is settled first, while samplesPerPixel still
// belongs to the first IFD.
bool cPictDNG::WalkRaw(cFileIOTarget* s, i32 page, bool rewalkFirst, bool* fromSubIfd)
{
    *fromSubIfd = UsesSubIfds();
    if (*fromSubIfd) {
        if (page >= 0) {
            if (page >= subIfdOffsets.count)
                return Refuse(kDngRefNoPage, "the file has no raw image of that number");
            // The walk resets the offsets; the one wanted is kept first.
            const u64 at = subIfdOffsets.data[page];
            _typebuf<u64> keep;
            keep.Swap(subIfdOffsets);
            const bool ok = WalkIfd(s, at);
            subIfdOffsets.Swap(keep);
            if (!ok)
                return false;
        } else if (rewalkFirst && !WalkIfd(s, 0)) {
            return false;
        }
    } else {
        if (page > 0 && rewalkFirst)
            return Refuse(kDngRefNoPage, "the file has only one raw image");
        if (!WalkIfd(s, 0))
            return false;
    }
    return Validate();
}

// ---- header and pages ----

static i64 IntProperty(cPictBase* pict, i32 id)
{
    const cPictPropInt* p = pict->GetIntProperty(id);
    // The step through u32 turns a value stored as a negative i32 back into the large positive
    // number. A missing property counts as 0.
    return p ? (i64)(u32)p->value : 0;
}

bool cPictDNG::ReadHeader(cFileIOTarget* s, PictHeaderInfo* info)
{
    if (!WalkFirst(s))
        return false;
    // Whether the first IFD, a thumbnail, describes a picture of its own.
    const bool sub = UsesSubIfds();
    // Validated now, while the first IFD's fields are still in place. A refusal this leaves is
    // cleared below, since an unusable thumbnail does not spoil the raw image.
    const bool firstValid = sub && Validate();
    const bool oneSub = subIfdOffsets.count == 1;
    ClearRefusal();
    bool fromSub;
    if (!WalkRaw(s, 0, false, &fromSub))
        return false;
    if (info) {
        i64 w = cropSize.count == 2 ? cropSize.data[0] : IntProperty(this, kPictPropIdImageWidth);
        const i64 h = cropSize.count == 2 ? cropSize.data[1] : IntProperty(this, kPictPropIdImageLength);
        // Rounded down to a multiple of 4: 6022 is reported as 6020.
        w &= ~(i64)3;
        info->width = w;
        info->height = h;
        // With the raw image in a sub-IFD, the first IFD serves as the preview; otherwise a single
        // sub-IFD does.
        info->hasEmbeddedPreview = (fromSub ? firstValid : oneSub) ? 1 : 0;
    }
    return true;
}

i32 cPictDNG::GetPageCount(cFileIOTarget* s)
{
    if (!WalkFirst(s))
        return 0;
    // A file without sub-IFDs holds one image, and 0 is left to mean a failed walk. The cap keeps
    // the cast to i32 in range.
    return subIfdOffsets.count ? (i32)(subIfdOffsets.count < 0x7FFFFFFF ? subIfdOffsets.count : 0x7FFFFFFF) : 1;
}

bool cPictDNG::ReadHeaderPage(cFileIOTarget* s, i32 page, u32* w, u32* h)
{
    if (page < 0)
        return Refuse(kDngRefNoPage, "a page number is negative");
    if (!WalkFirst(s))
        return false;
    // On this model the first IFD counts as page 0 and sub-IFD 0 as page 1, so page 0 becomes the
    // -1 that WalkRaw takes as the first IFD.
    if (MakerIs("Leica Camera AG", "LEICA M10"))
        --page;
    bool fromSub;
    if (!WalkRaw(s, page, false, &fromSub))
        return false;
    // A page in a sub-IFD file reports its stored size with the width rounded down to a multiple
    // of 4; other files report the crop when there is one, without rounding.
    if (fromSub) {
        const cPictPropInt* pw = GetIntProperty(kPictPropIdImageWidth);
        const cPictPropInt* ph = GetIntProperty(kPictPropIdImageLength);
        if (!pw || !ph)
            return Refuse(kTiffRefNoSize, "the raw image has no width or length");
        if (w)
            *w = (u32)pw->value & ~3u;
        if (h)
            *h = (u32)ph->value;
    } else {
        if (w)
            *w = (u32)(cropSize.count == 2 ? cropSize.data[0] : IntProperty(this, kPictPropIdImageWidth));
        if (h)
            *h = (u32)(cropSize.count == 2 ? cropSize.data[1] : IntProperty(this, kPictPropIdImageLength));
    }
    return true;
}

// Walks to the page and then splits by kind: colour filter samples are unpacked into sensor and
// developed from there, while other images are decoded into pixels by the TIFF code and balanced
// afterwards.
bool cPictDNG::LoadPage(cFileIOTarget* s, i32 page)
{
    if (page < 0)
        return Refuse(kDngRefNoPage, "a page number is negative");
    EndScaledOutput();
    ClearPixels();
    if (!WalkFirst(s))
        return false;
    if (MakerIs("Leica Camera AG", "LEICA M10"))
        --page;
    bool fromSub;
    if (!WalkRaw(s, page, true, &fromSub))
        return false;
    // A single strip whose byte count is shorter than its rows is read as
    // long as the rows need.
    const cPictPropInt* c = GetIntProperty(kPictPropIdCompression);
    compression = c ? (u32)c->value : kTiffCompressionNone;
    const i64 cols = IntProperty(this, kPictPropIdImageWidth);
    if (stripByteCounts.count == 1 && rowsPerStrip && compression == kTiffCompressionNone && cols) {
        const i64 spp = planarConfig == kTiffPlanarSeparate ? 1 : samplesPerPixel;
        // With one sample per pixel, 4000 columns of 14 bits take 7000 bytes, so 3000 rows need
        // 21000000. The division below shows whether the product wrapped; if it did, the byte
        // count is left alone.
        const u64 rowBytes = ((u64)cols * bitsPerSample * spp + 7) / 8;
        const u64 need = rowBytes * rowsPerStrip;
        if (need / rowsPerStrip == rowBytes && need > stripByteCounts.data[0])
            stripByteCounts.data[0] = need;
    }
    if (!BeginRawImage())
        return false;
    if (IsCfa()) {
        if (sampleFormat > kTiffSampleUnsigned)
            return Refuse(kDngRefSampleFormat, "colour filter samples are not unsigned integers");
        return UnpackSensor(s) && DevelopCfa(s);
    }
    if (!(stripOffsets.count ? DecodeStrips(s) : DecodeTiles(s)))
        return false;
    return DevelopLinear(s);
}

// ---- unpacking ----

bool cPictDNG::UnpackSensor(cFileIOTarget* s)
{
    sensor.BufFree();
    const i64 w = IntProperty(this, kPictPropIdImageWidth), h = IntProperty(this, kPictPropIdImageLength);
    // Four samples to a picture pixel while decoding: columns beyond the
    // last multiple of 4 are not part of the sensor.
    sensorWidth = w & ~(i64)3;
    sensorHeight = h;
    if (sensorWidth < 1 || h < 1)
        return Refuse(kTiffRefNoSize, "the raw image is narrower than 4 samples or has no rows");
    // The sides are tested before the product, so that w * h is formed from limited numbers.
    if (w > kPictMaxSide || h > kPictMaxSide || w * h > kPictMaxPixels)
        return Refuse(kDngRefTooLarge, "the sensor has too many samples");
    if (bitsPerSample < 1 || bitsPerSample > 16)
        return Refuse(kDngRefBits, "colour filter samples are not 1 to 16 bits");
    if (compression != kTiffCompressionNone && compression != kTiffCompressionJpeg &&
        compression != kTiffCompressionLzw && compression != kTiffCompressionDeflate &&
        compression != kTiffCompressionAdobeDeflate && compression != kTiffCompressionPackBits)
        return Refuse(kTiffRefCompression, "the raw image's compression is not decoded");
    // An uncompressed or lossless JPEG sample takes at least one bit of its
    // strip or tile: pieces in the file of fewer bits than the sensor has
    // samples cannot fill it, and no array of its size is made for them.
    if (compression == kTiffCompressionNone || compression == kTiffCompressionJpeg) {
        const _typebuf<u64>& counts = stripOffsets.count ? stripByteCounts : tileByteCounts;
        const i64 size = s->GetSize();
        const u64 inFile = size > 0 ? (u64)size : 0;
        // A count adds no more than what is left of the file size, so huge counts can neither
        // overflow the sum nor claim more than the file holds. 12000000 samples need at least
        // 1500000 bytes. The other compressions are left out because they can go below one bit a
        // sample.
        u64 held = 0;
        for (i64 i = 0; i < counts.count && held < inFile; ++i)
            held += counts.data[i] < inFile - held ? counts.data[i] : inFile - held;
        if (counts.count && (u64)(w * h) / 8 > held)
            return Refuse(kDngRefShortData, "the strips or tiles are too short for the sensor");
    }
    // Cleared: samples no strip reaches are 0.
    if (!sensor.ResizeByteBuffer(sensorWidth * h))
        return Refuse(kDngRefNoMemory, "out of memory for the sensor");
    if (stripOffsets.count) {
        // Zero or too many rows per strip means the full height, and the last strip takes what is
        // left: 3000 rows in strips of 1024 are read as 1024, 1024 and 952.
        u32 rps = rowsPerStrip && rowsPerStrip < (u32)h ? rowsPerStrip : (u32)h;
        i64 row = 0;
        for (i64 i = 0; i < stripOffsets.count && row < h; ++i) {
            const u32 rows = (u32)(h - row < rps ? h - row : rps);
            // A missing byte count can be worked out for an uncompressed first strip, whose length
            // follows from its rows. The length of a compressed strip cannot be derived that way.
            u64 size;
            if (i < stripByteCounts.count)
                size = stripByteCounts.data[i];
            else if (i == 0 && compression == kTiffCompressionNone)
                size = ((u64)w * bitsPerSample + 7) / 8 * rows;
            else
                return Refuse(kTiffRefStripCounts, "a strip has no byte count");
            // The full width w is passed, not sensorWidth: rows in the file are laid out for w,
            // and UnpackPiece drops the columns beyond sensorWidth.
            if (!UnpackPiece(s, stripOffsets.data[i], size, 0, (u32)row, (u32)w, rows))
                return false;
            row += rows;
            // A stream that was closed meanwhile means the load was cancelled, so this is tested
            // after each strip.
            if (!s->IsOpen())
                return Refuse(kTiffRefCancelled, "the stream was closed");
        }
        return true;
    }
    if (!tileWidth || !tileLength || !tileOffsets.count)
        return Refuse(kTiffRefNoTiles, "the raw image has no tiles or no tile size");
    if ((i64)tileWidth * tileLength > kPictMaxPixels)
        return Refuse(kTiffRefTooLarge, "a tile has too many samples");
    i64 x = 0, y = 0;
    for (i64 i = 0; i < tileOffsets.count && y < h; ++i) {
        u64 size;
        if (i < tileByteCounts.count)
            size = tileByteCounts.data[i];
        else if (i == 0 && compression == kTiffCompressionNone)
            size = ((u64)tileWidth * bitsPerSample + 7) / 8 * tileLength;
        else
            return Refuse(kTiffRefStripCounts, "a tile has no byte count");
        // Tiles keep their full size at the right and bottom edges, as they are stored that way:
        // 4000 columns in tiles of 256 take 16 tiles, the last reaching to 4096. UnpackPiece drops
        // the overhang.
        if (!UnpackPiece(s, tileOffsets.data[i], size, (u32)x, (u32)y, tileWidth, tileLength))
            return false;
        if (!s->IsOpen())
            return Refuse(kTiffRefCancelled, "the stream was closed");
        x += tileWidth;
        if (x >= w) {
            x = 0;
            y += tileLength;
        }
    }
    return true;
}

// Runs the lossless JPEG decoder over a piece held in memory. The result comes back as bytes, two
// to a sample, which is why UnpackPiece compares its count with cols * rows * 2.
bool cPictDNG::DecodeLosslessPiece(const _typebuf<u8>& input, u32 cols, u32 rows, _typebuf<u8>* samples)
{
    cRAWLosslessJpeg lj;
    lj.SetSlices(cols, rows, kRawLjpegRowsTopDown);
    cBufWrapperIO io;
    io.Attach(input.data, input.count, false);
    if (!lj.Load(&io) || !lj.TakeBuffer(samples)) {
        const sRefusal& r = lj.GetRefusal();
        return Refuse(kDngRefLjpeg, r.Refused() ? r.Text() : "lossless JPEG sensor data does not decode");
    }
    return true;
}

// One strip or tile of width x rows samples whose top left sample is
// (x, y) of the sensor; what lies outside the sensor is dropped.
bool cPictDNG::UnpackPiece(cFileIOTarget* s, u64 pos, u64 size, u32 x, u32 y, u32 cols, u32 rows)
{
    const i64 own = s->GetSize();
    const u64 end = own > 0 ? (u64)own : 0;
    // Written as a subtraction so that a huge size cannot wrap pos + size; the first test keeps
    // end - pos from wrapping in turn.
    if (pos >= end || size > end - pos)
        return Refuse(kTiffRefStripPastEnd, "a strip or tile runs past the end of the file");
    if ((i64)size > kTiffMaxStripBytes)
        return Refuse(kTiffRefTooLarge, "a strip or tile is larger than a strip may be");
    _typebuf<u8> input;
    if (!input.ResizeByteBuffer((i64)size))
        return Refuse(kDngRefNoMemory, "out of memory for a strip");
    if (size && (!s->Seek((i64)pos) || !s->ReadExact(input.data, (u32)size)))
        return Refuse(kTiffRefStripRead, "a strip or tile cannot be read");

    const i64 W = sensorWidth, H = sensorHeight;
    if (compression == kTiffCompressionJpeg) {
        _typebuf<u8> samples;
        if (!DecodeLosslessPiece(input, cols, rows, &samples))
            return false;
        if (samples.count < (i64)cols * rows * 2)
            return Refuse(kDngRefLjpeg, "lossless JPEG sensor data holds fewer samples than its strip or tile");
        const u16* src = (const u16*)samples.data;
        for (u32 r = 0; r < rows && (i64)y + r < H; ++r) {
            // Columns are cut at the kept width: with sensorWidth 4000, a tile of 256 columns at x
            // 3840 copies 160. A tile that starts at or past the edge gets an n of 0 or less and
            // copies nothing.
            const i64 n = W - x < (i64)cols ? W - x : (i64)cols;
            if (n > 0)
                memcpy(sensor.data + ((i64)y + r) * W + x, src + (i64)r * cols, (size_t)n * sizeof(u16));
        }
        return true;
    }

    sTiffStripData sd;
    sd.rowBytes = (u32)(((u64)cols * bitsPerSample + 7) / 8);
    sd.bitsPerSample = bitsPerSample;
    sd.samplesPerPixel = 1;
    sd.rows = rows;
    sd.planarConfig = kTiffPlanarContiguous;
    sd.photometric = photometric;
    sd.sampleFormat = sampleFormat;
    sd.bigEndian = fileBigEndian;
    sd.width = cols;
    if (compression == kTiffCompressionNone) {
        sd.data.Swap(input);
    } else if (!cPictTIFF::DecodeStripsOrTiles(&input, &sd)) {
        // A reason the TIFF decoder has already set is kept; the general one is used when there is
        // none.
        return GetRefusal().Refused() ? false : Refuse(kDngRefStrip, "a strip or tile does not decompress");
    }
    const u64 need = (u64)sd.rowBytes * rows;
    // An uncompressed strip or tile may end early; its missing rows stay 0.
    u32 whole = rows;
    if ((u64)sd.data.count < need) {
        if (compression != kTiffCompressionNone)
            return Refuse(kTiffRefStripShort, "a strip or tile decompresses to fewer bytes than its rows need");
        // An unfinished row is left out: 13000 bytes at 6000 a row give 2 rows, and the remaining
        // 1000 bytes are not used.
        whole = (u32)((u64)sd.data.count / sd.rowBytes);
    }
    // The differences have to be summed before the samples are cut to the sensor, and over full
    // rows of cols samples, because a sample depends on the ones to its left.
    if (predictor == kTiffPredictorHorizontal)
        TiffUndoHorizontalPredictor(sd.data.data, (i64)whole * sd.rowBytes, cols, 1, bitsPerSample, sd.bigEndian != 0);
    const u32 bits = bitsPerSample;
    for (u32 r = 0; r < whole && (i64)y + r < H; ++r) {
        const u8* p = sd.data.data + (u64)r * sd.rowBytes;
        u16* out = sensor.data + ((i64)y + r) * W;
        const i64 n = W - x < (i64)cols ? W - x : (i64)cols;
        if (bits == 8) {
            for (i64 i = 0; i < n; ++i)
                out[x + i] = p[i];
        } else if (bits == 16) {
            for (i64 i = 0; i < n; ++i)
                out[x + i] = Load16(p + 2 * i, sd.bigEndian != 0);
        } else {
            // Samples packed most significant bit first.
            u64 bit = 0;
            // The bit position starts again at 0 for each row, as rows begin on a byte. At 12 bits
            // the bytes AB CD EF give 0xABC and 0xDEF.
            for (i64 i = 0; i < n; ++i) {
                u32 v = 0;
                for (u32 k = 0; k < bits; ++k, ++bit)
                    v = v << 1 | ((p[bit >> 3] >> (7 - (bit & 7))) & 1);
                out[x + i] = (u16)v;
            }
        }
    }
    return true;
}

// ---- development ----

bool cPictDNG::DevelopCfa(cFileIOTarget* s)
{
    const i64 W = sensorWidth, H = sensorHeight;
    margins = RawActiveArea{0, 0, 0, 0};
    if (cropSize.count == 2) {
        i64 left = 0, top = 0;
        const bool origin = cropOrigin.count == 2;
        if (origin) {
            const u32 ox = cropOrigin.data[0], oy = cropOrigin.data[1];
            // An odd column is moved right by one, 5 becoming 6, which keeps the phase of a filter
            // two columns wide. An origin outside the sensor counts as 0.
            left = (i64)ox < W ? ox + (ox & 1) : 0;
            top = (i64)oy < H ? oy : 0;
        }
        const i64 cw = cropSize.data[0], ch = cropSize.data[1];
        margins.left = (u32)left;
        // The margin is what the crop leaves over: 6000 columns with left 12 and width 5976 leave
        // 12. A crop that reaches past the sensor gets a margin of 0, so the picture then runs to
        // the edge.
        margins.right = (u32)(left + cw <= W ? W - left - cw : 0);
        margins.bottom = (u32)(top + ch <= H ? H - top - ch : 0);
        // Older files count an odd origin row from the row above; the
        // bottom margin stays as the crop size gave it.
        if (origin && (cropOrigin.data[1] & 1) && version <= kDngOddOriginVersion)
            top += 1;
        margins.top = (u32)top;
    }
    // For this model a constant replaces the black level the file states. It has to be set before
    // d.black is filled below.
    if (MakerIs("YI TECHNOLOGY", "M1"))
        blackLevel = kDngFixedBlack;

    cBayerFilter* filter = CreateBayerFilter(pattern);
    if (!filter) {
        sensor.BufFree();
        return Refuse(kTiffRefHook, "the colour filter pattern is not usable");
    }
    sRawDevelopment d;
    RawDevelopmentDefaults(&d);
    d.sensor = &sensor;
    d.width = W;
    d.height = H;
    d.filter = filter;
    d.cfaRows = pattern.rows;
    d.cfaColumns = pattern.columns;
    d.area = margins;
    d.black = blackLevel;
    d.white = whiteLevel;
    d.saturation = kRawSaturation;
    // 8-bit samples develop as the top bytes of 16-bit ones (their black
    // level with them); the observer sees them as the file holds them.
    cRawSensorObserver* observer = GetRawSensorObserver();
    if (bitsPerSample <= 8) {
        if (observer)
            observer->OnSensor(d);
        // The observer has been shown the unshifted samples, so it is taken away before Develop
        // runs on the shifted ones. It is put back after Develop, on failure as well.
        SetRawSensorObserver(0);
        for (i64 i = 0; i < W * H; ++i)
            sensor.data[i] = (u16)(sensor.data[i] << 8);
        // Shifted like the samples: 16 becomes 4096. A level above 255 would not fit in 16 bits
        // after the shift and is set to the top value.
        d.black = blackLevel > 255 ? 65535 : blackLevel << 8;
    }
    sRefusal why;
    const bool ok = Develop(this, &d, s, &why);
    SetRawSensorObserver(observer);
    delete filter;
    sensor.BufFree();
    if (!ok) {
        ClearPixels();
        return Refuse(why.code, why.Text());
    }
    return true;
}

// Multiplies the three colours of 64-bit pixels by their factors and keeps the top 16 bits as they
// are. Both callers check first that whiteBalance holds exactly three values, since they are read
// here without a test. The shifts run 32, 16, 0 for the factors 0, 1, 2.
void cPictDNG::ApplyWhiteBalance(u64* px, i64 count) const
{
    const double f[3] = {whiteBalance.data[0], whiteBalance.data[1], whiteBalance.data[2]};
    for (i64 i = 0; i < count; ++i) {
        const u64 p = px[i];
        u64 out = p & ((u64)0xFFFF << 48);
        for (i32 c = 0; c < 3; ++c) {
            const i32 shift = 32 - 16 * c;
            double v = (double)((p >> shift) & 0xFFFF) * f[c];
            // The negated test also turns a NaN into 0. The upper limit keeps a channel from
            // spilling into its neighbour: 40000 at a factor of 2.0 is held at 65535.
            if (!(v > 0.0))
                v = 0.0;
            if (v > 65535.0)
                v = 65535.0;
            out |= (u64)(u32)v << shift;
        }
        px[i] = out;
    }
}

// The white balance after the first levels, then levels once more for the
// low end; the high end stays the first one.
bool cPictDNG::AfterLevels(u64* px, i64 count, u32* lo, u32*, cProgressNotifyTarget* guard)
{
    if (whiteBalance.count != 3)
        return true;
    if (cRawSensorObserver* o = GetRawSensorObserver())
        o->OnFactors(whiteBalance.data, 3);
    ApplyWhiteBalance(px, count);
    RawHistogram hist;
    u32 l = 0, m = 0, h = 0;
    // A histogram that cannot be built is reported as a failure. If it is built but yields no
    // levels, lo keeps its earlier value and the result is still true.
    if (!RawHistogramBuild(px, count, &hist, kRawHistogramBins, guard))
        return false;
    const bool ok = RawHistogramLevels(&hist, 16, &l, &m, &h, kRawLevelsClip);
    RawHistogramRelease(&hist);
    if (ok)
        *lo = l;
    return true;
}

// Balances pixels that the TIFF code has already decoded. Files without three factors, or whose
// image is not three-sample linear raw, keep their pixels as decoded, and that counts as success.
bool cPictDNG::DevelopLinear(cFileIOTarget* s)
{
    if (whiteBalance.count != 3 || photometric != kTiffPhotometricLinearRaw || samplesPerPixel != 3)
        return true;
    const i64 count = GetWidth() * GetHeight();
    if (u64* px = GetPixels64Ptr()) {
        if (cRawSensorObserver* o = GetRawSensorObserver())
            o->OnFactors(whiteBalance.data, 3);
        ApplyWhiteBalance(px, count);
        sRawDevelopment d;
        RawDevelopmentDefaults(&d);
        d.saturation = kRawSaturation;
        cStreamGuardProgressTarget guard(s);
        // The factors are in already: the tone steps run without the hook.
        _typebuf<double> keep;
        // AfterLevels tests whiteBalance.count; with the array moved aside it returns at once and
        // the factors are not applied twice. The swap back comes before the error check, so the
        // factors are restored on failure too.
        keep.Swap(whiteBalance);
        sRefusal why;
        const bool ok = Tone(px, count, d, &guard, &why);
        keep.Swap(whiteBalance);
        if (!ok) {
            ClearPixels();
            return Refuse(why.code, why.Text());
        }
        return true;
    }
    // 8-bit linear pixels get the factors, each channel limited to 255,
    // and no tone steps.
    if (u32* px = GetPixels32Ptr()) {
        for (i64 i = 0; i < count; ++i) {
            u32 out = px[i] & 0xFF000000u;
            for (i32 c = 0; c < 3; ++c) {
                const i32 shift = 16 - 8 * c;
                double v = (double)((px[i] >> shift) & 0xFF) * whiteBalance.data[c];
                if (!(v > 0.0))
                    v = 0.0;
                if (v > 255.0)
                    v = 255.0;
                out |= (u32)v << shift;
            }
            px[i] = out;
        }
    }
    return true;
}

// ---- previews ----

bool cPictDNG::LoadEmbeddedPreview(cFileIOTarget* s, cPictBase* dst, i64* outWidth, i64* outHeight)
{
    // The preview is decoded into this picture first and then moved or scaled into dst, so the two
    // have to be different objects.
    if (!dst || dst == this)
        return Refuse(kDngRefNoPreview, "no picture to hold the preview");
    if (!WalkFirst(s))
        return false;
    if (!subIfdOffsets.count)
        return Refuse(kDngRefNoPreview, "the file has no preview beside its raw image");
    const bool leica = MakerIs("Leica Camera AG", "LEICA M10");
    i64 index = -1;
    // The same rule as in UsesSubIfds: a lone sub-IFD beside a one-sample first IFD is the
    // preview. One camera model uses its third sub-IFD when it has that many. Otherwise index
    // stays -1 and the first IFD is loaded as a plain TIFF picture.
    if (!leica && subIfdOffsets.count == 1 && samplesPerPixel == 1)
        index = 0;
    else if (leica && subIfdOffsets.count > 2)
        index = 2;
    if (index >= 0) {
        // Copied before the reset, which can clear the offsets. rawIfd is still 0 here, so sensor
        // tags in the preview's IFD are left to the base.
        const u64 at = subIfdOffsets.data[index];
        cPictTIFF::Reset();
        RemoveProperty(kPictPropIdImageWidth);
        RemoveProperty(kPictPropIdImageLength);
        RemoveProperty(kPictPropIdCompression);
        cTiffGeneric::refusal.Clear();
        errorCode = 0;
        const i64 own = s->GetSize();
        if (!ParseIFDAt(this, s, 0, at, fileBigEndian != 0, fileBigTiff != 0, own > 0 ? (u64)own : 0))
            return Refuse(kDngRefNoPreview, "the preview's IFD cannot be read");
        if (!Validate() || !DecodeImage(s))
            return false;
    } else if (!cPictTIFF::Load(s)) {
        return false;
    }
    const i64 W = GetWidth(), H = GetHeight();
    if (W < 1 || H < 1 || (!GetPixels32Ptr() && !GetPixels64Ptr()))
        return Refuse(kDngRefNoPreview, "the preview has no pixels");
    // The caller's sizes are read as limits and are not written back. A null pointer means no
    // limit in that direction.
    const i64 mw = outWidth ? *outWidth : W, mh = outHeight ? *outHeight : H;
    if (mw >= W && mh >= H) {
        dst->MovePixelsFrom(this);
        return true;
    }
    double sc = 1.0;
    // The smaller ratio wins, which keeps the proportions: 1920 x 1280 within 800 x 800 is scaled
    // by 800 / 1920 to 800 x 533. A limit of 0 or less gives no positive scale and is refused
    // below.
    if ((double)mw / (double)W < sc)
        sc = (double)mw / (double)W;
    if ((double)mh / (double)H < sc)
        sc = (double)mh / (double)H;
    if (!(sc > 0.0))
        return Refuse(kDngRefNoPreview, "the preview would have no size");
    // A thin preview keeps a line of pixels.
    double tw = trunc((double)W * sc + 0.5), th = trunc((double)H * sc + 0.5);
    tw = tw < 1.0 ? 1.0 : tw;
    th = th < 1.0 ? 1.0 : th;
    if (!FitPictInto(this, dst, (i64)tw, (i64)th, 0))
        return Refuse(kDngRefNoMemory, "the preview cannot be fitted");
    return true;
}

bool cPictDNG::LoadThumbnail(cFileIOTarget* s, cPictBase* dst, i64 maxWidth, i64 maxHeight, i32, bool, u32)
{
    // The limits are handed on as addresses of this call's own copies; the unnamed arguments have
    // no effect.
    return LoadEmbeddedPreview(s, dst, &maxWidth, &maxHeight);
}
