// Language packs: the container and block formats, their loaders and
// writers, the folder scan, the language numbering and the built-in packs.
#include "gui/lang/langpack.h"
#include "gui/lang/uxallang.h"

#include "testsupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Four bytes, lowest first, whatever the host's byte order: 0x0102 becomes 02 01 00 00.
std::string U32(u32 v)
{
    return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)};
}

// Builds a table: a 16-bit count, a 16-bit length for each text, then the texts without
// terminators. {"Ok", "Yes"} gives 02 00, 02 00, 03 00, "OkYes", 11 bytes. The count and each
// length must stay below 65536.
std::string Table(const std::vector<std::string>& texts)
{
    std::string b{(char)texts.size(), (char)(texts.size() >> 8)};
    for (auto& t : texts)
        b += std::string{(char)t.size(), (char)(t.size() >> 8)};
    for (auto& t : texts)
        b += t;
    return b;
}

// The stored name length includes the zero padding to a multiple of four: "uxal::messages" has 14
// characters and is written as 16. A name that already fits, such as one of 16, gets no
// terminator.
std::string Record(const std::string& name, const std::string& table)
{
    std::string n = name;
    while (n.size() % 4)
        n += '\0';
    return U32((u32)n.size()) + n + U32((u32)table.size()) + table;
}

// compressBound gives the worst-case size for the buffer; compress2 then puts the real length into
// n, and the string is cut to it.
std::string Deflate(const std::string& image)
{
    uLongf n = compressBound(image.size());
    std::string z(n, '\0');
    compress2((Bytef*)&z[0], &n, (const Bytef*)image.data(), image.size(), 5);
    z.resize(n);
    return z;
}

// Takes the size field apart from the image so that tests can declare a size that is wrong; the
// overload below declares the true one.
std::string Block(const std::string& image, u32 s)
{
    return U32(s) + Deflate(image);
}
std::string Block(const std::string& image)
{
    return Block(image, (u32)image.size());
}

// With an 8-byte tag and a 3-byte code the fixed part is 8 + 8 + 3 + 1 = 20 bytes, then come the
// name and the block. The name's length has a single byte, so it must not pass 255.
std::string Container(const std::string& tag, const std::string& code, const std::string& name,
                      const std::string& block)
{
    return "UXALLAFI" + tag + code + std::string(1, (char)name.size()) + name + block;
}

// size is the room offered to zlib; got comes back as the number of bytes produced, so a result
// shorter than declared is visible in the string's size.
std::string Inflate(const u8* data, size_t n, u32 size)
{
    std::string out(size, '\0');
    uLongf got = size;
    uncompress((Bytef*)&out[0], &got, data, n);
    out.resize(got);
    return out;
}

// A missing table and a missing text both become "(null)", so a failed lookup shows as a mismatch
// instead of a null dereference.
std::string Text(sStringStore& store, const char* table, i64 i)
{
    sStringArray* t = store.FindTable(table);
    const char* s = t ? t->Get(i) : nullptr;
    return s ? s : "(null)";
}

// The two tables hold "Ok" and "OK", which differ only in case, so a lookup in the wrong table is
// noticed.
const std::string kImage = "UXALLANG" + Record("uxal::messages", Table({"Ok", "Yes"})) +
                           Record("uxal::cld", Table({"OK"}));

} // namespace

TEST(LangPack, ContainerHeader)
{
    sStringStore store;
    std::string block = Block(kImage);
    // Tag and code are not checked.
    std::string c = Container("XXXXXXXX", "ABC", "Name", block);
    ASSERT_TRUE(LoadLangContainer(c.data(), (u32)c.size(), &store));
    EXPECT_STREQ(store.code, "ABC");
    EXPECT_STREQ(store.name.text, "Name");
    EXPECT_EQ(Text(store, "uxal::messages", 1), "Yes");
    EXPECT_EQ(Text(store, "uxal::cld", 0), "OK");

    // Exactly the 20 fixed bytes with an empty name: a complete header with nothing behind it is
    // still refused as cut.
    std::string twenty = Container(kLangPackTag, "ENG", "", "").substr(0, 20);
    EXPECT_FALSE(LoadLangContainer(twenty.data(), 20, &store));
    EXPECT_EQ(ThreadRefusal().code, kLangRefusedCutHeader);
    std::string shortName = Container(kLangPackTag, "ENG", "N", "");
    EXPECT_EQ(shortName.size(), 21u);
    EXPECT_FALSE(LoadLangContainer(shortName.data(), 21, &store)) << "no byte after the name";
    EXPECT_EQ(ThreadRefusal().code, kLangRefusedCutName);
    std::string badMagic = c;
    badMagic[0] = 'V';
    EXPECT_FALSE(LoadLangContainer(badMagic.data(), (u32)badMagic.size(), &store));
    EXPECT_EQ(ThreadRefusal().code, kLangRefusedBadMagic);
    EXPECT_FALSE(LoadLangContainer(nullptr, 100, &store));
    EXPECT_EQ(ThreadRefusal().code, kLangRefusedNoData);
    // A successful load also clears the refusal left behind by the failed one before it.
    EXPECT_TRUE(LoadLangContainer(c.data(), (u32)c.size(), &store));
    EXPECT_FALSE(ThreadRefusal().Refused());
    // A failed load leaves code and name as they were.
    EXPECT_STREQ(store.code, "ABC");
}

TEST(LangPack, BlockRefusals)
{
    sStringStore store;
    // S out of range, refused before inflating.
    for (u32 s : {0u, 0x400001u}) {
        std::string b = Block(kImage, s);
        EXPECT_FALSE(LoadLangBlock(b.data(), (u32)b.size(), &store)) << s;
        EXPECT_EQ(ThreadRefusal().code, s ? kLangRefusedAbsurdSize : kLangRefusedZeroSize) << s;
    }
    std::string magicOnly = Block("UXALLANG");
    EXPECT_FALSE(LoadLangBlock(magicOnly.data(), (u32)magicOnly.size(), &store));
    std::string badMagic = Block("UXALLANX" + Record("a", Table({"x"})));
    EXPECT_FALSE(LoadLangBlock(badMagic.data(), (u32)badMagic.size(), &store));
    EXPECT_EQ(ThreadRefusal().code, kLangRefusedBadBlockMagic);
    // One, two or three stray bytes after the last record.
    for (int stray = 1; stray <= 3; ++stray) {
        // Block counts the stray bytes in S, so the parser sees them as the start of another
        // record too short for its 4-byte name length.
        std::string b = Block(kImage + std::string(stray, '\0'));
        EXPECT_FALSE(LoadLangBlock(b.data(), (u32)b.size(), &store)) << stray;
        EXPECT_EQ(ThreadRefusal().code, kLangRefusedCutTable) << stray;
    }
    // A record whose table runs past S, one whose name does.
    std::string longTable = "UXALLANG" + U32(4) + "abcd" + U32(100) + Table({"x"});
    std::string b = Block(longTable);
    EXPECT_FALSE(LoadLangBlock(b.data(), (u32)b.size(), &store));
    // A length chosen near the 32-bit limit: 12 bytes of magic and length field, plus 0xFFFFFFF0,
    // plus the 4 bytes of a table size make 2^32, which is 0 in a u32. A bounds check adding in 32
    // bits would let it pass.
    std::string longName = "UXALLANG" + U32(0xFFFFFFF0u) + "abcd";
    b = Block(longName);
    EXPECT_FALSE(LoadLangBlock(b.data(), (u32)b.size(), &store));
    // Damaged stream bytes: nothing comes out.
    std::string junk = U32(100) + "not a zlib stream";
    EXPECT_FALSE(LoadLangBlock(junk.data(), (u32)junk.size(), &store));
    EXPECT_EQ(ThreadRefusal().code, kLangRefusedBadBlockMagic);
    // Three bytes cannot hold the 4-byte size field.
    EXPECT_FALSE(LoadLangBlock(junk.data(), 3, &store));
    EXPECT_EQ(ThreadRefusal().code, kLangRefusedCutBlock);

    // A table that does not parse stops the merge; records before it stay.
    std::string bad = "UXALLANG" + Record("uxal::edit", Table({"Copy"})) + Record("uxal::x", "\x00\x00\x00\x00");
    b = Block(bad);
    EXPECT_FALSE(LoadLangBlock(b.data(), (u32)b.size(), &store));
    EXPECT_EQ(ThreadRefusal().code, kLangRefusedBadTable);
    EXPECT_EQ(Text(store, "uxal::edit", 0), "Copy");
    EXPECT_EQ(store.code[0], 0) << "a failed block sets no code";

    // An S larger than the stream: only the bytes produced are parsed.
    b = Block(kImage, (u32)kImage.size() + 50);
    EXPECT_TRUE(LoadLangBlock(b.data(), (u32)b.size(), &store));
    // A truncated stream.
    std::string big = "UXALLANG";
    // The multiplied numbers vary the texts, so the stream stays long enough for its first half to
    // end in the middle of the data.
    for (int i = 0; i < 200; ++i)
        big += Record("t" + std::to_string(i), Table({"text " + std::to_string(i * 7919)}));
    b = Block(big);
    EXPECT_FALSE(LoadLangBlock(b.data(), (u32)b.size() / 2, &store));
}

TEST(LangPack, WriterRecords)
{
    sStringStore store;
    // The tables are deliberately out of key order, so the expected image below proves that the
    // writer sorts them.
    std::string image = "UXALLANG" + Record("uxal::filechoose", Table({"a"})) + Record("uxal::cld", Table({"b"})) +
                        Record("uxal::edit", Table({"", "c"}));
    std::string block = Block(image);
    ASSERT_TRUE(store.LoadLanguage("DEU", "German", block.data(), (u32)block.size()));
    _typebuf<u8> out;
    ASSERT_TRUE(WriteLangBlock(&store, out));
    // The block starts with the inflated size, lowest byte first; the zlib stream follows from
    // byte 4.
    const u32 s = out.data[0] | out.data[1] << 8 | out.data[2] << 16 | (u32)out.data[3] << 24;
    std::string img = Inflate(out.data + 4, (size_t)out.count - 4, s);
    ASSERT_EQ(img.size(), s);
    // Key order; "uxal::cld" padded to 12 bytes, "uxal::filechoose" 16
    // bytes without a NUL.
    std::string want = "UXALLANG" + Record("uxal::cld", Table({"b"})) + Record("uxal::edit", Table({"", "c"})) +
                       Record("uxal::filechoose", Table({"a"}));
    EXPECT_EQ(img, want);
    // The magic takes 8 bytes, so the first record's name length is at 8 and its name at 12.
    EXPECT_EQ(img.substr(8, 4), U32(12));
    EXPECT_EQ(img.substr(12, 12), std::string("uxal::cld\0\0\0", 12));

    // out still holds the block written above; comparing from byte 0 shows that the writer
    // replaces the buffer's contents instead of appending.
    ASSERT_TRUE(WriteLangContainer("UXALLN", &store, out));
    std::string c((const char*)out.data, (size_t)out.count);
    // The six-letter tag is filled up with spaces to 8 bytes: 8 + 8 + 3 + 1 + 6 = 26 bytes up to
    // the end of the name.
    EXPECT_EQ(c.substr(0, 26), std::string("UXALLAFIUXALLN  DEU\x06German"));
    sStringStore back;
    ASSERT_TRUE(LoadLangContainer(out.data, (u32)out.count, &back));
    EXPECT_STREQ(back.code, "DEU");
    // An empty text must come back as an empty string, not as a missing one, which Text would show
    // as "(null)".
    EXPECT_EQ(Text(back, "uxal::edit", 0), "");
    EXPECT_EQ(Text(back, "uxal::edit", 1), "c");
    EXPECT_EQ(Text(back, "uxal::filechoose", 0), "a");

    EXPECT_FALSE(WriteLangContainer(nullptr, &store, out));
    sStringStore empty;
    EXPECT_TRUE(WriteLangBlock(&empty, out)) << "an empty store writes the magic alone";
    sStringStore none;
    EXPECT_FALSE(LoadLangBlock(out.data, (u32)out.count, &none)) << "which no loader takes";
}

TEST(LangPack, Files)
{
    kvtest::TempDir dir;
    sStringStore store;
    std::string block = Block(kImage);
    ASSERT_TRUE(store.LoadLanguage("FRA", "French", block.data(), (u32)block.size()));
    const std::string path = dir.file("fr.laux");
    ASSERT_TRUE(WriteLangContainerFile(kLangPackTag, path.c_str(), &store));
    sStringStore loaded;
    ASSERT_TRUE(LoadLangContainerFile(path.c_str(), &loaded));
    EXPECT_STREQ(loaded.name.text, "French");
    EXPECT_FALSE(LoadLangContainerFile(dir.file("missing.laux").c_str(), &loaded));
    // The writer does not create missing parent folders.
    EXPECT_FALSE(WriteLangContainerFile(kLangPackTag, dir.file("no/such/folder.laux").c_str(), &store));

    // Larger than a pack may be: refused without reading it.
    std::string big = kvtest::ReadFile(path) + std::string(0x400001, '\0');
    kvtest::WriteFile(dir.file("big.laux"), big);
    EXPECT_FALSE(LoadLangContainerFile(dir.file("big.laux").c_str(), &loaded));

    // The folder scan: matching tag and name only, numbered in listing order.
    sStringStore names;
    ASSERT_TRUE(names.LoadLanguage("ENG", "Langnames", block.data(), (u32)block.size()));
    ASSERT_TRUE(WriteLangContainerFile(kLangNamesTag, dir.file("names.laux").c_str(), &names));
    // Ends right after the tag, without code or name, so the scan must leave it out.
    kvtest::WriteFile(dir.file("short.laux"), "UXALLAFIUXALBASE");
    // The length byte announces 9 characters, but only 3 follow.
    kvtest::WriteFile(dir.file("cut.laux"), "UXALLAFIUXALBASEPOL\x09Pol");
    // A valid pack under another extension, which must not be listed.
    kvtest::WriteFile(dir.file("other.txt"), kvtest::ReadFile(path));
    tLangFiles found;
    ASSERT_TRUE(ScanLangPackFolder(dir.path().c_str(), kLangPackTag, found));
    std::vector<std::string> seen;
    i32 expect = 0;
    for (auto* n = found.First(); n; n = tLangFiles::Next(n), ++expect) {
        EXPECT_EQ(n->key, expect);
        seen.push_back(std::string(n->value.code) + ":" + n->value.name.text);
        // rfind with position 0 looks only at the start, so a result of 0 means that the path
        // begins with the scanned folder.
        EXPECT_EQ(std::string(n->value.path.text).rfind(dir.path() + "/", 0), 0u);
    }
    // The order of a folder listing depends on the file system, so only the sorted contents can be
    // compared.
    std::sort(seen.begin(), seen.end());
    // fr.laux and big.laux (same header), and cut.laux with the part of its
    // name that is there.
    EXPECT_EQ(seen, (std::vector<std::string>{"FRA:French", "FRA:French", "POL:Pol"}));
    // The same map is used again; finding Langnames first shows that the entries of the previous
    // scan are gone.
    ASSERT_TRUE(ScanLangPackFolder(dir.path().c_str(), "UXALLN", found));
    ASSERT_TRUE(found.First());
    EXPECT_STREQ(found.First()->value.name.text, "Langnames");
    // A path to a file is no folder: the scan fails and still empties the map.
    EXPECT_FALSE(ScanLangPackFolder(path.c_str(), kLangPackTag, found));
    EXPECT_TRUE(found.IsEmpty());
    EXPECT_FALSE(ScanLangPackFolder(dir.path().c_str(), nullptr, found));
}

TEST(LangPack, Numbering)
{
    EXPECT_STREQ(GetLangCode3(0), "ENG");
    EXPECT_STREQ(GetLangCode3(1), "INV");
    // These codes are not always the ones inside the packs: the built-in packs of ids 8 and 10
    // carry CHI and TRK, so the two sets can't be compared with each other.
    EXPECT_STREQ(GetLangCode3(8), "CHN");
    EXPECT_STREQ(GetLangCode3(10), "TUR");
    EXPECT_STREQ(GetLangCode3(13), "INV");
    EXPECT_STREQ(GetLangCode2(7), "ESP");
    EXPECT_STREQ(GetLangCode2(6), "UK");
    EXPECT_STREQ(GetLangCode2(1), "**");
    EXPECT_STREQ(GetLangCode2(200), "**");
    // Valid ids are 0 and 2 to 12, twelve in all. Id 1 is rejected here although it has a name and
    // a display index below.
    for (u32 id = 0; id < 16; ++id)
        EXPECT_EQ(IsValidLanguage(id), id != 1 && id <= 12) << id;
    // The display index is a position in a list, not the id: id 6 comes second, id 1 sits at 12,
    // and an unknown id gives -1.
    EXPECT_EQ(GetLangDisplayIndex(0), 0);
    EXPECT_EQ(GetLangDisplayIndex(6), 1);
    EXPECT_EQ(GetLangDisplayIndex(1), 12);
    EXPECT_EQ(GetLangDisplayIndex(13), -1);

    EXPECT_STREQ(GetLanguageName(0), "English");
    EXPECT_STREQ(GetLanguageName(1), "Русский");
    EXPECT_STREQ(GetLanguageName(3), "日本");
    EXPECT_STREQ(GetLanguageName(9), "繁體中文");
    EXPECT_STREQ(GetLanguageName(12), "Polski");
    EXPECT_EQ(GetLanguageName(13), nullptr);
    EXPECT_EQ(GetLanguageName(-1), nullptr);
}

TEST(LangPack, PackTables)
{
    std::string eng = Container(kLangPackTag, "ENG", "English", Block("UXALLANG" + Record("t", Table({"en"}))));
    std::string deu = Container(kLangPackTag, "DEU", "German", Block("UXALLANG" + Record("t", Table({"de"}))));
    // The rows only point into eng and deu, so both strings must outlive them and stay unmodified.
    const sLangPackEntry rows[2] = {{0, eng.data(), eng.size()}, {2, deu.data(), deu.size()}};
    EXPECT_TRUE(HasLangPack(2, rows, 2));
    // With a count of 1 the row for id 2, at index 1, is out of reach.
    EXPECT_FALSE(HasLangPack(2, rows, 1));
    EXPECT_FALSE(HasLangPack(0, nullptr, 2));
    EXPECT_FALSE(HasLangPack(0, rows, 0));
    EXPECT_EQ(GetLangPackSize(2, rows, 2), deu.size());
    EXPECT_EQ(GetLangPackSize(5, rows, 2), 0u);
    // Comparing addresses shows that the table's own bytes are handed out, not a copy.
    EXPECT_EQ(GetLangPackData(0, rows, 2), eng.data());
    EXPECT_EQ(GetLangPackData(5, rows, 2), nullptr);

    sStringStore store;
    ASSERT_TRUE(LoadLangFromPackTable(rows, 2, 2, &store));
    EXPECT_EQ(Text(store, "t", 0), "de");
    // The store still holds the German text, so this also checks that a second load replaces a
    // table of the same name.
    ASSERT_TRUE(LoadLangFromPackTable(rows, 2, 9, &store)) << "an id no row has loads the first row";
    EXPECT_EQ(Text(store, "t", 0), "en");
    EXPECT_FALSE(LoadLangFromPackTable(rows, 0, 0, &store));
}

TEST(LangPack, PackSet)
{
    sLangPackSet set;
    EXPECT_EQ(set.defaultLanguage, 14u);
    // Stand-alone addresses that only need to differ. The sizes 3 and 4 passed below exceed these
    // 2-byte arrays, so Add must not read through the pointers.
    const char a[] = "a", b[] = "b";
    EXPECT_FALSE(set.Add(3, nullptr, 1, false));
    EXPECT_FALSE(set.Add(3, a, 0, false));
    // 14 is the default of an empty set, and no pack can be added under it.
    EXPECT_FALSE(set.Add(14, a, 1, false));
    ASSERT_TRUE(set.Add(5, a, 1, false));
    EXPECT_EQ(set.defaultLanguage, 5u) << "the first pack becomes the default";
    ASSERT_TRUE(set.Add(2, b, 2, false));
    // Adding id 5 again replaces its data and size; Get below returns b and 3.
    ASSERT_TRUE(set.Add(5, b, 3, true));
    EXPECT_EQ(set.defaultLanguage, 5u);
    // The last argument makes the pack the default, even for an id that is already present.
    ASSERT_TRUE(set.Add(2, a, 4, true));
    EXPECT_EQ(set.defaultLanguage, 2u);
    // Four successful calls, but only two distinct ids.
    EXPECT_EQ(set.count, 2u);
    const void* d;
    u64 size;
    ASSERT_TRUE(set.Get(5, &d, &size));
    EXPECT_EQ(d, (const void*)b);
    EXPECT_EQ(size, 3u);
    EXPECT_FALSE(set.Get(7, &d, &size));
    EXPECT_TRUE(set.Has(2));
    EXPECT_FALSE(set.Has(0));
    std::vector<int> order;
    for (auto* n = set.order.first; n; n = n->next)
        order.push_back(n->value);
    // The order list gets an entry for each successful Add, repeated ids included, while the three
    // refused calls leave no trace.
    EXPECT_EQ(order, (std::vector<int>{5, 2, 5, 2}));
}

TEST(LangPack, BuiltinToolkitPacks)
{
    // The rows must come in exactly this order, which is not the order of the ids.
    const struct {
        u32 id;
        const char* code;
    } expect[12] = {{0, "ENG"}, {6, "UKR"}, {2, "DEU"},  {5, "FRA"},  {3, "JPN"}, {4, "KOR"},
                    {8, "CHI"}, {9, "TWN"}, {10, "TRK"}, {11, "POR"}, {7, "ESP"}, {12, "POL"}};
    const struct {
        const char* name;
        i64 count;
    } tables[7] = {{"uxal::cld", 22},     {"uxal::edit", 5},     {"uxal::filechoose", 25}, {"uxal::folderchoose", 9},
                   {"uxal::messages", 7}, {"uxal::progress", 7}, {"uxal::propsheet", 3}};
    // Asserted, not just expected, because the loop below indexes twelve rows.
    ASSERT_EQ(cUXALLang::RowCount(), 12u);
    const sLangPackEntry* rows = cUXALLang::Rows();
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(expect[i].code);
        EXPECT_EQ(rows[i].id, expect[i].id);
        sStringStore store;
        ASSERT_TRUE(LoadLangContainer(rows[i].container, (u32)rows[i].size, &store));
        EXPECT_STREQ(store.code, expect[i].code);
        EXPECT_TRUE(store.name.text && *store.name.text);
        i64 n = 0;
        for (auto* node = store.tables.First(); node; node = tStringTables::Next(node))
            ++n;
        // Exactly seven tables, and the seven names are each found below, so a pack can have no
        // additional table.
        EXPECT_EQ(n, 7);
        for (auto& t : tables) {
            sStringArray* a = store.FindTable(t.name);
            ASSERT_TRUE(a) << t.name;
            EXPECT_EQ(a->count, t.count) << t.name;
            // Each text must be present and not empty, so a translation left blank in any language
            // fails with its table and index.
            for (i64 k = 0; k < a->count; ++k)
                EXPECT_TRUE(a->Get(k) && *a->Get(k)) << t.name << " " << k;
        }
    }
    // The texts the toolkit's classes quote.
    sStringStore en;
    ASSERT_TRUE(LoadLangContainer(rows[0].container, (u32)rows[0].size, &en));
    EXPECT_EQ(Text(en, "uxal::messages", 0), "Ok");
    // The placeholders are part of the check: their number, order and types have to match the
    // arguments of the code that formats this text.
    EXPECT_EQ(Text(en, "uxal::progress", 2),
              "%s progress: %.01f%%. Time consumed: %02d:%02d:%02d. Estimated time left: %02d:%02d:%02d.");
    EXPECT_EQ(Text(en, "uxal::folderchoose", 2),
              "Folder already exists.\nIf you can not see this folder, this means it is hidden.");
    EXPECT_EQ(Text(en, "uxal::propsheet", 2), "Change value");
    // Index 21 is the last of the 22 texts, so a text inserted or dropped earlier in the table
    // would shift it.
    EXPECT_EQ(Text(en, "uxal::cld", 21), "December");
}
