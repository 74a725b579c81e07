// Frame decoding of the DICOM readers: native frames read a row at a time,
// encapsulated frames handed to the probe chain's JPEG and JPEG 2000
// decoders through a window on the pixel data, and thumbnails.
#include "dicombase.h"

#include "base/byteorder.h"
#include "base/fileiosubrange.h"
#include "pictures/jpeg/pictjpeg.h"
#include "pictures/jpeg2000/pictj2k.h"
#include "pictures/probe.h"
#include "pictures/scale.h"
#include "raster/rastermath.h"

#include <string.h>

namespace {

inline u32 Sample(const u8* row, u32 i, bool wide)
{
    return wide ? LoadLE16(row + 2 * (size_t)i) : row[i];
}

// A grey sample's value: the word as it stands, or for signed samples
// (kind bit 0) sign-extended from bits stored; kind bit 1 is 16 bits.
inline i64 SampleValue(const u8* row, u32 x, u32 bs, u32 kind)
{
    const u32 v = (kind & 2) ? LoadLE16(row + 2 * (size_t)x) : row[x];
    if (!(kind & 1))
        return v;
    const u32 stored = v & ((1u << bs) - 1);
    return (stored >> (bs - 1)) ? (i64)stored - ((i64)1 << bs) : (i64)stored;
}

// The lowest and highest values of a row.
template <bool kWide, bool kSigned>
void RowRange(const u8* row, u32 w, u32 bs, i64& lo, i64& hi)
{
    const u32 kind = (kWide ? 2 : 0) | (kSigned ? 1 : 0);
    i64 l = lo, h = hi;
    for (u32 x = 0; x < w; ++x) {
        const i64 s = SampleValue(row, x, bs, kind);
        l = s < l ? s : l;
        h = s > h ? s : h;
    }
    lo = l;
    hi = h;
}

// v x factor truncated toward zero, of a value and factor that are not
// negative, its low bits kept by the caller. The product and the factors
// are rounded to double in both builds (the x87 unit would keep more bits
// and truncate 63 x 255/63 to 254).
inline u64 Scaled(double v, double factor)
{
    const double s = F64(v * factor);
    return s >= 1.8e19 ? UINT64_MAX : (u64)s;
}

// The grey pixels of a frame's values first .. hi, where lo is the lowest
// value and hi the highest: stretched from lo to hi over the range of bits
// allocated, or, when every value is the same, scaled from bits stored to
// bits allocated upward from floor. 8-bit values with every bit stored are
// only lowered by lo unless stretch8 is set. Answers the first value the
// table holds, or false without memory.
bool GreyTable(i64 lo, i64 hi, i64 floor, u32 allocated, u32 stored, bool stretch8, _typebuf<u64>* table,
               i64* firstValue)
{
    const bool wide = allocated == 16;
    const i64 first = lo < hi ? lo : hi;
    double factor = F64((double)((1u << allocated) - 1) / (double)((1u << stored) - 1));
    if (lo < hi)
        factor = F64((wide ? 65535.0 : 255.0) / (double)(hi - lo));
    else
        lo = floor;
    if (!table->ResizeByteBuffer(hi - first + 1))
        return false;
    for (i64 v = first; v <= hi; ++v) {
        const double d = (double)(v - lo);
        if (wide) {
            const u64 g = Scaled(d, factor) & 0xFFFF;
            table->data[v - first] = (u64)0xFFFF << 48 | g << 32 | g << 16 | g;
        } else {
            const u32 g = (u32)((stretch8 ? Scaled(d, factor) : (u64)d) & 0xFF);
            table->data[v - first] = 0xFF000000u | g << 16 | g << 8 | g;
        }
    }
    *firstValue = first;
    return true;
}

// Where the first fragment of encapsulated data is looked for: behind a
// basic offset table item of no, one or two entries, and by which entry of
// the probe chain.
struct sFrameAttempt {
    u32 skip;
    i32 formatId;
};
const sFrameAttempt kExplicitAttempts[] = {
    {20, kPictFormatJ2K},
    {24, kPictFormatJ2K},
    {16, kPictFormatJPEG},
    {20, kPictFormatJPEG},
};
const sFrameAttempt kBareAttempts[] = {
    {20, kPictFormatJ2K},
};

const sPictProbeEntry* ChainEntry(i32 formatId)
{
    i32 count = 0;
    const sPictProbeEntry* table = PictProbeTable(&count);
    for (i32 i = 0; i < count; ++i)
        if (table[i].formatId == formatId)
            return &table[i];
    return 0;
}

// Where the first fragment's bytes begin in encapsulated pixel data: behind
// the basic offset table item and the fragment's item header; 0 when the
// items are not there or the fragment would be empty.
u32 FirstFragmentSkip(cFileIOTarget* stream, const DicomImageRecord& rec)
{
    u8 item[8];
    if (!stream->Seek(rec.pixelDataOffset) || !stream->ReadExact(item, 8) || LoadLE32(item) != kDicomItemTag)
        return 0;
    const u64 table = LoadLE32(item + 4);
    if (table > (u64)rec.pixelDataLength || rec.pixelDataLength - table < 17)
        return 0;
    if (!stream->Seek((i64)rec.pixelDataOffset + 8 + (i64)table) || !stream->ReadExact(item, 8) ||
        LoadLE32(item) != kDicomItemTag || LoadLE32(item + 4) == 0)
        return 0;
    return (u32)(16 + table);
}

// A JPEG 2000 code stream starts with SOC and SIZ.
bool LooksLikeJ2K(cFileIOTarget* window)
{
    u8 m[4];
    return window->Seek(0) && window->ReadExact(m, 4) && m[0] == 0xFF && m[1] == 0x4F && m[2] == 0xFF && m[3] == 0x51;
}

} // namespace

bool cPictDICOMBase::DecodeFrame(cFileIOTarget* stream, const DicomImageRecord& rec)
{
    SetSize(rec.columns, rec.rows);
    if ((u64)rec.columns * rec.rows > (u64)kPictMaxPixels)
        return Refuse(kDicomTooLarge, "the frame is larger than a picture may be");
    if (rec.bitsStored == 0 || rec.bitsStored > rec.bitsAllocated)
        return Refuse(kDicomBadDepth, "bits stored is 0 or above bits allocated");
    if (rec.bitsAllocated != 8 && rec.bitsAllocated != 16)
        return Refuse(kDicomBadDepth, "bits allocated is neither 8 nor 16");
    const u64 frame = DicomFrameSize(rec);
    const u64 length = DicomUnpaddedLength(rec, frame);
    const bool native = frame == length || (variant.twoFramesNative && frame <= length / 2 && frame * 2 == length);
    if (native)
        return DecodeNative(stream, rec);
    return DecodeEncapsulated(stream, rec);
}

bool cPictDICOMBase::DecodeNative(cFileIOTarget* stream, const DicomImageRecord& rec)
{
    const u32 spp = rec.samplesPerPixel;
    if (spp != 1 && spp != 3)
        return Refuse(kDicomBadSamples, "native pixel data has neither one nor three samples a pixel");
    const bool wide = rec.bitsAllocated == 16;
    const bool planar = spp == 3 && rec.planarConfiguration != 0;
    const u32 rowSamples = planar || spp == 1 ? rec.columns : rec.columns * 3;
    const u32 rowBytes = rowSamples * (wide ? 2 : 1);
    _typebuf<u8> row;
    if (!row.ResizeByteBuffer(rowBytes))
        return Refuse(kDicomNoMemory, "out of memory for a row");

    const bool sink = BeginScaledOutput();
    if (!sink) {
        const bool got = wide ? Alloc64((i32)rec.columns, (i32)rec.rows) : Alloc32((i32)rec.columns, (i32)rec.rows);
        if (!got)
            return Refuse(kDicomNoMemory, "out of memory for the pixels");
        // Planes set one channel at a time into pixels that start at 0.
        if (planar) {
            if (wide)
                memset(GetPixels64Ptr(), 0, (size_t)rec.columns * rec.rows * sizeof(u64));
            else
                memset(GetPixels32Ptr(), 0, (size_t)rec.columns * rec.rows * sizeof(u32));
        }
    } else {
        SetIs16(wide);
    }
    if (!stream->Seek(rec.pixelDataOffset))
        return Refuse(kDicomShortRow, "the pixel data ends before the last row");
    bool ok;
    if (spp == 1)
        ok = DecodeGrey(stream, rec, sink, row.data, rowBytes);
    else if (planar)
        ok = DecodePlanar(stream, rec, sink, row.data, rowBytes);
    else
        ok = DecodeInterleaved(stream, rec, sink, row.data, rowBytes);
    if (ok && sink)
        EndScaledOutput();
    return ok;
}

bool cPictDICOMBase::DecodeGrey(cFileIOTarget* stream, const DicomImageRecord& rec, bool sink, u8* row, u32 rowBytes)
{
    const bool wide = rec.bitsAllocated == 16;
    const u32 w = rec.columns, h = rec.rows, bs = rec.bitsStored;
    // Signed samples are sign-extended from bits stored, so that the range
    // runs from the most negative value up.
    const bool sign = rec.pixelRepresentation == 1;
    const u32 kind = (wide ? 2 : 0) | (sign ? 1 : 0);

    i64 lo = sign ? INT64_MAX : (i64)((1u << rec.bitsAllocated) - 1), hi = sign ? INT64_MIN : 0;
    for (u32 r = 0; r < h; ++r) {
        if (!stream->ReadExact(row, rowBytes))
            return Refuse(kDicomShortRow, "the pixel data ends before the last row");
        switch (kind) {
        case 0:
            RowRange<false, false>(row, w, bs, lo, hi);
            break;
        case 1:
            RowRange<false, true>(row, w, bs, lo, hi);
            break;
        case 2:
            RowRange<true, false>(row, w, bs, lo, hi);
            break;
        default:
            RowRange<true, true>(row, w, bs, lo, hi);
            break;
        }
    }
    // Every value met lies in [first, hi]; each becomes one pixel, so the
    // pixels are worked out once a value.
    const bool stretch8 = variant.alwaysStretch8 || bs != rec.bitsAllocated;
    _typebuf<u64> lut;
    i64 first = 0;
    if (!GreyTable(lo, hi, sign ? -((i64)1 << (bs - 1)) : 0, rec.bitsAllocated, bs, stretch8, &lut, &first))
        return Refuse(kDicomNoMemory, "out of memory for the grey table");

    if (!stream->Seek(rec.pixelDataOffset))
        return Refuse(kDicomShortRow, "the pixel data ends before the last row");
    for (u32 r = 0; r < h; ++r) {
        if (!stream->ReadExact(row, rowBytes))
            return Refuse(kDicomShortRow, "the pixel data ends before the last row");
        const i64 y = (i64)h - 1 - r;
        if (sink && !IsInScaledRegion(0, (i64)w - 1, y, y))
            continue;
        const u64* t = lut.data;
        if (sink) {
            for (u32 x = 0; x < w; ++x) {
                const u64 px = t[SampleValue(row, x, bs, kind) - first];
                if (wide)
                    PutPixel16To32(x, y, px);
                else
                    PutPixel32(x, y, (u32)px);
            }
        } else if (wide) {
            u64* out = GetPixels64Ptr() + (size_t)y * w;
            if (!sign)
                for (u32 x = 0; x < w; ++x)
                    out[x] = t[LoadLE16(row + 2 * (size_t)x) - first];
            else
                for (u32 x = 0; x < w; ++x)
                    out[x] = t[SampleValue(row, x, bs, kind) - first];
        } else {
            u32* out = GetPixels32Ptr() + (size_t)y * w;
            for (u32 x = 0; x < w; ++x)
                out[x] = (u32)t[SampleValue(row, x, bs, kind) - first];
        }
    }
    return true;
}

bool cPictDICOMBase::DecodePlanar(cFileIOTarget* stream, const DicomImageRecord& rec, bool sink, u8* row, u32 rowBytes)
{
    const bool wide = rec.bitsAllocated == 16;
    const u32 w = rec.columns, h = rec.rows;
    const double factor = F64((double)((1u << rec.bitsAllocated) - 1) / (double)((1u << rec.bitsStored) - 1));
    const bool scale16 = rec.bitsStored != rec.bitsAllocated;
    u32* p32 = GetPixels32Ptr();
    u64* p64 = GetPixels64Ptr();
    for (u32 plane = 0; plane < 3; ++plane) {
        // Red, green, blue: channels 2, 1, 0.
        const i32 ch = 2 - (i32)plane;
        for (u32 r = 0; r < h; ++r) {
            if (!stream->ReadExact(row, rowBytes))
                return Refuse(kDicomShortRow, "the pixel data ends before the last row");
            const i64 y = (i64)h - 1 - r;
            if (sink && !IsInScaledRegion(0, (i64)w - 1, y, y))
                continue;
            for (u32 x = 0; x < w; ++x) {
                const u32 s = Sample(row, x, wide);
                if (wide) {
                    const u32 v = (u32)((scale16 ? Scaled(s, factor) : s) & 0xFFFF);
                    if (sink)
                        PutChannel16(x, y, v, ch);
                    else
                        p64[(size_t)y * w + x] |= (u64)v << (16 * ch);
                } else {
                    const u32 v = (u32)(Scaled(s, factor) & 0xFF);
                    if (sink)
                        PutChannel8(x, y, v, ch);
                    else
                        p32[(size_t)y * w + x] |= v << (8 * ch);
                }
            }
        }
    }
    // Alpha at its maximum once the three planes are in.
    for (u32 y = 0; y < h; ++y) {
        if (sink && !IsInScaledRegion(0, (i64)w - 1, y, y))
            continue;
        for (u32 x = 0; x < w; ++x) {
            if (sink) {
                if (wide)
                    PutChannel16(x, y, 65535, 3);
                else
                    PutChannel8(x, y, 255, 3);
            } else if (wide) {
                p64[(size_t)y * w + x] |= (u64)0xFFFF << 48;
            } else {
                p32[(size_t)y * w + x] |= 0xFF000000u;
            }
        }
    }
    return true;
}

bool cPictDICOMBase::DecodeInterleaved(cFileIOTarget* stream, const DicomImageRecord& rec, bool sink, u8* row,
                                       u32 rowBytes)
{
    const bool wide = rec.bitsAllocated == 16;
    const u32 w = rec.columns, h = rec.rows;
    const double factor = F64((double)((1u << rec.bitsAllocated) - 1) / (double)((1u << rec.bitsStored) - 1));
    const bool rescale = rec.bitsStored != rec.bitsAllocated;
    const u64 mask = wide ? 0xFFFF : 0xFF;
    u32* p32 = GetPixels32Ptr();
    u64* p64 = GetPixels64Ptr();
    for (u32 r = 0; r < h; ++r) {
        if (!stream->ReadExact(row, rowBytes))
            return Refuse(kDicomShortRow, "the pixel data ends before the last row");
        const i64 y = (i64)h - 1 - r;
        if (sink && !IsInScaledRegion(0, (i64)w - 1, y, y))
            continue;
        for (u32 x = 0; x < w; ++x) {
            u64 c[3];
            for (u32 k = 0; k < 3; ++k) {
                const u32 s = Sample(row, 3 * x + k, wide);
                c[k] = (rescale ? Scaled(s, factor) : s) & mask;
            }
            if (wide) {
                const u64 px = (u64)0xFFFF << 48 | c[0] << 32 | c[1] << 16 | c[2];
                if (sink)
                    PutPixel16To32(x, y, px);
                else
                    p64[(size_t)y * w + x] = px;
            } else {
                const u32 px = 0xFF000000u | (u32)c[0] << 16 | (u32)c[1] << 8 | (u32)c[2];
                if (sink)
                    PutPixel32(x, y, px);
                else
                    p32[(size_t)y * w + x] = px;
            }
        }
    }
    return true;
}

bool cPictDICOMBase::DecodeEncapsulated(cFileIOTarget* stream, const DicomImageRecord& rec)
{
    const sFrameAttempt* fixed = variant.jpegFrames ? kExplicitAttempts : kBareAttempts;
    const u32 fixedCount = variant.jpegFrames ? sizeof kExplicitAttempts / sizeof *fixed : 1;
    // Then where the items say the first fragment lies, behind an offset
    // table of any length (an empty one, as many writers leave it, puts a
    // JPEG 2000 code stream at 16).
    sFrameAttempt attempts[8];
    u32 n = 0;
    for (u32 i = 0; i < fixedCount; ++i)
        attempts[n++] = fixed[i];
    const u32 at = FirstFragmentSkip(stream, rec);
    const i32 formats[] = {kPictFormatJ2K, kPictFormatJPEG};
    for (i32 format : formats) {
        if (!at || (format == kPictFormatJPEG && !variant.jpegFrames))
            continue;
        bool tried = false;
        for (u32 i = 0; i < fixedCount; ++i)
            tried = tried || (fixed[i].skip == at && fixed[i].formatId == format);
        if (!tried)
            attempts[n++] = {at, format};
    }
    bool sawJ2K = false;
    for (u32 i = 0; i < n; ++i) {
        const u32 skip = attempts[i].skip;
        // A window needs pixel data beyond the skip.
        if (rec.pixelDataLength <= skip)
            continue;
        cFileIOSubRange window(stream, (i64)rec.pixelDataOffset + skip, (i64)rec.pixelDataLength - skip);
        const sPictProbeEntry* entry = ChainEntry(attempts[i].formatId);
        if (!entry || !entry->probe || !entry->create) {
            if (attempts[i].formatId == kPictFormatJ2K && LooksLikeJ2K(&window))
                sawJ2K = true;
            continue;
        }
        window.Seek(0);
        PictHeaderInfo info = {0, 0, 0};
        bool accepted = false;
        try {
            accepted = entry->probe(&window, &info);
        } catch (const cException&) {
            accepted = false;
        }
        if (accepted)
            return RunFrameDecoder(&window, *entry, rec);
    }
    if (sawJ2K)
        return Refuse(kDicomNoFrameDecoder, "the frame is JPEG 2000, which this program does not decode");
    return Refuse(kDicomFrameDecode, "the pixel data is neither one native frame nor a JPEG or JPEG 2000 frame");
}

bool cPictDICOMBase::RunFrameDecoder(cFileIOTarget* window, const sPictProbeEntry& entry, const DicomImageRecord& rec)
{
    cPictBase* inner = entry.create();
    if (!inner)
        return Refuse(kDicomNoMemory, "out of memory for the frame's decoder");
    // A JPEG stream that does not say its colour space is in the one the
    // data set names: RGB frames are not converted from YCbCr.
    if (inner->GetFormatId() == kPictFormatJPEG && rec.photometric != kDicomPhotometricOther)
        static_cast<cPictJPEG*>(inner)->SetContainerColourMode(
            rec.photometric == kDicomPhotometricRGB ? kJpegColourRGB : kJpegColourYCbCr);
    // Grey JPEG 2000 frames of 16 bits come as their samples, which take
    // the grey mapping of native frames.
    const bool j2k = inner->GetFormatId() == kPictFormatJ2K;
    if (j2k && rec.bitsAllocated == 16 && rec.samplesPerPixel == 1)
        static_cast<cPictJ2K*>(inner)->SetWideGrey(true);
    bool ok = false;
    window->Seek(0);
    try {
        ok = inner->Load(window);
    } catch (const cException&) {
        ok = false;
    }
    if (!ok) {
        const sRefusal why = inner->GetRefusal();
        delete inner;
        return Refuse(kDicomFrameDecode, why.Refused() ? why.Text() : "the encapsulated frame cannot be decoded");
    }
    // The frame's tones come from the whole frame (the stretch of a JPEG
    // result, the grey range of a JPEG 2000 one), so the frame is decoded
    // whole and only then reaches a caller's target: the stretched copy
    // through the sink, the others rendered.
    PictScaleTarget* target = GetScaleTarget();
    const bool toTarget = target && target->pixels && target->width > 0 && target->height > 0;
    if (j2k && inner->Is16Bit()) {
        ok = MapWideGrey(inner, rec);
    } else if (j2k) {
        MovePixelsFrom(inner);
    } else {
        ok = CopyPixelsFrom(inner);
        if (toTarget)
            EndScaledOutput();
    }
    delete inner;
    if (!ok)
        return Refuse(kDicomNoMemory, "out of memory for the frame's pixels");
    if (toTarget && (GetPixels32Ptr() || GetPixels64Ptr())) {
        const i64 w = GetWidth(), h = GetHeight();
        ok = RenderFit(target);
        ClearPixels();
        SetSize(w, h);
    }
    return ok || Refuse(kDicomNoMemory, "the frame cannot be drawn into the target");
}

bool cPictDICOMBase::MapWideGrey(cPictBase* frame, const DicomImageRecord& rec)
{
    const i64 w = frame->GetWidth(), h = frame->GetHeight();
    const u64* src = frame->GetPixels64Ptr();
    if (!src || w < 1 || h < 1)
        return false;
    const i64 n = w * h;
    i64 lo = 0xFFFF, hi = 0;
    for (i64 i = 0; i < n; ++i) {
        const i64 v = (i64)(src[i] & 0xFFFF);
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    // The samples were raised to unsigned values, so a frame of one value
    // is scaled up from 0.
    _typebuf<u64> lut;
    i64 first = 0;
    if (!GreyTable(lo, hi, 0, 16, rec.bitsStored, false, &lut, &first) || !Alloc64((i32)w, (i32)h))
        return false;
    u64* out = GetPixels64Ptr();
    for (i64 i = 0; i < n; ++i)
        out[i] = lut.data[(i64)(src[i] & 0xFFFF) - first];
    return true;
}

bool cPictDICOMBase::RenderLeftover(PictScaleTarget* target, bool ok)
{
    if (!ok || (!GetPixels32Ptr() && !GetPixels64Ptr()))
        return ok;
    ok = RenderFit(target);
    ClearPixels();
    return ok || Refuse(kDicomNoMemory, "the thumbnail cannot take the picture");
}

bool cPictDICOMBase::LoadThumbnail(cFileIOTarget* stream, cPictBase* dst, i64 maxWidth, i64 maxHeight, i32 page, bool,
                                   u32 background)
{
    ClearRefusal();
    if (!dst || dst == this || maxWidth < 0 || maxHeight < 0)
        return Refuse(kDicomBadThumbnail, "no destination picture or a negative size");
    if (!BuildTable(stream))
        return false;
    const DicomImageRecord* found = FindPage(page);
    if (!found)
        return false;
    const DicomImageRecord rec = *found;
    if (HasScaleTarget())
        EndScaledOutput();

    if ((i64)rec.columns <= maxWidth && (i64)rec.rows <= maxHeight) {
        if (!DecodeFrame(stream, rec))
            return false;
        if (Is16Bit()) {
            _typebuf<u32> holder;
            if (!GetPixels32(&holder) || !AdoptPixels32(&holder, (i32)GetWidth(), (i32)GetHeight()))
                return Refuse(kDicomNoMemory, "out of memory for the thumbnail");
        }
        dst->MovePixelsFrom(this);
        return true;
    }

    double f = F64((double)maxWidth / rec.columns), fy = F64((double)maxHeight / rec.rows);
    if (fy < f)
        f = fy;
    i64 w = (i64)F64(f * rec.columns + 0.5), h = (i64)F64(f * rec.rows + 0.5);
    if (w == 0)
        w = 1;
    if (h == 0)
        h = 1;
    if (!dst->AllocPixels32Filled((i32)w, (i32)h, 0))
        return Refuse(kDicomNoMemory, "out of memory for the thumbnail");
    PictScaleTarget target;
    target.pixels = dst->GetPixels32Ptr();
    target.width = w;
    target.height = h;
    target.background = background;
    target.zoom = 1.0;
    target.mode = kPictScaleFit;
    SetScaleTarget(&target);
    bool ok = DecodeFrame(stream, rec);
    ok = RenderLeftover(&target, ok);
    EndScaledOutput();
    return ok;
}
