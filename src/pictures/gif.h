// cPictGIF: the GIF decoder (GIF87a and GIF89a). Every image of the file is
// a page of its own, decoded at the size its image descriptor gives: frames
// are not composed onto the logical screen, and position, disposal, delay,
// background and aspect ratio are not used. A frame's data is gathered
// whole and expanded by the LZW decoder (low bit first, no early change),
// never to more than one byte a pixel.
#ifndef KV_PICTURES_GIF_H
#define KV_PICTURES_GIF_H

#include "pictbase.h"

// From the GIF format.
enum : u32 {
    kGifScreenSize = 13,      // signature, version, logical screen descriptor
    kGifDescriptorSize = 9,   // image descriptor after its introducer
    kGifControlSize = 5,      // graphic control data read
    kGifControlBlockSize = 8, // a graphic control extension from its introducer on
};

// Why a GIF operation refused (GetRefusal).
enum {
    kGifNoStream = 1,
    kGifBadScreen,
    kGifCutColourTable,
    kGifBadFirstBlock,
    kGifNoSuchPage,
    kGifBadBlock,
    kGifEmptyFrame,
    kGifCutSubBlocks,
    kGifNoColourTable,
    kGifNoImageData,
    kGifTooLarge,
    kGifNoMemory,
    kGifBadThumbnailSize,
};

class cPictGIF : public cPictBase {
public:
    cPictGIF();
    ~cPictGIF() override;

    // Reads the header from the stream's current position through a
    // temporary decoder.
    static bool Probe(cFileIOTarget* stream, PictHeaderInfo* info);

    i32 GetFormatId() override { return kPictFormatGIF; }
    // The logical screen size; the picture is not touched.
    bool ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info) override;
    // Page 0.
    bool Load(cFileIOTarget* stream) override;
    bool CanScaleWhileDecoding() override { return true; }
    bool IsMultiImage() override { return true; }
    // The images before the trailer; -1 when the file has no trailer or
    // an error comes first.
    i32 GetPageCount(cFileIOTarget* stream) override;
    bool ReadHeaderPage(cFileIOTarget* stream, i32 page, u32* width, u32* height) override;
    bool LoadPage(cFileIOTarget* stream, i32 page) override;
    // The page reduced through the sink into dst (allowFull and the
    // background are not used: uncovered pixels stay 0).
    bool LoadThumbnail(cFileIOTarget* stream, cPictBase* dst, i64 maxWidth, i64 maxHeight, i32 page, bool allowFull,
                       u32 background) override;

private:
    // What FindFrame met.
    enum { kFrameError = -1, kFrameTrailer = 0, kFrameFound = 1 };

    bool ReadScreen(cFileIOTarget* stream, bool loadTable);
    bool ReadColourTable(cFileIOTarget* stream, u32 entries);
    i32 FindFrame(cFileIOTarget* stream, i32 page, bool loadTables, i32* count);
    bool SkipSubBlocks(cFileIOTarget* stream, i64& position, u8 size);
    bool FindDescriptor(cFileIOTarget* stream, i32 page, bool loadTables, u8* descriptor);
    bool DecodeFrame(cFileIOTarget* stream, const u8* descriptor);
    void StoreRows(const u8* indexes, i64 count, i64 w, i64 h, bool interlaced);

    u8 screen[kGifScreenSize];
    u8 control[kGifControlSize];
    _typebuf<u32> colourTable;
    u8 scaledOutput;
};

#endif
