// The application's language packs: their table, their texts, and the
// language start-up switches to.
#include "app/applang.h"
#include "gui/lang/stringtable.h"
#include "gui/fonts/uifonts.h"
#include "gui/lang/uxallang.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Reads from the process-wide store, so it shows what the last language switch left there. A
// missing table or string gives "<absent>", which makes a comparison fail instead of building a
// std::string from null.
std::string UIText(const char* table, int index)
{
    const sStringArray* t = GetUIStringStore().FindTable(table);
    const char* s = t ? t->Get(index) : nullptr;
    return s ? s : "<absent>";
}

// Loads each pack straight from its container into a local store, without registering a provider,
// so this test leaves the process-wide language alone and can run in the test process itself.
TEST(AppLanguage, PacksInTableOrderWithEveryTable)
{
    // Row i of the table must have the id at position i. The order is not ascending, for example
    // row 2 has id 6 and row 4 has id 3, and id 1 is absent, which is why the twelve ids reach up
    // to 12.
    const u32 order[] = {0, 2, 6, 4, 3, 8, 9, 10, 11, 5, 7, 12};
    // Fatal on purpose: the loop below indexes Rows() and order up to 11, so a shorter table must
    // stop the test before it is read past its end.
    ASSERT_EQ(cRIVIVLang::RowCount(), 12u);
    for (u32 i = 0; i < 12; ++i) {
        const sLangPackEntry& row = cRIVIVLang::Rows()[i];
        EXPECT_EQ(row.id, order[i]);
        // A new store for each pack, so a table left over from the previous language can't hide
        // one that this pack lacks.
        sStringStore store;
        // A failed load ends the test, as the checks that follow would only read an unfilled
        // store. The streamed id tells which pack it was.
        ASSERT_TRUE(LoadLangContainer(row.container, (u32)row.size, &store)) << row.id;
        // The container's code is the one the toolkit's pack of the
        // language carries.
        sStringStore toolkit;
        // The toolkit's pack is looked up by id and not by position, so the two tables may list
        // their languages in different orders.
        ASSERT_TRUE(LoadLangContainer(GetLangPackData(row.id, cUXALLang::Rows(), cUXALLang::RowCount()),
                                      (u32)GetLangPackSize(row.id, cUXALLang::Rows(), cUXALLang::RowCount()),
                                      &toolkit));
        // Compares the characters of the two codes, not their addresses, which differ because each
        // store was loaded on its own.
        EXPECT_STREQ(store.code, toolkit.code) << row.id;
        // The number of strings each table must have in each language. They add up to 142 strings
        // for a pack, or 1704 over the twelve packs. A string added to a table has to be added to
        // all packs and counted here.
        for (const auto& [table, count] : std::vector<std::pair<const char*, int>>{{"zudo::fin", 15},
                                                                                   {"zudo::fsel", 14},
                                                                                   {"zudo::iini", 13},
                                                                                   {"zudo::instp", 7},
                                                                                   {"zudo::instw", 27},
                                                                                   {"zudo::langs", 5},
                                                                                   {"zudo::rem", 7},
                                                                                   {"zudo::resp", 2},
                                                                                   {"zudo::softm", 20},
                                                                                   {"zudo::unin", 12},
                                                                                   {"zudo::updi", 17},
                                                                                   {"zudo::updr", 3}}) {
            const sStringArray* t = store.FindTable(table);
            // Must be fatal, because the next lines read through t.
            ASSERT_NE(t, nullptr) << row.id << " " << table;
            // An exact match, so a pack with surplus strings fails just like one with too few;
            // either would mean that the languages no longer agree on what an index stands for.
            EXPECT_EQ(t->count, count) << row.id << " " << table;
            // Null and the empty string both count as missing. The text itself is not compared
            // here, so a string left in another language would pass.
            for (int k = 0; k < count; ++k)
                EXPECT_TRUE(t->Get(k) && *t->Get(k)) << row.id << " " << table << " " << k;
        }
    }
    // The English texts exactly.
    sStringStore english;
    // Row 0 is English: the loop above has checked that its id is 0, the language start-up falls
    // back to.
    ASSERT_TRUE(LoadLangContainer(cRIVIVLang::Rows()[0].container, (u32)cRIVIVLang::Rows()[0].size, &english));
    // The position in each list is the string's index in the table, and strings are fetched by
    // that index, so the order matters as much as the wording. Placeholders such as %s and %lldMB
    // and the line breaks are part of the expected text. Neighbouring literals without a comma
    // between them form one string: a comma added there by mistake would shift all later indexes
    // by one.
    const std::vector<std::pair<std::string, std::vector<std::string>>> want = {
        {"zudo::fin",
         {"Installation completed successfully.", "Installation completed with an error:",
          "There is an object in the target folder that prevents software installation. Clean up the target folder or choose a different location and try again.",
          "Temporary file cannot be removed in the target location. Check target location permissions or choose a different location and try again.",
          "File cannot be extracted from the package. Re-download the package from a web site or contact the package supplier to report this issue.",
          "File cannot be created in the target location. Check target location permissions or choose a different location and try again.",
          "File cannot be read from the package. Re-download the package from a web site or contact the package supplier to report this issue.",
          "File cannot be written to the target location. Check the free space requirements and quota of the target location or choose a different location and try again.",
          "Backup of existing file failed. Check target location permissions, free space requirements and quota or choose a different location and try again.",
          "Unable to install the new file. Check target location permissions, free space requirements and quota or choose a different location and try again.",
          "File from the package is about to be installed to an incorrect path. Try choosing a different target location and try again.",
          "Installation was aborted.",
          "The software was installed successfully, however, the package configuration cannot be saved. Some functions (such as automated software uninstallation) will not be available.",
          "Application can now be started using an application launcher from the installation folder or via menu shortcuts.\nPress \"Close\" to exit this installer."}},
        {"zudo::fsel",
         {"Browse...", "Select a folder for installation", "%s will be installed to the following location:",
          "This will take %s of disk space", "below 1MB", "approximately %lldMB",
          "To choose a different location, press \"Browse...\" and select a folder. The software will be installed to the selected folder, not a subfolder.\n\nPress \"Next\" to continue installation.",
          "The specified path is invalid!\nUnable to create a file at %s",
          "The software will not replace the existing file.\nThe specified path contains a file %s from a different package.",
          "The specified path contains an object that can not be replaced with the file.\nThe file path is: %s",
          "There is no access to write a file!\nThe file path is: %s",
          "There is already a file that can not be read.\nThe file path is: %s",
          "Unable to get information about free space at the selected location.",
          "The specified location does not contain enough free writable space.\nPlease, check if the file system is writable and there is enough free storage space available for this package."}},
        {"zudo::iini",
         {"Software manager", "Loading package configuration...",
          "The path specified for software installation package is invalid!\nThe configuration specifies an invalid path for this software installer package. It is recommended to re-download this package from the Publisher's web site.\nThis installation will exit now.",
          "Failure in loading installation scenario from the installation package!\nThe installation package appears to be damaged. It is recommended to re-download this package from Publisher's web site.\nThis installation will exit now.",
          "Newer software version has already been installed.\nIf you want to roll back to this version, remove the installed software version first.\nThis installation will exit now.",
          "Damaged software installation detected!\nThe package appears to be installed, but cannot be found at its location. Uninstall the software before running this installer.\nThis installation will exit now.",
          "Damaged installed software configuration detected!\nYou have to remove this package before continuing this installation.",
          "Unable to open existing file for \"reading\".\nThe file path is: %s\nPlease, verify file permissions or restart this installer with elevated privileges.",
          "No rights to write to the file.\nThe file path is: %s\nPlease, verify file permissions or restart this installer with elevated privileges.",
          "There is a special object that conflicts with the file you are attempting to install.\nThe file path is: %s\nPlease, remove the conflicting object or install/re-install the software to a different location.",
          "This installation conflicts with a file that does not belong to this package.\nThe file path is: %s\nPlease, remove the conflicting object or install/re-install the software to a different location.",
          "There is a problem with the file installation path.\nThe requested file path is: %s\nPlease, check if the referenced medium is ready. In addition, you may choose installing the software to a different location.",
          "No update is required.\nInstalled files already have the same version and updating this package is unnecessary."}},
        {"zudo::instp",
         {"Preparing target location...", "Unpacking %s...", "Making backup of existing files...",
          "Applying new package...", "Removing temporary items...", "Software Packages management",
          "The kavrin project"}},
        {"zudo::instw",
         {"%s software installer",
          "Next",
          "Introduction",
          "Important notes",
          "License",
          "Select location",
          "Install",
          "Finish",
          "Welcome to the Software Installer!",
          "Important information",
          "End User License Agreement",
          "Select a target location for the software",
          "Software is installing, please, wait...",
          "Finished",
          "Close",
          "Are you sure you want to close this Software Installer?",
          "I have read and understood the information above",
          "I have read and accept the End User License Agreement above",
          "Deprecated packages",
          "Removal of deprecated software packages",
          "Are you sure you want to keep these packages?\nAll selected packages will NOT be removed and this may cause compatibility issues.",
          "Some packages are not selected for removal, are you sure?\nDeselected packages will NOT be removed and this may cause compatibility issues.",
          "Do you want to continue with partial removal?\nSome packages failed to be removed successfully.",
          "All deprecated packages are already uninstalled",
          "Are you sure you want to abort installation?",
          "Failed to update the existing file!\nThe file is used by another process or you don't have permissions to update this file.\nThe file name is: %s\nYou may close the application that uses this file or adjust file permissions and try again.\n\nDo you want to try again now?"}},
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
         {"kavrin",
          "Installed Packages",
          "Name",
          "Installed",
          "Version",
          "Update",
          "Uninstall",
          "version %s",
          "installed %s",
          "Visit publisher web site",
          "Request support",
          "Software and updates information",
          "Refresh",
          "No software packages installed",
          "Select a package for more information about it",
          "Checking for installed software packages...",
          "Update available",
          "Remove Software Manager",
          "Administrator rights are required for this action.\nNo tool to ask for them was found (gksudo, kdesudo or "
          "sudo).",
          "The action with administrator rights was canceled or did not succeed."}},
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
    // Runs over the listed texts and not over the table's count. "zudo::fin" lists 14 texts for a
    // count of 15, so its index 14 is covered only by the check for non-empty strings above.
    // FindTable can be followed without a test, because the loop over the packs has already
    // required these tables in row 0.
    for (const auto& [table, texts] : want)
        for (size_t k = 0; k < texts.size(); ++k)
            EXPECT_EQ(english.FindTable(table.c_str())->Get((i64)k), texts[k]);
}

// Start-up takes the stored language when the packs offer it, else
// English; nothing is offered before the packs are registered. Each case
// runs in a process of its own, since the providers are process-wide.
TEST(AppLanguage, StoredLanguageOrEnglish)
{
    // The statement runs in a child process, where a failed expectation would not reach the
    // parent, so all conditions are folded into the exit code: 0 if they all hold, else 1. The
    // empty pattern accepts whatever is written to stderr. Registering twice checks that a
    // repeated call does no harm. Ids 0 and 12 are the ends of the offered range; 1 is the gap
    // inside it and 13 lies just past it.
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
    // One start-up situation and what must come of it.
    struct Case {
        // Wider than a language id, so that negative values and values beyond 16 bits can be
        // passed as they might be stored.
        long long stored;
        // False means that no setting was found; the stored value must then be ignored, even if it
        // would be a valid id.
        bool present;
        // Expected both as the return value and as the language in force afterwards.
        u32 language;
        // Shows that the texts have really switched and not just the language number.
        const char* caption; // string 0 of "zudo::resp"
    };
    // The first three rows are offered ids and must be taken as they are. The others must end in
    // English, each for its own reason: the gap at 1, one past the highest id, a negative number,
    // a number too large, and a valid id that is marked as not present. 0x10002 is 65538; a
    // conversion to 16 bits before the check would make it 2 and select the wrong language.
    const Case cases[] = {
        {2, true, 2, "Software-Manager"},          {5, true, 5, "Gestionnaire de logiciels"},
        {12, true, 12, "Menedżer oprogramowania"}, {1, true, 0, "Software manager"}, // an unassigned id
        {13, true, 0, "Software manager"},         {-1, true, 0, "Software manager"},
        {0x10002, true, 0, "Software manager"}, // 2 in its low 16 bits only
        {2, false, 0, "Software manager"},
    };
    // Each case gets a process of its own, so a language set by one can't make the next pass. This
    // matters most for the English cases, which expect the same result one after the other.
    for (const Case& c : cases) {
        // Three things have to agree: the returned id, the language in force and a text read from
        // the store. The exit code says only that one of them was wrong, so the stored value is
        // streamed to name the case.
        EXPECT_EXIT(
            {
                RegisterAppLanguagePack();
                u32 got = ApplyStoredAppLanguage(c.stored, c.present);
                exit(got == c.language && GetLanguage() == c.language && UIText("zudo::resp", 0) == c.caption ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << c.stored;
    }
    // Without choosing fonts the language and texts switch but the
    // interface family stays as it was.
    EXPECT_EXIT(
        {
            RegisterAppLanguagePack();
            SetDefaultFontFamily("Probe Family");
            u32 got = ApplyStoredAppLanguage(3, true, false);
            exit(got == 3 && GetLanguage() == 3 && UIText("zudo::resp", 0) != "Software manager" &&
                         std::string(GetDefaultFontFamily()) == "Probe Family"
                     ? 0
                     : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
