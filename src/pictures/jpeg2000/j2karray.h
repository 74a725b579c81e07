// _j2karray: an owned run of plain records for the JPEG 2000 decoder's
// nested records (tiles, resolutions, precincts, code-blocks). It has no
// constructor or destructor, so the records that hold one stay plain data:
// they are zeroed when made, moved bytewise when the array that holds them
// grows, and freed by their owner's release operation. Growth keeps the
// elements already there and zero-fills the new ones; count x size is
// checked also where size_t is 32 bits, and allocation failure is a result.
#ifndef KV_PICTURES_JPEG2000_J2KARRAY_H
#define KV_PICTURES_JPEG2000_J2KARRAY_H

#include "base/buffers"

#include <string.h>

// Zeroes n plain records; large runs as the base's buffers do (their
// whole pages given back to the kernel and advised as huge, not written).
template <class T>
inline void J2KClear(T* p, i64 n)
{
    const size_t bytes = (size_t)n * sizeof(T);
    if (bytes >= kBufLargeClearBytes)
        BufClearLarge((void*)p, bytes);
    else
        memset((void*)p, 0, bytes);
}

template <class T>
struct _j2karray {
    T* data;
    i64 count;
    i64 capacity;

    // Room for n elements; the first count stay, the rest of the block is
    // zero. The block only grows.
    bool Reserve(i64 n)
    {
        if (n <= capacity)
            return n >= 0;
        if (!BufCountFits<T>(n))
            return false;
        T* block = new (std::nothrow) T[(size_t)n];
        if (!block)
            return false;
        if (capacity > 0)
            memcpy((void*)block, (const void*)data, (size_t)capacity * sizeof(T));
        J2KClear(block + capacity, n - capacity);
        delete[] data;
        data = block;
        capacity = n;
        return true;
    }
    // Count n; elements past the old capacity come zeroed, elements between
    // the old count and the old capacity keep what they held (their
    // owner's storage is reused).
    bool Resize(i64 n)
    {
        if (!Reserve(n))
            return false;
        count = n;
        return true;
    }
    // n more elements from raw bytes at the end.
    bool Append(const T* p, i64 n)
    {
        if (n <= 0)
            return n == 0;
        if (n > INT64_MAX - count)
            return false;
        if (count + n > capacity) {
            i64 c = capacity > 0 ? capacity : 16;
            while (c < count + n)
                c = c > INT64_MAX / 2 ? count + n : c * 2;
            if (!Reserve(c))
                return false;
        }
        memcpy((void*)(data + count), (const void*)p, (size_t)n * sizeof(T));
        count += n;
        return true;
    }
    // Frees the block; the elements' own storage is their owner's to free.
    void Free()
    {
        delete[] data;
        data = 0;
        count = 0;
        capacity = 0;
    }

    T& operator[](i64 i)
    {
        if (i < 0 || i >= count)
            ThrowTypeBufOutOfBounds();
        return data[i];
    }
    const T& operator[](i64 i) const
    {
        if (i < 0 || i >= count)
            ThrowTypeBufOutOfBounds();
        return data[i];
    }
};

// A new zeroed array of n plain records, or null (n <= 0 or no memory).
template <class T>
inline T* J2KNewZeroed(i64 n)
{
    if (!BufCountFits<T>(n))
        return 0;
    T* p = new (std::nothrow) T[(size_t)n];
    if (p)
        J2KClear(p, n);
    return p;
}

#endif
