// cRAWLosslessJpeg: lossless JPEG (SOF3) sensor data of camera files
// decoded into a caller-sized array of 16-bit samples in the sensor's own
// layout instead of into pixels. The JPEG rows are laid end to end as
// linear positions of a W x H raw array, which either is filled row by
// row (top-down, or with the even JPEG rows from the top and the odd ones
// from the bottom) or is cut into vertical slices filled one after the
// other. Precision-15 frames of three components (Y, Cb, Cr at 4:2:2 or
// 4:2:0) give three 16-bit values per position instead of one.
#ifndef KV_PICTURES_JPEG_RAWLOSSLESSJPEG_H
#define KV_PICTURES_JPEG_RAWLOSSLESSJPEG_H

#include "pictjpeg.h"

// Limits: a raw array holds at most kPictMaxPixels positions; a frame of
// four components puts between one and four raw rows' worth of samples
// in each JPEG row (W / X from 1 to 4).
const i64 kRawLjpegMaxPositions = kPictMaxPixels;
const u32 kRawLjpegMaxRowRatio = 4;
// Subtracted from the chroma samples of the three-channel modes.
const u32 kRawLjpegChromaOffset = 16384;
// The precision that marks three-channel (YCbCr) sensor data.
const i32 kRawLjpegYCbCrPrecision = 15;

// Output modes and row orders.
enum : u32 {
    kRawLjpegModeSamples = 0,
    kRawLjpegMode420 = 1,
    kRawLjpegMode422 = 2,
    kRawLjpegRowsTopDown = 0,
    kRawLjpegRowsInterleaved = 1,
};

// Why the sensor data was refused (beside the JPEG parser's own codes).
enum : i32 {
    kRawLjpegNoLayout = 64,
    kRawLjpegBadSlices,
    kRawLjpegTooLarge,
    kRawLjpegComponents,
    kRawLjpegSampling,
    kRawLjpegNoMemory,
    kRawLjpegRowOutside,
    kRawLjpegNotLossless,
    kRawLjpegScanShort,
};

class cRAWLosslessJpeg : public cPictJPEG {
public:
    cRAWLosslessJpeg();
    ~cRAWLosslessJpeg() override;

    // W x H positions in slices of sliceWidth columns (the last one
    // lastSliceWidth, 0 meaning sliceWidth), rows top-down.
    void SetLayout(u32 width, u32 height, u32 sliceCount, u32 sliceWidth, u32 lastSliceWidth);
    // W x H positions without slices in the given row order.
    void SetSlices(u32 width, u32 height, u32 rowOrder);
    // Hands the samples (W x H u16, or W x H x 3 u16 in the three-channel
    // modes) to the record, whose former block is freed; the decoder is
    // left without them. False when there are none.
    bool TakeBuffer(_typebuf<u8>* record);
    _typebuf<u8>* GetRawBuffer() { return &rawBuffer; }
    void GetSliceInfo(u32* outputMode, u32* framePrecision) const;

    // The frame sizes the picture but no pixels are made for it; only
    // lossless frames are taken.
    bool OnFrame() override;
    bool OnRows16(u16** rows, i32 row, i32 width) override;
    // Checks the layout against the frame and scan, makes the raw array
    // and runs the parser's lossless driver.
    bool DecodeScan() override;

protected:
    // Raw (row, column) of linear position p in the slices of the scan.
    void MapPosition(u64 p, u64* row, u64* column) const;

    u32 rawWidth;
    u32 rawHeight;
    u32 sliceCount;
    u32 sliceWidth;
    u32 lastSliceWidth;
    _typebuf<u8> rawBuffer;
    u32 outputMode;
    u32 rowOrder;
    u32 precision;
    u32 chromaOffset;
    // The largest sampling factors of the scan's components.
    u32 scanMaxH;
    u32 scanMaxV;
    // The scan's slice widths (the layout's, halved for 4:2:2 and divided
    // by 3 for 4:2:0) and, per scan component, whether it is the full-rate
    // (luma) one.
    u32 scanSliceWidth;
    u32 scanLastWidth;
    i32 scanComponentCount;
    u8 fullRate[4];

private:
    bool RowsSamples(u16** rows, i32 y, i32 width);
    bool Rows422(u16** rows, i32 y, i32 width);
    bool Rows420(u16** rows, i32 y, i32 width);
};

#endif
