// A package's help documents: compiled from a scenario's index files and
// checked per declared language, carried in package files and loaded by
// the reader, handed out for the current language, and refused when
// damaged.
#include "package/scenario.h"
#include "pkgtest.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <sys/stat.h>

namespace {

// Each test gets a fresh folder and a single package, which all its Parse calls fill in turn.
class PackageDocuments : public ::testing::Test {
protected:
    kvtest::TempDir dir;
    sSoftPackage pkg;

    // An index under NAME/ with a source per language code given.
    void Document(const std::string& name, const std::vector<std::string>& codes, const std::string& extra = "")
    {
        mkdir(dir.file(name).c_str(), 0755);
        std::string index;
        for (const std::string& c : codes) {
            // Document("eula", {"ENG"}) writes eula/ENG.txt with the text "eula in ENG" and the
            // index line ENG = "./ENG.txt". The text names its own language, so a test can tell
            // which source was handed out.
            index += c + " = \"./" + c + ".txt\"\n";
            kvtest::WriteFile(dir.file(name + "/" + c + ".txt"), name + " in " + c + extra);
        }
        kvtest::WriteFile(dir.file(name + "/index"), index);
    }

    i32 Parse(const std::string& software, i32* line = nullptr, const std::string& langs = "ENG DEU")
    {
        std::string text = "[General]\nlangs = " + langs + "\n[Software]\ncodename = \"c\"\n" + software;
        // Puts the folder's path in place of each $D. The search starts from the beginning every
        // time, so it ends only because the path itself contains no $D.
        for (size_t at; (at = text.find("$D")) != std::string::npos;)
            text.replace(at, 2, dir.path());
        kvtest::WriteFile(dir.file("s.scn"), text);
        i32 l = 0;
        const i32 rc = ParseScenario(pkg, dir.file("s.scn").c_str(), l);
        if (line)
            *line = l;
        return rc;
    }

    // Joins the text boxes directly under the container with blanks, skipping other kinds of box
    // and not descending into nested ones. A null document gives an empty string.
    static std::string Words(cSiDocContainer* doc)
    {
        std::string o;
        for (cSiDocContainer::sChild* n = doc ? doc->first : nullptr; n; n = n->next)
            if (cSiDocText* t = dynamic_cast<cSiDocText*>(n->box))
                o += std::string(o.empty() ? "" : " ") + (t->HasText() ? t->text.Get() : "");
        return o;
    }

    // Tells three cases apart: "(none)" for a missing or empty document, "(box)" when the first
    // child isn't a text with content, and otherwise the word itself.
    static std::string FirstWord(cSiDocContainer* doc)
    {
        if (!doc || !doc->first)
            return "(none)";
        cSiDocText* t = dynamic_cast<cSiDocText*>(doc->first->box);
        return t && t->HasText() ? t->text.Get() : "(box)";
    }
};

TEST_F(PackageDocuments, ScenarioCompilesAndChecksEachLanguage)
{
    Document("eula", {"ENG", "DEU"});
    Document("welcome", {"ENG", "DEU"});
    Document("readme", {"DEU", "ENG"});
    Document("eula-en", {"ENG"});
    Document("welcome-en", {"ENG"});
    Document("readme-de", {"DEU"});
    const std::string all =
        "welcome = \"$D/welcome/index\"\nreadme = \"$D/readme/index\", yes\neula = \"$D/eula/index\"\n";
    ASSERT_EQ(Parse(all), kScnOk);
    EXPECT_TRUE(pkg.ReadmeNeedsConfirmation());
    // A parsed package starts at language 0, for which the English text is handed out; 2 selects
    // German below.
    ASSERT_EQ(pkg.GetLanguage(), 0u);
    // The first word is the document's name in either language, so these lines show only that the
    // right document is returned. The comparisons using Words check the language.
    EXPECT_EQ(FirstWord(pkg.GetWelcomeDocument()), "welcome");
    EXPECT_EQ(FirstWord(pkg.GetReadmeDocument()), "readme");
    EXPECT_EQ(FirstWord(pkg.GetEulaDocument()), "eula");
    EXPECT_EQ(Words(pkg.GetEulaDocument()), "eula in ENG");
    ASSERT_TRUE(pkg.SetLanguage(2));
    EXPECT_EQ(Words(pkg.GetEulaDocument()), "eula in DEU");
    // The readme's index lists German before English, so the choice follows the language code and
    // not the order in the index.
    EXPECT_EQ(Words(pkg.GetReadmeDocument()), "readme in DEU");

    struct {
        std::string software;
        i32 rc;
        // A document that can't be compiled is reported at its own line, 4. A missing language or
        // licence is found only for the scenario as a whole, and the line is then -1.
        i32 line;
    } cases[] = {
        {"eula = \"$D/eula-en/index\"\n", kScnLicenceLacksLanguage, -1},
        {"welcome = \"$D/welcome-en/index\"\neula = \"$D/eula/index\"\n", kScnWelcomeLacksLanguage, -1},
        {"readme = \"$D/readme-de/index\"\neula = \"$D/eula/index\"\n", kScnReadmeLacksLanguage, -1},
        // The licence is checked first in each language.
        {"welcome = \"$D/welcome-en/index\"\neula = \"$D/eula-en/index\"\n", kScnLicenceLacksLanguage, -1},
        {"welcome = \"$D/nothing\"\n", kScnWelcomeFailed, 4},
        {"readme = \"$D/nothing\", no\n", kScnReadmeFailed, 4},
        {"eula = \"$D/nothing\"\n", kScnLicenceFailed, 4},
        {"eula = \"$D/eula/index\"\n", kScnOk, -1},
        {"", kScnNoLicence, -1},
    };
    // The failed welcome and readme cases have no licence either, yet they report the failed
    // document: compiling stops at the bad line before the check for a licence is reached.
    for (auto& c : cases) {
        i32 line;
        EXPECT_EQ(Parse(c.software, &line), c.rc) << c.software;
        EXPECT_EQ(line, c.line) << c.software;
    }
    // English alone needs only English.
    EXPECT_EQ(Parse("eula = \"$D/eula-en/index\"\n", nullptr, "ENG"), kScnOk);
}

TEST_F(PackageDocuments, DocumentsThatCompileButDoNotLoad)
{
    // A picture that passes the probe but cannot be decoded fails when the
    // compiled document is loaded back.
    mkdir(dir.file("d").c_str(), 0755);
    kvtest::WriteFile(dir.file("d/cut.png"), kvtest::ReadFile(kvtest::SourceDir() + "/tests/data/documents/cut.png"));
    kvtest::WriteFile(dir.file("d/en"), "<img src=./cut.png>");
    kvtest::WriteFile(dir.file("d/index"), "ENG = \"./en\"\n");
    // The second damaged source is an unclosed b tag, a fault in the markup where the other has
    // one in its picture.
    Document("markup", {"ENG"}, " <b>");
    for (const char* key : {"welcome", "readme", "eula"}) {
        i32 line;
        // Only English is declared and each index has it, so a missing language can't be the cause
        // of the failure.
        const i32 rc = Parse(std::string(key) + " = \"$D/d/index\"\n", &line, "ENG");
        EXPECT_EQ(rc, key[0] == 'w' ? kScnWelcomeFailed : key[0] == 'r' ? kScnReadmeFailed : kScnLicenceFailed);
        EXPECT_EQ(line, 4);
        // Bad markup must give the same code as the bad picture for the same key.
        EXPECT_EQ(Parse(std::string(key) + " = \"$D/markup/index\"\n", &line, "ENG"), rc);
    }
}

TEST_F(PackageDocuments, PackagesCarryLoadedDocuments)
{
    Document("eula", {"ENG", "DEU"});
    Document("welcome", {"DEU"});
    ASSERT_EQ(Parse("eula = \"$D/eula/index\"\n", nullptr, "DEU"), kScnOk);
    // Parses into the package that already holds the result of the line before. The welcome
    // document has no English, which is accepted because German is the only language declared.
    ASSERT_EQ(Parse("welcome = \"$D/welcome/index\"\neula = \"$D/eula/index\"\n", nullptr, "DEU"), kScnOk);
    const std::string bytes = pkgtest::Write(pkg);
    sSoftPackage back;
    ASSERT_TRUE(pkgtest::Read(back, bytes));
    EXPECT_EQ(pkgtest::Describe(back), pkgtest::Describe(pkg));
    ASSERT_EQ(back.GetLanguage(), 0u);
    // The package offers German only; English has a licence but no welcome.
    EXPECT_EQ(FirstWord(back.GetEulaDocument()), "eula");
    // A missing language yields no document; the German welcome isn't handed out in its place.
    EXPECT_FALSE(back.GetWelcomeDocument());
    EXPECT_FALSE(back.GetReadmeDocument());
    ASSERT_TRUE(back.SetLanguage(2));
    EXPECT_EQ(FirstWord(back.GetWelcomeDocument()), "welcome");
    // Reading again, or a reset, frees the documents.
    back.Reset();
    EXPECT_FALSE(back.GetEulaDocument() || back.GetWelcomeDocument());
    EXPECT_TRUE(back.licenceDocument.documents.IsEmpty());
}

// Packages whose documents were damaged before they were written (the
// package's own digest is right) are refused by the reader, or read with
// documents that load; nothing crashes.
TEST_F(PackageDocuments, DamagedDocumentsAreRefused)
{
    Document("eula", {"ENG", "DEU"}, " <link ref=x>and <b>more</b></link> <text a=j ml=2>words</text>");
    ASSERT_EQ(Parse("welcome = \"$D/eula/index\"\neula = \"$D/eula/index\"\n"), kScnOk);
    // An untouched copy to damage afresh in each round. Both keys name the same index, so this one
    // copy serves for the licence and the welcome document.
    const std::string good(pkg.licenceBytes.data, pkg.licenceBytes.data + pkg.licenceBytes.count);
    // The fixed seed gives the same damage in every run, so a failing round can be repeated.
    std::mt19937 rng(7);
    int refused = 0, read = 0;
    for (int i = 0; i < 400; ++i) {
        std::string bad = good;
        // Makes one to three changes. About one in four cuts the data at a random place; the
        // others XOR one byte with a value from 1 to 255, never 0, so such a change always alters
        // its byte.
        for (unsigned k = 1 + rng() % 3; k; --k) {
            const size_t at = rng() % bad.size();
            if (rng() % 4 == 0)
                bad.resize(at);
            else if (!bad.empty())
                bad[at] ^= (char)(1 + rng() % 255);
        }
        // Keeps at least one byte, so the round tests a damaged document and not an absent one.
        if (bad.empty())
            bad = "x";
        // Odd rounds damage the licence and even rounds the welcome document, while the other
        // stays good.
        BufAssignStr(bad.data(), (i64)bad.size(), i % 2 ? pkg.licenceBytes : pkg.welcomeBytes);
        sSoftPackage back;
        if (pkgtest::Read(back, pkgtest::Write(pkg))) {
            ++read;
            // Damage may go unnoticed, for instance in a letter of the text, but a package that is
            // accepted must then have both documents loaded.
            EXPECT_FALSE(back.licenceDocument.documents.IsEmpty() || back.welcomeDocument.documents.IsEmpty());
        } else {
            ++refused;
        }
        // Restores both buffers whichever was damaged, so that damage doesn't add up over the
        // rounds.
        BufAssignStr(good.data(), (i64)good.size(), pkg.licenceBytes);
        BufAssignStr(good.data(), (i64)good.size(), pkg.welcomeBytes);
    }
    // More than half of the 400 rounds must be refused; a reader that let most damage through
    // would fail here.
    EXPECT_GT(refused, 200);
    // The restored package still reads, which shows that the refusals came from the damage and not
    // from the package itself.
    sSoftPackage back;
    EXPECT_TRUE(pkgtest::Read(back, pkgtest::Write(pkg)));
}

} // namespace
