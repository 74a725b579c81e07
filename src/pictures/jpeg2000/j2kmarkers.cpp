/*
 * Turns the payloads of JPEG 2000 marker segments into the decoder's image header and coding
 * parameters, after checking their lengths and values. J2KReadSIZ has to come first: it allocates
 * the component arrays, and HaveImage turns away the handlers that need them until then. Later
 * handlers write to the parameters J2KScope returns. COD and COC share J2KReadSPcod, QCD and QCC
 * share J2KReadSQcd; the two defaults are parsed into component 0 and then copied to the others.
 * The custom transforms build on each other: MCT stores arrays, MCC refers to them, and MCO
 * applies an MCC record to the matrix and level shifts.
 */
#include "j2kmarkers.h"

#include "j2kdecoder.h"

#include "base/byteorder.h"

#include <math.h>

namespace {

// A component index takes 1 byte below 257 components, else 2.
u32 IndexWidth(const J2KDecoder* d)
{
    // With 256 components the highest index is 255 and fits one byte; with 257 the index 256 needs
    // two.
    return d->header->numcomps < 257 ? 1 : 2;
}

// Reads width bytes without a bound of its own, so callers compare the segment length with the
// width first.
u32 LoadIndex(const u8* p, u32 width)
{
    return width == 1 ? p[0] : LoadBE16(p);
}

// Handlers that use numcomps or the tccps arrays call this before anything else, because those
// exist only once SIZ has been read.
bool HaveImage(J2KDecoder* d)
{
    if (d->header && d->header->comps && d->defaultTcp.tccps)
        return true;
    return J2KRefuse(d, kJ2kMarkerOutOfPlace, "a marker segment before SIZ");
}

// A float as a signed 32-bit integer: truncated towards zero, limited to
// the 32-bit range (NaN becomes 0), so that no conversion is out of range.
i32 FloatToInt(double v)
{
    // NaN is the one value that differs from itself. It has to be caught here, since both range
    // comparisons below are false for it.
    if (!(v == v))
        return 0;
    if (v <= -2147483648.0)
        return INT32_MIN;
    // Both limits are exact in a double, and a float argument widens without loss, so what reaches
    // the cast truncates to a value i32 can hold.
    if (v >= 2147483647.0)
        return INT32_MAX;
    return (i32)v;
}

float LoadFloat32(const u8* p)
{
    u32 bits = LoadBE32(p);
    float f;
    // LoadBE32 has already put the bits in host order; copying the bytes reinterprets them without
    // breaking the aliasing rules.
    memcpy(&f, &bits, 4);
    return f;
}

double LoadFloat64(const u8* p)
{
    u64 bits = LoadBE64(p);
    double f;
    memcpy(&f, &bits, 8);
    return f;
}

// The cast through i16 restores the sign: the bytes FF FF become -1, not 65535.
void Int16ToFloat(const u8* s, float* d, u32 n)
{
    for (u32 i = 0; i < n; ++i)
        d[i] = (float)(i16)LoadBE16(s + 2 * i);
}
void Int32ToFloat(const u8* s, float* d, u32 n)
{
    // A float holds 24 significant bits, so larger integers are rounded: 16777217 becomes
    // 16777216.
    for (u32 i = 0; i < n; ++i)
        d[i] = (float)(i32)LoadBE32(s + 4 * i);
}
void Float32ToFloat(const u8* s, float* d, u32 n)
{
    for (u32 i = 0; i < n; ++i)
        d[i] = LoadFloat32(s + 4 * i);
}
void Float64ToFloat(const u8* s, float* d, u32 n)
{
    for (u32 i = 0; i < n; ++i)
        d[i] = (float)LoadFloat64(s + 8 * i);
}
void Int16ToInt(const u8* s, i32* d, u32 n)
{
    for (u32 i = 0; i < n; ++i)
        d[i] = (i16)LoadBE16(s + 2 * i);
}
void Int32ToInt(const u8* s, i32* d, u32 n)
{
    for (u32 i = 0; i < n; ++i)
        d[i] = (i32)LoadBE32(s + 4 * i);
}
// Goes through FloatToInt because a file can hold NaN or values beyond 32 bits, which a plain cast
// must not be given.
void Float32ToInt(const u8* s, i32* d, u32 n)
{
    for (u32 i = 0; i < n; ++i)
        d[i] = FloatToInt(LoadFloat32(s + 4 * i));
}
void Float64ToInt(const u8* s, i32* d, u32 n)
{
    for (u32 i = 0; i < n; ++i)
        d[i] = FloatToInt(LoadFloat64(s + 8 * i));
}

// The record of an MCT or MCC index in an array of records, or -1.
template <class R>
i64 FindRecord(const _j2karray<R>& records, u32 index)
{
    // A linear search that yields the position in the array, not the index. MCC records keep that
    // position plus one.
    for (i64 i = 0; i < records.count; ++i)
        if (records.data[i].index == index)
            return i;
    return -1;
}

// A record slot for index: the existing one, or a new one at the end (not
// counted yet); the array grows by ten.
template <class R>
R* RecordSlot(_j2karray<R>& records, u32 index, bool* isNew)
{
    // An existing record is reused in place, so positions that MCC records hold stay valid when an
    // MCT array is replaced.
    i64 at = FindRecord(records, index);
    *isNew = at < 0;
    if (at >= 0)
        return &records.data[at];
    // With 10 records and a capacity of 10 this asks for 20. A null result means the memory ran
    // out.
    if (records.count >= records.capacity && !records.Reserve(records.capacity + 10))
        return 0;
    // The caller raises count only once the record is complete. If it gives up earlier, the slot
    // stays invisible to FindRecord and is handed out again next time.
    R* r = &records.data[records.count];
    return r;
}

} // namespace

// Indexed by an MCT record's elementType, a two-bit field, so the four entries cover its whole
// range. The order here must match kJ2kMctToInt and kJ2kMctElementSize.
const J2KMctToFloatFn kJ2kMctToFloat[4] = {Int16ToFloat, Int32ToFloat, Float32ToFloat, Float64ToFloat};
const J2KMctToIntFn kJ2kMctToInt[4] = {Int16ToInt, Int32ToInt, Float32ToInt, Float64ToInt};
const u32 kJ2kMctElementSize[4] = {2, 4, 4, 8};

// All values are checked before the first one is stored, so a segment refused for its content
// leaves the header and parameters as they were.
bool J2KReadSIZ(J2KDecoder* d, const u8* p, u32 length)
{
    // The fixed fields take 36 bytes and each component 3 more, so three components make 45.
    if (length < 36 || (length - 36) % 3 != 0)
        return J2KRefuse(d, kJ2kBadSIZ, "the SIZ segment has a wrong length");
    J2KImage* im = d->header;
    J2KCodingParams* cp = &d->cp;
    u32 rsiz = LoadBE16(p);
    u32 xsiz = LoadBE32(p + 2), ysiz = LoadBE32(p + 6);
    u32 xosiz = LoadBE32(p + 10), yosiz = LoadBE32(p + 14);
    u32 xtsiz = LoadBE32(p + 18), ytsiz = LoadBE32(p + 22);
    u32 xtosiz = LoadBE32(p + 26), ytosiz = LoadBE32(p + 30);
    u32 csiz = LoadBE16(p + 34);
    if (csiz > kJ2kMaxComponents || csiz != (length - 36) / 3)
        return J2KRefuse(d, kJ2kBadSIZ, "the SIZ component count does not match its length");
    if (csiz == 0)
        return J2KRefuse(d, kJ2kBadSIZ, "the image has no components");
    if (xsiz <= xosiz || ysiz <= yosiz)
        return J2KRefuse(d, kJ2kBadSIZ, "the image area is empty");
    if (xtsiz == 0 || ytsiz == 0)
        return J2KRefuse(d, kJ2kBadSIZ, "a tile size of 0");
    // The tile grid may not start after the image, and its first tile must reach past the image
    // origin. The sums are made in 64 bits because two 32-bit values can exceed 32 bits.
    if (xtosiz > xosiz || ytosiz > yosiz || (u64)xtosiz + xtsiz <= xosiz || (u64)ytosiz + ytsiz <= yosiz)
        return J2KRefuse(d, kJ2kBadSIZ, "the first tile does not cover the image origin");
    for (u32 c = 0; c < csiz; ++c) {
        const u8* q = p + 36 + 3 * c;
        // The low seven bits hold the precision less one and the top bit the sign: 0x07 is
        // unsigned with 8 bits, 0x87 signed with 8 bits.
        if ((q[0] & 0x7Fu) + 1 > kJ2kMaxPrecision)
            return J2KRefuse(d, kJ2kBadSIZ, "a component precision above 38 bits");
        // Sub-sampling factors act as divisors of image coordinates, so 0 has no meaning.
        if (q[1] == 0 || q[2] == 0)
            return J2KRefuse(d, kJ2kBadSIZ, "a component sub-sampling of 0");
    }
    i64 tw = J2KCeilDiv((i64)xsiz - xtosiz, xtsiz);
    i64 th = J2KCeilDiv((i64)ysiz - ytosiz, ytsiz);
    if (tw * th > kJ2kMaxTiles)
        return J2KRefuse(d, kJ2kBadSIZ, "more than 65535 tiles");
    // The budget is divided by the tile count rather than the size multiplied by it; for whole
    // numbers both tests give the same answer. It assumes the worst case, in which each tile gets
    // its own component parameters.
    if ((i64)csiz * (i64)sizeof(J2KComponentCodingParams) > kJ2kMaxTileParamBytes / (tw * th))
        return J2KRefuse(d, kJ2kTooLarge, "the tiles' parameter copies exceed the decoder's limit");

    cp->rsiz = rsiz;
    im->x1 = xsiz;
    im->y1 = ysiz;
    im->x0 = xosiz;
    im->y0 = yosiz;
    cp->tdx = xtsiz;
    cp->tdy = ytsiz;
    cp->tx0 = xtosiz;
    cp->ty0 = ytosiz;
    cp->tw = (u32)tw;
    cp->th = (u32)th;
    // The old components are released while numcomps still holds their count.
    J2KImageComponentsFree(im);
    im->numcomps = csiz;
    im->comps = J2KNewZeroed<J2KImageComponent>(csiz);
    if (!im->comps) {
        // Keeps the count in step with the array, which is null here.
        im->numcomps = 0;
        return J2KRefuse(d, kJ2kNoMemory, "no memory for the image components");
    }
    for (u32 c = 0; c < csiz; ++c) {
        const u8* q = p + 36 + 3 * c;
        J2KImageComponent* comp = &im->comps[c];
        comp->sgnd = q[0] >> 7;
        comp->prec = (q[0] & 0x7F) + 1u;
        comp->dx = q[1];
        comp->dy = q[2];
        comp->resnoDecoded = 0;
        comp->factor = cp->reduce;
    }
    // The tile range to decode starts out as the whole grid.
    d->startTileX = 0;
    d->startTileY = 0;
    d->endTileX = cp->tw;
    d->endTileY = cp->th;

    // A tile's component parameters are made when its first tile-part
    // arrives (J2KReadSOT): a tile the file holds no data for takes none.
    u32 tiles = cp->tw * cp->th;
    cp->tcps = J2KNewZeroed<J2KTileCodingParams>(tiles);
    d->defaultTcp.tccps = J2KNewZeroed<J2KComponentCodingParams>(csiz);
    if (!cp->tcps || !d->defaultTcp.tccps || !d->defaultTcp.mctRecords.Reserve(10) ||
        !d->defaultTcp.mccRecords.Reserve(10))
        return J2KRefuse(d, kJ2kNoMemory, "no memory for the tiles' parameters");
    // Unsigned samples are coded centred on zero, and the shift moves them back: 8 bits give 1 <<
    // 7 = 128. Signed components keep the 0 of the zeroed array. The shift is done in 64 bits
    // because precisions run past 32.
    for (u32 c = 0; c < csiz; ++c)
        if (!im->comps[c].sgnd)
            d->defaultTcp.tccps[c].dcLevelShift = (i64)1 << (im->comps[c].prec - 1);
    J2KUpdateImageComponents(im, cp);
    d->state = kJ2kStateMainHeader;
    return true;
}

// Parses the part COD and COC have in common: five fixed bytes, then the precinct sizes if there
// are any. The component's csty must be set before the call, as it decides whether precinct bytes
// are expected. *remaining is lowered by the bytes used, and callers refuse the segment if it does
// not end at 0.
bool J2KReadSPcod(J2KDecoder* d, u32 compno, const u8* p, u32* remaining)
{
    J2KTileCodingParams* tcp = J2KScope(d);
    if (compno >= d->header->numcomps)
        return J2KRefuse(d, kJ2kBadCOD, "a coding style names a component beyond the image");
    if (*remaining < 5)
        return J2KRefuse(d, kJ2kBadCOD, "a coding style segment is too short");
    J2KComponentCodingParams* tccp = &tcp->tccps[compno];
    // The byte counts decomposition levels, and there is one resolution more than levels: 5 levels
    // give 6 resolutions. The bound also limits the loops over prcw and prch below.
    if (p[0] >= kJ2kMaxResolutions)
        return J2KRefuse(d, kJ2kBadCOD, "more than 32 decomposition levels");
    tccp->numResolutions = p[0] + 1u;
    // At least one resolution must be left after cp.reduce of them are dropped: 6 resolutions with
    // a reduce of 6 leave none.
    if (tccp->numResolutions <= d->cp.reduce) {
        d->state |= kJ2kStateError;
        return J2KRefuse(d, kJ2kBadCOD, "fewer resolutions than the resolutions discarded");
    }
    // The bytes hold the exponent less two: 4 becomes 6, a side of 64 samples. Each side is
    // limited, and so is the sum of the exponents, which bounds the block's area.
    tccp->cblkw = p[1] + 2u;
    tccp->cblkh = p[2] + 2u;
    if (tccp->cblkw > kJ2kMaxCodeBlockExponent || tccp->cblkh > kJ2kMaxCodeBlockExponent ||
        tccp->cblkw + tccp->cblkh > kJ2kMaxCodeBlockExponentSum)
        return J2KRefuse(d, kJ2kBadCOD, "a code-block size beyond the format's limits");
    tccp->cblksty = p[3];
    tccp->qmfbid = p[4];
    *remaining -= 5;
    if (tccp->csty & kJ2kCodingPrecincts) {
        if (*remaining < tccp->numResolutions)
            return J2KRefuse(d, kJ2kBadCOD, "a coding style segment ends before its precinct sizes");
        for (u32 r = 0; r < tccp->numResolutions; ++r) {
            // One byte a resolution, width in the low four bits and height in the high four: 0x87
            // gives a width exponent of 7 and a height exponent of 8.
            u8 b = p[5 + r];
            tccp->prcw[r] = b & 15;
            tccp->prch[r] = b >> 4;
            // Above resolution 0 a band's precinct exponent is one less.
            if (r > 0 && (tccp->prcw[r] == 0 || tccp->prch[r] == 0))
                return J2KRefuse(d, kJ2kBadCOD, "a precinct exponent of 0 above resolution 0");
        }
        *remaining -= tccp->numResolutions;
    } else {
        for (u32 r = 0; r < tccp->numResolutions; ++r) {
            tccp->prcw[r] = kJ2kNoPrecinctExponent;
            tccp->prch[r] = kJ2kNoPrecinctExponent;
        }
    }
    return true;
}

// Spreads component 0's style over the others. csty is not copied, because J2KReadCOD has already
// set it for each component.
void J2KCopyCodingStyle(J2KDecoder* d)
{
    J2KTileCodingParams* tcp = J2KScope(d);
    const J2KComponentCodingParams* src = &tcp->tccps[0];
    for (u32 c = 1; c < d->header->numcomps; ++c) {
        J2KComponentCodingParams* dst = &tcp->tccps[c];
        dst->numResolutions = src->numResolutions;
        dst->cblkw = src->cblkw;
        dst->cblkh = src->cblkh;
        dst->cblksty = src->cblksty;
        dst->qmfbid = src->qmfbid;
        memcpy(dst->prcw, src->prcw, sizeof(dst->prcw));
        memcpy(dst->prch, src->prch, sizeof(dst->prch));
    }
}

bool J2KReadCOD(J2KDecoder* d, const u8* p, u32 length)
{
    if (!HaveImage(d))
        return false;
    if (length < 5)
        return J2KRefuse(d, kJ2kBadCOD, "the COD segment is too short");
    J2KTileCodingParams* tcp = J2KScope(d);
    tcp->csty = p[0];
    tcp->prg = p[1];
    tcp->numlayers = LoadBE16(p + 2);
    tcp->mct = p[4];
    // A layer limit of 0 in the decoder's settings means all the layers the segment declares.
    tcp->numLayersToDecode = d->cp.layer ? d->cp.layer : tcp->numlayers;
    // Has to precede J2KReadSPcod, which looks at this bit. Only the precinct flag belongs to a
    // component; the other bits stay in the tile's csty.
    for (u32 c = 0; c < d->header->numcomps; ++c)
        tcp->tccps[c].csty = tcp->csty & kJ2kCodingPrecincts;
    u32 remaining = length - 5;
    if (!J2KReadSPcod(d, 0, p + 5, &remaining))
        return false;
    if (remaining != 0)
        return J2KRefuse(d, kJ2kBadCOD, "the COD segment has bytes left over");
    J2KCopyCodingStyle(d);
    // Only a COD in the main header counts as seen; one read in another state changes its
    // parameters without setting the flag.
    if (d->state == kJ2kStateMainHeader)
        d->seenCOD = 1;
    return true;
}

bool J2KReadCOC(J2KDecoder* d, const u8* p, u32 length)
{
    if (!HaveImage(d))
        return false;
    u32 w = IndexWidth(d);
    if (length < w + 1)
        return J2KRefuse(d, kJ2kBadCOD, "the COC segment is too short");
    u32 compno = LoadIndex(p, w);
    // Checked here although J2KReadSPcod checks it too, because csty is written through compno
    // before that call.
    if (compno >= d->header->numcomps)
        return J2KRefuse(d, kJ2kBadCOD, "the COC segment names a component beyond the image");
    J2KTileCodingParams* tcp = J2KScope(d);
    tcp->tccps[compno].csty = p[w];
    u32 remaining = length - w - 1;
    if (!J2KReadSPcod(d, compno, p + w + 1, &remaining))
        return false;
    if (remaining != 0)
        return J2KRefuse(d, kJ2kBadCOD, "the COC segment has bytes left over");
    return true;
}

bool J2KReadRGN(J2KDecoder* d, const u8* p, u32 length)
{
    if (!HaveImage(d))
        return false;
    u32 w = IndexWidth(d);
    if (length != w + 2)
        return J2KRefuse(d, kJ2kBadSegment, "the RGN segment has a wrong length");
    u32 compno = LoadIndex(p, w);
    if (compno >= d->header->numcomps)
        return J2KRefuse(d, kJ2kBadSegment, "the RGN segment names a component beyond the image");
    J2KScope(d)->tccps[compno].roishift = p[w + 1];
    return true;
}

// Parses the part QCD and QCC have in common. The component index is checked here, before it is
// used, since J2KReadQCC passes it on as read. Step sizes beyond kJ2kStepSizes are dropped but
// still count as consumed.
bool J2KReadSQcd(J2KDecoder* d, u32 compno, const u8* p, u32* remaining)
{
    if (compno >= d->header->numcomps)
        return J2KRefuse(d, kJ2kBadQCD, "a quantisation names a component beyond the image");
    if (*remaining < 1)
        return J2KRefuse(d, kJ2kBadQCD, "a quantisation segment is too short");
    J2KComponentCodingParams* tccp = &J2KScope(d)->tccps[compno];
    u32 sqcx = p[0];
    // The low five bits are the style and the top three the number of guard bits: 0x42 means style
    // 2 with 2 guard bits.
    tccp->qntsty = sqcx & 0x1F;
    tccp->numgbits = sqcx >> 5;
    const u8* q = p + 1;
    u32 left = *remaining - 1;
    // Style 0 has no quantisation: one byte a band with only an exponent in its top five bits, so
    // 0x48 gives 9.
    if (tccp->qntsty == 0) {
        for (u32 b = 0; b < left && b < kJ2kStepSizes; ++b) {
            tccp->stepsizes[b].expn = q[b] >> 3;
            tccp->stepsizes[b].mant = 0;
        }
        *remaining = 0;
    } else if (tccp->qntsty == 1) {
        if (left < 2)
            return J2KRefuse(d, kJ2kBadQCD, "a derived quantisation without its step size");
        // Eleven bits of mantissa lie below five of exponent: 0x6F00 splits into exponent 13 and
        // mantissa 0x700.
        u32 v = LoadBE16(q);
        tccp->stepsizes[0].mant = v & 0x7FF;
        tccp->stepsizes[0].expn = v >> 11;
        // The other bands derive from band 0; an exponent never goes below 0.
        for (u32 b = 1; b < kJ2kStepSizes; ++b) {
            // After band 0 the bands come in threes, one triple a resolution, and each triple
            // lowers the exponent by one. From 13, bands 1 to 3 keep 13, bands 4 to 6 get 12 and
            // bands 7 to 9 get 11. The subtraction is signed so that a small exponent goes
            // negative instead of wrapping.
            i32 e = (i32)tccp->stepsizes[0].expn - (i32)((b - 1) / 3);
            tccp->stepsizes[b].expn = e > 0 ? (u32)e : 0;
            tccp->stepsizes[b].mant = tccp->stepsizes[0].mant;
        }
        *remaining = left - 2;
    } else {
        // The remaining styles give each band its own 16-bit step size, so the byte count must be
        // even.
        if (left & 1)
            return J2KRefuse(d, kJ2kBadQCD, "a quantisation segment with an odd byte left over");
        for (u32 b = 0; b < left / 2 && b < kJ2kStepSizes; ++b) {
            u32 v = LoadBE16(q + 2 * b);
            tccp->stepsizes[b].mant = v & 0x7FF;
            tccp->stepsizes[b].expn = v >> 11;
        }
        *remaining = 0;
    }
    return true;
}

void J2KCopyQuantisation(J2KDecoder* d)
{
    J2KTileCodingParams* tcp = J2KScope(d);
    const J2KComponentCodingParams* src = &tcp->tccps[0];
    for (u32 c = 1; c < d->header->numcomps; ++c) {
        J2KComponentCodingParams* dst = &tcp->tccps[c];
        dst->qntsty = src->qntsty;
        dst->numgbits = src->numgbits;
        memcpy(dst->stepsizes, src->stepsizes, sizeof(dst->stepsizes));
    }
}

bool J2KReadQCD(J2KDecoder* d, const u8* p, u32 length)
{
    if (!HaveImage(d))
        return false;
    u32 remaining = length;
    if (!J2KReadSQcd(d, 0, p, &remaining))
        return false;
    if (remaining != 0)
        return J2KRefuse(d, kJ2kBadQCD, "the QCD segment has bytes left over");
    J2KCopyQuantisation(d);
    if (d->state == kJ2kStateMainHeader)
        d->seenQCD = 1;
    return true;
}

bool J2KReadQCC(J2KDecoder* d, const u8* p, u32 length)
{
    if (!HaveImage(d))
        return false;
    u32 w = IndexWidth(d);
    if (length < w)
        return J2KRefuse(d, kJ2kBadQCD, "the QCC segment is too short");
    u32 compno = LoadIndex(p, w);
    // An index with nothing after it leaves 0 here, which J2KReadSQcd refuses.
    u32 remaining = length - w;
    if (!J2KReadSQcd(d, compno, p + w, &remaining))
        return false;
    if (remaining != 0)
        return J2KRefuse(d, kJ2kBadQCD, "the QCC segment has bytes left over");
    return true;
}

bool J2KReadPOC(J2KDecoder* d, const u8* p, u32 length)
{
    if (!HaveImage(d))
        return false;
    u32 w = IndexWidth(d);
    // Seven bytes with one-byte component indices, nine with two-byte ones.
    u32 entry = 5 + 2 * w;
    if (length < entry || length % entry != 0)
        return J2KRefuse(d, kJ2kBadPOC, "the POC segment is not a whole number of entries");
    J2KTileCodingParams* tcp = J2KScope(d);
    // numpocs holds the position of the last entry, not the count, so the flag is needed to tell
    // no entries from one. Entries of a later POC are appended: after a segment of two, numpocs is
    // 1, have is 2 and the next entry goes to pocs[2].
    u32 have = (tcp->flags & kJ2kTileHasPOC) ? tcp->numpocs + 1 : 0;
    u32 n = length / entry;
    // Tested before the loop writes, because pocs is filled without a further bound.
    if (have + n > kJ2kMaxPocEntries)
        return J2KRefuse(d, kJ2kBadPOC, "more than 31 progression changes");
    for (u32 i = 0; i < n; ++i) {
        const u8* q = p + i * entry;
        J2KProgressionChange* poc = &tcp->pocs[have + i];
        poc->resno0 = q[0];
        poc->compno0 = LoadIndex(q + 1, w);
        poc->layno1 = LoadBE16(q + 1 + w);
        poc->resno1 = q[3 + w];
        poc->compno1 = LoadIndex(q + 4 + w, w);
        // The end of the component range may lie beyond the image in the file; it is cut to the
        // components that exist.
        if (poc->compno1 > d->header->numcomps)
            poc->compno1 = d->header->numcomps;
        poc->prg = q[4 + 2 * w];
    }
    tcp->numpocs = have + n - 1;
    tcp->flags |= kJ2kTileHasPOC;
    return true;
}

// Only the shape of the segment is checked; the tile-part lengths are not kept.
bool J2KReadTLM(J2KDecoder* d, const u8* p, u32 length)
{
    if (length < 2)
        return J2KRefuse(d, kJ2kBadSegment, "the TLM segment is too short");
    u32 st = (p[1] >> 4) & 3;
    u32 sp = (p[1] >> 6) & 1;
    // An entry is a tile index of 0 to 3 bytes and a length of 2 or 4. For 0x50, st is 1 and sp is
    // 1, which makes 5 bytes. It is never below 2, so the remainder below has a valid divisor.
    u32 entry = st + (sp ? 4 : 2);
    if ((length - 2) % entry != 0)
        return J2KRefuse(d, kJ2kBadSegment, "the TLM segment is not a whole number of entries");
    return true;
}

bool J2KReadPLM(J2KDecoder* d, const u8*, u32 length)
{
    if (length == 0)
        return J2KRefuse(d, kJ2kBadSegment, "the PLM segment is empty");
    return true;
}

bool J2KReadPLT(J2KDecoder* d, const u8* p, u32 length)
{
    if (length == 0)
        return J2KRefuse(d, kJ2kBadSegment, "the PLT segment is empty");
    u32 pending = 0;
    bool open = false;
    for (u32 i = 1; i < length; ++i) {
        // Packet lengths come in groups of seven bits, high group first, with the top bit set
        // while more follow. The bytes 0x81 0x05 give 1, then 1 * 128 + 5 = 133, and the clear top
        // bit ends that length. The loop starts at 1 because byte 0 is the segment's own index.
        // The values are only followed, not stored.
        pending = (pending << 7) | (p[i] & 0x7F);
        open = (p[i] & 0x80) != 0;
        if (!open)
            pending = 0;
    }
    if (open && pending != 0)
        return J2KRefuse(d, kJ2kBadSegment, "the PLT segment ends inside a packet length");
    return true;
}

bool J2KReadPPM(J2KDecoder*, const u8*, u32)
{
    return true;
}

bool J2KReadPPT(J2KDecoder* d, const u8* p, u32 length)
{
    if (d->cp.flags & 1)
        return J2KRefuse(d, kJ2kBadSegment, "PPT segments with PPM headers");
    if (length == 0)
        return J2KRefuse(d, kJ2kBadSegment, "the PPT segment is empty");
    J2KTileCodingParams* tcp = J2KScope(d);
    tcp->flags |= kJ2kTileHasPPT;
    // Segment index 0 starts the headers afresh; other segments are appended in the order they
    // arrive.
    if (p[0] == 0)
        tcp->ppt.count = 0;
    if (!tcp->ppt.Append(p + 1, length - 1))
        return J2KRefuse(d, kJ2kNoMemory, "no memory for packed packet headers");
    // Reading restarts at the front whenever the buffer has changed.
    tcp->pptPosition = 0;
    return true;
}

bool J2KReadCRG(J2KDecoder* d, const u8*, u32 length)
{
    if (!HaveImage(d))
        return false;
    // Each component has two 16-bit offsets; their values are not used.
    if (length != 4 * d->header->numcomps)
        return J2KRefuse(d, kJ2kBadSegment, "the CRG segment has a wrong length");
    return true;
}

bool J2KReadCOM(J2KDecoder*, const u8*, u32)
{
    return true;
}

bool J2KReadMCT(J2KDecoder* d, const u8* p, u32 length)
{
    if (!HaveImage(d))
        return false;
    if (length < 2)
        return J2KRefuse(d, kJ2kBadMCT, "the MCT segment is too short");
    if (LoadBE16(p) != 0)
        return true; // a later segment of a series: not handled
    // Six bytes of fields must be followed by at least one byte of array data.
    if (length < 7)
        return J2KRefuse(d, kJ2kBadMCT, "the MCT segment is too short");
    J2KTileCodingParams* tcp = J2KScope(d);
    u32 imct = LoadBE16(p + 2);
    bool isNew;
    J2KMctRecord* r = RecordSlot(tcp->mctRecords, imct & 0xFF, &isNew);
    if (!r)
        return J2KRefuse(d, kJ2kNoMemory, "no memory for MCT records");
    // The old array goes before the new one is read. With data null and length 0, a replaced
    // record that gets no new data fails the size tests in J2KApplyMccStage instead of pointing to
    // freed memory.
    delete[] r->data;
    r->data = 0;
    r->length = 0;
    r->index = imct & 0xFF;
    // Bits 0 to 7 are the index, 8 and 9 the array type, 10 and 11 the element type: 0x0901 is
    // index 1, array type 1 and element type 2, a 32-bit float.
    r->arrayType = (imct >> 8) & 3;
    r->elementType = (imct >> 10) & 3;
    if (LoadBE16(p + 4) != 0)
        return true; // Ymct: a series, not handled
    u32 n = length - 6;
    r->data = J2KNewZeroed<u8>(n);
    if (!r->data)
        return J2KRefuse(d, kJ2kNoMemory, "no memory for an MCT array");
    memcpy(r->data, p + 6, n);
    r->length = n;
    // Counted only now that the record owns its data, so that FindRecord cannot return a half-made
    // one.
    if (isNew)
        ++tcp->mctRecords.count;
    return true;
}

bool J2KReadCBD(J2KDecoder* d, const u8* p, u32 length)
{
    if (!HaveImage(d))
        return false;
    if (length < 2)
        return J2KRefuse(d, kJ2kBadSegment, "the CBD segment is too short");
    u32 n = LoadBE16(p);
    if (n != d->header->numcomps || length != n + 2)
        return J2KRefuse(d, kJ2kBadSegment, "the CBD segment does not match the components");
    // A separate pass before the one that stores, so a bad precision leaves all components
    // unchanged.
    for (u32 c = 0; c < n; ++c)
        if ((p[2 + c] & 0x7Fu) + 1 > kJ2kMaxPrecision)
            return J2KRefuse(d, kJ2kBadSegment, "a component precision above 38 bits");
    for (u32 c = 0; c < n; ++c) {
        d->header->comps[c].sgnd = p[2 + c] >> 7;
        d->header->comps[c].prec = (p[2 + c] & 0x7Fu) + 1;
    }
    return true;
}

// Accepts one array-based collection that takes all its components in their natural order; other
// forms are passed over without an error. The new record is built in rec and copied to its slot at
// the end, so an early return leaves an existing record as it was and a new slot uncounted.
bool J2KReadMCC(J2KDecoder* d, const u8* p, u32 length)
{
    if (!HaveImage(d))
        return false;
    if (length < 2)
        return J2KRefuse(d, kJ2kBadMCT, "the MCC segment is too short");
    if (LoadBE16(p) != 0)
        return true;
    if (length < 7)
        return J2KRefuse(d, kJ2kBadMCT, "the MCC segment is too short");
    J2KTileCodingParams* tcp = J2KScope(d);
    u32 index = p[2];
    bool isNew;
    J2KMccRecord* r = RecordSlot(tcp->mccRecords, index, &isNew);
    if (!r)
        return J2KRefuse(d, kJ2kNoMemory, "no memory for MCC records");
    if (LoadBE16(p + 3) != 0)
        return true; // Ymcc: a series, not handled
    u32 qmcc = LoadBE16(p + 5);
    if (qmcc > 1)
        return true; // several collections: not handled
    J2KMccRecord rec = {};
    rec.index = index;
    // With no collection the record keeps numComps at 0, which matches no image, so
    // J2KApplyMccStage passes over it.
    if (qmcc == 1) {
        const u8* q = p + 7;
        u32 left = length - 7;
        if (left < 3)
            return J2KRefuse(d, kJ2kBadMCT, "the MCC segment is too short");
        if (q[0] != 1)
            return true; // not array-based
        u32 nmcc = LoadBE16(q + 1);
        // The top bit selects two-byte indices and the low 15 bits give the count: 0x8003
        // announces three indices of two bytes.
        u32 w = (nmcc & 0x8000) ? 2 : 1;
        u32 n = nmcc & 0x7FFF;
        q += 3;
        left -= 3;
        if (left < n * w)
            return J2KRefuse(d, kJ2kBadMCT, "the MCC segment ends inside its component list");
        // The list has to read 0, 1, 2 and so on; a list such as 0, 2, 1 ends the parsing with no
        // record stored.
        for (u32 i = 0; i < n; ++i)
            if (LoadIndex(q + i * w, w) != i)
                return true; // not the identity list: not handled
        q += n * w;
        left -= n * w;
        if (left < 2)
            return J2KRefuse(d, kJ2kBadMCT, "the MCC segment ends before its output list");
        u32 mmcc = LoadBE16(q);
        u32 mw = (mmcc & 0x8000) ? 2 : 1;
        u32 m = mmcc & 0x7FFF;
        q += 2;
        left -= 2;
        if (m != n)
            return true;
        if (left < m * mw)
            return J2KRefuse(d, kJ2kBadMCT, "the MCC segment ends inside its output list");
        for (u32 i = 0; i < m; ++i)
            if (LoadIndex(q + i * mw, mw) != i)
                return true;
        q += m * mw;
        left -= m * mw;
        if (left != 3)
            return J2KRefuse(d, kJ2kBadMCT, "the MCC segment does not end with its transform");
        // Three bytes from the top: a flag bit, the offset array's index, the decorrelation
        // array's index. 0x010201 names offset array 2 and decorrelation array 1, and its set flag
        // bit makes rec.flags 0.
        u32 tmcc = (u32)q[0] << 16 | (u32)q[1] << 8 | q[2];
        u32 decorrelation = tmcc & 0xFF;
        u32 offset = (tmcc >> 8) & 0xFF;
        rec.numComps = n;
        // Index 0 means no array. The MCT segment must have been read before this one, as the name
        // is resolved here and not when the stage is applied.
        if (decorrelation) {
            i64 at = FindRecord(tcp->mctRecords, decorrelation);
            if (at < 0)
                return J2KRefuse(d, kJ2kBadMCT, "an MCC stage names an MCT array that does not exist");
            // The position is stored plus one, so 0 can stand for none; J2KApplyMccStage subtracts
            // it again.
            rec.decorrelation = (u32)at + 1;
        }
        if (offset) {
            i64 at = FindRecord(tcp->mctRecords, offset);
            if (at < 0)
                return J2KRefuse(d, kJ2kBadMCT, "an MCC stage names an MCT array that does not exist");
            rec.offset = (u32)at + 1;
        }
        rec.flags = (tmcc >> 16) & 1 ? 0 : 1;
    } else if (length != 7) {
        return J2KRefuse(d, kJ2kBadMCT, "the MCC segment has bytes left over");
    }
    *r = rec;
    if (isNew)
        ++tcp->mccRecords.count;
    return true;
}

// Turns the MCC record into the parameters used for decoding: its decorrelation array becomes a
// float matrix, its offset array the components' level shifts. The matrix pointer is overwritten
// without being freed, so the caller must have released the old one, as J2KReadMCO does. A record
// that does not fit the stage or the component count changes nothing and is no error.
bool J2KApplyMccStage(J2KDecoder* d, J2KTileCodingParams* tcp, const J2KImage* image, u32 stage)
{
    if (tcp->mccRecords.count == 0)
        return true;
    const J2KMccRecord* mcc = &tcp->mccRecords.data[0];
    u32 n = image->numcomps;
    if (mcc->index != stage || mcc->numComps != n)
        return true;
    if (mcc->decorrelation) {
        const J2KMctRecord* m = &tcp->mctRecords[mcc->decorrelation - 1];
        u32 es = kJ2kMctElementSize[m->elementType];
        // The converters read n * n elements with no bound of their own, so the length must match
        // exactly: 3 components of 32-bit floats need 3 * 3 * 4 = 36 bytes.
        if ((u64)m->length != (u64)n * n * es)
            return J2KRefuse(d, kJ2kBadMCT, "a decorrelation array does not hold n x n elements");
        tcp->mctDecodingMatrix = J2KNewZeroed<float>((i64)n * n);
        if (!tcp->mctDecodingMatrix)
            return J2KRefuse(d, kJ2kNoMemory, "no memory for a decoding matrix");
        kJ2kMctToFloat[m->elementType](m->data, tcp->mctDecodingMatrix, n * n);
    }
    if (mcc->offset) {
        const J2KMctRecord* o = &tcp->mctRecords[mcc->offset - 1];
        u32 es = kJ2kMctElementSize[o->elementType];
        if ((u64)o->length != (u64)n * es)
            return J2KRefuse(d, kJ2kBadMCT, "an offset array does not hold one element per component");
        i32* shifts = J2KNewZeroed<i32>(n);
        if (!shifts)
            return J2KRefuse(d, kJ2kNoMemory, "no memory for the component offsets");
        // The level shifts are integers, so fractional offsets are truncated towards zero: 127.9
        // becomes 127.
        kJ2kMctToInt[o->elementType](o->data, shifts, n);
        for (u32 c = 0; c < n; ++c)
            tcp->tccps[c].dcLevelShift = shifts[c];
        delete[] shifts;
    }
    return true;
}

bool J2KReadMCO(J2KDecoder* d, const u8* p, u32 length)
{
    if (!HaveImage(d))
        return false;
    if (length == 0)
        return J2KRefuse(d, kJ2kBadMCT, "the MCO segment is empty");
    u32 nmco = p[0];
    if (nmco > 1)
        return true; // several stages: not handled
    // One count byte and one byte for each stage, so a single stage takes two bytes and none takes
    // one.
    if (length != nmco + 1)
        return J2KRefuse(d, kJ2kBadMCT, "the MCO segment has a wrong length");
    J2KTileCodingParams* tcp = J2KScope(d);
    // Clears the level shifts and the matrix before a stage is applied, so nothing remains of an
    // earlier MCO or of the defaults from SIZ. With no stages, this reset is the segment's whole
    // effect.
    for (u32 c = 0; c < d->header->numcomps; ++c)
        tcp->tccps[c].dcLevelShift = 0;
    delete[] tcp->mctDecodingMatrix;
    tcp->mctDecodingMatrix = 0;
    if (nmco == 1)
        return J2KApplyMccStage(d, tcp, d->header, p[1]);
    return true;
}

// Accepts a segment without reading it, with the same parameters as the other handlers so that it
// can be used in their place.
bool J2KAcceptMarker(J2KDecoder*, const u8*, u32)
{
    return true;
}
