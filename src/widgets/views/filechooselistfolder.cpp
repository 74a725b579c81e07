#include "filechooselistfolder.h"

cFileChooseListFolder::~cFileChooseListFolder()
{
    // The job may still be writing the listing.
    StopAndWait();
    preselect.Free();
    listing.Clear();
    listing.folder.Free();
}

bool cFileChooseListFolder::CanList(const char* listPath)
{
    if (!listPath || !*listPath)
        return true;
    if (GetPathType(listPath) == kPathFolder)
        return true;
    const char c = listPath[0];
    return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && listPath[1] == ':' && !listPath[2];
}

i32 cFileChooseListFolder::List(const char* listPath, const char* selectName)
{
    preselect.Free();
    if (selectName)
        preselect.Assign(selectName);
    if (!listPath || !*listPath)
        return GetFileChooserPlaces(listing) ? 0 : 1;
    // A failed listing must not leave the previous folder's name behind.
    listing.folder.Free();
    return listing.List(listPath, true, *this) ? 0 : 1;
}
