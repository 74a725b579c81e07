/*
 * Checks two name rules with tables of cases: adding a filter's extension to a path, and refusing
 * a new folder's name that is not one plain path component. Both tables include a null input,
 * which has to give a defined answer.
 */
#include "widgets/views/filechoosenames.h"

#include <gtest/gtest.h>

#include <string>

TEST(FileChooseNames, FilterExtension)
{
    struct Case {
        const char* name;
        const char* ext;
        const char* out;
    } cases[] = {
        {"report", "txt", "report.txt"},
        {"report.txt", "txt", "report.txt"},
        {"report.TXT", "txt", "report.TXT.txt"},       // exact comparison
        {"report.txt.gz", "txt", "report.txt.gz.txt"}, // only the last "." counts
        {"report.", "txt", "report..txt"},
        {"/tmp/a.d/report", "txt", "/tmp/a.d/report.txt"},
        {"/tmp/a.d/report.txt", "txt", "/tmp/a.d/report.txt"},
        {"report", nullptr, "report"},
        {"report", "", "report"},
    };
    for (const Case& c : cases) {
        // The null case needs its own text here, because adding a null char pointer to a
        // std::string is undefined.
        SCOPED_TRACE(std::string(c.name) + " + " + (c.ext ? c.ext : "(null)"));
        _guardchar<char> out;
        ASSERT_TRUE(AddFilterExtension(c.name, c.ext, out));
        EXPECT_STREQ(out.Get(), c.out);
    }

    // The name may be the output's own text, and a long path is not cut.
    std::string longName(5000, 'n');
    _guardchar<char> name(longName.c_str());
    ASSERT_TRUE(AddFilterExtension(name.Get(), "txt", name));
    EXPECT_EQ(std::string(name.Get()), longName + ".txt");
    _guardchar<char> out;
    // A null name fails, while a null or empty extension, as in the table, succeeds and leaves the
    // name unchanged.
    EXPECT_FALSE(AddFilterExtension(nullptr, "txt", out));
}

TEST(FileChooseNames, NewFolderNameStaysInTheListedFolder)
{
    // Only "." and ".." are refused among the dotted names; "..." is an ordinary one. A slash
    // refuses the name wherever it stands.
    struct Case {
        const char* name;
        bool allowed;
    } cases[] = {
        {"photos", true}, {".config", true}, {"...", true},   {"a b", true},   {"", false},   {".", false},
        {"..", false},    {"a/b", false},    {"/etc", false}, {"../x", false}, {"x/", false}, {nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        EXPECT_EQ(IsNewFolderNameAllowed(c.name), c.allowed);
    }
}
