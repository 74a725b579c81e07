// The build scenario: a sectioned text file ([General], [Software],
// [Strings], [Install], [Menu], [Settings], [Run], [Deprecates]) from which
// the verb make builds a package. ParseScenario reads it line by line into
// a package, storing every source file as a blob while it reads, and
// answers a result code with the line at which it stopped.
#ifndef KV_PACKAGE_SCENARIO_H
#define KV_PACKAGE_SCENARIO_H

#include "base/lists.h"
#include "package/softpackage.h"

enum {
    kScnOk = 0,
    kScnCannotOpen = 1,
    kScnUnknownSection = 2,
    kScnTextAfterHeader = 3,
    kScnLineBeforeSection = 4,
    kScnUnknownKey = 5,
    kScnMalformedLine = 6,
    kScnBadQuotedText = 7,
    kScnBadNumber = 8,
    kScnNoLanguage = 9,
    kScnNoCodename = 10,
    kScnNoLicence = 11,
    kScnLicenceLacksLanguage = 12,
    kScnWelcomeLacksLanguage = 13,
    kScnReadmeLacksLanguage = 14,
    kScnStringLacksLanguage = 15,
    kScnBadLanguageCode = 16,
    kScnEmptyKey = 17,
    kScnBadVersion = 18,
    kScnWelcomeFailed = 19,
    kScnReadmeFailed = 20,
    kScnLicenceFailed = 21,
    kScnBadLocation = 23,
    kScnBadArchPrefix = 24,
    kScnBadInstallLine = 25,
    kScnBadSource = 26,
    kScnBadPermissions = 27,
};

// Longest line of a scenario, in characters.
const u64 kScnMaxLineLength = 262144;

// A file the scenario made make read: its identity (links resolved), its
// path and what it is to the build, in words ("the scenario", "the ENG
// markup file of the welcome document", ...). make refuses a target that
// is one of them.
struct sScenarioInput {
    u64 device;
    u64 inode;
    _guardchar<char> path;
    _guardchar<char> what;
    sScenarioInput* next;
    sScenarioInput() : device(0), inode(0), next(0) {}
};

// A warning about a scenario that builds: the line (from 1) and the words.
struct sScenarioWarning {
    i32 line;
    _guardchar<char> message;
    sScenarioWarning* next;
    sScenarioWarning() : line(0), next(0) {}
};

// What a maker reads beside the result code: why the scenario was refused,
// in words, which files it read, and what it builds that cannot work.
struct sScenarioReport {
    // The scenario line the message is about, counted from 1; 0 when it
    // concerns the whole scenario.
    i32 line;
    _guardchar<char> message;
    // Codes 19 to 21: the document compiler's own message with its words
    // on what it is about, its file and its line and column counted from 1
    // (0 when it names none).
    _guardchar<char> documentFile;
    u32 documentLine;
    u32 documentColumn;
    _guardchar<char> documentMessage;
    _guardchar<char> documentDetail;
    // The scenario itself, the document index files, their markup files
    // and pictures, and every install source file.
    sValueList<sScenarioInput> inputs;
    // An icon, menu command or run command that no [Install] line installs,
    // in the order of their lines.
    sValueList<sScenarioWarning> warnings;

    sScenarioReport() : line(0), documentLine(0), documentColumn(0) {}
};

// The caller sets line to 0 first; -1 after the checks that follow the
// last line. With a report, it also says why a scenario was refused.
i32 ParseScenario(sSoftPackage& package, const char* path, i32& line, sScenarioReport* report = 0);

// The line that follows make's "ERROR:" text, in the form editors read:
// "FILE:LINE: what is wrong" (1-based), or for a document that does not
// compile the compiler's "FILE:LINE:COLUMN: MESSAGE: what it is about"
// alone. It ends in a line feed.
void FormatScenarioReport(const char* scenarioPath, const sScenarioReport& report, _guardchar<char>& out);
// The warnings, one line each: "FILE:LINE: warning: what".
void FormatScenarioWarnings(const char* scenarioPath, const sScenarioReport& report, _guardchar<char>& out);

// The words the parser knows, for references and their checks: the
// index-th word of a kind, or null past the last one.
enum eScenarioWords {
    kScnWordSection,     // section names, without brackets
    kScnWordGeneralKey,  // [General] keys
    kScnWordSoftwareKey, // [Software] keys
    kScnWordSettingType, // [Settings] type letters
    kScnWordArchPrefix,  // [Install] architecture prefixes
    kScnWordLanguage,    // language codes
    kScnWordReservedKey, // string keys with a fixed meaning
};
const char* ScenarioWord(eScenarioWords kind, u32 index);

// The three-letter code of a language id as scenarios write it ("INV" for
// ids without a code of their own).
const char* ScenarioLangCode(u32 language);

#endif
