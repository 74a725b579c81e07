#include "updateverb.h"

#include "app/installrecord.h"
#include "app/jobjournal.h"
#include "app/messageform.h"
#include "app/programconfig.h"
#include "app/updateinfoform.h"
#include "app/updatecheck.h"
#include "app/version.h"
#include "base/strutil.h"
#include "gui/lang/stringtable.h"

#include <string.h>

namespace {

sUpdateVerbOutcome Outcome(i32 exitCode, i32 message, bool isError, bool showForm)
{
    sUpdateVerbOutcome o;
    o.exitCode = exitCode;
    o.message = message;
    o.isError = isError;
    o.showForm = showForm;
    return o;
}

} // namespace

sUpdateVerbOutcome PrepareUpdate(const char* codename, sUpdateInfo& out)
{
    if (!codename || !*codename || strchr(codename, '/'))
        return Outcome(1, kUpdrBadCodename, true, false);
    // A job of the codename that died is finished or rolled back first, so
    // that the recorded version is what is installed. One that cannot be
    // put right now (another job runs, or it needs other rights) is left
    // to the next install or uninstall.
    if (cUXAppFullConfig* config = GetProgramConfig()) {
        _guardchar<char> failing;
        cJobJournal::Recover(*config, codename, failing);
    }
    _guardchar<char> prefix;
    cApplicationConfig* record = OpenInstallRecord(codename);
    if (!record || !MakeRecordPrefix(codename, prefix))
        return Outcome(1, kUpdrBadCodename, true, false);
    // The prefix was checked to be short: a name of the store's limit.
    char key[kConfigMaxNameField + 64];
    StrPrintf(key, sizeof key, "%s/ver", prefix.Get());
    i64 recorded = 0;
    if (!record->GetInt64(key, recorded))
        return Outcome(1, kUpdrBadCodename, true, false);
    StrPrintf(key, sizeof key, "%s/name", prefix.Get());
    out.name.Free();
    record->GetString(key, out.name);
    u64 offered = 0;
    if (!CheckForUpdate(codename, offered, out.download, out.info, out.notes))
        return Outcome(1, kUpdrNoUpdateInfo, true, false);
    if ((u64)recorded >= offered)
        return Outcome(0, kUpdrNotRequired, false, false);
    FormatVersion(offered, out.version);
    return Outcome(0, kUpdrNone, false, true);
}

i32 RunUpdateVerb(const char* codename, bool quiet)
{
    sUpdateInfo info;
    const sUpdateVerbOutcome o = PrepareUpdate(codename, info);
    const sStringArray* table = GetUIStringStore().FindTable(KV_UPDATE_VERB_TABLE);
    if (o.message != kUpdrNone && table && !quiet) {
        const char* text = table->Get(o.message);
        if (o.isError)
            ShowErrorMessage(text);
        else
            ShowInfoMessage(text);
    }
    if (o.showForm)
        ShowUpdateInfo(&info, 0);
    return o.exitCode;
}
