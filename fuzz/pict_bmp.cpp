// Any bytes as a BMP file, as a bare bitmap and as an icon bitmap: header
// check, full load, and a load through a small scale target. Bitmaps above
// kFuzzMaxPixels stop at the header (run-length data of a few bytes may
// claim a hundred million pixels).
#include "pictfuzz.h"
#include "pictures/dib.h"

static void Run(cPictDIB& dib, cFileIOTarget* in)
{
    in->Seek(0);
    PictHeaderInfo info = {};
    if (dib.ReadHeader(in, &info) && info.width * info.height > kFuzzMaxPixels)
        return;
    in->Seek(0);
    dib.Load(in);
    cPictDummy dst;
    if (dst.AllocPixels32Filled(7, 5, 0)) {
        PictScaleTarget target(&dst);
        if (dib.SetScaleTarget(&target)) {
            in->Seek(0);
            dib.Load(in);
            dib.EndScaledOutput();
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    cFuzzInput in(data, size);
    cPictBMP bmp;
    Run(bmp, &in);
    cPictDIB dib;
    Run(dib, &in);
    cPictDIB icon;
    icon.SetIconMode(true);
    icon.SetInlinePalette(true);
    Run(icon, &in);
    return 0;
}
