// Any bytes as a file object, as the installed-software form reads a
// package's icon file (16 then 48 bounds, Clear between), as a Windows
// program directly, and as version blocks.
#include "base/bufwrapperio.h"
#include "pictures/fileobjectprops.h"
#include "pictures/winexeprops.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    cBufWrapperIO in(data, (i64)size, false);
    if (cFileObjectProps* p = CreateFileObjectProps(&in)) {
        p->SetThumbnailSize(16, 16);
        in.Seek(0);
        if (p->Load(&in, 0, true)) {
            in.Seek(0);
            p->Clear();
            p->SetThumbnailSize(48, 48);
            p->Load(&in, 0, true);
        }
        delete p;
    }
    in.Seek(0);
    cWinExeProps exe;
    exe.SetThumbnailSize(32, 32);
    exe.Load(&in, 0, true);
    tWinVersionMap map;
    cWinExeProps::ParseVersionBlocks(data, (u32)(size & 0xFFFF), &map);
    return 0;
}
