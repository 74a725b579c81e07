/*
 * Answers which colour, and which cell of the repeating pattern, a sensor position has.
 * CfaPatternSet copies a decoder's cells into a CfaPattern, CreateBayerFilter checks its shape,
 * and Init packs it into one 32-bit word that the header's inline lookups shift and mask. The
 * X-Trans filter looks its colours up in a fixed table instead.
 */
#include "bayerfilter.h"

#include <new>

namespace {

const u8 kXTrans[36] = {
    1, 2, 1, 1, 0, 1, 0, 1, 0, 2, 1, 2, 1, 2, 1, 1, 0, 1, 1, 0, 1, 1, 2, 1, 2, 1, 2, 0, 1, 0, 1, 0, 1, 1, 2, 1,
};

// The 2 x 2 pattern of a standard filter.
void LoadStd(cBayerFilter8x2* f, const u8 (&cells)[4])
{
    CfaPattern p;
    if (CfaPatternSet(&p, 2, 2, cells))
        f->Init(p);
}

} // namespace

bool CfaPatternSet(CfaPattern* pattern, u16 rows, u16 columns, const u8* cells)
{
    if (!pattern)
        return false;
    pattern->rows = rows;
    pattern->columns = columns;
    const i64 n = (i64)rows * columns;
    if (!pattern->cells.ResizeByteBuffer(n))
        return false;
    for (i64 i = 0; i < n; ++i)
        pattern->cells.data[i] = cells[i];
    return true;
}

bool cBayerFilter8x2::Init(const CfaPattern& pattern)
{
    if (!pattern.cells.data || pattern.columns != 2 || pattern.cells.count != 2 * (i64)pattern.rows)
        return false;
    u32 v = 0;
    for (i64 k = 0; k < pattern.cells.count; ++k) {
        const u8 c = pattern.cells.data[k];
        if (c > 3)
            return false;
        v |= (u32)c << (2 * k);
    }
    switch (pattern.rows) {
    case 2:
        v &= 0xFF;
        // ColorAt indexes with y & 7, so a shorter pattern must fill all 8 rows: cells 0, 1, 1, 2
        // pack to 0x94 and repeat to 0x94949494.
        v |= v << 8 | v << 16 | v << 24;
        rowMask = 1;
        break;
    case 4:
        v &= 0xFFFF;
        v |= v << 16;
        rowMask = 3;
        break;
    case 8:
        rowMask = 7;
        break;
    default:
        return false;
    }
    columns = 2;
    rows = pattern.rows;
    cells = v;
    return true;
}

cStdCFAFilter::cStdCFAFilter()
{
    static const u8 kCells[4] = {kCfaRed, kCfaGreen, kCfaGreen, kCfaBlue};
    LoadStd(this, kCells);
}

cStdCFAFilterSH::cStdCFAFilterSH()
{
    static const u8 kCells[4] = {kCfaBlue, kCfaGreen, kCfaGreen, kCfaRed};
    LoadStd(this, kCells);
}

i32 cFujiXTransFilter::ColorAt(i32 x, i32 y) const
{
    return kXTrans[CellIndex(x, y)];
}

i32 cFujiXTransFilter::CellIndex(i32 x, i32 y) const
{
    // The unsigned remainders keep the index within 0 to 35, even for a negative coordinate; x =
    // 8, y = 1 gives 6 + 2 = 8.
    return (i32)((u32)y % 6) * 6 + (i32)((u32)x % 6);
}

cBayerFilter* CreateBayerFilter(const CfaPattern& pattern)
{
    if (!pattern.cells.data || pattern.columns != 2)
        return 0;
    if (pattern.rows != 2 && pattern.rows != 4 && pattern.rows != 8)
        return 0;
    if (pattern.cells.count != (i64)pattern.rows * pattern.columns)
        return 0;
    cBayerFilter8x2* f = new (std::nothrow) cBayerFilter8x2();
    // The shape was checked above, so Init can fail here only on a cell above 3.
    if (f && !f->Init(pattern)) {
        delete f;
        return 0;
    }
    return f;
}

cBayerFilter* CreateXTransFilter()
{
    return new (std::nothrow) cFujiXTransFilter();
}
