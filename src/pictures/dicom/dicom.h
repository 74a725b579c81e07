// cPictDICOM: DICOM files of the PS3.10 form: a 128-byte preamble, "DICM",
// then the file meta group and one data set, all walked as explicit VR
// little endian whatever the transfer syntax says. Every image of the data
// set and of its sequence items is a page, and native multi-frame pixel
// data gives a page a frame, numbered after every data set. Photometric
// interpretation, window, rescale and palette attributes are not read: one
// sample is grey, three are red, green and blue.
#ifndef KV_PICTURES_DICOM_DICOM_H
#define KV_PICTURES_DICOM_DICOM_H

#include "dicombase.h"

class cPictDICOM : public cPictDICOMBase {
public:
    cPictDICOM();

    // ReadHeader on a temporary decoder; its refusal becomes the thread's.
    static bool Probe(cFileIOTarget* stream, PictHeaderInfo* info);

    i32 GetFormatId() override { return kPictFormatDICOM; }
    // The image attributes of group 0028 as US (2 bytes) or UL (4 bytes),
    // read at the value; Pixel Data of any VR and length.
    bool OnElement(u16 group, u16 element, u16 vr, u32 length, u32 valueOffset, u32 number) override;
};

#endif
