// The download of an update installer: one HTTP GET whose body is written
// to a file the caller opened, with the attempt's result as a small code.
// A transfer that ends early leaves the bytes written so far; a retry
// empties the file first (EmptyTarget) and starts again from its first
// byte with a new downloader. Once a stop is asked for, the hooks answer
// false and the socket's waits end within kSocketStopPollMs.
#ifndef KV_APP_UPDATEDOWNLOAD_H
#define KV_APP_UPDATEDOWNLOAD_H

#include "base/fileiotarget.h"
#include "base/guardchar.h"
#include "net/httpresponse.h"

// Results of one attempt.
enum {
    kDownloadNoRequest = 1, // address not accepted or network not started
    kDownloadCut = 2,       // the body ended before its length (or had none)
    kDownloadStatus = 3,    // the server's status was not 200
    kDownloadWrite = 4,     // writing to the file failed
    kDownloadTooLarge = 5,  // the body is (or is announced) larger than the limit
    kDownloadNoSpace = 6,   // the announced body is larger than the folder's free space
    kDownloadComplete = 10, // the whole body of known length was written
};

// The setting that bounds a download (bytes, 64-bit), and its default.
#define KV_UPDATE_MAX_DOWNLOAD_KEY "update/maxdownload"
const u64 kDefaultMaxDownload = 4ull << 30;
// The limit the program's configuration sets (the default when none, or
// one below 1, is stored).
u64 GetDownloadLimit();

// The downloaded installer may be started only when it came over https
// from the host and port of the update check, which itself was asked over
// https (host names compared without regard to case).
bool IsTrustedDownload(const char* checkAddress, const char* downloadAddress);
// Why the download may not be started (scheme, host or port), or null when
// it may.
const char* UntrustedDownloadReason(const char* checkAddress, const char* downloadAddress);

class cUpdateDownloader : public cHttpResponse {
public:
    // target is not owned; address is copied.
    cUpdateDownloader(cFileIOTarget* target, const char* address);
    ~cUpdateDownloader() override;

    // The most body bytes the attempt writes (0: no limit), and the free
    // space of the file's folder (all ones: not known). A body announced
    // larger than either is not read at all; one that grows past the limit
    // is stopped there.
    void SetLimits(u64 maxBytes, u64 freeBytes);

    // One attempt; one of the results above. After a failed write or a
    // refusal for size the file is emptied, so that it never looks like a
    // complete download.
    i32 Run();
    bool OnHeaders() override;
    bool OnData(const u8* data, i64 length, i64 bodyOffset) override;
    // Percent of the body written, from 0 to 100 (only with a known
    // length); the default tells progressTarget, when one is set (its
    // answer is not used: a stop comes through RequestStop).
    virtual void OnProgress(double percent);

    // Safe from any thread.
    void RequestStop();
    bool IsStopRequested() const;
    u64 GetBytesWritten() const { return written; }
    // The same while the attempt runs on another thread.
    u64 GetBytesWrittenAtomic() const { return __atomic_load_n(&written, __ATOMIC_ACQUIRE); }
    // The last attempt went over https and the server's certificate passed
    // the transport's checks.
    bool CertificateAccepted() const { return certificateAccepted != 0; }

    // Truncates the file to nothing and moves to its first byte.
    static bool EmptyTarget(cFileIOTarget* target);

    cFileIOTarget* target;
    _guardchar<char> address;
    cProgressNotifyTarget* progressTarget;
    // kDownloadCut until a hook records another outcome.
    i32 result;
    u64 written;
    u64 maxBytes;
    u64 freeBytes;

private:
    u8 stopRequested;
    u8 certificateAccepted;
};

#endif
