/*
 * Answers success from each hook without acting on the names or scopes, clearing whichever outputs
 * the query was given.
 */
#include "producthooks.h"

#include <string.h>

bool NotifyFileInstalled(const char*, sInstallContext*, i32)
{
    return true;
}

bool NotifyProductRemoved(const char*, i32)
{
    return true;
}

bool QueryProductRecord(const char*, u8* record, _guardchar<char>* text, i64, i32)
{
    if (record)
        memset(record, 0, kProductRecordSize);
    if (text)
        text->Free();
    return true;
}
