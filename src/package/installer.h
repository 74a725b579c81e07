// The self-extracting installer and the verb make. The installer file is a
// shell script with five nine-digit fields, then the x86-64 build, the
// i386 build and the package, each starting on a 32-byte block. MakeVerb
// builds one from a scenario and prints its progress as fixed texts.
#ifndef KV_PACKAGE_INSTALLER_H
#define KV_PACKAGE_INSTALLER_H

#include "package/softpackage.h"

enum {
    kInstallerBlock = 32,
    kInstallerFieldCount = 5,
    kInstallerFieldDigits = 9,
    kInstallerCopyPiece = 4096,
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

// The five field values for a script of scriptLength bytes and builds of
// the given sizes: package offset, x86-64 block and count, i386 block and
// count. False when one does not fit nine digits.
bool ComputeInstallerFields(i64 scriptLength, i64 x64Size, i64 i386Size, i64* fields);
// Finds the five fields in order and writes the values into them; false
// (script unchanged) when one is missing.
bool FillInstallerFields(char* script, i64 length, const i64* fields);

// Steps of make after the scenario was read: creates the target, writes
// the script (a copy of scriptText with its fields filled), both builds
// and the package, printing make's texts. Answers 0, 1 or 2.
i32 WriteInstaller(sSoftPackage& package, const char* target, const char* x64Build, const char* i386Build,
                   const char* scriptText);

// The verb make: ownProgram is the build of the running architecture,
// otherBuild the other one.
i32 MakeVerb(const char* ownProgram, const char* scenario, const char* target, const char* otherBuild);

#endif
