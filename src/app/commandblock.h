// The command block: 8192 bytes in the program's own writable data. Blank
// in the program as built; a copy of the program is armed by filling it,
// and then installs a package at every start (the package appended to its
// own file, or a file the block names). A clean copy of an armed program
// has the blank block back and every byte that arming changed restored
// from the patch records kept in the block. Fields are little-endian.
#ifndef KV_APP_COMMANDBLOCK_H
#define KV_APP_COMMANDBLOCK_H

#include "base/fileiotarget.h"
#include "base/guardchar.h"

enum {
    kCommandBlockSize = 8192,
    // Byte 0: the mode.
    kCmdModeBlank = '<',
    kCmdModeOwnFile = 1,   // the program's own file is the package file
    kCmdModeNamedFile = 2, // the file named at kCmdPathField
    kCmdPathField = 1,
    kCmdPathMax = 255, // characters, zero-terminated within the field
    kCmdPackageOffsetField = 256,
    kCmdBlockOffsetField = 260,
    kCmdCleanSizeField = 264,
    // Patch records {offset 32-bit, length 16-bit, length bytes of the
    // clean file}, ended by a record with offset kCmdRecordsEnd; records
    // and their heads must fit in kCmdRecordsSize bytes.
    kCmdRecordsField = 268,
    kCmdRecordsSize = 7924,
    kCmdRecordHead = 6,
};
const u32 kCmdRecordsEnd = 0xFFFFFFFFu;
// The blank block: these 11 bytes, then zeros.
#define KV_CMD_BLANK_HEAD "<ICMDBLOCK>"
const u32 kCmdBlankHeadSize = 11;

// The running program's own block. The program never writes it; a tool
// that cleans another copy of the program loads that copy's block here.
extern u8 gCommandBlock[kCommandBlockSize];
const u8* GetCommandBlock();
// A block of kCommandBlockSize bytes is blank.
bool IsBlankCommandBlock(const u8* block);
// The running program's block is blank.
bool IsCommandBlockBlank();

// Where the blank block lies in a copy of the program (the first blank
// block that ends before the stream does), or -1: also when the running
// program's own block is not blank or the stream is missing, short or
// unreadable. Serves tools that arm a copy.
i64 FindCommandBlock(cFileIOTarget* stream);

// True when the running program's block asks for an installation: the
// package path and the offset of the package inside it.
bool ResolveCommandBlock(const char* programPath, _guardchar<char>& packagePath, u32& packageOffset);
// The same for a block given.
bool ResolveCommandBlockOf(const u8* block, const char* programPath, _guardchar<char>& packagePath, u32& packageOffset);

// The manager's icon, written by WriteCleanManagerCopy.
#define KV_MANAGER_ICON_PATH "/usr/share/pixmaps/vrk-soft-manager.png"

// Writes the manager's icon file (a failure there is ignored), then a
// clean copy of the running program, read from programPath, into target.
bool WriteCleanManagerCopy(const char* programPath, cFileIOTarget* target);
// The clean copy of the program file whose block (as it is in that file)
// is given; writes no icon.
bool WriteCleanCopyOf(const u8* block, const char* programPath, cFileIOTarget* target);

#endif
