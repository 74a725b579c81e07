// The installed-software form, the program's window without a verb: a list
// of every package recorded in the configuration store with its install
// date, version and whether the update server offers a newer version; a
// details panel for the selected package (icon, control items, web links,
// Update, Uninstall), Refresh and the language switch; with nothing
// installed, the removal of the manager itself, after which the form is built
// again in the new language. A reader job reads the records and asks the update
// server about each package while the form shows a waiting text; closing
// the window stops it, and its network waits end within 100 ms.
#ifndef KV_APP_ZEREVARFORM_H
#define KV_APP_ZEREVARFORM_H

#include "app/langswitchctl.h"
#include "app/wzibutton.h"
#include "base/growbuf.h"
#include "base/job.h"
#include "base/lists.h"
#include "gui/picture/picturelist.h"
#include "package/privilegetool.h"
#include "widgets/panel.h"
#include "widgets/pictureelement.h"
#include "widgets/static.h"
#include "widgets/views/listview.h"

#define KV_MANAGER_TABLE "zudo::softm"

enum {
    kManagerWidth = 770,
    kManagerHeight = 480,
    // The form's end after a switch of the interface language.
    kManagerLanguageSwitched = 10,
    // Posted by the reader job at its end.
    kManagerActionRead = 7,
    // Posted when a run with root's rights has ended.
    kManagerActionPrivileged = 11,
};

// Entries of "zudo::softm".
enum {
    kSoftmCaption = 0,
    kSoftmTitle = 1,
    kSoftmName = 2,
    kSoftmInstalled = 3,
    kSoftmVersion = 4,
    kSoftmUpdate = 5,
    kSoftmUninstall = 6,
    kSoftmVersionOf = 7,
    kSoftmInstalledOn = 8,
    kSoftmPublisher = 9,
    kSoftmSupport = 10,
    kSoftmInformation = 11,
    kSoftmRefresh = 12,
    kSoftmNothingInstalled = 13,
    kSoftmChecking = 15,
    kSoftmUpdateAvailable = 16,
    kSoftmRemoveManager = 17,
    kSoftmNoPrivilegeTool = 18,
    kSoftmPrivilegedFailed = 19,
};

struct sProductItem {
    _guardchar<char> name;
    _guardchar<char> command;
    u32 word;
    sProductItem* next;
    sProductItem() : word(0), next(0) {}
};

struct sProductRecord {
    _guardchar<char> codename;
    cPicture smallIcon;
    cPicture largeIcon;
    _guardchar<char> name;
    _guardchar<char> versionText;
    u64 version;
    u64 offeredVersion; // all ones when the server offered none
    _guardchar<char> download;
    _guardchar<char> notes;
    _guardchar<char> info;
    _guardchar<char> dateText;
    _guardchar<char> publisher;
    _guardchar<char> support;
    _guardchar<char> updates;
    sValueList<sProductItem> items;
    sProductRecord* next;

    sProductRecord() : version(0), offeredVersion(~(u64)0), next(0) {}
    // A newer version is on offer (compared unsigned).
    bool HasUpdate() const { return offeredVersion != ~(u64)0 && offeredVersion > version; }
};

// A control item's link, owned by the form.
struct sItemLink {
    cLinkElement link;
    const sProductItem* item;
    sItemLink* next;
    sItemLink() : item(0), next(0) {}
};

class cZereVarForm : public cChildElement {
public:
    class cConfigReaderJob : public cJob {
    public:
        cZereVarForm* form;
        cConfigReaderJob() : form(0) {}
        i32 Run() override;
        void OnThreadEnd(i32 result) override;
        ~cConfigReaderJob() override;
    };

    // Runs this program once more with root's rights through the machine's
    // privilege tool and waits for it off the GUI thread, so that the
    // window keeps drawing while the tool asks for the password.
    class cPrivilegedRunJob : public cJob {
    public:
        cZereVarForm* form;
        sPrivilegeTool tool;
        _guardchar<char> program;
        _guardchar<char> verb;
        _guardchar<char> argument;
        i32 status; // the tool's exit status, -1 when it did not run or end
        cPrivilegedRunJob() : form(0), status(-1) {}
        i32 Run() override;
        void OnThreadEnd(i32 result) override;
        ~cPrivilegedRunJob() override;
    };

    cConfigReaderJob readerJob;
    cPrivilegedRunJob privilegedJob;
    sProductRecord* selected;
    sValueList<sProductRecord> records;
    cPictureList icons;
    i32 rowCount;
    cWZISelButton titleTab;
    cPanelChild listPanel;
    cListViewChild list;
    cStaticElement statusText;
    cPanelChild detailsPanel;
    cWZIButton updateButton;
    cWZIButton uninstallButton;
    cPictureElement packageIcon;
    cStaticElement nameText;
    cStaticElement versionText;
    cStaticElement dateText;
    sValueList<sItemLink> itemLinks;
    cLinkElement publisherLink;
    cLinkElement supportLink;
    cLinkElement infoLink;
    cLinkElement removalLink;
    cWZIButton refreshButton;
    cLangSwitchCtl languageSwitch;

    cZereVarForm();
    bool DispatchKeyDown(u32 key, bool shift, bool ctrl, bool alt) override;
    void OnCreate() override;
    void PaintContent(cCanvas* canvas) override;
    bool HandleAction(cChildElement* sender, cChildAction* action) override;
    ~cZereVarForm() override;
    const char* GetResourceNamespace() override;

    // Hides the panels, disables the controls that would start another
    // read, shows the waiting text and starts the reader job.
    void Reload();
    void SelectRecord(sProductRecord* record);
    // Opens the update information form for the selected package when a
    // newer version is on offer.
    void UpdateSelected();
    // The record shown in row rowId, or null.
    sProductRecord* RecordOfRow(i32 rowId);
    // Runs the installed manager with the verb and the codename through
    // the privilege tool; a missing tool is said at once.
    void RunPrivileged(const char* verb, const char* codename);

private:
    void RemoveItemLinks();
};

// Reads one package's record into the form's records and list (the reader
// job's step); true in every case, so that the walk goes on.
bool ReadProductRecord(cZereVarForm::cConfigReaderJob* job, const char* codename);

// Runs the form (770 x 480, no parent, not resizable) until it ends with
// anything but a language switch; the exit code of the program without a
// verb.
i32 RunManagerForm();

#endif
