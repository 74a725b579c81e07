/*
 * Decides whether an installer's address may be used and carries out one download attempt into the
 * caller's file. Run sends the request with the downloader itself as the response: OnHeaders turns
 * away a wrong status or size before any byte is written, and OnData writes the blocks and counts
 * them. The hooks record a reason in result before they answer false, except after a stop, and Run
 * weighs that reason against the byte count. RequestStop and GetBytesWrittenAtomic may be called
 * from another thread meanwhile, so the fields behind them are accessed atomically.
 */
#include "updatedownload.h"

#include "app/programconfig.h"
#include "net/httprequest.h"
#include "net/httptransport.h"
#include "net/tcpsocket.h"

#include <strings.h>

namespace {

// Notes whether the transport's certificate checks accepted the server.
class cCheckedTransport : public cHttpTransport {
public:
    // Starts at 0, so a connection on which the certificate hook is not called counts as not
    // accepted.
    cCheckedTransport() : accepted(0) {}
    bool CheckCertificate(const u8* body, i64 length) override
    {
        const bool ok = cHttpTransport::CheckCertificate(body, length);
        accepted = ok ? 1 : 0;
        return ok;
    }
    u8 accepted;
};

} // namespace

const char* UntrustedDownloadReason(const char* checkAddress, const char* downloadAddress)
{
    if (!checkAddress || !*checkAddress)
        return "no update check address is set";
    if (!downloadAddress || !*downloadAddress)
        return "the update server named no download address";
    // These requests are built only to have the addresses parsed; neither is sent.
    cHttpRequest check(kHttpGet, checkAddress, kHttp11);
    cHttpRequest download(kHttpGet, downloadAddress, kHttp11);
    if (!check.GetHost() || !check.UsesTLS())
        return "the update check address is not an https address";
    if (!download.GetHost() || !download.UsesTLS())
        return "the download address is not an https address";
    // Both hosts are known to be non-null here, as the two tests above returned otherwise.
    if (strcasecmp(check.GetHost(), download.GetHost()))
        return "the download address names another host than the update server";
    if (check.GetPort() != download.GetPort())
        return "the download address names another port than the update server";
    return 0;
}

bool IsTrustedDownload(const char* checkAddress, const char* downloadAddress)
{
    return !UntrustedDownloadReason(checkAddress, downloadAddress);
}

u64 GetDownloadLimit()
{
    i64 stored = 0;
    cUXAppFullConfig* config = GetProgramConfig();
    // A stored 0 must not get through: SetLimits would take it as no limit at all.
    if (config && config->GetInt64(KV_UPDATE_MAX_DOWNLOAD_KEY, stored) && stored > 0)
        return (u64)stored;
    return kDefaultMaxDownload;
}

cUpdateDownloader::cUpdateDownloader(cFileIOTarget* t, const char* a)
    : target(t), progressTarget(0), result(kDownloadCut), written(0), maxBytes(0), freeBytes(~(u64)0), stopRequested(0),
      certificateAccepted(0)
{
    if (a)
        address.Assign(a);
}

cUpdateDownloader::~cUpdateDownloader() {}

void cUpdateDownloader::RequestStop()
{
    __atomic_store_n(&stopRequested, (u8)1, __ATOMIC_SEQ_CST);
}

bool cUpdateDownloader::IsStopRequested() const
{
    return __atomic_load_n(&stopRequested, __ATOMIC_SEQ_CST) != 0;
}

void cUpdateDownloader::OnProgress(double percent)
{
    if (progressTarget)
        progressTarget->OnProgress(percent);
}

void cUpdateDownloader::SetLimits(u64 most, u64 room)
{
    maxBytes = most;
    freeBytes = room;
}

bool cUpdateDownloader::EmptyTarget(cFileIOTarget* t)
{
    // The seek matters as much as the truncation: a write at the old position would leave a gap of
    // zeros at the start of the file.
    return t && t->SetSize(0) && t->Seek(0);
}

i32 cUpdateDownloader::Run()
{
    if (!address.Get() || !target)
        return kDownloadNoRequest;
    cHttpRequest request(kHttpGet, address.Get(), kHttp11);
    if (!request.GetHost())
        return kDownloadNoRequest;
    if (!StartNetwork())
        return kDownloadNoRequest;
    // Neither result nor stopRequested is reset here, so a second Run on the same object would
    // start from the old outcome; a retry needs a new downloader.
    written = 0;
    certificateAccepted = 0;
    cCheckedTransport transport;
    transport.SetStopFlag(&stopRequested);
    // The return value is not used. Success means that the announced length was reached, no hook
    // recorded a reason and no stop was asked for.
    transport.Perform(&request, this, true);
    certificateAccepted = transport.accepted && request.UsesTLS();
    // Lengths compared as unsigned: an unknown length (-1) is never reached.
    if (contentLength != 0 && written >= (u64)contentLength && result == kDownloadCut && !IsStopRequested())
        return kDownloadComplete;
    // A cut or stopped transfer is not emptied; its bytes stay until the caller does so through
    // EmptyTarget.
    if (result == kDownloadWrite || result == kDownloadTooLarge || result == kDownloadNoSpace)
        EmptyTarget(target);
    return result;
}

bool cUpdateDownloader::OnHeaders()
{
    // Leaves result at kDownloadCut; cUpdateDownloadForm tells a stop apart by asking
    // IsStopRequested.
    if (IsStopRequested())
        return false;
    if (status != 200) {
        result = kDownloadStatus;
        return false;
    }
    // A size known beforehand is checked before the first byte is written.
    if (contentLength > 0 && maxBytes && (u64)contentLength > maxBytes) {
        result = kDownloadTooLarge;
        return false;
    }
    // With freeBytes at all ones this test cannot succeed, since a signed 64-bit length stays
    // below it.
    if (contentLength > 0 && (u64)contentLength > freeBytes) {
        result = kDownloadNoSpace;
        return false;
    }
    return true;
}

bool cUpdateDownloader::OnData(const u8* data, i64 length, i64 bodyOffset)
{
    if (IsStopRequested())
        return false;
    if (length == 0)
        return true;
    // A body of unknown length is stopped where it passes the limit.
    if (length > 0 && maxBytes && (u64)length > maxBytes - (written < maxBytes ? written : maxBytes)) {
        // The block is refused whole: with a limit of 100 and 90 bytes written, 10 more are
        // accepted but 11 are not. The inner comparison keeps the subtraction from going below 0.
        result = kDownloadTooLarge;
        return false;
    }
    // WriteExact is given a 32-bit count, so a length outside that range is refused before the
    // cast and reported as a failed write.
    if (length < 0 || length > 0xFFFFFFFFll || !target->WriteExact(data, (u32)length)) {
        result = kDownloadWrite;
        return false;
    }
    // Without a known length there is no percentage to tell, and the test also avoids dividing by
    // 0. An offset of 512 in 2048 gives 25.
    if (contentLength > 0)
        OnProgress((double)bodyOffset * 100.0 / (double)contentLength);
    // Stored after the write succeeded, so a reader on another thread sees only bytes already
    // handed to the file. The plain read of written is enough because the attempt's own thread is
    // the one that changes it.
    __atomic_store_n(&written, written + (u64)length, __ATOMIC_RELEASE);
    return true;
}
