// J2KDecoder: the JPEG 2000 decoder record, placed by its user (on the
// stack), initialised, asked to read the header of a raw codestream or a
// JP2 file, optionally limited to an area, asked to decode every tile into
// an image, and destroyed. It holds the header state, the defaults of the
// main header, the marker segment buffer, the image header, the output
// image, the coding parameters, the tile decoder and the JP2 fields, and
// records why a stream was refused.
#ifndef KV_PICTURES_JPEG2000_J2KDECODER_H
#define KV_PICTURES_JPEG2000_J2KDECODER_H

#include "j2kcodestream.h"
#include "jp2boxes.h"

enum : i64 {
    kJ2kTileBufferStart = 1000,
};

struct J2KDecoder {
    u32 state;
    J2KTileCodingParams defaultTcp;
    u8* segment;
    i64 segmentCapacity;
    u32 tilePartRemaining;
    // The decode window in tiles; ends exclusive.
    u32 startTileX;
    u32 startTileY;
    u32 endTileX;
    u32 endTileY;
    u8 lastTilePartToEnd; // the tile-part runs to the end of the codestream
    u8 stop;
    u8 lastTilePartRead; // of the current tile
    u8 windowSet;
    u8 skipTile;
    J2KImage* header;
    // The image that decoded tiles are copied into.
    J2KImage* output;
    J2KTileDecoder* tileDecoder;
    J2KCodingParams cp;
    u32 currentTile;
    // TPsot and TNsot of the current tile-part.
    u32 sotPart;
    u32 sotParts;
    // Whether the main header held COD and QCD (a tile cannot be laid out
    // without them).
    u8 seenCOD;
    u8 seenQCD;
    JP2Fields jp2;
    sRefusal refusal;
    cJ2KObserver* observer;
};

// Resets every field; the marker segment buffer starts at 1000 bytes.
bool J2KDecoderInit(J2KDecoder* d);
// The same, before a JP2 file: the JP2 fields and the colour option clear.
bool J2KDecoderInitJP2(J2KDecoder* d);
// Frees everything the decoder owns.
void J2KDecoderDestroy(J2KDecoder* d);

// The scope of a marker segment: the current tile's parameters in a
// tile-part header, else the defaults.
J2KTileCodingParams* J2KScope(J2KDecoder* d);

// Reads the main header of a raw codestream (only in state 0) and hands
// the caller a new image describing it in *image (what it held before is
// destroyed); the caller owns it.
bool J2KReadCodestreamHeader(J2KDecoder* d, cMemBufferedIO* stream, J2KImage** image);
// The top-level boxes of a JP2 file up to a box of type stop, reading
// ftyp and jp2h when readBoxes is set and skipping every box otherwise;
// the stream then stands at the first byte of the stop box's content.
// Every box must fit in the file (a length of 0, to the end of the file,
// only for the stop box). Boxes that end before the stop box end the walk
// with success.
bool J2KWalkJP2Boxes(J2KDecoder* d, cMemBufferedIO* stream, u32 stop, bool readBoxes);
// The boxes up to the codestream box, then the codestream's main header.
bool J2KReadJP2Header(J2KDecoder* d, cMemBufferedIO* stream, J2KImage** image);
// Walks again to the codestream box, skipping every box.
bool J2KFindCodestreamBox(J2KDecoder* d, cMemBufferedIO* stream);

// Decodes every tile into the caller's image (the one the header call
// returned); with colour, then the JP2 colour step.
bool J2KDecode(J2KDecoder* d, cMemBufferedIO* stream, J2KImage* image);
bool J2KDecodeWithColour(J2KDecoder* d, cMemBufferedIO* stream, J2KImage* image);
// The tile loop, and one ready tile into the packed buffer.
bool J2KDecodeAllTiles(J2KDecoder* d, cMemBufferedIO* stream);
bool J2KDecodeTile(J2KDecoder* d, u32 tileno, u8* buffer, i64 size, cMemBufferedIO* stream);

// Destroys the image held in *image and nulls the pointer.
void J2KImageRelease(J2KImage** image);

#endif
