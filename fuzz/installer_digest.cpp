// The digest fields of a self-extracting installer's script: the input is
// the installer's first bytes, read back for both builds with the package
// offset at its end and within it; a digest found is 32 bytes of the
// field's 64 hexadecimal digits.
#include "base/memiotarget.h"
#include "package/installer.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    cMemIOTarget file;
    if (!file.SetData(data, (i64)size))
        return 0;
    const i64 offsets[] = {(i64)size, (i64)size / 2, 0, (i64)size + 100};
    for (i64 offset : offsets) {
        for (int arch = 0; arch < 2; ++arch) {
            const bool x64 = arch == 0;
            u8 digest[kInstallerDigestSize];
            const i32 r = ReadInstallerBuildDigest(&file, offset, x64, digest);
            if (r != kBuildDigestFound && r != kBuildDigestNone && r != kBuildDigestMalformed)
                abort();
        }
    }
    return 0;
}
