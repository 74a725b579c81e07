// kvtool jbig2: the structure of a JBIG2 file as the picture decoder walks
// it: the page count, every segment header walked, each page's size and
// each immediate generic region's header.
#include "command.h"

#include "base/bufwrapperio.h"
#include "pictures/jbig2/jbig2.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// Gathers the segment lines in a string instead of printing them, because the page count goes out
// first and is known only after the walk.
class cCollect : public cJBIG2SegmentVisitor {
public:
    void OnSegment(u32 number, u8 type, u32 page, u32 dataLength) override
    {
        // The longest possible line has 58 characters, with three 10-digit numbers and a 3-digit
        // type, so 96 leaves room.
        char line[96];
        snprintf(line, sizeof line, "seg %u type %u page %u length %u\n", number, type, page, dataLength);
        lines += line;
    }
    std::string lines;
};

int Jbig2Dump(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return kvFail("cannot read " + path);
    std::ostringstream ss;
    ss << in.rdbuf();
    const std::string bytes = ss.str();
    // The stream reads from "bytes", which has to stay alive and unchanged until the region
    // headers have been read further down.
    cBufWrapperIO stream(bytes.data(), (i64)bytes.size(), false);
    cPictJBIG2 pict;
    cCollect walk;
    // A failure is held back until the end, so that the segments and pages found before it are
    // still printed.
    const bool ok = pict.JBIG2ParseFile(&stream, &walk);
    printf("pages %u\n%s", pict.PageCount(), walk.lines.c_str());
    const cPictJBIG2::tPageMap& pages = pict.Pages();
    for (cPictJBIG2::tPageMap::Node* n = pages.First(); n; n = cPictJBIG2::tPageMap::Next(n)) {
        printf("page %u: w %u h %u\n", n->key, n->value.width, n->value.height);
        for (i64 i = 0; i < n->value.regions.count; ++i) {
            const JBIG2SegmentRef& ref = n->value.regions.data[i];
            JBIG2RegionHeader h;
            if (!cPictJBIG2::JBIG2ReadRegionHeader(&stream, ref, &h)) {
                // One unreadable region header is noted in the output and skipped; it does not
                // change the exit code.
                printf("region %u: header cannot be read\n", ref.number);
                continue;
            }
            printf("region %u: w %u h %u x %u y %u template %u tpgdon %d mmr %d at", ref.number, h.width, h.height, h.x,
                   h.y, JBIG2Template(h), (h.genericFlags & kJbig2GenericFlagTPGDON) ? 1 : 0,
                   (h.genericFlags & kJbig2GenericFlagMMR) ? 1 : 0);
            // Template 0 of a generic region has four adaptive pixels and the other templates have
            // one. Each is an x,y pair in h.at, so pair 3 sits at indexes 6 and 7.
            const int pairs = JBIG2Template(h) == 0 ? 4 : 1;
            for (int a = 0; a < pairs; ++a)
                printf(" %d,%d", h.at[2 * a], h.at[2 * a + 1]);
            printf("\n");
        }
    }
    if (!ok)
        return kvFail(std::string("not a readable JBIG2 file: ") + pict.GetRefusal().Text());
    return 0;
}

int RunJbig2(const std::vector<std::string>& args)
{
    if (args.size() != 2 || args[0] != "dump")
        return kvUsage("jbig2");
    return Jbig2Dump(args[1]);
}

kvCommand jbig2Command("jbig2", "jbig2 dump FILE", RunJbig2);

} // namespace
