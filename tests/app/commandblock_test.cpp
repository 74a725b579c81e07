// The command block: found in the program's own file, read at start-up,
// and taken out again by the clean-copy writer.
#include "app/commandblock.h"
#include "base/byteorder.h"
#include "base/memiotarget.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using kvtest::TempDir;

// The block as an unarmed program carries it: the head bytes, then zeros up to kCommandBlockSize.
// The zeros matter as much as the head, because the search below has to pass over a copy with a
// single late byte changed.
std::string Blank()
{
    std::string b(kCommandBlockSize, '\0');
    memcpy(&b[0], KV_CMD_BLANK_HEAD, kCmdBlankHeadSize);
    return b;
}

// A fixed seed gives the same bytes on every run, since the standard fixes the output of mt19937,
// so a failure can be repeated.
std::string Noise(size_t n, unsigned seed)
{
    std::mt19937 r(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = (char)(r() & 0xFF);
    return s;
}

// Gives the offset of the block in these bytes, or -1 when there is none. It depends on the test
// program's own block being blank, so a test that changes gCommandBlock changes what this returns.
i64 Find(const std::string& bytes)
{
    cMemIOTarget m;
    EXPECT_TRUE(m.SetData(bytes.data(), (i64)bytes.size()));
    return FindCommandBlock(&m);
}

TEST(CommandBlock, OwnBlockIsBlankInData)
{
    ASSERT_TRUE(IsCommandBlockBlank());
    KV_REQUIRE_PEER("readelf");
    char self[4096];
    // readlink writes no terminating zero; asking for one byte less than the buffer leaves room
    // for the one stored below.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    std::string out;
    // With -W readelf keeps a section's address, offset and size on one line, which the
    // word-by-word reading below relies on.
    ASSERT_EQ(kvtest::Run({"readelf", "-SW", self}, "", &out), 0);
    // "[NN] .data PROGBITS ADDRESS OFFSET SIZE ..."
    size_t at = out.find(" .data ");
    ASSERT_NE(at, std::string::npos);
    // Reading starts at the section name because the number before it can split into two words, as
    // in "[ 5]".
    std::istringstream line(out.substr(at));
    std::string name, type, address, offset, size;
    line >> name >> type >> address >> offset >> size;
    // readelf prints both columns in hexadecimal without a 0x prefix, so the base must be given.
    const long long start = std::stoll(offset, nullptr, 16), length = std::stoll(size, nullptr, 16);
    const std::string file = kvtest::ReadFile(self);
    const i64 found = Find(file);
    // The block must lie wholly inside the file range of .data, where initialised bytes are
    // stored; .bss takes up no room in the file. A result of -1 fails here too.
    EXPECT_GE(found, start);
    EXPECT_LE(found + kCommandBlockSize, start + length);
    EXPECT_EQ(file.substr((size_t)found, kCommandBlockSize), Blank());
}

TEST(CommandBlock, FindsTheFirstBlankBlock)
{
    const std::string blank = Blank();
    // Has the right head but a wrong byte at 5000, so the search must reject it and go on. In its
    // row the real block follows these 8192 bytes and the ten characters of "<ICMDBLOCK", hence
    // 8202.
    std::string falseStart = blank;
    falseStart[5000] = 1;
    struct Case {
        std::string bytes;
        i64 want;
    };
    const Case cases[] = {
        {"", -1},
        {std::string(8191, '<'), -1},
        {blank, -1}, // exactly the block: not longer than it
        {blank + "x", 0},
        {"abc" + blank + "x", 3},
        {"abc" + blank, -1}, // the block must end before the stream does
        {falseStart + "<ICMDBLOCK" + blank + "z", 8192 + 10},
        {Noise(20000, 1) + blank + "pad" + blank + "pad", 20000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Find(c.bytes), c.want) << c.bytes.size();
    EXPECT_EQ(FindCommandBlock(nullptr), -1);
    // A program whose own block is not blank finds nothing.
    gCommandBlock[0] = kCmdModeOwnFile;
    EXPECT_EQ(Find(blank + "x"), -1);
    // The array is shared by the whole process, and other tests here need it blank, so it is put
    // back before the last check.
    gCommandBlock[0] = kCmdModeBlank;
    EXPECT_EQ(Find(blank + "x"), 0);
}

// Builds an armed block without records. The zero fill ends a short path, and a path longer than
// kCmdPathMax is cut there.
std::string Block(u8 mode, const std::string& path, u32 offset)
{
    std::string b(kCommandBlockSize, '\0');
    b[0] = (char)mode;
    memcpy(&b[kCmdPathField], path.data(), std::min(path.size(), (size_t)kCmdPathMax));
    StoreLE32((u8*)&b[kCmdPackageOffsetField], offset);
    return b;
}

TEST(CommandBlock, ResolvesTheBlocksPackage)
{
    TempDir dir;
    const std::string program = dir.file("kavrin"), package = dir.file("demo.vrk");
    kvtest::WriteFile(program, "program");
    kvtest::WriteFile(package, "package");
    // A path that fills its field is taken at its 255 characters.
    const std::string longPath = "/" + std::string(300, 'p'), longWant = longPath.substr(0, 255);
    struct Case {
        std::string block;
        std::string programPath;
        const char* want; // null: not armed
    };
    // Own-file mode yields the program's path, provided it names an existing file. In named-file
    // mode "./" stands for the program's folder and the file must exist, while an absolute path is
    // taken unchecked.
    const Case cases[] = {
        {Block(kCmdModeOwnFile, "", 4096), program, program.c_str()},
        {Block(kCmdModeOwnFile, "", 0), dir.file("missing"), nullptr},
        {Block(kCmdModeOwnFile, "", 0), dir.path(), nullptr}, // a folder
        {Block(kCmdModeNamedFile, "./demo.vrk", 4096), program, package.c_str()},
        {Block(kCmdModeNamedFile, "./missing.vrk", 0), program, nullptr},
        {Block(kCmdModeNamedFile, "./demo.vrk", 0), "kavrin", nullptr}, // no folder to start from
        {Block(kCmdModeNamedFile, "/elsewhere/pkg.vrk", 4096), program, "/elsewhere/pkg.vrk"}, // not checked
        {Block(kCmdModeNamedFile, "", 0), program, nullptr},
        {Block(kCmdModeNamedFile, longPath, 4096), program, longWant.c_str()},
        {Blank(), program, nullptr},
        {Block(3, "./demo.vrk", 0), program, nullptr},
        {Block(0, "./demo.vrk", 0), program, nullptr},
    };
    for (const Case& c : cases) {
        _guardchar<char> path;
        // Starts at a value no row stores, so the check for 4096 cannot pass on a leftover.
        u32 offset = 77;
        bool armed = ResolveCommandBlockOf((const u8*)c.block.data(), c.programPath.c_str(), path, offset);
        EXPECT_EQ(armed, c.want != nullptr) << (int)c.block[0] << " " << c.block.c_str() + 1;
        if (armed && c.want) {
            EXPECT_STREQ(path.Get(), c.want);
            // The rows that arm all store 4096, so one constant serves them.
            EXPECT_EQ(offset, 4096u);
        }
    }
    _guardchar<char> path;
    u32 offset = 0;
    EXPECT_FALSE(ResolveCommandBlock(program.c_str(), path, offset)) << "the test's own block is blank";
}

// An armed "program": clean bytes with a blank block inside, changed at
// the patched places and in the block, with a package appended.
struct ArmedProgram {
    // clean is the result the copy must reach, armed is the same bytes with the patched places
    // changed, and block is kept apart until File() lays it in.
    std::string clean, armed, block;
    // The block covers 70001 up to, but not including, 78193; records near its edges are worked
    // out from this.
    static const u32 kBlockAt = 70001;

    explicit ArmedProgram(u8 mode = kCmdModeOwnFile)
    {
        clean = Noise(200000, 7);
        clean.replace(kBlockAt, kCommandBlockSize, Blank());
        armed = clean;
        // The package offset equals the clean size, so the package starts right where the clean
        // bytes end.
        block = Block(mode, "", 200000);
        StoreLE32((u8*)&block[kCmdBlockOffsetField], kBlockAt);
        StoreLE32((u8*)&block[kCmdCleanSizeField], (u32)clean.size());
        // Room for a record list that overruns the block on purpose.
        block += std::string(64, '\0');
    }
    // Adds a record and, for a patch, changes the armed bytes there.
    void Record(u32 offset, const std::string& bytes, u32 length = ~0u)
    {
        // Records are packed one after another: offset, 16-bit length, then the clean bytes to put
        // back. used is where the next one starts, counted from kCmdRecordsField.
        u8* r = (u8*)&block[kCmdRecordsField + used];
        StoreLE32(r, offset);
        // By default the length is the true byte count; passing another lets a record claim bytes
        // it does not carry.
        StoreLE16(r + 4, (u16)(length == ~0u ? bytes.size() : length));
        memcpy(r + kCmdRecordHead, bytes.data(), bytes.size());
        used += kCmdRecordHead + (u32)bytes.size();
        // The end mark is no position in the file, and the block is replaced as a whole by File(),
        // so neither changes armed bytes. The size test keeps a deliberately bad record from
        // writing outside the string.
        if (offset != kCmdRecordsEnd && offset != kBlockAt && offset + bytes.size() <= armed.size())
            for (size_t i = 0; i < bytes.size(); ++i)
                armed[offset + i] = (char)~bytes[i];
    }
    // A valid list: offsets rise, the block has its own record without bytes, and the end record
    // closes it. The 300-byte patch needs both bytes of the length field.
    void Standard()
    {
        Record(1000, clean.substr(1000, 5));
        Record(kBlockAt, "");
        Record(150000, clean.substr(150000, 300));
        Record(kCmdRecordsEnd, "");
    }
    std::string File() const
    {
        std::string f = armed;
        // Cutting off the spare 64 bytes keeps the replacement the same size, so nothing after the
        // block moves.
        f.replace(kBlockAt, kCommandBlockSize, block.substr(0, kCommandBlockSize));
        return f + "PACKAGE BYTES";
    }
    u32 used = 0;
};

// Passes the block separately from the file bytes, as WriteCleanCopyOf takes them. out may be null
// when just the verdict matters.
bool Clean(const std::string& block, const std::string& file, std::string* out)
{
    TempDir dir;
    const std::string program = dir.file("program");
    kvtest::WriteFile(program, file);
    cMemIOTarget target;
    bool ok = WriteCleanCopyOf((const u8*)block.data(), program.c_str(), &target);
    if (out) {
        out->assign((size_t)target.GetSize(), '\0');
        // Writing leaves the position at the end, so the copy is read back from the start.
        target.Seek(0);
        if (!out->empty())
            target.ReadExact(&(*out)[0], (u32)out->size());
    }
    return ok;
}

TEST(CommandBlock, CleanCopyRestoresTheCleanFile)
{
    // A blank program is copied as it is, also when it is empty.
    std::string out;
    const std::string plain = Noise(150000, 3);
    ASSERT_TRUE(Clean(Blank(), plain, &out));
    EXPECT_EQ(out, plain);
    ASSERT_TRUE(Clean(Blank(), "", &out));
    EXPECT_EQ(out, "");

    for (u8 mode : {(u8)kCmdModeOwnFile, (u8)kCmdModeNamedFile}) {
        ArmedProgram a(mode);
        a.Standard();
        // Guards the fixture: if arming changed nothing, a plain copy would pass the checks below.
        ASSERT_NE(a.File().substr(0, a.clean.size()), a.clean);
        ASSERT_TRUE(Clean(a.block, a.File(), &out));
        EXPECT_EQ(out.size(), a.clean.size());
        EXPECT_TRUE(out == a.clean) << "mode " << (int)mode;
    }
    // A patch that ends exactly at the clean size, and one right after the
    // block.
    ArmedProgram edge;
    edge.Record(ArmedProgram::kBlockAt, "");
    edge.Record(ArmedProgram::kBlockAt + kCommandBlockSize,
                edge.clean.substr(ArmedProgram::kBlockAt + kCommandBlockSize, 2));
    // Offset 199996 plus 4 bytes ends exactly at 200000, the last range still allowed.
    edge.Record((u32)edge.clean.size() - 4, edge.clean.substr(edge.clean.size() - 4));
    edge.Record(kCmdRecordsEnd, "");
    ASSERT_TRUE(Clean(edge.block, edge.File(), &out));
    EXPECT_TRUE(out == edge.clean);
}

TEST(CommandBlock, DamagedRecordListsFailTheCopy)
{
    const u32 at = ArmedProgram::kBlockAt;
    struct Case {
        const char* what;
        std::function<void(ArmedProgram&)> build;
    };
    const std::vector<Case> cases = {
        {"out of order",
         [&](ArmedProgram& a) {
             a.Record(150000, "abc");
             a.Record(1000, "abc");
             a.Record(at, "");
             a.Record(kCmdRecordsEnd, "");
         }},
        {"inside the block",
         [&](ArmedProgram& a) {
             a.Record(at, "");
             // 70101 falls between the block's start and its end at 78193, a range the block
             // record already covers.
             a.Record(at + 100, "abc");
             a.Record(kCmdRecordsEnd, "");
         }},
        {"runs into the block",
         [&](ArmedProgram& a) {
             // The three bytes land on 69999, 70000 and 70001, and the last is the block's first
             // byte.
             a.Record(at - 2, "abc");
             a.Record(at, "");
             a.Record(kCmdRecordsEnd, "");
         }},
        {"past the clean size",
         [&](ArmedProgram& a) {
             a.Record(at, "");
             // 199999 plus 2 ends at 200001, one byte beyond the clean size.
             a.Record(199999, "ab");
             a.Record(kCmdRecordsEnd, "");
         }},
        {"block record with bytes",
         [&](ArmedProgram& a) {
             a.Record(at, "x");
             a.Record(kCmdRecordsEnd, "");
         }},
        {"block never restored",
         [&](ArmedProgram& a) {
             a.Record(1000, "abc");
             a.Record(kCmdRecordsEnd, "");
         }},
        {"no end record",
         [&](ArmedProgram& a) {
             a.Record(at, "");
             // The offsets rise from 100000 to 109990, so the order is right and the list lacks
             // just its end.
             for (u32 i = 0; i < 1000; ++i)
                 a.Record(100000 + i * 10, "");
         }},
        {"a record longer than the budget",
         [&](ArmedProgram& a) {
             a.Record(at, "");
             a.Record(1000, "", kCmdRecordsSize);
         }},
        {"end record past the budget",
         [&](ArmedProgram& a) {
             a.Record(at, "");
             // Two record heads plus these bytes use the budget up to its last 3 bytes, too few
             // for the head of the end record, which spills into the spare room.
             a.Record(100000, std::string(kCmdRecordsSize - 2 * kCmdRecordHead - 3, 'x'));
             a.Record(kCmdRecordsEnd, "");
         }},
        {"block past the clean size",
         [&](ArmedProgram& a) {
             // The clean size becomes 70101, but the block runs on to 78193.
             StoreLE32((u8*)&a.block[kCmdCleanSizeField], at + 100);
             a.Record(at, "");
             a.Record(kCmdRecordsEnd, "");
         }},
    };
    for (const Case& c : cases) {
        ArmedProgram a;
        c.build(a);
        EXPECT_FALSE(Clean(a.block, a.File(), nullptr)) << c.what;
    }
    // A file shorter than its clean size, an unknown mode, a missing file.
    ArmedProgram a;
    a.Standard();
    // One byte short of the clean size: 199999 of 200000, with the package gone as well.
    EXPECT_FALSE(Clean(a.block, a.File().substr(0, a.clean.size() - 1), nullptr));
    a.block[0] = 3;
    EXPECT_FALSE(Clean(a.block, a.File(), nullptr));
    cMemIOTarget target;
    EXPECT_FALSE(WriteCleanCopyOf((const u8*)Blank().data(), "/nonexistent/program", &target));
    EXPECT_FALSE(WriteCleanCopyOf((const u8*)Blank().data(), nullptr, &target));
    EXPECT_FALSE(WriteCleanManagerCopy("/bin/sh", nullptr));
}

} // namespace
