/*
 * Turns JPEG 2000 streams into picture pixels. Both Run methods put a read-ahead buffer over the
 * stream, have a decoder on the stack read the header into a J2KImage, and then either report the
 * size or decode the tiles and convert the samples. Conversion settles one colour kind for the
 * whole image, builds lookup tables from picture positions to samples, and then fills the rows
 * bottom-up. Failures end up as a refusal on the picture, and the decoder's own refusal has to be
 * copied before the decoder is destroyed.
 */
#include "pictj2k.h"

#include "base/buffers"
#include "base/membufferedio.h"
#include "raster/rastermath.h"

#include <math.h>

namespace {

// CIELab defaults where the colour box gave no parameters.
const u32 kLabDefaultRange[3] = {100, 170, 200};

inline u32 Clamp255(i64 v)
{
    return v < 0 ? 0u : v > 255 ? 255u : (u32)v;
}

// Rounds halves up, so 254.4 gives 254 and 254.6 gives 255. The negated comparison also sends a
// NaN to 0, so the cast only sees values it can hold.
inline u32 RoundClamp255(double v)
{
    v += 0.5;
    return !(v > 0.0) ? 0u : v >= 255.0 ? 255u : (u32)v;
}

// T.801 CIELab with range and offset into sRGB.
struct sLab {
    // A sample becomes its CIELab value as sample * scale - off, one pair for each of L, a and b.
    double scaleL, offL, scaleA, offA, scaleB, offB;
};

// Expects at least three components with precisions from 3 to 31, which J2KImageToPicture checks
// first. After the marker in p[0] come range and offset in turn for L, a and b.
sLab LabParams(const J2KImage* im)
{
    u32 p[7];
    memcpy(p, im->cielab, sizeof(p));
    const u32 pl = im->comps[0].prec, pa = im->comps[1].prec, pb = im->comps[2].prec;
    // The default offsets depend on the precision: at 8 bits a gets 128 and b gets 64 + 32 = 96.
    if (p[0] == 0x44454600) {
        p[1] = kLabDefaultRange[0];
        p[2] = 0;
        p[3] = kLabDefaultRange[1];
        p[4] = 1u << (pa - 1);
        p[5] = kLabDefaultRange[2];
        p[6] = (1u << (pb - 2)) + (1u << (pb - 3));
    }
    const double ml = ldexp(1.0, (int)pl) - 1, ma = ldexp(1.0, (int)pa) - 1, mb = ldexp(1.0, (int)pb) - 1;
    // The offset is scaled by the same range and maximum as the sample. With 8-bit defaults, a has
    // scale 170 / 255 and offset 170 * 128 / 255, so sample 128 gives a = 0. The cast makes the
    // product a double, since two u32 values could overflow.
    return sLab{F64(p[1] / ml), F64((double)p[2] * p[1] / ml), F64(p[3] / ma), F64((double)p[3] * p[4] / ma),
                F64(p[5] / mb), F64((double)p[5] * p[6] / mb)};
}

// Every step is rounded to double (F64), so that the x87 unit of the i386
// build gives the pixels of the other builds.
inline double LabF(double f)
{
    // The inverse of the CIELab curve: a cube above 6/29 and a straight line below it. Both
    // branches give 216/24389 at 6/29, so there is no step between them.
    return f > 6.0 / 29.0 ? F64(F64(f * f) * f) : F64(F64(F64(f - 4.0 / 29.0) * 3.0) * (6.0 / 29.0) * (6.0 / 29.0));
}

inline double Dot(double cx, double x, double cy, double y, double cz, double z)
{
    return F64(F64(F64(cx * x) + F64(cy * y)) + F64(cz * z));
}

// Goes from samples to L, a and b, then to XYZ already scaled to the 255 range, then through a
// matrix to RGB. The top byte of the result is 0, so the caller has to OR in the alpha.
u32 LabToRgb(const sLab& k, i64 sl, i64 sa, i64 sb)
{
    const double l = F64(F64(sl * k.scaleL) - k.offL), a = F64(F64(sa * k.scaleA) - k.offA),
                 b = F64(F64(sb * k.scaleB) - k.offB);
    const double fy = F64(F64(l + 16) / 116), fx = F64(fy + F64(a / 500)), fz = F64(fy - F64(b / 200));
    const double x = F64(LabF(fx) * 235.875), y = F64(LabF(fy) * 255.0), z = F64(LabF(fz) * 266.03895);
    const u32 r = RoundClamp255(Dot(3.240479, x, -1.53715, y, -0.498535, z));
    const u32 g = RoundClamp255(Dot(-0.969256, x, 1.875992, y, 0.041556, z));
    const u32 bl = RoundClamp255(Dot(0.055648, x, -0.204043, y, 1.057311, z));
    return r << 16 | g << 8 | bl;
}

// Chosen once per image from component count and colour space. The pixel switch handles kKindArgb
// in its default branch.
enum {
    kKindGrey,
    kKindRgb,
    kKindSycc,
    kKindLab,
    kKindCmyk,
    kKindLabAlpha,
    kKindArgb,
};

} // namespace

// Reads d.refusal, so it has to run before J2KDecoderDestroy. The general code covers a step that
// failed without the decoder recording a reason.
bool cPictJP2Base::TakeDecoderRefusal(const J2KDecoder& d)
{
    if (!d.refusal.Refused())
        return Refuse(kJ2kBadState, "the stream cannot be decoded");
    return Refuse(d.refusal.code, d.refusal.text);
}

// Writes *w and *h even when it refuses. The subtraction is done in 64 bits, so an x1 below x0
// shows up as a negative width instead of wrapping.
bool cPictJP2Base::ImageArea(const J2KImage* im, i64* w, i64* h)
{
    *w = (i64)im->x1 - im->x0;
    *h = (i64)im->y1 - im->y0;
    if (*w <= 0 || *h <= 0)
        return Refuse(kJ2kNotPicture, "an image of no size");
    // Each side is tested alone first, so the product is only formed from two bounded factors. The
    // casts to i32 at the allocations rely on this cap.
    if (*w > kPictMaxPixels || *h > kPictMaxPixels || *w * *h > kPictMaxPixels)
        return Refuse(kJ2kTooLarge, "the picture is larger than a picture may be");
    return true;
}

// Looks only at the precision of component 0; J2KImageToPicture makes the further checks that
// single colour kinds need.
bool cPictJP2Base::Showable(const J2KImage* im)
{
    if (!im || !im->numcomps || !im->comps)
        return Refuse(kJ2kNotPicture, "an image without components");
    i64 cols, lines;
    if (!ImageArea(im, &cols, &lines))
        return false;
    if (im->numcomps == 2 || im->numcomps > 4)
        return Refuse(kJ2kNotPicture, "2 or more than 4 components cannot be shown");
    if (im->comps[0].prec < 8)
        return Refuse(kJ2kNotPicture, "samples of fewer than 8 bits cannot be shown");
    return true;
}

bool cPictJP2Base::J2KImageToPicture(const J2KImage* im)
{
    // Checked again although Run may have done so: with a palette, Run tests only the area before
    // decoding, and expanding the palette changes the components.
    if (!Showable(im))
        return false;
    i64 cols, lines;
    ImageArea(im, &cols, &lines);
    const u32 nc = im->numcomps;
    const u32 prec = im->comps[0].prec;
    // A single CIELab component would otherwise be taken for grey below.
    if (im->colorSpace == kJ2kColourCielab && nc < 3)
        return Refuse(kJ2kNotPicture, "CIELab with fewer than 3 components");
    // The shift that keeps the top 8 bits, taken from component 0: 12-bit samples give 4, so 0xABC
    // becomes 0xAB.
    const u32 s = prec - 8;
    int kind = kKindGrey;
    if (nc == 3)
        kind = im->colorSpace == kJ2kColourSycc ? kKindSycc : im->colorSpace == kJ2kColourCielab ? kKindLab : kKindRgb;
    else if (nc == 4)
        kind = im->colorSpace == kJ2kColourCmyk     ? kKindCmyk
               : im->colorSpace == kJ2kColourCielab ? kKindLabAlpha
                                                    : kKindArgb;
    // LabParams shifts by prec - 3, which would wrap below 3 bits.
    if (kind == kKindLab || kind == kKindLabAlpha)
        for (u32 c = 0; c < 3; ++c)
            if (im->comps[c].prec < 3 || im->comps[c].prec > 31)
                return Refuse(kJ2kNotPicture, "CIELab components of fewer than 3 or more than 31 bits");
    // These two conversions use one shift, midpoint and maximum for all their components, all
    // derived from component 0.
    if (kind == kKindSycc || kind == kKindCmyk)
        for (u32 c = 0; c < nc; ++c)
            if (im->comps[c].prec != prec)
                return Refuse(kJ2kNotPicture, "sYCC or CMYK components of unequal precisions");
    // Per component: the sample column of every picture column and the
    // sample row of every picture row (nearest neighbour), and the offset
    // that makes signed samples unsigned.
    _typebuf<u32> columns, rows;
    // One flat table each: the entries of component c start at c * cols and at c * lines.
    if (!columns.ResizeByteBuffer(cols * nc) || !rows.ResizeByteBuffer(lines * nc))
        return Refuse(kJ2kNoMemory, "no memory for the picture's sample maps");
    i64 pos[4];
    for (u32 c = 0; c < nc; ++c) {
        const J2KImageComponent& comp = im->comps[c];
        if (!comp.data || !comp.w || !comp.h || !comp.dx || !comp.dy)
            return Refuse(kJ2kNotPicture, "a component without samples");
        // A signed 8-bit component gets 128 added, so -128..127 becomes 0..255.
        pos[c] = comp.sgnd && comp.prec ? (i64)1 << (comp.prec - 1) : 0;
        const i64 fx0 = J2KCeilDivPow2(comp.x0, comp.factor), fy0 = J2KCeilDivPow2(comp.y0, comp.factor);
        for (i64 x = 0; x < cols; ++x) {
            // Picture column to image coordinate, divided by the sub-sampling and the reduction,
            // then made relative to the component's first sample. The clamp is needed because that
            // first sample is rounded up while positions are rounded down: with im->x0 1, dx 2,
            // comp.x0 1 and factor 0, column 0 gives 0 - 1 = -1 and takes sample 0.
            i64 v = J2KFloorDivPow2(((i64)im->x0 + x) / comp.dx, comp.factor) - fx0;
            columns.data[c * cols + x] = (u32)(v < 0 ? 0 : v >= comp.w ? comp.w - 1 : v);
        }
        for (i64 y = 0; y < lines; ++y) {
            i64 v = J2KFloorDivPow2(((i64)im->y0 + y) / comp.dy, comp.factor) - fy0;
            rows.data[c * lines + y] = (u32)(v < 0 ? 0 : v >= comp.h ? comp.h - 1 : v);
        }
    }
    // Grey of more than 16 bits does not fit this format and takes the 8-bit path even when
    // wideGrey is set.
    if (wideGrey && kind == kKindGrey && prec > 8 && prec <= 16) {
        if (!Alloc64((i32)cols, (i32)lines))
            return Refuse(kJ2kNoMemory, "no memory for the pixels");
        u64* px = GetPixels64Ptr();
        const u32 top = (1u << prec) - 1;
        for (i64 y = 0; y < lines; ++y) {
            const i32* grey = im->comps[0].data + (i64)rows.data[y] * im->comps[0].w;
            u64* out = px + (lines - 1 - y) * cols;
            for (i64 x = 0; x < cols; ++x) {
                const i64 v = (i64)grey[columns.data[x]] + pos[0];
                // A value above 16 bits would spill into the neighbouring channel, so samples are
                // held to their own range. They are not stretched: a 12-bit white stays 0x0FFF in
                // each colour channel, under an alpha of 0xFFFF.
                const u64 g = v < 0 ? 0 : v > top ? top : (u64)v;
                out[x] = (u64)0xFFFF << 48 | g << 32 | g << 16 | g;
            }
        }
        return true;
    }
    // With a scaled output no pixel buffer is allocated, so pixels must not be used and every
    // pixel goes through PutPixel32.
    const bool scaled = BeginScaledOutput();
    if (!scaled && !Alloc32((i32)cols, (i32)lines))
        return Refuse(kJ2kNoMemory, "no memory for the pixels");
    u32* pixels = GetPixels32Ptr();
    // LabParams reads three components, so it is called only for the kinds known to have them.
    const sLab lab = kind == kKindLab || kind == kKindLabAlpha ? LabParams(im) : sLab{};
    const i64 half = (i64)1 << (prec - 1);
    const double maxv = ldexp(1.0, (int)prec) - 1;
    const i32* line[4] = {};
    for (i64 y = 0; y < lines; ++y) {
        for (u32 c = 0; c < nc; ++c)
            line[c] = im->comps[c].data + (i64)rows.data[c * lines + y] * im->comps[c].w;
        // Row 0 of the image is the top one and goes into the last stored row.
        const i64 stored = lines - 1 - y;
        u32* out = scaled ? 0 : pixels + stored * cols;
        for (i64 x = 0; x < cols; ++x) {
            i64 v[4];
            for (u32 c = 0; c < nc; ++c)
                v[c] = (i64)line[c][columns.data[c * cols + x]] + pos[c];
            u32 argb;
            switch (kind) {
            case kKindGrey: {
                const u32 g = (u32)(v[0] >> s) & 0xFF;
                argb = 0xFF000000u | g << 16 | g << 8 | g;
                break;
            }
            case kKindRgb:
                argb = 0xFF000000u | ((u32)(v[0] >> s) & 0xFF) << 16 | ((u32)(v[1] >> s) & 0xFF) << 8 |
                       ((u32)(v[2] >> s) & 0xFF);
                break;
            case kKindSycc: {
                // Chroma is centred on zero, and the shift to 8 bits comes last, so the sums keep
                // the full precision. At 8 bits, Y 100, Cb 128 and Cr 228 give r = 100 + 140 =
                // 240, g = 100 - 71 = 29 and b = 100.
                const float cb = (float)(v[1] - half), cr = (float)(v[2] - half);
                const i64 r = (v[0] + (i64)F32(1.402f * cr)) >> s;
                const i64 g = (v[0] - (i64)F32(F32(0.34414f * cb) + F32(0.71414f * cr))) >> s;
                const i64 b = (v[0] + (i64)F32(1.772f * cb)) >> s;
                argb = 0xFF000000u | Clamp255(r) << 16 | Clamp255(g) << 8 | Clamp255(b);
                break;
            }
            case kKindCmyk: {
                // Samples count as ink: 0 is none and maxv is full. Full black makes k 0, and so
                // the pixel black whatever the other three hold. Results are truncated, not
                // rounded.
                const double k = F64((maxv - v[3]) / maxv);
                const u32 r = (u32)(i64)F64(F64(F64((maxv - v[0]) / maxv) * k) * 255) & 0xFF;
                const u32 g = (u32)(i64)F64(F64(F64((maxv - v[1]) / maxv) * k) * 255) & 0xFF;
                const u32 b = (u32)(i64)F64(F64(F64((maxv - v[2]) / maxv) * k) * 255) & 0xFF;
                argb = 0xFF000000u | r << 16 | g << 8 | b;
                break;
            }
            case kKindLab:
                argb = 0xFF000000u | LabToRgb(lab, v[0], v[1], v[2]);
                break;
            case kKindLabAlpha:
                argb = ((u32)v[3] & 0xFF) << 24 | LabToRgb(lab, v[0], v[1], v[2]);
                break;
            default:
                argb = ((u32)(v[3] >> s) & 0xFF) << 24 | ((u32)(v[0] >> s) & 0xFF) << 16 |
                       ((u32)(v[1] >> s) & 0xFF) << 8 | ((u32)(v[2] >> s) & 0xFF);
                break;
            }
            if (scaled)
                PutPixel32(x, stored, argb);
            else
                out[x] = argb;
        }
    }
    // No path returns between a successful BeginScaledOutput and this call, so the two stay
    // paired.
    if (scaled)
        EndScaledOutput();
    return true;
}

bool cPictJ2K::Probe(cFileIOTarget* stream, PictHeaderInfo* info)
{
    return PictProbeByHeader<cPictJ2K>(stream, info);
}

bool cPictJ2K::ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info)
{
    return Run(stream, info, false);
}

bool cPictJ2K::Load(cFileIOTarget* stream)
{
    return Run(stream, 0, true);
}

// The decoder and the image pointer are declared outside the try block, so the releases at the end
// are reached after success, refusal and exception alike.
bool cPictJ2K::Run(cFileIOTarget* stream, PictHeaderInfo* info, bool decode)
{
    ClearRefusal();
    if (decode)
        ClearPixels();
    if (!stream)
        return Refuse(kJ2kNotCodestream, "no stream");
    cMemBufferedIO in;
    if (!in.Attach(stream, kJ2kReadAhead))
        return Refuse(kJ2kNoMemory, "no memory for the read-ahead buffer");
    J2KDecoder d;
    J2KImage* image = 0;
    bool ok = J2KDecoderInit(&d);
    try {
        // A failed init skips the header read and lands in the last branch below, which fetches
        // the decoder's refusal.
        ok = ok && J2KReadCodestreamHeader(&d, &in, &image);
        i64 w = 0, h = 0;
        if (ok && !decode) {
            ok = ImageArea(image, &w, &h);
            if (ok)
                SetSize(w, h);
            if (ok && info) {
                info->width = w;
                info->height = h;
                info->hasEmbeddedPreview = 0;
            }
        } else if (ok) {
            // What cannot be shown is refused before its tiles are decoded.
            ok = Showable(image);
            if (ok && !J2KDecode(&d, &in, image))
                ok = TakeDecoderRefusal(d);
            ok = ok && J2KImageToPicture(image);
        } else {
            TakeDecoderRefusal(d);
        }
    } catch (const cException&) {
        ok = Refuse(kJ2kException, "a buffer index out of bounds");
    }
    J2KImageRelease(&image);
    J2KDecoderDestroy(&d);
    return ok;
}

bool cPictJP2::Probe(cFileIOTarget* stream, PictHeaderInfo* info)
{
    return PictProbeByHeader<cPictJP2>(stream, info);
}

bool cPictJP2::ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info)
{
    return Run(stream, info, false);
}

bool cPictJP2::Load(cFileIOTarget* stream)
{
    return Run(stream, 0, true);
}

// Follows the same course as the raw codestream version, with the box layer around it and the
// colour step included in the decoding.
bool cPictJP2::Run(cFileIOTarget* stream, PictHeaderInfo* info, bool decode)
{
    ClearRefusal();
    if (decode)
        ClearPixels();
    if (!stream)
        return Refuse(kPictNotThisFormat, "no stream");
    cMemBufferedIO in;
    if (!in.Attach(stream, kJ2kReadAhead))
        return Refuse(kJ2kNoMemory, "no memory for the read-ahead buffer");
    J2KDecoder d;
    J2KImage* image = 0;
    // Options 0 leaves bit 0 clear, so the colour information is applied during decoding.
    bool ok = J2KDecoderInitJP2(&d) && JP2SetupDecoder(&d, 0);
    try {
        ok = ok && J2KReadJP2Header(&d, &in, &image);
        if (!ok) {
            TakeDecoderRefusal(d);
        } else if (!decode) {
            i64 w = 0, h = 0;
            ok = ImageArea(image, &w, &h);
            if (ok)
                SetSize(w, h);
            if (ok && info) {
                info->width = w;
                info->height = h;
                info->hasEmbeddedPreview = 0;
            }
        } else {
            // Without a palette the components stay as they are: what
            // cannot be shown is refused before its tiles are decoded. A
            // palette keeps the size, so an image over the pixel cap is
            // refused before its tiles either way.
            i64 w = 0, h = 0;
            // A 4-bit index component would fail Showable here, yet its palette may expand it into
            // three 8-bit components, so with a palette only the area is tested.
            ok = ImageArea(image, &w, &h) && (d.jp2.colour.palette || Showable(image));
            // The steps run in this order and stop at the first failure. After decoding, the
            // stream is rewound and the codestream box looked up again; if that fails, the load is
            // refused although the samples are there.
            if (ok && (!J2KSetDecodeArea(&d, image, image->x0, image->y0, image->x1, image->y1) ||
                       !J2KDecodeWithColour(&d, &in, image) || !in.Seek(0) || !J2KFindCodestreamBox(&d, &in)))
                ok = TakeDecoderRefusal(d);
            ok = ok && J2KImageToPicture(image);
        }
    } catch (const cException&) {
        ok = Refuse(kJ2kException, "a buffer index out of bounds");
    }
    // A stream without the signature box is no JP2 file at all; a
    // codestream box without a codestream is a damaged JP2 file.
    if (!ok && GetRefusal().code == kJ2kNotCodestream)
        Refuse(kJp2NoCodestream, GetRefusal().text);
    else if (!ok && GetRefusal().code == kJp2NotJp2)
        Refuse(kPictNotThisFormat, GetRefusal().text);
    // Also reached when the init or setup failed, so these three calls have to cope with a decoder
    // that is only partly set up.
    J2KImageRelease(&image);
    JP2FieldsRelease(&d.jp2);
    J2KDecoderDestroy(&d);
    return ok;
}
