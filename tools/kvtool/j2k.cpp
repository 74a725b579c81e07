// kvtool j2k: the JPEG 2000 codestream reader from the shell. "dump" reads
// the main header, every tile-part and every tile's packets and prints
// them as "key value" lines, numbers decimal unless shown as 0x.
#include "command.h"

#include "base/fileio.h"
#include "base/membufferedio.h"
#include "pictures/jpeg2000/j2kdecoder.h"
#include "pictures/jpeg2000/j2ktier2.h"

#include <cstdio>
#include <string>

namespace {

// Prints each tile-part and each packet as the decoder reads them, and
// keeps the packet count and bytes of the tile in progress.
class cDumpObserver : public cJ2KObserver {
public:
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
};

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
        u32 bands = cc.numResolutions ? 3 * (cc.numResolutions - 1) + 1 : 0;
        for (u32 b = 0; b < bands && b < kJ2kStepSizes; ++b)
            steps += " " + std::to_string(cc.stepsizes[b].mant) + "," + std::to_string(cc.stepsizes[b].expn);
        printf("comp %u qcd: qntsty %u gbits %u steps%s\n", c, cc.qntsty, cc.numgbits, steps.c_str());
        printf("comp %u roi: %u\n", c, cc.roishift);
    }
    if (t.flags & kJ2kTileHasPOC) {
        for (u32 i = 0; i <= t.numpocs; ++i) {
            const J2KProgressionChange& p = t.pocs[i];
            printf("poc %u: rs %u cs %u lye %u re %u ce %u prg %u\n", i, p.resno0, p.compno0, p.layno1, p.resno1,
                   p.compno1, p.prg);
        }
    }
}

int Fail(const J2KDecoder& d, const char* what)
{
    fflush(stdout);
    return kvFail(std::string(what) + ": " + (d.refusal.Refused() ? d.refusal.Text() : "failed"));
}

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
    d.observer = &observer;
    int rc = 0;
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
            if (!info.ready || d.stop)
                break;
            J2KTileCodingParams* tcp = &d.cp.tcps[info.tileNo];
            observer.packets = 0;
            observer.bytes = 0;
            i64 used = 0;
            if (!J2KTier2DecodeTile(d.tileDecoder, tcp->data.data, &used, tcp->data.count)) {
                rc = Fail(d, "the packets of a tile are refused");
                break;
            }
            printf("tier2 %u: packets %lld bytes %lld\n", info.tileNo, (long long)observer.packets,
                   (long long)used);
            printf("data %u: bytes %lld\n", info.tileNo, (long long)tcp->data.count);
            if (!J2KEndTile(&d, &stream)) {
                rc = Fail(d, "the codestream after a tile is refused");
                break;
            }
        }
    }
    J2KDecoderDestroy(&d);
    return rc;
}

int RunJ2k(const std::vector<std::string>& args)
{
    if (args.size() == 2 && args[0] == "dump")
        return Dump(args[1]);
    return kvUsage("j2k");
}

} // namespace

kvCommand j2kCommand("j2k", "j2k dump FILE", RunJ2k);
