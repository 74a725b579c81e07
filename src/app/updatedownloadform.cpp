#include "updatedownloadform.h"

#include <new>

cUpdateDownloadForm::~cUpdateDownloadForm()
{
    // The job reads the downloader: it ends before the form goes.
    Stop(kDefaultStopTimeoutMs);
}

i32 cUpdateDownloadForm::Run()
{
    if (!downloader)
        return kDownloadNoRequest;
    downloader->progressTarget = this;
    const i32 result = downloader->Run();
    downloader->progressTarget = 0;
    return downloader->IsStopRequested() ? kDownloadStopped : result;
}

void cUpdateDownloadForm::OnStopRequest()
{
    if (downloader)
        downloader->RequestStop();
}

i32 cUpdateDownloadForm::RunDownload(cChildElement* parent, cUpdateDownloader& d, const char* caption)
{
    cUpdateDownloadForm* form = new (std::nothrow) cUpdateDownloadForm(&d);
    if (!form)
        return kDownloadNoRequest;
    const i32 result = cStdBasicProgressForm::Run(parent, form, caption);
    // A form that never ran leaves 0, which means nothing more as well.
    return result;
}
