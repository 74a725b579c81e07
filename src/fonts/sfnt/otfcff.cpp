/*
 * Passes a CFF table to the member loader and accepts other tables without reading them.
 */
#include "fonts/sfnt/otfcff.h"

bool cOTFOpenTypeGlyphsProvider::HandleTable(u32 tag, cFileIOTarget* s, u32 offset, u32)
{
    if (tag == kSfntTagCFF || tag == kSfntTagCFF2)
        return loader.LoadCFF(s, offset, stream == 0) || Refuse(loader.GetRefusal());
    return true;
}
