// The update check: one HTTP GET to the update server with a package's
// codename, whose short reply names the version on offer, the installer's
// download address, the software's web page and optional release notes.
// The reply is a 200 with a Content-Length from 1 to 65536, held in
// memory; its body is a version line, two address lines (each ended by a
// carriage return, separated by CR and LF bytes) and the notes to its end.
// The whole exchange ends within a minute, however the server paces it.
#ifndef KV_APP_UPDATECHECK_H
#define KV_APP_UPDATECHECK_H

#include "base/memiotarget.h"
#include "net/httpresponse.h"

// The setting that holds the text before the codename, and its default.
#define KV_UPDATE_CHECK_KEY "update/check"
#define KV_UPDATE_CHECK_DEFAULT "https://update.kavrin.org/autocheck.php?softwareid="

enum {
    kUpdateCheckDeadlineMs = 60000,
    kUpdateReplyMaxBytes = 65536,
    kUpdateVersionMaxDigits = 5,
    kUpdateVersionMaxField = 65535,
};

// Why a check failed (the calling thread's refusal).
enum {
    kUpdateRefusedNone = 0,
    kUpdateNoCodename,
    kUpdateNoNetwork,
    kUpdateNoAddress,
    kUpdateNoReply,
    kUpdateBadReply,
    kUpdateVersionLine,
    kUpdateDownloadLine,
    kUpdateInfoLine,
};

// Keeps a short reply in memory: only a 200 with a Content-Length from 1
// to 65536 is read.
class cPlainDataReader : public cHttpResponse {
public:
    cPlainDataReader();
    bool OnData(const u8* data, i64 length, i64 bodyOffset) override;
    bool OnHeaders() override;
    ~cPlainDataReader() override;

    cMemIOTarget body;
};

// The check address: the setting of the program's configuration, or the
// default when there is no configuration or no setting.
void GetUpdateCheckAddress(_guardchar<char>& out);

// Asks the server at the check address about the codename. True when the
// reply was read up to and including the information line; outputs are
// written as their lines are read, so a reply cut short after a valid
// version line still delivers the version (and the download address when
// its line was complete). The notes are left as they were when none came.
// With a stop flag (see cTCPSocket::SetStopFlag) the exchange ends as a
// failed check within kSocketStopPollMs once the flag is set.
bool CheckForUpdate(const char* codename, u64& version, _guardchar<char>& download, _guardchar<char>& info,
                    _guardchar<char>& notes, const u8* stopFlag = 0);
// The same with the check address given.
bool CheckForUpdateAt(const char* address, const char* codename, u64& version, _guardchar<char>& download,
                      _guardchar<char>& info, _guardchar<char>& notes, const u8* stopFlag = 0);
// Reads a reply body as CheckForUpdate does.
bool ReadUpdateReply(const u8* body, i64 length, u64& version, _guardchar<char>& download, _guardchar<char>& info,
                     _guardchar<char>& notes);

#endif
