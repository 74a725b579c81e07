// JPEG streams built byte by byte: segment and table rules, the colour
// mode, the scan decoder's bit reading, reconstruction values, every
// refusal with its reason, damaged and cut files, absurd sizes, and the
// picture object's life across decodes.
#include "jpegtest.h"
#include "pictest.h"
#include "testsupport.h"

#include "pictures/jpeg/jpegrecon.h"
#include "pictures/jpeg/jpegscan.h"
#include "pictures/jpeg/pictjpeg.h"
#include "pictures/probe.h"

#include <gtest/gtest.h>

using namespace jpegtest;

namespace {

// The parser's tables and converters, for the tests.
class TestParser : public cJPEGParser {
public:
    using cJPEGParser::components;
    using cJPEGParser::quantTables;
    // Sets up by hand what a frame header would give, so the row converters can be called with no
    // stream parsed: n components sampled 1 x 1 at 8 bits. Returns false when either allocation
    // fails, and the other fields are then left as they were.
    bool MakeComponents(int n)
    {
        if (!components.Alloc((u64)n) || !componentRows.ResizeByteBuffer(n))
            return false;
        for (int i = 0; i < n; ++i) {
            components.data[i].index = i;
            components.data[i].h = components.data[i].v = 1;
        }
        maxH = maxV = 1;
        precision = 8;
        return true;
    }
};

// A DQT segment for table 0 with 8-bit values, all 1, so a coefficient passes dequantisation
// unchanged. The leading zero byte holds the precision in its high half and the table id in its
// low half; it sits at offset 4, after the marker and the length, where a test below overwrites
// it.
const std::string kAllOnes = [] {
    std::string b(1, '\0');
    for (int k = 0; k < 64; ++k)
        b += '\x01';
    return Segment(0xDB, b);
}();

// The entropy bits of one block with the typical luminance tables: DC
// category 0 then end of block.
const std::string kEmptyBlock = "00"
                                "1010";

// An 8 x 8 (or w x h) grey baseline picture: DQT of 1s, the typical
// Huffman tables, the given entropy data.
std::string Grey(const std::string& data, int w = 8, int h = 8, const std::string& extra = "")
{
    // No DHT segment is written, so the scan's table ids 0 fall back to the typical luminance
    // tables. The data goes in as given: the caller pads it to whole bytes with ScanBytes, or
    // passes raw bytes to test the padding itself.
    return Soi() + kAllOnes + extra + Sof(0xC0, 8, w, h, {{1, 1, 1, 0}}) + Sos({{1, 0, 0}}, 0, 63, 0, 0) + data + Eoi();
}

// The byte source lives only for this call, so afterwards the tests look at nothing but what the
// picture itself holds.
bool LoadBytes(cPictJPEG& d, const std::string& bytes)
{
    pictest::BytesTarget in(bytes);
    return d.Load(&in);
}

// Gives the refusal text of a file, or "(loaded)", which matches no expected reason, so a file
// that loads by mistake shows up in the failed comparison. The text is returned as a string of its
// own because the picture goes away on return.
std::string Reason(const std::string& bytes)
{
    cPictJPEG d;
    if (LoadBytes(d, bytes))
        return "(loaded)";
    return d.GetRefusal().Text();
}

// The sixteen values fill a 4 x 4 corner and the nine a 3 x 3 one, each in the zigzag order of its
// own size. With 4 x 4 the value at k = 4, which is 14, lands at index 9, row 1 column 1. Entries
// outside the corner are expected to be 1.
TEST(JpegStream, ShortQuantisationTablesFillTheirCorner)
{
    TestParser p;
    std::string b;
    b += '\x00';
    for (int k = 0; k < 16; ++k)
        b += (char)(k + 10);
    // A short table takes the rest of its segment: 16-bit values, table 3,
    // nine of them.
    std::string b16 = "\x13";
    // The values run from 0x9C40 to 0x9C48, 40000 to 40008, high byte first. They lie above 32767,
    // so reading them as signed 16-bit numbers would turn them negative.
    for (int k = 0; k < 9; ++k) {
        b16 += (char)0x9C;
        b16 += (char)(0x40 + k);
    }
    // Tables between SOI and EOI with no frame are a stream the parser accepts, which lets the
    // tables be read straight after Parse.
    pictest::BytesTarget in(Soi() + Segment(0xDB, b) + Segment(0xDB, b16) + Eoi());
    ASSERT_TRUE(p.Parse(&in));
    const u16* t = p.quantTables[0].values;
    const int order4[16] = {0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 25, 18, 11, 19, 26, 27};
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(t[order4[k]], 10 + k);
    // Index 4 is row 0 column 4, the first place right of the 4 x 4 corner, and 63 is the last
    // entry of the table.
    EXPECT_EQ(t[4], 1);
    EXPECT_EQ(t[63], 1);
    const int order3[9] = {0, 1, 8, 16, 9, 2, 10, 17, 18};
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(p.quantTables[3].values[order3[k]], 0x9C40 + k) << "16-bit values are unsigned";
    EXPECT_EQ(p.quantTables[3].values[3], 1);
}

TEST(JpegStream, FillBytesAndParameterlessMarkers)
{
    std::string f = Grey(ScanBytes(kEmptyBlock));
    // FF FF FF DB is one DQT marker; a restart marker after the last MCU
    // has no segment.
    f.insert(2, "\xFF\xFF", 2);
    // This goes in just before the two bytes of EOI, after the scan's data has ended.
    f.insert(f.size() - 2, "\xFF\xD0", 2);
    cPictJPEG d;
    ASSERT_TRUE(LoadBytes(d, f)) << d.GetRefusal().Text();
    // A DC of 0 leaves each sample at the middle level 128, 0x80, here in all three colours under
    // an opaque alpha.
    EXPECT_EQ(d.GetPixels32Ptr()[0], 0xFF808080u);
}

// Block data of one empty block per component with the typical tables.
std::string Colour(const std::vector<FrameComponent>& comps, const std::string& before)
{
    // Works for components sampled 1 x 1 only: the 8 x 8 picture is then one MCU with exactly one
    // block per component. The bits are joined before ScanBytes pads them, because padding belongs
    // at the end of the scan and not between blocks. The caller's segments go right after SOI, so
    // they are read before the frame.
    std::vector<ScanComponent> sc;
    std::string bits;
    for (const FrameComponent& c : comps) {
        sc.push_back({c.id, 0, 0});
        bits += kEmptyBlock;
    }
    return Soi() + before + kAllOnes + Sof(0xC0, 8, 8, 8, comps) + Sos(sc, 0, 63, 0, 0) + ScanBytes(bits) + Eoi();
}

// The cases fix an order of precedence. An Adobe or JFIF segment beats the container's colour
// space, the container beats the component ids, and the ids decide when nothing else speaks. One
// or four components stay grey or CMYK even when the container says RGB.
TEST(JpegStream, ColourModeFromTheFrame)
{
    const std::vector<FrameComponent> ycc = {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}};
    const std::vector<FrameComponent> rgb = {{'R', 1, 1, 0}, {'G', 1, 1, 0}, {'B', 1, 1, 0}};
    const std::vector<FrameComponent> other = {{7, 1, 1, 0}, {8, 1, 1, 0}, {9, 1, 1, 0}};
    const std::vector<FrameComponent> four = {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}, {4, 1, 1, 0}};
    const std::string jfif = Segment(0xE0, std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
    // The transform is the twelfth and last byte of the Adobe data. The length 11 is given
    // explicitly because the text holds zero bytes, at which a plain literal would end.
    auto adobe = [](int transform) { return Segment(0xEE, std::string("Adobe\0\144\0\0\0\0", 11) + (char)transform); };
    struct Case {
        const char* what;
        std::string file;
        i32 mode;
        i32 container = 0; // the colour space the holder of the stream names
    } cases[] = {
        {"ids 1 2 3", Colour(ycc, ""), kJpegColourYCbCr},
        {"ids R G B", Colour(rgb, ""), kJpegColourRGB},
        {"other ids, 8 bits", Colour(other, ""), kJpegColourYCbCr},
        {"JFIF with R G B", Colour(rgb, jfif), kJpegColourYCbCr},
        {"Adobe transform 0", Colour(ycc, adobe(0)), kJpegColourRGB},
        {"Adobe transform 1", Colour(rgb, adobe(1)), kJpegColourYCbCr},
        {"four, no Adobe", Colour(four, ""), kJpegColourCMYK},
        {"four, Adobe 0", Colour(four, adobe(0)), kJpegColourCMYK},
        {"four, Adobe 2", Colour(four, adobe(2)), kJpegColourYCCK},
        {"COM saying Adobe", Colour(four, Segment(0xFE, std::string("Adobe\0\144\0\0\0\0\2", 12))), kJpegColourCMYK},
        {"grey", Colour({{1, 1, 1, 0}}, ""), kJpegColourGrey},
        // A container's colour space decides where the stream says none.
        {"ids 1 2 3 in RGB", Colour(ycc, ""), kJpegColourRGB, kJpegColourRGB},
        {"ids R G B in YCbCr", Colour(rgb, ""), kJpegColourYCbCr, kJpegColourYCbCr},
        {"JFIF in RGB", Colour(rgb, jfif), kJpegColourYCbCr, kJpegColourRGB},
        {"Adobe transform 0 in YCbCr", Colour(ycc, adobe(0)), kJpegColourRGB, kJpegColourYCbCr},
        {"Adobe transform 1 in RGB", Colour(rgb, adobe(1)), kJpegColourYCbCr, kJpegColourRGB},
        {"four in RGB", Colour(four, ""), kJpegColourCMYK, kJpegColourRGB},
        {"grey in RGB", Colour({{1, 1, 1, 0}}, ""), kJpegColourGrey, kJpegColourRGB},
    };
    for (const Case& c : cases) {
        cPictJPEG d;
        // Set before loading, since the mode is settled while the stream is read. Cases that name
        // no container pass 0.
        d.SetContainerColourMode(c.container);
        EXPECT_TRUE(LoadBytes(d, c.file)) << c.what << ": " << d.GetRefusal().Text();
        EXPECT_EQ(d.ColourMode(), c.mode) << c.what;
    }
    // A colour picture coded one component per scan is a colour picture.
    std::string seq = Soi() + kAllOnes + Sof(0xC0, 8, 8, 8, ycc);
    // Each scan carries its own component id and its own padded bytes, so no scan holds more than
    // a third of the picture. Deciding the mode from a scan's component count would give grey
    // here.
    for (int i = 1; i <= 3; ++i)
        seq += Sos({{i, 0, 0}}, 0, 63, 0, 0) + ScanBytes(kEmptyBlock);
    seq += Eoi();
    cPictJPEG d;
    ASSERT_TRUE(LoadBytes(d, seq)) << d.GetRefusal().Text();
    EXPECT_EQ(d.ColourMode(), kJpegColourYCbCr);
    EXPECT_EQ(d.GetPixels32Ptr()[0], 0xFF808080u);
}

TEST(JpegStream, HuffmanSegmentsOfTwoTables)
{
    std::vector<int> sym = {0, 1};
    std::string one = Dht(0, 0, {2}, sym);
    // The first four bytes of a segment, marker and length, are dropped from both, which leaves
    // two table bodies back to back: a DC table and an AC table under a single length.
    std::string body = one.substr(4) + Dht(1, 0, {2}, {0, 0x11}).substr(4);
    TestParser p;
    pictest::BytesTarget in(Soi() + Segment(0xC4, body) + Eoi());
    EXPECT_TRUE(p.Parse(&in));
    // One byte more than the two tables is too little for a third, and must be refused rather than
    // skipped.
    pictest::BytesTarget in2(Soi() + Segment(0xC4, body + '\0') + Eoi());
    EXPECT_FALSE(p.Parse(&in2));
    EXPECT_STREQ(p.GetParseRefusal().Text(), "a Huffman table segment with bytes left over");
}

// Builds decoding tables directly, without a stream. The `counts` array is indexed by code length
// from 1 to 16, and `maxcode` holds the largest code of each length.
TEST(JpegStream, DecodeTables)
{
    sJPEGHuffmanTable t = {};
    sJPEGDecodeTable d;
    // Three codes of length 1 over-fill it: no table.
    t.counts[1] = 3;
    t.defined = 1;
    EXPECT_FALSE(JpegBuildDecodeTable(&t, false, 0, &d));
    // The table starts uninitialised, so this null comes from the failed build itself.
    EXPECT_EQ(d.source, nullptr);
    // Two codes of length 1 and 256 of length 16 fit no more than 256.
    t.counts[1] = 2;
    // The symbols now number 2 + 255 = 257, one above what a table may hold.
    t.counts[16] = 255;
    EXPECT_FALSE(JpegBuildDecodeTable(&t, false, 0, &d));
    // Typical tables exist for small ids only: with no table given, id 4 has nothing to stand in
    // for it.
    EXPECT_FALSE(JpegBuildDecodeTable(nullptr, true, 4, &d));
    // The typical tables stand in for undefined ones: id 1 chrominance.
    ASSERT_TRUE(JpegBuildDecodeTable(nullptr, false, 1, &d));
    // Codes of one length count up from the first, so three of length 2 are 00, 01 and 10, and the
    // largest is 2.
    EXPECT_EQ(d.maxcode[2], 2); // three codes of length 2
    ASSERT_TRUE(JpegBuildDecodeTable(nullptr, false, 0, &d));
    EXPECT_EQ(d.maxcode[2], 0); // one code of length 2
    // The lookup is indexed by the next eight bits. Index 0x00 begins with 00, the single code of
    // length 2; 0x40 is 01000000 and begins with 010, the first code of length 3.
    EXPECT_EQ(d.lookLength[0x00], 2u);
    EXPECT_EQ(d.lookSymbol[0x40], 1); // 010: category 1
    // This is larger than any 17-bit code (at most 0x1FFFF), so a search that lengthens the code
    // until it is within `maxcode` ends here even on damaged bits.
    EXPECT_EQ(d.maxcode[17], 0xFFFFF);
}

TEST(JpegStream, ReconstructionValues)
{
    // A block with only DC d = 5 and multiplier 3: 128 + floor(15 / 8 + 1/2).
    std::string dqt(1, '\0');
    dqt += '\x03';
    for (int k = 1; k < 64; ++k)
        dqt += '\x01';
    // Code 100 is DC category 3, so three more bits follow: 101, which is 5. Code 1010 ends the
    // block with every AC coefficient 0.
    const std::string dc5 = "100"
                            "101"
                            "1010";
    std::string f = Soi() + Segment(0xDB, dqt) + Sof(0xC0, 8, 8, 8, {{1, 1, 1, 0}}) + Sos({{1, 0, 0}}, 0, 63, 0, 0) +
                    ScanBytes(dc5) + Eoi();
    cPictJPEG d;
    ASSERT_TRUE(LoadBytes(d, f)) << d.GetRefusal().Text();
    // The DC term is 5 * 3 = 15, and 15 / 8 + 1/2 = 2.375 rounds down to 2. All 64 samples are
    // thus 130, or 0x82.
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(d.GetPixels32Ptr()[i], 0xFF828282u);

    TestParser p;
    // Four components serve both the CMYK rows and the YCbCr ones, which use the first three.
    ASSERT_TRUE(p.MakeComponents(4));
    u8 y[1] = {255}, cb[1] = {255}, cr[1] = {128}, k[1] = {255};
    const void* rows[4] = {y, cb, cr, k};
    u32 out = 0;
    p.SetForcedColourMode(kJpegColourYCbCr);
    ASSERT_TRUE(p.ConvertRow8(rows, &out, 1, false));
    // Blue would be 255 + 1.772 * 127, about 480. Without the clamp its low byte would wrap to a
    // darker value.
    EXPECT_EQ(out & 0xFF, 0xFFu) << "blue saturates";
    // Inverted CMYK: 0, 0, 0, 255 black; all 255 white.
    u8 zero[1] = {0};
    const void* black[4] = {zero, zero, zero, k};
    p.SetForcedColourMode(kJpegColourCMYK);
    ASSERT_TRUE(p.ConvertRow8(black, &out, 1, false));
    EXPECT_EQ(out, 0xFF000000u);
    const void* white[4] = {y, y, y, k};
    ASSERT_TRUE(p.ConvertRow8(white, &out, 1, false));
    EXPECT_EQ(out, 0xFFFFFFFFu);
    // A mode the converter does not know must be reported as a failure.
    p.SetForcedColourMode(9);
    EXPECT_FALSE(p.ConvertRow8(white, &out, 1, false));

    _typebuf<u16> table;
    const u16* centre = nullptr;
    // The table maps a value to its clamped sample without a branch, also after wrapping modulo
    // 1024. For an offset of -123 from the middle level 128, the wrapped value is 901, and 901 +
    // 128 = 4 * 256 + 5 reads 5, which is 128 - 123. Index 2 * 256 + 127 is the last that stands
    // for too large a value, and the next one for too small a value.
    ASSERT_TRUE(JpegBuildRangeLimit(8, &table, &centre));
    EXPECT_EQ(table.count, 5 * 256 + 128);
    EXPECT_EQ(centre[-1], 0);
    EXPECT_EQ(centre[200], 200);
    EXPECT_EQ(centre[2 * 256 + 127], 255);
    EXPECT_EQ(centre[2 * 256 + 128], 0);
    EXPECT_EQ(centre[4 * 256 + 5], 5);
}

TEST(JpegStream, BitReaderAndPadding)
{
    // Leftover bits 10 after the last code are no padding.
    EXPECT_EQ(Reason(Grey(std::string("\x2A", 1))), "the bits after the scan's last code are not padding");
    // The block's six bits 001010 leave two over in the byte. In 0x28 they are 00 and in 0x2B they
    // are 11, and both count as padding; the 10 in 0x2A does not.
    cPictJPEG d;
    EXPECT_TRUE(LoadBytes(d, Grey(std::string("\x28", 1))));
    EXPECT_TRUE(LoadBytes(d, Grey(std::string("\x2B", 1))));
    // Restart interval 1 over two blocks: RST0 between them; RST1 there is
    // out of order.
    const std::string dri = Segment(0xDD, std::string("\0\1", 2));
    // Each block is padded to a whole byte of its own, since a restart marker can only stand at a
    // byte boundary.
    const std::string block = ScanBytes(kEmptyBlock);
    EXPECT_TRUE(LoadBytes(d, Grey(block + "\xFF\xD0" + block, 16, 8, dri))) << d.GetRefusal().Text();
    EXPECT_EQ(Reason(Grey(block + "\xFF\xD1" + block, 16, 8, dri)), "the scan data cannot be decoded");
    // With a restart interval set, leaving the marker out is refused just like a wrong one.
    EXPECT_EQ(Reason(Grey(block + block, 16, 8, dri)), "the scan data cannot be decoded");
}

// The word reader of camera data: little-endian words, bits from the top.
class WordParser : public cJPEGParser {
public:
    // The starting values differ from the expected results, so a parse that never reaches
    // DecodeScan fails the test.
    u32 first = 0, second = 0;
    i32 symbol = -2;
    // Replaces the decoding of the scan with three reads and keeps their results. The bytes 78 56
    // 34 12 form the word 0x12345678, so 8 bits give 0x12 and the next 12 give 0x345. The
    // following digit is 6, or 0110, and its leading 0 is the one code of the table.
    bool DecodeScan() override
    {
        JPEGScanDecoder dec;
        if (!dec.StartScan(this))
            return false;
        first = dec.GetBits(8);
        second = dec.GetBits(12);
        symbol = dec.DecodeHuffmanSymbol();
        return true;
    }
};

TEST(JpegStream, WordReader)
{
    WordParser p;
    // One code of length 1 (symbol 7): the bit after 20 bits is 0.
    const std::string f = Soi() + Sof(0xC3, 8, 1, 1, {{1, 1, 1, 0}}) + Dht(0, 0, {1}, {7}) +
                          Sos({{1, 0, 0}}, 1, 0, 0, 0) + std::string("\x78\x56\x34\x12\0\0\0\0", 8) + Eoi();
    pictest::BytesTarget in(f);
    // The checks look at what DecodeScan stored and not at the result of the parse, as the scan is
    // not decoded to its end.
    p.Parse(&in);
    EXPECT_EQ(p.first, 0x12u);
    EXPECT_EQ(p.second, 0x345u);
    EXPECT_EQ(p.symbol, 7);
}

// One file that must be refused: a label for the failure message, the whole stream, and the exact
// text expected.
struct Refusal {
    const char* what;
    std::string file;
    const char* reason;
};

// Texts are compared whole, so a file refused for another fault fails too. Each stream is
// therefore sound up to the fault it is about; a new case needs its earlier segments in order.
TEST(JpegStream, RefusalsWithTheirReasons)
{
    const std::string block = ScanBytes(kEmptyBlock);
    const std::string sof = Sof(0xC0, 8, 8, 8, {{1, 1, 1, 0}});
    const std::string sos = Sos({{1, 0, 0}}, 0, 63, 0, 0);
    const std::vector<FrameComponent> ycc = {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}};
    std::string dqt5 = kAllOnes;
    // Offset 4 is the first byte after marker and length: here 8-bit values with table id 5, and
    // below 0x20 means class 2 with table id 0.
    dqt5[4] = 5;
    std::string dhtClass = Dht(0, 0, {1}, {0});
    dhtClass[4] = 0x20;
    // A spectral end of n means n + 1 coefficients, which must make a square block: 63 gives 8 x
    // 8, 15 gives 4 x 4, while 10 gives 11 coefficients and no block size at all.
    const Refusal cases[] = {
        {"no SOI", "\x89PNG\r\n\x1a\n", "not a JPEG file (no start-of-image marker)"},
        {"empty", "", "not a JPEG file (no start-of-image marker)"},
        {"APP0 length 0", Soi() + std::string("\xFF\xE0\0\0", 4) + Eoi(), "a segment length below 2"},
        {"DQT length 1", Soi() + std::string("\xFF\xDB\0\1", 4) + Eoi(), "a segment length below 2"},
        {"SOS length 0", Soi() + kAllOnes + sof + std::string("\xFF\xDA\0\0\1", 5), "a segment length below 2"},
        {"DQT id 5", Soi() + dqt5 + Eoi(), "a quantisation table id above 3"},
        {"DHT id 4", Soi() + Dht(0, 4, {1}, {0}) + Eoi(), "a Huffman table id above 3 or a class above 1"},
        {"DHT class 2", Soi() + dhtClass + Eoi(), "a Huffman table id above 3 or a class above 1"},
        {"DHT with 300 codes", Soi() + Dht(0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 150, 150}, std::vector<int>(300, 1)) + Eoi(),
         "a Huffman table with more than 256 codes"},
        {"Tq 4", Soi() + Sof(0xC0, 8, 8, 8, {{1, 1, 1, 4}}) + Eoi(),
         "a frame component names a quantisation table above 3"},
        {"Td 4", Soi() + kAllOnes + sof + Sos({{1, 4, 0}}, 0, 63, 0, 0) + block + Eoi(),
         "a scan component names a Huffman table above 3"},
        {"Ta 4", Soi() + kAllOnes + sof + Sos({{1, 0, 4}}, 0, 63, 0, 0) + block + Eoi(),
         "a scan component names a Huffman table above 3"},
        {"precision 0", Soi() + Sof(0xC0, 0, 8, 8, {{1, 1, 1, 0}}) + Eoi(), "a sample precision outside 1 to 16"},
        {"precision 17", Soi() + Sof(0xC0, 17, 8, 8, {{1, 1, 1, 0}}) + Eoi(), "a sample precision outside 1 to 16"},
        {"height 0", Soi() + Sof(0xC0, 8, 8, 0, {{1, 1, 1, 0}}) + Eoi(),
         "a picture width or height of 0 or above 65500"},
        {"width 65501", Soi() + Sof(0xC0, 8, 65501, 8, {{1, 1, 1, 0}}) + Eoi(),
         "a picture width or height of 0 or above 65500"},
        {"no components", Soi() + Sof(0xC0, 8, 8, 8, {}) + Eoi(), "a frame without components"},
        {"H 5", Soi() + Sof(0xC0, 8, 8, 8, {{1, 5, 1, 0}}) + Eoi(), "a sampling factor outside 1 to 4"},
        {"V 0", Soi() + Sof(0xC0, 8, 8, 8, {{1, 1, 0, 0}}) + Eoi(), "a sampling factor outside 1 to 4"},
        {"two frames", Soi() + sof + sof + Eoi(), "a second frame header"},
        {"scan first", Soi() + sos + Eoi(), "a scan before the frame header"},
        {"component twice",
         Soi() + kAllOnes + Sof(0xC0, 8, 8, 8, ycc) + Sos({{1, 0, 0}, {1, 0, 0}}, 0, 63, 0, 0) + Eoi(),
         "a scan names one component twice"},
        {"unknown component", Soi() + kAllOnes + sof + Sos({{9, 0, 0}}, 0, 63, 0, 0) + Eoi(),
         "a scan names a component the frame does not have"},
        {"no scan components", Soi() + kAllOnes + sof + Sos({}, 0, 63, 0, 0) + Eoi(),
         "a scan without components outside a progressive frame"},
        {"spectral end 10", Soi() + kAllOnes + Sof(0xC2, 8, 8, 8, {{1, 1, 1, 0}}) + Sos({}, 0, 10, 0, 0) + Eoi(),
         "a scan whose spectral end gives no block size"},
        {"block size 4", Soi() + kAllOnes + Sof(0xC1, 8, 8, 8, {{1, 1, 1, 0}}) + Sos({{1, 0, 0}}, 0, 15, 0, 0) + Eoi(),
         "only scans of 8 x 8 blocks are decoded"},
        {"arithmetic", Soi() + Sof(0xC9, 8, 8, 8, {{1, 1, 1, 0}}) + Eoi(),
         "arithmetic-coded JPEG files are not decoded"},
        {"twelve bits", Soi() + Sof(0xC1, 12, 8, 8, {{1, 1, 1, 0}}) + Eoi(),
         "DCT frames of a precision other than 8 bits are not decoded"},
        {"JPEG-LS", Soi() + std::string("\xFF\xF7", 2), "JPEG-LS frames are not decoded"},
        {"no EOI", Grey(block).substr(0, Grey(block).size() - 2), "the file ends before its end-of-image marker"},
        {"stray byte", Soi() + "\x12\x34" + Eoi(), "a byte other than FF where a marker should begin"},
        {"bad DRI", Soi() + Segment(0xDD, std::string("\0\1\0", 3)) + Eoi(),
         "a restart interval segment whose length is not 4"},
        {"over-full DHT", Soi() + kAllOnes + Dht(0, 0, {3}, {0, 1, 2}) + sof + sos + block + Eoi(),
         "the scan data cannot be decoded"},
        {"short Exif-less APP1", Soi() + std::string("\xFF\xE1\0\x10" "abc", 7), "the file ends inside a segment"},
        {"too large for its file", Soi() + kAllOnes + Sof(0xC0, 8, 65500, 65500, {{1, 1, 1, 0}}) + sos + block + Eoi(),
         "the file is too short for the picture's size"},
        {"progressive too large",
         Soi() + kAllOnes + Sof(0xC2, 8, 16000, 16000, ycc) + Sos({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, 0, 0, 0, 0) +
             std::string(600000, '\0') + Eoi(),
         "the picture is too large to be decoded in several scans"},
        // Y 1 x 1 first, then a component of 2 x 2: the stores its first
        // scan reserves cannot hold it.
        {"too many slots",
         Soi() + kAllOnes + Sof(0xC0, 8, 16, 16, {{1, 1, 1, 0}, {2, 2, 2, 0}, {3, 1, 1, 0}}) +
             Sos({{1, 0, 0}}, 0, 63, 0, 0) + ScanBytes(kEmptyBlock + kEmptyBlock + kEmptyBlock + kEmptyBlock) + Eoi(),
         "the frame's components need more coefficient stores than its first scan reserves"},
        {"lossless subsampled", Soi() + Sof(0xC3, 8, 8, 8, {{1, 2, 1, 0}}) + Sos({{1, 0, 0}}, 1, 0, 0, 0) + Eoi(),
         "a lossless picture with subsampled components"},
        {"lossless partial scan", Soi() + Sof(0xC3, 8, 8, 8, ycc) + Sos({{1, 0, 0}}, 1, 0, 0, 0) + Eoi(),
         "a lossless picture whose scan does not hold every component"},
        {"lossless predictor 0", Soi() + Sof(0xC3, 8, 8, 8, {{1, 1, 1, 0}}) + Sos({{1, 0, 0}}, 0, 0, 0, 0) + Eoi(),
         "a lossless scan with a predictor outside 1 to 7"},
        {"lossless precision 1", Soi() + Sof(0xC3, 1, 8, 8, {{1, 1, 1, 0}}) + Eoi(),
         "a lossless frame of a precision below 2 bits"},
        {"two components", Colour({{1, 1, 1, 0}, {2, 1, 1, 0}}, ""), "the frame's components give no colour mode"},
        {"501 scans", [&] {
             std::string f = Soi() + kAllOnes + Sof(0xC2, 8, 8, 8, {{1, 1, 1, 0}});
             // Each scan is a valid DC scan with difference 0, so nothing but their number, one
             // past the limit, can cause the refusal.
             for (int i = 0; i < 501; ++i)
                 f += Sos({{1, 0, 0}}, 0, 0, 0, 0) + ScanBytes("00");
             return f + Eoi();
         }(),
         "more than 500 scans"},
    };
    for (const Refusal& r : cases)
        EXPECT_EQ(Reason(r.file), r.reason) << r.what;
}

// Subsampled lossless scans keep the MCU order for camera data, and refuse
// other predictors there; a frame narrower than its sampling is refused.
class RawParser : public cJPEGParser {
public:
    std::vector<std::vector<u16>> rows;
    // Copies the first row out, since the row buffer belongs to the parser and may be filled again
    // for the next row.
    bool OnRows16(u16** r, i32, i32 width) override
    {
        rows.push_back(std::vector<u16>(r[0], r[0] + width));
        return true;
    }
};

TEST(JpegStream, SharedLosslessDriver)
{
    // 4 x 1, H 2: two MCUs of two samples, categories 0 with 5-bit codes.
    std::vector<int> sym;
    // Seventeen codes of length 5 are numbered from 0, so the code of category i is simply i
    // written in five bits.
    for (int i = 0; i <= 16; ++i)
        sym.push_back(i);
    const std::string dht = Dht(0, 0, {0, 0, 0, 0, 17}, sym);
    const std::string f = Soi() + Sof(0xC3, 8, 4, 1, {{1, 2, 1, 0}}) + dht + Sos({{1, 0, 0}}, 1, 0, 0, 0) +
                          ScanBytes("00001"
                                    "1"
                                    "00000"
                                    "00001"
                                    "0"
                                    "00000") +
                          Eoi();
    RawParser p;
    pictest::BytesTarget in(f);
    ASSERT_TRUE(p.Parse(&in)) << p.GetParseRefusal().Text();
    ASSERT_EQ(p.rows.size(), 1u);
    // The first prediction is half the 8-bit range, 128. The differences are +1 (category 1, bit
    // 1), 0, -1 (category 1, bit 0) and 0, each added to the sample on the left: 129, 129, 128,
    // 128.
    EXPECT_EQ(p.rows[0], (std::vector<u16>{129, 129, 128, 128}));
    std::string g = f;
    // The predictor stands 7 bytes into the scan header: marker 2, length 2, component count 1,
    // then component id and table ids 1 each.
    g[g.find(std::string("\xFF\xDA", 2)) + 7] = 4;
    pictest::BytesTarget in2(g);
    EXPECT_FALSE(p.Parse(&in2));
    EXPECT_STREQ(p.GetParseRefusal().Text(), "a subsampled lossless scan with a predictor other than 1");
    const std::string narrow = Soi() + Sof(0xC3, 8, 1, 1, {{1, 2, 1, 0}}) + dht + Sos({{1, 0, 0}}, 1, 0, 0, 0) + Eoi();
    pictest::BytesTarget in3(narrow);
    EXPECT_FALSE(p.Parse(&in3));
    EXPECT_STREQ(p.GetParseRefusal().Text(), "a lossless frame narrower than its sampling");
}

// Loads each proper beginning of three files, from no bytes to all but the last, and expects a
// refusal with a text every time. It also checks at which length the header alone becomes
// readable.
TEST(JpegStream, EveryCutFailsWithAReason)
{
    Samples s;
    s.width = 5;
    s.height = 3;
    s.channels = 3;
    s.maxval = 4095;
    for (int i = 0; i < 45; ++i)
        s.v.push_back((unsigned)(i * 397 % 4096));
    const std::vector<FrameComponent> ycc = {{1, 2, 2, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}};
    std::string bits;
    // One MCU of the 16 x 16 picture below holds four blocks of the first component, sampled 2 x
    // 2, and one for each of the other two: six in all.
    for (int i = 0; i < 6; ++i)
        bits += kEmptyBlock;
    const std::string files[] = {
        Grey(ScanBytes(kEmptyBlock + kEmptyBlock), 16, 8),
        Soi() + kAllOnes + Sof(0xC0, 8, 16, 16, ycc) + Sos({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, 0, 63, 0, 0) +
            ScanBytes(bits) + Eoi(),
        EncodeLossless(s, 12, 4, 0, 1),
    };
    for (const std::string& f : files) {
        // Despite its name this becomes the offset just after the frame marker, where the
        // segment's length field starts. Markers C0 to C3 are matched, so a Huffman segment, C4,
        // is not taken for a frame.
        size_t frameEnd = 0;
        for (size_t at : MarkerOffsets(f))
            if ((u8)f[at + 1] >= 0xC0 && (u8)f[at + 1] <= 0xC3)
                frameEnd = at + 2;
        for (size_t cut = 0; cut < f.size(); ++cut) {
            const std::string part = f.substr(0, cut);
            cPictJPEG d;
            pictest::BytesTarget in(part);
            EXPECT_FALSE(d.Load(&in)) << cut;
            EXPECT_TRUE(d.GetRefusal().Refused()) << cut;
            EXPECT_STRNE(d.GetRefusal().Text(), "") << cut;
            // Reading starts over on a fresh source, because the load has already moved through
            // the first one.
            pictest::BytesTarget in2(part);
            PictHeaderInfo info = {};
            const bool header = d.ReadHeader(&in2, &info);
            // The stored length counts its own two bytes, so adding it to the offset of the length
            // field gives the first byte past the segment. A header must read from exactly that
            // cut on, whatever is missing afterwards.
            const size_t sofLength = (size_t)((u8)f[frameEnd] << 8 | (u8)f[frameEnd + 1]);
            EXPECT_EQ(header, cut >= frameEnd + sofLength) << cut;
            if (header)
                EXPECT_EQ(info.width, f == files[0] ? 16 : f == files[1] ? 16 : 5);
            else
                EXPECT_TRUE(d.GetRefusal().Refused());
        }
        // The whole file must load, which shows that the failures above come from the cuts alone.
        cPictJPEG d;
        pictest::BytesTarget in(f);
        EXPECT_TRUE(d.Load(&in)) << d.GetRefusal().Text();
    }
}

// One picture object goes through all the loads, so anything a load fails to reset shows up in the
// next check.
TEST(JpegPicture, LoadClearsThePictureFirst)
{
    cPictJPEG d;
    ASSERT_TRUE(LoadBytes(d, Grey(ScanBytes(kEmptyBlock))));
    ASSERT_NE(d.GetPixels32Ptr(), nullptr);
    // A second file of the same size that fails before its scan: the
    // picture holds nothing of the first.
    const std::string bad = Grey(std::string("\x2A", 1));
    // Dropping three bytes removes EOI and the single data byte, so the file ends right after its
    // scan header. The frame has been read by then, so a buffer of the right size exists, but it
    // must be all zero.
    EXPECT_FALSE(LoadBytes(d, bad.substr(0, bad.size() - 3)));
    ASSERT_NE(d.GetPixels32Ptr(), nullptr);
    EXPECT_EQ(d.GetPixels32Ptr()[0], 0u);
    // With nothing but SOI there is no frame and no size, so the earlier buffer has to be gone
    // too.
    EXPECT_FALSE(LoadBytes(d, "\xFF\xD8"));
    EXPECT_EQ(d.GetPixels32Ptr(), nullptr);
    EXPECT_EQ(d.GetWidth(), 0);
    // Tables without a frame: a picture of nothing.
    EXPECT_TRUE(LoadBytes(d, Soi() + kAllOnes + Eoi()));
    EXPECT_EQ(d.GetWidth(), 0);
    EXPECT_EQ(d.GetPixels32Ptr(), nullptr);
    // A 16-bit lossless picture, then an 8-bit one: scale back to 256.
    Samples s;
    s.width = 2;
    s.height = 2;
    s.channels = 1;
    s.maxval = 65535;
    s.v = {1, 65535, 32768, 7};
    ASSERT_TRUE(LoadBytes(d, EncodeLossless(s, 12, 1, 0, 0)));
    EXPECT_TRUE(d.Is16Bit());
    // The scale goes with the sample depth, so it must change in both directions as the same
    // object loads one kind after the other.
    EXPECT_EQ(d.GetScale(), 16.0);
    ASSERT_TRUE(LoadBytes(d, Grey(ScanBytes(kEmptyBlock))));
    EXPECT_FALSE(d.Is16Bit());
    EXPECT_EQ(d.GetScale(), 256.0);
}

TEST(JpegPicture, ProbeChainAndHeader)
{
    // A width of 9 needs two blocks, yet the header must report 9 and not the 16 that the blocks
    // cover.
    const std::string f = Grey(ScanBytes(kEmptyBlock + kEmptyBlock), 9, 8);
    pictest::BytesTarget in(f);
    PictHeaderInfo info = {};
    cPictBase* p = OpenPictByProbing(&in, &info);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetFormatId(), kPictFormatJPEG);
    EXPECT_TRUE(p->CanScaleWhileDecoding());
    EXPECT_EQ(info.width, 9);
    EXPECT_EQ(info.height, 8);
    EXPECT_EQ(info.hasEmbeddedPreview, 0);
    // The picture returned by probing belongs to the caller.
    delete p;
    cPictJPEG d;
    cPictDummy dst;
    pictest::BytesTarget in2(f);
    EXPECT_FALSE(d.LoadEmbeddedPreview(&in2, &dst, nullptr, nullptr));
    // An Exif block is accepted and skipped.
    const std::string exif = Segment(0xE1, std::string("Exif\0\0MM\0*\0\0\0\x08", 14));
    EXPECT_TRUE(LoadBytes(d, Grey(ScanBytes(kEmptyBlock), 8, 8, exif))) << d.GetRefusal().Text();
}

} // namespace

namespace {

// The damaged files of tests/data/pictures/jpeg (made from cjpeg output by
// make_damaged.py there): each is refused with its reason, also through the
// probe chain, and its header reads where the frame header is whole.
TEST(JpegPicture, DamagedFixtures)
{
    // The flag tells whether the header alone can be read. It is false where the fault lies in the
    // frame header or its length, and true where it comes only with the scan or at the end of the
    // file.
    struct Fixture {
        const char* name;
        const char* reason;
        bool header;
    } fixtures[] = {
        {"restart-out-of-order.jpg", "the scan data cannot be decoded", true},
        {"sof-length-0.jpg", "a segment length below 2", false},
        {"sof-length-1.jpg", "a segment length below 2", false},
        {"frame-tq-4.jpg", "a frame component names a quantisation table above 3", false},
        {"scan-td-5.jpg", "a scan component names a Huffman table above 3", true},
        {"scan-component-twice.jpg", "a scan names one component twice", true},
        {"dht-overfull.jpg", "the scan data cannot be decoded", true},
        {"progressive-cut.jpg", "the scan data cannot be decoded", true},
        {"progressive-no-eoi.jpg", "the file ends before its end-of-image marker", true},
        {"huge-frame.jpg", "the file is too short for the picture's size", true},
    };
    for (const Fixture& f : fixtures) {
        const std::string bytes = kvtest::ReadFile(kvtest::SourceDir() + "/tests/data/pictures/jpeg/" + f.name);
        // Stops on an unreadable fixture, which would otherwise be reported as a wrong refusal
        // reason for an empty file.
        ASSERT_FALSE(bytes.empty()) << f.name;
        EXPECT_EQ(Reason(bytes), f.reason) << f.name;
        cPictJPEG d;
        pictest::BytesTarget in(bytes);
        PictHeaderInfo info = {};
        EXPECT_EQ(d.ReadHeader(&in, &info), f.header) << f.name;
        pictest::BytesTarget in2(bytes);
        // Probing must come back empty even for the files whose header reads well, so a header
        // that parses is not enough for a picture to be handed out here.
        EXPECT_EQ(OpenPictByProbing(&in2, nullptr), nullptr) << f.name;
    }
}

} // namespace
