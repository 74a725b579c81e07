// cPictPPM: the decoder of the binary Netpbm forms P4 (bitmap), P5 (grey)
// and P6 (RGB) with 8- or 16-bit samples. Samples are taken as they stand:
// the maximum value only chooses between 8- and 16-bit samples, nothing is
// rescaled to it. Pictures with 16-bit samples are 16-bit pictures.
#ifndef KV_PICTURES_PPM_H
#define KV_PICTURES_PPM_H

#include "pictbase.h"
#include "pictreader.h"

// From the Netpbm formats.
enum : u32 {
    kPpmMaxDigits = 10,
    kPpmMaxValue = 65535,
};

// Why a PNM operation refused (GetRefusal).
enum {
    kPpmNoStream = 1,
    kPpmBadMagic,
    kPpmBadNumber,
    kPpmBadSize,
    kPpmBadMaxValue,
    kPpmTooLarge,
    kPpmNoMemory,
    kPpmCutRaster,
};

class cPictPPM : public cPictBase {
public:
    cPictPPM();
    ~cPictPPM() override;

    static bool Probe(cFileIOTarget* stream, PictHeaderInfo* info);

    i32 GetFormatId() override { return kPictFormatPPM; }
    // Parses the header and sets the picture's size.
    bool ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info) override;
    bool Load(cFileIOTarget* stream) override;
    bool CanScaleWhileDecoding() override { return true; }

private:
    bool ParseHeader(cPictStreamReader& in);
    bool Decode(cFileIOTarget* stream);

    u8 type;
    u32 maxValue;
};

#endif
