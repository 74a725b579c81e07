/*
 * Checks how a directory entry becomes a row of the file list: whether it is shown at all, its
 * cell texts, and the keys kept beside them. Entries are built by hand, so no file system is read.
 * The date key is tested apart, by comparing neighbours in a rising list of times.
 */
#include "widgets/views/filechooserow.h"

#include <gtest/gtest.h>

#include <string>

namespace {

sDirEntry Entry(const char* name, u32 kind, u64 size, u8 hidden, sDateTime t)
{
    sDirEntry e;
    e.name.Assign(name);
    e.size = size;
    e.kind = kind;
    e.hidden = hidden;
    e.modified = t;
    return e;
}

} // namespace

TEST(FileChooseRow, CellsAndWhichEntriesGetARow)
{
    const sDateTime t = {2026, 3, 7, 9, 5, 2};
    // An all-zero time stands for no date and must give an empty cell.
    const sDateTime none = {0, 0, 0, 0, 0, 0};
    // Sizes are whole KB rounded down: 1023 bytes give "0 KB" and 5u << 20 gives 5120. The ~0ull
    // case would overflow if 1023 were added first to round up.
    struct Case {
        const char* name;
        u32 kind;
        u64 size;
        u8 hidden;
        sDateTime time;
        const char* pattern;
        bool showHidden;
        bool shown;
        const char* type;
        const char* sizeText;
        const char* dateText;
    } cases[] = {
        {"a.txt", kPathFile, 1023, 0, t, nullptr, false, true, "File", "0 KB", "07.03.2026 09:05:02"},
        {"a.txt", kPathFile, 5u << 20, 0, t, "*.txt;*.md", false, true, "File", "5120 KB", "07.03.2026 09:05:02"},
        {"a.png", kPathFile, 10, 0, t, "*.txt;*.md", false, false, "", "", ""},
        {"docs", kPathFolder, 4096, 0, t, "*.txt", false, true, "File folder", "", "07.03.2026 09:05:02"},
        {"/media/usb/", kDirEntryPlace, 0, 0, none, "*.txt", false, true, "File folder", "", ""},
        {".rc", kPathFile, 2048, 1, t, nullptr, false, false, "", "", ""},
        {".rc", kPathFile, 2048, 1, t, nullptr, true, true, "File", "2 KB", "07.03.2026 09:05:02"},
        {"big", kPathFile, ~0ull, 0, t, nullptr, false, true, "File", "18014398509481983 KB", "07.03.2026 09:05:02"},
        {"pipe", kPathOther, 0, 0, t, nullptr, false, false, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.pattern ? std::string(" ") + c.pattern : ""));
        sDirEntry e = Entry(c.name, c.kind, c.size, c.hidden, c.time);
        sFileChooseRow row;
        ASSERT_EQ(DescribeFileChooseEntry(e, c.pattern, c.showHidden, row), c.shown);
        if (!c.shown)
            continue;
        EXPECT_STREQ(row.typeText, c.type);
        EXPECT_STREQ(row.sizeText, c.sizeText);
        EXPECT_STREQ(row.dateText, c.dateText);
        bool file = c.kind == kPathFile;
        EXPECT_EQ(row.typeKey, file ? 2u : 1u);
        EXPECT_EQ(row.iconId, file ? kFileChooseIconFile : kFileChooseIconFolder);
        // The key keeps the exact bytes even where the cell is empty, as for the folder with 4096.
        EXPECT_EQ(row.sizeKey, c.size);
        EXPECT_EQ(row.grey, c.hidden);
    }
}

TEST(FileChooseRow, DateKeyOrdersByEachField)
{
    // Each step raises one field while the lower ones are equal or fall back, so a field packed in
    // the wrong order breaks a comparison.
    const sDateTime later[] = {
        {2025, 12, 31, 23, 59, 59}, {2026, 1, 1, 0, 0, 0}, {2026, 1, 1, 0, 0, 1}, {2026, 1, 1, 0, 1, 0},
        {2026, 1, 1, 1, 0, 0},      {2026, 1, 2, 0, 0, 0}, {2026, 2, 1, 0, 0, 0}, {2027, 1, 1, 0, 0, 0},
    };
    // Year, month and day sit above bit 32; midnight leaves the low 32 bits zero.
    EXPECT_EQ(FileChooseDateKey(later[1]), 2026ull << 48 | 1ull << 40 | 1ull << 32);
    for (size_t i = 1; i < sizeof later / sizeof later[0]; ++i)
        EXPECT_LT(FileChooseDateKey(later[i - 1]), FileChooseDateKey(later[i])) << i;
}
