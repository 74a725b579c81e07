// Any bytes as a JPEG 2000 codestream: the main header, every tile-part,
// each tile's layout, tier-2, the inverse transforms over whatever the
// samples hold, and the copy into an image. Images of more samples than a
// fuzzing run should hold stop after their main header.
#include "base/bufwrapperio.h"
#include "base/membufferedio.h"
#include "pictures/jpeg2000/j2kdecoder.h"
#include "pictures/jpeg2000/j2ktier2.h"

#include <vector>

static const i64 kFuzzMaxSamples = (i64)1 << 18;

static i64 ImageSamples(const J2KImage* im)
{
    i64 n = 0;
    for (u32 c = 0; c < im->numcomps; ++c)
        n += (i64)im->comps[c].w * im->comps[c].h;
    return n;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    cBufWrapperIO in(data, (i64)size, false);
    cMemBufferedIO stream;
    if (!stream.Attach(&in, 4096))
        return 0;
    J2KDecoder d;
    if (!J2KDecoderInit(&d))
        return 0;
    J2KImage* out = 0;
    if (J2KReadMainHeader(&d, &stream) && J2KSetupTileParams(&d, &stream) &&
        ImageSamples(d.header) <= kFuzzMaxSamples && (out = J2KImageCreate()) && J2KImageHeaderCopy(d.header, out)) {
        std::vector<u8> packed;
        for (int tiles = 0; tiles < 64; ++tiles) {
            J2KTileHeaderInfo info;
            if (!J2KReadTileHeader(&d, &stream, &info) || !info.ready || d.stop)
                break;
            J2KTileCodingParams* tcp = &d.cp.tcps[info.tileNo];
            i64 used = 0;
            if (!J2KTier2DecodeTile(d.tileDecoder, tcp->data.data, &used, tcp->data.count) ||
                !J2KReconstructTile(d.tileDecoder))
                break;
            packed.resize((size_t)info.dataSize + 1);
            if (!J2KTileToBuffer(d.tileDecoder, packed.data(), info.dataSize) ||
                !J2KBufferToImage(d.tileDecoder, packed.data(), out))
                break;
            if (!J2KEndTile(&d, &stream))
                break;
        }
    }
    J2KImageDestroy(out);
    J2KDecoderDestroy(&d);
    return 0;
}
