// CreateShellLink: writes a Windows shell link (a ".lnk" file in the Shell
// Link Binary File Format) to a target named by a drive path such as
// "C:/dir/file", with its description, working folder, arguments and icon.
#ifndef KV_PACKAGE_SHELLLINK_H
#define KV_PACKAGE_SHELLLINK_H

#include "base/types.h"

enum : u32 {
    kLnkHasLinkTargetIdList = 0x1,
    kLnkHasLinkInfo = 0x2,
    kLnkHasName = 0x4,
    kLnkHasWorkingDir = 0x10,
    kLnkHasArguments = 0x20,
    kLnkHasIconLocation = 0x40,
    kLnkIsUnicode = 0x80,
    kLnkRunAsUser = 0x2000,
    kLnkEnableTargetMetadata = 0x80000,
    kLnkAttrDirectory = 0x10,
    kLnkAttrArchive = 0x20,
    kLnkHeaderSize = 0x4C,
    kLnkDriveFixed = 3,
};

bool CreateShellLink(const char* linkPath, const char* targetPath, const char* workingFolder, const char* iconFile,
                     u32 iconIndex, const char* description, u8 runAsUser, const char* arguments);

#endif
