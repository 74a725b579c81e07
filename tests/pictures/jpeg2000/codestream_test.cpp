// The codestream reader: kvtool j2k dump against opj_dump's header values
// and against the packet lengths of PLT segments for opj_compress streams
// of every kind, the tile-part rules on made streams, and fields of a
// valid stream edited into every refused form.
#include "j2ktest.h"

#include "pictures/jpeg2000/j2kmarkers.h"

#include <gtest/gtest.h>

#include <functional>

using namespace j2ktest;

namespace {

// One opj_compress run. The name labels failures and becomes the output file's name; the arguments
// are passed on as they stand, after the input and output paths.
struct Variant {
    const char* name;
    // 0: 130 x 97 RGB, 1: 53 x 41 grey, 2: 45 x 33 12-bit grey, 3: 61 x 47
    // RGB, all random; 4: 130 x 97 smooth RGB
    int picture;
    std::vector<std::string> args;
};

const std::vector<Variant>& Variants()
{
    // The first five rows differ in nothing but the progression order, so a failure in just one of
    // them points at the order of packets. The numbers after -r are compression ratios, one per
    // layer: "8,3,1" gives three layers, the last of them without a rate limit.
    static const std::vector<Variant> v = {
        {"lrcp", 0, {"-p", "LRCP", "-n", "4", "-c", "[32,32],[16,16],[8,8]", "-b", "8,8", "-r", "8,3,1"}},
        {"rlcp", 0, {"-p", "RLCP", "-n", "4", "-c", "[32,32],[16,16],[8,8]", "-b", "8,8", "-r", "8,3,1"}},
        {"rpcl", 0, {"-p", "RPCL", "-n", "4", "-c", "[32,32],[16,16],[8,8]", "-b", "8,8", "-r", "8,3,1"}},
        {"pcrl", 0, {"-p", "PCRL", "-n", "4", "-c", "[32,32],[16,16],[8,8]", "-b", "8,8", "-r", "8,3,1"}},
        {"cprl", 0, {"-p", "CPRL", "-n", "4", "-c", "[32,32],[16,16],[8,8]", "-b", "8,8", "-r", "8,3,1"}},
        {"tiles", 0, {"-t", "37,29", "-n", "3", "-r", "5,1"}},
        {"tile-origin", 0, {"-t", "32,32", "-T", "3,5", "-d", "7,9", "-n", "3", "-p", "RPCL"}},
        {"image-origin", 3, {"-d", "5,3", "-n", "4", "-p", "PCRL", "-c", "[8,8]"}},
        {"subsampled", 0, {"-s", "2,2", "-n", "3", "-p", "CPRL", "-c", "[16,16],[8,8]"}},
        {"one-resolution", 3, {"-n", "1"}},
        {"seven-resolutions", 0, {"-n", "7", "-b", "4,4", "-p", "RPCL"}},
        {"blocks-4", 3, {"-b", "4,4", "-n", "3"}},
        {"blocks-64", 0, {"-b", "64,64"}},
        {"blocks-32x8", 0, {"-b", "32,8", "-n", "4", "-p", "PCRL"}},
        {"blocks-4x64", 0, {"-b", "4,64", "-n", "3"}},
        {"precincts", 0, {"-c", "[64,64],[32,32],[16,16],[8,8]", "-n", "5", "-b", "4,4", "-p", "CPRL"}},
        {"layers", 0, {"-r", "40,20,10,5,2,1", "-n", "4"}},
        {"tileparts-r", 0, {"-TP", "R", "-r", "4,1", "-t", "64,64"}},
        {"tileparts-l", 0, {"-TP", "L", "-r", "4,2,1", "-t", "64,64"}},
        {"poc", 3, {"-n", "4", "-r", "3,1", "-POC", "T1=0,0,2,2,3,RLCP/T1=2,0,2,4,3,PCRL"}},
        {"poc-tiles", 4, {"-n", "3", "-t", "64,64", "-r", "5,1", "-POC", "T2=0,0,2,1,3,CPRL/T2=1,0,2,3,3,LRCP"}},
        {"sop-eph", 0, {"-SOP", "-EPH", "-p", "CPRL", "-c", "[32,32],[16,16]", "-t", "64,64"}},
        {"sop", 0, {"-SOP", "-r", "10,4,1", "-n", "3"}},
        {"eph", 0, {"-EPH", "-r", "10,4,1", "-n", "3", "-p", "RLCP"}},
        {"tlm", 0, {"-TLM", "-TP", "R", "-t", "64,64"}},
        {"irreversible", 0, {"-I", "-r", "30,10,3", "-n", "5", "-p", "PCRL", "-c", "[32,32],[16,16]"}},
        {"irreversible-lossless-layer", 0, {"-I", "-n", "3"}},
        {"grey", 1, {"-n", "3", "-r", "3,1"}},
        {"grey-12", 2, {"-n", "3", "-b", "16,16"}},
        {"grey-12-irreversible", 2, {"-n", "4", "-I", "-r", "4,1", "-b", "8,8"}},
    };
    return v;
}

// Writes a picture the first time it is asked for and reuses the file for later variants; an empty
// read counts as a missing file. The seeds are fixed, so each run compresses the same samples.
// kind indexes names without a check and must be 0 to 4.
std::string PictureFile(const kvtest::TempDir& dir, int kind)
{
    // The order has to match the cases of the switch and the numbers in Variant::picture: 2, for
    // example, is the 12-bit grey picture in both.
    static const char* names[] = {"rgb.ppm", "grey.pgm", "grey12.pgm", "small.ppm", "smooth.ppm"};
    std::string path = dir.file(names[kind]);
    if (kvtest::ReadFile(path).empty()) {
        switch (kind) {
        case 0:
            kvtest::WriteFile(path, RandomPnm(130, 97, 3, 8, 1));
            break;
        case 1:
            kvtest::WriteFile(path, RandomPnm(53, 41, 1, 8, 2));
            break;
        case 2:
            kvtest::WriteFile(path, RandomPnm(45, 33, 1, 12, 3));
            break;
        case 3:
            kvtest::WriteFile(path, RandomPnm(61, 47, 3, 8, 4));
            break;
        default:
            kvtest::WriteFile(path, RandomPnm(130, 97, 3, 8, 5, true));
            break;
        }
    }
    return path;
}

// Filters lines without reordering them, so that the result can be compared as a sequence.
std::vector<std::string> Prefixed(const std::vector<std::string>& lines, const std::vector<std::string>& prefixes)
{
    std::vector<std::string> out;
    for (const std::string& l : lines)
        for (const std::string& p : prefixes)
            if (l.compare(0, p.size(), p) == 0) {
                // Stopping at the first match keeps a line from being added twice when two
                // prefixes fit it.
                out.push_back(l);
                break;
            }
    return out;
}

// The dump of a file checked against opj_dump and the file's PLT lengths.
void CheckAgainstPeers(const std::string& path, const std::string& what)
{
    std::vector<std::string> lines;
    std::string err;
    ASSERT_EQ(KvtoolDump(path, &lines, &err), 0) << what << ": " << err;
    // An empty list means that opj_dump failed or that its output lacked an expected section, and
    // a comparison would then say nothing about the reader.
    std::vector<std::string> want = OpjDumpLines(path);
    ASSERT_FALSE(want.empty()) << what;
    // The prefix "comp " also takes in the "comp 0 cod:", "comp 0 qcd:" and "comp 0 roi:" lines.
    // The vectors are compared in order, so kvtool has to print its lines in the sequence
    // OpjDumpLines builds.
    std::vector<std::string> got = Prefixed(lines, {"image:", "comp ", "tiles:", "cod:"});
    EXPECT_EQ(got, want) << what;

    // Packet by packet against PLT, and every tile's data used up.
    std::string bytes = kvtest::ReadFile(path);
    std::map<u32, std::vector<i64>> plt = PltLengths(bytes);
    // Lengths are gathered by tile in the order the dump prints them, which is the form PltLengths
    // returns.
    std::map<u32, std::vector<i64>> packets;
    std::map<u32, std::pair<i64, i64>> tier2; // tile: packets, bytes
    std::map<u32, i64> data;
    std::map<u32, i64> partBytes;
    int parts = 0;
    for (const std::string& l : lines) {
        // A line's kind is told by the number of fields converted: the full count is reached only
        // if the literal text between the fields matches too. Other lines fall through all four
        // patterns.
        unsigned t, a, b, c, p;
        long long n, m;
        if (sscanf(l.c_str(), "packet %u %u %u %u %u: bytes %lld", &t, &a, &b, &c, &p, &n) == 6)
            packets[t].push_back(n);
        else if (sscanf(l.c_str(), "tier2 %u: packets %lld bytes %lld", &t, &n, &m) == 3)
            tier2[t] = {n, m};
        else if (sscanf(l.c_str(), "data %u: bytes %lld", &t, &n) == 2)
            data[t] = n;
        else if (sscanf(l.c_str(), "tilepart %u %u %u: bytes %lld", &t, &a, &b, &n) == 4) {
            // A tile may come in several tile-parts, so their sizes are summed and later held
            // against the size on the tile's data line.
            partBytes[t] += n;
            ++parts;
        }
    }
    // Comparing whole maps also compares the sets of tiles. PltLengths makes an entry for a tile
    // even when it finds no lengths, so a tile without packet lines fails here.
    EXPECT_EQ(packets, plt) << what;
    ASSERT_FALSE(data.empty()) << what;
    for (auto& [t, n] : data) {
        // The lookup creates a zero entry for a tile without a tier2 line, so a missing line shows
        // up as a mismatch as soon as the tile has data.
        EXPECT_EQ(tier2[t].second, n) << what << ": tile " << t << " leaves data unread";
        EXPECT_EQ((size_t)tier2[t].first, packets[t].size()) << what;
        EXPECT_EQ(partBytes[t], n) << what;
    }
    // A plain byte search can also hit this pair inside some other field, so the count is an upper
    // bound for the tile-parts and is not tested for equality.
    size_t sots = 0;
    for (size_t at = bytes.find("\xFF\x90"); at != std::string::npos; at = bytes.find("\xFF\x90", at + 1))
        ++sots;
    EXPECT_LE((size_t)parts, sots) << what;
}

} // namespace

TEST(J2kCodestream, DumpAgreesWithOpjDumpAndPlt)
{
    KV_REQUIRE_OPJ();
    kvtest::TempDir dir;
    for (const Variant& v : Variants()) {
        std::vector<std::string> args = v.args;
        // Without the PLT segments there would be no independent packet lengths to compare with.
        args.push_back("-PLT");
        std::string path = OpjCompress(dir, v.name, PictureFile(dir, v.picture), args);
        ASSERT_FALSE(path.empty()) << v.name << ": opj_compress failed";
        // An ASSERT that fails in the helper returns from the helper alone, so the remaining
        // variants are still checked.
        CheckAgainstPeers(path, v.name);
    }
}

// Every code-block style, read in-process: the style as opj_dump reads it,
// and the packets against PLT.
TEST(J2kCodestream, EveryCodeBlockStyle)
{
    KV_REQUIRE_OPJ();
    kvtest::TempDir dir;
    std::string picture = dir.file("p.ppm");
    kvtest::WriteFile(picture, RandomPnm(96, 80, 3, 8, 9, true));
    // The style is a set of six flags, so 1 to 63 covers each combination except none at all,
    // which is the encoder's default.
    for (int m = 1; m <= 63; ++m) {
        std::string name = "m" + std::to_string(m);
        std::string path = OpjCompress(dir, name, picture,
                                       {"-M", std::to_string(m), "-n", "3", "-b", "8,8", "-r", "4,1", "-PLT"});
        ASSERT_FALSE(path.empty()) << name;
        std::vector<std::string> want = OpjDumpLines(path);
        std::string bytes = kvtest::ReadFile(path);
        Session s(bytes);
        ASSERT_TRUE(s.Run()) << name << ": " << s.Refusal();
        char style[64];
        // The spaces on both sides make the match exact: " cblksty 0x1 " is not found in a line
        // that says 0x11.
        snprintf(style, sizeof(style), " cblksty 0x%x ", s.d.defaultTcp.tccps[0].cblksty);
        EXPECT_EQ(s.d.defaultTcp.tccps[0].cblksty, (u32)m);
        ASSERT_GT(want.size(), 6u) << name;
        // With three components the lines are image at 0, components at 1 to 3, tiles at 4, cod at
        // 5, and the coding line of component 0 at 6.
        EXPECT_NE(want[6].find(style), std::string::npos) << name << ": " << want[6];
        std::vector<i64> packets;
        for (const Packet& p : s.rec.packets)
            packets.push_back(p.bytes);
        // No tile size is given, so the picture is one tile and its lengths are all under key 0.
        EXPECT_EQ(packets, PltLengths(bytes)[0]) << name;
        EXPECT_EQ(s.tier2Bytes, s.dataBytes) << name;
    }
}

TEST(J2kCodestream, TilePartLinesFollowTheStream)
{
    KV_REQUIRE_OPJ();
    kvtest::TempDir dir;
    std::string path = OpjCompress(dir, "tp", PictureFile(dir, 0), {"-TP", "R", "-n", "3", "-t", "64,64"});
    ASSERT_FALSE(path.empty());
    Session s(kvtest::ReadFile(path));
    ASSERT_TRUE(s.Run()) << s.Refusal();
    // Six tiles of three tile-parts each (one per resolution), each tile
    // decoded as soon as its third tile-part is read.
    ASSERT_EQ(s.rec.parts.size(), 18u);
    // The parts are expected grouped by tile: the 130 x 97 picture has 3 x 2 tiles of 64 x 64, and
    // entry 7, for example, is part 1 of tile 2.
    for (size_t i = 0; i < s.rec.parts.size(); ++i) {
        EXPECT_EQ(s.rec.parts[i].tile, i / 3);
        EXPECT_EQ(s.rec.parts[i].part, i % 3);
        EXPECT_EQ(s.rec.parts[i].parts, 3u);
    }
    EXPECT_EQ(s.tilesDecoded, (std::vector<u32>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(s.d.state, (u32)kJ2kStateEOC);
}

// Made streams: the rules of SOT and the tile-part loop.

TEST(J2kCodestream, NotACodestream)
{
    // The first marker is one below SOC (0xFF4F). The zeros after it make the stream long enough
    // that the marker itself is what gets refused.
    Session s("\xFF\x4E" + std::string(40, '\0'));
    EXPECT_FALSE(s.Header());
    EXPECT_EQ(s.d.refusal.code, kJ2kNotCodestream);
    // A stream too short for the first marker gives the same code as a wrong marker, not the code
    // for a cut stream.
    Session empty("");
    EXPECT_FALSE(empty.Header());
    EXPECT_EQ(empty.d.refusal.code, kJ2kNotCodestream);
}

TEST(J2kCodestream, UnknownMarkersAndSop)
{
    std::string unknown = Segment(0xFF7F, "abc");
    // Skipped in the main header, wherever it stands.
    {
        // The tile's data is one zero byte. The first bit of a packet header being 0 means an
        // empty packet, so this is the smallest data that still decodes.
        Session s(Codestream(unknown + SizSegment(Siz()) + unknown + CodSegment(Cod()) + QcdSegment(2, {8}),
                             TilePart(0, 0, 1, "", std::string(1, '\0'))));
        ASSERT_TRUE(s.Run()) << s.Refusal();
        EXPECT_EQ(s.tilesDecoded.size(), 1u);
    }
    {
        // An SOP segment in the main header is passed over like an unknown one, although it
        // belongs between packets.
        Session s(SimpleStream(std::string(1, '\0'), Cod(), Segment(0xFF91, BE16(0))));
        EXPECT_TRUE(s.Run()) << s.Refusal();
    }
    // Refused in a tile-part header.
    {
        // The same segment that the main header skips ends decoding here, so the two headers need
        // different handling of unknown markers.
        Session s(SimpleStream(std::string(1, '\0'), Cod(), "", unknown));
        EXPECT_FALSE(s.Run());
        EXPECT_EQ(s.d.refusal.code, kJ2kBadMarker);
    }
    {
        // SOP is a known marker in the wrong place and therefore has another code than the unknown
        // marker above.
        Session s(SimpleStream(std::string(1, '\0'), Cod(), "", Segment(0xFF91, BE16(0))));
        EXPECT_FALSE(s.Run());
        EXPECT_EQ(s.d.refusal.code, kJ2kMarkerOutOfPlace);
    }
    // A marker code below 0xFF00 in the main header.
    {
        // The segment has a proper length field, 4 for itself and two bytes, so its marker code is
        // the one thing wrong with it.
        Session s(Codestream(SizSegment(Siz()) + BE16(0x1234) + BE16(4) + "ab", ""));
        EXPECT_FALSE(s.Header());
        EXPECT_EQ(s.d.refusal.code, kJ2kBadMarker);
    }
}

TEST(J2kCodestream, MainHeaderNeedsSizCodAndQcd)
{
    // The code tells a missing segment from a misplaced one: leaving out SIZ, COD or QCD gives
    // that segment's own code, while COD before SIZ, a second SIZ, or PLT (0xFF58) in the main
    // header is out of place.
    struct Case {
        std::string main;
        i32 code;
    } cases[] = {
        {CodSegment(Cod()) + QcdSegment(2, {8}), kJ2kMarkerOutOfPlace},
        {"", kJ2kBadSIZ},
        {SizSegment(Siz()) + QcdSegment(2, {8}), kJ2kBadCOD},
        {SizSegment(Siz()) + CodSegment(Cod()), kJ2kBadQCD},
        {SizSegment(Siz()) + SizSegment(Siz()), kJ2kMarkerOutOfPlace},
        {SizSegment(Siz()) + Segment(0xFF58, "\0"), kJ2kMarkerOutOfPlace},
    };
    for (const Case& c : cases) {
        // A well-formed tile-part follows each main header, so the refusal has to come from the
        // main header.
        Session s(Codestream(c.main, TilePart(0, 0, 1, "", std::string(1, '\0'))));
        EXPECT_FALSE(s.Header());
        EXPECT_EQ(s.d.refusal.code, c.code) << s.Refusal();
    }
}

TEST(J2kCodestream, PsotValues)
{
    std::string main = SizSegment(Siz()) + CodSegment(Cod()) + QcdSegment(2, {8});
    // Builds SOT for tile 0, part 0 of 1, with a free Psot. The braces make a string of the two
    // bytes 0 and 1; TilePart cannot be used because it works out Psot itself.
    auto sot = [](u32 psot) { return Segment(0xFF90, BE16(0) + BE32(psot) + std::string{0, 1}); };
    // 12: the tile-part holds its SOT segment only; nothing is read after
    // SOD, and its tile, complete, comes without data.
    {
        // 12 is 2 bytes of marker, 2 of length and 8 of fields, so the count stops short of the
        // SOD marker that follows.
        Session s(Codestream(main, sot(12) + BE16(0xFF93)));
        ASSERT_TRUE(s.Run()) << s.Refusal();
        ASSERT_EQ(s.rec.parts.size(), 1u);
        EXPECT_EQ(s.rec.parts[0].bytes, 0);
        EXPECT_EQ(s.dataBytes, std::vector<i64>{0});
    }
    // 13 and 1 fail.
    for (u32 psot : {13u, 1u}) {
        // The smallest tile-part that includes SOD is 14 bytes, so 13 would end in the middle of
        // that marker, and 1 is shorter than SOT itself.
        Session s(Codestream(main, sot(psot) + BE16(0xFF93) + "x"));
        EXPECT_FALSE(s.Run());
        EXPECT_EQ(s.d.refusal.code, kJ2kBadSOT);
    }
    // 0: the tile-part runs to the end of the codestream, EOC left out.
    {
        // Seven bytes follow SOD here, five of data and two of EOC, and the tile-part is expected
        // to count 5.
        Session s(Codestream(main, sot(0) + BE16(0xFF93) + std::string(5, '\0')));
        ASSERT_TRUE(s.Run()) << s.Refusal();
        ASSERT_EQ(s.rec.parts.size(), 1u);
        EXPECT_EQ(s.rec.parts[0].bytes, 5);
        EXPECT_EQ(s.tilesDecoded, std::vector<u32>{0});
    }
    // 0 with nothing after SOD but EOC, and with the stream cut at SOD: the
    // count never goes below 0.
    {
        Session s(Codestream(main, sot(0) + BE16(0xFF93)));
        EXPECT_TRUE(s.Run()) << s.Refusal();
        EXPECT_EQ(s.rec.parts.at(0).bytes, 0);
        // Nothing follows SOD in this stream, so taking off two bytes for EOC without a lower
        // limit would give -2.
        Session cut(Codestream(main, sot(0) + BE16(0xFF93), false));
        // The result is left open on purpose of the count alone: what matters is the recorded
        // size, and at(0) throws if no tile-part was recorded.
        cut.Run();
        EXPECT_EQ(cut.rec.parts.at(0).bytes, 0);
    }
}

TEST(J2kCodestream, TilePartCounts)
{
    Siz siz;
    // The wider image makes a grid of two tiles, numbered 0 and 1.
    siz.x1 = 32;
    std::string main = SizSegment(siz) + CodSegment(Cod()) + QcdSegment(2, {8});
    std::string empty(1, '\0');
    // Tile 0 announced with two tile-parts is decoded right after its
    // second; tile 1, whose count is never announced, after EOC.
    {
        // The tile-parts are interleaved, so data has to be collected per tile. Tile 0 is complete
        // at the third tile-part, before tile 1 has its second, and each tile ends up with two
        // bytes.
        Session s(Codestream(main, TilePart(0, 0, 2, "", empty) + TilePart(1, 0, 0, "", empty) +
                                       TilePart(0, 1, 2, "", empty) + TilePart(1, 1, 0, "", empty)));
        ASSERT_TRUE(s.Run()) << s.Refusal();
        EXPECT_EQ(s.tilesDecoded, (std::vector<u32>{0, 1}));
        EXPECT_EQ(s.dataBytes, (std::vector<i64>{2, 2}));
    }
    // A further tile-part with TPsot 2 ends decoding with success, one with
    // TPsot 3 with failure.
    {
        // Part numbers start at 0, so with a count of 2 the number 2 is one past the end. Tile 1
        // stands after it and is not reached, although the run succeeds.
        Session s(Codestream(main, TilePart(0, 0, 2, "", empty) + TilePart(0, 1, 2, "", empty) +
                                       TilePart(0, 2, 2, "", empty) + TilePart(1, 0, 1, "", empty)));
        ASSERT_TRUE(s.Run()) << s.Refusal();
        EXPECT_EQ(s.tilesDecoded, std::vector<u32>{0});
        EXPECT_TRUE(s.d.stop);
    }
    {
        // The failure comes after tile 0 was complete, so that tile is still in the list.
        Session s(Codestream(main, TilePart(0, 0, 2, "", empty) + TilePart(0, 1, 2, "", empty) +
                                       TilePart(0, 3, 2, "", empty)));
        EXPECT_FALSE(s.Run());
        EXPECT_EQ(s.d.refusal.code, kJ2kBadSOT);
        EXPECT_EQ(s.tilesDecoded, std::vector<u32>{0});
    }
    // After EOC the reader stays there and finds no further tile.
    {
        Session s(Codestream(main, TilePart(1, 0, 0, "", empty)));
        ASSERT_TRUE(s.Run());
        J2KTileHeaderInfo info;
        // Running out of tiles is not an error: the call returns true and ready is what tells the
        // caller to stop.
        EXPECT_TRUE(J2KReadTileHeader(&s.d, &s.stream, &info));
        EXPECT_FALSE(info.ready);
        EXPECT_EQ(s.d.state, (u32)kJ2kStateEOC);
    }
}

TEST(J2kCodestream, EndOfCodestreamMarkers)
{
    std::string main = SizSegment(Siz()) + CodSegment(Cod()) + QcdSegment(2, {8});
    std::string part = TilePart(0, 0, 1, "", std::string(1, '\0'));
    // The explicit length 2 keeps the zero bytes, which a plain C string would drop. Codestream is
    // told to leave out EOC, so these two bytes are the end of the stream.
    for (std::string end : {std::string("\xFF\xD9"), std::string("\xD9\x00", 2), std::string("\x00\x00", 2)}) {
        Session s(Codestream(main, part + end, false));
        EXPECT_TRUE(s.Run()) << s.Refusal();
        EXPECT_EQ(s.d.state, (u32)kJ2kStateEOC);
    }
    // Without EOC after the last tile, and with something else there.
    for (std::string end : {std::string(), std::string("\x12\x34")}) {
        Session s(Codestream(main, part + end, false));
        EXPECT_FALSE(s.Run());
        // Either code is accepted for either ending, as the loop does not tell the two apart.
        EXPECT_TRUE(s.d.refusal.code == kJ2kCut || s.d.refusal.code == kJ2kBadMarker) << s.Refusal();
    }
    // A codestream whose length field cannot be read ends without a tile.
    {
        // Two bytes of the segment are kept, which is the SOT marker without its length field.
        Session s(Codestream(main, Segment(0xFF90, "").substr(0, 2), false));
        EXPECT_TRUE(s.Run()) << s.Refusal();
        EXPECT_TRUE(s.tilesDecoded.empty());
    }
}

TEST(J2kCodestream, DecodeWindowSkipsTiles)
{
    Siz siz;
    siz.x1 = 32;
    std::string empty(1, '\0');
    std::string bytes = Codestream(SizSegment(siz) + CodSegment(Cod()) + QcdSegment(2, {8}),
                                   TilePart(0, 0, 1, "", empty) + TilePart(1, 0, 1, "", empty));
    Session s(bytes);
    ASSERT_TRUE(s.Header());
    J2KImage* out = J2KImageCreate();
    // The window is first applied to a copy of the header, so the clipped size can be read from
    // out while the decoder's own image stays a separate object.
    ASSERT_TRUE(J2KImageHeaderCopy(s.d.header, out));
    ASSERT_TRUE(J2KSetDecodeArea(&s.d, out, 20, 0, 32, 16));
    EXPECT_EQ(s.d.startTileX, 1u);
    // The end index is exclusive: columns 20 to 32 lie in tile 1 alone, giving the range 1 to 2,
    // and the output is 32 - 20 = 12 samples wide.
    EXPECT_EQ(s.d.endTileX, 2u);
    EXPECT_EQ(out->x0, 20u);
    EXPECT_EQ(out->comps[0].w, 12u);
    // Outside the image, or a window that ends before it, is refused.
    EXPECT_FALSE(J2KSetDecodeArea(&s.d, out, 40, 0, 48, 16));
    J2KImageDestroy(out);
    // The window is set once more, on the decoder's own header, after the refused call and before
    // the first tile is read.
    ASSERT_TRUE(J2KSetDecodeArea(&s.d, s.d.header, 20, 0, 32, 16));
    // This is the loop of Session::Run without packet decoding, since the test asks just which
    // tiles are offered. Each tile that is ready must still be closed with J2KEndTile before the
    // next header is read.
    for (;;) {
        J2KTileHeaderInfo info;
        ASSERT_TRUE(J2KReadTileHeader(&s.d, &s.stream, &info)) << s.Refusal();
        if (!info.ready)
            break;
        s.tilesDecoded.push_back(info.tileNo);
        ASSERT_TRUE(J2KEndTile(&s.d, &s.stream));
    }
    EXPECT_EQ(s.tilesDecoded, std::vector<u32>{1});
    // Only in state 8.
    Session late(bytes);
    // A full run leaves the state at EOC. A window has to be set after the main header and before
    // the tiles are read.
    ASSERT_TRUE(late.Run());
    EXPECT_FALSE(J2KSetDecodeArea(&late.d, late.d.header, 0, 0, 16, 16));
}

// Fields of an opj_compress stream edited into each refused form; every
// one ends with its reason (and cleanly under the sanitizers).
TEST(J2kCodestream, EditedFieldsAreRefused)
{
    KV_REQUIRE_OPJ();
    kvtest::TempDir dir;
    // -PLT puts a segment into the tile-part header. The Psot edit at the end of the table needs
    // it: without such a segment a Psot of 12 is valid.
    std::string path = OpjCompress(dir, "base", PictureFile(dir, 3), {"-n", "3", "-b", "16,16", "-PLT"});
    ASSERT_FALSE(path.empty());
    const std::string base = kvtest::ReadFile(path);
    // The unedited stream has to pass, or a refusal further down could not be put down to the
    // edit.
    Session ok(base);
    ASSERT_TRUE(ok.Run()) << ok.Refusal();
    size_t siz = base.find("\xFF\x51");
    size_t cod = base.find("\xFF\x52");
    size_t sot = base.find("\xFF\x90");
    ASSERT_NE(siz, std::string::npos);
    ASSERT_NE(cod, std::string::npos);
    ASSERT_NE(sot, std::string::npos);
    // Overwrites four bytes in place. The length stays the same, so the offsets found above hold
    // after several edits.
    auto put32 = [](std::string& s, size_t at, u32 v) { s.replace(at, 4, BE32(v)); };
    // Some fields store less than the value they mean. Precision is stored minus 1, so 38 stands
    // for 39 bits, and a code-block exponent is stored minus 2, so 9 stands for 11.
    struct Edit {
        const char* what;
        std::function<void(std::string&)> edit;
        i32 code;
    };
    // SIZ: Rsiz at +4, Xsiz +6, Ysiz +10, XOsiz +14, YOsiz +18, XTsiz +22,
    // YTsiz +26, XTOsiz +30, YTOsiz +34, Csiz +38, the components from +40.
    // COD: Scod +4, SGcod +5, SPcod +9 (levels, xcb, ycb, style, transform).
    // SOT: Isot +4, Psot +6.
    std::vector<Edit> edits = {
        {"tile width 0", [&](std::string& s) { put32(s, siz + 22, 0); }, kJ2kBadSIZ},
        {"tile height 0", [&](std::string& s) { put32(s, siz + 26, 0); }, kJ2kBadSIZ},
        {"sub-sampling 0", [&](std::string& s) { s[siz + 41] = 0; }, kJ2kBadSIZ},
        {"empty image", [&](std::string& s) { put32(s, siz + 14, 61); }, kJ2kBadSIZ},
        {"tile origin past the image origin",
         [&](std::string& s) {
             // The image starts at column 3 and the tile grid at column 4, which would leave
             // column 3 outside every tile.
             put32(s, siz + 14, 3);
             put32(s, siz + 30, 4);
         },
         kJ2kBadSIZ},
        {"first tile ends before the image origin",
         [&](std::string& s) {
             // The first tile covers columns 0 to 10 while the image starts at 20, so that tile
             // would be empty.
             put32(s, siz + 14, 20);
             put32(s, siz + 22, 10);
         },
         kJ2kBadSIZ},
        {"precision 39", [&](std::string& s) { s[siz + 40] = 38; }, kJ2kBadSIZ},
        {"65536 tiles",
         [&](std::string& s) {
             // 65536 / 256 is 256 tiles each way and 65536 in all, one more than the largest grid
             // accepted, which TilesWithoutDataTakeNoParameters uses.
             put32(s, siz + 6, 65536);
             put32(s, siz + 10, 65536);
             put32(s, siz + 22, 256);
             put32(s, siz + 26, 256);
         },
         kJ2kBadSIZ},
        {"code-block width exponent 11", [&](std::string& s) { s[cod + 10] = 9; }, kJ2kBadCOD},
        {"code-block exponents summing to 13",
         [&](std::string& s) {
             s[cod + 10] = 6;
             s[cod + 11] = 5;
         },
         kJ2kBadCOD},
        {"33 decomposition levels", [&](std::string& s) { s[cod + 9] = 33; }, kJ2kBadCOD},
        {"tile index beyond the grid", [&](std::string& s) { s.replace(sot + 4, 2, BE16(1)); }, kJ2kBadSOT},
        {"tile-part header longer than Psot", [&](std::string& s) { put32(s, sot + 6, 12); }, kJ2kBadSOT},
    };
    for (const Edit& e : edits) {
        // Each edit works on a fresh copy, so edits do not add up.
        std::string bytes = base;
        e.edit(bytes);
        Session s(bytes);
        EXPECT_FALSE(s.Run()) << e.what;
        EXPECT_EQ(s.d.refusal.code, e.code) << e.what << ": " << s.Refusal();
        EXPECT_STRNE(s.d.refusal.Text(), "") << e.what;
    }
}

TEST(J2kCodestream, HugePsotReadsOnlyWhatIsThere)
{
    std::string main = SizSegment(Siz()) + CodSegment(Cod()) + QcdSegment(2, {8});
    // The stated size is close to the limit of 32 bits, while nine bytes follow SOD. The tile-part
    // is still recorded with what was read, and after that the run fails as cut.
    std::string bytes = Codestream(main, Segment(0xFF90, BE16(0) + BE32(0xFFFFFFF0u) + std::string{0, 1}) +
                                             BE16(0xFF93) + std::string(7, '\0'));
    Session s(bytes);
    EXPECT_FALSE(s.Run());
    ASSERT_EQ(s.rec.parts.size(), 1u);
    // The seven bytes and the EOC marker, no more.
    EXPECT_EQ(s.rec.parts[0].bytes, 9);
    EXPECT_EQ(s.d.refusal.code, kJ2kCut) << s.Refusal();
}

// A few bytes may declare the largest tile grid: only
// the tiles whose tile-parts the stream holds take parameters, so the
// work is that of the tiles there, not of the grid.
TEST(J2kCodestream, TilesWithoutDataTakeNoParameters)
{
    Siz siz;
    siz.x1 = 255;
    siz.y1 = 257;
    // Tiles of one sample make 255 x 257 = 65535 tiles, the largest grid. Tile 300 lies in the
    // second row, at column 45.
    siz.tdx = siz.tdy = 1;
    std::string empty(1, '\0');
    const std::string bytes = Codestream(SizSegment(siz) + CodSegment(Cod()) + QcdSegment(2, {8}),
                                         TilePart(7, 0, 1, "", empty) + TilePart(300, 0, 1, "", empty));
    Session s(bytes);
    ASSERT_TRUE(s.Run()) << s.Refusal();
    EXPECT_EQ(s.tilesDecoded, (std::vector<u32>{7, 300}));
    const u32 tiles = s.d.cp.tw * s.d.cp.th;
    ASSERT_EQ(tiles, 65535u);
    std::vector<u32> withParameters;
    // A tile that took parameters is known by its component array being set; for the others the
    // pointer has to stay null.
    for (u32 t = 0; t < tiles; ++t)
        if (s.d.cp.tcps[t].tccps)
            withParameters.push_back(t);
    EXPECT_EQ(withParameters, (std::vector<u32>{7, 300}));
}

TEST(J2kCodestream, PrecinctExponentZeroAboveResolutionZero)
{
    Cod cod;
    // Bit 0 of Scod announces precinct bytes, one per resolution, so one level needs two. The low
    // four bits are the width exponent and the high four the height exponent; 0x10 therefore has
    // width exponent 0 at resolution 1.
    cod.scod = 1;
    cod.levels = 1;
    cod.precincts = {0x00, 0x10};
    Session s(SimpleStream(std::string(4, '\0'), cod));
    EXPECT_FALSE(s.Header());
    EXPECT_EQ(s.d.refusal.code, kJ2kBadCOD);
    // At resolution 0 it is allowed: 1 x 1 precincts.
    cod.precincts = {0x00, 0x11};
    // Precincts this small make many packets. Each zero byte is one empty packet, so the long run
    // of zeros gives them something to read.
    Session t(SimpleStream(std::string(300, '\0'), cod));
    EXPECT_TRUE(t.Run()) << t.Refusal();
}

TEST(J2kCodestream, KvtoolDumpOfMadeStreams)
{
    kvtest::TempDir dir;
    // Progression changes of the main header are the defaults' lines.
    std::string poc = Segment(0xFF5F, std::string{0, 0} + BE16(1) + std::string{1, 1, 2} + std::string{1, 0} + BE16(1) +
                                          std::string{1, 1, 0});
    std::string path = dir.file("poc.j2k");
    kvtest::WriteFile(path, SimpleStream(std::string(2, '\0'), Cod(), poc));
    std::vector<std::string> lines;
    std::string err;
    ASSERT_EQ(KvtoolDump(path, &lines, &err), 0) << err;
    // The first change runs over resolution 0 and the second from 1 up to but not including 1,
    // which is empty. The dump lists both as they stand, yet one packet is all there is to decode.
    std::vector<std::string> pocs = Prefixed(lines, {"poc "});
    EXPECT_EQ(pocs, (std::vector<std::string>{"poc 0: rs 0 cs 0 lye 1 re 1 ce 1 prg 2",
                                              "poc 1: rs 1 cs 0 lye 1 re 1 ce 1 prg 0"}));
    // The tile has two bytes and its one empty packet uses one, so the dump shows different sizes
    // for tier2 and data.
    EXPECT_EQ(Prefixed(lines, {"tilepart", "tier2", "data"}),
              (std::vector<std::string>{"tilepart 0 0 1: bytes 2", "tier2 0: packets 1 bytes 1", "data 0: bytes 2"}));
    // A refused stream: exit 1 and the reason on stderr.
    kvtest::WriteFile(path, SimpleStream(std::string(1, '\0'), Cod(), "", Segment(0xFF7F, "x")));
    EXPECT_EQ(KvtoolDump(path, &lines, &err), 1);
    EXPECT_NE(err.find("an unknown marker in a tile-part header"), std::string::npos) << err;
    // A file that cannot be read gives the same exit status as a refused stream.
    EXPECT_EQ(KvtoolDump(dir.file("missing.j2k"), &lines, &err), 1);
}
