// Unpacking a downloaded update archive (a plain tar) into a private
// folder and choosing its installer. Every member header is read and
// checked before anything is written: regular files and folders only,
// relative names without "..", no links, devices or headers that rename
// the members that follow, and every member's bytes inside the archive.
// Only then /bin/tar extracts it, started with an argument list (no
// shell). The installer is the first executable regular file at the
// archive's top level, in member order.
#ifndef KV_APP_UPDATEUNPACK_H
#define KV_APP_UPDATEUNPACK_H

#include "base/fileiotarget.h"
#include "base/guardchar.h"
#include "base/lists.h"
#include "base/refusal.h"

enum {
    kTarBlock = 512,
    kUnpackTarTimeoutMs = 600000,
};

// Why an archive was refused (the refusal's code).
enum {
    kUnpackRefusedNone = 0,
    kUnpackNotTar,
    kUnpackAbsoluteName,
    kUnpackParentName,
    kUnpackLink,
    kUnpackDevice,
    kUnpackRenamingHeader,
    kUnpackOtherType,
    kUnpackSizeOutside,
    kUnpackNoFolder,
    kUnpackExtractFailed,
    kUnpackNoInstaller,
};

struct sTarMember {
    _guardchar<char> name;
    u8 isFolder;
    u32 mode;
    u64 size;
    sTarMember* next;
    sTarMember() : isFolder(0), mode(0), size(0), next(0) {}
};
struct sTarMemberList : sValueList<sTarMember> {};

// Reads the member headers up to the end-of-archive block (or the end of
// the archive right after one zero block); the members seen so far stay
// in out, also on a refusal.
bool CheckTarMembers(cFileIOTarget* archive, sTarMemberList& out, sRefusal& why);
// The first regular file of the list at the top level whose owner may
// execute it, or null.
const sTarMember* ChooseInstaller(const sTarMemberList& members);

// Where unpacked updates go.
#define KV_UNPACK_PARENT "/tmp"

// A new folder "vrksopkg.XXXXXX" in parent that only this user may enter.
bool MakeUnpackFolder(_guardchar<char>& out, const char* parent = KV_UNPACK_PARENT);
// Removes a folder and everything below it, never following a symbolic
// link; false when something stayed.
bool RemoveFolderTree(const char* path);
// Removes the folder an earlier update left for the installer it started
// (the installer may have read its files from there): only a path in
// parent named as MakeUnpackFolder names them that is a real folder owned
// by the effective user. Links, other names and other users' folders stay.
bool RemovePreviousUnpackFolder(const char* path, const char* parent = KV_UNPACK_PARENT);

// Checks the archive file, makes a private folder, extracts into it and
// chooses the installer: true with the folder and the installer's full
// path. On a refusal, why says the reason and no folder is left; members
// holds what was read.
bool UnpackUpdate(const char* archivePath, sTarMemberList& members, _guardchar<char>& folder,
                  _guardchar<char>& installer, sRefusal& why, const char* parent = KV_UNPACK_PARENT);

#endif
