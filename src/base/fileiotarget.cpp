/*
 * Default bodies for the optional part of the stream interface: plain writes move nothing, and the
 * exact transfers compare one virtual Read or Write with the requested length.
 */
#include "fileiotarget.h"

u32 cFileIOTarget::Write(const void*, u32)
{
    return 0;
}

bool cFileIOTarget::ReadExact(void* buffer, u32 length)
{
    return Read(buffer, length) == length;
}

bool cFileIOTarget::WriteExact(const void* buffer, u32 length)
{
    return Write(buffer, length) == length;
}

bool cFileIOTarget::SetFileTime(i32, i32, i32, i32, i32, i32)
{
    return false;
}

bool cFileIOTarget::IsOpen()
{
    return false;
}

u32 cFileIOTarget::IsStore()
{
    return kStoreNone;
}

void cProgressNotifyTarget::OnStage(i32) {}
