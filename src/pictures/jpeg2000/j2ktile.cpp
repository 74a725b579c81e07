/*
 * Lays out a tile and carries it from packet bytes to image samples. J2KTileInit works out the
 * geometry of components, resolutions, bands, precincts and code-blocks, checks their totals
 * against limits and sizes the buffers. J2KDecodeTileData then runs tier-2, tier-1 and the
 * reconstruction on that layout. J2KTileToBuffer packs the decoded samples and J2KBufferToImage
 * unpacks them into the image, so these two must agree on order and sample width. One tile decoder
 * serves tile after tile, each call of J2KTileInit replacing the layout. The tag trees used by
 * tier-2's headers are built here as well.
 */
#include "j2ktile.h"

#include "j2kdwt.h"
#include "j2kmct.h"
#include "j2ktier1.h"
#include "j2ktier2.h"

#include <math.h>

namespace {

// Geometry of one resolution of a tile-component (T.800 B.5 and B.6).
struct sResGeom {
    // The upper bounds are exclusive, here and in the other geometry records.
    i64 x0, y0, x1, y1;
    i64 tlx, tly; // the precinct grid's origin
    u32 ppx, ppy;
    // Precincts across and down; 0 in a direction in which the resolution is empty.
    u32 pw, ph;
};

// Geometry of one band: bounds, the origin and exponents of its precinct
// cells (code-block groups) and its code-block exponents (T.800 B.7).
struct sBandGeom {
    i64 x0, y0, x1, y1;
    i64 ox, oy;
    u32 gx, gy;
    u32 cbw, cbh;
};

// A tile's area on the component's own, possibly subsampled, grid.
struct sCompBounds {
    i64 x0, y0, x1, y1;
};

i64 Max64(i64 a, i64 b)
{
    return a > b ? a : b;
}
i64 Min64(i64 a, i64 b)
{
    return a < b ? a : b;
}

sCompBounds ComponentBounds(const J2KTile* tile, const J2KImageComponent* comp)
{
    sCompBounds b;
    // Rounding both ends up makes neighbouring tiles meet without gap or overlap. Tiles 0 - 5 and
    // 5 - 10 with a step of 2 become 0 - 3 and 3 - 5.
    b.x0 = J2KCeilDiv(tile->x0, comp->dx);
    b.y0 = J2KCeilDiv(tile->y0, comp->dy);
    b.x1 = J2KCeilDiv(tile->x1, comp->dx);
    b.y1 = J2KCeilDiv(tile->y1, comp->dy);
    return b;
}

sResGeom ResolutionGeometry(const sCompBounds& cb, const J2KComponentCodingParams* tccp, u32 r)
{
    sResGeom g;
    // The halvings between the full size and resolution r; the last resolution has 0. With 5
    // resolutions, r = 2 gives level 2, and a bound of 101 becomes 26.
    u32 level = tccp->numResolutions - 1 - r;
    g.x0 = J2KCeilDivPow2(cb.x0, level);
    g.y0 = J2KCeilDivPow2(cb.y0, level);
    g.x1 = J2KCeilDivPow2(cb.x1, level);
    g.y1 = J2KCeilDivPow2(cb.y1, level);
    g.ppx = tccp->prcw[r];
    g.ppy = tccp->prch[r];
    // Precincts are aligned to multiples of their size, not to the tile's corner. With exponent 7,
    // an extent of 100 - 300 starts at 0, ends at 384 and has 3 precincts across.
    g.tlx = J2KFloorDivPow2(g.x0, g.ppx) << g.ppx;
    g.tly = J2KFloorDivPow2(g.y0, g.ppy) << g.ppy;
    i64 brx = J2KCeilDivPow2(g.x1, g.ppx) << g.ppx;
    i64 bry = J2KCeilDivPow2(g.y1, g.ppy) << g.ppy;
    // An empty extent needs its own case: 100 - 100 would otherwise round outwards to 0 - 128 and
    // count one precinct.
    g.pw = g.x0 == g.x1 ? 0 : (u32)((brx - g.tlx) >> g.ppx);
    g.ph = g.y0 == g.y1 ? 0 : (u32)((bry - g.tly) >> g.ppy);
    return g;
}

sBandGeom BandGeometry(const sCompBounds& cb, const sResGeom& rg, const J2KComponentCodingParams* tccp, u32 r,
                       u32 bandno)
{
    sBandGeom g;
    // The lowest resolution is its LL band, so it shares bounds and precinct grid.
    if (r == 0) {
        g.x0 = rg.x0;
        g.y0 = rg.y0;
        g.x1 = rg.x1;
        g.y1 = rg.y1;
        g.ox = rg.tlx;
        g.oy = rg.tly;
        g.gx = rg.ppx;
        g.gy = rg.ppy;
    } else {
        u32 level = tccp->numResolutions - 1 - r;
        // Bit 0 of the band number marks horizontal high-pass, bit 1 vertical: 1 is HL, 2 LH and 3
        // HH.
        i64 xob = bandno & 1, yob = bandno >> 1;
        // The band is one level below its resolution. The offset gives the high-pass half the odd
        // positions: at level 0 an extent of 0 - 101 splits into 51 low and 50 high samples.
        g.x0 = J2KCeilDivPow2(cb.x0 - (xob << level), level + 1);
        g.y0 = J2KCeilDivPow2(cb.y0 - (yob << level), level + 1);
        g.x1 = J2KCeilDivPow2(cb.x1 - (xob << level), level + 1);
        g.y1 = J2KCeilDivPow2(cb.y1 - (yob << level), level + 1);
        // A precinct of the resolution covers half its width and height in each band, so the
        // origin is halved and the exponents drop by one.
        g.ox = J2KCeilDiv(rg.tlx, 2);
        g.oy = J2KCeilDiv(rg.tly, 2);
        g.gx = rg.ppx - 1;
        g.gy = rg.ppy - 1;
    }
    // A code-block never spans precincts, so the smaller exponent wins: a nominal 6 in a cell of
    // exponent 5 gives blocks 32 wide.
    g.cbw = tccp->cblkw < g.gx ? tccp->cblkw : g.gx;
    g.cbh = tccp->cblkh < g.gy ? tccp->cblkh : g.gy;
    return g;
}

// Precinct i of a band: its cell clipped to the band, and its grid of
// code-blocks (none when the precinct is empty).
void PrecinctGeometry(const sBandGeom& bg, u32 pw, u32 i, J2KPrecinct* p, i64* tlcx, i64* tlcy)
{
    // Precincts are numbered row by row. Cells at the edge are cut to the band and may end up
    // empty.
    i64 cx0 = bg.ox + ((i64)(i % pw) << bg.gx);
    i64 cy0 = bg.oy + ((i64)(i / pw) << bg.gy);
    p->x0 = Max64(cx0, bg.x0);
    p->y0 = Max64(cy0, bg.y0);
    p->x1 = Min64(cx0 + ((i64)1 << bg.gx), bg.x1);
    p->y1 = Min64(cy0 + ((i64)1 << bg.gy), bg.y1);
    *tlcx = J2KFloorDivPow2(p->x0, bg.cbw) << bg.cbw;
    *tlcy = J2KFloorDivPow2(p->y0, bg.cbh) << bg.cbh;
    // The grid's origin has been stored by now, so both outputs are set on this path too. The zero
    // counts lead to no code-blocks and no tag-tree nodes.
    if (p->x0 >= p->x1 || p->y0 >= p->y1) {
        p->cw = 0;
        p->ch = 0;
        return;
    }
    // Code-blocks are aligned to multiples of their size as well. A precinct over 10 - 70 with
    // exponent 5 has a grid from 0 to 96, so 3 blocks across.
    i64 brcx = J2KCeilDivPow2(p->x1, bg.cbw) << bg.cbw;
    i64 brcy = J2KCeilDivPow2(p->y1, bg.cbh) << bg.cbh;
    p->cw = (u32)((brcx - *tlcx) >> bg.cbw);
    p->ch = (u32)((brcy - *tlcy) >> bg.cbh);
}

// Step size and magnitude bit-planes of a band (T.800 Annex E).
void BandQuantisation(J2KBand* band, const J2KComponentCodingParams* tccp, u32 r, u32 prec)
{
    // Step sizes are stored LL first, then three a resolution: entries 1 to 3 for r = 1, 4 to 6
    // for r = 2.
    u32 index = r == 0 ? 0 : 3 * (r - 1) + band->bandno;
    const J2KStepSize& ss = tccp->stepsizes[index];
    i32 gain = 0;
    if (tccp->qmfbid == 1)
        gain = band->bandno == 0 ? 0 : band->bandno == 3 ? 2 : 1;
    // The step is 2^(prec + gain - expn) x (1 + mant / 2048). Precision 8, gain 0, exponent 8 and
    // mantissa 1024 give 1.5.
    float p2 = (float)ldexp(1.0, (i32)prec + gain - (i32)ss.expn);
    float s = (float)((1.0 + ss.mant / 2048.0) * (double)p2);
    // Halved to make up for the fractional bit that tier-1's coefficients carry.
    band->stepsize = s * 0.5f;
    // Exponent 8 with 2 guard bits gives 9 magnitude bit-planes; tier-2 subtracts each
    // code-block's zero bit-planes from this.
    band->numbps = (i32)(ss.expn + tccp->numgbits) - 1;
}

// Clears the decoding state but leaves the data and segment arrays with their capacities, so that
// the next tile can fill them again.
void ResetCodeBlock(J2KCodeBlock* cb)
{
    cb->numbps = 0;
    cb->lblock = 0;
    cb->dataLength = 0;
    cb->newPasses = 0;
    cb->numSegments = 0;
    cb->segmentsInUse = 0;
    cb->totalPasses = 0;
}

void FreePrecinct(J2KPrecinct* p)
{
    // Runs to the capacity, not the count: entries beyond the present count may still own buffers
    // from a tile with more code-blocks.
    for (i64 k = 0; k < p->cblks.capacity; ++k) {
        delete[] p->cblks.data[k].data;
        delete[] p->cblks.data[k].segments;
    }
    p->cblks.Free();
    J2KTagTreeFree(&p->incltree);
    J2KTagTreeFree(&p->imsbtree);
}

void FreeTileComponent(J2KTileComponent* tc)
{
    for (i64 r = 0; r < tc->resolutions.capacity; ++r) {
        J2KResolution* res = &tc->resolutions.data[r];
        // All three band slots are visited whatever numbands says, since a slot that the present
        // layout does not use may hold precincts of an earlier one.
        for (u32 b = 0; b < 3; ++b) {
            J2KBand* band = &res->bands[b];
            for (i64 i = 0; i < band->precincts.capacity; ++i)
                FreePrecinct(&band->precincts.data[i]);
            band->precincts.Free();
        }
    }
    tc->resolutions.Free();
    tc->data.Free();
}

} // namespace

// Works without a refusal record too, and returns false so that a caller can refuse in one
// statement.
bool J2KTileRefuse(const J2KTileDecoder* td, i32 code, const char* text)
{
    if (td->refusal)
        td->refusal->Set(code, text);
    return false;
}

// The image and the coding parameters are borrowed and must outlive the decoder;
// J2KTileDecoderDestroy does not free them.
J2KTileDecoder* J2KTileDecoderCreate(J2KImage* image, J2KCodingParams* cp)
{
    J2KTileDecoder* td = J2KNewZeroed<J2KTileDecoder>(1);
    if (!td)
        return 0;
    td->image = image;
    td->cp = cp;
    td->tile = J2KNewZeroed<J2KTile>(1);
    if (td->tile && image->numcomps) {
        td->tile->comps = J2KNewZeroed<J2KTileComponent>(image->numcomps);
        // Set only once the array exists, so that destroying a half-built decoder does not walk
        // components it never got.
        if (td->tile->comps)
            td->tile->numcomps = image->numcomps;
    }
    if (!td->tile || (image->numcomps && !td->tile->comps)) {
        J2KTileDecoderDestroy(td);
        return 0;
    }
    return td;
}

// Takes null and a partly built decoder. What the components own goes first, as the arrays that
// lead to it are deleted after.
void J2KTileDecoderDestroy(J2KTileDecoder* td)
{
    if (!td)
        return;
    if (td->tile) {
        if (td->tile->comps)
            for (u32 c = 0; c < td->tile->numcomps; ++c)
                FreeTileComponent(&td->tile->comps[c]);
        delete[] td->tile->comps;
        delete[] td->tile;
    }
    td->work53.Free();
    td->work97.Free();
    delete[] td;
}

bool J2KTileInit(J2KTileDecoder* td, u32 tileno)
{
    J2KCodingParams* cp = td->cp;
    J2KImage* im = td->image;
    J2KTile* tile = td->tile;
    if (!cp->tcps || tileno >= cp->tw * cp->th)
        return J2KTileRefuse(td, kJ2kBadTile, "a tile beyond the tile grid");
    J2KTileCodingParams* tcp = &cp->tcps[tileno];
    td->tcp = tcp;
    td->tileno = tileno;
    // Column and row of the tile in the grid. Its nominal area is then cut to the image area,
    // which shortens tiles at the edges.
    i64 p = tileno % cp->tw, q = tileno / cp->tw;
    tile->x0 = Max64((i64)cp->tx0 + p * cp->tdx, im->x0);
    tile->y0 = Max64((i64)cp->ty0 + q * cp->tdy, im->y0);
    tile->x1 = Min64((i64)cp->tx0 + (p + 1) * cp->tdx, im->x1);
    tile->y1 = Min64((i64)cp->ty0 + (q + 1) * cp->tdy, im->y1);

    // Count what the layout needs before anything is allocated.
    i64 samples = 0, precincts = 0, cblks = 0, nodes = 0;
    for (u32 c = 0; c < tile->numcomps; ++c) {
        const J2KComponentCodingParams* tccp = &tcp->tccps[c];
        if (tccp->numResolutions == 0 || tccp->numResolutions > kJ2kMaxResolutions)
            return J2KTileRefuse(td, kJ2kBadTile, "a tile-component without a coding style");
        sCompBounds cb = ComponentBounds(tile, &im->comps[c]);
        i64 w = cb.x1 - cb.x0, h = cb.y1 - cb.y0;
        // Dividing the remaining allowance tests w x h without forming a product that could
        // overflow. With 100 left and w = 30 the quotient is 3, so h = 4 is refused, as 120
        // samples would be too many.
        if (w > 0 && h > (kJ2kMaxTileSamples - samples) / w)
            return J2KTileRefuse(td, kJ2kTooLarge, "a tile holds more samples than the decoder allows");
        samples += w * h;
        for (u32 r = 0; r < tccp->numResolutions; ++r) {
            sResGeom rg = ResolutionGeometry(cb, tccp, r);
            // The same division test, with three bands' worth of precincts for every resolution
            // above the first.
            if (rg.pw > 0 && (i64)rg.ph > (kJ2kMaxPrecincts - precincts) / ((i64)(r == 0 ? 1 : 3) * rg.pw))
                return J2KTileRefuse(td, kJ2kTooLarge, "a tile holds more precincts than the decoder allows");
            precincts += (i64)(r == 0 ? 1 : 3) * rg.pw * rg.ph;
        }
    }
    for (u32 c = 0; c < tile->numcomps; ++c) {
        const J2KComponentCodingParams* tccp = &tcp->tccps[c];
        sCompBounds cb = ComponentBounds(tile, &im->comps[c]);
        for (u32 r = 0; r < tccp->numResolutions; ++r) {
            sResGeom rg = ResolutionGeometry(cb, tccp, r);
            for (u32 b = 0; b < (r == 0 ? 1u : 3u); ++b) {
                sBandGeom bg = BandGeometry(cb, rg, tccp, r, r == 0 ? 0 : b + 1);
                // A second pass, because it visits every precinct: the totals checked above keep
                // the number of rounds within the limit.
                for (u32 i = 0; i < rg.pw * rg.ph; ++i) {
                    J2KPrecinct pr;
                    i64 tlcx, tlcy;
                    PrecinctGeometry(bg, rg.pw, i, &pr, &tlcx, &tlcy);
                    cblks += (i64)pr.cw * pr.ch;
                    // Twice, for the inclusion tree and the zero-bit-plane tree.
                    nodes += 2 * J2KTagTreeNodeCount(pr.cw, pr.ch);
                }
                if (cblks > kJ2kMaxCodeBlocks)
                    return J2KTileRefuse(td, kJ2kTooLarge, "a tile holds more code-blocks than the decoder allows");
                if (nodes > kJ2kMaxTagTreeNodes)
                    return J2KTileRefuse(td, kJ2kTooLarge, "a tile's tag trees exceed the decoder's limit");
            }
        }
    }

    // The limits hold, so the layout is now built with the same geometry functions as in the
    // counting passes.
    for (u32 c = 0; c < tile->numcomps; ++c) {
        J2KTileComponent* tc = &tile->comps[c];
        const J2KComponentCodingParams* tccp = &tcp->tccps[c];
        const J2KImageComponent* comp = &im->comps[c];
        sCompBounds cb = ComponentBounds(tile, comp);
        tc->x0 = cb.x0;
        tc->y0 = cb.y0;
        tc->x1 = cb.x1;
        tc->y1 = cb.y1;
        tc->numresolutions = tccp->numResolutions;
        // At least one resolution is always decoded: 6 with a reduction of 2 leave 4, and 3 with a
        // reduction of 5 leave 1.
        tc->resolutionsToDecode = tccp->numResolutions > cp->reduce ? tccp->numResolutions - cp->reduce : 1;
        // The samples are sized for the full tile-component even when fewer resolutions are
        // wanted, and its full width is the row stride later on.
        if (!tc->data.Resize((cb.x1 - cb.x0) * (cb.y1 - cb.y0)) || !tc->resolutions.Resize(tccp->numResolutions))
            return J2KTileRefuse(td, kJ2kNoMemory, "no memory for a tile");
        for (u32 r = 0; r < tccp->numResolutions; ++r) {
            J2KResolution* res = &tc->resolutions.data[r];
            sResGeom rg = ResolutionGeometry(cb, tccp, r);
            res->x0 = rg.x0;
            res->y0 = rg.y0;
            res->x1 = rg.x1;
            res->y1 = rg.y1;
            res->pw = rg.pw;
            res->ph = rg.ph;
            res->numbands = r == 0 ? 1 : 3;
            for (u32 b = 0; b < res->numbands; ++b) {
                J2KBand* band = &res->bands[b];
                band->bandno = r == 0 ? 0 : b + 1;
                sBandGeom bg = BandGeometry(cb, rg, tccp, r, band->bandno);
                band->x0 = bg.x0;
                band->y0 = bg.y0;
                band->x1 = bg.x1;
                band->y1 = bg.y1;
                BandQuantisation(band, tccp, r, comp->prec);
                if (!band->precincts.Resize((i64)rg.pw * rg.ph))
                    return J2KTileRefuse(td, kJ2kNoMemory, "no memory for a tile's precincts");
                for (u32 i = 0; i < rg.pw * rg.ph; ++i) {
                    J2KPrecinct* pr = &band->precincts.data[i];
                    i64 tlcx, tlcy;
                    PrecinctGeometry(bg, rg.pw, i, pr, &tlcx, &tlcy);
                    u32 n = pr->cw * pr->ch;
                    if (!pr->cblks.Resize(n))
                        return J2KTileRefuse(td, kJ2kNoMemory, "no memory for a tile's code-blocks");
                    if (n && (!J2KTagTreeReinit(&pr->incltree, pr->cw, pr->ch) ||
                              !J2KTagTreeReinit(&pr->imsbtree, pr->cw, pr->ch)))
                        return J2KTileRefuse(td, kJ2kNoMemory, "no memory for a tile's tag trees");
                    // For an empty grid J2KTagTreeReinit returns null without having failed, so
                    // its result is not tested. The call still matters: it sets the node count to
                    // 0, and no leaf of an earlier tile can be read.
                    if (!n) {
                        J2KTagTreeReinit(&pr->incltree, 0, 0);
                        J2KTagTreeReinit(&pr->imsbtree, 0, 0);
                    }
                    for (u32 j = 0; j < n; ++j) {
                        J2KCodeBlock* blk = &pr->cblks.data[j];
                        // The nominal cell on the aligned grid, then cut to the precinct: over 10
                        // - 70 with exponent 5 the blocks are 10 - 32, 32 - 64 and 64 - 70.
                        i64 x = tlcx + ((i64)(j % pr->cw) << bg.cbw);
                        i64 y = tlcy + ((i64)(j / pr->cw) << bg.cbh);
                        blk->x0 = Max64(x, pr->x0);
                        blk->y0 = Max64(y, pr->y0);
                        blk->x1 = Min64(x + ((i64)1 << bg.cbw), pr->x1);
                        blk->y1 = Min64(y + ((i64)1 << bg.cbh), pr->y1);
                        ResetCodeBlock(blk);
                    }
                }
            }
        }
    }
    return true;
}

i64 J2KTileDataSize(J2KTileDecoder* td)
{
    i64 size = 0;
    for (u32 c = 0; c < td->tile->numcomps; ++c) {
        const J2KTileComponent* tc = &td->tile->comps[c];
        if (!tc->resolutions.count)
            continue;
        // Measured at the highest wanted resolution. J2KTileToBuffer may write a lower one, which
        // is no larger, so this size is always enough for it.
        const J2KResolution* res = &tc->resolutions.data[tc->resolutionsToDecode - 1];
        size += (res->x1 - res->x0) * (res->y1 - res->y0) * J2KPackedSampleWidth(td->image->comps[c].prec);
    }
    return size;
}

u32 J2KDecodedResolution(const J2KTileDecoder* td, u32 compno)
{
    const J2KTileComponent* tc = &td->tile->comps[compno];
    u32 r = td->image->comps[compno].resnoDecoded;
    if (tc->resolutionsToDecode == 0)
        return 0;
    // The recorded resolution is capped at the highest wanted one. Packing and unpacking both ask
    // here, so that they agree on each component's extent.
    return r < tc->resolutionsToDecode ? r : tc->resolutionsToDecode - 1;
}

bool J2KTileToBuffer(J2KTileDecoder* td, u8* buffer, i64 size)
{
    if (size < J2KTileDataSize(td))
        return J2KTileRefuse(td, kJ2kBadTile, "the buffer is smaller than the tile's samples");
    u8* out = buffer;
    for (u32 c = 0; c < td->tile->numcomps; ++c) {
        const J2KTileComponent* tc = &td->tile->comps[c];
        if (!tc->resolutions.count)
            continue;
        const J2KResolution* res = &tc->resolutions.data[J2KDecodedResolution(td, c)];
        i64 w = res->x1 - res->x0, h = res->y1 - res->y0;
        // Rows lie a full tile-component width apart even when a smaller resolution is taken; that
        // one occupies the top left corner.
        i64 stride = tc->x1 - tc->x0;
        i64 pw = J2KPackedSampleWidth(td->image->comps[c].prec);
        for (i64 y = 0; y < h; ++y) {
            const i32* row = tc->data.data + y * stride;
            // Samples are cut to their low bytes, without padding between rows or components. The
            // sign is not stored apart; J2KBufferToImage restores it from the component's
            // signedness.
            if (pw == 1) {
                for (i64 x = 0; x < w; ++x)
                    out[x] = (u8)row[x];
            } else if (pw == 2) {
                for (i64 x = 0; x < w; ++x) {
                    u16 v = (u16)row[x];
                    // Copied bytewise because an odd number of one-byte samples before it can
                    // leave out at an odd address.
                    memcpy(out + 2 * x, &v, 2);
                }
            } else {
                memcpy(out, row, (size_t)w * 4);
            }
            out += w * pw;
        }
    }
    return true;
}

// Expects the buffer as J2KTileToBuffer filled it for the current tile, and adds that tile's part
// to the image.
bool J2KBufferToImage(J2KTileDecoder* td, const u8* buffer, J2KImage* outImage)
{
    const u8* in = buffer;
    for (u32 c = 0; c < td->tile->numcomps && c < outImage->numcomps; ++c) {
        const J2KTileComponent* tc = &td->tile->comps[c];
        J2KImageComponent* oc = &outImage->comps[c];
        if (!tc->resolutions.count)
            continue;
        i64 n = (i64)oc->w * oc->h;
        // The component's samples are allocated, zeroed, by the first tile that needs them; later
        // tiles write into the same array.
        if (!oc->data && n > 0) {
            if (n > kJ2kMaxImageComponentSamples)
                return J2KTileRefuse(td, kJ2kTooLarge, "an image component holds more samples than the decoder allows");
            oc->data = J2KNewZeroed<i32>(n);
            if (!oc->data)
                return J2KTileRefuse(td, kJ2kNoMemory, "no memory for the image's samples");
        }
        oc->resnoDecoded = td->image->comps[c].resnoDecoded;
        const J2KResolution* res = &tc->resolutions.data[J2KDecodedResolution(td, c)];
        i64 rw = res->x1 - res->x0, rh = res->y1 - res->y0;
        i64 pw = J2KPackedSampleWidth(td->image->comps[c].prec);
        // The read position moves past the whole component before anything can skip it, otherwise
        // the next component would start at the wrong byte.
        const u8* src = in;
        in += rw * rh * pw;
        if (res->x0 < 0 || res->y0 < 0)
            return J2KTileRefuse(td, kJ2kBadTile, "a tile area with negative coordinates");
        // The component's origin on the reduced grid, which the tile's resolution bounds are also
        // given on.
        i64 ix0 = J2KCeilDivPow2(oc->x0, oc->factor), iy0 = J2KCeilDivPow2(oc->y0, oc->factor);
        // Only the overlap of tile and image component is copied. A tile over 0 - 64 and a
        // component over 10 - 50 give columns 10 to 49.
        i64 x0 = Max64(res->x0, ix0), x1 = Min64(res->x1, ix0 + oc->w);
        i64 y0 = Max64(res->y0, iy0), y1 = Min64(res->y1, iy0 + oc->h);
        if (x0 >= x1 || y0 >= y1)
            continue;
        bool sgnd = oc->sgnd != 0;
        for (i64 y = y0; y < y1; ++y) {
            // The source is addressed from the tile's corner and the target from the component's,
            // each with its own row width.
            const u8* s = src + ((y - res->y0) * rw + (x0 - res->x0)) * pw;
            i32* d = oc->data + (y - iy0) * oc->w + (x0 - ix0);
            i64 w = x1 - x0;
            if (pw == 1) {
                // The narrow cast extends the sign: byte 0xFF becomes -1 in a signed component and
                // 255 in an unsigned one.
                for (i64 x = 0; x < w; ++x)
                    d[x] = sgnd ? (i32)(i8)s[x] : (i32)s[x];
            } else if (pw == 2) {
                for (i64 x = 0; x < w; ++x) {
                    u16 v;
                    memcpy(&v, s + 2 * x, 2);
                    d[x] = sgnd ? (i32)(i16)v : (i32)v;
                }
            } else {
                memcpy(d, s, (size_t)w * 4);
            }
        }
    }
    return true;
}

bool J2KReconstructTile(J2KTileDecoder* td)
{
    // The order is fixed: the wavelet synthesis yields the samples that the component transform
    // combines, and the level shift and clamping apply to its result.
    if (!J2KDwtDecodeTile(td))
        return false;
    if (!J2KMctDecode(td))
        return false;
    return J2KDcShiftAndClamp(td);
}

bool J2KDecodeTileData(J2KTileDecoder* td, const u8* data, i64 length, u32 tileno)
{
    // J2KTileInit must have been called for this very tile, as the packets are read into its
    // layout.
    if (tileno != td->tileno || !td->tcp)
        return J2KTileRefuse(td, kJ2kBadState, "the tile to decode is not the one laid out");
    i64 used = 0;
    // Each stage runs only if the one before succeeded. The bytes that tier-2 consumed are not
    // compared with the length, so data left over is no refusal.
    return J2KTier2DecodeTile(td, data, &used, length) && J2KTier1DecodeTile(td) && J2KReconstructTile(td);
}

i64 J2KTagTreeNodeCount(u32 across, u32 down)
{
    if (!across || !down)
        return 0;
    i64 w = across, h = down, n = 0;
    for (;;) {
        // Each level has half the width and height, rounded up, until one root is left. A grid of
        // 5 x 3 has 15 + 6 + 2 + 1 = 24 nodes.
        n += w * h;
        if (w * h == 1)
            return n;
        w = (w + 1) / 2;
        h = (h + 1) / 2;
    }
}

bool J2KTagTreeCreate(J2KTagTree* tree, u32 across, u32 down)
{
    *tree = {};
    // An empty tree counts as success here, although J2KTagTreeReinit would return null for it.
    if (!across || !down)
        return true;
    return J2KTagTreeReinit(tree, across, down) != 0;
}

// Returns null for an empty grid as well as for lack of memory, with the node count 0 in both
// cases; a caller must tell them apart by the grid.
J2KTagTree* J2KTagTreeReinit(J2KTagTree* tree, u32 across, u32 down)
{
    i64 n = J2KTagTreeNodeCount(across, down);
    tree->leavesAcross = across;
    tree->leavesDown = down;
    if (n == 0) {
        tree->nodeCount = 0;
        return 0;
    }
    if (!tree->nodes.Resize(n)) {
        tree->nodeCount = 0;
        return 0;
    }
    tree->nodeCount = (u32)n;
    J2KTagTreeNode* level = tree->nodes.data;
    i64 w = across, h = down;
    while (w * h > 1) {
        i64 pw = (w + 1) / 2, ph = (h + 1) / 2;
        // The levels lie one after another in a single array, leaves first and the root last, so a
        // leaf's number is its index. In a 5 x 3 grid the last leaf, 14, has node 15 + 5 = 20 as
        // its parent.
        J2KTagTreeNode* parents = level + w * h;
        for (i64 j = 0; j < h; ++j)
            for (i64 i = 0; i < w; ++i)
                level[j * w + i].parent = &parents[(j / 2) * pw + i / 2];
        level = parents;
        w = pw;
        h = ph;
    }
    // The null parent is what ends the climb in J2KTagTreeDecode.
    level[0].parent = 0;
    J2KTagTreeReset(tree);
    return tree;
}

// Forgets what was decoded but keeps the parent links, so that tier-2 can restart a precinct at
// layer 0 without rebuilding the tree.
void J2KTagTreeReset(J2KTagTree* tree)
{
    for (u32 i = 0; i < tree->nodeCount; ++i) {
        tree->nodes.data[i].value = kJ2kTagTreeReset;
        tree->nodes.data[i].low = 0;
        tree->nodes.data[i].known = 0;
    }
}

void J2KTagTreeFree(J2KTagTree* tree)
{
    tree->nodes.Free();
    tree->nodeCount = 0;
    tree->leavesAcross = 0;
    tree->leavesDown = 0;
}
