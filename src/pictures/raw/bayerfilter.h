// Colour filters of camera sensors: which colour (0 red, 1 green, 2 blue,
// 3 a fourth filter colour) the sensor pixel in column x, row y of the
// active area carries. cBayerFilter8x2 holds any pattern two columns wide
// and 2, 4 or 8 rows high in one 32-bit word; the standard 2 x 2 layouts
// and the 6 x 6 X-Trans layout have their own classes.
#ifndef KV_PICTURES_RAW_BAYERFILTER_H
#define KV_PICTURES_RAW_BAYERFILTER_H

#include "base/buffers"

// Colour indexes.
enum : u8 {
    kCfaRed = 0,
    kCfaGreen = 1,
    kCfaBlue = 2,
    kCfaFourth = 3,
};

// A repeating pattern as a file or a decoder gives it: one colour index
// per cell, row-major; rows is the number of pattern rows, columns the
// number of pattern columns.
struct CfaPattern {
    _typebuf<u8> cells;
    u16 rows;
    u16 columns;
};

// Fills a pattern of rows x columns cells (colour indexes row-major);
// false when memory cannot be had.
bool CfaPatternSet(CfaPattern* pattern, u16 rows, u16 columns, const u8* cells);

class cBayerFilter {
public:
    virtual i32 ColorAt(i32 x, i32 y) const = 0;
    virtual i32 CellIndex(i32 x, i32 y) const = 0;
    virtual bool Init(const CfaPattern& pattern) = 0;
    virtual ~cBayerFilter() {}
};

// Patterns of 2 columns and 2, 4 or 8 rows; 16 cells of 2 bits, the cell
// of pattern row r and column c at bit 4r + 2c, shorter patterns repeated
// to fill 8 rows.
class cBayerFilter8x2 : public cBayerFilter {
public:
    cBayerFilter8x2() : columns(2), rows(0), cells(0), rowMask(0) {}
    i32 ColorAt(i32 x, i32 y) const override { return (i32)((cells >> (2 * (x & 1) + 4 * (y & 7))) & 3); }
    i32 CellIndex(i32 x, i32 y) const override { return (x & 1) + 2 * (y & (i32)rowMask); }
    bool Init(const CfaPattern& pattern) override;

    u16 Columns() const { return columns; }
    u16 Rows() const { return rows; }

protected:
    u16 columns;
    u16 rows;
    u32 cells;
    u32 rowMask;
};

// Red, green / green, blue.
class cStdCFAFilter : public cBayerFilter8x2 {
public:
    cStdCFAFilter();
};

// Blue, green / green, red.
class cStdCFAFilterSH : public cBayerFilter8x2 {
public:
    cStdCFAFilterSH();
};

// The fixed 6 x 6 layout of X-Trans sensors.
class cFujiXTransFilter : public cBayerFilter {
public:
    i32 ColorAt(i32 x, i32 y) const override;
    i32 CellIndex(i32 x, i32 y) const override;
    bool Init(const CfaPattern&) override { return true; }
};

// A new cBayerFilter8x2 for the pattern, or null when it has no cells, is
// not 2 columns wide and 2, 4 or 8 rows high, its cell count is not
// rows x columns, or a cell is above 3. The caller deletes it.
cBayerFilter* CreateBayerFilter(const CfaPattern& pattern);
cBayerFilter* CreateXTransFilter();

#endif
