// sSoftPackage: one software package in memory, as read from a package
// file or built from a scenario. Texts live in string maps (a default map
// and one per language); items hold references (keys of those strings)
// that are resolved against the current language into the lists an
// installation works from. A folder reference and a relative path name a
// place; the key "pgm" stands for the installation folder.
#ifndef KV_PACKAGE_SOFTPACKAGE_H
#define KV_PACKAGE_SOFTPACKAGE_H

#include "base/avlinstances.h"
#include "base/lists.h"
#include "documents/sidocloader.h"
#include "package/blobs.h"

// Key -> text. Keys order byte-wise, a shorter key first on an equal
// prefix; a value without text is the empty string.
typedef _avltree<cPackedKey, sAvlTextMapTag> tPkgStringMap;
// Language id (signed 32-bit) -> that language's string map.
typedef _avltree<cPackedKey, sAvlLanguageTextsTag> tPkgLanguageMaps;

enum {
    kPkgMaxLanguage = 13,  // ids 0 to 12 in use, 13 for no choice
    kPkgDigitNotGiven = 8, // a permission digit that was not given
    kPkgAnyMajorVersion = 65535,
};

// Keys with a fixed role.
#define kPkgKeyInstallFolder "pgm"
#define kPkgKeyCodename "codename"
#define kPkgKeyName "name"
#define kPkgKeyFolder "folder"
#define kPkgKeyGroup "group"

struct sPkgLanguageNode {
    u32 language;
    sPkgLanguageNode* next;
    sPkgLanguageNode() : language(0), next(0) {}
};
struct sPkgLanguageList : sValueList<sPkgLanguageNode> {};

// A desktop menu entry to create (record 3).
struct sPkgMenuItem {
    _guardchar<char> name;
    _guardchar<char> comment;
    _guardchar<char> commandFolder;
    _guardchar<char> commandPath;
    _guardchar<char> arguments;
    _guardchar<char> iconFolder;
    _guardchar<char> iconPath;
    u8 flags; // bit 0: the command runs with raised privileges
    sPkgMenuItem* next;
    sPkgMenuItem() : flags(0), next(0) {}
};
struct sPkgMenuItemList : sValueList<sPkgMenuItem> {};

// A file to install (record 4).
struct sPkgFileItem {
    u32 blob;
    _guardchar<char> targetFolder;
    _guardchar<char> targetPath;
    sPkgLanguageList languages; // empty: every language
    u8 forI386;
    u8 forX64;
    u8 ownerDigit;
    u8 groupDigit;
    u8 othersDigit;
    sPkgFileItem* next;
    sPkgFileItem() : blob(0), forI386(0), forX64(0), ownerDigit(0), groupDigit(0), othersDigit(0), next(0) {}
};
struct sPkgFileItemList : sValueList<sPkgFileItem> {};

// A program offered on the finish page (record 5).
struct sPkgRunItem {
    _guardchar<char> label;
    _guardchar<char> commandFolder;
    _guardchar<char> commandPath;
    _guardchar<char> arguments;
    u8 preselected;
    sPkgRunItem* next;
    sPkgRunItem() : preselected(0), next(0) {}
};
struct sPkgRunItemList : sValueList<sPkgRunItem> {};

// An earlier package that this one replaces (record 12).
struct sPkgDeprecatedItem {
    _guardchar<char> codename;
    u16 majorVersion; // 65535: any version
    sPkgDeprecatedItem* next;
    sPkgDeprecatedItem() : majorVersion(0), next(0) {}
};
struct sPkgDeprecatedList : sValueList<sPkgDeprecatedItem> {};

// A named value (record 8).
struct sPkgSetting {
    _guardchar<char> name;
    _typebuf<u8> value;
    sPkgSetting* next;
    sPkgSetting() : next(0) {}
};
struct sPkgSettingList : sValueList<sPkgSetting> {};

// Resolved lists, owned by whoever asked for them.
struct sPkgMenuEntry {
    _guardchar<char> name;
    _guardchar<char> command;
    _guardchar<char> arguments;
    _guardchar<char> icon;
    _guardchar<char> comment;
    u8 privileged;
    sPkgMenuEntry* next;
    sPkgMenuEntry() : privileged(0), next(0) {}
};
struct sPkgMenuEntryList : sValueList<sPkgMenuEntry> {};

struct sPkgFileEntry {
    _guardchar<char> path;
    u32 blob;
    u8 ownerDigit;
    u8 groupDigit;
    u8 othersDigit;
    u8 digest[kPkgDigestSize];
    sPkgFileEntry* next;
    sPkgFileEntry() : blob(0), ownerDigit(0), groupDigit(0), othersDigit(0), next(0)
    {
        memset(digest, 0, sizeof digest);
    }
};
struct sPkgFileEntryList : sValueList<sPkgFileEntry> {};

struct sPkgRunEntry {
    _guardchar<char> command;
    _guardchar<char> arguments;
    _guardchar<char> label;
    u8 preselected;
    sPkgRunEntry* next;
    sPkgRunEntry() : preselected(0), next(0) {}
};
struct sPkgRunEntryList : sValueList<sPkgRunEntry> {};

// The application's list of earlier products that a new package replaces:
// the product's name and its uninstall command line.
struct sStrPairListItem {
    _guardchar<char> first;
    _guardchar<char> second;
    u32 selected;
    u32 word;
    sStrPairListItem* next;
    sStrPairListItem() : selected(0), word(0), next(0) {}
};
struct sStrPairList : sValueList<sStrPairListItem> {};

// Append an empty item; null when memory cannot be had.
sPkgMenuItem* AddPkgMenuItem(sPkgMenuItemList& list);
sPkgFileItem* AddPkgFileItem(sPkgFileItemList& list);
sPkgRunItem* AddPkgRunItem(sPkgRunItemList& list);

// A codename is a plain name: ASCII letters, digits, ".", "_" and "-",
// and neither "." nor "..".
bool IsPlainPkgName(const char* text);
// A target path below a folder: not absolute and without a ".."
// component (the empty path names the folder itself).
bool IsConfinedPkgPath(const char* path);

struct sSoftPackage {
    sPkgMenuItemList menuItems;
    sPkgFileItemList files;
    sPkgRunItemList runItems;
    sPkgDeprecatedList deprecated;
    tPkgStringMap defaultStrings;
    tPkgLanguageMaps languageStrings;
    u32 currentLanguage;
    u32 version[4]; // most significant first
    _guardchar<char> supportUrl;
    _guardchar<char> publisherUrl;
    _guardchar<char> updatesUrl;
    _guardchar<char> manualUrl;
    _guardchar<char> iconFolder;
    _guardchar<char> iconPath;
    // The help documents, loaded, and as stored ("VRKHDOCF" bytes).
    cSiDocLoader welcomeDocument;
    _typebuf<u8> welcomeBytes;
    cSiDocLoader readmeDocument;
    _typebuf<u8> readmeBytes;
    u8 readmeNeedsConfirmation;
    cSiDocLoader licenceDocument;
    _typebuf<u8> licenceBytes;
    sPkgBlobList blobs;
    sPkgSettingList settings;
    // Literal text -> its generated key; used while a scenario is parsed.
    tPkgStringMap literals;
    u32 nextLiteral;

    sSoftPackage();
    ~sSoftPackage();
    sSoftPackage(const sSoftPackage&) = delete;
    sSoftPackage& operator=(const sSoftPackage&) = delete;

    // Frees everything; the current language stays.
    void Reset();

    const char* GetString(const char* key);
    // language < 0: the default map; otherwise the map of that language,
    // which must exist.
    bool SetStringForLanguage(i32 language, const char* key, const char* value);
    void RemoveString(const char* key);
    bool CheckReference(const char* reference, u32& language);
    static bool IsReservedKey(const char* reference);
    bool ResolvePath(const char* folderReference, const char* path, _guardchar<char>& out);
    // The string map of a language, created (empty) when create is set.
    tPkgStringMap* GetLanguageMap(i32 language, bool create);
    u32 GetLanguage() const { return currentLanguage; }
    bool SetLanguage(i32 language);
    void ListLanguages(sPkgLanguageList& out);

    u64 GetVersion() const;
    bool FormatVersion(_guardchar<char>& out, bool full) const;
    const char* GetSupportUrl() const { return supportUrl.Get(); }
    const char* GetPublisherUrl() const { return publisherUrl.Get(); }
    const char* GetUpdatesUrl() const { return updatesUrl.Get(); }
    const char* GetManualUrl() const { return manualUrl.Get(); }
    bool GetIconPath(_guardchar<char>& out);

    // The documents of the current language, or null.
    cSiDocContainer* GetWelcomeDocument() { return welcomeDocument.FindDocument((i32)currentLanguage); }
    cSiDocContainer* GetReadmeDocument() { return readmeDocument.FindDocument((i32)currentLanguage); }
    cSiDocContainer* GetEulaDocument() { return licenceDocument.FindDocument((i32)currentLanguage); }
    bool ReadmeNeedsConfirmation() const { return readmeNeedsConfirmation != 0; }

    // Two file items that put a file at the same place for one language
    // and one architecture (their folders resolved in that language, "pgm"
    // standing for the installation folder, the paths without repeated "/"
    // or "." components): the first such pair in item order, with the
    // language (kPkgMaxLanguage when the package has no language maps).
    // Items whose folder does not resolve are passed over.
    bool FindDuplicateTarget(const sPkgFileItem*& first, const sPkgFileItem*& second, u32& language);
    // A text of the target of a file item for a language, as
    // FindDuplicateTarget compares it ("pgm/..." for the installation
    // folder); false when its folder does not resolve.
    bool DescribeTarget(const sPkgFileItem* item, u32 language, _guardchar<char>& out);

    bool ListMenuEntries(sPkgMenuEntryList& out);
    bool ListFiles(sPkgFileEntryList& out);
    bool ListRunItems(sPkgRunEntryList& out);
    u64 GetInstallSize(u32 blockSize);
    cFileIOTarget* OpenBlob(u32 index) { return blobs.Open(index); }
    bool GetBlobDigest(u32 index, u8* digest) { return blobs.GetDigest(index, digest); }
};

#endif
