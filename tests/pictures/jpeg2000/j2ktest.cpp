/*
 * Builds codestreams byte by byte from small parameter structs, decodes them in-process or through
 * outside tools, and brings the results into forms that tests can compare. The builders nest:
 * numbers go into segments, segments into headers and tile-parts, and these into a whole stream.
 * Session ties bytes, reader, decoder and recorder together and drives the tile loop in the order
 * the decoder needs. The tool wrappers run OpenJPEG's programs or kvtool and turn their text into
 * lines of one common format. ParsePnm and DecodeJ2k both deliver interleaved samples, so pictures
 * from either side can be compared directly.
 */
#include "j2ktest.h"

#include "pictures/jpeg2000/j2ktier2.h"

#include <cctype>
#include <random>
#include <regex>
#include <sstream>

namespace j2ktest {

// Keeps the low 16 bits, high byte first. The braces list two characters, so zero bytes stay in
// the string.
std::string BE16(u32 v)
{
    return std::string{(char)(v >> 8), (char)v};
}

std::string BE32(u32 v)
{
    return BE16(v >> 16) + BE16(v & 0xFFFF);
}

// The length field counts itself but not the marker: a body of "abc" gives 5. The body may hold at
// most 65533 bytes, or the field wraps.
std::string Segment(u32 marker, const std::string& body)
{
    return BE16(marker) + BE16((u32)body.size() + 2) + body;
}

std::string SizSegment(const Siz& s)
{
    std::string b = BE16(0) + BE32(s.x1) + BE32(s.y1) + BE32(s.x0) + BE32(s.y0) + BE32(s.tdx) + BE32(s.tdy) +
                    BE32(s.tx0) + BE32(s.ty0) + BE16((u32)s.comps.size());
    for (const Component& c : s.comps)
        b += std::string{(char)c.ssiz, (char)c.dx, (char)c.dy};
    return Segment(0xFF51, b);
}

// Scod is written as given and not derived from the precinct list, so a caller that fills
// precincts has to set bit 0 as well.
std::string CodSegment(const Cod& c)
{
    std::string b{(char)c.scod, (char)c.prg};
    b += BE16(c.layers);
    b += std::string{(char)c.mct, (char)c.levels, (char)c.cbw, (char)c.cbh, (char)c.style, (char)c.qmfbid};
    for (u8 p : c.precincts)
        b += (char)p;
    return Segment(0xFF52, b);
}

// Guard bits fill the top three bits, and the zero below them means no quantization. Each exponent
// stands in the top five bits of its byte, so 8 is written as 0x40.
std::string QcdSegment(u8 guardBits, const std::vector<u8>& exponents)
{
    std::string b(1, (char)(guardBits << 5));
    for (u8 e : exponents)
        b += (char)(e << 3);
    return Segment(0xFF5C, b);
}

std::string TilePart(u32 tile, u32 part, u32 parts, const std::string& header, const std::string& data)
{
    // Psot counts from the SOT marker to the end of the data: 12 for SOT, the header, 2 for SOD,
    // the data. One data byte without a header gives 15.
    u32 psot = (u32)(12 + header.size() + 2 + data.size());
    return Segment(0xFF90, BE16(tile) + BE32(psot) + std::string{(char)part, (char)parts}) + header + BE16(0xFF93) +
           data;
}

std::string Codestream(const std::string& mainHeader, const std::string& tileParts, bool eoc)
{
    return BE16(0xFF4F) + mainHeader + tileParts + (eoc ? BE16(0xFFD9) : "");
}

std::string SimpleStream(const std::string& tileData, const Cod& cod, const std::string& extraMain,
                         const std::string& tileHeader)
{
    // One exponent per sub-band: the lowest band plus three for each level, so one level needs
    // four.
    std::vector<u8> exps(3 * cod.levels + 1, 8);
    std::string main = SizSegment(Siz()) + CodSegment(cod) + QcdSegment(2, exps) + extraMain;
    return Codestream(main, TilePart(0, 0, 1, tileHeader, tileData));
}

// Writes the lowest count bits of value, highest first, with the bit stuffing of packet headers.
void Bits::Put(u32 value, int count)
{
    for (int i = count - 1; i >= 0; --i) {
        cur_ = (cur_ << 1) | ((value >> i) & 1);
        if (++used_ == room_) {
            bytes_ += (char)cur_;
            // After a 0xFF byte the next one takes seven bits, which leaves its top bit 0, so no
            // marker can appear in the header. Eight ones and another one, once finished, become
            // 0xFF 0x40.
            room_ = cur_ == 0xFF ? 7 : 8;
            cur_ = 0;
            used_ = 0;
        }
    }
}

std::string Bits::Finish()
{
    if (used_)
        Put(0, room_ - used_);
    // A packet header must not end in 0xFF, so a zero byte follows it. This happens when the last
    // bits fill the byte exactly, as padding would have put in a zero.
    if (!bytes_.empty() && (u8)bytes_.back() == 0xFF)
        bytes_ += '\0';
    return bytes_;
}

// Writes the code for the number of coding passes, 1 to 164. The all-ones value of each group
// leads to the next: 5 is 1110, while 1111 opens the group from 6 to 36, and 36 is 1111 11110.
void PutPasses(Bits& b, u32 n)
{
    if (n == 1)
        b.Put(0, 1);
    else if (n == 2)
        b.Put(2, 2);
    else if (n <= 5)
        b.Put(0xC | (n - 3), 4);
    else if (n <= 36)
        b.Put((0xF << 5) | (n - 6), 9);
    else
        b.Put((0x1FF << 7) | (n - 37), 16);
}

void Recorder::OnTilePart(u32 tile, u32 part, u32 n, i64 bytes)
{
    parts.push_back({tile, part, n, bytes});
}

void Recorder::OnPacket(u32 tile, u32 layer, u32 res, u32 comp, u32 prec, i64 bytes)
{
    packets.push_back({tile, layer, res, comp, prec, bytes});
}

// io is built on the member copy and not on b, so a temporary string may be passed. That needs
// bytes to be declared before io, as members are initialised in the order of declaration.
Session::Session(const std::string& b) : bytes(b), io(bytes.data(), (i64)bytes.size(), false)
{
    stream.Attach(&io, 4096);
    J2KDecoderInit(&d);
    // Set after the decoder's initialisation and before anything is read, so the first tile-part
    // is recorded too.
    d.observer = &rec;
}

Session::~Session()
{
    // Members are destroyed after this body, so the stream and the recorder still exist while the
    // decoder is taken down.
    J2KDecoderDestroy(&d);
}

bool Session::Header()
{
    return J2KReadMainHeader(&d, &stream) && J2KSetupTileParams(&d, &stream);
}

bool Session::Run()
{
    if (!Header())
        return false;
    for (;;) {
        J2KTileHeaderInfo info;
        if (!J2KReadTileHeader(&d, &stream, &info))
            return false;
        // Both a stream without further tiles and an early stop count as success. The check comes
        // before tier2, so nothing is decoded for a tile that is not ready.
        if (!info.ready || d.stop)
            return true;
        J2KTileCodingParams* tcp = &d.cp.tcps[info.tileNo];
        i64 used = 0;
        if (!J2KTier2DecodeTile(d.tileDecoder, tcp->data.data, &used, tcp->data.count))
            return false;
        // Recorded before J2KEndTile, so a tile whose packets were read stays in the list even if
        // what follows it is refused.
        tilesDecoded.push_back(info.tileNo);
        tier2Bytes.push_back(used);
        dataBytes.push_back(tcp->data.count);
        if (!J2KEndTile(&d, &stream))
            return false;
    }
}

// Takes values straight from the generator, whose sequence is fixed by the standard for a seed, so
// the picture is the same on each platform. A smooth picture needs at least 8 bits, because the
// shift is bits - 8.
std::string RandomPnm(u32 w, u32 h, u32 comps, u32 bits, u32 seed, bool smooth)
{
    std::mt19937 gen(seed);
    u32 maxval = (1u << bits) - 1;
    std::string out = std::string(comps == 3 ? "P6" : "P5") + "\n" + std::to_string(w) + " " + std::to_string(h) +
                      "\n" + std::to_string(maxval) + "\n";
    for (u32 i = 0; i < w * h * comps; ++i) {
        // Samples are interleaved. In a picture 2 wide with 3 components, sample 7 belongs to
        // pixel 2, which is x 0, y 1, component 1.
        u32 x = i / comps % w, y = i / comps / w, c = i % comps;
        u32 v = smooth ? ((x * 3 + y * 2 + c * 40 + gen() % 24) << (bits - 8)) & maxval : gen() % (maxval + 1);
        // PNM stores samples above 8 bits as two bytes, high byte first.
        if (bits > 8)
            out += BE16(v);
        else
            out += (char)v;
    }
    return out;
}

// Returns the path of the new file, or an empty string if the program fails.
std::string OpjCompress(const kvtest::TempDir& dir, const std::string& name, const std::string& picture,
                        const std::vector<std::string>& args)
{
    std::string out = dir.file(name + ".j2k");
    std::vector<std::string> argv = {"opj_compress", "-i", picture, "-o", out};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string log, err;
    if (kvtest::Run(argv, "", &log, &err) != 0)
        return "";
    return out;
}

namespace {

// Finds the first key=value and takes the value up to a comma or space. A key also matches the end
// of a longer one, "x0" in "tx0", so the text must be cut to the right section first. A missing
// key gives "?".
std::string Field(const std::string& text, const std::string& key)
{
    std::smatch m;
    std::regex re(key + "=([^,\\s]+)");
    if (std::regex_search(text, m, re))
        return m[1];
    return "?";
}

// opj_dump writes hex with %#x (0 for zero); ours is always 0x.
std::string Hex(const std::string& v)
{
    // Base 0 reads both notations, so "0" becomes 0x0 and "0x1" stays 0x1.
    unsigned long n = strtoul(v.c_str(), 0, 0);
    std::ostringstream o;
    o << "0x" << std::hex << n;
    return o.str();
}

// Some of opj_dump's numbers are written with %#x as well.
std::string Dec(const std::string& v)
{
    return std::to_string(strtoul(v.c_str(), 0, 0));
}

} // namespace

std::vector<std::string> OpjDumpLines(const std::string& path)
{
    std::string out;
    std::vector<std::string> lines;
    if (kvtest::Run({"opj_dump", "-i", path}, "", &out) != 0)
        return lines;
    size_t imageAt = out.find("Image info {");
    size_t csAt = out.find("Codestream info from main header");
    size_t tileAt = out.find("default tile {");
    if (imageAt == std::string::npos || csAt == std::string::npos || tileAt == std::string::npos)
        return lines;
    // The cuts rely on the sections coming in this order: image, codestream, default tile.
    std::string image = out.substr(imageAt, csAt - imageAt);
    std::string cs = out.substr(csAt, tileAt - csAt);
    std::string tile = out.substr(tileAt);
    std::vector<std::string> comps;
    for (size_t at = image.find("component "); at != std::string::npos;) {
        size_t next = image.find("component ", at + 1);
        comps.push_back(image.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    lines.push_back("image: x0 " + Field(image, "x0") + " y0 " + Field(image, "y0") + " x1 " + Field(image, "x1") +
                    " y1 " + Field(image, "y1") + " comps " + Field(image, "numcomps"));
    for (size_t c = 0; c < comps.size(); ++c)
        lines.push_back("comp " + std::to_string(c) + ": dx " + Field(comps[c], "dx") + " dy " + Field(comps[c], "dy") +
                        " prec " + Field(comps[c], "prec") + " sgnd " + Field(comps[c], "sgnd"));
    lines.push_back("tiles: tx0 " + Field(cs, "tx0") + " ty0 " + Field(cs, "ty0") + " tdx " + Field(cs, "tdx") +
                    " tdy " + Field(cs, "tdy") + " tw " + Field(cs, "tw") + " th " + Field(cs, "th"));
    size_t firstComp = tile.find("comp 0 {");
    // The name csty occurs for the tile and again for each component, so the tile's own values are
    // read from the text ahead of the first component.
    std::string tileHead = tile.substr(0, firstComp);
    lines.push_back("cod: csty " + Hex(Field(tileHead, "csty")) + " prg " + Dec(Field(tileHead, "prg")) + " layers " +
                    Field(tileHead, "numlayers") + " mct " + Field(tileHead, "mct"));
    for (size_t c = 0; c < comps.size(); ++c) {
        std::string key = "comp " + std::to_string(c) + " {";
        size_t at = tile.find(key);
        size_t next = tile.find("comp " + std::to_string(c + 1) + " {");
        // A component's text ends where the next one begins, and for the last it runs to the end.
        std::string t = tile.substr(at, next == std::string::npos ? std::string::npos : next - at);
        std::smatch m;
        std::string cbw = "?", cbh = "?";
        // The size is printed as a power, such as 2^6, and the exponent alone is kept.
        if (std::regex_search(t, m, std::regex("cblkw=2\\^(\\d+)")))
            cbw = m[1];
        if (std::regex_search(t, m, std::regex("cblkh=2\\^(\\d+)")))
            cbh = m[1];
        std::string prec;
        size_t pAt = t.find("preccintsize (w,h)=");
        if (pAt != std::string::npos) {
            // Precincts and step sizes are both printed as pairs in brackets, so the search must
            // stay within one line.
            std::string rest = t.substr(pAt, t.find('\n', pAt) - pAt);
            std::regex pr("\\((\\d+),(\\d+)\\)");
            for (std::sregex_iterator it(rest.begin(), rest.end(), pr), end; it != end; ++it)
                prec += " " + (*it)[1].str() + "," + (*it)[2].str();
        }
        std::string steps;
        size_t sAt = t.find("stepsizes (m,e)=");
        if (sAt != std::string::npos) {
            std::string rest = t.substr(sAt, t.find('\n', sAt) - sAt);
            std::regex pr("\\((\\d+),(\\d+)\\)");
            for (std::sregex_iterator it(rest.begin(), rest.end(), pr), end; it != end; ++it)
                steps += " " + (*it)[1].str() + "," + (*it)[2].str();
        }
        std::string n = "comp " + std::to_string(c);
        lines.push_back(n + " cod: csty " + Hex(Field(t, "csty")) + " res " + Field(t, "numresolutions") + " cblk " +
                        cbw + "," + cbh + " cblksty " + Hex(Field(t, "cblksty")) + " qmfbid " + Field(t, "qmfbid") +
                        " prec" + prec);
        lines.push_back(n + " qcd: qntsty " + Field(t, "qntsty") + " gbits " + Field(t, "numgbits") + " steps" + steps);
        lines.push_back(n + " roi: " + Field(t, "roishift"));
    }
    return lines;
}

// Walks the markers and collects packet lengths by tile, in file order, across all tile-parts of a
// tile.
std::map<u32, std::vector<i64>> PltLengths(const std::string& s)
{
    std::map<u32, std::vector<i64>> out;
    auto be16 = [&](size_t i) { return (u32)(u8)s[i] << 8 | (u8)s[i + 1]; };
    auto be32 = [&](size_t i) { return be16(i) << 16 | be16(i + 2); };
    size_t i = 2;
    // Starts behind SOC and hops over the main header; a segment takes its length plus the two
    // marker bytes.
    while (i + 4 <= s.size() && be16(i) != 0xFF90)
        i += 2 + be16(i + 2);
    while (i + 12 <= s.size() && be16(i) == 0xFF90) {
        u32 tile = be16(i + 4);
        u32 psot = be32(i + 6);
        size_t j = i + 12;
        std::vector<i64>& lens = out[tile];
        while (j + 4 <= s.size() && be16(j) != 0xFF93) {
            u32 len = be16(j + 2);
            if (be16(j) == 0xFF58) {
                i64 v = 0;
                // The first 5 bytes are marker, length and segment index. Each further byte adds
                // seven bits, and a clear top bit ends the number: 0x81 0x00 is 128.
                for (size_t k = j + 5; k < j + 2 + len; ++k) {
                    v = (v << 7) | ((u8)s[k] & 0x7F);
                    if (!((u8)s[k] & 0x80)) {
                        lens.push_back(v);
                        v = 0;
                    }
                }
            }
            j += 2 + len;
        }
        // A Psot of 0 means that the tile-part runs to the end, so no other can follow it.
        if (!psot)
            break;
        i += psot;
    }
    return out;
}

int KvtoolDump(const std::string& path, std::vector<std::string>* lines, std::string* err)
{
    std::string out;
    int rc = kvtest::Run({kvtest::BuildDir() + "/tools/kvtool", "j2k", "dump", path}, "", &out, err);
    lines->clear();
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);)
        lines->push_back(l);
    return rc;
}

} // namespace j2ktest

namespace j2ktest {

namespace {

// The next header token of a PNM: a number, skipping spaces and comments.
bool PnmNumber(const std::string& b, size_t* pos, u32* v)
{
    // A comment is skipped up to its newline, which the next round takes as a space.
    while (*pos < b.size() && (isspace((unsigned char)b[*pos]) || b[*pos] == '#')) {
        if (b[*pos] == '#')
            while (*pos < b.size() && b[*pos] != '\n')
                ++*pos;
        else
            ++*pos;
    }
    if (*pos >= b.size() || !isdigit((unsigned char)b[*pos]))
        return false;
    *v = 0;
    while (*pos < b.size() && isdigit((unsigned char)b[*pos]))
        *v = *v * 10 + (u32)(b[(*pos)++] - '0');
    return true;
}

} // namespace

bool ParsePnm(const std::string& b, Pnm* out)
{
    *out = Pnm();
    size_t pos = 2;
    if (b.size() < 3 || b[0] != 'P')
        return false;
    if (b[1] == '5' || b[1] == '6') {
        out->comps = b[1] == '5' ? 1 : 3;
        if (!PnmNumber(b, &pos, &out->w) || !PnmNumber(b, &pos, &out->h) || !PnmNumber(b, &pos, &out->maxval))
            return false;
        // Exactly one space separates the header from the samples. Skipping more could swallow
        // samples that have the value of a space.
        ++pos;
    } else if (b[1] == '7') {
        size_t end = b.find("ENDHDR\n");
        if (end == std::string::npos)
            return false;
        std::string head = b.substr(0, end);
        std::smatch m;
        auto field = [&](const char* key, u32* v) {
            // The leading newline ties the key to the start of a line.
            std::regex re(std::string("\\n") + key + " (\\d+)");
            if (!std::regex_search(head, m, re))
                return false;
            *v = (u32)std::stoul(m[1]);
            return true;
        };
        if (!field("WIDTH", &out->w) || !field("HEIGHT", &out->h) || !field("DEPTH", &out->comps) ||
            !field("MAXVAL", &out->maxval))
            return false;
        pos = end + 7;
    } else {
        return false;
    }
    // Two bytes per sample once maxval passes 255. Bytes beyond the last sample are ignored.
    const size_t n = (size_t)out->w * out->h * out->comps, width = out->maxval > 255 ? 2 : 1;
    if (b.size() < pos + n * width)
        return false;
    out->samples.resize(n);
    for (size_t i = 0; i < n; ++i)
        out->samples[i] = width == 2 ? (u32)(u8)b[pos + 2 * i] << 8 | (u8)b[pos + 2 * i + 1] : (u8)b[pos + i];
    return true;
}

bool DecodeJ2k(const std::string& bytes, u32 reduce, u32 layers, Pnm* out, std::string* why)
{
    cBufWrapperIO io(bytes.data(), (i64)bytes.size(), false);
    cMemBufferedIO stream;
    stream.Attach(&io, 4096);
    J2KDecoder d;
    J2KDecoderInit(&d);
    // Both limits are set before the main header is read.
    d.cp.reduce = reduce;
    d.cp.layer = layers;
    J2KImage* image = nullptr;
    bool ok = J2KReadCodestreamHeader(&d, &stream, &image) && J2KDecode(&d, &stream, image);
    *out = Pnm();
    if (ok) {
        const J2KImageComponent& c0 = image->comps[0];
        out->w = c0.w;
        out->h = c0.h;
        out->comps = image->numcomps;
        out->maxval = (1u << c0.prec) - 1;
        // Interleaving takes one sample of each component per pixel, so each must have data and
        // the size of component 0.
        for (u32 c = 0; c < image->numcomps; ++c)
            if (!image->comps[c].data || image->comps[c].w != c0.w || image->comps[c].h != c0.h)
                ok = false;
        if (ok) {
            out->samples.resize((size_t)c0.w * c0.h * image->numcomps);
            for (size_t i = 0; i < out->samples.size(); ++i) {
                const J2KImageComponent& c = image->comps[i % image->numcomps];
                out->samples[i] = (u32)c.data[i / image->numcomps];
            }
        } else {
            *why = "components of unequal sizes";
        }
    } else {
        *why = d.refusal.Refused() ? d.refusal.Text() : "failed without a reason";
    }
    // Success and failure both come through here, so the image and the decoder are released either
    // way.
    J2KImageRelease(&image);
    J2KDecoderDestroy(&d);
    return ok;
}

std::string OpjDecompress(const kvtest::TempDir& dir, const std::string& path, const std::string& ext,
                          const std::vector<std::string>& args)
{
    // The counter gives each call its own output file, so a failed run cannot return an earlier
    // picture.
    static int n = 0;
    std::string out = dir.file("opj" + std::to_string(n++) + "." + ext);
    std::vector<std::string> argv = {"opj_decompress", "-i", path, "-o", out};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string log, err;
    if (kvtest::Run(argv, "", &log, &err) != 0)
        return "";
    return kvtest::ReadFile(out);
}

} // namespace j2ktest
