/*
 * Decodes the packets of one tile: J2KDecodePackets takes each packet position from the iterators
 * and has its header, then its body, read at the current place in the data. The header reader
 * leaves the new pass counts and lengths in the code-blocks and their segments, and the body
 * reader consumes them, so both must walk bands, code-blocks and segments in the same order. Tag
 * trees, segment counts and Lblock values carry over from layer to layer of a precinct and restart
 * at layer 0. The bit reader and the tag-tree decoder at the end serve the headers only.
 */
#include "j2ktier2.h"

#include "base/byteorder.h"

namespace {

bool Refuse(J2KTier2Context* ctx, i32 code, const char* text)
{
    if (ctx->refusal)
        ctx->refusal->Set(code, text);
    return false;
}

// The header and the body reader both skip bands by this test, which keeps them in step.
bool BandEmpty(const J2KBand* b)
{
    return b->x0 >= b->x1 || b->y0 >= b->y1;
}

// The number of new coding passes (T.800 Table B.4).
u32 ReadPassCount(J2KBitReader* r)
{
    if (!J2KBitRead(r, 1))
        return 1;
    if (!J2KBitRead(r, 1))
        return 2;
    u32 n = J2KBitRead(r, 2);
    if (n != 3)
        return 3 + n;
    // The code words grow with the count: 0 gives 1, 10 gives 2, 11 and two bits give 3 to 5, 1111
    // and five bits give 6 to 36, and nine ones and seven bits give 37 to 164.
    n = J2KBitRead(r, 5);
    if (n != 31)
        return 6 + n;
    return 37 + J2KBitRead(r, 7);
}

// Rounds down, and gives 0 for both 0 and 1; 5 gives 2.
u32 FloorLog2(u32 v)
{
    u32 l = 0;
    while (v > 1) {
        v >>= 1;
        ++l;
    }
    return l;
}

// The first segment of a code-block that takes new passes: segment 0 when
// it has none, else its last one, or the next when that one is full.
u32 FirstNewSegment(J2KCodeBlock* cblk)
{
    if (cblk->numSegments == 0)
        return 0;
    // Only looks: numSegments is left alone here, and TakeFirstSegment makes the same choice again
    // when the body is read and then counts the segment.
    u32 s = cblk->numSegments - 1;
    return cblk->segments[s].passes == cblk->segments[s].maxPasses ? s + 1 : s;
}

bool ReadPacketHeader(J2KTier2Context* ctx, J2KTile* tile, J2KTileCodingParams* tcp, J2KPacketIterator* pi,
                      bool* bodyPresent, const u8* data, i64* headerBytes, i64 length)
{
    J2KTileComponent* tc = &tile->comps[pi->compno];
    J2KResolution* res = &tc->resolutions[pi->resno];
    const J2KComponentCodingParams* tccp = &tcp->tccps[pi->compno];
    *bodyPresent = false;
    // Layer 0 starts a precinct afresh. A segment count of 0 also marks a code-block as not yet
    // included, which decides below between the tag tree and a single bit.
    if (pi->layno == 0) {
        for (u32 b = 0; b < res->numbands; ++b) {
            J2KBand* band = &res->bands[b];
            if (BandEmpty(band) || pi->precno >= band->precincts.count)
                continue;
            J2KPrecinct* prc = &band->precincts.data[pi->precno];
            J2KTagTreeReset(&prc->incltree);
            J2KTagTreeReset(&prc->imsbtree);
            for (i64 j = 0; j < prc->cblks.count; ++j) {
                prc->cblks.data[j].numSegments = 0;
                prc->cblks.data[j].segmentsInUse = 0;
                prc->cblks.data[j].totalPasses = 0;
            }
        }
    }
    const u8* c = data;
    const u8* end = data + length;
    // The SOP marker segment is optional even when the style announces it, so it is skipped only
    // where its code stands. It takes six bytes, or what is left when the data ends sooner.
    if ((tcp->csty & kJ2kCodingSOP) && end - c >= 2 && c[0] == 0xFF && c[1] == 0x91)
        c += end - c >= 6 ? 6 : end - c;
    const u8* hd;
    i64 hlen;
    // With packed headers the header bits come from the tile's PPT data, continuing at
    // pptPosition, while c stays in the packet data where the body follows.
    bool ppt = (tcp->flags & kJ2kTileHasPPT) != 0;
    if (ppt) {
        i64 at = tcp->pptPosition;
        hd = tcp->ppt.data + at;
        hlen = tcp->ppt.count > at ? tcp->ppt.count - at : 0;
    } else {
        hd = c;
        hlen = end - c;
    }
    J2KBitReader bio;
    J2KBitInit(&bio, hd, hlen);
    bool present = J2KBitRead(&bio, 1) != 0;
    // An empty packet is just this 0 bit and its alignment. The code-blocks are not touched, and
    // bodyPresent stays false so that no body is read.
    if (!present) {
        if (!J2KBitInAlign(&bio))
            return Refuse(ctx, kJ2kBadPacket, "a packet header ends inside a stuffed byte");
    } else {
        for (u32 b = 0; b < res->numbands; ++b) {
            J2KBand* band = &res->bands[b];
            if (BandEmpty(band) || pi->precno >= band->precincts.count)
                continue;
            J2KPrecinct* prc = &band->precincts.data[pi->precno];
            for (u32 j = 0; j < prc->cblks.count; ++j) {
                J2KCodeBlock* cblk = &prc->cblks.data[j];
                bool included;
                // Until its first inclusion a code-block is coded in the tag tree, whose leaf is
                // the layer it first appears in: a value below layno + 1 means now. Afterwards one
                // bit per packet tells.
                if (cblk->numSegments == 0)
                    included = J2KTagTreeDecode(&prc->incltree, &bio, j, (i32)pi->layno + 1);
                else
                    included = J2KBitRead(&bio, 1) != 0;
                if (!included) {
                    // Cleared because the body reader takes any nonzero count as data to consume.
                    cblk->newPasses = 0;
                    continue;
                }
                if (cblk->numSegments == 0) {
                    // The zero bit-planes: the first threshold at which the
                    // leaf's value is known; never more than the band has.
                    i32 j2 = 0;
                    for (;; ++j2) {
                        // Also what ends the search on exhausted data, where the reader supplies
                        // zero bits and the leaf's value would never become known.
                        if (j2 > band->numbps + 1)
                            return Refuse(ctx, kJ2kBadPacket,
                                          "a code-block with more zero bit-planes than its band has");
                        if (J2KTagTreeDecode(&prc->imsbtree, &bio, j, j2))
                            break;
                    }
                    // The loop stops one above the leaf's value, hence the + 1. With 9 bit-planes
                    // in the band and 2 of them zero, it stops at 3 and leaves 9 + 1 - 3 = 7.
                    cblk->numbps = (u32)(band->numbps + 1 - j2);
                    cblk->lblock = 3;
                }
                u32 passes = ReadPassCount(&bio);
                // Each 1 bit widens the length fields by one bit, for this packet and the later
                // ones of the code-block; a 0 bit ends the run.
                while (J2KBitRead(&bio, 1)) {
                    if (++cblk->lblock > 32)
                        return Refuse(ctx, kJ2kBadPacket, "a packet header announces lengths beyond 32 bits");
                }
                // T.800 counts at most 3 passes a bit-plane, less two for the
                // first, which also bounds the segments.
                i64 most = 3 * ((i64)cblk->numbps + tccp->roishift) - 2;
                // With 7 bit-planes and no region-of-interest shift the limit is 3 x 7 - 2 = 19
                // passes. With none it is -2, so every pass is refused; the signed 64-bit
                // arithmetic is needed for that.
                if ((i64)cblk->totalPasses + passes > most)
                    return Refuse(ctx, kJ2kBadPacket, "a code-block with more coding passes than its bit-planes allow");
                cblk->totalPasses += passes;
                cblk->newPasses = passes;
                u32 segno = FirstNewSegment(cblk);
                // A segment past the counted ones may hold values of an earlier use, so it is set
                // up anew. One that still has room keeps its totals.
                if (segno >= cblk->numSegments && !J2KInitSegment(cblk, segno, tccp->cblksty, cblk->numSegments == 0))
                    return Refuse(ctx, kJ2kNoMemory, "no memory for a code-block's segments");
                u32 left = passes;
                // The passes are dealt out to segments, each filled up to its maximum before the
                // next opens, and each segment has its own length field. The segment pointer is
                // fetched anew each round because J2KInitSegment may move the array.
                for (;;) {
                    J2KSegment* seg = &cblk->segments[segno];
                    u32 room = seg->maxPasses - seg->passes;
                    seg->newPasses = left < room ? left : room;
                    // The field widens with the number of passes it covers: Lblock 3 and 5 passes
                    // give 3 + 2 = 5 bits.
                    u32 bits = cblk->lblock + FloorLog2(seg->newPasses);
                    if (bits > 32)
                        return Refuse(ctx, kJ2kBadPacket, "a packet header announces lengths beyond 32 bits");
                    seg->newLength = J2KBitRead(&bio, (i32)bits);
                    left -= seg->newPasses;
                    if (left == 0)
                        break;
                    ++segno;
                    if (!J2KInitSegment(cblk, segno, tccp->cblksty, false))
                        return Refuse(ctx, kJ2kNoMemory, "no memory for a code-block's segments");
                }
            }
        }
        if (!J2KBitInAlign(&bio))
            return Refuse(ctx, kJ2kBadPacket, "a packet header ends inside a stuffed byte");
        *bodyPresent = true;
    }
    i64 used = J2KBitBytesUsed(&bio);
    // The EPH marker follows the header bits, so it is looked for in the stream they came from,
    // packed or not, and only after alignment.
    if ((tcp->csty & kJ2kCodingEPH) && hlen - used >= 2 && hd[used] == 0xFF && hd[used + 1] == 0x92)
        used += 2;
    if (ppt) {
        // Packed header bytes are charged to the PPT position. The packet data then only gave up
        // its SOP segment, if there was one.
        tcp->pptPosition += (u32)used;
        *headerBytes = c - data;
    } else {
        *headerBytes = (c - data) + used;
    }
    return true;
}

// The segment that takes a code-block's next passes in the body, counted
// in the code-block's segments.
u32 TakeFirstSegment(J2KCodeBlock* cblk)
{
    // The first contribution restarts the byte count but keeps the buffer, so an already allocated
    // one is filled again.
    if (cblk->numSegments == 0) {
        cblk->numSegments = 1;
        cblk->dataLength = 0;
        return 0;
    }
    u32 s = cblk->numSegments - 1;
    if (cblk->segments[s].passes == cblk->segments[s].maxPasses) {
        ++cblk->numSegments;
        return s + 1;
    }
    return s;
}

// Room for n bytes in a code-block's buffer (n at most 8192), made at its
// first contribution (even an empty one) and grown by doubling, so that a
// tile's code-blocks hold about what their data needs.
bool GrowCodeBlockData(J2KCodeBlock* cblk, u32 n)
{
    if (cblk->data && n <= cblk->dataCapacity)
        return true;
    u32 cap = cblk->dataCapacity ? cblk->dataCapacity * 2 : 256;
    while (cap < n)
        cap *= 2;
    // The caller has refused totals above this limit, so the clamp cannot drop below n. From a
    // capacity of 256, a need of 700 goes by way of 512 to 1024.
    if (cap > kJ2kCodeBlockBytes)
        cap = kJ2kCodeBlockBytes;
    u8* block = J2KNewZeroed<u8>(cap);
    if (!block)
        return false;
    if (cblk->data)
        memcpy(block, cblk->data, cblk->dataLength);
    delete[] cblk->data;
    cblk->data = block;
    cblk->dataCapacity = cap;
    return true;
}

// Needs the counts and lengths that ReadPacketHeader left for this very packet. Without copy it
// keeps the same pass and segment counts, so that later headers are still read correctly, but
// stores no bytes.
bool ReadPacketData(J2KTier2Context* ctx, J2KTile* tile, J2KPacketIterator* pi, const u8* data, i64* bytesRead,
                    i64 length, bool copy)
{
    J2KResolution* res = &tile->comps[pi->compno].resolutions[pi->resno];
    const u8* c = data;
    i64 left = length;
    for (u32 b = 0; b < res->numbands; ++b) {
        J2KBand* band = &res->bands[b];
        if (BandEmpty(band) || pi->precno >= band->precincts.count)
            continue;
        J2KPrecinct* prc = &band->precincts.data[pi->precno];
        for (i64 j = 0; j < prc->cblks.count; ++j) {
            J2KCodeBlock* cblk = &prc->cblks.data[j];
            if (!cblk->newPasses)
                continue;
            u32 segno = TakeFirstSegment(cblk);
            for (;;) {
                J2KSegment* seg = &cblk->segments[segno];
                // Checked before copying and before skipping alike, so c stays within the packet
                // data.
                if ((i64)seg->newLength > left)
                    return Refuse(ctx, kJ2kBadPacket, "a packet body runs past the tile's data");
                if (copy) {
                    if ((u64)cblk->dataLength + seg->newLength > kJ2kCodeBlockBytes)
                        return Refuse(ctx, kJ2kBadPacket, "a code-block holds more than 8192 bytes");
                    if (!GrowCodeBlockData(cblk, cblk->dataLength + seg->newLength))
                        return Refuse(ctx, kJ2kNoMemory, "no memory for a code-block");
                    memcpy(cblk->data + cblk->dataLength, c, seg->newLength);
                    if (seg->passes == 0) {
                        // The address of the buffer pointer is kept, not the buffer, because
                        // GrowCodeBlockData may replace the buffer later. The segment's bytes lie
                        // in one run from dataIndex, as segments are filled one after the other.
                        seg->data = &cblk->data;
                        seg->dataIndex = cblk->dataLength;
                    }
                    // Counts only passes whose bytes were stored, while seg->passes below counts
                    // skipped ones too, as the header logic needs.
                    seg->decodablePasses += seg->newPasses;
                    seg->length += seg->newLength;
                    cblk->dataLength += seg->newLength;
                }
                seg->passes += seg->newPasses;
                c += seg->newLength;
                left -= seg->newLength;
                cblk->newPasses -= seg->newPasses;
                if (cblk->newPasses == 0)
                    break;
                // Passes remain, so the header has already set up the following segment; here it
                // only becomes counted.
                ++segno;
                ++cblk->numSegments;
            }
            if (copy)
                cblk->segmentsInUse = cblk->numSegments;
        }
    }
    *bytesRead = c - data;
    return true;
}

bool ReadPacket(J2KTier2Context* ctx, J2KTile* tile, J2KTileCodingParams* tcp, J2KPacketIterator* pi, const u8* data,
                i64* bytesRead, i64 length, bool copy)
{
    bool body;
    i64 header = 0, bodyBytes = 0;
    if (!ReadPacketHeader(ctx, tile, tcp, pi, &body, data, &header, length))
        return false;
    if (body && !ReadPacketData(ctx, tile, pi, data + header, &bodyBytes, length - header, copy))
        return false;
    *bytesRead = header + bodyBytes;
    return true;
}

} // namespace

void J2KBitInit(J2KBitReader* r, const u8* data, i64 length)
{
    // The zero byte makes the first refill take all eight bits, as nothing before it was 0xFF. A
    // negative length is read as an empty stream.
    r->start = data;
    r->end = data + (length > 0 ? length : 0);
    r->pos = data;
    r->byte = 0;
    r->bits = 0;
}

u32 J2KBitRead(J2KBitReader* r, i32 count)
{
    u32 v = 0;
    for (i32 i = 0; i < count; ++i) {
        if (r->bits == 0) {
            // A byte after 0xFF carries a stuffed top bit; starting with 7 bits left passes over
            // it. The result holds 32 bits, so count must not exceed that.
            bool stuffed = r->byte == 0xFF;
            r->byte = r->pos < r->end ? *r->pos++ : 0;
            r->bits = stuffed ? 7 : 8;
        }
        --r->bits;
        v = (v << 1) | ((r->byte >> r->bits) & 1);
    }
    return v;
}

bool J2KBitInAlign(J2KBitReader* r)
{
    r->bits = 0;
    if (r->byte == 0xFF) {
        if (r->pos >= r->end)
            return false;
        ++r->pos;
        // Forgets the 0xFF, so that a second alignment would not skip another byte.
        r->byte = 0;
    }
    return true;
}

i64 J2KBitBytesUsed(const J2KBitReader* r)
{
    // Counts a partly read byte as used, so the figure is the header's size only once the reader
    // is aligned.
    return r->pos - r->start;
}

// Walks from the root down to the leaf. No node's value is below its parent's, so the lower bound
// reached in one node is where the next starts. Bounds and values stay in the nodes, so later
// calls read only the bits that are still open.
bool J2KTagTreeDecode(J2KTagTree* tree, J2KBitReader* r, u32 leaf, i32 threshold)
{
    if (leaf >= tree->nodeCount)
        return false;
    // The path from the leaf up to the root (at most 33 levels).
    J2KTagTreeNode* path[40];
    u32 n = 0;
    for (J2KTagTreeNode* node = &tree->nodes.data[leaf]; node && n < 40; node = node->parent)
        path[n++] = node;
    i32 low = 0;
    while (n > 0) {
        J2KTagTreeNode* node = path[--n];
        if (low > node->low)
            node->low = low;
        else
            low = node->low;
        // A 0 bit raises the bound by one, a 1 bit fixes the value at it. For a lone node of value
        // 2 and threshold 3 the bits 0, 0, 1 are read; threshold 2 would stop after two zeros,
        // undecided.
        while (low < threshold && low < node->value) {
            if (J2KBitRead(r, 1))
                node->value = low;
            else
                ++low;
        }
        node->low = low;
    }
    return path[0]->value < threshold;
}

bool J2KInitSegment(J2KCodeBlock* cblk, u32 segno, u32 cblksty, bool first)
{
    // The array grows with its contents copied, which invalidates pointers to segments taken
    // before the call.
    if (segno + 1 > cblk->segmentCapacity) {
        u32 cap = cblk->segmentCapacity + kJ2kSegmentGrowth;
        if (cap < segno + 1)
            cap = segno + 1;
        J2KSegment* block = J2KNewZeroed<J2KSegment>(cap);
        if (!block)
            return false;
        if (cblk->segments)
            memcpy(block, cblk->segments, (size_t)cblk->segmentCapacity * sizeof(J2KSegment));
        delete[] cblk->segments;
        cblk->segments = block;
        cblk->segmentCapacity = cap;
    }
    J2KSegment* seg = &cblk->segments[segno];
    *seg = {};
    if (cblksty & kJ2kBlockTermAll) {
        seg->maxPasses = 1;
    } else if (!(cblksty & kJ2kBlockBypass)) {
        seg->maxPasses = 109;
    } else if (first || segno == 0) {
        // With bypass the maxima run 10, 2, 1, 2, 1 and so on: ten arithmetic passes first, then
        // two raw passes and one arithmetic cleanup pass in turn. The previous segment's maximum
        // tells which is due.
        seg->maxPasses = 10;
    } else {
        u32 prev = cblk->segments[segno - 1].maxPasses;
        seg->maxPasses = (prev == 1 || prev == 10) ? 2 : 1;
    }
    return true;
}

bool J2KDecodePackets(J2KTier2Context* ctx, u32 tileno, J2KTile* tile, const u8* data, i64* bytesRead, i64 length)
{
    *bytesRead = 0;
    J2KTileCodingParams* tcp = &ctx->cp->tcps[tileno];
    u32 count = 0;
    J2KPacketIterator* pis = J2KPacketIteratorsCreate(ctx->image, ctx->cp, tileno, &count, ctx->refusal);
    if (!pis)
        return false;
    u8* untouched = J2KNewZeroed<u8>(tile->numcomps ? tile->numcomps : 1);
    if (!untouched) {
        J2KPacketIteratorsFree(pis, count);
        return Refuse(ctx, kJ2kNoMemory, "no memory for the packets");
    }
    const u8* c = data;
    i64 left = length;
    bool ok = true;
    for (u32 i = 0; i < count && ok; ++i) {
        J2KPacketIterator* pi = &pis[i];
        // Set anew for each progression; an entry falls to 0 at the component's first packet that
        // is decoded rather than skipped.
        memset(untouched, 1, tile->numcomps);
        while (ok && J2KPacketIteratorNext(pi)) {
            J2KTileComponent* tc = &tile->comps[pi->compno];
            J2KImageComponent* ic = &ctx->image->comps[pi->compno];
            i64 n = 0;
            if (pi->layno < tcp->numLayersToDecode && pi->resno < tc->resolutionsToDecode) {
                untouched[pi->compno] = 0;
                ok = ReadPacket(ctx, tile, tcp, pi, c, &n, left, true);
                if (ic->resnoDecoded < pi->resno)
                    ic->resnoDecoded = pi->resno;
            } else {
                // A skipped packet must still be parsed, since only its header tells where the
                // next packet begins.
                ok = ReadPacket(ctx, tile, tcp, pi, c, &n, left, false);
            }
            if (!ok)
                break;
            // Applies when this progression has only skipped packets of the component so far and
            // no resolution above 0 is recorded: its highest wanted resolution is then taken as
            // the decoded one.
            if (untouched[pi->compno] && ic->resnoDecoded == 0)
                ic->resnoDecoded = tc->resolutionsToDecode - 1;
            c += n;
            left -= n;
            if (ctx->observer)
                ctx->observer->OnPacket(tileno, pi->layno, pi->resno, pi->compno, pi->precno, n);
        }
    }
    // Reached on success and failure alike. After a failure, bytesRead covers the packets
    // completed before the refused one.
    delete[] untouched;
    J2KPacketIteratorsFree(pis, count);
    *bytesRead = c - data;
    return ok;
}

bool J2KTier2DecodeTile(J2KTileDecoder* td, const u8* data, i64* bytesRead, i64 length)
{
    // The context only borrows from the tile decoder, whose tile must already be laid out by
    // J2KTileInit for this tile number.
    J2KTier2Context ctx = {td->image, td->cp, td->refusal, td->observer};
    return J2KDecodePackets(&ctx, td->tileno, td->tile, data, bytesRead, length);
}
