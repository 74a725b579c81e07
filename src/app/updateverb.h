// The update verb's decisions before any window: whether the codename
// names an installed package, what the update server offers, and whether
// the update information form is to be shown; the message to show is
// named by its entry of "zudo::updr".
#ifndef KV_APP_UPDATEVERB_H
#define KV_APP_UPDATEVERB_H

#define KV_UPDATE_VERB_TABLE "zudo::updr"

#include "base/guardchar.h"
#include "base/types.h"

// The update description handed to the update information form.
struct sUpdateInfo {
    _guardchar<char> name;
    _guardchar<char> version; // the offered version as FormatVersion writes it
    _guardchar<char> download;
    _guardchar<char> info;
    _guardchar<char> notes;
};

// Entries of "zudo::updr".
enum {
    kUpdrBadCodename = 0,
    kUpdrNoUpdateInfo = 1,
    kUpdrNotRequired = 2,
    kUpdrNone = -1,
};

struct sUpdateVerbOutcome {
    i32 exitCode;
    i32 message;   // kUpdr..., or kUpdrNone
    bool isError;  // the message is an error, else information
    bool showForm; // an update is on offer: show the form with the description
};

// Reads the codename's record from the program's configuration and asks
// the update server (CheckForUpdate). A missing or empty codename, one
// holding "/" or one without a recorded version: exit 1 with message 0; a
// failed check: exit 1 with message 1; a recorded version not below the
// offered one: exit 0 with message 2; else exit 0 and the form, with the
// description filled in.
sUpdateVerbOutcome PrepareUpdate(const char* codename, sUpdateInfo& out);

// The verb: PrepareUpdate, its message through the message form (none
// when quiet or without the "zudo::updr" table), then the update
// information form when an update is on offer. The exit code.
i32 RunUpdateVerb(const char* codename, bool quiet);

#endif
