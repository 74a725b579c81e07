// cPictTGA: the Truevision TGA decoder: colour-mapped, true-colour and grey
// pictures, raw or run-length coded. TGA files carry no signature, so the
// header tests of the probe are all that recognise one.
#ifndef KV_PICTURES_TGA_H
#define KV_PICTURES_TGA_H

#include "pictbase.h"

// From the TGA format.
enum : u32 {
    kTgaHeaderSize = 18,
    kTgaMaxRun = 128,    // pixels one packet stands for
    kTgaTopFirst = 0x20, // descriptor: the first row in the file is the top row
    kTgaReservedBits = 0xC0,
};

// Why a TGA operation refused (GetRefusal).
enum {
    kTgaNoStream = 1,
    kTgaBadHeader,
    kTgaCutId,
    kTgaBadColourMap,
    kTgaBadImageType,
    kTgaBadDepth,
    kTgaCutColourMap,
    kTgaTooLarge,
    kTgaNoMemory,
    kTgaCutPixels,
    kTgaBadIndex,
};

class cPictTGA : public cPictBase {
public:
    cPictTGA();
    ~cPictTGA() override;

    static bool Probe(cFileIOTarget* stream, PictHeaderInfo* info);

    i32 GetFormatId() override { return kPictFormatTGA; }
    bool ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info) override;
    bool Load(cFileIOTarget* stream) override;
    bool CanScaleWhileDecoding() override { return true; }

private:
    bool Decode(cFileIOTarget* stream);
    bool ReadColourMap(cFileIOTarget* stream);

    u8 header[kTgaHeaderSize];
    _typebuf<u32> colourTable;
};

#endif
