/*
 * Tests cTextFile, which reads and writes text line by line in plain bytes, UTF-8 or UTF-16 of
 * either byte order and hands lines to its caller as 8-bit text. Reading settles the encoding from
 * the mark at the start of the file or takes the one given by the caller; writing puts the mark
 * first and converts from UTF-8. The Lines helper opens a file, reads it to the end and reports
 * the settled encoding. ReadLine returns false both at the end of the text and on a line that is
 * too long, and LineTooLong tells the two apart.
 */
#include "base/textfile.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kvtest::TempDir;

// An empty buffer may have a null pointer, from which a std::string must not be built.
std::string Str(const _typebuf<char>& b)
{
    return std::string(b.data ? b.data : "", (size_t)b.count);
}

// Every line of the file with the given encoding argument.
std::vector<std::string> Lines(const std::string& path, u32 encoding, u32* settled = nullptr)
{
    cTextFile t;
    std::vector<std::string> lines;
    // Some cases expect no lines, so a failed open returns a marker line instead of an empty list.
    if (!t.Open(path.c_str(), true, encoding))
        return {"<open failed>"};
    // Read after Open, when detection has replaced kTextDetect by the encoding found.
    if (settled)
        *settled = t.encoding;
    _typebuf<char> line;
    while (t.ReadLine(line))
        lines.push_back(Str(line));
    return lines;
}

TEST(TextFile, LineEndsAndMarks)
{
    TempDir dir;
    // CR, LF, CR LF and a zero each end a line, and an end at the very end of the file adds no
    // empty line. Bytes with zeros inside need the string length spelled out. A lone FE, or FF
    // followed by another byte, is not a mark and stays in the text.
    struct {
        std::string bytes;
        u32 encoding;
        std::vector<std::string> lines;
    } cases[] = {
        {"\xEF\xBB\xBF"
         "a\r\nb",
         kTextUtf8,
         {"a", "b"}},
        {"a\r\rb", kTextBytes, {"a", "", "b"}},
        {"a\n\nb\n", kTextBytes, {"a", "", "b"}},
        {std::string("ab\0cd", 5), kTextBytes, {"ab", "cd"}}, // a zero ends a line and is consumed
        {"\xFF\xFE", kTextUtf16LE, {}},
        {"", kTextBytes, {}},
        {"x", kTextBytes, {"x"}},
        {"\xFE", kTextBytes, {"\xFE"}},
        {"\xFF"
         "ab",
         kTextBytes,
         {"\xFF"
          "ab"}},
        {"\xC3\xA9t\xC3\xA9\r\n", kTextBytes, {"\xC3\xA9t\xC3\xA9"}}, // bytes as they are
        {std::string("\xFE\xFF\0a\0\r\0\n\0b", 10), kTextUtf16BE, {"a", "b"}},
        {std::string("\xFF\xFE"
                     "a\0\n\0\0\0b\0",
                     10),
         kTextUtf16LE,
         {"a", "", "b"}},
    };
    int i = 0;
    for (auto& c : cases) {
        // i has moved on after this line, so a failure message of 1 refers to file f0.
        std::string p = dir.file("f" + std::to_string(i++));
        kvtest::WriteFile(p, c.bytes);
        // 99 is none of the expected encodings, so a value that was not set shows up.
        u32 settled = 99;
        EXPECT_EQ(Lines(p, kTextDetect, &settled), c.lines) << i;
        EXPECT_EQ(settled, c.encoding) << i;
    }
}

TEST(TextFile, Utf16FromPython)
{
    KV_REQUIRE_PEER("/usr/bin/python3");
    TempDir dir;
    const std::string text = "Gr\xC3\xBC\xC3\x9F"
                             "e\n\xCE\xB1\xCE\xB2\xCE\xB3\r\n\xE6\x97\xA5\xE6\x9C\xAC\n";
    kvtest::WriteFile(dir.file("in.txt"), text);
    for (const char* codec : {"utf-16-le", "utf-16-be"}) {
        std::string out;
        // The empty newline argument keeps Python from turning CR LF into LF. The script writes
        // the same text twice, with a mark to "marked" and without one to "bare".
        std::string script = "import sys; t = open(sys.argv[1], encoding='utf-8', newline='').read(); "
                             "bom = b'\\xff\\xfe' if sys.argv[2] == 'utf-16-le' else b'\\xfe\\xff'; "
                             "open(sys.argv[3], 'wb').write(bom + t.encode(sys.argv[2])); "
                             "open(sys.argv[4], 'wb').write(t.encode(sys.argv[2]))";
        ASSERT_EQ(kvtest::Run({"/usr/bin/python3", "-c", script, dir.file("in.txt"), codec, dir.file("marked"),
                               dir.file("bare")},
                              "", &out),
                  0);
        std::vector<std::string> want = {"Gr\xC3\xBC\xC3\x9F"
                                         "e",
                                         "\xCE\xB1\xCE\xB2\xCE\xB3", "\xE6\x97\xA5\xE6\x9C\xAC"};
        u32 enc = 0;
        EXPECT_EQ(Lines(dir.file("marked"), kTextDetect, &enc), want) << codec;
        EXPECT_EQ(enc, std::string(codec) == "utf-16-le" ? (u32)kTextUtf16LE : (u32)kTextUtf16BE);
        // Without a mark detection gives bytes as they are; the encoding
        // given by the caller reads the text.
        EXPECT_EQ(Lines(dir.file("bare"), kTextDetect, &enc).size() > 0, true);
        EXPECT_EQ(enc, (u32)kTextBytes);
        u32 given = std::string(codec) == "utf-16-le" ? kTextUtf16LE : kTextUtf16BE;
        EXPECT_EQ(Lines(dir.file("bare"), given, &enc), want) << codec;
        // A mark is skipped even when the caller names the encoding; otherwise it would appear in
        // the first line.
        EXPECT_EQ(Lines(dir.file("marked"), given, &enc), want) << codec;
    }
}

TEST(TextFile, LongLinesAndBufferEdges)
{
    TempDir dir;
    std::string p = dir.file("long");
    // The line ends that follow show that the failure comes from the length of the line and not
    // from a missing end.
    kvtest::WriteFile(p, std::string(5000, 'x') + std::string(1000, '\n'));
    cTextFile t;
    ASSERT_TRUE(t.Open(p.c_str(), true, kTextDetect));
    _typebuf<char> line;
    EXPECT_FALSE(t.ReadLine(line));
    EXPECT_TRUE(t.LineTooLong());

    // A line of exactly the maximum, and lines that cross a buffer's end,
    // with a CR LF split across two reads.
    std::string text = std::string(10, 'a') + "\r\n" + std::string(7, 'b') + "\r" + "\n" + std::string(10, 'c');
    kvtest::WriteFile(p, text);
    cTextFile small;
    // The limit counts the characters of a line without its line end: ten a's pass with a limit of
    // 10 although CR LF follows.
    small.SetMaxLineLength(10);
    ASSERT_TRUE(small.Open(p.c_str(), true, kTextBytes));
    std::vector<std::string> got;
    while (small.ReadLine(line))
        got.push_back(Str(line));
    EXPECT_EQ(got, (std::vector<std::string>{std::string(10, 'a'), std::string(7, 'b'), std::string(10, 'c')}));
    // The end of the text is not a long line.
    EXPECT_FALSE(small.LineTooLong());
    // Rewind makes the text readable again after its end was reached.
    ASSERT_TRUE(small.Rewind());
    ASSERT_TRUE(small.ReadLine(line));
    EXPECT_EQ(Str(line), std::string(10, 'a'));
    // The new limit applies to the open file, and the same ten characters are now too long.
    small.SetMaxLineLength(9);
    ASSERT_TRUE(small.Rewind());
    EXPECT_FALSE(small.ReadLine(line));
    EXPECT_TRUE(small.LineTooLong());
}

TEST(TextFile, AttachToAnotherStream)
{
    TempDir dir;
    std::string p = dir.file("a");
    kvtest::WriteFile(p, "\xEF\xBB\xBFone\ntwo");
    cFileIO file;
    ASSERT_TRUE(file.Open(p.c_str(), kFileRead));
    cTextFile t;
    // A failed attach leaves the object without a stream, so ReadLine returns false.
    EXPECT_FALSE(t.Attach(nullptr, kTextDetect));
    _typebuf<char> line;
    EXPECT_FALSE(t.ReadLine(line));
    ASSERT_TRUE(t.Attach(&file, kTextDetect));
    EXPECT_EQ(t.encoding, (u32)kTextUtf8);
    // The mark is three bytes long and is kept out of the first line.
    EXPECT_EQ(t.markLength, 3u);
    ASSERT_TRUE(t.ReadLine(line));
    EXPECT_EQ(Str(line), "one");
    ASSERT_TRUE(t.ReadLine(line));
    EXPECT_EQ(Str(line), "two");
    EXPECT_FALSE(t.ReadLine(line));
    t.Close();
    EXPECT_TRUE(file.IsOpen()); // not owned
    EXPECT_FALSE(t.ReadLine(line));
}

TEST(TextFile, Writing)
{
    TempDir dir;
    std::string p = dir.file("w");
    cTextFile t;
    // The text goes in as UTF-8 and a line end is written as CR LF: 2 bytes of mark, 4 for ab, 4
    // for the line end and 2 for the accented letter make 12.
    ASSERT_TRUE(t.Create(p.c_str(), kTextUtf16LE));
    EXPECT_TRUE(t.WriteText("ab"));
    EXPECT_TRUE(t.WriteLineEnd());
    EXPECT_TRUE(t.Write("\xC3\xA9"));
    // Null is refused, while an empty string succeeds and adds nothing.
    EXPECT_FALSE(t.WriteText(nullptr));
    EXPECT_TRUE(t.WriteText(""));
    t.Close();
    EXPECT_EQ(kvtest::ReadFile(p), std::string("\xFF\xFE"
                                               "a\0b\0\r\0\n\0\xE9\0",
                                               12));

    // Create replaces the earlier contents, so the 12 bytes shrink to 4.
    ASSERT_TRUE(t.Create(p.c_str(), kTextUtf16BE));
    EXPECT_TRUE(t.WriteFormatted("%d", 7));
    t.Close();
    EXPECT_EQ(kvtest::ReadFile(p), std::string("\xFE\xFF\0"
                                               "7",
                                               4));

    ASSERT_TRUE(t.Create(p.c_str(), kTextDetect)); // UTF-8 with its mark
    // The position counts the mark.
    EXPECT_EQ(t.position, 3u);
    // Formatted output is cut at 16383 bytes, and the call still returns true.
    EXPECT_TRUE(t.WriteFormatted("%s", std::string(20000, 'q').c_str()));
    t.Close();
    EXPECT_EQ(kvtest::ReadFile(p), "\xEF\xBB\xBF" + std::string(16383, 'q'));

    // Plain bytes get no mark, so the position after one letter is 1.
    ASSERT_TRUE(t.Create(p.c_str(), kTextBytes));
    EXPECT_TRUE(t.WriteText("x"));
    EXPECT_TRUE(t.SeekToEnd());
    EXPECT_EQ(t.position, 1u);
    t.Close();
    EXPECT_EQ(kvtest::ReadFile(p), "x");
    // An unknown encoding makes Create fail, and with no file open the write, rewind and seek
    // calls below fail too.
    EXPECT_FALSE(t.Create(p.c_str(), 5));
    EXPECT_FALSE(t.WriteText("x"));
    EXPECT_FALSE(t.Rewind());
    EXPECT_FALSE(t.SeekToEnd());
    EXPECT_FALSE(t.Create(dir.file("no/folder").c_str(), kTextUtf8));

    // A file written and read back through the class in every encoding.
    for (u32 enc : {(u32)kTextBytes, (u32)kTextUtf8, (u32)kTextUtf16LE, (u32)kTextUtf16BE}) {
        ASSERT_TRUE(t.Create(p.c_str(), enc));
        ASSERT_TRUE(t.WriteText("\xE2\x82\xAC 1"));
        ASSERT_TRUE(t.WriteLineEnd());
        ASSERT_TRUE(t.WriteText("two"));
        t.Close();
        // Files with a mark are read back through detection, which also checks the mark; the plain
        // one is opened with its encoding given.
        EXPECT_EQ(Lines(p, enc == kTextBytes ? kTextBytes : kTextDetect),
                  (std::vector<std::string>{"\xE2\x82\xAC 1", "two"}))
            << enc;
    }
}

} // namespace
