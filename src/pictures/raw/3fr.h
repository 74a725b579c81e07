// cPict3FR: Hasselblad 3FR files, the digital-negative decoder with four
// changes: only a Make beginning with "Hasselblad" is read, a
// UniqueCameraModel tag without DNGVersion marks the file as 3FR (a file
// with both is a DNG and refused here), a raw image in strips without a
// pattern is red, green / green, blue, and lossless JPEG strips and tiles
// are decoded by cPict3FR_LJPEG.
#ifndef KV_PICTURES_RAW_3FR_H
#define KV_PICTURES_RAW_3FR_H

#include "pictdng.h"

#include "pictures/jpeg/rawlosslessjpeg.h"

// The version a 3FR file gets in place of DNGVersion.
const u32 k3FRMarker = 0xFF000000u;
// The Make a 3FR file must begin with (any letter case).
const char k3FRMake[] = "Hasselblad";
const u32 k3FRMakeLength = 10;
const u32 kDngTagUniqueCameraModel = 50708;

// Why a 3FR strip was refused (beside the digital negative's codes).
enum : i32 {
    k3FRRefScan = 340,
    k3FRRefComponents,
    k3FRRefBrokenRow,
    k3FRRefNoMemory,
    k3FRRefIncomplete,
};

// The lossless scan of a 3FR strip: per row two running values from
// 32768, per column pair two length symbols and then their two bit fields
// (the word reader of the scan decoder, no byte stuffing). A row that
// breaks off is kept only when it is the last one.
class cPict3FR_LJPEG : public cRAWLosslessJpeg {
public:
    cPict3FR_LJPEG() : complete(0) {}
    ~cPict3FR_LJPEG() override {}

    bool DecodeScan() override;
    // Whether the last scan delivered all its rows.
    bool IsComplete() const { return complete != 0; }

private:
    u8 complete;
};

class cPict3FR : public cPictDNG {
public:
    static bool Probe(cFileIOTarget* stream, PictHeaderInfo* info);

    i32 GetFormatId() override { return kPictFormat3FR; }
    bool OnTag(u32 tag, u32 type, const u8* data, i32 size) override;

protected:
    bool BeginRawImage() override;
    bool DecodeLosslessPiece(const _typebuf<u8>& input, u32 width, u32 rows, _typebuf<u8>* samples) override;
};

#endif
