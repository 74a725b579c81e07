// The progress form of one installer download: the standard modal
// progress form whose job runs the downloader, shows its percent and turns
// Stop (or closing the window) into the downloader's stop, which ends the
// socket's waits at once. Its result is the download's, or
// kDownloadStopped after a stop.
#ifndef KV_APP_UPDATEDOWNLOADFORM_H
#define KV_APP_UPDATEDOWNLOADFORM_H

#include "app/updatedownload.h"
#include "widgets/progressform.h"

enum { kDownloadStopped = -1 };

class cUpdateDownloadForm : public cStdBasicProgressForm {
public:
    // The downloader is not owned and outlives the form's run.
    explicit cUpdateDownloadForm(cUpdateDownloader* d) : downloader(d) {}
    ~cUpdateDownloadForm() override;
    i32 Run() override;
    void OnStopRequest() override;

    // Runs one attempt in a new form over parent; the attempt's result.
    static i32 RunDownload(cChildElement* parent, cUpdateDownloader& downloader, const char* caption);

    cUpdateDownloader* downloader;
};

#endif
