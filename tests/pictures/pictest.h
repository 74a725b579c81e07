// Helpers of the picture tests: a stream over bytes, a PNG writer that
// can make every colour type, depth, filter and interlace (and damaged
// files), a PAM reader for the outside decoders' output, and top-down
// RGBA views of decoded pictures.
#ifndef KV_TESTS_PICTEST_H
#define KV_TESTS_PICTEST_H

#include "base/fileiotarget.h"
#include "pictures/pictbase.h"
#include "testsupport.h"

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
    std::vector<u32> samples;                  // width * height * channels, top row first
    std::vector<u8> filters = {0, 1, 2, 3, 4}; // per row, cycled
    std::string plte, trns;                    // chunk data, written when not empty
    std::vector<std::string> extraChunks;      // whole chunks, before the image data
    size_t idatSize = 0;                       // bytes per IDAT chunk, 0: one chunk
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
    std::vector<u32> px; // r, g, b, a per pixel
};
Rgba FromPicture(cPictBase* pict);
// A PAM file from an outside decoder, expanded to RGBA; samples of a
// maxval below 255 are scaled to 0-255.
bool ParsePam(const std::string& bytes, Rgba& out);

// A binary Netpbm file (P4, P5, P6 or P7) from an outside decoder,
// expanded to RGBA as ParsePam does; a P4 bit 1 is black.
bool ParseNetpbm(const std::string& bytes, Rgba& out);
// A P6 file of width x height pixels given as 0xRRGGBB values, top row first.
std::string Ppm(u32 width, u32 height, const std::vector<u32>& rgb);
// A deterministic picture of at most `colours` different colours.
std::vector<u32> Pattern(u32 width, u32 height, u32 colours, u32 seed);

// The decoded picture against an outside decoder's: sizes and alpha
// exactly, red, green and blue where alpha is not 0. Reports the first
// difference.
void ExpectSameWhereOpaque(const Rgba& got, const Rgba& want, const std::string& what);

// Runs an outside tool; answers whether it exited 0. Its stdout in *out.
bool Tool(const std::vector<std::string>& argv, std::string* out = nullptr, const std::string& input = "");

// A picture decoded by a decoder of class T from bytes.
template <class T>
bool DecodeAs(const std::string& bytes, Rgba* out, T* decoder = nullptr)
{
    BytesTarget stream(bytes);
    T local;
    T* d = decoder ? decoder : &local;
    if (!d->Load(&stream))
        return false;
    if (out)
        *out = FromPicture(d);
    return true;
}

// Whole files, as every test program reads and writes them.
using kvtest::ReadFile;
using kvtest::WriteFile;

} // namespace pictest

#endif
