// The application's language packs: their table, their texts, and the
// language start-up switches to.
#include "app/applang.h"
#include "gui/lang/stringtable.h"
#include "gui/lang/uxallang.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string UIText(const char* table, int index)
{
    const sStringArray* t = GetUIStringStore().FindTable(table);
    const char* s = t ? t->Get(index) : nullptr;
    return s ? s : "<absent>";
}

TEST(AppLanguage, PacksInTableOrderWithEveryTable)
{
    const u32 order[] = {0, 2, 6, 4, 3, 8, 9, 10, 11, 5, 7, 12};
    ASSERT_EQ(cRIVIVLang::RowCount(), 12u);
    for (u32 i = 0; i < 12; ++i) {
        const sLangPackEntry& row = cRIVIVLang::Rows()[i];
        EXPECT_EQ(row.id, order[i]);
        sStringStore store;
        ASSERT_TRUE(LoadLangContainer(row.container, (u32)row.size, &store)) << row.id;
        // The container's code is the one the toolkit's pack of the
        // language carries.
        sStringStore toolkit;
        ASSERT_TRUE(LoadLangContainer(GetLangPackData(row.id, cUXALLang::Rows(), cUXALLang::RowCount()),
                                      (u32)GetLangPackSize(row.id, cUXALLang::Rows(), cUXALLang::RowCount()),
                                      &toolkit));
        EXPECT_STREQ(store.code, toolkit.code) << row.id;
        for (const auto& [table, count] : std::vector<std::pair<const char*, int>>{
                 {"zudo::langs", 5}, {"zudo::rem", 7}, {"zudo::resp", 2}, {"zudo::softm", 18},
                 {"zudo::unin", 12}, {"zudo::updi", 16}, {"zudo::updr", 3}}) {
            const sStringArray* t = store.FindTable(table);
            ASSERT_NE(t, nullptr) << row.id << " " << table;
            EXPECT_EQ(t->count, count) << row.id << " " << table;
            for (int k = 0; k < count; ++k)
                EXPECT_TRUE(t->Get(k) && *t->Get(k)) << row.id << " " << table << " " << k;
        }
    }
    // The English texts exactly.
    sStringStore english;
    ASSERT_TRUE(LoadLangContainer(cRIVIVLang::Rows()[0].container, (u32)cRIVIVLang::Rows()[0].size, &english));
    const std::vector<std::pair<std::string, std::vector<std::string>>> want = {
        {"zudo::langs",
         {"Select setup language", "Select the language that will be used during the installation", "Start",
          "Are you sure, you want to cancel installation?", "Other languages"}},
        {"zudo::resp", {"Software manager", "Waiting for response..."}},
        {"zudo::rem",
         {"Software manager", "Removing Software manager...", "Are you sure you want to remove Software Manager?",
          "Software manager was removed successfully.",
          "Software manager cannot be removed!\nThere are software packages installed with the Software manager. "
          "Remove these packages before removal of Software manager.",
          "Software manager cannot be removed!\nInvalid file system object appears at the installation location of "
          "the Software manager.",
          "The Software manager is removed now.\nIt is now safe to delete any Software manager files that may still "
          "remain on the disk."}},
        {"zudo::softm",
         {"kavrin", "Installed Packages", "Name", "Installed", "Version", "Update", "Uninstall", "version %s",
          "installed %s", "Visit publisher web site", "Request support", "Software and updates information", "Refresh",
          "No software packages installed", "Select a package for more information about it",
          "Checking for installed software packages...", "Update available", "Remove Software Manager"}},
        {"zudo::unin",
         {"Software manager", "Processing software uninstallation...",
          "The package is not installed properly: do you want to remove system registration information about it?\n"
          "There is no information about this package in the software manager database and no proper registration in "
          "the operating system.",
          "Are you sure you want to remove this package?",
          "Failed to delete the existing file!\nThe file is used by another process or you don't have permissions to "
          "delete this file.\nThe file name is: %s\nYou may close the application that uses this file or adjust file "
          "permissions and try again.\n\nDo you want to try again now?",
          "The package was successfully uninstalled.", "Internal error in Software manager occurred.",
          "The specified package is not installed.", "External uninstaller cannot be started.",
          "External uninstaller was not finished successfully.",
          "The package is de-registered. It's now safe to delete the remaining package files (if there are any).",
          "Uninstallation procedure was canceled."}},
        {"zudo::updi",
         {"Software Package Update", "New version of %s is available", "What is new in version %s release:", "Install",
          "Not now", "Save update file as...", "All files", "Unable to create the target file!",
          "Do you want to retry downloading this file?\nFile was not downloaded successfully.",
          "For some reasons the software is unable to start update installation.\nIt's recommended to install the "
          "software manually using a software installer from the web site.",
          "Open software web site", "Download installer using web browser",
          "Do you want to overwrite the existing file?", "Downloading file...",
          "Server of Updates returned an error.\nPlease, try downloading this utdate later.",
          "Unable to write data to the file!\nPlease, check if the target location has enough free storage space."}},
        {"zudo::updr",
         {"Specified invalid Software Package ID!", "Unable to get update information from the Update Server!",
          "Update for this software is not required."}},
    };
    for (const auto& [table, texts] : want)
        for (size_t k = 0; k < texts.size(); ++k)
            EXPECT_EQ(english.FindTable(table.c_str())->Get((i64)k), texts[k]);
}

// Start-up takes the stored language when the packs offer it, else
// English; nothing is offered before the packs are registered. Each case
// runs in a process of its own, since the providers are process-wide.
TEST(AppLanguage, StoredLanguageOrEnglish)
{
    EXPECT_EXIT(
        {
            bool before = IsAppLanguageOffered(0);
            RegisterAppLanguagePack();
            RegisterAppLanguagePack();
            exit(!before && IsAppLanguageOffered(0) && IsAppLanguageOffered(12) && !IsAppLanguageOffered(1) &&
                         !IsAppLanguageOffered(13) && GetLangProvider(1) == nullptr && GetAppDefaultLanguage() == 0
                     ? 0
                     : 1);
        },
        ::testing::ExitedWithCode(0), "");
    struct Case {
        long long stored;
        bool present;
        u32 language;
        const char* caption; // string 0 of "zudo::resp"
    };
    const Case cases[] = {
        {2, true, 2, "Software-Manager"},
        {5, true, 5, "Gestionnaire de logiciels"},
        {12, true, 12, "Menedżer oprogramowania"},
        {1, true, 0, "Software manager"}, // an unassigned id
        {13, true, 0, "Software manager"},
        {-1, true, 0, "Software manager"},
        {0x10002, true, 0, "Software manager"}, // 2 in its low 16 bits only
        {2, false, 0, "Software manager"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                RegisterAppLanguagePack();
                u32 got = ApplyStoredAppLanguage(c.stored, c.present);
                exit(got == c.language && GetLanguage() == c.language && UIText("zudo::resp", 0) == c.caption ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << c.stored;
    }
}

} // namespace
