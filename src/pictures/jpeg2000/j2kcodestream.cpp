/*
 * Walks a JPEG 2000 codestream marker by marker, gathers coding parameters and packed tile bytes
 * in a J2KDecoder, and prepares one tile at a time for the tile decoder. J2KReadMainHeader comes
 * first, then J2KSetupTileParams and, if wanted, J2KSetDecodeArea; after that J2KReadTileHeader
 * and J2KEndTile alternate until no tile is reported ready. The bits in d->state enforce this
 * order and also decide, through the marker table, which segments are accepted. Main header values
 * form defaults that a tile copies when its first tile-part arrives. Failures are recorded in
 * d->refusal and returned as false. The image and parameter release functions at the end own the
 * cleanup.
 */
#include "j2kcodestream.h"

#include "j2kdecoder.h"
#include "j2kmarkers.h"
#include "j2ktile.h"

#include "base/byteorder.h"

// J2KReadTilePartData calls this with the tile, the part index, the announced number of parts and
// the bytes really read; this body ignores them.
void cJ2KObserver::OnTilePart(u32, u32, u32, i64) {}
void cJ2KObserver::OnPacket(u32, u32, u32, u32, u32, i64) {}
void cJ2KObserver::OnBox(u32, i64, i64, u32) {}

namespace {

// A mask for the table's states field: a segment is accepted when d->state shares a bit with its
// row.
const u32 kMainOrTile = kJ2kStateMainHeader | kJ2kStateTilePartHeader;

// The marker table; the row of code 0 closes it and stands for every
// marker not listed.
const J2KMarkerHandler kMarkerTable[] = {
    {kJ2kMarkerSOT, kJ2kStateSOT | kJ2kStateMainHeader, J2KReadSOT},
    {kJ2kMarkerCOD, kMainOrTile, J2KReadCOD},
    {kJ2kMarkerCOC, kMainOrTile, J2KReadCOC},
    {kJ2kMarkerRGN, kMainOrTile, J2KReadRGN},
    {kJ2kMarkerQCD, kMainOrTile, J2KReadQCD},
    {kJ2kMarkerQCC, kMainOrTile, J2KReadQCC},
    {kJ2kMarkerPOC, kMainOrTile, J2KReadPOC},
    {kJ2kMarkerSIZ, kJ2kStateSIZ, J2KReadSIZ},
    {kJ2kMarkerTLM, kJ2kStateMainHeader, J2KReadTLM},
    {kJ2kMarkerPLM, kJ2kStateMainHeader, J2KReadPLM},
    {kJ2kMarkerPLT, kJ2kStateTilePartHeader, J2KReadPLT},
    {kJ2kMarkerPPM, kJ2kStateMainHeader, J2KReadPPM},
    {kJ2kMarkerPPT, kJ2kStateTilePartHeader, J2KReadPPT},
    {kJ2kMarkerSOP, 0, 0},
    {kJ2kMarkerCRG, kJ2kStateMainHeader, J2KReadCRG},
    {kJ2kMarkerCOM, kMainOrTile, J2KReadCOM},
    {kJ2kMarkerMCT, kMainOrTile, J2KReadMCT},
    {kJ2kMarkerCBD, kJ2kStateMainHeader, J2KReadCBD},
    {kJ2kMarkerMCC, kMainOrTile, J2KReadMCC},
    {kJ2kMarkerMCO, kMainOrTile, J2KReadMCO},
    {kJ2kMarkerEPC, kMainOrTile, J2KAcceptMarker},
    {kJ2kMarkerEPB, kMainOrTile, J2KAcceptMarker},
    {kJ2kMarkerESD, kMainOrTile, J2KAcceptMarker},
    {kJ2kMarkerRED, kMainOrTile, J2KAcceptMarker},
    {0, kMainOrTile, 0},
};

// Both bytes must be there; on a short stream the caller's code keeps its former value.
bool ReadMarkerCode(cMemBufferedIO* s, u32* code)
{
    u8 b[2];
    if (!s->ReadExact(b, 2))
        return false;
    *code = LoadBE16(b);
    return true;
}

// Makes the marker segment buffer hold at least n bytes.
bool GrowSegmentBuffer(J2KDecoder* d, u32 n)
{
    // A segment of length 2 has n = 0 and needs no block, so a handler may be given a null pointer
    // together with length 0.
    if ((i64)n <= d->segmentCapacity)
        return true;
    // The old block stays in place until the new one exists, so a failed allocation leaves the
    // buffer usable at its old capacity.
    u8* block = new (std::nothrow) u8[n];
    if (!block)
        return false;
    if (d->segment && d->segmentCapacity > 0)
        memcpy(block, d->segment, (size_t)d->segmentCapacity);
    delete[] d->segment;
    d->segment = block;
    d->segmentCapacity = n;
    return true;
}

// Reads the L - 2 bytes of a segment into the buffer.
bool ReadSegment(J2KDecoder* d, cMemBufferedIO* s, u32 n)
{
    if (!GrowSegmentBuffer(d, n))
        return J2KRefuse(d, kJ2kNoMemory, "no memory for a marker segment");
    if (n && !s->ReadExact(d->segment, n))
        return J2KRefuse(d, kJ2kCut, "the codestream ends inside a marker segment");
    return true;
}

// Bytes per packed sample of a precision.
i64 PackedWidth(u32 prec)
{
    // Precisions up to 8 take 1 byte and 9 to 16 take 2, so 12-bit samples take 2; everything
    // above takes 4.
    return prec <= 8 ? 1 : prec <= 16 ? 2 : 4;
}

// Copies one tile's MCT and MCC records and its decoding matrix from the
// defaults.
bool CopyMctRecords(const J2KTileCodingParams* src, J2KTileCodingParams* dst, u32 numcomps)
{
    // The caller has just copied the whole struct, so these fields still point at the defaults'
    // blocks. They are emptied before any step can fail; otherwise releasing this tile would free
    // memory that the defaults own.
    dst->mctRecords = {};
    dst->mccRecords = {};
    dst->mctDecodingMatrix = 0;
    if (src->mctDecodingMatrix) {
        // The matrix is square, one row and one column per component: 3 components give 9 floats.
        i64 n = (i64)numcomps * numcomps;
        dst->mctDecodingMatrix = J2KNewZeroed<float>(n);
        if (!dst->mctDecodingMatrix)
            return false;
        memcpy(dst->mctDecodingMatrix, src->mctDecodingMatrix, (size_t)n * sizeof(float));
    }
    if (src->mctRecords.capacity > 0) {
        // The capacity is matched as well as the count. Slots past the count come zeroed, which
        // J2KTileParamsRelease relies on, because it frees the data pointer of each slot up to the
        // capacity.
        if (!dst->mctRecords.Resize(src->mctRecords.count) || !dst->mctRecords.Reserve(src->mctRecords.capacity))
            return false;
        for (i64 i = 0; i < src->mctRecords.count; ++i) {
            const J2KMctRecord& r = src->mctRecords.data[i];
            J2KMctRecord& o = dst->mctRecords.data[i];
            o = r;
            // The pointer is cleared before allocating, so that a failure never leaves two records
            // owning the same bytes.
            o.data = 0;
            if (r.data && r.length) {
                o.data = J2KNewZeroed<u8>(r.length);
                if (!o.data) {
                    o.length = 0;
                    return false;
                }
                memcpy(o.data, r.data, r.length);
            }
        }
    }
    if (src->mccRecords.capacity > 0) {
        if (!dst->mccRecords.Resize(src->mccRecords.count) || !dst->mccRecords.Reserve(src->mccRecords.capacity))
            return false;
        for (i64 i = 0; i < src->mccRecords.count; ++i)
            dst->mccRecords.data[i] = src->mccRecords.data[i];
    }
    return true;
}

// A tile's parameters begin as a copy of the main header's defaults, made
// when its first tile-part arrives: tiles without data in the file take no
// copy, so a few bytes that declare thousands of tiles of many components
// cost no more than the tiles they hold.
bool SetUpTileFromDefaults(J2KDecoder* d, J2KTileCodingParams* tcp)
{
    const J2KTileCodingParams* def = &d->defaultTcp;
    const u32 nc = d->header ? d->header->numcomps : 0;
    // Whatever the tile held before is freed first, since the struct assignment below overwrites
    // its pointers.
    J2KTileParamsRelease(tcp);
    // At least one record is made even for zero components, because a non-null tccps is the sign
    // that the tile has its own copy; J2KScope and J2KReadSOT test it.
    J2KComponentCodingParams* tccps = J2KNewZeroed<J2KComponentCodingParams>(nc ? nc : 1);
    if (!tccps)
        return J2KRefuse(d, kJ2kNoMemory, "no memory for the tiles' parameters");
    *tcp = *def;
    // The assignment above also copied the defaults' pointers. Each owned one has to be replaced
    // or reset, not freed, before this function returns, or the tile and the defaults would
    // release the same block.
    tcp->tccps = tccps;
    tcp->ppt = {};
    tcp->pptPosition = 0;
    tcp->data = {};
    // The packet headers were not copied, so the flag that announces them must go too.
    tcp->flags &= (u8)~kJ2kTileHasPPT;
    // The result is kept until the component parameters are filled in, so tccps holds the default
    // values even when the MCT copy ran out of memory.
    const bool copied = CopyMctRecords(def, tcp, nc);
    memcpy(tccps, def->tccps, (size_t)nc * sizeof(J2KComponentCodingParams));
    return copied || J2KRefuse(d, kJ2kNoMemory, "no memory for the tiles' parameters");
}

} // namespace

// Chooses by state which parameters are in force: the current tile's inside a tile-part header,
// the defaults everywhere else.
J2KTileCodingParams* J2KScope(J2KDecoder* d)
{
    if (d->state == kJ2kStateTilePartHeader && d->cp.tcps) {
        // The current tile's parameters exist once its tile-part began
        // (J2KReadSOT); without memory for them the defaults stay in use
        // and the refusal says why.
        J2KTileCodingParams* tcp = &d->cp.tcps[d->currentTile];
        if (tcp->tccps || SetUpTileFromDefaults(d, tcp))
            return tcp;
    }
    return &d->defaultTcp;
}

// Linear search that never gives null: an unlisted marker ends at the closing row, whose handler
// is null. J2KReadMainHeader skips the segment of such a marker, while J2KReadTileHeader refuses
// it.
const J2KMarkerHandler* J2KFindMarker(u32 marker)
{
    const J2KMarkerHandler* row = kMarkerTable;
    while (row->marker && row->marker != marker)
        ++row;
    return row;
}

// Callers return this result as their own failure, so refusal.Set has to yield false.
bool J2KRefuse(J2KDecoder* d, i32 code, const char* text)
{
    return d->refusal.Set(code, text);
}

// Reads SOC and then segments up to the first SOT code. That code is consumed but its segment is
// not; J2KReadTileHeader continues there, taking the marker from state kJ2kStateSOT.
bool J2KReadMainHeader(J2KDecoder* d, cMemBufferedIO* s)
{
    if (!d->header) {
        d->header = J2KImageCreate();
        if (!d->header)
            return J2KRefuse(d, kJ2kNoMemory, "no memory for the image header");
    }
    d->state = kJ2kStateSOC;
    u32 code = 0;
    if (!ReadMarkerCode(s, &code))
        return J2KRefuse(d, kJ2kNotCodestream, "the stream is too short for a codestream");
    if (code != kJ2kMarkerSOC)
        return J2KRefuse(d, kJ2kNotCodestream, "the codestream does not start with SOC");
    // Among the table's rows, just SIZ allows this state, so any other segment that has a handler
    // is refused until SIZ has been read.
    d->state = kJ2kStateSIZ;
    if (!ReadMarkerCode(s, &code))
        return J2KRefuse(d, kJ2kCut, "the codestream ends inside the main header");
    while (code != kJ2kMarkerSOT) {
        if (code < 0xFF00)
            return J2KRefuse(d, kJ2kBadMarker, "a marker code below 0xFF00 in the main header");
        const J2KMarkerHandler* row = J2KFindMarker(code);
        u8 lb[2];
        if (!s->ReadExact(lb, 2))
            return J2KRefuse(d, kJ2kCut, "the codestream ends inside the main header");
        // The length counts its own two bytes but not the marker, so the payload is length - 2; a
        // value below 2 would make that subtraction wrap.
        u32 length = LoadBE16(lb);
        if (length < 2)
            return J2KRefuse(d, kJ2kBadSegment, "a marker segment length below 2");
        // Segments without a handler, unknown markers included, are stepped over with a seek and
        // not checked against the state.
        if (row->marker && row->handler) {
            if (!(d->state & row->states))
                return J2KRefuse(d, kJ2kMarkerOutOfPlace, "a marker segment where the main header does not allow it");
            if (!ReadSegment(d, s, length - 2))
                return false;
            if (!row->handler(d, d->segment, length - 2)) {
                // A handler may have given a more exact reason already; the general one is set
                // only when there is none.
                if (!d->refusal.Refused())
                    J2KRefuse(d, kJ2kBadSegment, "a marker segment of the main header is damaged");
                return false;
            }
        } else if (!s->Seek(s->position + length - 2)) {
            return J2KRefuse(d, kJ2kCut, "the codestream ends inside the main header");
        }
        if (!ReadMarkerCode(s, &code))
            return J2KRefuse(d, kJ2kCut, "the codestream ends inside the main header");
    }
    // A tile cannot be laid out without the image, its coding style and
    // its quantisation.
    if (d->state != kJ2kStateMainHeader)
        return J2KRefuse(d, kJ2kBadSIZ, "the main header has no SIZ segment");
    if (!d->seenCOD)
        return J2KRefuse(d, kJ2kBadCOD, "the main header has no COD segment");
    if (!d->seenQCD)
        return J2KRefuse(d, kJ2kBadQCD, "the main header has no QCD segment");
    // The SOT code has been read, which is what this state promises to J2KReadTileHeader and what
    // J2KSetDecodeArea requires.
    d->state = kJ2kStateSOT;
    return true;
}

// Starts a tile-part: selects its tile, gives the tile its parameters if it has none yet, works
// out how many bytes are left, and flags the last, surplus or unwanted parts for J2KReadTileHeader
// to act on.
bool J2KReadSOT(J2KDecoder* d, const u8* data, u32 length)
{
    if (length != 8)
        return J2KRefuse(d, kJ2kBadSOT, "an SOT segment is not 8 bytes long");
    u32 isot = LoadBE16(data);
    u32 psot = LoadBE32(data + 2);
    u32 tpsot = data[6];
    u32 tnsot = data[7];
    // The product is taken in 64 bits so that a large grid cannot wrap and reject or admit the
    // wrong index.
    if ((u64)isot >= (u64)d->cp.tw * d->cp.th || !d->cp.tcps)
        return J2KRefuse(d, kJ2kBadSOT, "a tile-part names a tile beyond the tile grid");
    d->currentTile = isot;
    J2KTileCodingParams* tcp = &d->cp.tcps[isot];
    if (!tcp->tccps && !SetUpTileFromDefaults(d, tcp))
        return false;
    // A length of 0 means that the tile-part runs to the end of the codestream. Otherwise 12 bytes
    // cover the SOT marker and segment and 2 more the SOD marker, so 14 is the least; exactly 12
    // is let through as well, while 13 is refused.
    if (psot == 0)
        d->lastTilePartToEnd = 1;
    else if (psot < 14 && psot != 12)
        return J2KRefuse(d, kJ2kBadSOT, "a tile-part is shorter than its SOT segment");
    if (tnsot != 0 && tcp->numTileParts != 0 && tpsot >= tcp->numTileParts) {
        // A tile-part beyond the count the tile announced ends decoding.
        d->lastTilePartToEnd = 1;
        d->stop = 1;
        // With 4 parts announced earlier, valid indices are 0 to 3. Index 4 ends decoding quietly,
        // index 5 with a refusal.
        if (tpsot == tcp->numTileParts)
            return true;
        return J2KRefuse(d, kJ2kBadSOT, "a tile-part index beyond the tile's announced count");
    }
    // Stored after the test above, which must compare with the count from earlier tile-parts. Zero
    // means that the count is not given here, so an earlier one stays.
    if (tnsot != 0)
        tcp->numTileParts = tnsot;
    // Indices start at 0: of 3 parts, the one with index 2 completes the tile.
    if (tcp->numTileParts != 0 && tcp->numTileParts == tpsot + 1)
        d->lastTilePartRead = 1;
    // From here on this counts the bytes after the SOT segment; the header loop takes each further
    // segment off it.
    d->tilePartRemaining = d->lastTilePartToEnd ? 0 : psot - kJ2kSotSegmentBytes;
    d->state = kJ2kStateTilePartHeader;
    // Tiles are numbered row by row: in a grid 3 wide, tile 7 is column 1 of row 2. The end bounds
    // tested below are exclusive.
    u32 col = isot % d->cp.tw;
    u32 row = isot / d->cp.tw;
    if (col < d->startTileX || col >= d->endTileX || row < d->startTileY || row >= d->endTileY)
        d->skipTile = 1;
    // Tools watching the codestream learn of each tile-part when its data
    // has been read; keep what they are told.
    d->sotPart = tpsot;
    d->sotParts = tnsot;
    return true;
}

// Appends the bytes after SOD to the tile's data, so the parts of one tile join up in file order.
// A stream that ends early is no failure here: what was there is kept and the state records the
// shortage.
bool J2KReadTilePartData(J2KDecoder* d, cMemBufferedIO* s)
{
    i64 size = s->GetSize();
    i64 pos = s->position;
    i64 left = size > pos ? size - pos : 0;
    i64 count;
    if (d->lastTilePartToEnd) {
        // The last two bytes are left unread for the EOC marker.
        count = left - 2;
        if (count < 0)
            count = 0;
    } else {
        count = d->tilePartRemaining;
        // The SOD marker has been read but not yet taken off the remaining count. With 88 bytes
        // left after SOT and one segment of length 10, the header loop leaves 88 - 12 = 76, so the
        // data is 74 bytes. The test keeps counts of 0 and 1 from going negative.
        if (count > 1)
            count -= 2;
    }
    // The announced count can only be read as far as the stream holds
    // bytes: no buffer grows for bytes that are not there.
    i64 want = count;
    if (count > left)
        count = left;
    J2KTileCodingParams* tcp = &d->cp.tcps[d->currentTile];
    i64 got = 0;
    if (count > 0) {
        // Keeps the sum below within half the i64 range, so it cannot overflow.
        if (count > INT64_MAX / 2 - tcp->data.count)
            return J2KRefuse(d, kJ2kTooLarge, "a tile's data exceeds the decoder's limit");
        i64 need = tcp->data.count + count;
        if (need > tcp->data.capacity) {
            // Tiles of many tile-parts grow by doubling.
            i64 c = tcp->data.capacity * 2;
            if (c < need)
                c = need;
            // If the doubled size cannot be had, the exact size is tried before giving up.
            if (!tcp->data.Reserve(c) && !tcp->data.Reserve(need))
                return J2KRefuse(d, kJ2kNoMemory, "no memory for a tile's data");
        }
        while (got < count) {
            i64 step = count - got;
            // Read takes and returns 32-bit counts, so larger parts are fetched in steps of at
            // most 2^30 bytes.
            if (step > 0x40000000)
                step = 0x40000000;
            u32 n = s->Read(tcp->data.data + tcp->data.count + got, (u32)step);
            got += n;
            if (n < (u32)step)
                break;
        }
        tcp->data.count += got;
    }
    // Compared with the announced count, not the clipped one, so a part cut off by the end of the
    // stream is marked short.
    d->state = got == want ? kJ2kStateSOT : kJ2kStateDataShort;
    if (d->observer)
        d->observer->OnTilePart(d->currentTile, d->sotPart, d->sotParts, got);
    return true;
}

// Reads tile-parts until one tile is complete or EOC is met, then readies that tile. A true result
// with info->ready still false means that there is no further tile.
bool J2KReadTileHeader(J2KDecoder* d, cMemBufferedIO* s, J2KTileHeaderInfo* info)
{
    *info = {};
    // The call before this one already consumed the marker, so it is derived from the state
    // instead of being read again.
    u32 marker;
    if (d->state == kJ2kStateEOC)
        marker = kJ2kMarkerEOC;
    else if (d->state == kJ2kStateSOT)
        marker = kJ2kMarkerSOT;
    else
        return J2KRefuse(d, kJ2kBadState, "tile-parts are read only between tile-parts");
    if (!d->cp.tcps || !d->tileDecoder)
        return J2KRefuse(d, kJ2kBadState, "tile-parts are read only after the tiles are set up");
    bool tilePending = false;
    for (;;) {
        if (d->lastTilePartRead && marker != kJ2kMarkerEOC) {
            tilePending = true;
            break;
        }
        if (marker == kJ2kMarkerEOC)
            break;
        bool skipped = false;
        while (marker != kJ2kMarkerSOD) {
            u8 lb[2];
            if (!s->ReadExact(lb, 2))
                return true; // the codestream ends: no further tile
            u32 length = LoadBE16(lb);
            if (length < 2)
                return J2KRefuse(d, kJ2kBadSegment, "a marker segment length below 2");
            // The SOT segment itself is not counted here, since the state changes only when its
            // handler runs. The comparison also guards the unsigned subtraction against wrapping.
            if (d->state == kJ2kStateTilePartHeader && !d->lastTilePartToEnd) {
                // The header must fit in the tile-part that Psot announced.
                if (2 + (u64)length > d->tilePartRemaining)
                    return J2KRefuse(d, kJ2kBadSOT, "a tile-part header is longer than its tile-part");
                d->tilePartRemaining -= 2 + length;
            }
            const J2KMarkerHandler* row = J2KFindMarker(marker);
            if (!(d->state & row->states))
                return J2KRefuse(d, kJ2kMarkerOutOfPlace,
                                 "a marker segment where a tile-part header does not allow it");
            if (!ReadSegment(d, s, length - 2))
                return false;
            if (!row->handler)
                return J2KRefuse(d, kJ2kBadMarker, "an unknown marker in a tile-part header");
            if (!row->handler(d, d->segment, length - 2)) {
                if (!d->refusal.Refused())
                    J2KRefuse(d, kJ2kBadSegment, "a marker segment of a tile-part header is damaged");
                return false;
            }
            if (d->stop)
                return true; // a tile-part beyond the announced count: the end
            // Only SOT has been read at this point, so the remaining count spans exactly the rest
            // of the tile-part, its other markers included.
            if (d->skipTile) {
                if (!s->Seek(s->position + d->tilePartRemaining))
                    return J2KRefuse(d, kJ2kCut, "the codestream ends inside a skipped tile-part");
                skipped = true;
                break;
            }
            if (!ReadMarkerCode(s, &marker))
                return J2KRefuse(d, kJ2kCut, "the codestream ends inside a tile-part header");
        }
        if (skipped) {
            d->skipTile = 0;
            // Reading SOT may have flagged this as the tile's last part; left set, the flag would
            // end the loop with a tile that has no data.
            d->lastTilePartRead = 0;
            d->state = kJ2kStateSOT;
        } else {
            if (!J2KReadTilePartData(d, s))
                return false;
            if (d->lastTilePartRead) {
                // Any value but EOC serves: the top of the loop then leaves with the tile pending,
                // before the next marker is read. J2KEndTile reads that marker.
                marker = kJ2kMarkerSOD;
                continue;
            }
        }
        if (!ReadMarkerCode(s, &marker))
            return J2KRefuse(d, kJ2kCut, "the codestream ends after a tile-part without EOC");
    }
    // At EOC there may be tiles whose last part was never recognised, for example because no count
    // was announced. They are handed out one per call in ascending order.
    if (!tilePending) {
        // The scan starts at tile 0 only once; later calls find the state already at EOC and go on
        // from the current tile.
        if (d->state != kJ2kStateEOC) {
            d->currentTile = 0;
            d->state = kJ2kStateEOC;
        }
        u32 tiles = d->cp.tw * d->cp.th;
        u32 t = d->currentTile;
        // J2KEndTile frees a tile's data, so a tile already delivered has count 0 and is passed
        // over, as are tiles that never had data.
        while (t < tiles && d->cp.tcps[t].data.count == 0)
            ++t;
        if (t >= tiles)
            return true;
        d->currentTile = t;
    }
    J2KTileDecoder* td = d->tileDecoder;
    if (!J2KTileInit(td, d->currentTile))
        return false;
    info->tileNo = d->currentTile;
    info->dataSize = J2KTileDataSize(td);
    info->x0 = td->tile->x0;
    info->y0 = td->tile->y0;
    info->x1 = td->tile->x1;
    info->y1 = td->tile->y1;
    info->numcomps = td->tile->numcomps;
    info->ready = true;
    // With this extra bit the state equals neither SOT nor EOC, so another J2KReadTileHeader is
    // refused until J2KEndTile clears it.
    d->state |= kJ2kStateTileReady;
    return true;
}

// Drops the finished tile's data and reads the marker behind it, which leaves the state that the
// next J2KReadTileHeader expects. The tile's parameters stay allocated.
bool J2KEndTile(J2KDecoder* d, cMemBufferedIO* s)
{
    if (!(d->state & kJ2kStateTileReady))
        return J2KRefuse(d, kJ2kBadState, "no tile is ready");
    J2KTileCodingParams* tcp = &d->cp.tcps[d->currentTile];
    tcp->data.Free();
    // Left set, this would make the next J2KReadTileHeader return at once without reading a
    // tile-part.
    d->lastTilePartRead = 0;
    d->state &= ~(u32)kJ2kStateTileReady;
    // EOC has been consumed already, and the remaining tiles come from memory.
    if (d->state == kJ2kStateEOC)
        return true;
    u8 b[2];
    if (s->Read(b, 2) < 2)
        return J2KRefuse(d, kJ2kCut, "the codestream ends after a tile without EOC");
    u32 code = LoadBE16(b);
    if (code == kJ2kMarkerEOC) {
        d->currentTile = 0;
        d->state = kJ2kStateEOC;
        return true;
    }
    if (code == kJ2kMarkerSOT)
        return true;
    // Two zero bytes, or D9 00, are accepted as the end in place of EOC (FF D9), but only if the
    // last tile-part had all its announced bytes.
    if (d->state == kJ2kStateSOT && ((b[0] == 0 && b[1] == 0) || (b[0] == 0xD9 && b[1] == 0))) {
        d->state = kJ2kStateEOC;
        return true;
    }
    return J2KRefuse(d, kJ2kBadMarker, "neither EOC nor SOT follows a tile");
}

// Turns an area in image coordinates into a range of tiles, which J2KReadSOT uses to skip the
// others, and into the output image's bounds and component sizes.
bool J2KSetDecodeArea(J2KDecoder* d, J2KImage* out, i64 x0, i64 y0, i64 x1, i64 y1)
{
    J2KCodingParams* cp = &d->cp;
    J2KImage* im = d->header;
    if (d->state != kJ2kStateSOT || !im || !out || !cp->tcps)
        return J2KRefuse(d, kJ2kBadState, "a decode area is set only after the main header");
    // Four zeros select the whole tile grid; the output image and windowSet are left as they are.
    if (!x0 && !y0 && !x1 && !y1) {
        d->startTileX = 0;
        d->startTileY = 0;
        d->endTileX = cp->tw;
        d->endTileY = cp->th;
        return true;
    }
    if (x0 < 0 || y0 < 0 || x0 > 0x7FFFFFFF || y0 > 0x7FFFFFFF)
        return J2KRefuse(d, kJ2kBadState, "the decode area starts beyond 2^31 - 1");
    if (x0 > im->x1 || y0 > im->y1)
        return J2KRefuse(d, kJ2kBadState, "the decode area starts outside the image");
    // A start left of the image is moved to its edge. Otherwise, with tx0 = 0 and tiles 256 wide,
    // x0 = 300 gives start tile 1.
    if (x0 < im->x0) {
        out->x0 = im->x0;
        d->startTileX = 0;
    } else {
        d->startTileX = (u32)((x0 - cp->tx0) / cp->tdx);
        out->x0 = (u32)x0;
    }
    if (y0 < im->y0) {
        out->y0 = im->y0;
        d->startTileY = 0;
    } else {
        d->startTileY = (u32)((y0 - cp->ty0) / cp->tdy);
        out->y0 = (u32)y0;
    }
    if (x1 <= 0 || y1 <= 0 || x1 < im->x0 || y1 < im->y0)
        return J2KRefuse(d, kJ2kBadState, "the decode area ends before the image");
    if (x1 > im->x1) {
        out->x1 = im->x1;
        d->endTileX = cp->tw;
    } else {
        // Rounded up because the end is exclusive: with the same tiles, x1 = 600 gives 3, so tiles
        // 1 and 2 are decoded.
        d->endTileX = (u32)J2KCeilDiv(x1 - cp->tx0, cp->tdx);
        out->x1 = (u32)x1;
    }
    if (y1 > im->y1) {
        out->y1 = im->y1;
        d->endTileY = cp->th;
    } else {
        d->endTileY = (u32)J2KCeilDiv(y1 - cp->ty0, cp->tdy);
        out->y1 = (u32)y1;
    }
    d->windowSet = 1;
    for (u32 c = 0; c < out->numcomps && out->comps; ++c) {
        J2KImageComponent* comp = &out->comps[c];
        i64 cx0 = J2KCeilDiv(out->x0, comp->dx);
        i64 cy0 = J2KCeilDiv(out->y0, comp->dy);
        comp->x0 = (u32)cx0;
        comp->y0 = (u32)cy0;
        // Both edges are reduced separately and then subtracted. For x from 3 to 10, dx = 2 and
        // factor 1, the component edges are 2 and 5, reduced to 1 and 3, so w = 2; comp->x0 stays
        // at the unreduced 2.
        i64 w = J2KCeilDivPow2(J2KCeilDiv(out->x1, comp->dx), comp->factor) - J2KCeilDivPow2(cx0, comp->factor);
        i64 h = J2KCeilDivPow2(J2KCeilDiv(out->y1, comp->dy), comp->factor) - J2KCeilDivPow2(cy0, comp->factor);
        if (w < 0 || h < 0)
            return J2KRefuse(d, kJ2kBadState, "the decode area gives a component a negative size");
        comp->w = (u32)w;
        comp->h = (u32)h;
    }
    return true;
}

// Checks what the tiles' parameter copies could cost in total, clears copies left from before and
// makes a new tile decoder. No tile gets its copy here.
bool J2KSetupTileParams(J2KDecoder* d, cMemBufferedIO*)
{
    J2KCodingParams* cp = &d->cp;
    J2KImage* im = d->header;
    if (!im || !cp->tcps || !d->defaultTcp.tccps)
        return J2KRefuse(d, kJ2kBadState, "the tiles are set up only after the main header");
    u32 tiles = cp->tw * cp->th;
    u32 nc = im->numcomps;
    // Each tile copies the defaults' component parameters (allocated by
    // SIZ), their decoding matrix and their MCT arrays: the whole copy is
    // counted first.
    const J2KTileCodingParams* def = &d->defaultTcp;
    i64 perTile = (i64)nc * (i64)sizeof(J2KComponentCodingParams);
    if (def->mctDecodingMatrix)
        perTile += (i64)nc * nc * (i64)sizeof(float);
    // Capacities are counted, not counts, since CopyMctRecords reserves the full capacity for each
    // tile.
    perTile += def->mctRecords.capacity * (i64)sizeof(J2KMctRecord);
    perTile += def->mccRecords.capacity * (i64)sizeof(J2KMccRecord);
    for (i64 i = 0; i < def->mctRecords.count; ++i)
        perTile += def->mctRecords.data[i].length;
    // Dividing the limit avoids a product that could overflow; it needs a grid of at least one
    // tile.
    if (perTile > kJ2kMaxTileParamBytes / tiles)
        return J2KRefuse(d, kJ2kTooLarge, "the tiles' parameter copies exceed the decoder's limit");
    // Each tile takes its copy with its first tile-part; copies of an
    // earlier pass are dropped.
    for (u32 t = 0; t < tiles; ++t)
        if (cp->tcps[t].tccps)
            J2KTileParamsRelease(&cp->tcps[t]);
    J2KTileDecoderDestroy(d->tileDecoder);
    d->tileDecoder = J2KTileDecoderCreate(im, cp);
    if (!d->tileDecoder)
        return J2KRefuse(d, kJ2kNoMemory, "no memory for the tile decoder");
    // The tile decoder reports into the same refusal record, so J2KReadTileHeader adds no reason
    // of its own when J2KTileInit fails. The observer is copied here and must be set on the
    // decoder beforehand.
    d->tileDecoder->refusal = &d->refusal;
    d->tileDecoder->observer = d->observer;
    return true;
}

// Sets each component's origin and size from the part of the image that the tile grid covers.
void J2KUpdateImageComponents(J2KImage* image, const J2KCodingParams* cp)
{
    for (u32 c = 0; c < image->numcomps; ++c) {
        J2KImageComponent* comp = &image->comps[c];
        i64 x0 = image->x0 > cp->tx0 ? image->x0 : cp->tx0;
        i64 y0 = image->y0 > cp->ty0 ? image->y0 : cp->ty0;
        // The grid's far edge is computed in 64 bits, because origin plus tile count times tile
        // size can exceed 32.
        i64 gx1 = (i64)cp->tx0 + (i64)cp->tw * cp->tdx;
        i64 gy1 = (i64)cp->ty0 + (i64)cp->th * cp->tdy;
        i64 x1 = image->x1 < gx1 ? image->x1 : gx1;
        i64 y1 = image->y1 < gy1 ? image->y1 : gy1;
        i64 cx0 = J2KCeilDiv(x0, comp->dx);
        i64 cy0 = J2KCeilDiv(y0, comp->dy);
        i64 cx1 = J2KCeilDiv(x1, comp->dx);
        i64 cy1 = J2KCeilDiv(y1, comp->dy);
        comp->x0 = (u32)cx0;
        comp->y0 = (u32)cy0;
        // The full-size extent is reduced as a whole: component edges 1 and 4 with factor 1 give
        // 3, rounded up to 2.
        comp->w = (u32)J2KCeilDivPow2(cx1 - cx0, comp->factor);
        comp->h = (u32)J2KCeilDivPow2(cy1 - cy0, comp->factor);
    }
}

// The image is allocated as an array of one, so it has to be freed with delete[], as
// J2KImageDestroy does. Null means no memory.
J2KImage* J2KImageCreate()
{
    return J2KNewZeroed<J2KImage>(1);
}

// Copies everything but the samples, with blocks of its own for the components and the ICC
// profile. On failure dst can still be passed to J2KImageDestroy.
bool J2KImageHeaderCopy(const J2KImage* src, J2KImage* dst)
{
    // Must come before numcomps is overwritten, because the old count says how many sample blocks
    // to free.
    J2KImageComponentsFree(dst);
    delete[] dst->iccProfile;
    dst->iccProfile = 0;
    dst->iccLength = 0;
    dst->x0 = src->x0;
    dst->y0 = src->y0;
    dst->x1 = src->x1;
    dst->y1 = src->y1;
    dst->numcomps = src->numcomps;
    dst->colorSpace = src->colorSpace;
    memset(dst->cielab, 0, sizeof(dst->cielab));
    if (src->colorSpace == 6)
        memcpy(dst->cielab, src->cielab, sizeof(dst->cielab));
    if (src->numcomps && src->comps) {
        dst->comps = J2KNewZeroed<J2KImageComponent>(src->numcomps);
        if (!dst->comps) {
            // Keeps the count in step with the missing array, so loops over the components do not
            // run into null.
            dst->numcomps = 0;
            return false;
        }
        for (u32 c = 0; c < src->numcomps; ++c) {
            dst->comps[c] = src->comps[c];
            // The samples belong to src; sharing the pointer would have them freed twice.
            dst->comps[c].data = 0;
        }
    }
    if (src->iccProfile && src->iccLength > 0) {
        dst->iccProfile = J2KNewZeroed<u8>(src->iccLength);
        if (!dst->iccProfile)
            return false;
        memcpy(dst->iccProfile, src->iccProfile, (size_t)src->iccLength);
        dst->iccLength = src->iccLength;
    }
    return true;
}

// Frees the sample blocks and the component array but leaves numcomps as it was, so callers must
// not index comps by it afterwards.
void J2KImageComponentsFree(J2KImage* image)
{
    if (!image)
        return;
    if (image->comps)
        for (u32 c = 0; c < image->numcomps; ++c)
            delete[] image->comps[c].data;
    delete[] image->comps;
    image->comps = 0;
}

void J2KImageDestroy(J2KImage* image)
{
    if (!image)
        return;
    J2KImageComponentsFree(image);
    delete[] image->iccProfile;
    delete[] image;
}

// Frees what the record owns, not the record itself, which lives inside the decoder or the tile
// array. Pointers are reset, so a second release does nothing, and the null tccps marks the tile
// as having no copy.
void J2KTileParamsRelease(J2KTileCodingParams* tcp)
{
    tcp->ppt.Free();
    tcp->pptPosition = 0;
    delete[] tcp->tccps;
    tcp->tccps = 0;
    tcp->data.Free();
    delete[] tcp->mctDecodingMatrix;
    tcp->mctDecodingMatrix = 0;
    // Runs over the capacity because slots beyond the count may still own bytes after the array
    // was resized downwards.
    for (i64 i = 0; i < tcp->mctRecords.capacity; ++i)
        delete[] tcp->mctRecords.data[i].data;
    tcp->mctRecords.Free();
    tcp->mccRecords.Free();
}

void J2KCodingParamsRelease(J2KCodingParams* cp, u32)
{
    if (cp->tcps) {
        // The grid size must still be the one tcps was allocated for, so this has to run before tw
        // or th changes.
        u32 tiles = cp->tw * cp->th;
        for (u32 t = 0; t < tiles; ++t)
            J2KTileParamsRelease(&cp->tcps[t]);
        delete[] cp->tcps;
        cp->tcps = 0;
    }
    delete[] cp->ppmData;
    cp->ppmData = 0;
    cp->ppmLength = 0;
}

// Gives code outside this unit access to PackedWidth, which the unnamed namespace hides.
i64 J2KPackedSampleWidth(u32 prec)
{
    return PackedWidth(prec);
}
