// The scan drivers of cJPEGParser: the scan set-up after each SOS, the
// direct driver (an image in one scan: every MCU emitted as it is
// decoded), the buffered driver (progressive images and images in
// several scans: every coefficient block kept and the MCUs emitted at
// EOI) and the lossless driver (one row of samples per component at a
// time).
#include "jpegparser.h"

#include "jpegrecon.h"
#include "jpegscan.h"
#include "jpegtables.h"

#include <string.h>

// OnSOS ends with this call, once the scan's components, spectral range and block size are known.
// It works out the MCU grid, gives the scan's components their dequantisation tables and picks the
// driver from the coding and the buffered flag. The driver runs inside this call, so a true result
// means that the whole scan has been decoded.
bool cJPEGParser::SetUpScan()
{
    BuildRangeLimit();
    const i32 ns = scanComponents;
    // Both stay 0 for a scan without components, which OnSOS lets through only in a progressive
    // frame. The MCU loops of BufferedDriver then run zero times.
    i32 mcuColumns = 0, mcuRows = 0;
    if (ns == 1) {
        sJPEGComponent& c = components.data[scanIndexes[0]];
        if (c.blocksPerLine < 1 || c.blocksPerColumn < 1)
            return DriverFail(kJpegErrGeometry, kJpegBadGeometry, "a scan component without blocks");
        // Counts H x V groups even for a single component, so that a block gets the same MCU
        // position here as in an interleaved scan. The division rounds up to keep a partly filled
        // last group: 125 blocks with h = 2 give (125 + 1) / 2 = 63 columns.
        mcuColumns = (c.blocksPerLine + c.h - 1) / c.h;
        mcuRows = (c.blocksPerColumn + c.v - 1) / c.v;
        c.blocksPerMcu = c.h * c.v;
        // Fixed by the first scan only. MakeStores reserves its slots from this number and then
        // overwrites it with the slot count, which later scans must leave alone.
        if (firstScan)
            blocksPerMcu = c.h * c.v;
    } else if (ns > 1) {
        if (firstScan)
            blocksPerMcu = 0;
        for (i32 i = 0; i < ns; ++i) {
            sJPEGComponent& c = components.data[scanIndexes[i]];
            c.blocksPerMcu = c.h * c.v;
            if (firstScan)
                blocksPerMcu += c.h * c.v;
            if (c.blocksPerLine < 1 || c.blocksPerColumn < 1)
                return DriverFail(kJpegErrGeometry, kJpegBadGeometry, "a scan component without blocks");
            const i32 cols = (c.blocksPerLine + c.h - 1) / c.h, rows = (c.blocksPerColumn + c.v - 1) / c.v;
            // One pair of loop counters walks all components of the scan, so the first component
            // sets the grid and the others have to match it. Luma with 125 blocks and h = 2 and
            // chroma with 63 blocks and h = 1 both give 63 columns.
            if (i == 0) {
                mcuColumns = cols;
                mcuRows = rows;
            } else if (cols != mcuColumns || rows != mcuRows) {
                return DriverFail(kJpegErrGeometry, kJpegBadGeometry, "the scan's components disagree on the MCU grid");
            }
        }
    }
    // Dequantisation: a table no DQT defined gives the default values.
    for (i32 i = 0; i < ns; ++i) {
        sJPEGComponent& c = components.data[scanIndexes[i]];
        const sJPEGQuantTable& t = quantTables[c.tq & 3];
        // Reset clears the tables to 0, so a single entry other than 0 is enough to tell that a
        // DQT has filled this one.
        bool defined = false;
        for (i32 k = 0; k < 64 && !defined; ++k)
            defined = t.values[k] != 0;
        // The component gets its own copy. A DQT between two scans may therefore replace the
        // shared table without changing components that the next scan does not name.
        if (defined)
            c.quant = t;
        else
            memcpy(c.quant.values, kJpegDefaultQuant, sizeof(c.quant.values));
        // An extended sequential scan takes its block size from Se. An Se of 35 means blocks of 6
        // x 6, for instance, and such a DCT scan ends here before a driver starts.
        if (c.blockWidth != 8 || c.blockHeight != 8) {
            if (coding == kJpegLossless)
                continue;
            return DriverFail(kJpegErrGeometry, kJpegBadGeometry, "only scans of 8 x 8 blocks are decoded");
        }
        // Values of 16-bit tables are unsigned.
        c.fits16 = 1;
        // The 16-bit copies can be used only while fits16 stays 1. An entry of 40000 turns into
        // -25536 as an i16, so one such value clears the flag for the whole table, while
        // multipliers keeps the true number.
        for (i32 k = 0; k < 64; ++k) {
            c.multipliers[k] = c.quant.values[k];
            c.multipliers16[k] = (i16)c.quant.values[k];
            if (c.quant.values[k] > 32767)
                c.fits16 = 0;
        }
    }
    switch (coding) {
    case kJpegHuffmanDCT:
        // OnSOS sets buffered for progressive frames and for scans that hold fewer components than
        // the frame. Setting lastScanBuffered tells Finish that a picture is waiting in the
        // stores.
        if (buffered) {
            lastScanBuffered = 1;
            // A scan that breaks off can still yield a picture, because Finish emits the
            // coefficients gathered so far. The result stays false, so Parse stops after it.
            if (!BufferedDriver(mcuColumns, mcuRows)) {
                Finish();
                return false;
            }
            return true;
        }
        // The direct driver hands out its MCUs itself. With the flag at 0, Finish has nothing to
        // emit at the end-of-image marker.
        lastScanBuffered = 0;
        return DirectDriver(mcuColumns, mcuRows);
    case kJpegLossless:
        lastScanBuffered = 0;
        return DecodeScan();
    default:
        return DriverFail(kJpegErrArithmetic, kJpegArithmetic, "arithmetic-coded JPEG files are not decoded");
    }
}

// Decodes a scan that holds all components of a sequential frame and passes each MCU to OnRows8 as
// soon as its blocks are complete. It keeps one MCU in memory, or one MCU row when the frame has a
// single component. MCUs handed over before an error are not taken back.
bool cJPEGParser::DirectDriver(i32 mcuColumns, i32 mcuRows)
{
    JPEGScanDecoder dec;
    if (!dec.StartScan(this))
        return DriverFail(kJpegErrScanRefused, kJpegScanRefused, "the scan's parameters or tables are refused");
    const i32 ns = scanComponents;
    if (ns == 1) {
        // The blocks of this path live in rowStores, so the member stores are given up, each
        // buffer before the array that holds it.
        for (i64 i = stores.count - 1; i >= 0; --i)
            stores.data[i].BufFree();
        stores.Free();
        sJPEGComponent& c = components.data[scanIndexes[0]];
        const i32 n = c.h * c.v;
        _classbuf<_typebuf<sJPEGBlock>> rowStores;
        _typebuf<sJPEGBlock*> group;
        if (!rowStores.Alloc((u64)n) || !group.ResizeByteBuffer(n))
            return Fail(kJpegNoMemory, "out of memory");
        for (i32 i = 0; i < n; ++i)
            if (!rowStores.data[i].ResizeByteBuffer(mcuColumns))
                return Fail(kJpegNoMemory, "out of memory");
        for (i32 my = 0; my < mcuRows; ++my) {
            // Groups at the right and bottom edge may have positions the component has no block
            // for. Zeroing each MCU row gives those positions empty blocks instead of coefficients
            // from the row above.
            for (i32 i = 0; i < n; ++i)
                memset(rowStores.data[i].data, 0, sizeof(sJPEGBlock) * (size_t)mcuColumns);
            for (i32 v = 0; v < c.v; ++v) {
                const i32 by = my * c.v + v;
                if (by >= c.blocksPerColumn)
                    break;
                for (i32 bx = 0; bx < c.blocksPerLine; ++bx) {
                    // Splits the block column into MCU column and place in the group. With h = 2,
                    // bx = 5 gives x = 2 and h = 1, and on the second line of the group (v = 1)
                    // the block goes to row store 1 * 2 + 1 = 3.
                    const i32 x = bx / c.h, h = bx % c.h;
                    sJPEGBlock* b = &rowStores.data[v * c.h + h].data[x];
                    b->component = (i8)c.index;
                    if (!dec.DecodeBlock(b)) {
                        OnError(position, kJpegErrDecode);
                        OnBlockError(x, my, v * c.h + h, position);
                        return Fail(kJpegBadData, "the scan data cannot be decoded");
                    }
                    // T.81 makes one block the MCU of a scan with a single component, so the MCU
                    // ends after each block and not after each H x V group.
                    dec.EndMCU();
                }
            }
            for (i32 x = 0; x < mcuColumns; ++x) {
                for (i32 i = 0; i < n; ++i) {
                    group.data[i] = &rowStores.data[i].data[x];
                    // The decode loop tags only the blocks it reaches. Edge blocks were zeroed
                    // above and get their component index here.
                    group.data[i]->component = (i8)c.index;
                }
                if (!OnRows8(x, my, group.data, n))
                    return DriverFail(kJpegErrOutput, kJpegOutputFailed, "the decoded picture could not be stored");
            }
        }
    } else {
        // Blocks in one interleaved MCU: sampling of 2 x 2, 1 x 1 and 1 x 1 gives 4 + 1 + 1 = 6.
        i32 count = 0;
        for (i32 i = 0; i < ns; ++i)
            count += components.data[scanIndexes[i]].h * components.data[scanIndexes[i]].v;
        _typebuf<sJPEGBlock> mcu;
        _typebuf<sJPEGBlock*> ptrs;
        if (!mcu.ResizeByteBuffer(count) || !ptrs.ResizeByteBuffer(count))
            return Fail(kJpegNoMemory, "out of memory");
        // The same blocks serve every MCU of the scan, so these pointers never change and OnRows8
        // has to take what it needs before it returns.
        for (i32 i = 0; i < count; ++i)
            ptrs.data[i] = &mcu.data[i];
        for (i32 my = 0; my < mcuRows; ++my)
            for (i32 mx = 0; mx < mcuColumns; ++mx) {
                i32 bi = 0;
                for (i32 i = 0; i < ns; ++i) {
                    const sJPEGComponent& c = components.data[scanIndexes[i]];
                    for (i32 k = c.h * c.v; k > 0; --k, ++bi) {
                        sJPEGBlock* b = &mcu.data[bi];
                        b->component = (i8)c.index;
                        if (!dec.DecodeBlock(b)) {
                            OnError(position, kJpegErrDecode);
                            OnBlockError(mx, my, bi, position);
                            return Fail(kJpegBadData, "the scan data cannot be decoded");
                        }
                    }
                }
                dec.EndMCU();
                if (!OnRows8(mx, my, ptrs.data, count))
                    return DriverFail(kJpegErrOutput, kJpegOutputFailed, "the decoded picture could not be stored");
                // The next MCU is decoded into the same memory and must not inherit coefficients
                // from this one. The component tags are wiped as well, which is why the loop sets
                // them for each block.
                memset(mcu.data, 0, sizeof(sJPEGBlock) * (size_t)count);
            }
    }
    // Every MCU has been handed over by now, so a failure here ends the parse but leaves the
    // emitted picture with its receiver.
    if (!dec.CheckPadding())
        return DriverFail(kJpegErrPadding, kJpegBadPadding, "the bits after the scan's last code are not padding");
    return true;
}

// The MCU grid of the frame, which every component's blocks agree on.
static void FrameMcuGrid(i32 width, i32 height, i32 maxH, i32 maxV, i32* columns, i32* rows)
{
    *columns = (i32)(((i64)width + 8 * maxH - 1) / (8 * maxH));
    *rows = (i32)(((i64)height + 8 * maxV - 1) / (8 * maxV));
}

// The coefficient stores of a buffered image, made at its first buffered
// scan: one slot per block position of each component's H x V group,
// each holding one block per MCU of the frame, zeroed.
bool cJPEGParser::MakeStores()
{
    // The reserve is the larger of the first scan's blocks per MCU and the component count times
    // the first component's H x V. Three components with 2 x 2 sampling in the first reserve 3 * 4
    // = 12 slots, even if the first scan carries only that component's 4 blocks.
    const i64 nf = components.count;
    i64 slots = blocksPerMcu;
    if (nf * components.data[0].h * components.data[0].v > slots)
        slots = nf * components.data[0].h * components.data[0].v;
    i64 need = 0;
    for (i64 i = 0; i < nf; ++i) {
        // A running sum gives each component its own stretch of slots. With 2 x 2, 1 x 1 and 1 x 1
        // the stretches start at 0, 4 and 5, and need ends at 6.
        components.data[i].firstStore = (i32)need;
        need += (i64)components.data[i].h * components.data[i].v;
    }
    // Happens when later components are sampled more finely than the first: with 1 x 1, 2 x 2 and
    // 2 x 2 and a first scan of the first component alone, 3 slots are reserved but 9 are needed.
    if (need > slots)
        return Fail(kJpegTooManySlots, "the frame's components need more coefficient stores than its first scan "
                                       "reserves");
    i32 columns, rows;
    FrameMcuGrid(frameWidth, frameHeight, maxH, maxV, &columns, &rows);
    // A 1920 x 1080 picture with 2 x 2, 1 x 1 and 1 x 1 sampling has 120 x 68 MCUs, hence 6 * 120
    // * 68 = 48960 blocks. Both limits below are tested before anything is allocated for them.
    const i64 blocks = need * columns * rows;
    if (blocks * (i64)sizeof(sJPEGBlock) > kJpegMaxCoefficientBytes)
        return Fail(kJpegTooLarge, "the picture is too large to be decoded in several scans");
    if (!StreamHoldsBlocks(blocks))
        return Fail(kJpegCut, "the file is too short for the picture's size");
    if (!stores.Alloc((u64)slots))
        return Fail(kJpegNoMemory, "out of memory");
    // Only the slots in use get memory. The remaining reserved ones keep a null data pointer,
    // which BufferedDriver and Finish pass on as a null block.
    for (i64 i = 0; i < need; ++i)
        if (!stores.data[i].ResizeByteBuffer((i64)columns * rows))
            return Fail(kJpegNoMemory, "out of memory");
    slotCount = (i32)slots;
    blocksPerMcu = (i32)slots;
    // Blocks are tagged once for the life of the stores, since BufferedDriver, unlike
    // DirectDriver, does not set the component while decoding.
    for (i64 ci = 0; ci < nf; ++ci) {
        const sJPEGComponent& c = components.data[ci];
        for (i32 k = 0; k < c.h * c.v; ++k) {
            _typebuf<sJPEGBlock>& s = stores.data[c.firstStore + k];
            for (i64 b = 0; b < s.count; ++b)
                s.data[b].component = (i8)c.index;
        }
    }
    return true;
}

// Decodes one scan into the coefficient stores. Later scans add to the same blocks, so nothing is
// cleared between them. OnScanMCU sees each MCU as the scan passes it, while the picture itself
// goes to OnRows8 only from Finish.
bool cJPEGParser::BufferedDriver(i32 mcuColumns, i32 mcuRows)
{
    JPEGScanDecoder dec;
    if (!dec.StartScan(this))
        return DriverFail(kJpegErrScanRefused, kJpegScanRefused, "the scan's parameters or tables are refused");
    // The first buffered scan makes the stores and the later ones find them in place.
    if (!stores.data && !MakeStores())
        return false;
    i32 columns, rows;
    FrameMcuGrid(frameWidth, frameHeight, maxH, maxV, &columns, &rows);
    // The stores are laid out on the frame's grid, so a larger scan grid would index past their
    // ends. A smaller one does no harm, because the frame's column count is used as the stride.
    if (mcuColumns > columns || mcuRows > rows)
        return DriverFail(kJpegErrGeometry, kJpegBadGeometry, "a scan's MCU grid is larger than the frame's");
    _typebuf<sJPEGBlock*> ptrs;
    if (!ptrs.ResizeByteBuffer(slotCount > 0 ? slotCount : 1))
        return Fail(kJpegNoMemory, "out of memory");
    const i32 ns = scanComponents;
    if (ns == 1) {
        const sJPEGComponent& c = components.data[scanIndexes[0]];
        for (i32 my = 0; my < mcuRows; ++my) {
            for (i32 v = 0; v < c.v; ++v) {
                const i32 by = my * c.v + v;
                if (by >= c.blocksPerColumn)
                    break;
                for (i32 bx = 0; bx < c.blocksPerLine; ++bx) {
                    const i32 x = bx / c.h, h = bx % c.h;
                    // The stride is columns, not mcuColumns, so that every scan finds a block at
                    // the same index. In a frame 120 MCUs wide, my = 2 and x = 3 give 2 * 120 + 3
                    // = 243.
                    sJPEGBlock* b = &stores.data[c.firstStore + v * c.h + h].data[(i64)my * columns + x];
                    if (!dec.DecodeBlock(b)) {
                        OnError(position, kJpegErrDecode);
                        OnBlockError(x, my, v * c.h + h, position);
                        return Fail(kJpegBadData, "the scan data cannot be decoded");
                    }
                    dec.EndMCU();
                }
            }
            for (i32 x = 0; x < mcuColumns; ++x) {
                // After a scan of one component the hook gets all slots at this MCU position,
                // other components included. After an interleaved scan it gets only the blocks of
                // that scan.
                for (i32 i = 0; i < slotCount; ++i)
                    ptrs.data[i] = stores.data[i].data ? &stores.data[i].data[(i64)my * columns + x] : 0;
                if (!OnScanMCU(x, my, ptrs.data, slotCount))
                    return DriverFail(kJpegErrOutput, kJpegOutputFailed, "a scan's MCU was refused");
            }
        }
    } else {
        for (i32 my = 0; my < mcuRows; ++my)
            for (i32 mx = 0; mx < mcuColumns; ++mx) {
                i32 bi = 0;
                const i64 at = (i64)my * columns + mx;
                for (i32 i = 0; i < ns; ++i) {
                    const sJPEGComponent& c = components.data[scanIndexes[i]];
                    for (i32 k = 0; k < c.h * c.v; ++k, ++bi) {
                        sJPEGBlock* b = &stores.data[c.firstStore + k].data[at];
                        ptrs.data[bi] = b;
                        if (!dec.DecodeBlock(b)) {
                            OnError(position, kJpegErrDecode);
                            OnBlockError(mx, my, bi, position);
                            return Fail(kJpegBadData, "the scan data cannot be decoded");
                        }
                    }
                }
                dec.EndMCU();
                if (!OnScanMCU(mx, my, ptrs.data, bi))
                    return DriverFail(kJpegErrOutput, kJpegOutputFailed, "a scan's MCU was refused");
            }
    }
    // From now on blocksPerMcu and the colour mode are settled, and later scans do not set them
    // again.
    firstScan = 0;
    if (!dec.CheckPadding())
        return DriverFail(kJpegErrPadding, kJpegBadPadding, "the bits after the scan's last code are not padding");
    return true;
}

// Emits a buffered picture from its stores. Parse calls it at the end-of-image marker and
// SetUpScan after a failed buffered scan. When no buffered picture is waiting, it returns true
// without touching anything.
bool cJPEGParser::Finish()
{
    if (coding != kJpegHuffmanDCT || !lastScanBuffered)
        return true;
    if (!stores.data)
        return DriverFail(kJpegErrNoStores, kJpegNoStores, "a picture in several scans without coefficients");
    i32 columns, rows;
    FrameMcuGrid(frameWidth, frameHeight, maxH, maxV, &columns, &rows);
    _typebuf<sJPEGBlock*> ptrs;
    if (!ptrs.ResizeByteBuffer(slotCount))
        return Fail(kJpegNoMemory, "out of memory");
    for (i32 my = 0; my < rows; ++my)
        for (i32 mx = 0; mx < columns; ++mx) {
            const i64 at = (i64)my * columns + mx;
            i32 k = 0;
            // Blocks go out in frame order, component by component, whatever order the scans came
            // in. Slots left over after the last component are passed as null.
            for (i64 ci = 0; ci < components.count; ++ci) {
                const sJPEGComponent& c = components.data[ci];
                for (i32 j = 0; j < c.h * c.v && k < slotCount; ++j, ++k)
                    ptrs.data[k] = stores.data[c.firstStore + j].data ? &stores.data[c.firstStore + j].data[at] : 0;
            }
            for (; k < slotCount; ++k)
                ptrs.data[k] = 0;
            if (!OnRows8(mx, my, ptrs.data, slotCount))
                return DriverFail(kJpegErrOutput, kJpegOutputFailed, "the decoded picture could not be stored");
        }
    // Emitted once: a later failure does not emit the picture again.
    lastScanBuffered = 0;
    return true;
}

bool cJPEGParser::DecodeScan()
{
    return LosslessDriver();
}

namespace {

// T.81 predictors of lossless coding from the left (a), upper (b) and
// upper-left (c) neighbours.
inline u32 Predict(i32 selector, u32 a, u32 b, u32 c)
{
    // The arithmetic wraps in u32 and the caller keeps the low 16 bits. Selector 4 with a = 10, b
    // = 20 and c = 40 gives -10, which the mask turns into 65526.
    switch (selector) {
    case 1:
        return a;
    case 2:
        return b;
    case 3:
        return c;
    case 4:
        return a + b - c;
    case 5:
        // The cast makes the shift a signed one that rounds down: b - c = -5 becomes -3, so a =
        // 100 predicts 97.
        return a + (u32)((i32)(b - c) >> 1);
    case 6:
        return b + (u32)((i32)(a - c) >> 1);
    default:
        return (a + b) >> 1;
    }
}

} // namespace

// Each component's samples are decoded into its current row and handed
// to OnRows16 one row per MCU row. With sampling factors of 1 the
// predictors of T.81 apply (the first line of the scan and of every
// restart interval from the left, the first column from above) with the
// point transform. A subsampled scan keeps the MCU order (H x V samples of
// each component per MCU, each predicted from the one before it, the first
// of an MCU row from the first of the MCU row above), which camera data
// uses, and takes predictor 1 only.
bool cJPEGParser::LosslessDriver()
{
    JPEGScanDecoder dec;
    dec.SetNoByteStuffing(noByteStuffing != 0);
    if (!dec.StartScan(this))
        return DriverFail(kJpegErrScanRefused, kJpegScanRefused, "the scan's parameters or tables are refused");
    const i32 ns = scanComponents;
    // In a lossless scan header Ss holds the predictor number and Al, read below, the point
    // transform.
    const i32 selector = ss;
    if (ns < 1)
        return DriverFail(kJpegErrScanRefused, kJpegBadLossless, "a lossless scan without components");
    if (selector < 1 || selector > 7)
        return DriverFail(kJpegErrScanRefused, kJpegBadLossless, "a lossless scan with a predictor outside 1 to 7");
    i32 hmax = 1, vmax = 1;
    bool subsampled = false;
    for (i32 i = 0; i < ns; ++i) {
        const sJPEGComponent& c = components.data[scanIndexes[i]];
        if (c.h > hmax)
            hmax = c.h;
        if (c.v > vmax)
            vmax = c.v;
        subsampled = subsampled || c.h != 1 || c.v != 1;
    }
    if (subsampled && selector != 1)
        return DriverFail(kJpegErrScanRefused, kJpegBadLossless,
                          "a subsampled lossless scan with a predictor other than 1");
    const i32 columns = frameWidth / hmax;
    if (columns < 1)
        return DriverFail(kJpegErrGeometry, kJpegBadLossless, "a lossless frame narrower than its sampling");
    const i32 shift = al;
    // Half of the sample range after the point transform: 14 bits without a shift give 1 << 13 =
    // 8192, 12 bits with a shift of 2 give 1 << 9 = 512.
    const u32 initial = 1u << (precision - shift - 1);
    // Three rows per component (current, previous, shifted copy), each at
    // least the frame's width so that a reader of X samples stays inside.
    u16* cur[4];
    u16* prev[4];
    u16* out[4];
    i64 length[4];
    sJPEGSample samples[4];
    u32 rowStart[4];
    for (i32 i = 0; i < ns; ++i) {
        sJPEGComponent& c = components.data[scanIndexes[i]];
        // A row holds all samples of one MCU row, group after group. A width of 6000 with h = 2
        // and v = 1 gives 3000 * 2 = 6000 samples, and with v = 2 the row grows to 12000.
        length[i] = (i64)columns * c.h * c.v;
        const i64 n = length[i] < frameWidth ? frameWidth : length[i];
        if (!c.lineRows.ResizeByteBuffer(3 * n))
            return Fail(kJpegNoMemory, "out of memory");
        cur[i] = c.lineRows.data;
        prev[i] = c.lineRows.data + n;
        out[i] = c.lineRows.data + 2 * n;
        memset(&samples[i], 0, sizeof(samples[i]));
        samples[i].component = (i8)c.index;
        rowStart[i] = initial;
    }
    bool firstLine = true;
    for (i32 y = 0; y < frameHeight; y += vmax) {
        // Only the start of the row is set. Inside it the decoder carries its predictor from
        // sample to sample, so SetPredictor is not called again before the next row.
        if (subsampled)
            for (i32 i = 0; i < ns; ++i)
                dec.SetPredictor(components.data[scanIndexes[i]].index, rowStart[i]);
        for (i32 x = 0; x < columns; ++x) {
            // A restart begins a new first line, and every component's
            // first sample after it is predicted from the initial value.
            // The decoder resets its predictors at the first component's
            // sample, after all of them were set here, so the reset is
            // made here for every component.
            const bool restart = dec.RestartDue();
            // The flag stays set until the row ends, so samples after a restart are predicted from
            // their left neighbour and not from the row above, which belongs to another interval.
            if (restart)
                firstLine = true;
            for (i32 i = 0; i < ns; ++i) {
                const sJPEGComponent& c = components.data[scanIndexes[i]];
                const i32 group = c.h * c.v;
                if (!subsampled) {
                    u32 p;
                    // The order of these cases matters: the first two keep x - 1 from being used
                    // at column 0, and the third keeps the row above out of a first line.
                    if (restart)
                        p = initial;
                    else if (x == 0)
                        p = firstLine ? initial : prev[i][0];
                    else if (firstLine)
                        p = cur[i][x - 1];
                    else
                        p = Predict(selector, cur[i][x - 1], prev[i][x], prev[i][x - 1]);
                    dec.SetPredictor(c.index, p & 0xFFFF);
                }
                for (i32 j = 0; j < group; ++j) {
                    if (!dec.DecodeSample(&samples[i])) {
                        OnError(position, kJpegErrDecode);
                        OnSampleError(hmax * x, y, samples[i].position);
                        return Fail(kJpegBadData, "the scan data cannot be decoded");
                    }
                    cur[i][(i64)x * group + j] = samples[i].sample;
                    // Kept as the predictor for the start of the next MCU row in a subsampled
                    // scan.
                    if (x == 0 && j == 0)
                        rowStart[i] = samples[i].sample;
                }
            }
            dec.EndMCU();
        }
        firstLine = false;
        u16* rows[4];
        for (i32 i = 0; i < ns; ++i) {
            // The shifted samples go into a separate row, because cur becomes the previous row and
            // prediction works on values before the shift.
            if (shift) {
                for (i64 k = 0; k < length[i]; ++k)
                    out[i][k] = (u16)((u32)cur[i][k] << shift);
                rows[i] = out[i];
            } else {
                rows[i] = cur[i];
            }
        }
        if (!OnRows16(rows, y, frameWidth))
            return DriverFail(kJpegErrOutput, kJpegOutputFailed, "the decoded picture could not be stored");
        // Swapping the pointers makes this row the upper neighbour of the next one without
        // copying. The older row is then overwritten.
        for (i32 i = 0; i < ns; ++i) {
            u16* t = cur[i];
            cur[i] = prev[i];
            prev[i] = t;
        }
    }
    return true;
}
