// The self-extracting installer and the verb make. The installer file is a
// shell script with five nine-digit fields, then the x86-64 build, the
// i386 build and the package, each starting on a 32-byte block. MakeVerb
// builds one from a scenario and prints its progress as fixed texts.
#ifndef KV_PACKAGE_INSTALLER_H
#define KV_PACKAGE_INSTALLER_H

#include "package/scenario.h"
#include "package/softpackage.h"

enum {
    kInstallerBlock = 32,
    kInstallerFieldCount = 5,
    kInstallerFieldDigits = 9,
    kInstallerCopyPiece = 4096,
    // The builds are copied into the installer in pieces this large: the
    // bytes are the same as with small pieces, at a few calls a megabyte.
    kInstallerBuildCopyPiece = 1 << 20,
};
// The largest value a nine-digit field holds.
const i64 kInstallerFieldMax = 999999999;

// Results of make.
enum {
    kMakeDone = 0,
    kMakeFailed = 1,
    kMakeNoFields = 2,
};

// The script text, its five fields "000000000" still unfilled.
extern const char kInstallerScript[];

// The script's two digest fields: make writes into them the SHA-256 of each
// build as the installer holds it (the build and its padding, the bytes
// the script extracts), as 64 lower-case hexadecimal digits.
#define KV_INSTALLER_DIGEST_X64 "SHA-256 of the x86-64 build, written by make...................."
#define KV_INSTALLER_DIGEST_I386 "SHA-256 of the i386 build, written by make......................"
enum {
    kInstallerDigestSize = 32,
    kInstallerDigestHex = 64,
    // The script lies within the installer's first bytes.
    kInstallerScriptMax = 65536,
};
static_assert(sizeof KV_INSTALLER_DIGEST_X64 - 1 == kInstallerDigestHex, "digest field");
static_assert(sizeof KV_INSTALLER_DIGEST_I386 - 1 == kInstallerDigestHex, "digest field");

// The SHA-256 of a build as an installer holds it: its bytes, then the
// padding to the next block. False when it cannot be read whole.
bool HashEmbeddedBuild(cFileIOTarget* build, u8* digest);

enum {
    kBuildDigestMalformed = -1,
    kBuildDigestNone = 0, // not an installer file, or one without digests
    kBuildDigestFound = 1,
};
// The digest an installer file's script holds for the build of the
// architecture (64: x86-64, else i386), read from its first bytes before
// the package offset.
i32 ReadInstallerBuildDigest(cFileIOTarget* installer, i64 packageOffset, bool x64, u8* digest);

// The five field values for a script of scriptLength bytes and builds of
// the given sizes: package offset, x86-64 block and count, i386 block and
// count. False when one does not fit nine digits.
bool ComputeInstallerFields(i64 scriptLength, i64 x64Size, i64 i386Size, i64* fields);
// Finds the five fields in order and writes the values into them; false
// (script unchanged) when one is missing.
bool FillInstallerFields(char* script, i64 length, const i64* fields);

// ELF identification of a build: class, byte order and machine.
enum {
    kElfIdentSize = 20,
    kElfClass32 = 1,
    kElfClass64 = 2,
    kElfDataLittle = 1,
    kElfMachineI386 = 3,
    kElfMachineX86_64 = 62,
};

// Whether the file is an ELF program of the architecture (64: x86-64,
// else i386); false with the reason in words when it is not.
bool CheckBuildArchitecture(const char* path, bool x64, _guardchar<char>& why);

// Files make must not replace with the installer (the scenario, the
// documents' index, markup and picture files and the install sources),
// and whether it checks the builds' ELF headers.
struct sMakeGuards {
    const sScenarioInput* inputs;
    bool checkArchitectures;
};

// Steps of make after the scenario was read: builds the installer in a
// private temporary file beside the target (the script, a copy of
// scriptText with its fields filled, both builds and the package) and
// renames it over the target only when it is complete, printing make's
// texts, each (e) text followed by a line that says why. On every failure
// the target is left as it was. Answers 0, 1 or 2.
i32 WriteInstaller(sSoftPackage& package, const char* target, const char* x64Build, const char* i386Build,
                   const char* scriptText, const sMakeGuards* guards = 0);

// The verb make: ownProgram is the build of the running architecture,
// otherBuild the other one.
i32 MakeVerb(const char* ownProgram, const char* scenario, const char* target, const char* otherBuild);

#endif
