// Build scenarios: every result code with its line, the value forms, the
// sources gathered into blobs, and what a parsed scenario writes and
// reads back.
#include "package/scenario.h"
#include "pkgtest.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What one parse answered. The line counts from 0, while the printed messages count from 1, and -1
// means that the failure was found at the end of the scenario and belongs to no line.
struct Parsed {
    i32 rc;
    i32 line;
};

// Gives each test a fresh folder of sources and one package. Parse fills both the package and the
// report, and Words and Str then look at the result of the latest Parse.
class Scenario : public ::testing::Test {
protected:
    kvtest::TempDir dir;
    // Shared by all parses of one test. The tables rely on each parse starting from an empty
    // package: in ResultCodes a text without a codename must give kScnNoCodename although an
    // earlier one set it.
    sSoftPackage pkg;

    void SetUp() override
    {
        // The tree covers the kinds of source the tests install: a folder with a file at its top
        // and one a level down, a larger file, an empty file and an empty folder.
        mkdir(dir.file("src").c_str(), 0755);
        mkdir(dir.file("src/a").c_str(), 0755);
        kvtest::WriteFile(dir.file("src/a/b.txt"), "bee\n");
        kvtest::WriteFile(dir.file("src/top.txt"), "top\n");
        kvtest::WriteFile(dir.file("one.bin"), std::string(5000, 'o'));
        kvtest::WriteFile(dir.file("empty"), "");
        mkdir(dir.file("nothing").c_str(), 0755);
    }

    // Parses the text with $D standing for the temporary folder.
    Parsed Parse(std::string text)
    {
        // Each round replaces one "$D", and the loop ends because the folder's own path does not
        // contain that text.
        for (size_t at; (at = text.find("$D")) != std::string::npos;)
            text.replace(at, 2, dir.path());
        kvtest::WriteFile(dir.file("s.scn"), text);
        Parsed p;
        p.line = 0;
        // The report is passed along so that Words can format it later. The line starts at 0, so a
        // parse that leaves it alone shows 0 and not the value of an earlier case.
        p.rc = ParseScenario(pkg, dir.file("s.scn").c_str(), p.line, &report);
        return p;
    }

    // The words make prints after its error line, with the folder as $D.
    std::string Words()
    {
        // Turning the folder's path back into "$D" makes the messages the same on each run, so the
        // tables can hold them as fixed text.
        _guardchar<char> out;
        FormatScenarioReport(dir.file("s.scn").c_str(), report, out);
        std::string w = out.Get() ? out.Get() : "";
        for (size_t at; (at = w.find(dir.path())) != std::string::npos;)
            w.replace(at, dir.path().size(), "$D");
        return w;
    }

    // Filled by Parse, and read by Words and by the warnings test. It describes only the latest
    // parse.
    sScenarioReport report;

    // A negative language looks in the default strings. A missing map and a missing key give
    // different marker texts, so a failed comparison shows which of them was absent; a null value
    // reads as empty.
    std::string Str(const char* key, i32 language = -1)
    {
        tPkgStringMap* m = language < 0 ? &pkg.defaultStrings : pkg.GetLanguageMap(language, false);
        if (!m)
            return "(no map)";
        _guardchar<char>* v = m->Find(cPackedKey(key));
        return v ? (v->Get() ? v->Get() : "") : "(none)";
    }
};

const char* kHead = "[General]\nlangs = ENG DEU\n[Software]\ncodename = \"demo\"\n";

// Runs one small scenario for each way to fail and checks the code, the line and the general form
// of the message. The exact wording is left to the tests that follow.
TEST_F(Scenario, ResultCodes)
{
    const std::string h = kHead;
    // Small differences decide the code. With no language declared, $nokey as the icon's folder is
    // not refused at its line and the parse ends with kScnNoLanguage at -1; after kHead the same
    // line gives kScnBadLocation at 4. A string lacking FRA still ends with kScnNoLicence, because
    // the licence is checked before the strings. Text after a quoted major version is accepted,
    // but text after "*" is malformed.
    struct {
        std::string text;
        i32 rc;
        i32 line;
    } cases[] = {
        {"[General]\nlangs = ENG\n[Software]\ncodename = \"c\"\nname = \"n\"\n", kScnNoLicence, -1},
        {"[Software]\neula = \"$D/index\"\n", kScnLicenceFailed, 1},
        {"[General] \t # comment\nlangs = ENG\n", kScnNoCodename, -1},
        {"[General] x\n", kScnTextAfterHeader, 0},
        {"\n# c\n[general]\n", kScnUnknownSection, 2},
        {"langs = ENG\n", kScnLineBeforeSection, 0},
        {"[General]\nlanguages = ENG\n", kScnUnknownKey, 1},
        {"[General]\nlangs ENG\n", kScnMalformedLine, 1},
        {"[General]\nlangs =  # none\n", kScnNoLanguage, 1},
        {"[General]\nlangs = eng\n", kScnBadLanguageCode, 1},
        {"[General]\nlangs = ENGDE\n", kScnBadLanguageCode, 1},
        {"[Software]\nwebsite = \"x\"\n", kScnUnknownKey, 1},
        {"[Software]\nnames = \"x\"\n", kScnMalformedLine, 1},
        {"[Software]\nname = x\n", kScnBadQuotedText, 1},
        {"[Software]\nname = \"x\" y\n", kScnBadQuotedText, 1},
        {"[Software]\nname = \"x\\\"\n", kScnBadQuotedText, 1},
        {"[Software]\nversion = \"7\"\n", kScnBadVersion, 1},
        {"[Software]\nwelcome = \"w\"\n", kScnWelcomeFailed, 1},
        {"[Software]\nreadme = \"r\", maybe\n", kScnBadQuotedText, 1},
        {"[Software]\nreadme = \"r\", yes\n", kScnReadmeFailed, 1},
        {"[Software]\nicon = $nokey \"i\"\n", kScnNoLanguage, -1},
        {h + "icon = $nokey \"i\"\n", kScnBadLocation, 4},
        {h + "icon = $pgm \"i\" x\n", kScnMalformedLine, 4},
        {h + "icon = $pgm\n", kScnBadLocation, 4},
        {h + "codename = \"has space\"\n", kScnBadQuotedText, 4},
        {h + "[Strings]\nFRA.t = \"x\"\n", kScnBadLanguageCode, 5},
        {h + "[Strings]\nENG.a.b = \"x\"\n", kScnBadLanguageCode, 5},
        {h + "[Strings]\nENG. = \"x\"\n", kScnEmptyKey, 5},
        {h + "[Strings]\n= \"x\"\n", kScnEmptyKey, 5},
        {h + "[Strings]\nt \"x\"\n", kScnBadQuotedText, 5},
        {h + "[Strings]\nENG.t = \"x\"\nDEU.t = \"y\"\n", kScnNoLicence, -1},
        {"[General]\nlangs = ENG DEU FRA\n[Software]\ncodename = \"c\"\n[Strings]\nENG.t = \"x\"\nDEU.t = \"y\"\n",
         kScnNoLicence, -1},
        {h + "[Install]\nx86.\"$D/one.bin\" = $pgm \"x\"\n", kScnBadArchPrefix, 5},
        {h + "[Install]\n$D/one.bin = $pgm \"x\"\n", kScnBadInstallLine, 5},
        {h + "[Install]\n\"$D/one.bin = $pgm \"x\"\n", kScnBadSource, 5},
        {h + "[Install]\n\"$D/missing\" = $pgm \"x\"\n", kScnBadSource, 5},
        {h + "[Install]\n\"/dev/null\" = $pgm \"x\"\n", kScnBadSource, 5},
        {h + "[Install]\n\"$D/one.bin\" $pgm \"x\"\n", kScnMalformedLine, 5},
        {h + "[Install]\n\"$D/one.bin\" = $pgm\n", kScnBadLocation, 5},
        {h + "[Install]\n\"$D/one.bin\" = $pgm \"/etc/x\"\n", kScnBadLocation, 5},
        {h + "[Install]\n\"$D/one.bin\" = $pgm \"a/../../x\"\n", kScnBadLocation, 5},
        {h + "[Install]\n\"$D/one.bin\" = $pgm \"x\" y\n", kScnMalformedLine, 5},
        {h + "[Install]\n\"$D/one.bin\" = $pgm \"x\", 758\n", kScnBadPermissions, 5},
        {h + "[Install]\n\"$D/one.bin\" = $pgm \"x\", 75\n", kScnBadPermissions, 5},
        {h + "[Install]\n\"$D/one.bin\" = $pgm \"x\", a55\n", kScnBadPermissions, 5},
        {h + "[Install]\n\"$D/one.bin\" = $pgm \"x\", 755 x\n", kScnBadPermissions, 5},
        {h + "[Install]\n\"$D/one.bin\" = $pgm \"x\", , * x\n", kScnBadLanguageCode, 5},
        {h + "[Install]\n\"$D/one.bin\" = \"share/icons\" \"x.png\"\n", kScnBadLocation, 5},
        {h + "[Install]\n\"$D/one.bin\" = $pgm \"\"\n", kScnBadLocation, 5},
        {h + "[Install]\n\"$D/one.bin\" = $pgm \"x\", , FRA\n", kScnBadLanguageCode, 5},
        {h + "[Menu]\n$nokey = $pgm \"r\", $pgm \"i\"\n", kScnBadQuotedText, 5},
        {h + "[Menu]\n\"n\" $pgm \"r\", $pgm \"i\"\n", kScnMalformedLine, 5},
        {h + "[Menu]\n\"n\" = $pgm, $pgm \"i\"\n", kScnBadLocation, 5},
        {h + "[Menu]\n\"n\" = $pgm \"r\" $pgm \"i\"\n", kScnMalformedLine, 5},
        {h + "[Menu]\n\"n\" = $pgm \"r\", \"i\"\n", kScnBadLocation, 5},
        {h + "[Menu]\n\"n\" = $pgm \"r\", $pgm \"i\", 9\n", kScnMalformedLine, 5},
        {h + "[Menu]\n\"n\" = $pgm \"r\", $pgm \"i\", 1, $nokey\n", kScnBadQuotedText, 5},
        {h + "[Menu]\n\"n\" = $pgm \"r\", $pgm \"i\", 1, \"c\", \"a\" x\n", kScnMalformedLine, 5},
        {h + "[Settings]\nn = t, \"v\"\n", kScnMalformedLine, 5},
        {h + "[Settings]\n\"\" = t, \"v\"\n", kScnMalformedLine, 5},
        {h + "[Settings]\n\"n\" = x, \"v\"\n", kScnMalformedLine, 5},
        {h + "[Settings]\n\"n\" = t \"v\"\n", kScnMalformedLine, 5},
        {h + "[Settings]\n\"n\" = t, v\n", kScnBadQuotedText, 5},
        {h + "[Settings]\n\"n\" = t, \"v\" x\n", kScnMalformedLine, 5},
        {h + "[Settings]\n\"n\" = d, \"-1\"\n", kScnBadNumber, 5},
        {h + "[Run]\n$nokey = $pgm \"r\"\n", kScnBadQuotedText, 5},
        {h + "[Run]\n\"l\" = $pgm \"r\", maybe\n", kScnMalformedLine, 5},
        {h + "[Run]\n\"l\" = $pgm \"r\", yes, $nokey\n", kScnBadQuotedText, 5},
        {h + "[Run]\n\"l\" = $pgm \"r\", yes, \"a\" x\n", kScnMalformedLine, 5},
        {h + "[Deprecates]\n\"\" = *\n", kScnMalformedLine, 5},
        {h + "[Deprecates]\n\"a b\" = *\n", kScnMalformedLine, 5},
        {h + "[Deprecates]\n\"old\" *\n", kScnMalformedLine, 5},
        {h + "[Deprecates]\n\"old\" = * x\n", kScnMalformedLine, 5},
        {h + "[Deprecates]\n\"old\" = 5\n", kScnBadQuotedText, 5},
        {h + "[Deprecates]\n\"old\" = \"70000\"\n", kScnBadNumber, 5},
        {h + "[Deprecates]\n\"old\" = \"70\" anything\n", kScnNoLicence, -1},
        // A key that resolved while no language was declared must still
        // resolve at the end.
        {"[Menu]\n$later = $pgm \"r\", $pgm \"i\"\n" + h, kScnBadLocation, -1},
        {"[Menu]\n$name = $pgm \"r\", $pgm \"i\"\n" + h + "name = \"N\"\n", kScnNoLicence, -1},
    };
    for (auto& c : cases) {
        Parsed p = Parse(c.text);
        EXPECT_EQ(p.rc, c.rc) << c.text;
        EXPECT_EQ(p.line, c.line) << c.text;
        // Every refusal says why in one line, at the line counted from 1
        // (a document that does not compile at its own file's place).
        if (c.rc != kScnOk) {
            const std::string w = Words();
            // When a help document fails to compile, the message starts with that document's own
            // file instead of the scenario, so the expected start has to be taken from the report.
            const bool document = report.documentMessage.Get() != nullptr;
            std::string file = document ? report.documentFile.Get() : "";
            if (file.rfind(dir.path(), 0) == 0)
                file.replace(0, dir.path().size(), "$D");
            // There are three possible starts: the document's file, the scenario alone when the
            // line is -1, or the scenario with its line. The added 1 turns the parser's count from
            // 0 into the printed count from 1.
            const std::string at = document     ? file + ":"
                                   : c.line < 0 ? "$D/s.scn"
                                                : "$D/s.scn:" + std::to_string(c.line + 1) + ":";
            // rfind with position 0 can match only at the start, so this asks whether the message
            // begins with the expected place.
            EXPECT_EQ(w.rfind(at, 0), 0u) << c.text << w;
            // The first line break must also be the last character, so the message is exactly one
            // line.
            EXPECT_EQ(w.find('\n'), w.size() - 1) << w;
            // More than 12 characters have to follow the place, so a message with a bare place and
            // no reason fails here.
            EXPECT_GT(w.size(), at.size() + 12) << c.text;
            // The code kScnMalformedLine has that word in its name, but the message has to tell
            // the user something more precise.
            EXPECT_EQ(w.find("malformed"), std::string::npos) << w;
        }
    }
    // This call passes no report, so the last argument may be left out when only the code matters.
    i32 line = 0;
    EXPECT_EQ(ParseScenario(pkg, dir.file("nope.scn").c_str(), line), kScnCannotOpen);
}

// The words for the usual mistakes: they name the key, path or language
// at fault and what to write instead.
TEST_F(Scenario, MessagesSayWhatToFix)
{
    const std::string h = kHead;
    // The common end of the messages about refused folders, kept in one place so that the expected
    // texts cannot drift apart.
    const std::string rule = "a folder written as text must be an absolute path without \"..\" (such as "
                             "\"/usr/share/pixmaps\"); use $pgm for the installation folder";
    kvtest::WriteFile(dir.file("huge"), "");
    // Extends the empty file to 5 * 2^30 = 5368709120 bytes without writing any data, which is
    // above the limit of 4294967295. The cast comes before the shift because 5 << 30 does not fit
    // in an int.
    ASSERT_EQ(truncate(dir.file("huge").c_str(), (off_t)5 << 30), 0);
    struct {
        std::string text;
        std::string words;
    } cases[] = {
        {"[General]\nlangs = ENG\n[Softwere]\n",
         "$D/s.scn:3: unknown section [Softwere] (the sections are [General], [Software], [Strings], [Install], "
         "[Menu], [Settings], [Run] and [Deprecates], written with this case)\n"},
        {h + "[Menu]\n$title = $pgm \"r\", $pgm \"i\"\n",
         "$D/s.scn:6: the menu entry's name: $title is not defined (define it in [Strings] or [Software] earlier "
         "in the scenario)\n"},
        {h + "[Strings]\nENG.title = \"T\"\n[Run]\n$title = $pgm \"r\"\n",
         "$D/s.scn:8: the run item's label: $title is not defined for DEU (define it for every language, or as a "
         "default string, earlier in the scenario)\n"},
        {h + "icon = $nokey \"i\"\n", "$D/s.scn:5: the folder of the icon: $nokey is not defined (define it in "
                                      "[Strings] or [Software] earlier in the scenario)\n"},
        {h + "[Install]\n\"$D/missing\" = $pgm \"x\"\n", "$D/s.scn:6: the source \"$D/missing\" does not exist\n"},
        {h + "[Install]\n\"/dev/null\" = $pgm \"x\"\n",
         "$D/s.scn:6: the source \"/dev/null\" is not a regular file or a folder\n"},
        {h + "[Install]\n\"$D/huge\" = $pgm \"x\"\n",
         "$D/s.scn:6: the source \"$D/huge\" is too large: 5368709120 bytes, a package holds files of at most "
         "4294967295 bytes\n"},
        {h + "[Install]\n\"$D/one.bin\" = $pgm \"x\", 758\n",
         "$D/s.scn:6: the permissions of \"$D/one.bin\" must be three digits from 0 to 7, not 758\n"},
        {h + "[Install]\n\"$D/one.bin\" = $pgm \"../x\"\n",
         "$D/s.scn:6: the target path \"../x\" is refused: it must stay below its folder (not absolute, no \"..\")\n"},
        {h + "[Install]\n\"$D/one.bin\" = \"share/icons\" \"x.png\"\n",
         "$D/s.scn:6: the target folder \"share/icons\" is refused: " + rule + "\n"},
        {h + "[Install]\n\"$D/one.bin\" = \"/usr/share/../../etc\" \"x\"\n",
         "$D/s.scn:6: the target folder \"/usr/share/../../etc\" is refused: " + rule + "\n"},
        {h + "[Strings]\nENG.dir = \"/usr/share\"\nDEU.dir = \"share\"\n[Install]\n\"$D/one.bin\" = $dir \"x\"\n",
         "$D/s.scn:9: the target folder \"share\" is refused: " + rule + "\n"},
        {"[General]\nlangs = ENG\n[Software]\ncodename = \"demo\"\n[Strings]\nENG.dir = \"/usr/share\"\n"
         "[Install]\n\"$D/one.bin\" = $dir \"x\"\n[General]\nlangs = DEU\n[Strings]\nDEU.dir = \"\"\n",
         "$D/s.scn: the target folder $dir is \"\" for DEU: " + rule + "\n"},
        {h + "[Install]\n\"$D/one.bin\" = $pgm \"\"\n",
         "$D/s.scn:6: the target of the file \"$D/one.bin\" names only a folder: add the file's name after it\n"},
        {h + "[Install]\n\"$D/one.bin\" = $pgm \"x\", , FRA\n",
         "$D/s.scn:6: the languages of \"$D/one.bin\": the language FRA is not declared: add it to langs under "
         "[General] first\n"},
        {"[General]\nlangs = ENG Deu\n",
         "$D/s.scn:2: langs: \"Deu\" is not a language code (codes are three capital letters: ENG, DEU, FRA, ...)\n"},
        {h + "name = Demo\n", "$D/s.scn:5: the value of name must be a text in double quotes, not Demo\n"},
        {h + "name = \"Demo\n", "$D/s.scn:5: the value of name has no closing double quote\n"},
        {h + "[Settings]\n\"n\" = d, \"lots\"\n",
         "$D/s.scn:6: the value of the setting \"n\" \"lots\" is not a number (decimal, or hexadecimal after 0x; -1 "
         "cannot be stored)\n"},
        {h, "$D/s.scn: the package has no licence agreement: add eula = \"INDEX\" under [Software]\n"},
        {"[General]\nlangs = ENG\n[Software]\ncodename = \"c\"\nversion = \"1.0.0.0-beta\"\n",
         "$D/s.scn:5: the version \"1.0.0.0-beta\" is refused: write two to four numbers from 0 to 4294967295 "
         "separated by \".\" (such as 1.2 or 1.2.3.4), with nothing else\n"},
        {"[General]\nlangs = ENG\n[Software]\neula = \"$D/nothing/index\"\n",
         "$D/nothing/index:1:1: Unable to open index: No such file or directory\n"},
    };
    for (auto& c : cases) {
        // The result code is dropped here, since ResultCodes covers the codes and only the wording
        // counts.
        Parse(c.text);
        EXPECT_EQ(Words(), c.words) << c.text;
    }
}

// "pgm" is the installer's own key, and a place takes one file for each
// language and architecture: both are refused with the scenario's lines.
TEST_F(Scenario, ReservedKeysAndDuplicateTargets)
{
    const std::string h = kHead;
    // The message of a scenario that has passed the checks for reserved keys and duplicate
    // targets. The cases at the end of the table expect it.
    const std::string noLicence =
        "$D/s.scn: the package has no licence agreement: add eula = \"INDEX\" under [Software]\n";
    const std::string pgm = "cannot be defined: it stands for the installation folder, which the installer sets (use "
                            "another key)\n";
    // Builds the message for a duplicate target. The first argument is the later line, where the
    // error is reported, and the last is the earlier line that already took the place.
    auto twice = [](int line, const char* target, int first) {
        return "$D/s.scn:" + std::to_string(line) + ": this line installs a file at " + target +
               ", where $D/s.scn:" + std::to_string(first) +
               " already installs one: a target takes one file for each language (give the lines different "
               "targets or languages)\n";
    };
    struct {
        const char* what;
        std::string text;
        std::string words;
    } cases[] = {
        {"default pgm", h + "[Strings]\npgm = \"/opt/x\"\n", "$D/s.scn:6: the string pgm " + pgm},
        {"a language's pgm", h + "[Strings]\nDEU.pgm = \"/opt/x\"\n", "$D/s.scn:6: the string pgm " + pgm},
        {"the same target", h + "[Install]\n\"$D/one.bin\" = $pgm \"x\"\n\"$D/empty\" = $pgm \"x\"\n",
         twice(7, "pgm/x for ENG", 6)},
        {"the same path written two ways",
         h + "[Install]\n\"$D/one.bin\" = $pgm \"a//b/\"\n# between\n\"$D/empty\" = $pgm \"./a/b\"\n",
         twice(8, "pgm/a/b for ENG", 6)},
        {"a file of a folder", h + "[Install]\n\"$D/src\" = $pgm \"t\"\n\"$D/one.bin\" = $pgm \"t/top.txt\"\n",
         twice(7, "pgm/t/top.txt for ENG", 6)},
        {"overlapping languages",
         h + "[Install]\n\"$D/one.bin\" = $pgm \"x\", 644, DEU\n\"$D/empty\" = $pgm \"x\", 644, ENG DEU\n",
         twice(7, "pgm/x for DEU", 6)},
        {"two folders with the same text",
         h + "[Strings]\nd1 = \"/opt/a\"\nd2 = \"/opt//a/\"\n[Install]\n\"$D/one.bin\" = $d1 \"x\"\n"
             "\"$D/empty\" = $d2 \"x\"\n",
         twice(10, "/opt/a/x for ENG", 9)},
        {"one architecture and both", h + "[Install]\nx64.\"$D/one.bin\" = $pgm \"x\"\n\"$D/empty\" = $pgm \"x\"\n",
         twice(7, "pgm/x for ENG", 6)},
        // Not duplicates: one file per language, one per architecture.
        {"a file per language",
         h + "[Install]\n\"$D/one.bin\" = $pgm \"x\", 644, ENG\n\"$D/empty\" = $pgm \"x\", 644, DEU\n", noLicence},
        {"a file per architecture", h + "[Install]\nx64.\"$D/one.bin\" = $pgm \"x\"\nx32.\"$D/empty\" = $pgm \"x\"\n",
         noLicence},
        {"another key that looks like it", h + "[Strings]\npgm2 = \"/opt/x\"\nENG.Pgm = \"a\"\nDEU.Pgm = \"b\"\n",
         noLicence},
    };
    for (auto& c : cases) {
        Parsed p = Parse(c.text);
        EXPECT_EQ(Words(), c.words) << c.what;
        if (c.words != noLicence) {
            // The text "pgm cannot" occurs only in the message for the reserved key, so it tells
            // the two kinds of refusal apart: the reserved key gives kScnBadQuotedText and a
            // duplicate target gives kScnBadLocation.
            EXPECT_EQ(p.rc, c.words.find("pgm cannot") != std::string::npos ? kScnBadQuotedText : kScnBadLocation)
                << c.what;
        }
    }
}

TEST_F(Scenario, StringMissingInALanguageNamesItsLine)
{
    Parse("[General]\nlangs = ENG DEU FRA\n[Software]\ncodename = \"c\"\n[Strings]\nENG.t = \"x\"\n"
          "DEU.t = \"y\"\n");
    EXPECT_EQ(Words(), "$D/s.scn: the package has no licence agreement: add eula = \"INDEX\" under [Software]\n");
    mkdir(dir.file("eula").c_str(), 0755);
    kvtest::WriteFile(dir.file("eula/en"), "Licence\n");
    // All three languages share one page, so the licence is complete and the parse gets as far as
    // checking the strings.
    kvtest::WriteFile(dir.file("eula/index"), "ENG = \"./en\"\nDEU = \"./en\"\nFRA = \"./en\"\n");
    Parsed p = Parse("[General]\nlangs = ENG DEU FRA\n[Software]\ncodename = \"c\"\neula = \"$D/eula/index\"\n"
                     "[Strings]\nENG.t = \"x\"\nDEU.t = \"y\"\n");
    EXPECT_EQ(p.rc, kScnStringLacksLanguage);
    EXPECT_EQ(Words(), "$D/s.scn:7: the string t is defined for ENG but not for FRA: add FRA.t, or a default string\n");
    // Removes FRA from the index. The scenario below defines no strings, so the licence is the
    // only thing that lacks a language.
    kvtest::WriteFile(dir.file("eula/index"), "ENG = \"./en\"\nDEU = \"./en\"\n");
    p = Parse("[General]\nlangs = ENG DEU FRA\n[Software]\ncodename = \"c\"\neula = \"$D/eula/index\"\n");
    EXPECT_EQ(p.rc, kScnLicenceLacksLanguage);
    EXPECT_EQ(Words(), "$D/s.scn:5: the licence agreement has no page for FRA: add a line FRA = \"PATH\" to its "
                       "index file $D/eula/index\n");
}

// Versions: two to four numbers of 32 bits and nothing else; the rest are
// refused with the version's code instead of being read as something else.
TEST_F(Scenario, VersionForms)
{
    // 4294967295 is the largest part accepted. In 32 bits 4294967296 would wrap to 0 and
    // 4294967297 to 1, so these two cases prove that an overflowing part is refused and not stored
    // as a small number. Parts that are left out count as 0: "1.2" is stored as 1, 2, 0, 0.
    struct {
        const char* text;
        i32 rc;
        u32 v[4];
    } cases[] = {
        {"1.2", kScnNoLicence, {1, 2, 0, 0}},
        {"1.2.3.4", kScnNoLicence, {1, 2, 3, 4}},
        {"4294967295.0", kScnNoLicence, {4294967295u, 0, 0, 0}},
        {"1.4294967297.0.0", kScnBadVersion, {}},
        {"1.4294967296", kScnBadVersion, {}},
        {"-1.0.0.0", kScnBadVersion, {}},
        {"1.0.0.0-beta", kScnBadVersion, {}},
        {"1.0 ", kScnBadVersion, {}},
        {"1.2.3.4.5", kScnBadVersion, {}},
        {"1..2", kScnBadVersion, {}},
        {"1.", kScnBadVersion, {}},
        {"7", kScnBadVersion, {}},
        {"", kScnBadVersion, {}},
    };
    for (auto& c : cases) {
        Parsed p = Parse(std::string(kHead) + "version = \"" + c.text + "\"\n");
        EXPECT_EQ(p.rc, c.rc) << c.text;
        // The version is the fifth line of the text, which is 4 counted from 0. For refused
        // versions the package's numbers are not compared, so the table leaves them empty.
        if (c.rc == kScnBadVersion) {
            EXPECT_EQ(p.line, 4) << c.text;
        } else {
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(pkg.version[i], c.v[i]) << c.text;
        }
    }
}

// One scenario that uses most value forms, followed by checks of what the package holds. It has no
// licence, so it ends with kScnNoLicence, and by then the values are already stored.
TEST_F(Scenario, ValuesReachThePackage)
{
    Parsed p = Parse("[General]\nlangs = DEUENG\n"
                     "[Software]\ncodename = \"demo\"\nname = \"Demo \\\"App\\\" \\\\ x\" # c\n"
                     "version = \"1.2\"\nversion = \"3.4.5\"\nsupport_URL = \"s\"\npublish_URL = \"p\"\n"
                     "updates_URL = \"u\"\nmanual_URL = \"m\"\nicon = \"/usr/share/icons\" \"demo.png\"\n"
                     "[Strings]\nENG.title = \"Title\"\nDEU.title = \"Titel\"\ntitle2 = \"#not a comment\"\n"
                     "ENG.title = \"Title 2\"\n"
                     "[Settings]\n\"w\" = w, \"0x10\"\n\"d\" = d, \"258\"\n\"q\" = q, \"1\"\n\"t\" = t, \"\"\n"
                     "[Deprecates]\n\"any\" = *\n\"two\" = \"2\"\n"
                     "[Menu]\n$title = $pgm \"bin/r\", \"/usr/share/icons\" \"m.png\", 3, , \"-x\"\n"
                     "\"Plain\" = $pgm \"bin/r\", $pgm \"i.png\"\n"
                     "[Run]\n$title = $pgm \"bin/r\", yes, \"--now\"\n\"Other\" = $pgm \"bin/o\",, \n");
    EXPECT_EQ(p.rc, kScnNoLicence);
    // The codes in "DEUENG" need no blank between them. The current language is ENG, number 0,
    // although DEU is written first.
    EXPECT_EQ(pkg.GetLanguage(), 0u);
    EXPECT_EQ(Str("name"), "Demo \"App\" \\ x");
    // ENG.title is defined twice and the later text replaces the earlier one.
    EXPECT_EQ(Str("title", 0), "Title 2");
    EXPECT_EQ(Str("title", 2), "Titel");
    EXPECT_EQ(Str("title2"), "#not a comment");
    // The second version line replaces the first as a whole: "3.4.5" gives 3, 4, 5 and 0, with
    // nothing left over from "1.2".
    EXPECT_EQ(pkg.version[0], 3u);
    EXPECT_EQ(pkg.version[1], 4u);
    EXPECT_EQ(pkg.version[2], 5u);
    EXPECT_EQ(pkg.version[3], 0u);
    EXPECT_STREQ(pkg.supportUrl.Get(), "s");
    EXPECT_STREQ(pkg.publisherUrl.Get(), "p");
    EXPECT_STREQ(pkg.updatesUrl.Get(), "u");
    EXPECT_STREQ(pkg.manualUrl.Get(), "m");
    // One generated key per distinct literal, in order of appearance.
    EXPECT_STREQ(pkg.iconFolder.Get(), ".0000");
    EXPECT_EQ(Str(".0000"), "/usr/share/icons");
    EXPECT_STREQ(pkg.iconPath.Get(), "demo.png");
    // Numbers are stored low byte first, in the width of their type letter: w takes 2 bytes, so
    // 0x10 is 10 00; d takes 4, so 258 = 0x102 is 02 01 00 00; q takes 8. An empty text has no
    // bytes at all.
    sPkgSetting* s = pkg.settings.first;
    ASSERT_TRUE(s);
    EXPECT_EQ(pkgtest::Hex(s->value.data, (size_t)s->value.count), "1000");
    EXPECT_EQ(pkgtest::Hex(s->next->value.data, (size_t)s->next->value.count), "02010000");
    EXPECT_EQ(pkgtest::Hex(s->next->next->value.data, 8), "0100000000000000");
    EXPECT_EQ(s->next->next->next->value.count, 0);
    // "*" is stored as major version 65535, while a quoted number is stored as itself.
    EXPECT_EQ(pkg.deprecated.first->majorVersion, 65535);
    EXPECT_EQ(pkg.deprecated.last->majorVersion, 2);
    sPkgMenuItem* m = pkg.menuItems.first;
    ASSERT_TRUE(m && m->next);
    EXPECT_STREQ(m->name.Get(), "title");
    // The menu icon uses the same folder text as the package's icon and so shares its key .0000.
    // The next new literals, "-x" and "Plain", get .0001 and .0002.
    EXPECT_STREQ(m->iconFolder.Get(), ".0000");
    EXPECT_EQ(m->flags, 3);
    // The place for the comment was left empty between two commas, which gives a null string and
    // no generated key.
    EXPECT_EQ(m->comment.Get(), nullptr);
    EXPECT_STREQ(m->arguments.Get(), ".0001");
    EXPECT_EQ(Str(".0001"), "-x");
    EXPECT_STREQ(m->next->name.Get(), ".0002");
    EXPECT_EQ(m->next->flags, 0);
    sPkgRunItem* r = pkg.runItems.first;
    ASSERT_TRUE(r && r->next);
    EXPECT_EQ(r->preselected, 1);
    EXPECT_EQ(Str(r->arguments.Get()), "--now");
    // The line for "Other" has commas but nothing between or after them, so the item is not
    // preselected and its arguments stay null.
    EXPECT_EQ(r->next->preselected, 0);
    EXPECT_EQ(r->next->arguments.Get(), nullptr);
}

// The document "r" cannot be loaded, so each parse fails at that very line. The flag can be
// checked all the same, because it is stored before the loading starts. Without a word after the
// path it is 0.
TEST_F(Scenario, ReadmeFlagIsSetBeforeTheDocument)
{
    EXPECT_EQ(Parse("[Software]\nreadme = \"r\", yes\n").rc, kScnReadmeFailed);
    EXPECT_EQ(pkg.readmeNeedsConfirmation, 1);
    EXPECT_EQ(Parse("[Software]\nreadme = \"r\", no\n").rc, kScnReadmeFailed);
    EXPECT_EQ(pkg.readmeNeedsConfirmation, 0);
    EXPECT_EQ(Parse("[Software]\nreadme = \"r\"\n").rc, kScnReadmeFailed);
    EXPECT_EQ(pkg.readmeNeedsConfirmation, 0);
}

// Covers the forms of an [Install] line: a folder with and without a target path, one file for
// each architecture, a language list, "*" and an empty folder.
TEST_F(Scenario, InstallSources)
{
    Parsed p = Parse(std::string(kHead) + "[Install]\n"
                                          "\"$D/src\" = $pgm \"data\", 755\n"
                                          "\"$D/src\" = $pgm \"\"\n"
                                          "x64.\"$D/one.bin\" = \"/opt/x\" \"one\", ,ENG\n"
                                          "x32.\"$D/one.bin\" = \"/opt/x\" \"one32\",, *\n"
                                          "\"$D/empty\" = $pgm \"empty\", 644, DEU ENG\n"
                                          "\"$D/nothing\" = $pgm \"n\"\n");
    EXPECT_EQ(p.rc, kScnNoLicence);
    // Flattens each file item to "folder:path", the i386 and x64 flags, the three permission
    // digits and the language numbers. The closing "|" is part of each search, so an item with no
    // languages cannot match one that lists some.
    std::string items;
    for (sPkgFileItem* f = pkg.files.first; f; f = f->next) {
        items += std::string(f->targetFolder.Get()) + ":" + f->targetPath.Get() + " " + std::to_string(f->forI386) +
                 std::to_string(f->forX64) + " " + std::to_string(f->ownerDigit) + std::to_string(f->groupDigit) +
                 std::to_string(f->othersDigit) + " ";
        for (sPkgLanguageNode* l = f->languages.first; l; l = l->next)
            items += std::to_string(l->language);
        items += "|";
    }
    // The order of a folder's entries is the listing's: compare sorted.
    auto has = [&](const std::string& s) { return items.find(s + "|") != std::string::npos; };
    // A folder's files keep their paths below it: src/a/b.txt with the target "data" becomes
    // data/a/b.txt, and with an empty target a/b.txt. Permissions that were not given are stored
    // as 888, and "*" leaves the language list empty just as no list does.
    EXPECT_TRUE(has("pgm:data/a/b.txt 11 755 ")) << items;
    EXPECT_TRUE(has("pgm:data/top.txt 11 755 ")) << items;
    EXPECT_TRUE(has("pgm:a/b.txt 11 888 ")) << items;
    EXPECT_TRUE(has("pgm:top.txt 11 888 ")) << items;
    EXPECT_TRUE(has(".0000:one 01 888 0")) << items;
    EXPECT_TRUE(has(".0000:one32 10 888 ")) << items;
    EXPECT_TRUE(has("pgm:empty 11 644 20")) << items;
    // The same content is not merged: src is packed twice with two files each, and one.bin twice,
    // which gives 2 * 2 + 2 = 6. The empty file adds no blob.
    EXPECT_EQ(pkg.blobs.count, 6u); // four from src, one.bin twice
    // The last item is the empty file, so the empty folder named after it on the next line has
    // added no item.
    EXPECT_EQ(pkg.files.last->blob, kPkgEmptyBlob);
    EXPECT_EQ(Str(".0000"), "/opt/x");
    // Both lines for one.bin name "/opt/x", and the literal took only one generated key.
    EXPECT_EQ(pkg.nextLiteral, 1u);
}

// The link src/a/loop leads back to src, so a walk that followed it would go round for ever. The
// parse has to finish with just the two real files.
TEST_F(Scenario, FolderLinkedToItsAncestorIsNotWalkedAgain)
{
    ASSERT_EQ(symlink(dir.file("src").c_str(), dir.file("src/a/loop").c_str()), 0);
    Parsed p = Parse(std::string(kHead) + "[Install]\n\"$D/src\" = $pgm \"d\"\n");
    EXPECT_EQ(p.rc, kScnNoLicence);
    int n = 0;
    for (sPkgFileItem* f = pkg.files.first; f; f = f->next)
        ++n;
    EXPECT_EQ(n, 2);
}

// Links in a source folder: one that names a file or folder inside it is
// packed as what it names; one that leads out of it or nowhere, and any
// object that is no file or folder, fails the [Install] line with the
// line and the path.
TEST_F(Scenario, LinksAndSpecialObjectsInSourceFolders)
{
    // Each case adds one odd entry to a fresh copy of the folder t. A link is judged by where it
    // leads and not by how it is written: an absolute link to t/sub is packed, while
    // "../../one.bin" seen from t/sub is $D/one.bin and is refused.
    struct {
        // The first letter matters: the last check of the loop takes a name that starts with 'l'
        // for a link to a file, and otherwise expects a link to a folder. A new case that is
        // packed has to keep to this.
        const char* name;
        // Makes the odd entry in $D/t (which holds f.txt and sub/g.txt).
        std::function<bool(const std::string&)> make;
        const char* words; // empty: packed
    } cases[] = {
        {"link to a file inside", [](const std::string& t) { return symlink("f.txt", (t + "/l").c_str()) == 0; }, ""},
        {"absolute link to a folder inside",
         [](const std::string& t) { return symlink((t + "/sub").c_str(), (t + "/l").c_str()) == 0; }, ""},
        {"link to a file outside", [](const std::string& t) { return symlink("/etc/passwd", (t + "/l").c_str()) == 0; },
         "$D/s.scn:6: the link \"$D/t/l\" leads out of the source folder (to /etc/passwd): a package takes only "
         "links to files inside its source folder; copy the file in instead\n"},
        {"relative link out of the folder",
         [](const std::string& t) { return symlink("../../one.bin", (t + "/sub/l").c_str()) == 0; },
         "$D/s.scn:6: the link \"$D/t/sub/l\" leads out of the source folder (to $D/one.bin): a package takes "
         "only links to files inside its source folder; copy the file in instead\n"},
        {"dangling link", [](const std::string& t) { return symlink("gone", (t + "/l").c_str()) == 0; },
         "$D/s.scn:6: the link \"$D/t/l\" (to gone) in the source folder leads nowhere: remove it, or make it "
         "name a file inside the source folder\n"},
        {"FIFO", [](const std::string& t) { return mkfifo((t + "/l").c_str(), 0644) == 0; },
         "$D/s.scn:6: \"$D/t/l\" in the source folder is a FIFO (named pipe): a package takes regular files, "
         "folders and links to them inside the source folder only; move it out of the folder\n"},
        {"socket",
         [](const std::string& t) {
             const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un a = {};
             a.sun_family = AF_UNIX;
             snprintf(a.sun_path, sizeof a.sun_path, "%s/l", t.c_str());
             // Binding creates the socket's entry in the folder. The entry stays there after the
             // descriptor is closed, so the parser still finds it.
             const bool ok = fd >= 0 && bind(fd, (sockaddr*)&a, sizeof a) == 0;
             if (fd >= 0)
                 close(fd);
             return ok;
         },
         "$D/s.scn:6: \"$D/t/l\" in the source folder is a socket: a package takes regular files, folders and "
         "links to them inside the source folder only; move it out of the folder\n"},
    };
    for (auto& c : cases) {
        std::string ignored;
        // Removes the folder of the previous case, whose odd entry would otherwise make the next
        // case fail for the wrong reason.
        kvtest::Run({"rm", "-rf", dir.file("t")}, "", &ignored);
        mkdir(dir.file("t").c_str(), 0755);
        mkdir(dir.file("t/sub").c_str(), 0755);
        kvtest::WriteFile(dir.file("t/f.txt"), "eff\n");
        kvtest::WriteFile(dir.file("t/sub/g.txt"), "gee\n");
        ASSERT_TRUE(c.make(dir.file("t"))) << c.name;
        Parsed p = Parse(std::string(kHead) + "[Install]\n\"$D/t\" = $pgm \"d\"\n");
        if (*c.words) {
            EXPECT_EQ(p.rc, kScnBadSource) << c.name;
            EXPECT_EQ(p.line, 5) << c.name;
            EXPECT_EQ(Words(), c.words) << c.name;
            continue;
        }
        EXPECT_EQ(p.rc, kScnNoLicence) << c.name << ": " << Words();
        // What the link names, under the link's own name.
        std::string items;
        for (sPkgFileItem* f = pkg.files.first; f; f = f->next) {
            // None of the files in t is empty, so each item has a real blob to open. The target
            // belongs to this test and is deleted below.
            cFileIOTarget* blob = pkg.OpenBlob(f->blob);
            ASSERT_TRUE(blob) << c.name;
            std::string bytes((size_t)blob->GetSize(), '\0');
            blob->ReadExact(&bytes[0], (u32)bytes.size());
            delete blob;
            items += std::string(f->targetPath.Get()) + "=" + bytes;
        }
        for (const char* want : {"d/f.txt=eff\n", "d/sub/g.txt=gee\n"})
            EXPECT_NE(items.find(want), std::string::npos) << c.name << ": " << items;
        // A linked file appears as d/l with the content of f.txt. A linked folder appears as a
        // folder d/l that holds g.txt. In both cases the link's own name is used, not the name it
        // leads to.
        EXPECT_NE(items.find(c.name[0] == 'l' ? "d/l=eff\n" : "d/l/g.txt=gee\n"), std::string::npos)
            << c.name << ": " << items;
    }
}

// An icon, menu command or run command that no [Install] line installs
// builds, with a warning at its line: the installed program could never
// show or start it. One for each item, naming the language or the build
// that lacks it.
TEST_F(Scenario, UninstalledCommandsAreWarnedAbout)
{
    // These cases need a complete licence, because they check that the parse succeeds with kScnOk
    // and gives nothing but warnings.
    mkdir(dir.file("eula").c_str(), 0755);
    kvtest::WriteFile(dir.file("eula/en"), "Licence\n");
    kvtest::WriteFile(dir.file("eula/index"), "ENG = \"./en\"\nDEU = \"./en\"\n");
    const std::string head = std::string(kHead) + "eula = \"$D/eula/index\"\n";
    // Paths match once they are reduced to the same place: "./i.png" covers "i.png", and
    // "bin/run/" covers "bin//run". An [Install] line may come after the item that needs it. If no
    // line installs the place there is one general warning and not one for each language; if some
    // do, the warning names the language or the architecture that is left out.
    struct {
        std::string text;
        std::string warnings;
    } cases[] = {
        {"icon = $pgm \"i.png\"\n[Install]\n\"$D/one.bin\" = $pgm \"./i.png\"\n"
         "[Menu]\n\"M\" = $pgm \"bin//run\", $pgm \"i.png\"\n[Run]\n\"R\" = $pgm \"bin/run\"\n"
         "[Install]\n\"$D/src\" = $pgm \"bin/run\"\n\"$D/one.bin\" = $pgm \"bin/run/\"\n",
         ""},
        {"icon = $pgm \"i.png\"\n",
         "$D/s.scn:6: warning: the package's icon $pgm \"i.png\" is installed by no [Install] line: nothing will be there "
         "after an installation\n"},
        {"[Menu]\n\"M\" = $pgm \"run\", \"/usr/share/pixmaps\" \"m.png\"\n[Install]\n\"$D/one.bin\" = $pgm \"run\"\n",
         "$D/s.scn:7: warning: the menu entry's icon \"/usr/share/pixmaps\" \"m.png\" is installed by no [Install] "
         "line: nothing will be there after an installation\n"},
        {"[Install]\n\"$D/one.bin\" = \"/usr/share/pixmaps\" \"m.png\"\n\"$D/one.bin\" = $pgm \"run\", , ENG\n"
         "[Menu]\n\"M\" = $pgm \"run\", \"/usr/share/pixmaps/\" \"m.png\"\n",
         "$D/s.scn:10: warning: the menu entry's command $pgm \"run\" is installed by no [Install] line for DEU: an "
         "installation in DEU leaves nothing there\n"},
        {"[Install]\nx64.\"$D/one.bin\" = $pgm \"run\"\n[Run]\n\"R\" = $pgm \"run\", yes\n\"S\" = $pgm \"gone\"\n",
         "$D/s.scn:9: warning: the run item's command $pgm \"run\" is installed by no [Install] line for the i386 "
         "build: an installation by that build leaves nothing there\n"
         "$D/s.scn:10: warning: the run item's command $pgm \"gone\" is installed by no [Install] line: nothing "
         "will be there after an installation\n"},
    };
    for (auto& c : cases) {
        Parsed p = Parse(head + c.text);
        EXPECT_EQ(p.rc, kScnOk) << c.text << Words();
        _guardchar<char> out;
        // Reads the report filled by the Parse just above, through the formatter for warnings
        // instead of the one for errors.
        FormatScenarioWarnings(dir.file("s.scn").c_str(), report, out);
        std::string w = out.Get() ? out.Get() : "";
        for (size_t at; (at = w.find(dir.path())) != std::string::npos;)
            w.replace(at, dir.path().size(), "$D");
        // An empty expected text means that no warning at all may appear.
        EXPECT_EQ(w, c.warnings) << c.text;
    }
}

// A file with mode 0 stops an ordinary user but not root, so under root the parse runs in a child
// process that has given up its rights. The child reports through its exit status.
TEST_F(Scenario, UnreadableSourceFails)
{
    chmod(dir.file("one.bin").c_str(), 0);
    std::string text = std::string(kHead) + "[Install]\n\"$D/one.bin\" = $pgm \"x\"\n";
    if (geteuid() != 0) {
        EXPECT_EQ(Parse(text).rc, kScnBadSource);
        return;
    }
    // Root reads every file: parse as an ordinary user in a child process.
    chmod(dir.path().c_str(), 0755);
    // The child may enter the folder but not create files in it, so the scenario file has to exist
    // beforehand and be writable by everyone. Parse writes it again in the child.
    kvtest::WriteFile(dir.file("s.scn"), "");
    chmod(dir.file("s.scn").c_str(), 0666);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group has to change first, because after setuid the process no longer has the right
        // to change it. A failure exits with 2, which keeps it apart from a wrong result code,
        // which exits with 1.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        // _exit ends the child at once, without running destructors or the rest of the test
        // program, so the folder that the parent still uses is left alone.
        _exit(Parse(text).rc == kScnBadSource ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child that was killed by a signal has no exit status to read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Oversized values must give an error and not be cut short. The two lengths end differently: a
// value of 300000 characters counts as a malformed line, and one of 70000 as bad quoted text.
TEST_F(Scenario, LongLinesAreErrors)
{
    std::string value(300000, 'v');
    EXPECT_EQ(Parse(std::string(kHead) + "name = \"" + value + "\"\n[x\n").rc, kScnMalformedLine);
    EXPECT_EQ(Parse(std::string(kHead) + "name = \"" + std::string(70000, 'v') + "\"\n").rc, kScnBadQuotedText);
}

// The text starts with a UTF-8 byte order mark and mixes CR LF, a lone CR and a lone LF. Reaching
// kScnNoLicence shows that the mark was skipped, since otherwise the first line would be no
// section heading, and that each of the three ends a line.
TEST_F(Scenario, ByteOrderMarkAndLineEnds)
{
    Parsed p = Parse("\xEF\xBB\xBF[General]\r\nlangs = ENG\r[Software]\r\ncodename = \"c\"\n");
    EXPECT_EQ(p.rc, kScnNoLicence);
    EXPECT_EQ(Str("codename"), "c");
}

// What the parser builds, the writer writes and the reader reads back.
TEST_F(Scenario, ParsedPackageReadsBackEqual)
{
    // The licence is missed only at the end, when the package already holds everything else, so it
    // can still be written and read.
    Parsed p = Parse(std::string(kHead) + "name = \"Demo\"\ngroup = \"Utility;\"\nicon = $pgm \"icon.png\"\n"
                                          "[Strings]\nENG.title = \"Title\"\nDEU.title = \"Titel\"\n"
                                          "[Install]\n\"$D/src\" = $pgm \"data\", 755, ENG\n\"$D/empty\" = $pgm \"e\"\n"
                                          "[Menu]\n$title = $pgm \"data/top.txt\", $pgm \"icon.png\", 1, \"c\"\n"
                                          "[Run]\n$title = $pgm \"data/top.txt\", no\n"
                                          "[Settings]\n\"empty\" = t, \"\"\n\"n\" = q, \"0x123456789\"\n"
                                          "[Deprecates]\n\"old\" = \"1\"\n");
    ASSERT_EQ(p.rc, kScnNoLicence);
    const std::string bytes = pkgtest::Write(pkg);
    ASSERT_FALSE(bytes.empty());
    sSoftPackage back;
    ASSERT_TRUE(pkgtest::Read(back, bytes));
    // Compares the descriptions, so a difference shows up in the output as readable text.
    EXPECT_EQ(pkgtest::Describe(back), pkgtest::Describe(pkg));
}

// Number 13 answers "INV" just as number 1 does, so that answer alone does not identify a
// language. In a scenario INV is accepted as a code of its own and gives number 1.
TEST_F(Scenario, LanguageCodes)
{
    EXPECT_STREQ(ScenarioLangCode(0), "ENG");
    EXPECT_STREQ(ScenarioLangCode(1), "INV");
    EXPECT_STREQ(ScenarioLangCode(8), "CHN");
    EXPECT_STREQ(ScenarioLangCode(10), "TUR");
    EXPECT_STREQ(ScenarioLangCode(13), "INV");
    Parsed p = Parse("[General]\nlangs = INV CHN TUR POL\n");
    // The parse fails for want of a codename, but the languages declared before that stay in the
    // package and can be listed.
    EXPECT_EQ(p.rc, kScnNoCodename);
    sPkgLanguageList langs;
    pkg.ListLanguages(langs);
    std::string ids;
    for (sPkgLanguageNode* l = langs.first; l; l = l->next)
        ids += std::to_string(l->language) + " ";
    EXPECT_EQ(ids, "1 8 10 12 ");
    EXPECT_EQ(pkg.GetLanguage(), 1u);
}

} // namespace

namespace {

// The example scenario parses whole, with its three documents in both of
// its languages, and writes a package that reads back; without its
// licence agreement it stops at the end.
TEST(DemoScenario, Parses)
{
    const std::string folder = kvtest::SourceDir() + "/examples/demo";
    char saved[4096];
    ASSERT_TRUE(getcwd(saved, sizeof saved));
    // The demo is parsed from inside its own folder. The working folder stays there for the second
    // parse as well, although that scenario lies in a temporary folder.
    ASSERT_EQ(chdir(folder.c_str()), 0);
    sSoftPackage pkg;
    i32 line = 0;
    EXPECT_EQ(ParseScenario(pkg, "demo.scn", line), kScnOk);
    std::string text = kvtest::ReadFile("demo.scn");
    const size_t eula = text.find("\neula = ");
    ASSERT_NE(eula, std::string::npos);
    // Cuts the whole eula line with its line break and leaves the break before it. If the break
    // before is at 10 and the next one at 30, this removes 20 characters, from 11 to 30.
    text.erase(eula + 1, text.find('\n', eula + 1) - eula);
    kvtest::TempDir dir;
    kvtest::WriteFile(dir.file("demo.scn"), text);
    sSoftPackage noLicence;
    line = 0;
    // Only the licence line is gone, so kScnNoLicence with line -1 shows that the rest of the copy
    // was accepted up to the final checks.
    EXPECT_EQ(ParseScenario(noLicence, dir.file("demo.scn").c_str(), line), kScnNoLicence);
    EXPECT_EQ(line, -1);
    // The working folder belongs to the whole process, so it is put back for the tests that run
    // later.
    ASSERT_EQ(chdir(saved), 0);
    int files = 0, empty = 0, executable = 0;
    for (sPkgFileItem* f = pkg.files.first; f; f = f->next) {
        ++files;
        // A comparison adds 1 when it holds, so these two lines count the files that have no
        // content and those whose owner digit is 7.
        empty += f->blob == kPkgEmptyBlob;
        executable += f->ownerDigit == 7;
    }
    EXPECT_EQ(files, 6);
    EXPECT_EQ(empty, 1);
    EXPECT_EQ(executable, 1);
    EXPECT_TRUE(pkg.menuItems.first && pkg.runItems.first && pkg.settings.first && pkg.deprecated.first);
    EXPECT_TRUE(pkg.ReadmeNeedsConfirmation());
    sSoftPackage back;
    ASSERT_TRUE(pkgtest::Read(back, pkgtest::Write(pkg)));
    EXPECT_EQ(pkgtest::Describe(back), pkgtest::Describe(pkg));
    // The numbers of ENG and DEU. Each of the three documents has to be there in both, and in the
    // package that was read back, not in the parsed one.
    for (i32 language : {0, 2}) {
        ASSERT_TRUE(back.SetLanguage(language));
        EXPECT_TRUE(back.GetWelcomeDocument() && back.GetReadmeDocument() && back.GetEulaDocument()) << language;
    }
    // One picture in each and one link (two in the readme), stored once
    // for both languages.
    const struct {
        // Points into back, so the table may only be used while that package exists.
        cSiDocLoader* document;
        int links;
    } documents[] = {{&back.welcomeDocument, 1}, {&back.readmeDocument, 2}, {&back.licenceDocument, 1}};
    for (const auto& d : documents) {
        // There is a first picture and none after it, so exactly one is stored even though two
        // languages use it.
        EXPECT_TRUE(d.document->pictureTable.First() &&
                    !cSiDocLoader::tPictureTable::Next(d.document->pictureTable.First()));
        int links = 0;
        for (auto* n = d.document->linkTable.First(); n; n = cSiDocLoader::tLinkTable::Next(n))
            ++links;
        EXPECT_EQ(links, d.links);
    }
}

} // namespace
