/*
 * Reads, writes and seeks share one cursor, which stays between 0 and size. Attach sets the whole
 * state and Close clears it; after Close, transfers return 0 until the next Attach. Transfers that
 * reach the end are cut short instead of failing, so callers must check the returned count.
 */
#include "bufwrapperio.h"

#include <new>
#include <string.h>

cBufWrapperIO::cBufWrapperIO() : buffer(0), size(0), position(0), readOnly(0) {}

cBufWrapperIO::cBufWrapperIO(const void* b, i64 s, bool writable) : buffer(0), size(0), position(0), readOnly(0)
{
    Attach(b, s, writable);
}

// Frees nothing, since the buffer is only borrowed.
cBufWrapperIO::~cBufWrapperIO() {}

bool cBufWrapperIO::Attach(const void* b, i64 s, bool writable)
{
    // The cast drops const, so readOnly is what keeps Write from changing a caller's constant
    // data.
    buffer = (unsigned char*)b;
    size = s < 0 ? 0 : s;
    position = 0;
    readOnly = writable ? 0 : 1;
    return IsOpen();
}

i64 cBufWrapperIO::GetSize()
{
    return size;
}

u32 cBufWrapperIO::Read(void* out, u32 length)
{
    if (!buffer || !out || position >= size)
        return 0;
    if (length == 1) {
        *(unsigned char*)out = buffer[position++];
        return 1;
    }
    // The check above makes the remainder positive, so the unsigned compare holds: size 10,
    // position 7 and length 8 give 3.
    u32 count = (u64)length < (u64)(size - position) ? length : (u32)(size - position);
    memcpy(out, buffer + position, count);
    position += count;
    return count;
}

u32 cBufWrapperIO::Write(const void* in, u32 length)
{
    if (!buffer || !in || readOnly || position >= size)
        return 0;
    if (length == 1) {
        buffer[position++] = *(const unsigned char*)in;
        return 1;
    }
    u32 count = (u64)length < (u64)(size - position) ? length : (u32)(size - position);
    // memmove allows the source to overlap the destination, as when data is shifted within this
    // same buffer.
    memmove(buffer + position, in, count);
    position += count;
    return count;
}

bool cBufWrapperIO::Seek(i64 p)
{
    // Seeking to size itself is valid; a rejected position still moves the cursor, to the end.
    if (p < 0 || p > size) {
        position = size;
        return false;
    }
    position = p;
    return true;
}

bool cBufWrapperIO::SeekFromEnd(i64 distance)
{
    // As unsigned, a negative distance becomes huge, so this one test rejects it too; failure
    // rewinds to 0.
    if ((u64)distance > (u64)size) {
        position = 0;
        return false;
    }
    position = size - distance;
    return true;
}

bool cBufWrapperIO::SetSize(i64 s)
{
    return s == size;
}

void cBufWrapperIO::Close()
{
    buffer = 0;
    size = 0;
    position = 0;
    readOnly = 0;
}

bool cBufWrapperIO::IsOpen()
{
    return buffer != 0;
}

cFileIOTarget* cBufWrapperIO::Clone(bool)
{
    // The copy shares the same bytes but starts at position 0; the result is null if allocation
    // fails.
    cBufWrapperIO* copy = new (std::nothrow) cBufWrapperIO();
    if (copy) {
        copy->buffer = buffer;
        copy->size = size;
        copy->readOnly = readOnly;
    }
    return copy;
}

u32 cBufWrapperIO::IsStore()
{
    return kStoreNone;
}
