// The JPEG 2000 marker segment readers other than SOT: each reads the data
// of one segment (the bytes after its length field) into the records of
// j2kcodestream.h, for its scope: in the main header the defaults that
// every tile later copies, in a tile-part header the current tile's copy.
// The codestream reader has already checked that the marker is allowed in
// the current state; a false answer ends the header or the tile, with the
// decoder's refusal saying why.
#ifndef KV_PICTURES_JPEG2000_J2KMARKERS_H
#define KV_PICTURES_JPEG2000_J2KMARKERS_H

#include "j2kcodestream.h"

bool J2KReadSIZ(J2KDecoder* d, const u8* data, u32 length);
bool J2KReadCOD(J2KDecoder* d, const u8* data, u32 length);
bool J2KReadCOC(J2KDecoder* d, const u8* data, u32 length);
bool J2KReadRGN(J2KDecoder* d, const u8* data, u32 length);
bool J2KReadQCD(J2KDecoder* d, const u8* data, u32 length);
bool J2KReadQCC(J2KDecoder* d, const u8* data, u32 length);
bool J2KReadPOC(J2KDecoder* d, const u8* data, u32 length);
bool J2KReadTLM(J2KDecoder* d, const u8* data, u32 length);
bool J2KReadPLM(J2KDecoder* d, const u8* data, u32 length);
bool J2KReadPLT(J2KDecoder* d, const u8* data, u32 length);
bool J2KReadPPM(J2KDecoder* d, const u8* data, u32 length);
bool J2KReadPPT(J2KDecoder* d, const u8* data, u32 length);
bool J2KReadCRG(J2KDecoder* d, const u8* data, u32 length);
bool J2KReadCOM(J2KDecoder* d, const u8* data, u32 length);
bool J2KReadMCT(J2KDecoder* d, const u8* data, u32 length);
bool J2KReadCBD(J2KDecoder* d, const u8* data, u32 length);
bool J2KReadMCC(J2KDecoder* d, const u8* data, u32 length);
bool J2KReadMCO(J2KDecoder* d, const u8* data, u32 length);
// The error-resilience markers: accepted, nothing read.
bool J2KAcceptMarker(J2KDecoder* d, const u8* data, u32 length);

// The coding style of one component (SPcod or SPcoc); *remaining falls by
// the bytes read.
bool J2KReadSPcod(J2KDecoder* d, u32 compno, const u8* data, u32* remaining);
// Component 0's coding style to every other component of the scope.
void J2KCopyCodingStyle(J2KDecoder* d);
// The quantisation of one component (SQcd or SQcc).
bool J2KReadSQcd(J2KDecoder* d, u32 compno, const u8* data, u32* remaining);
void J2KCopyQuantisation(J2KDecoder* d);
// One MCC stage into the scope's decoding matrix and DC offsets.
bool J2KApplyMccStage(J2KDecoder* d, J2KTileCodingParams* scope, const J2KImage* image, u32 stage);

// The element converters of MCT arrays: count big-endian elements of the
// given type to 32-bit floats or to signed 32-bit integers (floats
// truncated towards zero, limited to the 32-bit range).
typedef void (*J2KMctToFloatFn)(const u8* src, float* dst, u32 count);
typedef void (*J2KMctToIntFn)(const u8* src, i32* dst, u32 count);
extern const J2KMctToFloatFn kJ2kMctToFloat[4];
extern const J2KMctToIntFn kJ2kMctToInt[4];
extern const u32 kJ2kMctElementSize[4];

#endif
