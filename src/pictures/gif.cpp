/*
 * Walks a GIF block by block by absolute offsets, finds the wanted image and turns its LZW data
 * into 32-bit pixels. FindFrame is the one walker: page count, page header, page load and
 * thumbnail go through it. With loadTables set it also fills colourTable and control, which
 * DecodeFrame and StoreRows then read, so decoding must follow such a walk on the same object. The
 * pixels go to an own buffer or, when a scale target is attached, to that target. Offsets count
 * from stream position 0, while the screen is read at the current position, so callers hand over
 * the stream at its start.
 */
#include "gif.h"

#include "base/byteorder.h"
#include "base/growbuf.h"
#include "base/lzwdecompress.h"
#include "pictreader.h"
#include "scale.h"

#include <new>
#include <string.h>

namespace {

// Entries of a colour table whose size field is n: 2^(n + 1).
inline u32 TableEntries(u8 packed)
{
    // Field 0 gives 2 entries and field 7 gives 256, so the result never exceeds 256 and the flag
    // bits above the field do no harm.
    return 2u << (packed & 7);
}

// An index outside the table, or the transparent one, gives white with
// alpha 0.
const u32 kGifNoColour = 0x00FFFFFFu;

} // namespace

cPictGIF::cPictGIF() : scaledOutput(0)
{
    // Zeroed state means no global table flag and no transparent index, since StoreRows reads bit
    // 0 of control[0] for the latter.
    memset(screen, 0, sizeof screen);
    memset(control, 0, sizeof control);
}

cPictGIF::~cPictGIF()
{
    colourTable.BufFree();
}

bool cPictGIF::Probe(cFileIOTarget* stream, PictHeaderInfo* info)
{
    cPictGIF probe;
    return probe.ReadHeader(stream, info);
}

bool cPictGIF::ReadColourTable(cFileIOTarget* stream, u32 entries)
{
    // Room for the largest table, 256 entries of 3 bytes. Callers take entries from TableEntries,
    // which keeps the read inside it.
    u8 raw[256 * 3];
    if (!stream->ReadExact(raw, entries * 3))
        return Refuse(kGifCutColourTable, "the colour table ends early");
    if (!colourTable.ResizeByteBuffer(entries))
        return Refuse(kGifNoMemory, "out of memory for the colour table");
    // Entries are stored as opaque ARGB: the file bytes FF 80 00 become 0xFFFF8000. Transparency
    // is applied later, per frame, in StoreRows.
    for (u32 i = 0; i < entries; ++i)
        colourTable.data[i] = 0xFF000000u | (u32)raw[3 * i] << 16 | (u32)raw[3 * i + 1] << 8 | raw[3 * i + 2];
    return true;
}

bool cPictGIF::ReadScreen(cFileIOTarget* stream, bool loadTable)
{
    if (!stream)
        return Refuse(kGifNoStream, "no stream");
    // Accepts exactly GIF87a and GIF89a. The logical width and height lie little-endian at bytes 6
    // and 8, and a zero in either refuses the file.
    if (!stream->ReadExact(screen, kGifScreenSize) || memcmp(screen, "GIF8", 4) != 0 ||
        !(memcmp(screen + 4, "7a", 2) == 0 || memcmp(screen + 4, "9a", 2) == 0) || LoadLE16(screen + 6) == 0 ||
        LoadLE16(screen + 8) == 0)
        return Refuse(kGifBadScreen, "no GIF signature and logical screen");
    if (!loadTable)
        return true;
    // Without a global table the buffer is freed, so that a table from an earlier picture cannot
    // colour this one. DecodeFrame then needs a local table.
    if (!(screen[10] & 0x80)) {
        colourTable.BufFree();
        return true;
    }
    return ReadColourTable(stream, TableEntries(screen[10]));
}

// Offset of the first block: behind the screen and its global table.
static i64 FirstBlock(const u8* screen)
{
    // With packed byte 0xF7 the flag is set and the size field is 7, so the table takes 256 * 3 =
    // 768 bytes and the first block is at 13 + 768 = 781. Without the flag it is at 13.
    return kGifScreenSize + ((screen[10] & 0x80) ? (i64)TableEntries(screen[10]) * 3 : 0);
}

bool cPictGIF::ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info)
{
    ClearRefusal();
    if (!ReadScreen(stream, false))
        return false;
    u8 introducer = 0;
    // One byte past the table is checked too, which makes the probe stricter than the signature
    // alone. A trailer in this place is refused here, although FindFrame would accept it as a file
    // of no images.
    if (!stream->Seek(FirstBlock(screen)) || stream->Read(&introducer, 1) != 1 ||
        (introducer != '!' && introducer != ','))
        return Refuse(kGifBadFirstBlock, "the first block is neither an extension nor an image");
    if (info) {
        info->width = LoadLE16(screen + 6);
        info->height = LoadLE16(screen + 8);
        info->hasEmbeddedPreview = 0;
    }
    return true;
}

bool cPictGIF::SkipSubBlocks(cFileIOTarget* stream, i64& position, u8 size)
{
    // position is that of the size byte already read.
    while (size != 0) {
        // Steps from one size byte to the next without reading the data between. A size of 3 at
        // position 100 puts the next size byte at 104; if that is 0, the caller gets 105, the byte
        // behind the chain.
        position += 1 + (i64)size;
        if (!stream->Seek(position) || stream->Read(&size, 1) != 1)
            return Refuse(kGifCutSubBlocks, "a chain of data sub-blocks ends early");
    }
    ++position;
    return true;
}

// Returns kFrameFound with the stream just behind the image's introducer, where FindDescriptor
// reads on. A negative page or one past the last image ends at the trailer. Both kFrameTrailer and
// kFrameError leave a refusal set.
i32 cPictGIF::FindFrame(cFileIOTarget* stream, i32 page, bool loadTables, i32* count)
{
    // Set first, so that every error return leaves -1 and just the trailer stores a real count.
    if (count)
        *count = -1;
    if (!ReadScreen(stream, loadTables))
        return kFrameError;
    memset(control, 0, sizeof control);
    i64 position = FirstBlock(screen);
    i32 images = 0;
    for (;;) {
        u8 introducer = 0;
        if (!stream->Seek(position) || stream->Read(&introducer, 1) != 1) {
            Refuse(kGifBadBlock, "the file ends before its trailer");
            return kFrameError;
        }
        if (introducer == ',') {
            // The wanted image returns before its descriptor is read; the size and data checks
            // below concern the images passed over on the way.
            if (images == page)
                return kFrameFound;
            u8 d[kGifDescriptorSize];
            if (!stream->ReadExact(d, kGifDescriptorSize) || LoadLE16(d + 4) == 0 || LoadLE16(d + 6) == 0) {
                Refuse(kGifEmptyFrame, "an image has no width or height");
                return kFrameError;
            }
            // Adds the introducer, the descriptor, any local table and the code size byte. An
            // introducer at 781 without a local table leads to 781 + 1 + 9 + 1 = 792, the first
            // sub-block's size byte; a local table of 4 entries makes it 804.
            position += 1 + kGifDescriptorSize + ((d[8] & 0x80) ? (i64)TableEntries(d[8]) * 3 : 0) + 1;
            u8 size = 0;
            if (!stream->Seek(position) || stream->Read(&size, 1) != 1 || size == 0) {
                Refuse(kGifNoImageData, "an image has no data sub-block");
                return kFrameError;
            }
            if (!SkipSubBlocks(stream, position, size))
                return kFrameError;
            ++images;
            // A graphic control extension holds for the next image alone. Without this reset a
            // later frame would inherit the transparent index of a skipped one.
            memset(control, 0, sizeof control);
        } else if (introducer == '!') {
            u8 head[2];
            if (!stream->ReadExact(head, 2)) {
                Refuse(kGifCutSubBlocks, "an extension ends early");
                return kFrameError;
            }
            // The two bytes are the label and the first size byte. The 5 bytes read next are the 4
            // data bytes and the terminator: control[0] holds the flags and control[3] the
            // transparent index. When tables are not wanted, the block is skipped like any other
            // extension.
            if (loadTables && head[0] == 0xF9 && head[1] == 4) {
                if (!stream->ReadExact(control, kGifControlSize)) {
                    Refuse(kGifCutSubBlocks, "a graphic control extension ends early");
                    return kFrameError;
                }
                position += kGifControlBlockSize;
            } else {
                // Moves over the introducer and the label to the size byte already held in
                // head[1], which is the position SkipSubBlocks expects. A size of 0 just steps
                // over that byte.
                position += 2;
                if (!SkipSubBlocks(stream, position, head[1]))
                    return kFrameError;
            }
        } else if (introducer == ';') {
            if (count)
                *count = images;
            Refuse(kGifNoSuchPage, "no such page");
            return kFrameTrailer;
        } else {
            Refuse(kGifBadBlock, "a block introducer is neither an image, an extension nor the trailer");
            return kFrameError;
        }
    }
}

bool cPictGIF::FindDescriptor(cFileIOTarget* stream, i32 page, bool loadTables, u8* descriptor)
{
    if (FindFrame(stream, page, loadTables, 0) != kFrameFound)
        return false;
    if (!stream->ReadExact(descriptor, kGifDescriptorSize))
        return Refuse(kGifEmptyFrame, "the image descriptor ends early");
    return true;
}

i32 cPictGIF::GetPageCount(cFileIOTarget* stream)
{
    ClearRefusal();
    i32 count = -1;
    // The largest page number serves as one that is not found, so the walk runs to the trailer.
    // That end counts as success here, hence the refusal it set is cleared below.
    if (FindFrame(stream, 0x7FFFFFFF, false, &count) != kFrameTrailer)
        return -1;
    ClearRefusal();
    return count;
}

bool cPictGIF::ReadHeaderPage(cFileIOTarget* stream, i32 page, u32* outWidth, u32* outHeight)
{
    ClearRefusal();
    u8 d[kGifDescriptorSize];
    if (!FindDescriptor(stream, page, false, d))
        return false;
    // Bytes 0 to 3 of the descriptor are the image's left and top, which are not used.
    const u32 w = LoadLE16(d + 4), h = LoadLE16(d + 6);
    if (w == 0 || h == 0)
        return Refuse(kGifEmptyFrame, "the image has no width or height");
    if (outWidth)
        *outWidth = w;
    if (outHeight)
        *outHeight = h;
    return true;
}

bool cPictGIF::Load(cFileIOTarget* stream)
{
    return LoadPage(stream, 0);
}

bool cPictGIF::LoadPage(cFileIOTarget* stream, i32 page)
{
    ClearRefusal();
    u8 d[kGifDescriptorSize];
    // The walk loads the global table and the control data before DecodeFrame needs them, and
    // leaves the stream right behind the descriptor, where a local table or the code size begins.
    bool ok = FindDescriptor(stream, page, true, d) && DecodeFrame(stream, d);
    // No caller's target stays attached after a decode.
    if (HasScaleTarget())
        EndScaledOutput();
    return ok;
}

bool cPictGIF::LoadThumbnail(cFileIOTarget* stream, cPictBase* dst, i64 maxWidth, i64 maxHeight, i32 page, bool, u32)
{
    ClearRefusal();
    if (!dst || dst == this)
        return Refuse(kGifBadThumbnailSize, "no destination picture");
    u8 d[kGifDescriptorSize];
    if (!FindDescriptor(stream, page, true, d))
        return false;
    const i64 w = LoadLE16(d + 4), h = LoadLE16(d + 6);
    if (w == 0 || h == 0)
        return Refuse(kGifEmptyFrame, "the image has no width or height");
    i64 ow = 0, oh = 0;
    if (!PictFitSize(w, h, maxWidth, maxHeight, &ow, &oh))
        return Refuse(kGifBadThumbnailSize, "the thumbnail would be empty");
    // The destination gets its new buffer before anything is decoded, so a decode that fails later
    // leaves dst changed.
    if (!dst->AllocPixels32Filled((i32)ow, (i32)oh, 0))
        return Refuse(kGifNoMemory, "out of memory for the thumbnail");
    // The target lives on this stack frame. It must be detached before the return, also when
    // DecodeFrame fails before its own EndScaledOutput.
    PictScaleTarget target(dst);
    if (!SetScaleTarget(&target))
        return Refuse(kGifNoMemory, "the thumbnail cannot take the picture");
    bool ok = DecodeFrame(stream, d);
    if (HasScaleTarget())
        EndScaledOutput();
    return ok;
}

bool cPictGIF::DecodeFrame(cFileIOTarget* stream, const u8* d)
{
    const i64 w = LoadLE16(d + 4), h = LoadLE16(d + 6);
    // A local table replaces the global one in the same buffer. The next page is not affected,
    // because each loading walk reads the global table again or frees the buffer.
    if ((d[8] & 0x80) && !ReadColourTable(stream, TableEntries(d[8])))
        return false;
    cPictStreamReader in(stream);
    u8 minCodeSize = 0;
    if (!in.Byte(minCodeSize))
        return Refuse(kGifNoImageData, "the image data ends before its code size");
    if (colourTable.count == 0)
        return Refuse(kGifNoColourTable, "the image has neither a global nor a local colour table");

    // The data sub-blocks, gathered without their size bytes; a file holds
    // no more of them than its own size.
    const i64 size = stream->GetSize();
    _growbuf<u8> data(size > 0 ? size : 0);
    for (;;) {
        u8 n = 0;
        if (!in.Byte(n))
            return Refuse(kGifCutSubBlocks, "the image data ends before its last sub-block");
        if (n == 0)
            break;
        u8* at = data.Extend(n);
        if (!at)
            return Refuse(kGifNoMemory, "out of memory for the image data");
        if (!in.Read(at, n))
            return Refuse(kGifCutSubBlocks, "the image data ends inside a sub-block");
    }
    _typebuf<u8> codes;
    if (data.count == 0)
        return Refuse(kGifNoImageData, "the image has no data");
    if (!data.MoveTo(&codes))
        return Refuse(kGifNoMemory, "out of memory for the image data");

    SetSize(w, h);
    SetIs16(false);
    // Both sides can be 65535, and their product, 4294836225, is beyond a signed 32-bit value; the
    // 64-bit operands keep this test and the later limits right.
    if (w * h > kPictMaxPixels)
        return Refuse(kGifTooLarge, "the image is larger than a picture may be");
    // Tells StoreRows where its pixels go. It returns to 0 on each way out below, so that it does
    // not outlast the decode.
    scaledOutput = BeginScaledOutput() ? 1 : 0;
    if (!scaledOutput) {
        // A fresh buffer: pixels the data never reaches stay transparent.
        ClearPixels();
        SetSize(w, h);
        if (!Alloc32((i32)w, (i32)h))
            return Refuse(kGifNoMemory, "out of memory for the pixels");
    }

    // One byte a pixel at most: data that would expand beyond stops there.
    // A bad code or an early end keeps the indexes decoded before it.
    cLZWDecompress* lzw = new (std::nothrow) cLZWDecompress(false, (u32)minCodeSize + 1, false);
    if (!lzw) {
        if (scaledOutput)
            EndScaledOutput();
        scaledOutput = 0;
        return Refuse(kGifNoMemory, "out of memory for the LZW decoder");
    }
    // The indexes replace the compressed bytes in codes. An image of 10 x 4 pixels yields at most
    // 40 of them, and a minimum code size of 8 makes the first codes 9 bits wide.
    lzw->SetOutputLimit(w * h);
    lzw->Decompress(codes, codes);
    delete lzw;

    // A count below w * h is no failure: StoreRows stops where the indexes end and the frame still
    // counts as decoded.
    StoreRows(codes.data, codes.count, w, h, (d[8] & 0x40) != 0);
    if (scaledOutput)
        EndScaledOutput();
    scaledOutput = 0;
    return true;
}

void cPictGIF::StoreRows(const u8* indexes, i64 count, i64 w, i64 h, bool interlaced)
{
    u32 colours[256];
    const bool hasKey = (control[0] & 1) != 0;
    const u32 key = control[3];
    // All 256 byte values get an entry, so the pixel loops need no range check. With a table of 4
    // colours and transparent index 2, entries 0, 1 and 3 are opaque, while 2 and 4 to 255 are
    // kGifNoColour.
    for (u32 i = 0; i < 256; ++i)
        colours[i] = (i < (u64)colourTable.count && !(hasKey && i == key)) ? colourTable.data[i] : kGifNoColour;

    // Interlaced rows come in four passes: every 8th from 0, every 8th
    // from 4, every 4th from 2, every 2nd from 1.
    static const u8 kPasses[4][2] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
    const int passes = interlaced ? 4 : 1;
    u32* pixels = GetPixels32Ptr();
    i64 at = 0;
    // For an interlaced height of 10 the rows arrive as 0, 8, then 4, then 2, 6, then 1, 3, 5, 7,
    // 9. Each is stored once, and at runs on through the passes.
    for (int p = 0; p < passes && at < count; ++p) {
        const i64 first = interlaced ? kPasses[p][0] : 0, step = interlaced ? kPasses[p][1] : 1;
        for (i64 r = first; r < h && at < count; r += step) {
            // Pictures are stored bottom row first, so the file's row 0 goes to h - 1.
            const i64 stored = h - 1 - r;
            // The last row may be partial: 25 indexes at width 10 fill two rows and 5 pixels of a
            // third.
            const i64 n = count - at < w ? count - at : w;
            const u8* src = indexes + at;
            if (scaledOutput) {
                // Rows outside the target's region are not written, but at still moves on below,
                // or the following rows would take their indexes.
                if (IsInScaledRegion(0, n - 1, stored, stored))
                    for (i64 x = 0; x < n; ++x)
                        PutPixel32(x, stored, colours[src[x]]);
            } else {
                u32* row = pixels + stored * w;
                for (i64 x = 0; x < n; ++x)
                    row[x] = colours[src[x]];
            }
            at += n;
        }
    }
}
