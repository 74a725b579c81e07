// Tier-2 of the JPEG 2000 decoder: for one tile it walks the packets in
// the order the tile's progressions give, decodes every packet header
// (inclusion and zero-bit-plane tag trees, coding passes, lengths) and
// moves each code-block's new bytes into its buffer and segments, where
// tier-1 picks them up. Packets of layers or resolutions that are not
// decoded are parsed all the same and their bodies skipped.
#ifndef KV_PICTURES_JPEG2000_J2KTIER2_H
#define KV_PICTURES_JPEG2000_J2KTIER2_H

#include "j2ktile.h"

struct J2KTier2Context {
    J2KImage* image;
    J2KCodingParams* cp;
    sRefusal* refusal;
    cJ2KObserver* observer;
};

struct J2KIteratorResolution {
    u32 pdx;
    u32 pdy;
    u32 pw;
    u32 ph;
};

struct J2KIteratorComponent {
    u32 dx;
    u32 dy;
    u32 numresolutions;
    J2KIteratorResolution* resolutions;
};

// One progression of a tile; the current packet is (layno, resno, compno,
// precno). The include table (one 16-bit flag per possible packet) and the
// component records are shared by all iterators of the tile and owned by
// the first.
struct J2KPacketIterator {
    u8 tpMode;
    u16* include;
    i64 stepL;
    i64 stepR;
    i64 stepC;
    i64 stepP;
    u32 compno;
    u32 resno;
    u32 precno;
    u32 layno;
    u8 first;
    J2KProgressionChange poc;
    u32 numcomps;
    J2KIteratorComponent* comps;
    i64 tx0;
    i64 ty0;
    i64 tx1;
    i64 ty1;
    i64 x;
    i64 y;
    i64 dx;
    i64 dy;
};

// The packet header bit reader (T.800 B.10.1): bits from the most
// significant end, seven bits of a byte that follows 0xFF, zero bits past
// the end.
struct J2KBitReader {
    const u8* start;
    const u8* end;
    const u8* pos;
    u32 byte;
    u32 bits; // bits left in byte
};

void J2KBitInit(J2KBitReader* r, const u8* data, i64 length);
u32 J2KBitRead(J2KBitReader* r, i32 count);
// Drops the rest of the byte (and the byte stuffed after 0xFF); false when
// that byte is missing.
bool J2KBitInAlign(J2KBitReader* r);
i64 J2KBitBytesUsed(const J2KBitReader* r);

// Whether leaf's value is below threshold, reading what it needs.
bool J2KTagTreeDecode(J2KTagTree* tree, J2KBitReader* r, u32 leaf, i32 threshold);

// The iterators of tile tileno (count of them out), or null with the
// refusal set.
J2KPacketIterator* J2KPacketIteratorsCreate(const J2KImage* image, const J2KCodingParams* cp, u32 tileno, u32* count,
                                            sRefusal* refusal);
bool J2KPacketIteratorNext(J2KPacketIterator* pi);
void J2KPacketIteratorsFree(J2KPacketIterator* pi, u32 count);

// Segment segno of a code-block made ready for new passes.
bool J2KInitSegment(J2KCodeBlock* cblk, u32 segno, u32 cblksty, bool first);

// All packets of one tile; *bytesRead is what they consumed of data.
bool J2KDecodePackets(J2KTier2Context* ctx, u32 tileno, J2KTile* tile, const u8* data, i64* bytesRead, i64 length);
// The packets of the tile decoder's current tile.
bool J2KTier2DecodeTile(J2KTileDecoder* td, const u8* data, i64* bytesRead, i64 length);

#endif
