// Helpers of the JPEG 2000 tests: codestreams made segment by segment,
// a packet-header bit writer, a reader that runs the codestream reader
// and tier-2 over bytes and records what it saw, and the outside peers:
// random PPM/PGM pictures, opj_compress, opj_dump and the packet lengths
// of PLT segments.
#ifndef KV_TESTS_J2KTEST_H
#define KV_TESTS_J2KTEST_H

#include "testsupport.h"

#include "base/bufwrapperio.h"
#include "base/membufferedio.h"
#include "pictures/jpeg2000/j2kdecoder.h"

#include <map>
#include <string>
#include <vector>

namespace j2ktest {

std::string BE16(u32 v);
std::string BE32(u32 v);
// A marker segment: the marker, the length (body + 2) and the body.
std::string Segment(u32 marker, const std::string& body);

struct Component {
    u8 ssiz = 7; // unsigned, 8 bits
    u8 dx = 1;
    u8 dy = 1;
};

struct Siz {
    u32 x0 = 0, y0 = 0, x1 = 16, y1 = 16;
    u32 tx0 = 0, ty0 = 0, tdx = 16, tdy = 16;
    std::vector<Component> comps;
    Siz() : comps(1) {}
};
std::string SizSegment(const Siz& s);

struct Cod {
    u8 scod = 0;
    u8 prg = 0;
    u16 layers = 1;
    u8 mct = 0;
    u8 levels = 0;
    u8 cbw = 4; // segment values (exponent - 2)
    u8 cbh = 4;
    u8 style = 0;
    u8 qmfbid = 1;
    std::vector<u8> precincts; // one byte per resolution when scod has bit 0
};
std::string CodSegment(const Cod& c);
// QCD without quantisation: guard bits and one exponent per band.
std::string QcdSegment(u8 guardBits, const std::vector<u8>& exponents);

// A tile-part: SOT with the Psot of the whole tile-part, its header
// segments, SOD and the data.
std::string TilePart(u32 tile, u32 part, u32 parts, const std::string& header, const std::string& data);
// SOC, the main header segments, the tile-parts and EOC.
std::string Codestream(const std::string& mainHeader, const std::string& tileParts, bool eoc = true);
// A one-tile, one-component 16 x 16 stream around the given tile data.
std::string SimpleStream(const std::string& tileData, const Cod& cod = Cod(), const std::string& extraMain = "",
                         const std::string& tileHeader = "");

// Packet header bits, most significant first, with a 0 bit stuffed after
// every 0xFF byte.
class Bits {
public:
    void Put(u32 value, int count);
    // One bit per call of a tag tree's single node: 1 at the threshold.
    std::string Finish();

private:
    std::string bytes_;
    u32 cur_ = 0;
    int used_ = 0;
    int room_ = 8;
};

// The coding-pass count as T.800 Table B.4 writes it.
void PutPasses(Bits& b, u32 passes);

struct Packet {
    u32 tile, layer, res, comp, prec;
    i64 bytes;
};
struct TilePartSeen {
    u32 tile, part, parts;
    i64 bytes;
};

// Records what the reader reports.
class Recorder : public cJ2KObserver {
public:
    std::vector<Packet> packets;
    std::vector<TilePartSeen> parts;
    void OnTilePart(u32 tile, u32 part, u32 parts, i64 bytes) override;
    void OnPacket(u32 tile, u32 layer, u32 res, u32 comp, u32 prec, i64 bytes) override;
};

// A decoder over bytes, destroyed with the session.
class Session {
public:
    explicit Session(const std::string& bytes);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    // The main header and the tiles' setup.
    bool Header();
    // Every tile: its header, tier-2 and the end of the tile; stops at the
    // first failure.
    bool Run();
    std::string Refusal() const { return d.refusal.Text(); }

    std::string bytes;
    cBufWrapperIO io;
    cMemBufferedIO stream;
    J2KDecoder d;
    Recorder rec;
    std::vector<u32> tilesDecoded;
    std::vector<i64> tier2Bytes;
    std::vector<i64> dataBytes;
};

// A pseudo-random PPM (3 components) or PGM (1) of 8 or 16-bit samples;
// a smooth one is a gradient with some noise, which compresses.
std::string RandomPnm(u32 w, u32 h, u32 comps, u32 bits, u32 seed, bool smooth = false);
// opj_compress on a picture file into name.j2k in dir; the path or "".
std::string OpjCompress(const kvtest::TempDir& dir, const std::string& name, const std::string& picture,
                        const std::vector<std::string>& args);
// opj_dump's header values in kvtool j2k dump's line form (image, comp,
// tiles, cod and the per-component lines).
std::vector<std::string> OpjDumpLines(const std::string& path);
// The packet lengths of every tile's PLT segments, in codestream order.
std::map<u32, std::vector<i64>> PltLengths(const std::string& stream);
// kvtool j2k dump: exit status, output lines and stderr.
int KvtoolDump(const std::string& path, std::vector<std::string>* lines, std::string* err = nullptr);

// A PNM picture's samples, interleaved, row by row from the top.
struct Pnm {
    u32 w = 0, h = 0, comps = 0, maxval = 0;
    std::vector<u32> samples;
};
// P5, P6 and P7 (PAM) of 8- or 16-bit samples; false for anything else.
bool ParsePnm(const std::string& bytes, Pnm* out);
// The codestream decoded in-process (the decoder's reduce factor and
// layers to decode), its components interleaved; the refusal's text when
// it fails. Components of unequal sizes fail.
bool DecodeJ2k(const std::string& bytes, u32 reduce, u32 layers, Pnm* out, std::string* why);
// opj_decompress of a file into a PNM (with its extra arguments); "" when
// it fails.
std::string OpjDecompress(const kvtest::TempDir& dir, const std::string& path, const std::string& ext,
                          const std::vector<std::string>& args);

#define KV_REQUIRE_OPJ() \
    do { \
        KV_REQUIRE_PEER("opj_compress"); \
        KV_REQUIRE_PEER("opj_dump"); \
    } while (0)

} // namespace j2ktest

#endif
