// The packet iterators of tier-2 (T.800 B.12): one per progression of a
// tile, each a set of nested loops that resumes where its last call
// returned. A packet is produced when its include flag is still 0, so a
// packet that an earlier progression of the tile produced is never
// produced again.
#include "j2ktier2.h"

namespace {

bool Refuse(sRefusal* refusal, i32 code, const char* text)
{
    // Callers may pass no refusal. The constant false lets them write ok = Refuse(...) in one
    // step.
    if (refusal)
        refusal->Set(code, text);
    return false;
}

// Multiplies *acc by n within limit; false when the product passes it.
bool MulWithin(i64* acc, i64 n, i64 limit)
{
    // Dividing the limit first means the product is never formed when it is too large. With *acc =
    // 6, n = 4 and limit 20, 6 > 5 fails and *acc stays 6. A factor of 0 passes and makes *acc 0.
    if (n != 0 && *acc > limit / n)
        return false;
    *acc *= n;
    return true;
}

i64 IncludeIndex(const J2KPacketIterator* pi)
{
    // The steps form a mixed-radix number with the layer as the highest digit. With 3 components,
    // 6 resolutions and at most 4 precincts they are 72, 12, 4 and 1, so layer 1, resolution 2,
    // component 1, precinct 3 is entry 72 + 24 + 4 + 3 = 103. Smaller resolutions leave unused
    // entries.
    return pi->layno * pi->stepL + pi->resno * pi->stepR + pi->compno * pi->stepC + pi->precno * pi->stepP;
}

// Produces the current packet when no progression has produced it yet.
bool Take(J2KPacketIterator* pi)
{
    // The table is shared by all iterators of the tile, which is how a later progression sees what
    // an earlier one produced.
    u16* flag = &pi->include[IncludeIndex(pi)];
    if (*flag)
        return false;
    *flag = 1;
    return true;
}

// The smallest precinct steps on the reference grid over the resolutions
// of components [c0, c1).
void MinSteps(J2KPacketIterator* pi, u32 c0, u32 c1)
{
    pi->dx = 0;
    pi->dy = 0;
    for (u32 c = c0; c < c1; ++c) {
        const J2KIteratorComponent* comp = &pi->comps[c];
        for (u32 r = 0; r < comp->numresolutions; ++r) {
            const J2KIteratorResolution* res = &comp->resolutions[r];
            // The number of halvings between this resolution and the full size; each doubles a
            // precinct's extent on the reference grid. With dx = 1, pdx = 15 and 6 resolutions,
            // the lowest steps by 2^20 and the highest by 2^15, so 2^15 is kept.
            u32 level = comp->numresolutions - 1 - r;
            i64 sx = (i64)comp->dx << (res->pdx + level);
            i64 sy = (i64)comp->dy << (res->pdy + level);
            if (!pi->dx || sx < pi->dx)
                pi->dx = sx;
            if (!pi->dy || sy < pi->dy)
                pi->dy = sy;
        }
    }
}

// At position (x, y): the precinct of (component, resolution) that starts
// there, or false when none does.
bool PrecinctAt(J2KPacketIterator* pi)
{
    const J2KIteratorComponent* comp = &pi->comps[pi->compno];
    const J2KIteratorResolution* res = &comp->resolutions[pi->resno];
    u32 level = comp->numresolutions - 1 - pi->resno;
    // The distance on the reference grid between two neighbouring samples of this resolution.
    i64 sx = (i64)comp->dx << level, sy = (i64)comp->dy << level;
    i64 trx0 = J2KCeilDiv(pi->tx0, sx), try0 = J2KCeilDiv(pi->ty0, sy);
    i64 trx1 = J2KCeilDiv(pi->tx1, sx), try1 = J2KCeilDiv(pi->ty1, sy);
    u32 rpx = res->pdx + level, rpy = res->pdy + level;
    if (!((pi->y % ((i64)comp->dy << rpy)) == 0 || (pi->y == pi->ty0 && ((try0 << level) % ((i64)1 << rpy)) != 0)))
        return false;
    if (!((pi->x % ((i64)comp->dx << rpx)) == 0 || (pi->x == pi->tx0 && ((trx0 << level) % ((i64)1 << rpx)) != 0)))
        return false;
    // A resolution without samples has no packets, even where the position matches.
    if (res->pw == 0 || res->ph == 0)
        return false;
    if (trx0 == trx1 || try0 == try1)
        return false;
    i64 prci = J2KFloorDivPow2(J2KCeilDiv(pi->x, sx), res->pdx) - J2KFloorDivPow2(trx0, res->pdx);
    i64 prcj = J2KFloorDivPow2(J2KCeilDiv(pi->y, sy), res->pdy) - J2KFloorDivPow2(try0, res->pdy);
    // Checked before narrowing to u32, so that precno stays inside this resolution's share of the
    // include table.
    if (prci < 0 || prcj < 0 || prci >= res->pw || prcj >= res->ph)
        return false;
    pi->precno = (u32)(prci + prcj * res->pw);
    return true;
}

// The next multiple of step after v (the end of the loop when there is no
// step).
inline i64 NextStep(i64 v, i64 step)
{
    // Also guards the remainder below against a division by zero.
    if (step <= 0)
        return INT64_MAX;
    // A start that is off the grid is brought onto it: from 40 with step 32 the next position is
    // 64, then 96.
    return v + step - v % step;
}

// Layer, resolution, component, precinct. All loop counters live in the iterator, so a later call
// can jump to the label inside the innermost loop and go on with the increment after the packet it
// returned last. The counters and poc must not be changed between calls.
bool NextLRCP(J2KPacketIterator* pi)
{
    // Unset after the jump to resume, which is harmless: the innermost loop uses neither, and both
    // are assigned before their next use.
    const J2KIteratorComponent* comp;
    const J2KIteratorResolution* res;
    if (!pi->first)
        goto resume;
    pi->first = 0;
    for (pi->layno = pi->poc.layno0; pi->layno < pi->poc.layno1; ++pi->layno) {
        for (pi->resno = pi->poc.resno0; pi->resno < pi->poc.resno1; ++pi->resno) {
            for (pi->compno = pi->poc.compno0; pi->compno < pi->poc.compno1; ++pi->compno) {
                comp = &pi->comps[pi->compno];
                // Components may have different numbers of resolutions, while the loop runs to the
                // end of the progression's range.
                if (pi->resno >= comp->numresolutions)
                    continue;
                res = &comp->resolutions[pi->resno];
                // The limit set at creation is the largest count of any resolution; this one may
                // have fewer precincts. The value is kept in the iterator because the loop
                // condition reads it again after a resume.
                if (!pi->tpMode)
                    pi->poc.precno1 = res->pw * res->ph;
                for (pi->precno = pi->poc.precno0; pi->precno < pi->poc.precno1; ++pi->precno) {
                    if (Take(pi))
                        return true;
                resume:;
                }
            }
        }
    }
    return false;
}

// As NextLRCP with the two outer loops exchanged: every layer of a resolution comes before the
// next resolution. Two resolutions and two layers of a single precinct give (r0, l0), (r0, l1),
// (r1, l0), (r1, l1).
bool NextRLCP(J2KPacketIterator* pi)
{
    const J2KIteratorComponent* comp;
    const J2KIteratorResolution* res;
    if (!pi->first)
        goto resume;
    pi->first = 0;
    for (pi->resno = pi->poc.resno0; pi->resno < pi->poc.resno1; ++pi->resno) {
        for (pi->layno = pi->poc.layno0; pi->layno < pi->poc.layno1; ++pi->layno) {
            for (pi->compno = pi->poc.compno0; pi->compno < pi->poc.compno1; ++pi->compno) {
                comp = &pi->comps[pi->compno];
                if (pi->resno >= comp->numresolutions)
                    continue;
                res = &comp->resolutions[pi->resno];
                if (!pi->tpMode)
                    pi->poc.precno1 = res->pw * res->ph;
                for (pi->precno = pi->poc.precno0; pi->precno < pi->poc.precno1; ++pi->precno) {
                    if (Take(pi))
                        return true;
                resume:;
                }
            }
        }
    }
    return false;
}

// Resolution, position, component, layer. The precinct is not a loop of its own: PrecinctAt
// derives precno from the position and rejects components with no precinct starting there.
bool NextRPCL(J2KPacketIterator* pi)
{
    if (!pi->first)
        goto resume;
    pi->first = 0;
    // The steps span all components, also those outside the progression's range, and are worked
    // out once, as later calls jump past this point.
    if (!pi->dx)
        MinSteps(pi, 0, pi->numcomps);
    for (pi->resno = pi->poc.resno0; pi->resno < pi->poc.resno1; ++pi->resno) {
        // Begins at the tile's edge, which need not be a multiple of the step; NextStep then moves
        // to multiples.
        for (pi->y = pi->ty0; pi->y < pi->ty1; pi->y = NextStep(pi->y, pi->dy)) {
            for (pi->x = pi->tx0; pi->x < pi->tx1; pi->x = NextStep(pi->x, pi->dx)) {
                for (pi->compno = pi->poc.compno0; pi->compno < pi->poc.compno1; ++pi->compno) {
                    // The resolution test must come first, since PrecinctAt indexes the
                    // component's resolutions with resno.
                    if (pi->resno >= pi->comps[pi->compno].numresolutions || !PrecinctAt(pi))
                        continue;
                    for (pi->layno = pi->poc.layno0; pi->layno < pi->poc.layno1; ++pi->layno) {
                        if (Take(pi))
                            return true;
                    resume:;
                    }
                }
            }
        }
    }
    return false;
}

// Position, component, resolution, layer. At one position each component gives its matching
// precincts from the lowest resolution up, so packets of different resolutions alternate.
bool NextPCRL(J2KPacketIterator* pi)
{
    if (!pi->first)
        goto resume;
    pi->first = 0;
    if (!pi->dx)
        MinSteps(pi, 0, pi->numcomps);
    for (pi->y = pi->ty0; pi->y < pi->ty1; pi->y = NextStep(pi->y, pi->dy)) {
        for (pi->x = pi->tx0; pi->x < pi->tx1; pi->x = NextStep(pi->x, pi->dx)) {
            for (pi->compno = pi->poc.compno0; pi->compno < pi->poc.compno1; ++pi->compno) {
                // The component's own count ends the loop, which keeps the index in PrecinctAt
                // valid.
                for (pi->resno = pi->poc.resno0;
                     pi->resno < pi->poc.resno1 && pi->resno < pi->comps[pi->compno].numresolutions; ++pi->resno) {
                    if (!PrecinctAt(pi))
                        continue;
                    for (pi->layno = pi->poc.layno0; pi->layno < pi->poc.layno1; ++pi->layno) {
                        if (Take(pi))
                            return true;
                    resume:;
                    }
                }
            }
        }
    }
    return false;
}

// Component, position, resolution, layer: a component is finished before the next one begins.
bool NextCPRL(J2KPacketIterator* pi)
{
    if (!pi->first)
        goto resume;
    pi->first = 0;
    for (pi->compno = pi->poc.compno0; pi->compno < pi->poc.compno1; ++pi->compno) {
        // Each component walks with its own steps, so these are set anew every time, unlike in the
        // two orders above. For a single component every precinct step is dx times a power of two,
        // so the smallest one reaches the larger ones' multiples. After a resume the stored steps
        // are still those of the current component.
        MinSteps(pi, pi->compno, pi->compno + 1);
        for (pi->y = pi->ty0; pi->y < pi->ty1; pi->y = NextStep(pi->y, pi->dy)) {
            for (pi->x = pi->tx0; pi->x < pi->tx1; pi->x = NextStep(pi->x, pi->dx)) {
                for (pi->resno = pi->poc.resno0;
                     pi->resno < pi->poc.resno1 && pi->resno < pi->comps[pi->compno].numresolutions; ++pi->resno) {
                    if (!PrecinctAt(pi))
                        continue;
                    for (pi->layno = pi->poc.layno0; pi->layno < pi->poc.layno1; ++pi->layno) {
                        if (Take(pi))
                            return true;
                    resume:;
                    }
                }
            }
        }
    }
    return false;
}

} // namespace

// Returns an array of *count iterators, one per progression, to be freed with
// J2KPacketIteratorsFree and that same count. On failure the result is null, *count is 0 and the
// refusal, if given, says why. Sizes are checked against the decoder's limits before the include
// table is allocated.
J2KPacketIterator* J2KPacketIteratorsCreate(const J2KImage* image, const J2KCodingParams* cp, u32 tileno, u32* count,
                                            sRefusal* refusal)
{
    *count = 0;
    if (!image || !cp || !cp->tcps || tileno >= cp->tw * cp->th) {
        Refuse(refusal, kJ2kBadTile, "packets of a tile beyond the tile grid");
        return 0;
    }
    const J2KTileCodingParams* tcp = &cp->tcps[tileno];
    // Column and row of the tile: with 4 tiles across, tile 6 is in column 2 of row 1.
    i64 p = tileno % cp->tw, q = tileno / cp->tw;
    i64 tx0 = (i64)cp->tx0 + p * cp->tdx, ty0 = (i64)cp->ty0 + q * cp->tdy;
    i64 tx1 = tx0 + cp->tdx, ty1 = ty0 + cp->tdy;
    // Tiles at the border reach beyond the image; only the part inside it has precincts.
    if (tx0 < image->x0)
        tx0 = image->x0;
    if (ty0 < image->y0)
        ty0 = image->y0;
    if (tx1 > image->x1)
        tx1 = image->x1;
    if (ty1 > image->y1)
        ty1 = image->y1;
    u32 numcomps = image->numcomps;

    // The components' precinct grids, shared by every iterator.
    J2KIteratorComponent* comps = J2KNewZeroed<J2KIteratorComponent>(numcomps);
    if (!comps) {
        Refuse(refusal, kJ2kNoMemory, "no memory for the packet iterators");
        return 0;
    }
    i64 maxPrec = 0;
    u32 maxRes = 0;
    i64 minDx = 0, minDy = 0;
    bool ok = true;
    for (u32 c = 0; c < numcomps && ok; ++c) {
        const J2KComponentCodingParams* tccp = &tcp->tccps[c];
        const J2KImageComponent* ic = &image->comps[c];
        J2KIteratorComponent* comp = &comps[c];
        comp->dx = ic->dx;
        comp->dy = ic->dy;
        comp->numresolutions = tccp->numResolutions;
        // Checked before the count is used for the allocation, the precinct size indexes and the
        // shifts.
        if (comp->numresolutions > kJ2kMaxResolutions) {
            ok = Refuse(refusal, kJ2kBadTile, "a tile-component with too many resolutions");
            break;
        }
        if (comp->numresolutions > maxRes)
            maxRes = comp->numresolutions;
        // At least one element, so that a null pointer can only mean that memory ran out.
        comp->resolutions = J2KNewZeroed<J2KIteratorResolution>(comp->numresolutions ? comp->numresolutions : 1);
        if (!comp->resolutions) {
            ok = Refuse(refusal, kJ2kNoMemory, "no memory for the packet iterators");
            break;
        }
        i64 tcx0 = J2KCeilDiv(tx0, comp->dx), tcy0 = J2KCeilDiv(ty0, comp->dy);
        i64 tcx1 = J2KCeilDiv(tx1, comp->dx), tcy1 = J2KCeilDiv(ty1, comp->dy);
        for (u32 r = 0; r < comp->numresolutions; ++r) {
            J2KIteratorResolution* res = &comp->resolutions[r];
            u32 level = comp->numresolutions - 1 - r;
            res->pdx = tccp->prcw[r];
            res->pdy = tccp->prch[r];
            i64 sx = (i64)comp->dx << (res->pdx + level), sy = (i64)comp->dy << (res->pdy + level);
            if (!minDx || sx < minDx)
                minDx = sx;
            if (!minDy || sy < minDy)
                minDy = sy;
            i64 trx0 = J2KCeilDivPow2(tcx0, level), try0 = J2KCeilDivPow2(tcy0, level);
            i64 trx1 = J2KCeilDivPow2(tcx1, level), try1 = J2KCeilDivPow2(tcy1, level);
            // Counts the precincts touched, partial ones included: samples 20 to 60 with pdx = 4
            // give 4 - 1 = 3. An empty range needs its own case, as 20 to 20 would give 2 - 1 = 1.
            i64 pw = trx0 == trx1 ? 0 : J2KCeilDivPow2(trx1, res->pdx) - J2KFloorDivPow2(trx0, res->pdx);
            i64 ph = try0 == try1 ? 0 : J2KCeilDivPow2(try1, res->pdy) - J2KFloorDivPow2(try0, res->pdy);
            i64 n = pw;
            // The break leaves only the resolution loop; ok being false ends the component loop.
            if (!MulWithin(&n, ph, kJ2kMaxPrecincts)) {
                ok = Refuse(refusal, kJ2kTooLarge, "a resolution holds more precincts than the decoder allows");
                break;
            }
            res->pw = (u32)pw;
            res->ph = (u32)ph;
            if (n > maxPrec)
                maxPrec = n;
        }
    }
    // The include table: one flag per (layer, resolution, component,
    // precinct) of the tile.
    i64 entries = (i64)tcp->numlayers + 1;
    // Checked after each factor, so the 64-bit product cannot overflow on the way. The maxima over
    // all components are used because the index steps are the same for each of them.
    if (ok && (!MulWithin(&entries, maxRes, kJ2kMaxPackets) || !MulWithin(&entries, numcomps, kJ2kMaxPackets) ||
               !MulWithin(&entries, maxPrec, kJ2kMaxPackets)))
        ok = Refuse(refusal, kJ2kTooLarge, "a tile holds more packets than the decoder allows");
    // numpocs is the index of the last progression change, hence the 1 added.
    u32 n = (tcp->flags & kJ2kTileHasPOC) ? tcp->numpocs + 1 : 1;
    // The position-driven orders visit every precinct step of the tile.
    if (ok) {
        i64 steps = 0;
        for (u32 i = 0; i < n; ++i) {
            u32 prg = (tcp->flags & kJ2kTileHasPOC) ? tcp->pocs[i].prg : tcp->prg;
            if (prg != kJ2kRPCL && prg != kJ2kPCRL && prg != kJ2kCPRL)
                continue;
            // The 2 added covers the unaligned start and the rounding: a width of 100 with step 32
            // allows 5, while a tile from 40 to 140 visits 40, 64, 96 and 128.
            i64 w = minDx ? (tx1 - tx0) / minDx + 2 : 1, h = minDy ? (ty1 - ty0) / minDy + 2 : 1;
            i64 s = w;
            // The limit holds for the sum over all progressions; comparing with what is left of it
            // avoids an overflowing addition.
            if (!MulWithin(&s, h, kJ2kMaxIteratorSteps) || !MulWithin(&s, numcomps, kJ2kMaxIteratorSteps) ||
                !MulWithin(&s, maxRes ? maxRes : 1, kJ2kMaxIteratorSteps) || s > kJ2kMaxIteratorSteps - steps) {
                ok = Refuse(refusal, kJ2kTooLarge, "a progression visits more positions than the decoder allows");
                break;
            }
            steps += s;
        }
    }
    J2KPacketIterator* pis = ok ? J2KNewZeroed<J2KPacketIterator>(n) : 0;
    u16* include = pis ? J2KNewZeroed<u16>(entries > 0 ? entries : 1) : 0;
    if (!include) {
        // If ok is already false, a more exact refusal has been set and must not be overwritten.
        if (ok)
            Refuse(refusal, kJ2kNoMemory, "no memory for the packet iterators");
        // Components the loop above did not reach still have null here, which delete[] accepts.
        for (u32 c = 0; c < numcomps; ++c)
            delete[] comps[c].resolutions;
        delete[] comps;
        delete[] pis;
        return 0;
    }
    for (u32 i = 0; i < n; ++i) {
        J2KPacketIterator* pi = &pis[i];
        pi->include = include;
        pi->stepP = 1;
        // Each step is the product of the sizes of the inner dimensions, in the order in which the
        // table's size was multiplied up.
        pi->stepC = maxPrec;
        pi->stepR = (i64)numcomps * maxPrec;
        pi->stepL = (i64)maxRes * pi->stepR;
        pi->numcomps = numcomps;
        pi->comps = comps;
        pi->tx0 = tx0;
        pi->ty0 = ty0;
        pi->tx1 = tx1;
        pi->ty1 = ty1;
        pi->first = 1;
        J2KProgressionChange* b = &pi->poc;
        if (tcp->flags & kJ2kTileHasPOC) {
            const J2KProgressionChange* e = &tcp->pocs[i];
            b->resno0 = e->resno0;
            b->compno0 = e->compno0;
            // The ends of a progression change may exceed what the tile has; cutting them keeps
            // the loops inside the component array and the include table.
            b->resno1 = e->resno1 < maxRes ? e->resno1 : maxRes;
            b->compno1 = e->compno1 < numcomps ? e->compno1 : numcomps;
            b->layno1 = e->layno1 < tcp->numlayers ? e->layno1 : tcp->numlayers;
            b->prg = e->prg;
        } else {
            b->resno0 = 0;
            b->compno0 = 0;
            b->resno1 = maxRes;
            b->compno1 = numcomps;
            b->layno1 = tcp->numlayers;
            b->prg = tcp->prg;
        }
        // A progression change has no first layer of its own here; the include flags skip what is
        // done. If the first change covers layers 0 and 1 and a second one runs to layer 4 over
        // the same packets, it starts at 0 but delivers only 2 and 3.
        b->layno0 = 0;
        b->precno0 = 0;
        // Only a starting value: the two orders with a precinct loop replace it for each
        // resolution while tpMode is 0, and the position-driven ones do not read it.
        b->precno1 = (u32)maxPrec;
    }
    *count = n;
    return pis;
}

bool J2KPacketIteratorNext(J2KPacketIterator* pi)
{
    switch (pi->poc.prg) {
    case kJ2kLRCP:
        return NextLRCP(pi);
    case kJ2kRLCP:
        return NextRLCP(pi);
    case kJ2kRPCL:
        return NextRPCL(pi);
    case kJ2kPCRL:
        return NextPCRL(pi);
    case kJ2kCPRL:
        return NextCPRL(pi);
    // An unknown progression order yields no packets.
    default:
        return false;
    }
}

void J2KPacketIteratorsFree(J2KPacketIterator* pi, u32 count)
{
    if (!pi)
        return;
    // The component grids and the include table belong to all the iterators together, so they are
    // freed once, through the first. The resolutions go before the array that points to them.
    if (count > 0) {
        for (u32 c = 0; c < pi[0].numcomps; ++c)
            delete[] pi[0].comps[c].resolutions;
        delete[] pi[0].comps;
        delete[] pi[0].include;
    }
    delete[] pi;
}
