// The JPEG 2000 codestream reader: the main header from SOC to the first
// SOT, then tile-part by tile-part the tile-part headers and their data,
// read into plain records that the rest of the decoder uses: the image and
// its components (J2KImage), the codestream-wide parameters
// (J2KCodingParams) with one J2KTileCodingParams per tile, and each tile's
// compressed bytes gathered from all its tile-parts. Markers go through one
// fixed table of handlers, each allowed only in certain header states; the
// segment readers other than SOT are in j2kmarkers.h. Every field of the
// codestream is big-endian outside input; every size, product and ceiling
// division is done in checked 64-bit arithmetic.
#ifndef KV_PICTURES_JPEG2000_J2KCODESTREAM_H
#define KV_PICTURES_JPEG2000_J2KCODESTREAM_H

#include "j2karray.h"

#include "base/membufferedio.h"
#include "base/refusal.h"
#include "pictures/pictbase.h"

// From the format.
enum : u32 {
    kJ2kMarkerSOC = 0xFF4F,
    kJ2kMarkerSIZ = 0xFF51,
    kJ2kMarkerCOD = 0xFF52,
    kJ2kMarkerCOC = 0xFF53,
    kJ2kMarkerTLM = 0xFF55,
    kJ2kMarkerPLM = 0xFF57,
    kJ2kMarkerPLT = 0xFF58,
    kJ2kMarkerQCD = 0xFF5C,
    kJ2kMarkerQCC = 0xFF5D,
    kJ2kMarkerRGN = 0xFF5E,
    kJ2kMarkerPOC = 0xFF5F,
    kJ2kMarkerPPM = 0xFF60,
    kJ2kMarkerPPT = 0xFF61,
    kJ2kMarkerCRG = 0xFF63,
    kJ2kMarkerCOM = 0xFF64,
    kJ2kMarkerEPB = 0xFF66,
    kJ2kMarkerESD = 0xFF67,
    kJ2kMarkerEPC = 0xFF68,
    kJ2kMarkerRED = 0xFF69,
    kJ2kMarkerMCT = 0xFF74,
    kJ2kMarkerMCC = 0xFF75,
    kJ2kMarkerMCO = 0xFF77,
    kJ2kMarkerCBD = 0xFF78,
    kJ2kMarkerSOT = 0xFF90,
    kJ2kMarkerSOP = 0xFF91,
    kJ2kMarkerEPH = 0xFF92,
    kJ2kMarkerSOD = 0xFF93,
    kJ2kMarkerEOC = 0xFFD9,

    kJ2kMaxComponents = 16384,
    kJ2kMaxTiles = 65535, // Isot is 16 bits
    kJ2kMaxPrecision = 38,
    kJ2kMaxResolutions = 33,
    kJ2kStepSizes = 97, // 3 x 32 decomposition bands + LL
    kJ2kPocSlots = 32,
    kJ2kMaxPocEntries = 31,
    kJ2kMaxCodeBlockExponent = 10,
    kJ2kMaxCodeBlockExponentSum = 12,
    kJ2kNoPrecinctExponent = 15, // one precinct per resolution
    kJ2kSotSegmentBytes = 12,    // marker, length and the eight SOT bytes
};

// Limits of this decoder, applied to sizes read from the codestream before
// anything is allocated for them. The per-tile parameter copies (tiles x
// components, and each tile's copies of the multiple-component records)
// share one byte budget; a tile's samples over all its components stay
// within the picture library's pixel cap; the remaining limits count the
// records of one tile.
enum : i64 {
    kJ2kMarkerBufferStart = 1000,
    kJ2kMaxTileParamBytes = (i64)1 << 27,
    kJ2kMaxTileSamples = kPictMaxPixels,
    kJ2kMaxImageComponentSamples = kPictMaxPixels,
    kJ2kMaxPrecincts = (i64)1 << 21,
    kJ2kMaxCodeBlocks = (i64)1 << 20,
    kJ2kMaxTagTreeNodes = (i64)1 << 22, // both trees of every precinct
    kJ2kMaxPackets = (i64)1 << 25,
    kJ2kMaxIteratorSteps = (i64)1 << 27,
};

// J2KDecoderState: the header state, a bit set.
enum : u32 {
    kJ2kStateSOC = 1,
    kJ2kStateSIZ = 2,
    kJ2kStateMainHeader = 4,
    kJ2kStateSOT = 8,
    kJ2kStateTilePartHeader = 16,
    kJ2kStateDataShort = 64,
    kJ2kStateTileReady = 128,
    kJ2kStateEOC = 256,
    kJ2kStateError = 0x8000,
};

// Why a codestream was refused (the decoder's refusal). Code 1 is "not a
// codestream".
enum : i32 {
    kJ2kNotCodestream = 1,
    kJ2kCut,
    kJ2kBadMarker,
    kJ2kMarkerOutOfPlace,
    kJ2kBadSegment,
    kJ2kBadSIZ,
    kJ2kBadCOD,
    kJ2kBadQCD,
    kJ2kBadPOC,
    kJ2kBadMCT,
    kJ2kBadSOT,
    kJ2kTooLarge,
    kJ2kNoMemory,
    kJ2kBadPacket,
    kJ2kBadTile,
    kJ2kBadState,
    kJ2kException,  // a buffer index out of bounds
    kJ2kNotPicture, // decoded, but no picture can show it
    kJp2NotJp2,
    kJp2BadBox,
    kJp2BadOrder,
    kJp2BadHeader,
    kJp2BadColour,
    kJp2BadPalette,
    kJp2BadMapping,
    kJp2BadChannels,
    kJp2NoCodestream,
};

// Coding style bits (Scod, Scoc).
enum : u32 {
    kJ2kCodingPrecincts = 1,
    kJ2kCodingSOP = 2,
    kJ2kCodingEPH = 4,
};

// Code-block style bits (SPcod and SPcoc).
enum : u32 {
    kJ2kBlockBypass = 1,
    kJ2kBlockReset = 2,
    kJ2kBlockTermAll = 4,
    kJ2kBlockVerticallyCausal = 8,
    kJ2kBlockPredictable = 16,
    kJ2kBlockSegmentSymbols = 32,
};

// Progression orders.
enum : u32 {
    kJ2kLRCP = 0,
    kJ2kRLCP = 1,
    kJ2kRPCL = 2,
    kJ2kPCRL = 3,
    kJ2kCPRL = 4,
};

// One component of the image. Sizes are those of the decoded resolution;
// the samples (width x height, row after row) are owned.
struct J2KImageComponent {
    u32 dx;
    u32 dy;
    u32 w;
    u32 h;
    u32 x0;
    u32 y0;
    u32 prec;
    u32 sgnd;
    u32 resnoDecoded; // the highest resolution decoded so far
    u32 factor;       // resolutions discarded
    i32* data;
};

// The image's colour space: 0 for none given (raw codestreams), else from
// the JP2 colour box.
enum : i32 {
    kJ2kColourNone = 0,
    kJ2kColourSrgb = 1,
    kJ2kColourGrey = 2,
    kJ2kColourSycc = 3,
    kJ2kColourCmyk = 4,
    kJ2kColourBilevel = 5,
    kJ2kColourCielab = 6,
    kJ2kColourOther = -1,
};

// The image area on the reference grid and its components (owned, with
// their samples and the ICC profile).
struct J2KImage {
    u32 x0;
    u32 y0;
    u32 x1;
    u32 y1;
    u32 numcomps;
    i32 colorSpace;
    J2KImageComponent* comps;
    u8* iccProfile;
    i64 iccLength;
    // CIELab: default marker, RL, OL, RA, OA, RB, OB, illuminant.
    u32 cielab[8];
};

struct J2KStepSize {
    u32 expn;
    u32 mant;
};

// The coding and quantisation parameters of one component.
struct J2KComponentCodingParams {
    u32 csty;
    u32 numResolutions;
    u32 cblkw; // exponents: the code-block is 2^cblkw x 2^cblkh
    u32 cblkh;
    u32 cblksty;
    u32 qmfbid; // 0 irreversible 9/7, 1 reversible 5/3
    u32 qntsty; // 0 none, 1 scalar derived, 2 scalar expounded
    J2KStepSize stepsizes[kJ2kStepSizes];
    u32 numgbits;
    u32 roishift;
    u32 prcw[kJ2kMaxResolutions];
    u32 prch[kJ2kMaxResolutions];
    // The DC level shift; 2^(precision - 1) reaches 2^37, so it is 64-bit.
    i64 dcLevelShift;
};

// One progression change as POC stores it, with the bounds the packet
// iterator works in. Ends are exclusive.
struct J2KProgressionChange {
    u32 resno0;  // RSpoc
    u32 compno0; // CSpoc
    u32 layno1;  // LYEpoc
    u32 resno1;  // REpoc
    u32 compno1; // CEpoc
    u32 layno0;
    u32 precno0;
    u32 precno1;
    u32 prg; // Ppoc
    i64 tx0;
    i64 tx1;
    i64 ty0;
    i64 ty1;
};

// A multiple-component transform array (MCT).
enum : u32 {
    kJ2kMctInt16 = 0,
    kJ2kMctInt32 = 1,
    kJ2kMctFloat32 = 2,
    kJ2kMctFloat64 = 3,
    kJ2kMctDependency = 0,
    kJ2kMctDecorrelation = 1,
    kJ2kMctOffset = 2,
};

struct J2KMctRecord {
    u32 elementType;
    u32 arrayType;
    u32 index;
    u8* data;
    u32 length;
};

// A component collection (MCC). The arrays it names are held as positions
// in its scope's MCT records plus 1 (0 = none), so that they stay valid
// when that array grows and when the records are copied into the tiles.
struct J2KMccRecord {
    u32 index;
    u32 numComps;
    u32 decorrelation;
    u32 offset;
    u32 flags; // bit 0: irreversible
};

// Flag bits of J2KTileCodingParams.
enum : u8 {
    kJ2kTileHasPPT = 1,
    kJ2kTileHasPOC = 2,
};

// The coding parameters of one tile (or the main header's defaults).
struct J2KTileCodingParams {
    u32 csty;
    u32 prg;
    u32 numlayers;
    u32 numLayersToDecode;
    u32 mct;
    u32 numpocs; // POC entries - 1
    J2KProgressionChange pocs[kJ2kPocSlots];
    // Packed packet headers from PPT: the bytes stored and the read position.
    u32 pptPosition;
    _j2karray<u8> ppt;
    J2KComponentCodingParams* tccps;
    u32 numTileParts;         // TNsot; 0 = not known yet
    _j2karray<u8> data;       // the compressed data of all tile-parts
    float* mctDecodingMatrix; // numcomps x numcomps, or null
    _j2karray<J2KMctRecord> mctRecords;
    _j2karray<J2KMccRecord> mccRecords;
    u8 flags;
};

// The codestream-wide parameters.
struct J2KCodingParams {
    u32 rsiz;
    u32 tx0;
    u32 ty0;
    u32 tdx;
    u32 tdy;
    u32 tw;
    u32 th;
    u8* ppmData;
    u32 ppmLength;
    J2KTileCodingParams* tcps;
    u32 reduce;
    u32 layer;
    u32 flags; // bit 0: PPM headers present (never set)
};

// What tools and tests may watch while a codestream is read: each
// tile-part as its data has been read, each packet as tier-2 has
// consumed it, and each box of a JP2 file. The default bodies do nothing.
class cJ2KObserver {
public:
    virtual void OnTilePart(u32 tile, u32 part, u32 parts, i64 bytes);
    virtual void OnPacket(u32 tile, u32 layer, u32 resolution, u32 component, u32 precinct, i64 bytes);
    // Each JP2 box header read: its type, the file offset of its header,
    // its whole length (to the end of the file for a length of 0) and 1
    // for a box inside the JP2 header box.
    virtual void OnBox(u32 type, i64 offset, i64 length, u32 depth);
    virtual ~cJ2KObserver() {}
};

struct J2KDecoder;
struct J2KTileDecoder;

// One row of the marker table: the code, the states that accept it and the
// handler (decoder, segment data after the length field, its length).
typedef bool (*J2KMarkerFn)(J2KDecoder* d, const u8* data, u32 length);
struct J2KMarkerHandler {
    u32 marker;
    u32 states;
    J2KMarkerFn handler;
};

// The table's row for a marker code (the closing row, code 0, for a code
// that is not listed).
const J2KMarkerHandler* J2KFindMarker(u32 marker);

// What the tile-header reader reports of a tile ready to be decoded.
struct J2KTileHeaderInfo {
    u32 tileNo;
    i64 dataSize;
    i64 x0;
    i64 y0;
    i64 x1;
    i64 y1;
    u32 numcomps;
    bool ready;
};

// Records why the codestream is refused; answers false.
bool J2KRefuse(J2KDecoder* d, i32 code, const char* text);

// Reads SOC up to and including the first SOT marker code; state 8 after.
bool J2KReadMainHeader(J2KDecoder* d, cMemBufferedIO* stream);
// Reads tile-parts until a tile can be decoded (info->ready, the tile laid
// out) or the codestream ends (success, not ready).
bool J2KReadTileHeader(J2KDecoder* d, cMemBufferedIO* stream, J2KTileHeaderInfo* info);
// Appends the current tile-part's data to its tile.
bool J2KReadTilePartData(J2KDecoder* d, cMemBufferedIO* stream);
// The SOT segment.
bool J2KReadSOT(J2KDecoder* d, const u8* data, u32 length);
// After a ready tile has been decoded: frees its compressed data, leaves
// state 128 and reads the marker that follows (EOC, SOT, or the bytes
// 00 00 or D9 00 that end the codestream).
bool J2KEndTile(J2KDecoder* d, cMemBufferedIO* stream);
// Limits decoding to an area of the reference grid; only in state 8.
bool J2KSetDecodeArea(J2KDecoder* d, J2KImage* out, i64 x0, i64 y0, i64 x1, i64 y1);
// After the main header: every tile takes a copy of the defaults, and the
// tile decoder is made.
bool J2KSetupTileParams(J2KDecoder* d, cMemBufferedIO* stream);
// Recomputes each component's x0, y0, width and height.
void J2KUpdateImageComponents(J2KImage* image, const J2KCodingParams* cp);

// Images: an empty header, a copy without samples, and their release.
J2KImage* J2KImageCreate();
bool J2KImageHeaderCopy(const J2KImage* src, J2KImage* dst);
void J2KImageComponentsFree(J2KImage* image);
void J2KImageDestroy(J2KImage* image);

// What a J2KTileCodingParams owns, and every tile's parameters with the
// tile array and the PPM data.
void J2KTileParamsRelease(J2KTileCodingParams* tcp);
void J2KCodingParamsRelease(J2KCodingParams* cp, u32 numcomps);

// Bytes per packed sample: 1 up to 8 bits, 2 up to 16, else 4.
i64 J2KPackedSampleWidth(u32 prec);

// ceil(a / b) and floor(a / b) for b > 0, on 64-bit values.
inline i64 J2KCeilDiv(i64 a, i64 b)
{
    return a >= 0 ? (a + b - 1) / b : -((-a) / b);
}
inline i64 J2KFloorDiv(i64 a, i64 b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
inline i64 J2KCeilDivPow2(i64 a, u32 e)
{
    return J2KCeilDiv(a, (i64)1 << e);
}
inline i64 J2KFloorDivPow2(i64 a, u32 e)
{
    return J2KFloorDiv(a, (i64)1 << e);
}

#endif
