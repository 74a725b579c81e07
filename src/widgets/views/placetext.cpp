/*
 * Chooses the text for a place: a string from the table for the two labels it knows, otherwise the
 * label itself, or the name when the label is empty.
 */
#include "placetext.h"

#include "filechoose.h"

#include <string.h>

const char* PlaceText(cChildElement* anchor, const sDirEntry& place)
{
    const char* label = place.label.Get();
    i32 id = -1;
    if (label && !strcmp(label, kPlaceLabelHome))
        id = kFileChooseTextHome;
    else if (label && !strcmp(label, kPlaceLabelFileSystem))
        id = kFileChooseTextFileSystem;
    if (id >= 0 && anchor) {
        sStringArray* table = anchor->FindStringTableFor("uxal::filechoose");
        const char* text = table ? table->Get(id) : 0;
        if (text && *text)
            return text;
    }
    return label && *label ? label : place.name.Get();
}
