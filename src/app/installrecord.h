// Install records: what the program keeps about each installed package in
// the configuration store, under "install/" and the package's codename,
// beside the interface language "lang/current" and the place of the
// installed manager ("installer/app", "installer/shortcut").
#ifndef KV_APP_INSTALLRECORD_H
#define KV_APP_INSTALLRECORD_H

#include "app/installcontext.h"
#include "base/uxappfullconfig.h"

#define KV_RECORD_ROOT "install"
#define KV_RECORD_PREFIX "install/"
#define KV_LANG_CURRENT_KEY "lang/current"
#define KV_INSTALLER_APP_KEY "installer/app"
#define KV_INSTALLER_SHORTCUT_KEY "installer/shortcut"
#define KV_INSTALLER_TEMP_KEY "installer/temp"
// The folder the last update unpacked its installer into (removed by the
// next update).
#define KV_INSTALLER_UNPACKED_KEY "installer/unpacked"
// A stop point for tests of the install page: the install job holds once
// this step is shown (0 preparing, 1 to n unpacking the changed files, then
// backup, apply, clean-up) until a question about it was answered or a stop
// was asked for, at most kInstallStopPointMs.
#define KV_INSTALLER_STOP_AT_KEY "installer/stop-at"
const u32 kInstallStopPointMs = 60000;

// The record prefix of a codename ("install/" and the codename); false for
// a codename that is not a plain package name.
bool MakeRecordPrefix(const char* codename, _guardchar<char>& prefix);

// Writes one package's record and "lang/current" into the tree (the
// system tree alone, or the whole configuration, whose setters write the
// per-user tree), in the order the readers expect; does not save. Writes
// nothing and answers false when the prefix is not "install/" and a plain
// package name; false also when a setter failed.
bool WriteInstallRecord(sInstallContext& context, cApplicationConfig& tree, const char* prefix);

// Where StoreInstallRecord put the record.
enum {
    kRecordNotStored = -1,
    kRecordInSystemTree = 0,
    kRecordInUserTree = 1,
};

// A record as it will be written: every value the record writer sets, by
// key, as the bytes a binary store keeps. The install job takes one before
// it records, so that the journal can carry it and a later run can store
// the same record.
struct sCapturedValue {
    _guardchar<char> key;
    _typebuf<u8> bytes;
};
class cRecordCapture : public cApplicationConfig {
public:
    struct sCapturedValueTag : sAvlTag<sCapturedValue> {};
    typedef _avltree<cPackedKey, sCapturedValueTag> tValues;
    tValues values;
    // Set when a value could not be kept (out of memory).
    bool failed;

    cRecordCapture();
    tConfigNode GetRoot() override;
    tConfigNode GetChild(const char* name, tConfigNode parent, bool create) override;
    bool GetValueSize(tConfigNode node, i64& size) override;
    bool ReadValue(void* buffer, i64 length, tConfigNode node) override;
    bool WriteValue(const void* data, i64 length, tConfigNode node) override;
    bool IsTextStore() override;
    bool Load(const char* name) override;
    tConfigNode FindNode(const char* path, bool create) override;
    // Keeps a value as it is (the journal's reader).
    bool Put(const char* key, const u8* bytes, i64 length);
};

// The record of an installation with the manager's keys: the record and
// "lang/current" as WriteInstallRecord writes them, then "installer/shortcut"
// and "installer/app" when given.
bool CaptureInstallRecord(sInstallContext& context, const char* managerPath, const char* managerShortcut,
                          cRecordCapture& out);

// Stores a captured record under the prefix: into the system tree when it
// can be saved, else (after reverting both trees) into the per-user tree;
// userOnly takes the per-user road at once. Answers the tree that was
// saved, or kRecordNotStored when neither save succeeded.
int StoreCapturedRecord(cUXAppFullConfig& config, const char* prefix, cRecordCapture& record, bool userOnly = false);

// Records an installation: into the system tree when it can be saved,
// else (after reverting both trees) into the per-user tree. The manager's
// path and menu entry go beside it when given. Answers the tree that was
// saved, or kRecordNotStored when neither save succeeded.
int StoreInstallRecord(cUXAppFullConfig& config, sInstallContext& context, const char* managerPath,
                       const char* managerShortcut);

// The tree that holds a codename's record as the readers see it. A record
// in both trees is read from the one whose "utime" is newer (a tie: the
// system tree), never mixed, so that a per-user record left by an earlier
// failed system save does not shadow a newer system installation. Null
// when neither tree holds one or the codename is not a plain name.
cApplicationConfig* OpenInstallRecord(cUXAppFullConfig& config, const char* codename);
// The same on the program's configuration.
cApplicationConfig* OpenInstallRecord(const char* codename);

#endif
