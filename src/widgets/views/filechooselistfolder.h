// cFileChooseListFolder: the file chooser's navigation provider. On its
// job it lists a folder (regular files and folders only, stopping between
// entries when asked) or, for an empty path, the places; the chooser reads
// the listing and the name to preselect once the job has ended.
#ifndef KV_WIDGETS_VIEWS_FILECHOOSELISTFOLDER_H
#define KV_WIDGETS_VIEWS_FILECHOOSELISTFOLDER_H

#include "base/dirlisting.h"
#include "navigation.h"

class cFileChooseListFolder : public cNavigationProvider {
public:
    cDirListing listing;
    _guardchar<char> preselect;

    ~cFileChooseListFolder() override;
    // A null or empty path (the places), a folder, or a drive form such as
    // "Q:" (whose listing then fails).
    bool CanList(const char* listPath) override;
    // 0 when the folder or the places were listed, 1 otherwise (also when
    // stopped, the entries so far kept). A path that is no folder leaves
    // the listing empty and without a folder.
    i32 List(const char* listPath, const char* selectName) override;
};

#endif
