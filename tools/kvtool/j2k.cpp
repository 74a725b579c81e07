// kvtool j2k: the JPEG 2000 codestream reader from the shell. "dump" reads
// the main header, every tile-part and every tile's packets and prints
// them as "key value" lines, numbers decimal unless shown as 0x. "decode"
// decodes every tile with the decoder's own options (reduce factor, layers
// to decode) and writes the components as a top-down PAM.
#include "command.h"

#include "base/byteorder.h"
#include "base/fileio.h"
#include "base/membufferedio.h"
#include "pictures/jpeg2000/j2kdecoder.h"
#include "pictures/jpeg2000/j2ktier2.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Prints each tile-part and each packet as the decoder reads them, and
// keeps the packet count and bytes of the tile in progress.
class cDumpObserver : public cJ2KObserver {
public:
    // Dump zeroes both counters before it decodes a tile's packets, so what it prints afterwards
    // belongs to that tile alone.
    i64 packets = 0;
    i64 bytes = 0;
    void OnTilePart(u32 tile, u32 part, u32 parts, i64 n) override
    {
        printf("tilepart %u %u %u: bytes %lld\n", tile, part, parts, (long long)n);
    }
    void OnPacket(u32 tile, u32 layer, u32 res, u32 comp, u32 prec, i64 n) override
    {
        printf("packet %u %u %u %u %u: bytes %lld\n", tile, layer, res, comp, prec, (long long)n);
        ++packets;
        bytes += n;
    }
    void OnBox(u32 type, i64 offset, i64 length, u32) override
    {
        printf("box %s %lld %lld\n", BoxType(type).c_str(), (long long)offset, (long long)length);
    }
    // Takes the four bytes from the most significant down, so 0x6A703263 gives "jp2c". A byte
    // outside printable ASCII becomes '?', which keeps a damaged type from breaking the output
    // line.
    static std::string BoxType(u32 type)
    {
        std::string t;
        for (int i = 3; i >= 0; --i) {
            // Bytes from 0x80 up are negative where char is signed and fail the first test; where
            // char is unsigned they fail the second. Both ways they print as '?'.
            const char c = (char)(type >> (8 * i));
            t += c >= 0x20 && c < 0x7F ? c : '?';
        }
        return t;
    }
};

// Whether the file starts with a JP2 signature box.
bool IsJp2(cMemBufferedIO* stream)
{
    // A file shorter than 8 bytes fails ReadExact and so counts as a bare codestream.
    u8 b[8];
    const bool jp2 = stream->ReadExact(b, 8) && LoadBE32(b) == kJp2SignatureBoxLength &&
                     LoadBE32(b + 4) == kJp2BoxSignature;
    // The callers go on reading from the same stream, so it is put back to the first byte whatever
    // the answer was.
    stream->Seek(0);
    return jp2;
}

// The JP2 header's values as read.
void PrintJp2(const J2KDecoder& d)
{
    const JP2Fields& j = d.jp2;
    printf("ihdr: w %u h %u nc %u bpc %u\n", j.w, j.h, j.numcomps, j.bpc);
    if (j.colour.colrSeen) {
        // Method 2 carries an ICC profile, of which only the length is printed; with other methods
        // the enumerated colour space number is shown instead.
        if (j.meth == 2)
            printf("colr: meth 2 icc %lld\n", (long long)j.colour.iccLength);
        else
            printf("colr: meth %u enumcs %u\n", j.meth, j.enumcs);
    }
    // A palette may be present without a component mapping, so the two are tested separately. The
    // mapping has one entry per palette column, hence the loop to npc.
    if (const JP2Palette* p = j.colour.palette) {
        printf("pclr: ne %u npc %u\n", p->ne, p->npc);
        if (p->mapping)
            for (u32 i = 0; i < p->npc; ++i)
                printf("cmap %u: cmp %u mtyp %u pcol %u\n", i, p->mapping[i].cmp, p->mapping[i].mtyp,
                       p->mapping[i].pcol);
    }
    for (u32 i = 0; i < j.colour.numDefs; ++i)
        printf("cdef %u: cn %u typ %u asoc %u\n", i, j.colour.defs[i].cn, j.colour.defs[i].typ, j.colour.defs[i].asoc);
}

void PrintHeader(const J2KDecoder& d)
{
    const J2KImage* im = d.header;
    printf("image: x0 %u y0 %u x1 %u y1 %u comps %u\n", im->x0, im->y0, im->x1, im->y1, im->numcomps);
    for (u32 c = 0; c < im->numcomps; ++c) {
        const J2KImageComponent& comp = im->comps[c];
        printf("comp %u: dx %u dy %u prec %u sgnd %u\n", c, comp.dx, comp.dy, comp.prec, comp.sgnd);
    }
    const J2KCodingParams& cp = d.cp;
    printf("tiles: tx0 %u ty0 %u tdx %u tdy %u tw %u th %u\n", cp.tx0, cp.ty0, cp.tdx, cp.tdy, cp.tw, cp.th);
    const J2KTileCodingParams& t = d.defaultTcp;
    printf("cod: csty 0x%x prg %u layers %u mct %u\n", t.csty, t.prg, t.numlayers, t.mct);
    for (u32 c = 0; c < im->numcomps; ++c) {
        const J2KComponentCodingParams& cc = t.tccps[c];
        std::string prec;
        for (u32 r = 0; r < cc.numResolutions; ++r)
            prec += " " + std::to_string(cc.prcw[r]) + "," + std::to_string(cc.prch[r]);
        printf("comp %u cod: csty 0x%x res %u cblk %u,%u cblksty 0x%x qmfbid %u prec%s\n", c, cc.csty,
               cc.numResolutions, cc.cblkw, cc.cblkh, cc.cblksty, cc.qmfbid, prec.c_str());
        std::string steps;
        // The lowest resolution has one band and each further one adds three, so 6 resolutions
        // give 3 * 5 + 1 = 16 steps. The test for 0 keeps the unsigned subtraction from wrapping
        // round.
        u32 bands = cc.numResolutions ? 3 * (cc.numResolutions - 1) + 1 : 0;
        for (u32 b = 0; b < bands && b < kJ2kStepSizes; ++b)
            steps += " " + std::to_string(cc.stepsizes[b].mant) + "," + std::to_string(cc.stepsizes[b].expn);
        printf("comp %u qcd: qntsty %u gbits %u steps%s\n", c, cc.qntsty, cc.numgbits, steps.c_str());
        printf("comp %u roi: %u\n", c, cc.roishift);
    }
    // Here numpocs is the index of the last progression change and not their count, hence the
    // "<=": a value of 0 still prints one line.
    if (t.flags & kJ2kTileHasPOC) {
        for (u32 i = 0; i <= t.numpocs; ++i) {
            const J2KProgressionChange& p = t.pocs[i];
            printf("poc %u: rs %u cs %u lye %u re %u ce %u prg %u\n", i, p.resno0, p.compno0, p.layno1, p.resno1,
                   p.compno1, p.prg);
        }
    }
}

// Prints the decoder's own refusal text when there is one, else "failed", and returns kvFail's 1.
// It reads the decoder, so callers must call it before J2KDecoderDestroy.
int Fail(const J2KDecoder& d, const char* what)
{
    // The lines already printed sit in the stdout buffer; flushing puts them ahead of the message
    // on stderr when both go to the same place.
    fflush(stdout);
    return kvFail(std::string(what) + ": " + (d.refusal.Refused() ? d.refusal.Text() : "failed"));
}

// Walks the JP2 boxes if there are any, then the main header, then tile by tile: header, packets,
// end of tile. Only the packet stage of decoding is run, so no samples come out. A refusal ends
// the walk with exit code 1, but the lines printed up to that point stay.
int Dump(const std::string& path)
{
    cFileIO file;
    if (!file.OpenRegular(path.c_str()))
        return kvFail("cannot open " + path);
    cMemBufferedIO stream;
    if (!stream.Attach(&file, 4096))
        return kvFail("cannot read " + path);
    J2KDecoder d;
    if (!J2KDecoderInit(&d))
        return kvFail("out of memory");
    cDumpObserver observer;
    // Set before the first read, so that boxes, tile-parts and packets are all reported as they
    // are met.
    d.observer = &observer;
    int rc = 0;
    if (IsJp2(&stream)) {
        // The main header is read next from the same stream, so it starts where this walk leaves
        // off.
        if (!J2KWalkJP2Boxes(&d, &stream, kJp2BoxCodestream, true)) {
            rc = Fail(d, "the JP2 boxes are refused");
            J2KDecoderDestroy(&d);
            return rc;
        }
        PrintJp2(d);
        // The walk can succeed without having met a codestream box. The state bit tells the two
        // cases apart, and the message is written out here because the decoder has refused
        // nothing.
        if (!(d.jp2.state & kJp2StateCodestream)) {
            J2KDecoderDestroy(&d);
            return kvFail("the JP2 boxes are refused: the boxes end before the codestream box");
        }
    }
    // The tile parameters are set up only if the main header was read; a failure of either is
    // reported with the same message.
    if (!J2KReadMainHeader(&d, &stream) || !J2KSetupTileParams(&d, &stream)) {
        rc = Fail(d, "the main header is refused");
    } else {
        PrintHeader(d);
        for (;;) {
            J2KTileHeaderInfo info;
            if (!J2KReadTileHeader(&d, &stream, &info)) {
                rc = Fail(d, "a tile is refused");
                break;
            }
            // The normal way out: no further tile is ready, or the decoder has been told to stop.
            // rc is still 0 here.
            if (!info.ready || d.stop)
                break;
            J2KTileCodingParams* tcp = &d.cp.tcps[info.tileNo];
            observer.packets = 0;
            observer.bytes = 0;
            i64 used = 0;
            // The packets are read from the tile's bytes held in tcp->data, and the observer
            // prints and counts each one during this call. "used" receives the byte count shown on
            // the tier2 line; the data line shows how many bytes the tile holds, so the two can be
            // compared.
            if (!J2KTier2DecodeTile(d.tileDecoder, tcp->data.data, &used, tcp->data.count)) {
                rc = Fail(d, "the packets of a tile are refused");
                break;
            }
            printf("tier2 %u: packets %lld bytes %lld\n", info.tileNo, (long long)observer.packets, (long long)used);
            printf("data %u: bytes %lld\n", info.tileNo, (long long)tcp->data.count);
            // The tile is closed before the loop asks for the next tile header, and a refusal here
            // ends the dump like one in the packets.
            if (!J2KEndTile(&d, &stream)) {
                rc = Fail(d, "the codestream after a tile is refused");
                break;
            }
        }
    }
    J2KDecoderDestroy(&d);
    return rc;
}

// The decoded components as a PAM: depth = component count, MAXVAL
// 2^p - 1, signed samples offset by 2^(p - 1).
bool WriteComponents(const std::string& path, const J2KImage* im, std::string* why)
{
    // The image must have at least one component. The first sets the size and precision that the
    // others have to match, because a PAM interleaves its samples under a single width, height and
    // MAXVAL.
    const J2KImageComponent& c0 = im->comps[0];
    for (u32 c = 0; c < im->numcomps; ++c) {
        const J2KImageComponent& comp = im->comps[c];
        if (!comp.data)
            return *why = "a component without samples", false;
        if (comp.w != c0.w || comp.h != c0.h)
            return *why = "components of unequal sizes", false;
        if (comp.prec != c0.prec)
            return *why = "components of unequal precisions", false;
    }
    // MAXVAL in a PAM may not exceed 65535, which is 2^16 - 1.
    if (c0.prec > 16)
        return *why = "samples of more than 16 bits", false;
    static const char* const kTypes[] = {"GRAYSCALE", "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA"};
    std::string out = "P7\nWIDTH " + std::to_string(c0.w) + "\nHEIGHT " + std::to_string(c0.h) + "\nDEPTH " +
                      std::to_string(im->numcomps) + "\nMAXVAL " + std::to_string((1u << c0.prec) - 1) + "\n";
    // The table is indexed by component count less one, so 3 components give "RGB". With more than
    // four the line is left out, which PAM allows.
    if (im->numcomps <= 4)
        out += std::string("TUPLTYPE ") + kTypes[im->numcomps - 1] + "\n";
    out += "ENDHDR\n";
    // PAM stores a sample in one byte up to MAXVAL 255 and in two, high byte first, above that. So
    // 8 bits take one byte, and 12 bits (MAXVAL 4095) take two.
    const bool wide = c0.prec > 8;
    // PAM samples are unsigned. For signed 8-bit data the offset is 128, which moves -128 to 0 and
    // 127 to 255.
    const i64 offset = c0.sgnd ? (i64)1 << (c0.prec - 1) : 0;
    // Width is widened before the multiplication, so a large image does not overflow 32 bits.
    for (i64 i = 0; i < (i64)c0.w * c0.h; ++i) {
        for (u32 c = 0; c < im->numcomps; ++c) {
            const u32 v = (u32)(im->comps[c].data[i] + offset);
            if (wide)
                out += (char)(v >> 8);
            out += (char)v;
        }
    }
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return *why = "cannot write " + path, false;
    const bool ok = fwrite(out.data(), 1, out.size(), f) == out.size();
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // result counts too, since buffered data may fail to reach the disk only at that point.
    return (fclose(f) == 0 && ok) || (*why = "cannot write " + path, false);
}

// Accepts a decimal number up to 65535 that fills the whole text. Empty text, trailing characters
// and larger values are refused and leave *v untouched; a number too big for strtoul comes back as
// its maximum and is refused as well.
bool Number(const std::string& text, u32* v)
{
    char* end = nullptr;
    unsigned long n = strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end || n > 0xFFFF)
        return false;
    *v = (u32)n;
    return true;
}

int Decode(const std::vector<std::string>& args)
{
    u32 reduce = 0, layers = 0;
    size_t i = 1;
    // args[0] is the word "decode", so options start at 1 and are taken in pairs; the bound makes
    // sure that a value follows the name. If an option is repeated, the last one counts.
    for (; i + 1 < args.size() && args[i].compare(0, 2, "--") == 0; i += 2) {
        u32* target = args[i] == "--reduce" ? &reduce : args[i] == "--layers" ? &layers : nullptr;
        if (!target || !Number(args[i + 1], target))
            return kvUsage("j2k");
    }
    // Exactly the input and output paths must be left. For "decode --reduce 1 IN OUT" there are 5
    // arguments and i stops at 3, so 3 + 2 matches.
    if (args.size() != i + 2)
        return kvUsage("j2k");
    const std::string& path = args[i];
    cFileIO file;
    if (!file.OpenRegular(path.c_str()))
        return kvFail("cannot open " + path);
    cMemBufferedIO stream;
    if (!stream.Attach(&file, 4096))
        return kvFail("cannot read " + path);
    J2KDecoder d;
    if (!J2KDecoderInit(&d))
        return kvFail("out of memory");
    // Both are 0 unless given on the command line, and they are set before the header is read.
    d.cp.reduce = reduce;
    d.cp.layer = layers;
    J2KImage* image = nullptr;
    int rc = 0;
    // A JP2 file: its codestream, with the colour step (palette and
    // channel order) applied.
    const bool jp2 = IsJp2(&stream);
    // The header reader and the decode call below must be of the same kind, so both are chosen by
    // the one jp2 flag.
    if (!(jp2 ? J2KReadJP2Header(&d, &stream, &image) : J2KReadCodestreamHeader(&d, &stream, &image))) {
        rc = Fail(d, "the header is refused");
    } else if (!(jp2 ? J2KDecodeWithColour(&d, &stream, image) : J2KDecode(&d, &stream, image))) {
        rc = Fail(d, "the codestream is refused");
    } else {
        std::string why;
        // The output file is opened only after a complete decode, so a refused input leaves an
        // existing file alone.
        if (!WriteComponents(args[i + 1], image, &why))
            rc = kvFail(why);
    }
    // Success and failure both arrive here, so the image and the decoder are released in one
    // place.
    J2KImageRelease(&image);
    J2KDecoderDestroy(&d);
    return rc;
}

int RunJ2k(const std::vector<std::string>& args)
{
    if (args.size() == 2 && args[0] == "dump")
        return Dump(args[1]);
    if (!args.empty() && args[0] == "decode")
        return Decode(args);
    return kvUsage("j2k");
}

} // namespace

// Constructing this object is what registers the command: the constructor enters it in main.cpp's
// registry during static initialization, and main then finds it by name.
kvCommand j2kCommand("j2k", "j2k dump FILE | j2k decode [--reduce N] [--layers N] FILE OUT.pam", RunJ2k);
