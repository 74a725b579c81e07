/*
 * Keeps one process-wide set of paths, filled with the system's places at the first read unless a
 * caller has set it before.
 */
#include "managerplaces.h"

#include "app/commandblock.h"
#include "app/removeverb.h"
#include "app/safefiles.h"
#include "base/folders.h"

namespace {

sManagerPlaces gPlaces;
bool gPlacesSet = false;

void Fill(const char* managerPath, const char* iconPath, const char* applicationsFolder, const char* sourcePath)
{
    if (managerPath)
        gPlaces.managerPath.Assign(managerPath);
    else
        GetInstalledManagerPath(gPlaces.managerPath);
    gPlaces.iconPath.Assign(iconPath ? iconPath : KV_MANAGER_ICON_PATH);
    _guardchar<char> folder;
    if (applicationsFolder)
        folder.Assign(applicationsFolder);
    else
        GetApplicationsFolder(folder);
    // A folder that cannot be normalised leaves the field empty instead of holding the raw text.
    if (!folder.Get() || !NormaliseAbsolute(folder.Get(), gPlaces.applicationsFolder))
        gPlaces.applicationsFolder.Free();
    if (sourcePath)
        gPlaces.sourcePath.Assign(sourcePath);
    else
        GetOwnProgramFile(gPlaces.sourcePath);
    gPlacesSet = true;
}

} // namespace

const sManagerPlaces& GetManagerPlaces()
{
    if (!gPlacesSet)
        Fill(0, 0, 0, 0);
    // The reference is to the shared object, so a later SetManagerPlaces changes what its holder
    // sees.
    return gPlaces;
}

void SetManagerPlaces(const char* managerPath, const char* iconPath, const char* applicationsFolder,
                      const char* sourcePath)
{
    // All four items are filled anew, so a null drops an earlier override.
    Fill(managerPath, iconPath, applicationsFolder, sourcePath);
}
