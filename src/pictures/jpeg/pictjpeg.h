// cPictJPEG: the JPEG decoder of the picture library, a picture that is
// also a JPEG parser. Sequential and progressive Huffman-coded frames of
// 8 bits (grey, YCbCr, RGB, CMYK and YCCK) and lossless frames of 2 to 16
// bits; each parse runs in one of three modes (header, decode, embedded
// preview) and turns the parser's hooks into pixels in the picture or in
// the decode-time sink. Lossless frames of 9 to 16 bits keep their
// samples as they stand in 16-bit pixels.
#ifndef KV_PICTURES_JPEG_PICTJPEG_H
#define KV_PICTURES_JPEG_PICTJPEG_H

#include "jpegparser.h"
#include "pictures/pictbase.h"

enum : u32 {
    kPictJpegModeHeader = 1,
    kPictJpegModeDecode = 2,
    kPictJpegModePreview = 3,
};

class cPictJPEG : public cPictBase, public cJPEGParser {
public:
    cPictJPEG();
    ~cPictJPEG() override;

    // ReadHeader on a temporary decoder.
    static bool Probe(cFileIOTarget* stream, PictHeaderInfo* info);

    i32 GetFormatId() override { return kPictFormatJPEG; }
    // True once a frame header was accepted; info gets its size and
    // whether an Exif thumbnail is there.
    bool ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info) override;
    // Decodes the stream from its current position into the picture or
    // through the sink; the picture is cleared first.
    bool Load(cFileIOTarget* stream) override;
    bool CanScaleWhileDecoding() override { return true; }
    // Moves the Exif thumbnail's pixels into dst.
    bool LoadEmbeddedPreview(cFileIOTarget* stream, cPictBase* dst, i64* width, i64* height) override;

    // The picture's per-pixel hook, which nothing sets.
    virtual void* GetField() { return 0; }
    bool OnExif(const u8* block, u32* size) override;
    bool OnFrame() override;
    bool OnRows8(i32 mcuX, i32 mcuY, sJPEGBlock** blocks, i32 count) override;
    bool OnRows16(u16** rows, i32 row, i32 width) override;
    bool DecodeScan() override;

protected:
    // The parse in hand (header, decode or preview) and whether it has
    // read a frame header, for pictures that take the frame themselves.
    u32 mode;
    u8 frameSeen;

private:
    bool RunParse(cFileIOTarget* stream, u32 parseMode);
    bool TakeRefusal(bool ok);
    // Lossless frames: the 16-to-8-bit scale of their samples.
    void SetLosslessScale();
    // Large pictures get each MCU row converted into a staging band and
    // copied into the picture row by row when the next row starts (or the
    // parse ends), with stores that bypass the caches: the MCUs' narrow
    // column writes would otherwise read every line of the picture in.
    void FlushBand();

    u8 bottomUp;
    u8 scaling;
    _typebuf<u32> staging32;
    _typebuf<u64> staging64;
    _typebuf<u32*> rowPointers;
    _typebuf<u32> band;
    // The MCU row the band holds (-1: none) and the pixels of it written.
    i32 bandY;
    i32 bandEnd;
    u8 useBand;
};

#endif
