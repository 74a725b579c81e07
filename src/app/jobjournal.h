// The journal of a job that changes an installation (install, update,
// uninstall): what the job is about to do, written and synced before its
// first change and removed after its last, in the folder of the
// configuration store that keeps the record. A job that dies leaves it
// behind, and the next job of the same codename finishes or rolls back
// the dead one from it before anything else, so that every target ends up
// exactly as the old or exactly as the new version, no backup or temporary
// file stays, and the record says what is on disk. The format is described
// in docs/journal.md.
#ifndef KV_APP_JOBJOURNAL_H
#define KV_APP_JOBJOURNAL_H

#include "app/installrecord.h"
#include "base/growbytes.h"

// The job a journal belongs to.
enum eJournalKind {
    kJournalInstall = 1, // a first installation
    kJournalUpdate = 2,  // an installation over a recorded one
    kJournalUninstall = 3,
};

// How far the job went. Until it is committed, the job is rolled back;
// once committed, it is finished.
enum eJournalState {
    kJournalPrepared = 1,  // nothing is final: every change can be undone
    kJournalCommitted = 2, // the new state is in place (install: the new
                           // files; uninstall: every file moved aside)
};

// What an entry says of its path.
enum eJournalTag {
    kJournalEnd = 0,
    kJournalCodename = 1,
    kJournalFolder = 2,       // the installation folder
    kJournalReplaced = 3,     // a target whose file is moved to "%s.bkp", the new one comes from "%s.tmp"
    kJournalNew = 4,          // a target where nothing was; the new file comes from "%s.tmp"
    kJournalRemoved = 5,      // a file that goes once committed (uninstall: after it was moved to "%s.bkp")
    kJournalFolderMade = 6,   // a folder the job makes, outer ones first
    kJournalMenuEntry = 7,    // a menu entry the job writes
    kJournalMenuRemoved = 8,  // a menu entry that goes once committed
    kJournalTemporary = 9,    // a name a file may be left under while it is written
    kJournalRecordValue = 10, // a value of the record stored once committed
    kJournalLast = 10,
};

// What the next job makes of a journal it finds.
enum eRecovery {
    kRecoveryNone = 0,       // no journal: no job died
    kRecoveryRolledBack = 1, // the dead job was undone
    kRecoveryFinished = 2,   // the dead job was completed
    kRecoveryBusy = 3,       // another job of the codename runs now
    kRecoveryFailed = 4,     // the journal is damaged, or a file could not be put right
};

// The file a journal lives in: ".vrkc-job-" and the codename (its SHA-256
// in hexadecimal when the name would be too long), in a store's folder.
extern const char kJournalPrefix[];

struct sJournalEntry {
    u8 tag;
    _guardchar<char> path;
    sJournalEntry* next;
    sJournalEntry() : tag(0), next(0) {}
};
struct sJournalEntryList : sValueList<sJournalEntry> {};

class cJobJournal {
public:
    struct sNotedTag : sAvlTag<u8> {};
    typedef _avltree<cPackedKey, sNotedTag> tNoted;

    u8 kind;
    u8 state;
    u64 installedVersion; // kNoVersion when none
    u64 packageVersion;   // kNoVersion for an uninstall
    _guardchar<char> codename;
    _guardchar<char> folder; // the installation folder (empty when unknown)
    sJournalEntryList entries;
    cRecordCapture record;
    // Set while a dead job's journal is acted on: its temporary files may
    // still be there and are looked for.
    bool deadJob;

    cJobJournal();
    ~cJobJournal();
    cJobJournal(const cJobJournal&) = delete;
    cJobJournal& operator=(const cJobJournal&) = delete;

    bool Add(u8 tag, const char* path);
    // Adds every folder on the way to path that does not exist yet (a
    // folder noted once), outer ones first.
    bool AddFoldersToMake(const char* path);

    // The journal's bytes, and reading them back; Parse refuses anything
    // but a whole, well-formed journal whose paths are normalised and
    // absolute.
    bool Serialise(cGrowBytes& out);
    bool Parse(const u8* data, i64 length);

    // Writes the journal with the state into the folder of the store that
    // keeps (or will keep) the record: the system store's folder unless
    // inUserStore, made when missing. A journal written before is replaced
    // in one rename. The written file stays locked until Remove, so that no
    // other job takes it for a dead one's.
    bool Write(cUXAppFullConfig& config, u8 newState, bool inUserStore);
    bool IsWritten() const { return fd >= 0; }
    bool InUserStore() const { return userStore; }
    const char* GetPath() const { return path.Get(); }
    // Removes the written journal; true when none is left.
    bool Remove();

    // Undoes a job that is not committed, from what is on disk: backups go
    // back over their targets, new files that replaced nothing, temporary
    // files, menu entries the installed version does not record and the
    // folders made (when empty) go. failing names what could not be put
    // right.
    bool RollBack(_guardchar<char>& failing);
    // Completes a committed job. Install: the record is stored (stored
    // receives where, a kRecord... value), then backups, temporary files,
    // removed files and menu entries go. Uninstall: the backups of the
    // removed files and the menu entries go (a backup that cannot be
    // deleted is moved back under its name and named in left), the
    // installation folder when it is empty, and the record only when no
    // file it names is left.
    // Without a configuration nothing is recorded or deleted from it.
    bool Finish(cUXAppFullConfig* config, _guardchar<char>& failing, int* stored = 0, sStrList* left = 0);

    // Looks for a journal of the codename in the per-user and the system
    // store's folders and acts on it (RollBack or Finish, then Remove).
    // failing names the journal or the file that stands in the way; kind
    // receives the dead job's kind.
    static int Recover(cUXAppFullConfig& config, const char* codename, _guardchar<char>& failing, u32* kind = 0);

    // The journal file of a codename in a folder.
    static bool JournalPath(const char* folder, const char* codename, _guardchar<char>& out);

    // Takes over a journal file that the caller opened and locked.
    bool AdoptLocked(int descriptor, const char* file, bool inUserStore);

private:
    int fd;
    bool userStore;
    _guardchar<char> path;
    // The folders AddFoldersToMake looked at (to be made, or found there).
    tNoted folders;
};

#endif
