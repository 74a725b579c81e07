// cPictDICOMLegacy: a bare DICOM data set, without preamble and magic, in
// implicit VR little endian from the first byte. With no magic to test, a
// file is accepted when its whole walk succeeds and leaves an image. Pages
// as for cPictDICOM, but native pixel data is one frame (a length of two
// frames shows the first), 8-bit grey is always stretched to the full
// range, and encapsulated data is looked for as JPEG 2000 only.
#ifndef KV_PICTURES_DICOM_DICOMLEGACY_H
#define KV_PICTURES_DICOM_DICOMLEGACY_H

#include "dicombase.h"

class cPictDICOMLegacy : public cPictDICOMBase {
public:
    cPictDICOMLegacy();

    // ReadHeader on a temporary decoder; its refusal becomes the thread's.
    static bool Probe(cFileIOTarget* stream, PictHeaderInfo* info);

    i32 GetFormatId() override { return kPictFormatDICOMLegacy; }
    // The image attributes of group 0028 as two bytes at the value (vr is
    // 0); Pixel Data of any length.
    bool OnElement(u16 group, u16 element, u16 vr, u32 length, u32 valueOffset, u32 number) override;
};

#endif
