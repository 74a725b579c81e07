// cPictJ2K (raw JPEG 2000 codestreams) and cPictJP2 (JP2 files): each
// probe or load reads through a 4096-byte read-ahead buffer over the
// caller's stream, drives a J2KDecoder on its own stack through the header
// and the tiles, and converts the decoded image into 32-bit pixels: grey,
// RGB, ARGB, sYCC, CMYK and CIELab by component count and colour space,
// each component read at its own sub-sampling (nearest neighbour).
#ifndef KV_PICTURES_JPEG2000_PICTJ2K_H
#define KV_PICTURES_JPEG2000_PICTJ2K_H

#include "j2kdecoder.h"

#include "pictures/pictbase.h"

// The read-ahead of every probe and load.
enum : i64 {
    kJ2kReadAhead = 4096,
};

class cPictJP2Base : public cPictBase {
public:
    bool CanScaleWhileDecoding() override { return false; }

    // The decoded image into the picture's pixels (or its decode-time
    // sink): sized x1 - x0 by y1 - y0, top row stored last. 1- to 7-bit,
    // 2-component and more-than-4-component images are refused.
    bool J2KImageToPicture(const J2KImage* image);

    // Grey images of 9 to 16 bits become 16-bit pictures of their samples
    // as they stand (signed ones raised by half their range) instead of
    // their top 8 bits, for callers that map the samples themselves; the
    // sink is not used for them.
    void SetWideGrey(bool on) { wideGrey = on ? 1 : 0; }

protected:
    // Whether the header describes an image that J2KImageToPicture can
    // show (component count and precision); checked before decoding.
    bool Showable(const J2KImage* image);
    // The decoder's refusal as the picture's (a general one when it named
    // none); answers false.
    bool TakeDecoderRefusal(const J2KDecoder& d);
    // Width and height of the image area, through the picture size cap.
    bool ImageArea(const J2KImage* image, i64* w, i64* h);

    u8 wideGrey = 0;
};

class cPictJ2K : public cPictJP2Base {
public:
    static bool Probe(cFileIOTarget* stream, PictHeaderInfo* info);
    i32 GetFormatId() override { return kPictFormatJ2K; }
    bool ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info) override;
    bool Load(cFileIOTarget* stream) override;

private:
    bool Run(cFileIOTarget* stream, PictHeaderInfo* info, bool decode);
};

class cPictJP2 : public cPictJP2Base {
public:
    static bool Probe(cFileIOTarget* stream, PictHeaderInfo* info);
    i32 GetFormatId() override { return kPictFormatJP2; }
    bool ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info) override;
    bool Load(cFileIOTarget* stream) override;

private:
    bool Run(cFileIOTarget* stream, PictHeaderInfo* info, bool decode);
};

#endif
