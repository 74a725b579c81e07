// Path forms of the install road: what counts as a normal absolute path,
// its normal form, and what lies inside a folder; the walks that keep
// their folders open for a job.
#include "app/safefiles.h"
#include "base/fileio.h"

#include <gtest/gtest.h>

#include <string>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(SafeFiles, PathForms)
{
    struct Case {
        const char* path;
        bool normal;
        const char* normalised; // null: refused
    } cases[] = {
        {"/usr/lib/demo", true, "/usr/lib/demo"},
        {"/usr//lib/./demo/", false, "/usr/lib/demo"},
        {"/usr/lib/../etc", false, nullptr},
        {"/usr/lib/..x", true, "/usr/lib/..x"},
        {"relative/path", false, nullptr},
        {"", false, nullptr},
        {"/", false, nullptr},
        {"//", false, nullptr},
        {"/a/.", false, "/a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(IsNormalisedAbsolute(c.path), c.normal);
        _guardchar<char> out;
        EXPECT_EQ(NormaliseAbsolute(c.path, out), c.normalised != nullptr);
        if (c.normalised) {
            EXPECT_STREQ(out.Get(), c.normalised);
        }
    }
    EXPECT_TRUE(IsInsideFolder("/opt/demo/bin/tool", "/opt/demo"));
    EXPECT_FALSE(IsInsideFolder("/opt/demo", "/opt/demo"));
    EXPECT_FALSE(IsInsideFolder("/opt/demo2/tool", "/opt/demo"));
    EXPECT_FALSE(IsInsideFolder("/opt/demo/../etc/passwd", "/opt/demo"));
    EXPECT_FALSE(IsInsideFolder("/opt/demo//tool", "/opt/demo"));
}

// A private folder, removed with what is in it.
struct TempFolder {
    std::string path;
    TempFolder()
    {
        char name[] = "/tmp/kv-safefiles-XXXXXX";
        path = mkdtemp(name) ? name : "";
    }
    ~TempFolder()
    {
        if (!path.empty())
            (void)system(("rm -rf '" + path + "'").c_str());
    }
};

bool MakeFile(const std::string& path, const std::string& text, bool deferSync)
{
    cSafeNewFile file;
    return file.Create((path + ".tmp").c_str(), true) == cSafeNewFile::kCreated &&
           file.Write(text.data(), (u32)text.size()) == text.size() && file.Commit(0644, deferSync) &&
           file.RenameTo(path.c_str());
}

// Many files in few folders: the walks open each folder once, and the
// deferred syncs become one per file system, made when asked.
TEST(SafeFiles, ScopeWalksEachFolderOnceAndSyncsOnce)
{
    TempFolder t;
    ASSERT_FALSE(t.path.empty());
    const std::string base = t.path + "/a/b/c/d";
    const int kFolders = 20, kFiles = 100;
    cFolderWalkScope scope;
    ASSERT_EQ(GetFolderWalkScope(), &scope);
    for (int d = 0; d < kFolders; ++d) {
        for (int f = 0; f < kFiles; ++f) {
            const std::string path = base + "/d" + std::to_string(d) + "/f" + std::to_string(f);
            ASSERT_EQ(GetPathTypeNoFollow(path.c_str()), (u32)kPathMissing);
            ASSERT_TRUE(MakeFile(path, "file " + std::to_string(f), true)) << path;
            ASSERT_EQ(GetPathTypeNoFollow(path.c_str()), (u32)kPathFile);
        }
    }
    // The components to the private folder, the four below it and the
    // twenty folders: each opened once (or twice: once found missing, then
    // made), not once per file.
    int depth = 0;
    for (char c : t.path)
        depth += c == '/';
    EXPECT_LE(scope.componentsOpened, (u64)(2 * (depth + 4 + kFolders)));
    EXPECT_EQ(scope.syncsMade, 0u);
    EXPECT_TRUE(scope.SyncCommitted());
    EXPECT_EQ(scope.syncsMade, 1u);
    struct stat st;
    ASSERT_EQ(lstat((base + "/d7/f42").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_size, 7);
}

// A kept folder saves the walk to it, never the check of what lies below:
// a link made there later is still in the way; a folder renamed or made
// through these functions is seen as it is now.
TEST(SafeFiles, ScopeKeepsTheChecksBelowAndForgetsWhatChanged)
{
    TempFolder t;
    ASSERT_FALSE(t.path.empty());
    TempFolder elsewhere;
    cFolderWalkScope scope;
    const std::string kept = t.path + "/kept";
    ASSERT_TRUE(MakeFile(kept + "/one", "1", false));
    ASSERT_EQ(symlink(elsewhere.path.c_str(), (kept + "/link").c_str()), 0);
    EXPECT_EQ(GetPathTypeNoFollow((kept + "/link/x").c_str()), (u32)kPathOther);
    cSafeNewFile file;
    EXPECT_EQ(file.Create((kept + "/link/x").c_str(), true), (int)cSafeNewFile::kFolderInTheWay);
    EXPECT_EQ(file.Create((kept + "/one/x").c_str(), true), (int)cSafeNewFile::kFolderInTheWay);
    EXPECT_EQ(GetPathTypeNoFollow((elsewhere.path + "/x").c_str()), (u32)kPathMissing);

    // Renamed: the old name is missing, the new one holds the files.
    ASSERT_TRUE(MakeFile(kept + "/sub/two", "2", false));
    ASSERT_TRUE(RenameNoFollow((kept + "/sub").c_str(), (kept + "/moved").c_str()));
    EXPECT_EQ(GetPathTypeNoFollow((kept + "/sub/two").c_str()), (u32)kPathMissing);
    EXPECT_EQ(GetPathTypeNoFollow((kept + "/moved/two").c_str()), (u32)kPathFile);
    // Found missing, then made: there.
    EXPECT_EQ(GetPathTypeNoFollow((kept + "/new/deep/three").c_str()), (u32)kPathMissing);
    ASSERT_TRUE(MakeFile(kept + "/new/deep/three", "3", false));
    EXPECT_EQ(GetPathTypeNoFollow((kept + "/new/deep/three").c_str()), (u32)kPathFile);
    // Removed: a file made again under the name makes the folder anew.
    ASSERT_TRUE(DeleteRegularNoFollow((kept + "/moved/two").c_str()));
    ASSERT_TRUE(RemoveFolderNoFollow((kept + "/moved").c_str()));
    EXPECT_EQ(GetPathTypeNoFollow((kept + "/moved").c_str()), (u32)kPathMissing);
    ASSERT_TRUE(MakeFile(kept + "/moved/again", "4", false));
    EXPECT_EQ(GetPathTypeNoFollow((kept + "/moved/again").c_str()), (u32)kPathFile);

    // Asked again and again, a kept folder with entries is never taken for
    // empty (each look reads from its first entry), and emptied it is.
    const std::string full = t.path + "/full";
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(MakeFile(full + "/entry-with-a-long-name-" + std::to_string(i), "x", false));
    for (int i = 0; i < 40; ++i) {
        EXPECT_FALSE(IsFolderEmptyNoFollow(full.c_str())) << i;
        ASSERT_TRUE(DeleteRegularNoFollow((full + "/entry-with-a-long-name-" + std::to_string(i)).c_str()));
    }
    EXPECT_TRUE(IsFolderEmptyNoFollow(full.c_str()));
    EXPECT_TRUE(RemoveFolderNoFollow(full.c_str()));
}

} // namespace
