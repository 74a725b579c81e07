// The package file: header checks, record checks, the fixed write order
// and writer/reader round trips, also against an independent Python
// reader and writer of the format.
#include "pkgtest.h"

#include "base/byteorder.h"
#include "base/fileio.h"
#include "base/paralleldeflate.h"

#include <gtest/gtest.h>

#include "net/crypto/sha2.h"

#include <string.h>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

std::string U16(unsigned v)
{
    return std::string{(char)(v & 0xFF), (char)(v >> 8 & 0xFF)};
}

std::string U32(unsigned long v)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += (char)(v >> (8 * i) & 0xFF);
    return s;
}

std::string Str(const std::string& s)
{
    return U16((unsigned)s.size()) + s;
}

// Record 1 with version 1.0.0.0 and no addresses.
std::string R1()
{
    return std::string("\x01", 1) + U32(1) + U32(0) + U32(0) + U32(0) + std::string(8, '\0');
}

std::string Entry(const std::string& k, const std::string& v)
{
    return std::string("\x01", 1) + Str(k) + Str(v);
}

std::string End()
{
    return std::string(1, '\0');
}

// Record 4 with one item.
std::string FileRecord(const std::string& folder, const std::string& path, unsigned long attrs,
                       const std::string& langs = "")
{
    return std::string("\x04\x01", 2) + U32(0) + U32(attrs) + Str(folder) + Str(path) + langs + "\xff" + End();
}

// Record 7 with language 0 holding one key.
std::string English(const std::string& k = "title", const std::string& v = "T")
{
    return std::string("\x07\x00", 2) + Entry(k, v) + End() + "\xff";
}

// The code of the reader's refusal of a whole file (0 when it was read).
// The file is read as an index too, which must come to the same answer
// and the same refusal, except where the whole form is too large for
// this build's memory.
i32 Refusal(const std::string& file)
{
    sSoftPackage indexed;
    const bool indexOk = pkgtest::ReadIndex(indexed, file);
    const i32 indexWhy = ThreadRefusal().code;
    EXPECT_EQ(indexOk, !ThreadRefusal().Refused());
    EXPECT_EQ(indexOk, !*ThreadRefusal().Text());
    EXPECT_NE(indexWhy, kPkgRefusedTooLarge);
    sSoftPackage pkg;
    const bool ok = pkgtest::Read(pkg, file);
    EXPECT_EQ(ok, !ThreadRefusal().Refused());
    EXPECT_EQ(ok, !*ThreadRefusal().Text());
    if (ThreadRefusal().code != kPkgRefusedTooLarge) {
        EXPECT_EQ(indexOk, ok);
        EXPECT_EQ(indexWhy, ThreadRefusal().code) << ThreadRefusal().Text();
    }
    return ThreadRefusal().code;
}

bool Reads(const std::string& records)
{
    return Refusal(pkgtest::Wrap(records)) == 0;
}

TEST(PackageFile, Header)
{
    const std::string records = R1() + End();
    sSoftPackage pkg;
    EXPECT_TRUE(pkgtest::Read(pkg, pkgtest::Wrap(records, 1)));
    EXPECT_EQ(pkg.version[0], 1u);
    EXPECT_TRUE(pkgtest::Read(pkg, pkgtest::Wrap(records, 0)));
    EXPECT_FALSE(pkgtest::Read(pkg, pkgtest::Wrap(records, 2)));
    EXPECT_FALSE(pkgtest::Read(pkg, pkgtest::Wrap(records, 1, 0)));
    EXPECT_FALSE(pkgtest::Read(pkg, pkgtest::Wrap(records, 1, -1, 0)));
    EXPECT_FALSE(pkgtest::Read(pkg, pkgtest::Wrap(records, 1, (long long)records.size() + 1)));
    EXPECT_FALSE(pkgtest::Read(pkg, pkgtest::Wrap(records, 1, -1, -1, true)));
    std::string magic = pkgtest::Wrap(records);
    magic[3] = 'x';
    EXPECT_FALSE(pkgtest::Read(pkg, magic));
    EXPECT_FALSE(pkgtest::Read(pkg, pkgtest::Wrap(records).substr(0, 40)));
    EXPECT_FALSE(ReadPackage(pkg, 0));

    // Each refusal names its own reason.
    std::string digest = pkgtest::Wrap(records);
    digest[20] ^= 1;
    const std::string good = pkgtest::Wrap(records);
    const struct {
        const char* what;
        std::string file;
        i32 why;
    } reasons[] = {
        {"good", good, 0},
        {"format 2", pkgtest::Wrap(records, 2), kPkgRefusedNewerFormat},
        {"no records announced", pkgtest::Wrap(records, 1, 0), kPkgRefusedZeroSize},
        {"too many records announced", pkgtest::Wrap(records, 1, (long long)records.size() + 1), kPkgRefusedWrongSize},
        {"bad magic", magic, kPkgRefusedBadMagic},
        {"cut header", good.substr(0, 40), kPkgRefusedCutHeader},
        {"cut packed bytes", good.substr(0, good.size() - 1), kPkgRefusedPastEnd},
        {"bad digest", digest, kPkgRefusedBadDigest},
        {"packed bytes not zlib", good.substr(0, kPkgHeaderSize) + std::string(good.size() - kPkgHeaderSize, 'z'),
         kPkgRefusedBadZlib},
    };
    for (auto& r : reasons)
        EXPECT_EQ(Refusal(r.file), r.why) << r.what << ": " << ThreadRefusal().Text();

    // 2.25 GiB of records announced over 3 MiB of packed bytes (a ratio
    // zlib can reach): more than a 32-bit build can hold, which it says
    // before reading; a 64-bit build reads on and finds the records short.
    std::string huge = pkgtest::Wrap(records, 1, 0x90000000LL, 3LL << 20);
    huge.resize(kPkgHeaderSize + (3u << 20), '\0');
    EXPECT_EQ(Refusal(huge), sizeof(void*) < 8 ? kPkgRefusedTooLarge : kPkgRefusedWrongSize) << ThreadRefusal().Text();
    // Read as an index nothing is held whole: every build finds them short.
    sSoftPackage indexed;
    EXPECT_FALSE(pkgtest::ReadIndex(indexed, huge));
    EXPECT_EQ(ThreadRefusal().code, kPkgRefusedWrongSize) << ThreadRefusal().Text();
}

TEST(PackageFile, HeaderClaimsAreCheckedBeforeAllocating)
{
    const std::string records = R1() + End();
    sSoftPackage pkg;
    // Packed bytes beyond the end of the stream.
    EXPECT_FALSE(pkgtest::Read(pkg, pkgtest::Wrap(records, 1, -1, 0xFFFFFFF0LL)));
    // An unpacked size that no zlib stream of that many bytes can reach.
    EXPECT_FALSE(pkgtest::Read(pkg, pkgtest::Wrap(records, 1, 0xFFFFFFF0LL)));
}

TEST(PackageFile, RecordStreamEdges)
{
    struct {
        const char* what;
        std::string records;
        bool ok;
        i32 why = 0; // the refusal's code
    } cases[] = {
        {"record 0 alone", End(), true},
        {"smallest", R1() + End(), true},
        {"no end record", R1(), false, kPkgRefusedNoEnd},
        {"bytes after the end", R1() + End() + "\x0e\xff garbage", true},
        {"tag 14", R1() + "\x0e" + End(), false, kPkgRefusedUnknownRecord},
        {"duplicate key", "\x06" + Entry("k", "a") + Entry("k", "b") + End() + End(), false, kPkgRefusedBadRecord},
        {"duplicate key in two records", "\x06" + Entry("k", "a") + End() + "\x06" + Entry("k", "b") + End() + End(),
         false, kPkgRefusedBadRecord},
        {"empty value", "\x06" + Entry("k", "") + End() + End(), true},
        {"empty key", std::string("\x06\x01", 2) + U16(0) + Str("v") + End() + End(), false, kPkgRefusedBadRecord},
        {"bad map marker", "\x06\x02" + End() + End(), false, kPkgRefusedBadRecord},
        {"language twice", English() + English() + End(), false, kPkgRefusedBadRecord},
        {"language 14", std::string("\x07\x0e", 2) + End() + "\xff" + End(), false, kPkgRefusedBadRecord},
        {"owner digit 9", FileRecord("pgm", "f", 0x090808) + End(), false, kPkgRefusedBadRecord},
        {"digits 888", FileRecord("pgm", "f", 0x080808) + End(), true},
        {"file language 14", FileRecord("pgm", "f", 0x080808, "\x0e") + End(), false, kPkgRefusedBadRecord},
        {"absolute target path", FileRecord("pgm", "/etc/passwd", 0x080808) + End(), false, kPkgRefusedUnconfinedPath},
        {"dotdot target path", FileRecord("pgm", "a/../../x", 0x080808) + End(), false, kPkgRefusedUnconfinedPath},
        {"pgm with languages", English() + FileRecord("pgm", "f", 0x080808) + End(), true},
        {"missing folder with languages", English() + FileRecord("nope", "f", 0x080808) + End(), false,
         kPkgRefusedMissingString},
        {"missing folder without languages", FileRecord("nope", "f", 0x080808) + End(), true},
        {"missing icon folder", English() + "\x02" + Str("nope") + Str("i.png") + End(), false,
         kPkgRefusedMissingString},
        {"codename plain", "\x06" + Entry("codename", "my-app_1.0") + End() + End(), true},
        {"codename with a slash", "\x06" + Entry("codename", "../x") + End() + End(), false, kPkgRefusedBadCodename},
        {"language codename", English("codename", "a b") + End(), false, kPkgRefusedBadCodename},
        {"deprecated bad", std::string("\x0c\x01", 2) + Str("x;rm") + U16(1) + End() + End(), false,
         kPkgRefusedBadCodename},
        {"deprecated plain", std::string("\x0c\x01", 2) + Str("old") + U16(65535) + End() + End(), true},
        {"setting without name", std::string("\x08\x01", 2) + U16(0) + U16(1) + "v" + End() + End(), false,
         kPkgRefusedBadRecord},
        {"setting without value", std::string("\x08\x01", 2) + U16(1) + "n" + U16(0) + End() + End(), true},
        {"document of size 0", "\x09" + U32(0) + End(), false, kPkgRefusedBadRecord},
        {"document beyond the stream", "\x0b" + U32(1000) + "VRKHDOCF" + End(), false, kPkgRefusedBadRecord},
        {"document that does not load", "\x0b" + U32(8) + "VRKHDOCF" + End(), false, kPkgRefusedBadDocument},
        {"document", "\x0b" + U32((unsigned long)pkgtest::Document("w").size()) + pkgtest::Document("w") + End(), true},
        {"short string", "\x01" + U32(1) + U32(0) + U32(0) + U32(0) + U16(50) + "abc", false, kPkgRefusedBadRecord},
        // The installation folder is the installer's to set.
        {"pgm defined", "\x06" + Entry("pgm", "/opt/x") + End() + End(), false, kPkgRefusedReservedKey},
        {"pgm defined for a language", English("pgm", "/opt/x") + End(), false, kPkgRefusedReservedKey},
        {"a key like pgm", "\x06" + Entry("pgm2", "/opt/x") + End() + End(), true},
        // One file per place for each language and architecture.
        {"the same target twice", FileRecord("pgm", "a/b", 0x3080808) + FileRecord("pgm", "a//b", 0x1080808) + End(),
         false, kPkgRefusedDuplicateTarget},
        {"one target for each architecture",
         FileRecord("pgm", "a/b", 0x1080808) + FileRecord("pgm", "a/b", 0x2080808) + End(), true},
        {"one target for each language",
         English() + "\x07\x05" + Entry("title", "T") + End() + "\xff" +
             FileRecord("pgm", "f", 0x3080808, std::string("\x00", 1)) + FileRecord("pgm", "f", 0x3080808, "\x05") +
             End(),
         true},
        {"a language's file and one for all",
         English() + FileRecord("pgm", "f", 0x3080808, std::string("\x00", 1)) + FileRecord("pgm", "./f", 0x3080808) +
             End(),
         false, kPkgRefusedDuplicateTarget},
        {"two folders of the same text",
         "\x06" + Entry("d1", "/opt/a") + Entry("d2", "/opt/a/") + End() + FileRecord("d1", "x", 0x3080808) +
             FileRecord("d2", "x", 0x3080808) + End(),
         false, kPkgRefusedDuplicateTarget},
    };
    for (auto& c : cases) {
        EXPECT_EQ(Reads(c.records), c.ok) << c.what;
        EXPECT_EQ(ThreadRefusal().code, c.why) << c.what << ": " << ThreadRefusal().Text();
    }
}

TEST(PackageFile, ReferencesCheckedAtTheEnd)
{
    const std::string lang = English("n", "Name");
    auto menu = [](const char* name, const char* cmdFolder, const char* iconFolder, const char* comment) {
        return std::string("\x03\x01", 2) + Str(name) + Str(cmdFolder) + Str("run") + Str("") + Str(iconFolder) +
               Str("i.png") + Str(comment) + "\x01" + End();
    };
    auto run = [](const char* label, const char* cmdFolder, const char* args) {
        return std::string("\x05\x01\x01", 3) + Str(label) + Str(cmdFolder) + Str("run") + Str(args) + End();
    };
    EXPECT_TRUE(Reads(lang + menu("n", "pgm", "pgm", "missing") + End()));
    EXPECT_FALSE(Reads(lang + menu("x", "pgm", "pgm", "") + End()));
    EXPECT_FALSE(Reads(lang + menu("n", "x", "pgm", "") + End()));
    EXPECT_FALSE(Reads(lang + menu("n", "pgm", "x", "") + End()));
    EXPECT_TRUE(Reads(lang + run("n", "pgm", "missing") + End()));
    EXPECT_FALSE(Reads(lang + run("x", "pgm", "") + End()));
    EXPECT_FALSE(Reads(lang + run("n", "x", "") + End()));
    // Without language maps any reference resolves.
    EXPECT_TRUE(Reads(menu("x", "y", "z", "") + run("x", "y", "") + End()));
    // A key present in the default map resolves in every language.
    EXPECT_TRUE(Reads("\x06" + Entry("x", "X") + End() + lang + menu("x", "pgm", "pgm", "") + End()));
}

// Command and icon paths are confined to their folders as file targets
// are: absolute paths and ".." are refused, in menu items, run items and
// the package icon alike.
TEST(PackageFile, CommandAndIconPathsConfined)
{
    auto menu = [](const char* command, const char* icon) {
        return std::string("\x03\x01", 2) + Str("n") + Str("pgm") + Str(command) + Str("") + Str("pgm") + Str(icon) +
               Str("") + std::string(1, '\0') + End();
    };
    auto run = [](const char* command) {
        return std::string("\x05\x01\x01", 3) + Str("n") + Str("pgm") + Str(command) + Str("") + End();
    };
    auto icon = [](const char* path) { return "\x02" + Str("pgm") + Str(path); };
    const struct {
        const char* what;
        std::string records;
        bool ok;
    } cases[] = {
        {"menu item below its folders", menu("bin/run", "share/i.png") + End(), true},
        {"menu item without icon", menu("bin/run", "") + End(), true},
        {"menu command absolute", menu("/bin/sh", "i.png") + End(), false},
        {"menu command climbing out", menu("bin/../../../bin/sh", "i.png") + End(), false},
        {"menu icon absolute", menu("run", "/etc/shadow") + End(), false},
        {"menu icon climbing out", menu("run", "..") + End(), false},
        {"run item below its folder", run("bin/run") + End(), true},
        {"run command absolute", run("/usr/bin/id") + End(), false},
        {"run command climbing out", run("../x") + End(), false},
        {"package icon below its folder", icon("share/i.png") + End(), true},
        {"package icon absolute", icon("/root/.ssh/id_rsa") + End(), false},
        {"package icon climbing out", icon("a/../../b") + End(), false},
        {"two dots inside a name stay", menu("bin/a..b", "..i.png") + run("x..") + icon("...") + End(), true},
    };
    for (auto& c : cases) {
        EXPECT_EQ(Reads(c.records), c.ok) << c.what;
        EXPECT_EQ(ThreadRefusal().code, c.ok ? 0 : (i32)kPkgRefusedUnconfinedPath) << c.what;
    }
}

TEST(PackageFile, RepeatedRecords)
{
    const std::string a = pkgtest::Document("A"), bc = pkgtest::Document("BC", 2);
    const std::string records = R1() + "\x01" + U32(9) + U32(8) + U32(7) + U32(6) + Str("s") + Str("p") + Str("u") +
                                Str("m") + "\x0b" + U32((unsigned long)a.size()) + a + "\x0b" +
                                U32((unsigned long)bc.size()) + bc + FileRecord("pgm", "a", 0x080808) +
                                FileRecord("pgm", "b", 0x080808) + "\x0d" + U32(0) + U32(1) + std::string(32, 'd') +
                                "x" + U32(0) + U32(0) + "\x0d" + U32(0) + U32(2) + std::string(32, 'e') + "yz" +
                                U32(0) + U32(0) + End();
    sSoftPackage pkg;
    ASSERT_TRUE(pkgtest::Read(pkg, pkgtest::Wrap(records)));
    EXPECT_EQ(pkg.version[0], 9u);
    EXPECT_STREQ(pkg.manualUrl.Get(), "m");
    // The second licence replaces the first, bytes and document.
    EXPECT_EQ(std::string((const char*)pkg.licenceBytes.data, (size_t)pkg.licenceBytes.count), bc);
    EXPECT_FALSE(pkg.licenceDocument.FindDocument(0));
    ASSERT_TRUE(pkg.licenceDocument.FindDocument(2));
    ASSERT_TRUE(pkg.files.first && pkg.files.first->next);
    EXPECT_STREQ(pkg.files.first->next->targetPath.Get(), "b");
    ASSERT_EQ(pkg.blobs.count, 1u);
    EXPECT_EQ(pkg.blobs.GetSize(0), 2);
}

TEST(PackageFile, RoundTrip)
{
    sSoftPackage pkg;
    pkgtest::BuildRich(pkg);
    const std::string bytes = pkgtest::Write(pkg);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.substr(0, 9), std::string("VRKSOPKG\x01", 9));
    sSoftPackage back;
    ASSERT_TRUE(pkgtest::Read(back, bytes));
    EXPECT_EQ(pkgtest::Describe(back), pkgtest::Describe(pkg));
    // Written again, the bytes are the same.
    EXPECT_EQ(pkgtest::Write(back), bytes);
}

TEST(PackageFile, FlagBytesComeBackAsBitZero)
{
    sSoftPackage pkg;
    pkgtest::BuildRich(pkg);
    pkg.runItems.first->preselected = 0xFE;
    pkg.readmeNeedsConfirmation = 3;
    sSoftPackage back;
    ASSERT_TRUE(pkgtest::Read(back, pkgtest::Write(pkg)));
    EXPECT_EQ(back.runItems.first->preselected, 0);
    EXPECT_EQ(back.readmeNeedsConfirmation, 1);
    EXPECT_EQ(back.menuItems.first->flags, 3);
}

TEST(PackageFile, SmallestPackage)
{
    sSoftPackage pkg;
    const std::string bytes = pkgtest::Write(pkg);
    sSoftPackage back;
    ASSERT_TRUE(pkgtest::Read(back, bytes));
    // Record 1 then record 0: 1 + 16 + 4 * 2 + 1 bytes.
    EXPECT_EQ((unsigned char)bytes[9] | (unsigned char)bytes[10] << 8, 26);
}

TEST(PackageFile, PackageWithoutIconButWithLanguagesReadsBack)
{
    sSoftPackage pkg;
    pkg.GetLanguageMap(0, true);
    pkg.SetStringForLanguage(0, "x", "y");
    sSoftPackage back;
    EXPECT_TRUE(pkgtest::Read(back, pkgtest::Write(pkg)));
}

TEST(PackageFile, WriterRefusals)
{
    struct {
        const char* what;
        void (*spoil)(sSoftPackage&);
    } cases[] = {
        {"long string", [](sSoftPackage& p) { p.supportUrl.Assign(std::string(65536, 'u').c_str()); }},
        {"empty setting name", [](sSoftPackage& p) { p.settings.first->name.Assign(""); }},
        {"long setting value", [](sSoftPackage& p) { p.settings.first->value.ResizeByteBuffer(65536); }},
        {"empty deprecated codename", [](sSoftPackage& p) { p.deprecated.first->codename.Assign(""); }},
    };
    for (auto& c : cases) {
        sSoftPackage pkg;
        pkgtest::BuildRich(pkg);
        c.spoil(pkg);
        cMemIOTarget mem;
        EXPECT_FALSE(WritePackage(pkg, &mem)) << c.what;
    }
    sSoftPackage pkg;
    EXPECT_FALSE(WritePackage(pkg, 0));
}

TEST(PackageFile, StreamsAtAnOffset)
{
    sSoftPackage pkg;
    pkgtest::BuildRich(pkg);
    cMemIOTarget mem;
    ASSERT_EQ(mem.Write("0123456789", 10), 10u);
    ASSERT_TRUE(WritePackage(pkg, &mem));
    ASSERT_TRUE(mem.Seek(10));
    sSoftPackage back;
    ASSERT_TRUE(ReadPackage(back, &mem));
    EXPECT_EQ(pkgtest::Describe(back), pkgtest::Describe(pkg));
}

// A package whose record stream spans several compression blocks: text
// that compresses and random bytes, stored as they are.
const std::string& LargePackage()
{
    static const std::string bytes = [] {
        sSoftPackage pkg;
        pkgtest::BuildRich(pkg);
        std::string text, noise;
        unsigned x = 7;
        while (text.size() < 2621440) {
            x = x * 1103515245u + 12345u;
            text += "word" + std::to_string(x >> 22) + (x & 0x100 ? "\n" : " ");
        }
        text.resize(2621440);
        for (int i = 0; i < 1500000; ++i) {
            x = x * 1103515245u + 12345u;
            noise += (char)(x >> 23);
        }
        pkgtest::AddBytes(pkg, text, false);
        pkgtest::AddBytes(pkg, noise, false);
        return pkgtest::Write(pkg);
    }();
    return bytes;
}

TEST(PackageFile, RecordStreamOfSeveralBlocksReadsBack)
{
    const std::string& bytes = LargePackage();
    ASSERT_GT(bytes.size(), 49u);
    const unsigned long unpacked = (unsigned char)bytes[9] | (unsigned char)bytes[10] << 8 |
                                   (unsigned long)(unsigned char)bytes[11] << 16 |
                                   (unsigned long)(unsigned char)bytes[12] << 24;
    EXPECT_GT(unpacked, 3ul * kParallelDeflateBlockSize);
    sSoftPackage back;
    ASSERT_TRUE(pkgtest::Read(back, bytes));
    EXPECT_EQ(back.blobs.count, 4u);
    EXPECT_EQ(back.blobs.GetSize(2), 2621440);
    EXPECT_EQ(back.blobs.GetSize(3), 1500000);
    // The blobs lie where they are in the record stream the package
    // holds: nothing is copied out of it.
    EXPECT_EQ(back.blobs.held.count, (i64)unpacked);
    for (sPkgBlob* b = back.blobs.first; b; b = b->next) {
        EXPECT_FALSE(b->ownsData);
        EXPECT_GE(b->data, back.blobs.held.data);
        EXPECT_LE(b->data + b->storedSize, back.blobs.held.data + back.blobs.held.count);
    }
    // Written again, the bytes are the same.
    EXPECT_TRUE(pkgtest::Write(back) == bytes);
    // Read again into the same package, then cleared: nothing of the first
    // read is left behind (the sanitizer build sees a leak or a reuse).
    ASSERT_TRUE(pkgtest::Read(back, bytes));
    cFileIOTarget* blob = back.OpenBlob(3);
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->GetSize(), 1500000);
    delete blob;
    back.Reset();
    EXPECT_EQ(back.blobs.held.count, 0);
}

// Read as an index, a package holds none of its blobs' bytes: each is
// inflated again from the package's bytes as it is opened, in any order,
// and reads the same as from the whole record stream in memory.
TEST(PackageFile, IndexReadsBlobsFromThePackageBytes)
{
    std::string bytes = LargePackage();
    sSoftPackage whole, indexed;
    ASSERT_TRUE(pkgtest::Read(whole, bytes));
    ASSERT_TRUE(pkgtest::ReadIndex(indexed, bytes)) << ThreadRefusal().Text();
    EXPECT_EQ(pkgtest::Describe(indexed), pkgtest::Describe(whole));
    EXPECT_EQ(indexed.blobs.held.count, 0);
    ASSERT_EQ(indexed.blobs.count, whole.blobs.count);
    for (sPkgBlob* b = indexed.blobs.first; b; b = b->next) {
        EXPECT_TRUE(b->inStream);
        EXPECT_EQ(b->data, nullptr);
    }
    auto content = [](cFileIOTarget* s, u32 piece) {
        std::string out;
        std::string buffer(piece, '\0');
        for (u32 n; s && (n = s->Read(&buffer[0], piece)) > 0;)
            out.append(buffer, 0, n);
        delete s;
        return out;
    };
    const u32 n = whole.blobs.count;
    std::vector<std::string> expected;
    for (u32 i = 0; i < n; ++i)
        expected.push_back(content(whole.OpenBlob(i), 65536));
    // Backwards, each blob twice in a row, and two blobs open at once read
    // in turns (they share one stream).
    for (u32 i = n; i-- > 0;) {
        EXPECT_TRUE(content(indexed.OpenBlob(i), 4096) == expected[i]) << i;
        EXPECT_TRUE(content(indexed.OpenBlob(i), 100000) == expected[i]) << i;
    }
    cFileIOTarget* a = indexed.OpenBlob(n - 1);
    cFileIOTarget* b = indexed.OpenBlob(n - 2);
    ASSERT_TRUE(a && b);
    std::string gotA, gotB;
    char piece[7000];
    for (u32 got = 1; got;) {
        got = a->Read(piece, sizeof piece);
        gotA.append(piece, got);
        const u32 more = b->Read(piece, sizeof piece);
        gotB.append(piece, more);
        got += more;
    }
    delete a;
    delete b;
    EXPECT_TRUE(gotA == expected[n - 1]);
    EXPECT_TRUE(gotB == expected[n - 2]);
    // Written again from the index, the bytes are the same.
    EXPECT_TRUE(pkgtest::Write(indexed) == bytes);
    // Damaged packed bytes of a stream this large (inflated ahead of its
    // reader) are refused alike both ways.
    for (size_t at : {(size_t)kPkgHeaderSize + 10, bytes.size() / 3, bytes.size() - 2}) {
        std::string damaged = bytes;
        damaged[at] ^= 0x21;
        EXPECT_NE(Refusal(damaged), 0) << at;
    }

    // Bytes that change after the index was read: the blobs no longer
    // read as their digests say (the reader of a blob checks it), or not
    // at all; nothing crashes.
    for (size_t at : {bytes.size() / 2, bytes.size() * 3 / 4}) {
        sSoftPackage changed;
        std::string copy = bytes;
        ASSERT_TRUE(pkgtest::ReadIndex(changed, copy));
        copy[at] ^= 0x55;
        bool allGood = true;
        for (u32 i = 0; i < n; ++i) {
            u8 want[kPkgDigestSize], have[kPkgDigestSize];
            cFileIOTarget* s = changed.OpenBlob(i);
            ASSERT_TRUE(changed.blobs.GetDigest(i, want));
            const std::string got = content(s, 65536);
            SHA256OneShot(got.data(), have, (u32)got.size());
            allGood = allGood && (i64)got.size() == changed.blobs.GetSize(i) && !memcmp(want, have, sizeof want);
        }
        EXPECT_FALSE(allGood) << at;
    }
}

// A target that cannot say where it stands: the writer then keeps the
// packed bytes and writes them after the header.
class cForwardOnlyTarget : public cFileIOTarget {
public:
    std::string bytes;
    u32 Write(const void* b, u32 n) override
    {
        bytes.append((const char*)b, n);
        return n;
    }
    i64 GetSize() override { return (i64)bytes.size(); }
    u32 Read(void*, u32) override { return 0; }
    bool Seek(i64) override { return false; }
    bool SeekFromEnd(i64) override { return false; }
    bool SetSize(i64) override { return false; }
    void Close() override {}
    cFileIOTarget* Clone(bool) override { return nullptr; }
};

// The record stream goes to the file through the streaming compressor,
// yet the package bytes are those of the whole-buffer form: the record
// stream deflated at once by ParallelDeflate, its sizes and digest in the
// header. The same bytes into a file at an offset and into a target that
// cannot seek.
TEST(PackageFile, StreamedBytesAreTheWholeBufferForm)
{
    const std::string& bytes = LargePackage();
    const u32 unpacked = LoadLE32((const u8*)bytes.data() + 9);
    const u32 packed = LoadLE32((const u8*)bytes.data() + 13);
    ASSERT_EQ(bytes.size(), 49u + packed);
    std::string records(unpacked, '\0');
    uLongf n = unpacked;
    ASSERT_EQ(uncompress((Bytef*)&records[0], &n, (const Bytef*)bytes.data() + 49, packed), Z_OK);
    ASSERT_EQ(n, unpacked);
    _typebuf<u8> whole;
    ASSERT_TRUE(ParallelDeflate((const u8*)records.data(), unpacked, whole));
    EXPECT_TRUE(std::string((const char*)whole.data, (size_t)whole.count) == bytes.substr(49));
    EXPECT_EQ(pkgtest::Hex((const u8*)bytes.data() + 17, 32), pkgtest::Sha256Hex(records));

    sSoftPackage back;
    ASSERT_TRUE(pkgtest::Read(back, bytes));
    kvtest::TempDir dir;
    {
        cFileIO file;
        ASSERT_TRUE(file.Create(dir.file("p").c_str(), kFileReadWrite));
        ASSERT_TRUE(file.WriteExact("0123456789", 10));
        ASSERT_TRUE(WritePackage(back, &file));
        ASSERT_TRUE(file.WriteExact("tail", 4));
    }
    EXPECT_TRUE(kvtest::ReadFile(dir.file("p")) == "0123456789" + bytes + "tail");
    cForwardOnlyTarget forward;
    ASSERT_TRUE(WritePackage(back, &forward));
    EXPECT_TRUE(forward.bytes == bytes);
}

class PackageFilePeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvtest::HavePeer("/usr/bin/python3"))
            GTEST_SKIP() << "peer program /usr/bin/python3 is not installed";
        script = kvtest::SourceDir() + "/tests/data/package/pkgpy.py";
    }
    std::string script;
};

// What the program writes, an independent reader reads, with the records
// in the writer's fixed order.
TEST_F(PackageFilePeer, PythonReadsWhatIsWritten)
{
    sSoftPackage pkg;
    pkgtest::BuildRich(pkg);
    kvtest::TempDir dir;
    kvtest::WriteFile(dir.file("p"), pkgtest::Write(pkg));
    std::string out, err;
    ASSERT_EQ(kvtest::Run({"/usr/bin/python3", script, "read", dir.file("p"), "--order"}, "", &out, &err), 0) << err;
    auto has = [&](const std::string& s) { return out.find(s) != std::string::npos; };
    EXPECT_TRUE(has("\"record_order\": \"1 6 7 2 3 4 5 8 12 9 10 11 13 0\"")) << out;
    EXPECT_TRUE(has("\"codename\": \"demo-app\""));
    EXPECT_TRUE(has("\"attributes\": 50791685")); // 0x03070505: both builds, 755
    EXPECT_TRUE(has("\"blob\": 4294967295"));
    EXPECT_TRUE(has("\"value_hex\": \"1000\""));
    EXPECT_TRUE(has("\"value_hex\": \"\""));
    EXPECT_TRUE(has("\"compressed\": true"));
    EXPECT_TRUE(has("\"readme_confirmation\": 1"));
    // Every blob's stored digest is the digest of its contents.
    size_t at = 0;
    int blobs = 0;
    while ((at = out.find("\"content_sha256\": \"", at)) != std::string::npos) {
        std::string content = out.substr(at + 19, 64);
        size_t d = out.find("\"sha256\": \"", at);
        ASSERT_NE(d, std::string::npos);
        EXPECT_EQ(out.substr(d + 11, 64), content);
        at = d;
        ++blobs;
    }
    EXPECT_EQ(blobs, 2);
}

TEST_F(PackageFilePeer, PythonReadsARecordStreamOfSeveralBlocks)
{
    kvtest::TempDir dir;
    kvtest::WriteFile(dir.file("p"), LargePackage());
    std::string out, err;
    ASSERT_EQ(kvtest::Run({"/usr/bin/python3", script, "read", dir.file("p")}, "", &out, &err), 0) << err;
    EXPECT_NE(out.find("\"codename\": \"demo-app\""), std::string::npos) << out;
}

// What an independent writer writes, the program reads.
TEST_F(PackageFilePeer, ReadsWhatPythonWrites)
{
    kvtest::TempDir dir;
    kvtest::WriteFile(dir.file("spec.json"), R"({
 "version": [3, 1, 4, 1], "support_url": "s", "publisher_url": "p", "updates_url": "u", "manual_url": "m",
 "strings": {"codename": "peer", ".0000": "/usr/share", "pgmx": "", "b": "2", "a": "1", "ab": "3"},
 "language_strings": {"2": {"t": "Titel"}, "0": {"t": "Title"}},
 "icon": {"folder": ".0000", "path": "p.png"},
 "menu_items": [{"name": "t", "command_folder": "pgm", "command_path": "bin/x", "arguments": "",
                 "icon_folder": ".0000", "icon_path": "p.png", "comment": "", "flags": 1}],
 "files": [{"blob": 0, "attributes": 33556480, "folder": "pgm", "path": "bin/x", "languages": [2, 0]},
           {"blob": 1, "attributes": 16777216, "folder": "pgm", "path": "doc", "languages": []}],
 "run_items": [{"label": "t", "command_folder": "pgm", "command_path": "bin/x", "arguments": "", "preselected": 1}],
 "settings": [{"name": "n", "value_hex": "01020304"}],
 "deprecated": [{"codename": "old", "major": 2}],
 "documents_hex": {"licence": "56524b48444f43460009000000789cfb0f0001000100ff000000000000000000000000"},
 "blobs": [{"data_hex": "68656c6c6f"}, {"data_hex": "7878787878787878787878", "compressed": true}]
})");
    std::string err;
    ASSERT_EQ(kvtest::Run({"/usr/bin/python3", script, "write", dir.file("spec.json"), dir.file("p")}, "", 0, &err), 0)
        << err;
    sSoftPackage pkg;
    ASSERT_TRUE(pkgtest::Read(pkg, kvtest::ReadFile(dir.file("p"))));
    const std::string d = pkgtest::Describe(pkg);
    EXPECT_NE(d.find("version 3.1.4.1\n"), std::string::npos) << d;
    EXPECT_NE(d.find("default\n  .0000=/usr/share\n  a=1\n  ab=3\n  b=2\n  codename=peer\n  pgmx=\n"),
              std::string::npos)
        << d;
    EXPECT_NE(d.find("file 0 \"pgm\" \"bin/x\" 01 080 langs 2 0\n"), std::string::npos) << d;
    EXPECT_NE(d.find("file 1 \"pgm\" \"doc\" 10 000 langs\n"), std::string::npos) << d;
    EXPECT_NE(d.find("setting \"n\" 01020304\n"), std::string::npos) << d;
    EXPECT_NE(d.find("blob 0 size 5 content " + pkgtest::Sha256Hex("hello")), std::string::npos) << d;
    EXPECT_NE(d.find("blob 1 size 11 content " + pkgtest::Sha256Hex(std::string(11, 'x'))), std::string::npos) << d;
    // And writes it back in its own order, which the peer reads the same.
    kvtest::WriteFile(dir.file("q"), pkgtest::Write(pkg));
    std::string a, b;
    ASSERT_EQ(kvtest::Run({"/usr/bin/python3", script, "read", dir.file("p")}, "", &a), 0);
    ASSERT_EQ(kvtest::Run({"/usr/bin/python3", script, "read", dir.file("q")}, "", &b), 0);
    EXPECT_EQ(a, b);
}

} // namespace
