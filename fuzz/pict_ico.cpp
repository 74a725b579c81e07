// Any bytes as an icon file: the directory, every page's header and load,
// the embedded preview within bounds, a page's thumbnail and a page load
// through a scale target.
#include "base/bufwrapperio.h"
#include "pictures/ico.h"
#include "pictures/scale.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    cBufWrapperIO in(data, (i64)size, false);
    cPictICO ico;
    PictHeaderInfo info = {};
    ico.ReadHeader(&in, &info);
    in.Seek(0);
    i32 pages = ico.GetPageCount(&in);
    for (i32 i = 0; i < pages && i < 8; ++i) {
        u32 w = 0, h = 0;
        in.Seek(0);
        ico.ReadHeaderPage(&in, i, &w, &h);
        in.Seek(0);
        ico.LoadPage(&in, i);
    }
    cPictDummy preview;
    i64 bw = 48, bh = 48;
    in.Seek(0);
    ico.LoadEmbeddedPreview(&in, &preview, &bw, &bh);
    cPictDummy thumb;
    in.Seek(0);
    ico.LoadThumbnail(&in, &thumb, 16, 16, 0, true, 0x00FFFFFF);
    cPictDummy dst;
    if (dst.AllocPixels32Filled(16, 16, 0)) {
        PictScaleTarget target(&dst);
        if (ico.SetScaleTarget(&target)) {
            in.Seek(0);
            ico.Load(&in);
            ico.EndScaledOutput();
        }
    }
    return 0;
}
