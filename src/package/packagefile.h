// The package file: a 49-byte header (magic "VRKSOPKG", format version,
// unpacked and packed sizes, SHA-256 of the record stream) followed by the
// record stream as one zlib stream. ReadPackage verifies and reads one
// from a stream's position (ReadPackageIndex without holding its blobs);
// WritePackage writes one at a stream's position, so a package may sit
// inside a larger file.
#ifndef KV_PACKAGE_PACKAGEFILE_H
#define KV_PACKAGE_PACKAGEFILE_H

#include "base/refusal.h"
#include "package/softpackage.h"

#define kPkgMagic "VRKSOPKG"
enum {
    kPkgMagicSize = 8,
    kPkgHeaderSize = 49,
    kPkgFormatVersion = 1,
    kPkgMaxStringLength = 65535,
    // zlib cannot expand data by more than this factor (plus a little),
    // which bounds what a header may announce for its packed bytes.
    kPkgMaxInflateRatio = 1032,
};

// What a 32-bit build can hold of a package: one block at most (the
// largest object its address space allows), both blocks together at most.
const u64 kPkgMaxBlock32 = 0x7FFFFFFFull;
const u64 kPkgMaxHeld32 = 0xC0000000ull;

// Record tags.
enum {
    kPkgRecEnd = 0,
    kPkgRecVersion = 1,
    kPkgRecIcon = 2,
    kPkgRecMenuItems = 3,
    kPkgRecFiles = 4,
    kPkgRecRunItems = 5,
    kPkgRecDefaultStrings = 6,
    kPkgRecLanguageStrings = 7,
    kPkgRecSettings = 8,
    kPkgRecWelcome = 9,
    kPkgRecReadme = 10,
    kPkgRecLicence = 11,
    kPkgRecDeprecated = 12,
    kPkgRecBlobs = 13,
    kPkgRecLast = 13,
};

enum {
    kPkgItemMarker = 0x01,
    kPkgListEnd = 0x00,
    kPkgLanguageListEnd = 0xFF,
};

// Bits of a file item's attributes.
enum : u32 {
    kPkgAttrI386 = 1u << 24,
    kPkgAttrX64 = 1u << 25,
};

// Why ReadPackage refused a package, in the thread's refusal.
enum : i32 {
    kPkgRefusedNoStream = 1,
    kPkgRefusedCutHeader,
    kPkgRefusedBadMagic,
    kPkgRefusedNewerFormat,
    kPkgRefusedZeroSize,
    kPkgRefusedPastEnd,
    kPkgRefusedAbsurdSize,
    kPkgRefusedCutData,
    kPkgRefusedNoMemory,
    kPkgRefusedBadZlib,
    kPkgRefusedWrongSize,
    kPkgRefusedBadDigest,
    kPkgRefusedNoEnd,
    kPkgRefusedUnknownRecord,
    kPkgRefusedBadRecord,
    kPkgRefusedBadDocument,
    kPkgRefusedMissingString,
    kPkgRefusedUnconfinedPath,
    kPkgRefusedBadCodename,
    kPkgRefusedReservedKey,
    kPkgRefusedDuplicateTarget,
    kPkgRefusedTooLarge, // valid or not, more than this build can hold in memory
};

// False, with the reason in the thread's refusal, for a package that is
// damaged, announces what its bytes cannot hold, or names strings it does
// not have or paths that leave their folders.
bool ReadPackage(sSoftPackage& package, cFileIOTarget* stream);
// The same checks in the same order, with the record stream inflated a
// piece at a time and never held whole: the blobs are read as an index
// (see sPkgBlobList), so memory does not grow with the payload. The
// stream (a file or a memory file, owned from here on, also on a refusal)
// stays with the package, whose blob streams inflate it again from the
// package's start.
bool ReadPackageIndex(sSoftPackage& package, cFileIOTarget* stream);
bool WritePackage(sSoftPackage& package, cFileIOTarget* stream);

bool ReadPkgString(cFileIOTarget* stream, _guardchar<char>& out);
bool ReadPkgStringMap(cFileIOTarget* stream, tPkgStringMap& map);
bool WritePkgString(cFileIOTarget* target, const char* text);
bool WritePkgStringMap(cFileIOTarget* target, tPkgStringMap& map);

// The attributes word of a file item and back.
u32 PkgFileAttributes(const sPkgFileItem& item);

#endif
