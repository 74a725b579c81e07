#include "j2kdecoder.h"

#include "j2ktile.h"

bool J2KDecoderInit(J2KDecoder* d)
{
    memset((void*)d, 0, sizeof(*d));
    d->segment = J2KNewZeroed<u8>(kJ2kMarkerBufferStart);
    if (!d->segment)
        return d->refusal.Set(kJ2kNoMemory, "no memory for the marker segment buffer");
    d->segmentCapacity = kJ2kMarkerBufferStart;
    return true;
}

void J2KDecoderDestroy(J2KDecoder* d)
{
    J2KTileParamsRelease(&d->defaultTcp);
    J2KCodingParamsRelease(&d->cp, d->header ? d->header->numcomps : 0);
    J2KTileDecoderDestroy(d->tileDecoder);
    d->tileDecoder = 0;
    J2KImageRelease(&d->output);
    J2KImageRelease(&d->header);
    delete[] d->segment;
    d->segment = 0;
    d->segmentCapacity = 0;
}

void J2KImageRelease(J2KImage** image)
{
    J2KImageDestroy(*image);
    *image = 0;
}

bool J2KReadCodestreamHeader(J2KDecoder* d, cMemBufferedIO* stream, J2KImage** image)
{
    J2KImageDestroy(d->header);
    d->header = J2KImageCreate();
    if (!d->header)
        return J2KRefuse(d, kJ2kNoMemory, "no memory for the image header");
    bool ok = d->state == 0 ? true : J2KRefuse(d, kJ2kBadState, "a header is read only once");
    ok = ok && J2KReadMainHeader(d, stream) && J2KSetupTileParams(d, stream);
    J2KImage* copy = 0;
    if (ok) {
        copy = J2KImageCreate();
        if (!copy || !J2KImageHeaderCopy(d->header, copy))
            ok = J2KRefuse(d, kJ2kNoMemory, "no memory for the image");
    }
    if (!ok) {
        J2KImageDestroy(copy);
        // The tile decoder points at the header: both go.
        J2KTileDecoderDestroy(d->tileDecoder);
        d->tileDecoder = 0;
        J2KImageRelease(&d->header);
        return false;
    }
    J2KImageDestroy(*image);
    *image = copy;
    return true;
}

bool J2KDecodeTile(J2KDecoder* d, u32 tileno, u8* buffer, i64 size, cMemBufferedIO* stream)
{
    if (!(d->state & kJ2kStateTileReady) || tileno != d->currentTile)
        return J2KRefuse(d, kJ2kBadState, "the tile to decode is not the one ready");
    J2KTileCodingParams* tcp = &d->cp.tcps[tileno];
    if (!tcp->data.count) {
        J2KTileParamsRelease(tcp);
        return J2KRefuse(d, kJ2kBadTile, "a tile without data");
    }
    if (!J2KDecodeTileData(d->tileDecoder, tcp->data.data, tcp->data.count, tileno)) {
        J2KTileParamsRelease(tcp);
        d->state |= kJ2kStateError;
        if (!d->refusal.Refused())
            J2KRefuse(d, kJ2kBadTile, "a tile cannot be decoded");
        return false;
    }
    if (!J2KTileToBuffer(d->tileDecoder, buffer, size))
        return false;
    return J2KEndTile(d, stream);
}

bool J2KDecodeAllTiles(J2KDecoder* d, cMemBufferedIO* stream)
{
    i64 capacity = kJ2kTileBufferStart;
    u8* buffer = J2KNewZeroed<u8>(capacity);
    if (!buffer)
        return J2KRefuse(d, kJ2kNoMemory, "no memory for a tile's samples");
    bool ok = true;
    for (;;) {
        J2KTileHeaderInfo info;
        if (!J2KReadTileHeader(d, stream, &info)) {
            ok = false;
            break;
        }
        if (!info.ready || d->stop)
            break;
        if (info.dataSize > capacity) {
            delete[] buffer;
            capacity = info.dataSize;
            buffer = J2KNewZeroed<u8>(capacity);
            if (!buffer) {
                ok = J2KRefuse(d, kJ2kNoMemory, "no memory for a tile's samples");
                break;
            }
        }
        if (!J2KDecodeTile(d, info.tileNo, buffer, capacity, stream) ||
            !J2KBufferToImage(d->tileDecoder, buffer, d->output)) {
            ok = false;
            break;
        }
    }
    delete[] buffer;
    return ok;
}

bool J2KDecode(J2KDecoder* d, cMemBufferedIO* stream, J2KImage* image)
{
    if (!image || !d->header || !d->tileDecoder)
        return J2KRefuse(d, kJ2kBadState, "decoding needs a header read first");
    J2KImageDestroy(d->output);
    d->output = J2KImageCreate();
    if (!d->output || !J2KImageHeaderCopy(image, d->output)) {
        J2KImageRelease(&d->output);
        return J2KRefuse(d, kJ2kNoMemory, "no memory for the image");
    }
    if (!J2KDecodeAllTiles(d, stream)) {
        J2KTileDecoderDestroy(d->tileDecoder);
        d->tileDecoder = 0;
        J2KImageRelease(&d->header);
        if (!d->refusal.Refused())
            J2KRefuse(d, kJ2kBadTile, "a tile cannot be decoded");
        return false;
    }
    // The samples move to the caller's image.
    for (u32 c = 0; c < image->numcomps && c < d->output->numcomps; ++c) {
        J2KImageComponent* from = &d->output->comps[c];
        J2KImageComponent* to = &image->comps[c];
        delete[] to->data;
        to->data = from->data;
        from->data = 0;
        to->resnoDecoded = from->resnoDecoded;
    }
    return true;
}
