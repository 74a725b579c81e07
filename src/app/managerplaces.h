// The places the install road writes besides a package's own folder: the
// installed manager, its icon, the applications folder for menu entries,
// and the program copied as the manager. The system's places unless a
// tool or a test set others for the process.
#ifndef KV_APP_MANAGERPLACES_H
#define KV_APP_MANAGERPLACES_H

#include "base/buffers"

struct sManagerPlaces {
    _guardchar<char> managerPath;        // "/usr/bin/kavrin"
    _guardchar<char> iconPath;           // the manager's icon file
    _guardchar<char> applicationsFolder; // menu entries, in normal form
    _guardchar<char> sourcePath;         // the program to copy; empty: no copy
};

const sManagerPlaces& GetManagerPlaces();
// Null keeps the system's place for that item.
void SetManagerPlaces(const char* managerPath, const char* iconPath, const char* applicationsFolder,
                      const char* sourcePath);

#endif
