/*
 * Decodes a PNG stream into 32-bit pixels, or 64-bit ones for 16-bit samples, with the bottom row
 * stored first. ReadHeader and Load share RunReader, which resets the whole state and lets
 * ReadChunks walk the chunks. Image data goes block by block to InflateData, which fills curRow;
 * each full row is handed to FinishRow, which unfilters it, converts it and writes it to the
 * picture or the scaling sink. The pass fields, currentRow and fillPosition tie these steps
 * together across chunk borders. The header has to come before image data, and a palette before
 * the transparency that alters it.
 */
#include "png.h"

#include "base/byteorder.h"

#include <string.h>

namespace {

// Adam7: first column, first row, column step, row step of each pass.
const u8 kAdam7[7][4] = {
    {0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2},
};

inline bool IsType(const u8* t, const char* name)
{
    return memcmp(t, name, 4) == 0;
}

// Grey and palette pixels, types 0 and 3, take the default of one sample. Unknown types would land
// there too, so OnHeader runs DepthAllowed first.
u32 SamplesPerPixel(u8 colourType)
{
    switch (colourType) {
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 1;
    }
}

bool DepthAllowed(u8 colourType, u8 depth)
{
    switch (colourType) {
    case 0:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6:
        return depth == 8 || depth == 16;
    default:
        return false;
    }
}

// The Paeth predictor: of left, above and upper left the one nearest to
// left + above - upper left (ties prefer left, then above).
inline u8 Paeth(int a, int b, int c)
{
    // With p = a + b - c, the distance from p to a is |b - c|, to b it is |a - c|, and to c it is
    // the size of their signed sum, so p itself is not needed. For a = 10, b = 20, c = 15 the
    // values are 5, -5 and 0, and c is chosen. The sum has to be taken before the signs are
    // dropped.
    int pa = b - c, pb = a - c;
    int pc = pa + pb;
    pa = pa < 0 ? -pa : pa;
    pb = pb < 0 ? -pb : pb;
    pc = pc < 0 ? -pc : pc;
    return (u8)((pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c));
}

// Reverses one row's filter in place; row[0] is the filter type, prev the
// unfiltered row above (all zero at the start of a pass).
void Unfilter(u8* row, const u8* prev, i64 length, i64 bpp)
{
    // Both pointers step over the filter byte, so index i means the same pixel byte in the two
    // rows.
    u8* r = row + 1;
    const u8* p = prev + 1;
    const i64 n = length - 1;
    switch (row[0]) {
    case 1:
        // The first pixel has no left neighbour, which counts as zero, so its bytes are already
        // right. Going upwards matters: r[i - bpp] must be unfiltered before it is used.
        for (i64 i = bpp; i < n; ++i)
            r[i] = (u8)(r[i] + r[i - bpp]);
        break;
    case 2:
        for (i64 i = 0; i < n; ++i)
            r[i] = (u8)(r[i] + p[i]);
        break;
    case 3:
        // With nothing to the left, the average is half of the byte above.
        for (i64 i = 0; i < bpp && i < n; ++i)
            r[i] = (u8)(r[i] + (p[i] >> 1));
        // The sum is formed in 32 bits because two bytes can reach 510; cutting it to 8 bits
        // before halving would lose the carry.
        for (i64 i = bpp; i < n; ++i)
            r[i] = (u8)(r[i] + (((u32)r[i - bpp] + p[i]) >> 1));
        break;
    case 4:
        // For the first pixel, left and upper left are zero, and the Paeth choice then comes down
        // to the byte above.
        for (i64 i = 0; i < bpp && i < n; ++i)
            r[i] = (u8)(r[i] + p[i]);
        for (i64 i = bpp; i < n; ++i)
            r[i] = (u8)(r[i] + Paeth(r[i - bpp], p[i], p[i - bpp]));
        break;
    default:
        break;
    }
}

// Sample expansion of grey at depths below 16 to 8 bits.
inline u32 ExpandGrey(u32 sample, u8 depth)
{
    // The factor is 255 divided by the largest sample, so black stays 0 and white becomes 255: a
    // 4-bit 9 gives 153 and 15 gives 255.
    switch (depth) {
    case 1:
        return sample * 255;
    case 2:
        return sample * 85;
    case 4:
        return sample * 17;
    default:
        return sample;
    }
}

} // namespace

cPictPNG::cPictPNG()
    : headerWidth(0), headerHeight(0), bitDepth(0), colourType(0), compressionMethod(0), filterMethod(0),
      interlaceMethod(0), hasKey(0), scaledOutput(0), key8(0xFFFFFFFFu), key16(~(u64)0), currentRow(0), currentPass(-1),
      headerOnly(0), fillPosition(0), consumed(0), streamSize(-1), seenHeader(0), imageStarted(0), pictureStarted(0),
      imageComplete(0), inflateEnded(0), bitsPerPixel(0), filterDistance(1), rowLength(0), passColumns(0),
      passFirstColumn(0), passColumnStep(1), passRowStep(1)
{
}

cPictPNG::~cPictPNG()
{
    prevRow.BufFree();
    curRow.BufFree();
    palette.BufFree();
}

bool cPictPNG::Probe(cFileIOTarget* stream, PictHeaderInfo* info)
{
    return PictProbeByHeader<cPictPNG>(stream, info);
}

// The default declines the row, which makes FinishRow convert it; a subclass overrides this to
// take rows itself.
bool cPictPNG::HandleRow32(cPictBase*, u32*, i64)
{
    return false;
}

bool cPictPNG::HandleRow64(cPictBase*, u64*, i64)
{
    return false;
}

bool cPictPNG::ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info)
{
    // The flag makes ReadChunks stop successfully once the IHDR chunk is accepted and its CRC has
    // matched, so no image data is decoded.
    headerOnly = 1;
    bool ok = RunReader(stream);
    headerOnly = 0;
    if (!ok)
        return false;
    if (headerWidth == 0 || headerHeight == 0)
        return Refuse(kPngNoHeader, "the file has no IHDR chunk");
    if (info) {
        info->width = headerWidth;
        info->height = headerHeight;
        info->hasEmbeddedPreview = 0;
    }
    return true;
}

bool cPictPNG::Load(cFileIOTarget* stream)
{
    headerOnly = 0;
    return RunReader(stream);
}

// Everything a previous decode left behind is reset here, so one object can read several files in
// turn. ReadHeader and Load differ just in the headerOnly flag they set beforehand.
bool cPictPNG::RunReader(cFileIOTarget* stream)
{
    ClearRefusal();
    if (!stream || !stream->IsOpen())
        return Refuse(kPngCannotRead, "the stream cannot be read");
    ClearPixels();
    SetIs16(false);
    headerWidth = headerHeight = 0;
    bitDepth = colourType = compressionMethod = filterMethod = interlaceMethod = 0;
    hasKey = 0;
    scaledOutput = 0;
    key8 = 0xFFFFFFFFu;
    key16 = ~(u64)0;
    currentRow = 0;
    palette.BufFree();
    prevRow.BufFree();
    curRow.BufFree();
    line32.BufFree();
    line64.BufFree();
    fillPosition = 0;
    consumed = 0;
    seenHeader = imageStarted = pictureStarted = imageComplete = inflateEnded = 0;
    bitsPerPixel = 0;
    filterDistance = 1;
    rowLength = passColumns = passFirstColumn = 0;
    passColumnStep = passRowStep = 1;
    if (!ZInflateInit(&inflater) || !ZInflateReset(&inflater))
        return Refuse(kPngNoMemory, "out of memory");
    // NextPass increments before it looks at the table, so -1 makes pass 0 the first.
    currentPass = -1;

    bool ok = false;
    // An exception from the stream becomes a refusal here, so the sink and the temporary buffers
    // below are still dealt with.
    try {
        ok = ReadChunks(stream);
    } catch (const cException&) {
        ok = Refuse(kPngCannotRead, "reading the file failed");
    }
    // The sink is finished on every path, so rows already delivered stay in
    // the caller's target and no target stays attached after a decode.
    if (scaledOutput || (!headerOnly && HasScaleTarget()))
        EndScaledOutput();
    scaledOutput = 0;
    block.BufFree();
    line32.BufFree();
    line64.BufFree();
    return ok;
}

// Chunk reading goes through here so that streamSize - consumed tells how much is left; both the
// cut-off check and the row estimate in StartImageData depend on it.
bool cPictPNG::ReadBytes(cFileIOTarget* stream, void* buffer, u32 length)
{
    if (!stream->ReadExact(buffer, length))
        return false;
    consumed += length;
    return true;
}

bool cPictPNG::ReadChunks(cFileIOTarget* stream)
{
    streamSize = stream->GetSize();
    u8 sig[8];
    if (!ReadBytes(stream, sig, 8) || memcmp(sig, kPngSignature, 8) != 0)
        return Refuse(kPngNotPng, "not a PNG file (no PNG signature)");
    _typebuf<u8> kept; // the data of a chunk whose contents are used
    for (;;) {
        u8 chunkHead[8];
        if (!ReadBytes(stream, chunkHead, 8))
            return Refuse(kPngNoEnd, "the file ends before its IEND chunk");
        const u32 length = LoadBE32(chunkHead);
        const u8* type = chunkHead + 4;
        if (length > kPngMaxChunkLength)
            return Refuse(kPngChunkTooLong, "a chunk length is beyond the format's limit");
        // A chunk longer than what is left of the stream cannot be read.
        if (streamSize >= 0 && (i64)length + 4 > streamSize - consumed)
            return Refuse(kPngCut, "the file ends inside a chunk");
        const bool isIDAT = IsType(type, "IDAT"), isIHDR = IsType(type, "IHDR"), isPLTE = IsType(type, "PLTE"),
                   isTRNS = IsType(type, "tRNS"), isIEND = IsType(type, "IEND");
        // Chunks whose data is kept are refused on their length before
        // anything is read for them (they would be refused after reading).
        u32 keep = 0;
        if (isIHDR) {
            keep = kPngHeaderLength;
        } else if (isPLTE) {
            // The palette may have no more entries than the bit depth can index: depth 4 allows 16
            // entries, or 48 bytes. Before the header the depth is unknown, and a single entry is
            // allowed.
            u64 allowed = seenHeader ? (u64)1 << bitDepth : 1;
            if (length == 0 || length % 3 != 0 || length / 3 > allowed)
                return Refuse(kPngBadPalette, "the PLTE chunk has a length no palette can have");
            keep = length;
        } else if (isTRNS) {
            if (length > kPngMaxPaletteEntries)
                return Refuse(kPngBadTransparency, "the tRNS chunk does not fit the picture");
            keep = length;
        }
        if (keep && !kept.ResizeByteBuffer(keep))
            return Refuse(kPngNoMemory, "out of memory");
        if (isIDAT) {
            // An empty chunk is tolerated for interlaced pictures alone; it then adds no data and
            // passes through the branch for wholly kept chunks.
            if (length == 0 && interlaceMethod != 1)
                return Refuse(kPngEmptyImageData, "an IDAT chunk is empty");
            // The size checks and the row buffers come before any inflating, since InflateData
            // writes straight into curRow.
            if (!StartImageData())
                return false;
        }
        // The CRC covers the type and the data but not the length, so it starts with the type and
        // is carried on block by block.
        uLong crc = crc32(0L, type, 4);
        // A chunk without data also lands here when nothing is to be kept, and then needs no
        // block.
        if (keep == length) {
            // Kept whole: read straight into place.
            if (length) {
                if (!ReadBytes(stream, kept.data, length))
                    return Refuse(kPngCut, "the file ends inside a chunk");
                crc = crc32(crc, kept.data, length);
            }
        } else {
            // The block is made once, for the first chunk that needs it, and serves the later
            // ones.
            if (!block.data && !block.ResizeByteBuffer(kPngReadBlock))
                return Refuse(kPngNoMemory, "out of memory");
            for (u32 done = 0; done < length;) {
                u32 n = length - done < kPngReadBlock ? length - done : (u32)kPngReadBlock;
                if (!ReadBytes(stream, block.data, n))
                    return Refuse(kPngCut, "the file ends inside a chunk");
                crc = crc32(crc, block.data, n);
                // Rows are delivered before the chunk's CRC is known. A mismatch still fails the
                // decode, but rows written earlier remain.
                if (isIDAT && !InflateData(block.data, n))
                    return false;
                // Just the first keep bytes are stored while the CRC runs over all of them. An
                // IHDR of 20 bytes has 13 copied and 7 merely checked; one shorter than 13 is
                // copied as far as it goes and refused below.
                if (done < keep)
                    memcpy(kept.data + done, block.data, n < keep - done ? n : keep - done);
                done += n;
            }
        }
        // The contents are judged before the CRC is read, so bad contents are reported by their
        // own reason and not as a CRC error.
        bool accepted = true;
        if (isIHDR)
            accepted = length >= kPngHeaderLength ? OnHeader(kept.data)
                                                  : Refuse(kPngHeaderDamaged, "the IHDR chunk is too short");
        else if (isPLTE)
            accepted = OnPalette(kept.data, length);
        else if (isTRNS)
            accepted = OnTransparency(kept.data, length);
        else if (isIEND)
            accepted = length == 0 || Refuse(kPngBadEnd, "the IEND chunk has data");
        if (!accepted)
            return false;
        u8 crcBytes[4];
        if (!ReadBytes(stream, crcBytes, 4))
            return Refuse(kPngCut, "the file ends inside a chunk");
        if (LoadBE32(crcBytes) != (u32)crc)
            return Refuse(kPngBadCrc, "a chunk's CRC does not match its data");
        // A file must deliver every row before it ends.
        if (isIEND) {
            if (!seenHeader)
                return Refuse(kPngNoHeader, "the file has no IHDR chunk");
            if (headerOnly)
                return false;
            if (!imageStarted)
                return Refuse(kPngNoImageData, "the file has no IDAT chunk");
            if (!imageComplete)
                return Refuse(kPngRowsMissing, "IDAT data ends before the last row");
            return true;
        }
        // Reached after the CRC check, so a header with damaged bytes is not reported as good.
        if (headerOnly && headerWidth != 0)
            return true;
    }
}

bool cPictPNG::OnHeader(const u8* d)
{
    // One header only: the row buffers are made for its size.
    if (seenHeader)
        return Refuse(kPngHeaderDamaged, "the file has a second IHDR chunk");
    headerWidth = LoadBE32(d);
    headerHeight = LoadBE32(d + 4);
    bitDepth = d[8];
    colourType = d[9];
    compressionMethod = d[10];
    filterMethod = d[11];
    interlaceMethod = d[12];
    if (headerWidth == 0 || headerHeight == 0)
        return Refuse(kPngZeroSize, "the picture has a zero width or height");
    if (headerWidth > kPictMaxSide || headerHeight > kPictMaxSide)
        return Refuse(kPngTooLarge, "the picture's width or height is beyond the format's limit");
    if (!DepthAllowed(colourType, bitDepth))
        return Refuse(kPngBadFormat, "the bit depth does not fit the colour type");
    // Elsewhere just the value 1 is tested for, so 255 is decoded like 0, in a single pass.
    if (interlaceMethod != 0 && interlaceMethod != 1 && interlaceMethod != 255)
        return Refuse(kPngBadFormat, "unknown interlace method");
    bitsPerPixel = bitDepth * SamplesPerPixel(colourType);
    // The filters work on bytes, so the distance to the left pixel is rounded up and is at least
    // 1: 1-bit grey gives 1, 16-bit RGB with its 48 bits gives 6.
    filterDistance = (bitsPerPixel + 7) / 8;
    seenHeader = 1;
    return true;
}

bool cPictPNG::OnPalette(const u8* d, u32 length)
{
    // ReadChunks has already checked that the length is a non-zero multiple of 3 and within the
    // depth's range. Entries start fully opaque; OnTransparency may lower their alpha later.
    const u32 entries = length / 3;
    if (!palette.ResizeByteBuffer(entries))
        return Refuse(kPngNoMemory, "out of memory");
    for (u32 i = 0; i < entries; ++i)
        palette.data[i] = 0xFF000000u | ((u32)d[3 * i] << 16) | ((u32)d[3 * i + 1] << 8) | d[3 * i + 2];
    return true;
}

bool cPictPNG::OnTransparency(const u8* d, u32 length)
{
    // Before the header there is no colour type or depth to read it with.
    if (!seenHeader)
        return Refuse(kPngBadTransparency, "the tRNS chunk does not fit the picture");
    switch (colourType) {
    case 3:
        // The alpha bytes go into entries that OnPalette made, and there may be fewer of them than
        // entries; the rest stay opaque.
        if (length > (u64)palette.count)
            return Refuse(kPngBadTransparency, "the tRNS chunk does not fit the picture");
        for (u32 i = 0; i < length; ++i)
            palette.data[i] = (palette.data[i] & 0x00FFFFFFu) | ((u32)d[i] << 24);
        return true;
    case 0: {
        if (length != 2)
            return Refuse(kPngBadTransparency, "the tRNS chunk does not fit the picture");
        u32 g = LoadBE16(d);
        if (bitDepth == 16) {
            // The key is packed just as ConvertRow packs a pixel's colour, with the alpha bits
            // zero, so that one comparison decides.
            key16 = (u64)g << 32 | (u64)g << 16 | g;
        } else {
            // ConvertRow compares after expanding to 8 bits, so the key is expanded the same way.
            // At depth 2 the largest sample is 3, and a key of 2 becomes 2 * 255 / 3 = 170, the
            // same as 2 * 85 in ExpandGrey.
            u32 max = (1u << bitDepth) - 1;
            if (g > max)
                return Refuse(kPngBadTransparency, "the tRNS chunk does not fit the picture");
            key8 = (g * 255 / max) * 0x010101u;
        }
        hasKey = 1;
        return true;
    }
    case 2: {
        if (length != 6)
            return Refuse(kPngBadTransparency, "the tRNS chunk does not fit the picture");
        u32 r = LoadBE16(d), g = LoadBE16(d + 2), b = LoadBE16(d + 4);
        if (bitDepth == 16) {
            key16 = (u64)r << 32 | (u64)g << 16 | b;
        } else {
            // Key samples are stored in 16 bits even at depth 8. A value above 255 could match no
            // pixel and would spill into the next channel when packed.
            if (r > 255 || g > 255 || b > 255)
                return Refuse(kPngBadTransparency, "the tRNS chunk does not fit the picture");
            key8 = r << 16 | g << 8 | b;
        }
        hasKey = 1;
        return true;
    }
    // Types 4 and 6 carry alpha in each pixel, so a separate transparency chunk is refused.
    default:
        return Refuse(kPngBadTransparency, "the tRNS chunk does not fit the picture");
    }
}

// Bytes of a row of n pixels, filter byte included.
static u64 RowBytes(u64 columns, u32 bitsPerPixel)
{
    // Pixels are packed and the last byte is filled up: 10 columns at 1 bit need 2 bytes, 3 with
    // the filter byte.
    return (columns * bitsPerPixel + 7) / 8 + 1;
}

// Runs for each IDAT chunk but does its work on the first. The header's demands are checked
// against the limits and the stream's size before the row buffers are made.
bool cPictPNG::StartImageData()
{
    if (imageStarted)
        return true;
    if (!seenHeader)
        return Refuse(kPngNoHeader, "image data comes before the IHDR chunk");
    const u64 w = headerWidth, h = headerHeight;
    if (w * h > (u64)kPictMaxPixels)
        return Refuse(kPngTooLarge, "the picture has more pixels than the decoder allows");
    // All the filtered rows the header asks for, pass by pass.
    u64 raw = 0;
    if (interlaceMethod == 1) {
        for (int p = 0; p < 7; ++p) {
            const u8* a = kAdam7[p];
            // A small picture can leave a pass without a single pixel; such a pass has no rows in
            // the data, not even filter bytes. NextPass has to skip by the same test.
            if (a[0] >= w || a[1] >= h)
                continue;
            // Rounds up the number of steps that fit: at width 10, the first pass has (10 + 7) / 8
            // = 2 columns, 0 and 8, and the second (6 + 7) / 8 = 1, column 4.
            u64 cols = (w - a[0] + a[2] - 1) / a[2], rows = (h - a[1] + a[3] - 1) / a[3];
            raw += rows * RowBytes(cols, bitsPerPixel);
        }
    } else {
        raw = h * RowBytes(w, bitsPerPixel);
    }
    if (streamSize >= 0) {
        u64 left = streamSize > consumed ? (u64)(streamSize - consumed) : 0;
        // Dividing the row bytes keeps the comparison free of a large product. Rows of 1032000
        // bytes give 1000, so the file is refused when fewer than 999 bytes are left.
        if (raw / kPngMaxInflateRatio > left + 1)
            return Refuse(kPngMoreRowsThanData, "the header asks for more rows than the file can hold");
    }
    // A full row is the longest any pass can have, so both buffers are sized once and narrower
    // passes use just their beginning.
    const u64 full = RowBytes(w, bitsPerPixel);
    if (full > (u64)kPictMaxPixels * 8 + 1)
        return Refuse(kPngTooLarge, "the picture has more pixels than the decoder allows");
    if (!prevRow.ResizeByteBuffer((i64)full) || !curRow.ResizeByteBuffer((i64)full))
        return Refuse(kPngNoMemory, "out of memory");
    imageStarted = 1;
    fillPosition = 0;
    currentRow = 0;
    if (interlaceMethod == 1) {
        return NextPass();
    }
    // A picture without interlacing is treated as one pass that covers each column and row, so
    // FinishRow needs no second form.
    currentPass = 0;
    rowLength = (i64)full;
    passColumns = w;
    passFirstColumn = 0;
    passColumnStep = 1;
    passRowStep = 1;
    return true;
}

// Moves on to the next pass that holds pixels, or marks the image complete after the last. It
// serves both the start of an interlaced image and the end of each pass.
bool cPictPNG::NextPass()
{
    const i64 w = headerWidth, h = headerHeight;
    for (;;) {
        ++currentPass;
        if (currentPass > 6) {
            imageComplete = 1;
            return true;
        }
        const u8* a = kAdam7[currentPass];
        if (a[0] >= w || a[1] >= h)
            continue;
        passFirstColumn = a[0];
        passColumnStep = a[2];
        passRowStep = a[3];
        passColumns = (w - a[0] + a[2] - 1) / a[2];
        rowLength = (i64)RowBytes((u64)passColumns, bitsPerPixel);
        // The first row of a pass has nothing above it. After the swap in FinishRow this buffer
        // holds the last row of the pass before, and the filters would otherwise predict from
        // that.
        memset(prevRow.data, 0, (size_t)rowLength);
        fillPosition = 0;
        currentRow = a[1];
        return true;
    }
}

bool cPictPNG::InflateData(const u8* data, u32 length)
{
    // The chunk's data goes in with the first call; later calls go on
    // with what zlib left of it.
    const u8* input = data;
    u32 left = length;
    // Data beyond the last row or beyond the end of the zlib stream is not inflated, though
    // ReadChunks still runs the CRC over it. If the stream ended too soon, the missing rows are
    // reported at IEND.
    while (left > 0 && !imageComplete && !inflateEnded) {
        u32 used = left;
        // Both counts go in as limits and come back as the amounts used and made. Output is
        // limited to the rest of the current row, so a call never runs into the next one.
        u32 produced = (u32)(rowLength - fillPosition);
        bool ended = false;
        if (!ZInflateChunk(&inflater, input, used, curRow.data + fillPosition, produced, &ended))
            return Refuse(kPngBadImageData, "the image data is not a valid zlib stream");
        input = 0;
        left -= used;
        if (ended)
            inflateEnded = 1;
        fillPosition += produced;
        // A partly filled row stays in curRow, and fillPosition lets the next block go on from
        // there.
        if (fillPosition == rowLength && !FinishRow())
            return false;
        // A call that made no output has nothing more to give from this input, and going round
        // again could loop without end.
        if (produced == 0)
            break;
    }
    // No pointer into the chunk outlives it.
    inflater.stream.next_in = 0;
    inflater.stream.avail_in = 0;
    return true;
}

// Called for the first unfiltered row, so a file whose image data yields no row never has its
// pixels allocated.
bool cPictPNG::StartPicture()
{
    SetSize(headerWidth, headerHeight);
    SetIs16(bitDepth == 16);
    scaledOutput = BeginScaledOutput() ? 1 : 0;
    pictureStarted = 1;
    const i64 w = headerWidth;
    if (scaledOutput || interlaceMethod == 1) {
        // Converted rows are scattered from a line of their own.
        if (bitDepth == 16 ? !line64.ResizeByteBuffer(w) : !line32.ResizeByteBuffer(w))
            return Refuse(kPngNoMemory, "out of memory");
    }
    if (scaledOutput)
        return true;
    // The sink takes over the pixels when it is active, so the full-size buffer is made just for a
    // direct decode.
    const bool made = bitDepth == 16 ? Alloc64((i32)headerWidth, (i32)headerHeight)
                                     : Alloc32((i32)headerWidth, (i32)headerHeight);
    return made || Refuse(kPngNoMemory, "out of memory");
}

bool cPictPNG::FinishRow()
{
    // The filter method is judged when the first row is complete, not in OnHeader, so ReadHeader
    // still reports the size of a picture with another method.
    if (filterMethod != 0)
        return Refuse(kPngBadFormat, "unknown filter method");
    Unfilter(curRow.data, prevRow.data, rowLength, filterDistance);
    if (!pictureStarted && !StartPicture())
        return false;

    const i64 w = headerWidth, h = headerHeight;
    // The picture keeps its bottom row first: with a height of 100, file row 0 goes to stored row
    // 99.
    const i64 stored = h - 1 - currentRow;
    const bool wide = bitDepth == 16;
    bool skip = false;
    if (scaledOutput) {
        // A row the sink does not need skips both the hook and the conversion. It has been
        // unfiltered all the same, because the next row may be predicted from it.
        skip = !IsInScaledRegion(0, w - 1, stored, stored);
        if (!skip)
            skip = wide ? HandleRow64(this, 0, w) : HandleRow32(this, 0, w);
    } else {
        skip = wide ? HandleRow64(this, GetPixels64Ptr() + stored * w, w)
                    : HandleRow32(this, GetPixels32Ptr() + stored * w, w);
    }
    if (!skip) {
        // With a column step of 1 the converted pixels lie side by side and can go straight into
        // the picture. This also holds for the last Adam7 pass, which fills whole rows.
        const bool direct = !scaledOutput && passColumnStep == 1;
        u32* out32 = 0;
        u64* out64 = 0;
        if (wide)
            out64 = direct ? GetPixels64Ptr() + stored * w : line64.data;
        else
            out32 = direct ? GetPixels32Ptr() + stored * w : line32.data;
        if (!ConvertRow(curRow.data + 1, passColumns, out32, out64))
            return Refuse(kPngBadPaletteIndex, "a pixel names a palette entry that does not exist");
        if (!direct) {
            for (i64 i = 0; i < passColumns; ++i) {
                // Spreads the pass's pixels over the full row: in the fourth pass, with first
                // column 2 and step 4, pixel 1 lands in column 6.
                const i64 x = passFirstColumn + i * passColumnStep;
                if (scaledOutput) {
                    if (wide)
                        PutPixel16To32(x, stored, line64.data[i]);
                    else
                        PutPixel32(x, stored, line32.data[i]);
                } else if (wide) {
                    GetPixels64Ptr()[stored * w + x] = line64.data[i];
                } else {
                    GetPixels32Ptr()[stored * w + x] = line32.data[i];
                }
            }
        }
    }

    // The unfiltered row becomes the row above for the next one, without a copy. This must come
    // after the conversion, which reads curRow, and must happen for skipped rows too.
    curRow.Swap(prevRow);
    fillPosition = 0;
    currentRow += passRowStep;
    if (currentRow >= h) {
        if (interlaceMethod == 1)
            return NextPass();
        imageComplete = 1;
    }
    return true;
}

// Turns n packed pixels, starting after the filter byte, into o64 at depth 16 and into o32
// otherwise; the caller passes null for the other one. A key match clears the alpha and leaves the
// colour as it is.
bool cPictPNG::ConvertRow(const u8* s, i64 n, u32* o32, u64* o64)
{
    const u8 depth = bitDepth;
    if (depth == 16) {
        switch (colourType) {
        case 0:
            for (i64 i = 0; i < n; ++i, s += 2) {
                u64 g = LoadBE16(s);
                u64 c = g << 32 | g << 16 | g;
                o64[i] = c | ((hasKey && c == key16) ? 0 : (u64)0xFFFF << 48);
            }
            return true;
        case 2:
            for (i64 i = 0; i < n; ++i, s += 6) {
                // From the top, a 64-bit pixel holds alpha, red, green and blue, 16 bits each,
                // read from big-endian samples.
                u64 c = (u64)LoadBE16(s) << 32 | (u64)LoadBE16(s + 2) << 16 | LoadBE16(s + 4);
                o64[i] = c | ((hasKey && c == key16) ? 0 : (u64)0xFFFF << 48);
            }
            return true;
        case 4:
            for (i64 i = 0; i < n; ++i, s += 4) {
                u64 g = LoadBE16(s);
                o64[i] = (u64)LoadBE16(s + 2) << 48 | g << 32 | g << 16 | g;
            }
            return true;
        case 6:
            for (i64 i = 0; i < n; ++i, s += 8)
                o64[i] = (u64)LoadBE16(s + 6) << 48 | (u64)LoadBE16(s) << 32 | (u64)LoadBE16(s + 2) << 16 |
                         LoadBE16(s + 4);
            return true;
        default:
            return false;
        }
    }
    switch (colourType) {
    case 0:
    case 3: {
        const u32 mask = (1u << depth) - 1;
        const u32 count = colourType == 3 ? (u32)palette.count : 0;
        // Samples are packed from the high bits down. At depth 2 the shift runs 6, 4, 2, 0, then
        // moves to the next byte, so hex 1B yields 0, 1, 2, 3.
        int bit = 8 - depth;
        for (i64 i = 0; i < n; ++i) {
            u32 v;
            if (depth == 8) {
                v = s[i];
            } else {
                v = (s[0] >> bit) & mask;
                bit -= depth;
                if (bit < 0) {
                    bit = 8 - depth;
                    ++s;
                }
            }
            if (colourType == 3) {
                // The index comes from the image data and may exceed the palette, which can be
                // shorter than the depth allows.
                if (v >= count)
                    return false;
                o32[i] = palette.data[v];
            } else {
                // Multiplying by 0x010101 copies the grey level into red, green and blue; the key
                // was built in the same form.
                u32 c = ExpandGrey(v, depth) * 0x010101u;
                o32[i] = c | ((hasKey && c == key8) ? 0 : 0xFF000000u);
            }
        }
        return true;
    }
    case 2:
        for (i64 i = 0; i < n; ++i, s += 3) {
            u32 c = (u32)s[0] << 16 | (u32)s[1] << 8 | s[2];
            o32[i] = c | ((hasKey && c == key8) ? 0 : 0xFF000000u);
        }
        return true;
    case 4:
        for (i64 i = 0; i < n; ++i, s += 2)
            o32[i] = (u32)s[1] << 24 | (u32)s[0] * 0x010101u;
        return true;
    case 6:
        for (i64 i = 0; i < n; ++i, s += 4)
            o32[i] = (u32)s[3] << 24 | (u32)s[0] << 16 | (u32)s[1] << 8 | s[2];
        return true;
    default:
        return false;
    }
}
