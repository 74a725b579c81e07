/*
 * Keeps a growable byte stream in memory as a map from page index to page buffer, where an absent
 * page reads as zeros. Read, Write and CopyWithin split their range at page boundaries and move
 * the shared position along; new pages come from Page when asked to create. Position stays between
 * 0 and size, since Seek, SeekFromEnd and SetSize clamp it, so a write starts at the end at the
 * latest and holes come from SetSize or from copying holes.
 */
#include "memiotarget.h"

#include <string.h>

cMemIOTarget::cMemIOTarget(i64 ps)
    : position(0), pageSize(ps >= kMinPageSize && ps <= kMaxPageSize ? ps : kDefaultPageSize), size(0),
      pages(kAvlBudgetU64)
{
}

cMemIOTarget::~cMemIOTarget()
{
    pages.Clear();
}

unsigned char* cMemIOTarget::Page(i64 index, bool create)
{
    _typebuf<unsigned char>* page = create ? pages.FindOrInsert(index) : pages.Find(index);
    if (!page)
        return 0;
    if (!page->data) {
        // A node just inserted has no buffer yet. It is removed again if memory runs out, because
        // Clone and GetData walk the nodes and count on their data being present.
        if (!page->ResizeByteBuffer(pageSize)) {
            pages.RemoveKey(index);
            return 0;
        }
    }
    return page->data;
}

i64 cMemIOTarget::GetSize()
{
    return size;
}

u32 cMemIOTarget::Read(void* buffer, u32 length)
{
    if (!buffer || position >= size)
        return 0;
    u32 count = (u64)length < (u64)(size - position) ? length : (u32)(size - position);
    unsigned char* out = (unsigned char*)buffer;
    u32 done = 0;
    // If pages held 4096 bytes, reading 10 at position 4090 would take 6 from page 0 and 4 from
    // page 1.
    while (done < count) {
        i64 index = position / pageSize;
        i64 in = position % pageSize;
        u32 piece = (u64)(pageSize - in) < (u64)(count - done) ? (u32)(pageSize - in) : count - done;
        unsigned char* page = Page(index, false);
        if (page)
            memcpy(out + done, page + in, piece);
        else
            memset(out + done, 0, piece);
        done += piece;
        position += piece;
    }
    return count;
}

u32 cMemIOTarget::Write(const void* buffer, u32 length)
{
    if (!buffer || !length)
        return 0;
    // The end position must stay representable in an i64, so a write near that limit is cut short.
    if ((u64)length > (u64)(INT64_MAX - position))
        length = (u32)(INT64_MAX - position);
    const unsigned char* in = (const unsigned char*)buffer;
    if (length == 1) {
        unsigned char* page = Page(position / pageSize, true);
        if (!page)
            return 0;
        page[position % pageSize] = in[0];
        if (++position > size)
            size = position;
        return 1;
    }
    u32 done = 0;
    while (done < length) {
        i64 index = position / pageSize;
        i64 at = position % pageSize;
        u32 piece = (u64)(pageSize - at) < (u64)(length - done) ? (u32)(pageSize - at) : length - done;
        unsigned char* page = Page(index, true);
        // Position and size advance with each piece, so what was stored before a failure counts as
        // written.
        if (!page)
            break;
        // memmove: the source may be a page of this very stream.
        memmove(page + at, in + done, piece);
        done += piece;
        position += piece;
        if (position > size)
            size = position;
    }
    return done;
}

bool cMemIOTarget::Seek(i64 p)
{
    // The unsigned comparison also refuses a negative p, which becomes larger than any size.
    if ((u64)p > (u64)size) {
        position = size;
        return false;
    }
    position = p;
    return true;
}

bool cMemIOTarget::SeekFromEnd(i64 distance)
{
    if ((u64)distance > (u64)size) {
        position = 0;
        return false;
    }
    position = size - distance;
    return true;
}

bool cMemIOTarget::SetSize(i64 s)
{
    if (s < 0)
        return false;
    if (s == 0) {
        Clear();
        return true;
    }
    // Pages from the first one wholly behind the new size are dropped.
    i64 keep = s / pageSize + (s % pageSize ? 1 : 0);
    pages.RemoveFrom(keep);
    // The tail behind the new end is zeroed so that growing later does not bring old bytes back.
    // With 4096-byte pages and s = 5000, keep is 2 and bytes 904 to 4095 of page 1 are cleared.
    if (s % pageSize) {
        unsigned char* last = Page(s / pageSize, false);
        if (last)
            memset(last + s % pageSize, 0, (size_t)(pageSize - s % pageSize));
    }
    size = s;
    if (position > size)
        position = size;
    return true;
}

void cMemIOTarget::Close()
{
    // The contents are discarded, yet the stream still reports itself open and can be written
    // again.
    Clear();
}

bool cMemIOTarget::IsOpen()
{
    return true;
}

cFileIOTarget* cMemIOTarget::Clone(bool)
{
    cMemIOTarget* copy = new (std::nothrow) cMemIOTarget(kDefaultPageSize);
    if (!copy)
        return 0;
    // Page by page, so that missing pages stay missing and contents of any
    // size are copied whole.
    copy->SetSize(size);
    // The copy has the default page size, so Write may split a source page differently. Leaving at
    // the first page behind the end relies on nodes coming in ascending key order.
    for (tPageMap::Node* n = pages.First(); n; n = tPageMap::Next(n)) {
        i64 offset = n->key * pageSize;
        if (offset >= size)
            break;
        i64 left = size - offset;
        u32 piece = (u32)(left < pageSize ? left : pageSize);
        copy->position = offset;
        if (copy->Write(n->value.data, piece) != piece) {
            delete copy;
            return 0;
        }
    }
    copy->position = copy->size;
    return copy;
}

u32 cMemIOTarget::IsStore()
{
    return kStoreMemory;
}

void cMemIOTarget::Clear()
{
    pages.Clear();
    size = 0;
    position = 0;
}

bool cMemIOTarget::GetData(_typebuf<unsigned char>& out)
{
    out.BufFree();
    if (size == 0)
        return true;
    if (!out.ResizeByteBuffer(size))
        return false;
    for (tPageMap::Node* n = pages.First(); n; n = tPageMap::Next(n)) {
        i64 offset = n->key * pageSize;
        if (offset >= size)
            break;
        i64 left = size - offset;
        memcpy(out.data + offset, n->value.data, (size_t)(left < pageSize ? left : pageSize));
    }
    return true;
}

bool cMemIOTarget::SetData(const void* buffer, i64 length)
{
    // Clearing comes before the copy, so buffer must not point into this stream's own pages. A
    // null buffer or a zero length leaves an empty stream and counts as success.
    Clear();
    if (length < 0)
        return false;
    if (!buffer || length == 0)
        return true;
    const unsigned char* in = (const unsigned char*)buffer;
    i64 count = length / pageSize + (length % pageSize ? 1 : 0);
    for (i64 i = 0; i < count; ++i) {
        unsigned char* page = Page(i, true);
        if (!page) {
            Clear();
            return false;
        }
        i64 left = length - i * pageSize;
        memcpy(page, in + i * pageSize, (size_t)(left < pageSize ? left : pageSize));
    }
    size = length;
    position = 0;
    return true;
}

i64 cMemIOTarget::CopyWithin(i64 offset, i64 length)
{
    if (offset < 0 || length <= 0 || offset >= size)
        return 0;
    // The source range is cut at the size on entry: size 100, offset 90 and length 50 give 10
    // bytes.
    if (length > size - offset)
        length = size - offset;
    i64 copied = 0;
    while (copied < length) {
        i64 from = offset + copied;
        i64 at = from % pageSize;
        i64 piece = pageSize - at;
        if (piece > length - copied)
            piece = length - copied;
        // The cap keeps the casts to u32 below exact.
        if (piece > 0x40000000)
            piece = 0x40000000;
        unsigned char* page = Page(from / pageSize, false);
        if (page) {
            u32 n = Write(page + at, (u32)piece);
            copied += n;
            if (n != (u32)piece)
                break;
            continue;
        }
        // A missing source page holds zeros: nothing is written where the
        // target has no page either, and existing target bytes are zeroed.
        i64 to = position;
        i64 end = to + piece;
        // With 4096-byte pages, a whole missing page copied to position 100 clears bytes 100 to
        // 4095 of page 0 and 0 to 99 of page 1, as far as those pages exist.
        while (to < end) {
            i64 tat = to % pageSize;
            i64 tpiece = pageSize - tat < end - to ? pageSize - tat : end - to;
            unsigned char* target = Page(to / pageSize, false);
            if (target)
                memset(target + tat, 0, (size_t)tpiece);
            to += tpiece;
        }
        position = end;
        if (position > size)
            size = position;
        copied += piece;
    }
    return copied;
}
