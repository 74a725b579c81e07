// The install-initialisation targets share one round over a package
// file: read as the install initialisation reads it, the first of its
// languages chosen, then the target-folder check of a first installation
// into the package's folder under an empty scratch folder (it only looks
// at the file system, never writes). A target the check accepts lies
// inside that folder, in normal form, and under no other target.
#ifndef KV_FUZZ_INSTFUZZ_H
#define KV_FUZZ_INSTFUZZ_H

#include "app/installcontext.h"
#include "app/installinit.h"
#include "app/safefiles.h"
#include "base/bufwrapperio.h"
#include "package/packagefile.h"
#include "fuzzutil.h"

#include <cstdlib>
#include <cstring>

inline void FuzzInstallInit(const unsigned char* data, size_t size)
{
    static const std::string root = FuzzScratchDir() + "/install";
    cBufWrapperIO in(data, (i64)size, false);
    sInstallContext context;
    if (!ReadPackage(context.package, &in))
        return;
    const char* codename = context.package.GetString(kPkgKeyCodename);
    if (!codename || !*codename || context.package.GetVersion() == kNoVersion)
        return;
    context.package.ListLanguages(context.languages);
    if (!context.languages.first || !context.package.SetLanguage((i32)context.languages.first->language))
        return;
    const char* name = context.package.GetString(kPkgKeyFolder);
    const std::string folder = root + "/" + (name ? name : "");
    const u32 result = CheckTargetFolder(context, folder.c_str());
    if (result >= kInitResultCount)
        abort();
    if (result != kInitOk)
        return;
    _guardchar<char> chosen;
    if (!GetInstallFolder(context, chosen) || !IsNormalisedAbsolute(chosen.Get()))
        abort(); // an accepted folder is recorded in normal form
    for (sPkgFileEntry* e = context.files.first; e; e = e->next) {
        if (!IsNormalisedAbsolute(e->path.Get()) || !IsInsideFolder(e->path.Get(), chosen.Get()))
            abort(); // an accepted target never leaves the folder
        for (sPkgFileEntry* o = context.files.first; o; o = o->next)
            if (IsInsideFolder(o->path.Get(), e->path.Get()))
                abort(); // nor lies under another target
    }
    context.package.GetInstallSize(kInstallBlockSize);
}

#endif
