// The file chooser's rules for the names it takes: the filter's extension
// added to a saved name, and the one-component names a new folder accepts.
#ifndef KV_WIDGETS_VIEWS_FILECHOOSENAMES_H
#define KV_WIDGETS_VIEWS_FILECHOOSENAMES_H

#include "base/buffers"

// Sets out to name with "." and ext appended unless the text after name's
// last "." is exactly ext (case counts: report.TXT gets .txt). A null or
// empty ext leaves the name as it is. False when memory cannot be had.
bool AddFilterExtension(const char* name, const char* ext, _guardchar<char>& out);

// Whether a typed new-folder name names one entry of the listed folder:
// not empty, no "/", and neither "." nor "..", so that the folder made
// cannot lie outside the listed one.
bool IsNewFolderNameAllowed(const char* name);

#endif
