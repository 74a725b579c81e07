// The records of one JPEG 2000 tile being decoded and what happens to them
// between tier-2 and the finished samples: the layout of the tile's
// components, resolutions, bands, precincts and code-blocks on the
// reference grid, each band's step size and magnitude bit-planes, the tag
// trees, the packing of the decoded samples and their copy into the
// output image. One J2KTileDecoder serves every tile of a codestream; its
// records are reused from tile to tile and only grow. Coordinates are
// 64-bit, since the reference grid reaches 2^32 - 1.
#ifndef KV_PICTURES_JPEG2000_J2KTILE_H
#define KV_PICTURES_JPEG2000_J2KTILE_H

#include "j2kcodestream.h"

// From the format.
enum : u32 {
    kJ2kCodeBlockBytes = 8192,
    kJ2kSegmentGrowth = 10,
    kJ2kTagTreeReset = 999,
};

struct J2KTagTreeNode {
    J2KTagTreeNode* parent;
    i32 value;
    i32 low;
    u32 known;
};

// Leaves first, level after level up to the root; no nodes for no leaves.
struct J2KTagTree {
    u32 leavesAcross;
    u32 leavesDown;
    u32 nodeCount;
    _j2karray<J2KTagTreeNode> nodes;
};

// One terminated run of coding passes of a code-block. data points at the
// code-block's data pointer; the segment's bytes start at dataIndex.
struct J2KSegment {
    u8** data;
    u32 dataIndex;
    u32 passes;
    u32 decodablePasses;
    u32 length;
    u32 maxPasses;
    u32 newPasses;
    u32 newLength;
};

// A code-block: its data, at most kJ2kCodeBlockBytes, in a buffer made
// when its first contribution arrives and grown as contributions come (a
// segment reaches it through the code-block's data pointer, so it may
// move), and its segments (grown by ten).
struct J2KCodeBlock {
    u8* data;
    J2KSegment* segments;
    u32 dataCapacity;
    i64 x0;
    i64 y0;
    i64 x1;
    i64 y1;
    u32 numbps;
    u32 lblock;
    u32 dataLength;
    u32 newPasses;
    u32 numSegments;
    u32 segmentsInUse;
    u32 segmentCapacity;
    u32 totalPasses; // passes announced since the layer-0 packet
};

struct J2KPrecinct {
    i64 x0;
    i64 y0;
    i64 x1;
    i64 y1;
    u32 cw;
    u32 ch;
    _j2karray<J2KCodeBlock> cblks;
    J2KTagTree incltree;
    J2KTagTree imsbtree;
};

struct J2KBand {
    i64 x0;
    i64 y0;
    i64 x1;
    i64 y1;
    u32 bandno; // 0 LL, 1 HL, 2 LH, 3 HH
    _j2karray<J2KPrecinct> precincts;
    // Magnitude bit-planes: guard bits + exponent - 1, which is -1 for a
    // band whose guard bits and exponent are both 0.
    i32 numbps;
    float stepsize;
};

struct J2KResolution {
    i64 x0;
    i64 y0;
    i64 x1;
    i64 y1;
    u32 pw;
    u32 ph;
    u32 numbands;
    J2KBand bands[3];
};

// One component of the tile: its resolutions and its samples, one 32-bit
// value per position of its area, row by row (integers for the reversible
// transform, floats for the irreversible one).
struct J2KTileComponent {
    i64 x0;
    i64 y0;
    i64 x1;
    i64 y1;
    u32 numresolutions;
    u32 resolutionsToDecode;
    _j2karray<J2KResolution> resolutions;
    _j2karray<i32> data;
};

struct J2KTile {
    i64 x0;
    i64 y0;
    i64 x1;
    i64 y1;
    u32 numcomps;
    J2KTileComponent* comps;
};

struct J2KTileDecoder {
    J2KTile* tile;
    J2KImage* image;
    J2KCodingParams* cp;
    J2KTileCodingParams* tcp;
    u32 tileno;
    // The decoder's refusal and observer (either may be null).
    sRefusal* refusal;
    cJ2KObserver* observer;
    // Work lines of the inverse transforms.
    _j2karray<i32> work53;
    _j2karray<float> work97;
};

J2KTileDecoder* J2KTileDecoderCreate(J2KImage* image, J2KCodingParams* cp);
void J2KTileDecoderDestroy(J2KTileDecoder* td);
// Lays out tile tileno.
bool J2KTileInit(J2KTileDecoder* td, u32 tileno);
// The byte size of the tile's packed samples.
i64 J2KTileDataSize(J2KTileDecoder* td);
bool J2KTileToBuffer(J2KTileDecoder* td, u8* buffer, i64 size);
bool J2KBufferToImage(J2KTileDecoder* td, const u8* buffer, J2KImage* out);
// The inverse transforms and the DC shift after tier-1 has placed the
// coefficients: wavelet, component transform, DC level shift and clamp.
bool J2KReconstructTile(J2KTileDecoder* td);
// The current tile from its compressed data: tier-2, tier-1, then the
// reconstruction above.
bool J2KDecodeTileData(J2KTileDecoder* td, const u8* data, i64 length, u32 tileno);

// The resolution whose area a component's decoded samples cover: the
// image component's highest resolution decoded, within the tile's own.
u32 J2KDecodedResolution(const J2KTileDecoder* td, u32 compno);

// Tag trees.
bool J2KTagTreeCreate(J2KTagTree* tree, u32 across, u32 down);
J2KTagTree* J2KTagTreeReinit(J2KTagTree* tree, u32 across, u32 down);
void J2KTagTreeReset(J2KTagTree* tree);
void J2KTagTreeFree(J2KTagTree* tree);
// Nodes of a tree of across x down leaves.
i64 J2KTagTreeNodeCount(u32 across, u32 down);

// Records why a tile is refused (when the tile decoder has a refusal);
// answers false.
bool J2KTileRefuse(const J2KTileDecoder* td, i32 code, const char* text);

#endif
