// The install job: writes a package's changed files into place, makes its
// menu entries, installs or updates the manager itself, records the
// installation and cleans up. Every file is written under "%s.tmp" (and
// checked against its blob's digest as it is written), every file it
// replaces first becomes "%s.bkp", and only then are the new files renamed
// into place; a failure after the first backup moves every backup back, so
// no run leaves a mix of old and new files. The job keeps a journal
// (app/jobjournal.h) from before its first change to after its last, from
// which the next run finishes or undoes a run that was killed.
#ifndef KV_APP_INSTALLJOB_H
#define KV_APP_INSTALLJOB_H

#include "app/installcontext.h"
#include "app/managerplaces.h"

// Install statuses.
enum {
    kInstOk = 0,
    kInstInTheWay = 1,     // a non-file object (or a link) is in the way
    kInstRepairFailed = 2, // a leftover could not be deleted or moved back
    kInstNoData = 3,       // a file's data cannot be opened in the package
    kInstCreateFailed = 4, // the temporary file cannot be created
    kInstReadFailed = 5,   // the data cannot be read, or is not what its digest says
    kInstWriteFailed = 6,  // writing the temporary file fell short
    kInstGaveUp = 7,       // a busy file to be replaced, and the user gave up
    kInstApplyFailed = 8,  // a new file cannot be renamed into place
    kInstFolderFailed = 9, // a target folder cannot be created, or lies outside
    kInstAborted = 10,
    kInstNotRecorded = 11, // installed, but the record could not be saved
};

// The pieces in which file data is copied.
const u32 kInstallCopyPiece = 65536;


class cInstallJobHost {
public:
    virtual void SetStep(i32 index) = 0;
    // An unpacking step (1 to the number of changed entries) and the
    // target it writes, so that its text needs no search of the list.
    virtual void SetUnpackStep(i32 index, const char* path)
    {
        (void)path;
        SetStep(index);
    }
    // Progress within the current step; false once the user asked to stop.
    virtual bool OnProgress(double percent) = 0;
    virtual void FinishSteps() = 0;
    // A file to be replaced cannot be moved; true to try again.
    virtual bool AskRelease(const char* path) = 0;
    virtual ~cInstallJobHost() {}
};

class cJobJournal;

// The job's journal before its first change: the context's changed
// entries (replaced when something is at the target, else new), the
// folders they need, the files of the previous installation the package
// drops, the menu entries it will write beside those the installed
// version has, and the temporary names of the manager's files.
bool PlanInstallJournal(sInstallContext& context, const char* folder, cJobJournal& journal);

// The number of file entries the job writes.
u32 CountChangedEntries(sInstallContext& context);

// The job's body: 0 when the files are in place (also with status 11),
// 1 otherwise; the status is left in the context.
// The manager goes to GetManagerPlaces().
i32 RunInstallJobBody(sInstallContext& context, cInstallJobHost& host);

// The step texts in the job's order: the preparation, one "Unpacking"
// step per changed entry, the backup, the apply and the clean-up step.
// Texts come from the table "zudo::instp"; without it each step is empty.
// An unpacking step's text is found by a walk of the file list: a job's
// host takes it from GetUnpackStepText with the path SetUnpackStep gives.
bool GetInstallStepText(sInstallContext& context, u32 step, _guardchar<char>& out);
// The text of the unpacking step that writes the path.
bool GetUnpackStepText(const char* path, _guardchar<char>& out);

#endif
