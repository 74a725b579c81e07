// cPictPCX: the PCX decoder: version 5, run-length coded, 8 bits a plane,
// one plane of palette indexes (the 256-colour palette at the end of the
// file, else the 16-colour header palette) or three planes of red, green
// and blue.
#ifndef KV_PICTURES_PCX_H
#define KV_PICTURES_PCX_H

#include "pictbase.h"

// From the PCX format.
enum : u32 {
    kPcxHeaderRead = 127, // header bytes read (the last filler byte is not)
    kPcxDataStart = 128,
    kPcxPaletteTail = 769, // marker byte and 256 entries at the end of the file
    kPcxPaletteMarker = 12,
    kPcxHeaderPalette = 16, // offset of the 16-colour palette
    kPcxMaxRun = 63,
};

// Why a PCX operation refused (GetRefusal).
enum {
    kPcxNoStream = 1,
    kPcxBadHeader,
    kPcxCutPalette,
    kPcxNoPalette,
    kPcxTooLarge,
    kPcxNoMemory,
    kPcxCutData,
    kPcxBadIndex,
};

class cPictPCX : public cPictBase {
public:
    cPictPCX();
    ~cPictPCX() override;

    static bool Probe(cFileIOTarget* stream, PictHeaderInfo* info);

    i32 GetFormatId() override { return kPictFormatPCX; }
    // Checks the header and sets the picture's size.
    bool ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info) override;
    bool Load(cFileIOTarget* stream) override;
    bool CanScaleWhileDecoding() override { return true; }

private:
    bool ReadPcxHeader(cFileIOTarget* stream);
    bool ReadPalette(cFileIOTarget* stream);
    bool Decode(cFileIOTarget* stream);

    _typebuf<u32> colourTable;
    u32 planes;
    u32 bytesPerLine;
};

#endif
