// Damaged documents: mutations of a compiled document, of its inflated
// bodies and of its tables are loaded (and, when they load, laid out and
// drawn); none may crash, hang or leak, which the sanitizer tree checks.
#include "doctest.h"
#include "base/memiotarget.h"
#include "documents/doccompiler.h"
#include "documents/sidocloader.h"

#include <gtest/gtest.h>

#include <random>

using namespace doctest;

namespace {

// A document with every kind of record, nested containers, fonts, two
// links and a picture, in two languages.
std::string RichDocument()
{
    kvtest::TempDir dir;
    kvtest::WriteFile(dir.file("p.png"), Fixture("rows.png"));
    kvtest::WriteFile(dir.file("index"), "ENG = \"./en\"\nDEU = \"./de\"\n");
    const std::string markup = "<text a=c f=std,15,6,b mb=4>Title <i>here</i></text>"
                               "<text a=j ml=3 mr=2 bg=0x00EEEEEE fg=0x00202020>Some <b>bold</b> words<br>and a "
                               "<link ref=\"https://example.org/\">link <b>in bold</b></link><lt> "
                               "<link ref=\"two\"><img src=./p.png w=20 h=10 br=0></link> "
                               "<text a=r f=fixed,13>inner <img src=./p.png></text></text>";
    kvtest::WriteFile(dir.file("en"), markup);
    kvtest::WriteFile(dir.file("de"), markup + " mehr");
    cMemIOTarget out;
    tDocLangCodeMap codes;
    sDocCompileError e;
    EXPECT_TRUE(CompileDocument(codes, dir.file("index").c_str(), &out, e)) << (e.message.Get() ? e.message.Get() : "");
    _typebuf<unsigned char> b;
    out.GetData(b);
    return std::string((const char*)b.data, (size_t)b.count);
}

std::string Rebuild(const sParsedBlob& p)
{
    return Blob(p.bodies, p.fonts, p.links, p.pictures);
}

void Mutate(std::string& s, std::mt19937& rng)
{
    if (s.empty())
        return;
    std::uniform_int_distribution<size_t> at(0, s.size() - 1);
    switch (rng() % 6) {
    case 0:
        s[at(rng)] ^= (char)(1 << (rng() % 8));
        break;
    case 1:
        s[at(rng)] = (char)rng();
        break;
    case 2:
        s.resize(at(rng));
        break;
    case 3:
        s.insert(at(rng), 1 + rng() % 4, (char)rng());
        break;
    case 4:
        s.erase(at(rng), 1 + rng() % 8);
        break;
    default: {
        // A 16-bit field set to one of the values that mean something.
        static const unsigned values[] = {0, 1, 0xFFFF, 0xFFFE, 0x8000, 7};
        const size_t i = at(rng);
        if (i + 1 < s.size()) {
            const unsigned v = values[rng() % 6];
            s[i] = (char)v;
            s[i + 1] = (char)(v >> 8);
        }
        break;
    }
    }
}

// Loads the blob; when it loads, lays every language out and draws it.
bool LoadAndDraw(cSiDocLoader& loader, const std::string& blob, bool draw)
{
    if (!loader.Load(blob.data(), (i64)blob.size()))
        return false;
    if (!draw)
        return true;
    for (auto* n = loader.documents.First(); n; n = cSiDocLoader::tDocumentMap::Next(n)) {
        cRecordingCanvas canvas(64, 64);
        cZones zones;
        sSiDocLayoutContext ctx;
        ctx.rightLimit = 200;
        ctx.activeTarget = &zones;
        i32 size[2];
        n->value.Measure(&canvas, &ctx, size);
        n->value.Draw(&canvas, &ctx, size);
    }
    return true;
}

TEST(SiDocFuzz, DamagedDocumentsAreRefusedOrShown)
{
    const std::string rich = RichDocument();
    const sParsedBlob parsed = ParseBlob(rich);
    ASSERT_TRUE(parsed.ok);
    ASSERT_EQ(parsed.bodies.size(), 2u);
    cSiDocLoader loader;
    ASSERT_TRUE(LoadAndDraw(loader, rich, true));
    std::mt19937 rng(20240615);
    int loaded = 0, refused = 0;
    // The container as it is stored.
    for (int i = 0; i < 1500; ++i) {
        std::string m = rich;
        for (unsigned k = 1 + rng() % 3; k; --k)
            Mutate(m, rng);
        (LoadAndDraw(loader, m, i % 3 == 0) ? loaded : refused)++;
    }
    // Inside the bodies and the inflated tables.
    for (int i = 0; i < 2500; ++i) {
        sParsedBlob p = parsed;
        std::string* parts[] = {&p.bodies[0].records, &p.bodies[1].records, &p.fonts, &p.links, &p.pictures};
        std::string* part = parts[i % 4 == 3 ? 2 + rng() % 3 : rng() % 2];
        for (unsigned k = 1 + rng() % 3; k; --k)
            Mutate(*part, rng);
        (LoadAndDraw(loader, Rebuild(p), i % 3 == 0) ? loaded : refused)++;
    }
    EXPECT_GT(loaded, 100);
    EXPECT_GT(refused, 1000);
    // The loader still loads the whole document afterwards.
    EXPECT_TRUE(LoadAndDraw(loader, rich, true));
    EXPECT_TRUE(loader.FindDocument(0) && loader.FindDocument(2));
}

} // namespace
