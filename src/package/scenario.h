// The build scenario: a sectioned text file ([General], [Software],
// [Strings], [Install], [Menu], [Settings], [Run], [Deprecates]) from which
// the verb make builds a package. ParseScenario reads it line by line into
// a package, storing every source file as a blob while it reads, and
// answers a result code with the line at which it stopped.
#ifndef KV_PACKAGE_SCENARIO_H
#define KV_PACKAGE_SCENARIO_H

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

// The caller sets line to 0 first; -1 after the checks that follow the
// last line.
i32 ParseScenario(sSoftPackage& package, const char* path, i32& line);

// The three-letter code of a language id as scenarios write it ("INV" for
// ids without a code of their own).
const char* ScenarioLangCode(u32 language);

#endif
