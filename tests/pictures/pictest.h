// Helpers of the picture tests: a stream over bytes, a PNG writer that
// can make every colour type, depth, filter and interlace (and damaged
// files), a PAM reader for the outside decoders' output, and top-down
// RGBA views of decoded pictures.
#ifndef KV_TESTS_PICTEST_H
#define KV_TESTS_PICTEST_H

#include "base/fileiotarget.h"
#include "pictures/pictbase.h"

#include <string>
#include <vector>

namespace pictest {

// A read-only stream over a byte string; counts what was read.
class BytesTarget : public cFileIOTarget {
public:
    explicit BytesTarget(std::string bytes) : data(std::move(bytes)) {}
    i64 GetSize() override { return (i64)data.size(); }
    u32 Read(void* buffer, u32 length) override;
    bool Seek(i64 position) override;
    bool SeekFromEnd(i64 distance) override { return Seek((i64)data.size() - distance); }
    bool SetSize(i64) override { return false; }
    void Close() override {}
    bool IsOpen() override { return true; }
    cFileIOTarget* Clone(bool) override { return new BytesTarget(data); }

    std::string data;
    u64 pos = 0;
    u64 bytesRead = 0;
    int reads = 0;
};

// One chunk with its length and CRC.
std::string Chunk(const std::string& type, const std::string& data);
std::string Ihdr(u32 w, u32 h, u8 depth, u8 colourType, u8 interlace);
std::string Signature();

// A picture to encode: samples per pixel as the colour type has them
// (grey; R G B; index; grey alpha; R G B A), each at most 2^depth - 1.
struct PngImage {
    u32 width = 0, height = 0;
    u8 depth = 8, colourType = 2, interlace = 0;
    std::vector<u32> samples;     // width * height * channels, top row first
    std::vector<u8> filters = {0, 1, 2, 3, 4};  // per row, cycled
    std::string plte, trns;       // chunk data, written when not empty
    std::vector<std::string> extraChunks;  // whole chunks, before the image data
    size_t idatSize = 0;          // bytes per IDAT chunk, 0: one chunk
};

u32 Channels(u8 colourType);
// The zlib data of the filtered rows (passes for Adam7).
std::string FilteredRows(const PngImage& img);
std::string EncodePng(const PngImage& img);
// A deterministic pseudo-random picture of the given kind.
PngImage RandomImage(u32 w, u32 h, u8 depth, u8 colourType, u8 interlace, u32 seed);

// A decoded picture top-down as 16-bit RGBA samples (8-bit values kept as
// 0-255 when wide is false).
struct Rgba {
    i64 width = 0, height = 0;
    bool wide = false;
    std::vector<u32> px;  // r, g, b, a per pixel
};
Rgba FromPicture(cPictBase* pict);
// A PAM file from an outside decoder, expanded to RGBA; samples of a
// maxval below 255 are scaled to 0-255.
bool ParsePam(const std::string& bytes, Rgba& out);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

} // namespace pictest

#endif
