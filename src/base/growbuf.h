// _growbuf: a run of plain elements that grows as elements are added, for
// data whose size is learnt only while it is read (a chunk list, a reply
// body, crossings of a fill). It follows the containers' rules: allocation
// is nothrow and failure is a result, count x size is checked also where
// size_t is 32 bits, new elements are zero-filled, and an index outside the
// run throws cException. A caller's limit bounds how many elements it may
// ever hold, so outside input cannot make it grow without end. The first
// kInline elements live inside the object itself, which saves the
// allocation where runs are usually short. The block past the run is not
// cleared: a writer that fills elements in place (a decoder's output, a
// read) takes them with Room and keeps them with Commit, and large runs
// are not written twice.
#ifndef KV_BASE_GROWBUF_H
#define KV_BASE_GROWBUF_H

#include "base/buffers"

#include <string.h>

template <class T, int kInline = 0>
class _growbuf {
public:
    T* data;
    i64 count;

    _growbuf() : data(InlineBlock()), count(0), capacity(kInline), limit(0), ok(true) {}
    explicit _growbuf(i64 maxCount) : _growbuf() { limit = maxCount; }
    ~_growbuf() { Free(); }
    _growbuf(const _growbuf&) = delete;
    _growbuf& operator=(const _growbuf&) = delete;

    // The most elements the run may hold; 0 is no limit but memory. A
    // limit below the present count keeps the elements and refuses growth.
    void SetLimit(i64 maxCount) { limit = maxCount; }
    i64 Limit() const { return limit; }
    i64 Capacity() const { return capacity; }
    // False once an addition was refused (memory or the limit); the run
    // keeps what it held before that addition.
    bool Ok() const { return ok; }

    // Room for n elements in all without a further allocation.
    bool Reserve(i64 n)
    {
        if (n <= capacity)
            return n >= 0 || Refuse();
        if (limit > 0 && n > limit)
            return Refuse();
        i64 c = capacity > 0 ? capacity : 16;
        while (c < n)
            c = c > INT64_MAX / 2 ? n : c * 2;
        if (limit > 0 && c > limit)
            c = limit;
        if (!BufCountFits<T>(c))
            return Refuse();
        T* block = new (std::nothrow) T[(size_t)c];
        if (!block)
            return Refuse();
        if (count)
            memcpy((void*)block, (const void*)data, (size_t)count * sizeof(T));
        if (data != InlineBlock())
            delete[] data;
        data = block;
        capacity = c;
        return true;
    }

    // n more zero-filled elements at the end; the answer points at the
    // first of them, or is null when the run cannot grow (a negative n is
    // refused like any other addition that cannot be made).
    T* Extend(i64 n)
    {
        T* first = Room(n);
        if (!first)
            return 0;
        memset((void*)first, 0, (size_t)n * sizeof(T));
        count += n;
        return first;
    }

    bool Append(const T* p, i64 n)
    {
        if (n == 0)
            return true;
        T* at = Room(n);
        if (!at)
            return false;
        memcpy((void*)at, (const void*)p, (size_t)n * sizeof(T));
        count += n;
        return true;
    }

    // Room for n (above 0) more elements past the end, not part of the run
    // yet and not cleared; null when the run cannot grow by n.
    T* Room(i64 n)
    {
        if (n < 0 || n > INT64_MAX - count) {
            Refuse();
            return 0;
        }
        if (!Reserve(count + n))
            return 0;
        return data + count;
    }
    // Makes the next n elements past the end, filled by their writer, part
    // of the run; false (and nothing kept) for more than the block holds.
    bool Commit(i64 n)
    {
        if (n < 0 || n > capacity - count)
            return false;
        count += n;
        return true;
    }

    bool Push(const T& v) { return Append(&v, 1); }

    // Shortens the run to n elements (n at most the count); the block stays.
    void Truncate(i64 n)
    {
        if (n >= 0 && n < count)
            count = n;
    }
    // Empties the run and keeps the block.
    void Clear() { count = 0; }
    // Empties the run and gives its memory back.
    void Free()
    {
        if (data != InlineBlock())
            delete[] data;
        data = InlineBlock();
        capacity = kInline;
        count = 0;
        ok = true;
    }

    // Hands the elements to a _typebuf of exactly count elements and
    // empties the run; false (and both unchanged) when memory runs out.
    bool MoveTo(_typebuf<T>* dst)
    {
        if (count == 0) {
            dst->BufFree();
            return true;
        }
        if (data == InlineBlock() || capacity != count) {
            _typebuf<T> exact;
            if (!exact.ResizeByteBuffer(count))
                return false;
            memcpy((void*)exact.data, (const void*)data, (size_t)count * sizeof(T));
            dst->BufFree();
            dst->data = exact.data;
            dst->count = exact.count;
            exact.data = 0;
            exact.count = 0;
            Free();
            return true;
        }
        dst->BufFree();
        dst->data = data;
        dst->count = count;
        data = InlineBlock();
        capacity = kInline;
        count = 0;
        return true;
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

private:
    bool Refuse()
    {
        ok = false;
        return false;
    }
    // The inline block, or null where there is none.
    T* InlineBlock() { return kInline > 0 ? (T*)inlineStore : (T*)0; }

    i64 capacity;
    i64 limit;
    bool ok;
    alignas(T) unsigned char inlineStore[kInline > 0 ? kInline * sizeof(T) : 1];
};

#endif
