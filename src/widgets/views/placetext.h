// The text a place of the choosers' place list is shown with: the home
// folder and the file system in the current language of "uxal::filechoose",
// any other place (a volume) by the label or path the list gives it.
#ifndef KV_WIDGETS_VIEWS_PLACETEXT_H
#define KV_WIDGETS_VIEWS_PLACETEXT_H

#include "base/dirlisting.h"
#include "widgets/element.h"

// The anchor finds the string table through its window; without one, or
// without the entry, the list's own English label is shown.
const char* PlaceText(cChildElement* anchor, const sDirEntry& place);

#endif
