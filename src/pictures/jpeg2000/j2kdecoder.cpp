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
    J2KImageDestroy(d->header);
    d->header = 0;
    delete[] d->segment;
    d->segment = 0;
    d->segmentCapacity = 0;
}
