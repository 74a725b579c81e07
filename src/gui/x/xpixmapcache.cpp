/*
 * Builds a key from the bytes that determine some pixels and keeps uploaded pixmaps under it, so
 * that later paints can copy on the server. A caller fills a key, asks Find, and after a miss with
 * worthKeeping set converts the image and passes it to Keep with the same key. Entries sit in a
 * tree by 64-bit hash and in a list from newest to oldest: a Find hit moves its entry to the
 * front, and Keep drops from the back while over budget. The pixmaps stay the cache's own. Forget
 * must run while the display is still open, because it sends requests.
 */
#include "xpixmapcache.h"

#include <new>
#include <string.h>

namespace {

const u64 kMix = 0x9E3779B97F4A7C15ull;

// Every step can be undone, so two different inputs never give the same output. The mixing matters
// for Find, which picks its slot in seen from the low bits alone.
u64 Avalanche(u64 h)
{
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

} // namespace

cXPixmapKey::cXPixmapKey() : size(0), block(0), blockSize(0), ok(true) {}

void cXPixmapKey::Reset()
{
    size = 0;
    block = 0;
    blockSize = 0;
    ok = true;
}

// The block is kept as a bare pointer and read again by Hash, Matches and Keep, so its memory must
// outlive all three. An empty block is ignored and does not use up the one place.
void cXPixmapKey::AddBlock(const void* data, u64 n)
{
    if (!ok || n == 0)
        return;
    if (!data || block) {
        ok = false;
        return;
    }
    block = (const u8*)data;
    blockSize = n;
}

void cXPixmapKey::Add(const void* data, u64 n)
{
    // A failure sticks until Reset: later parts are ignored, and Find and Keep refuse the key, so
    // a key that lacks a part can never match an entry.
    if (!ok || n == 0)
        return;
    if (block) {
        ok = false;
        return;
    }
    if (!data || size + n < size) {
        ok = false;
        return;
    }
    // bytes.count is the capacity and size the part in use. Capacity doubles: with 64 bytes of
    // room, 60 used and 100 more to add, 160 are needed and room goes 64, 128, 256.
    if (size + n > (u64)bytes.count) {
        u64 room = bytes.count > 0 ? (u64)bytes.count : 64;
        while (room < size + n)
            room *= 2;
        _typebuf<u8> grown;
        if (room > (u64)0x7FFFFFFF || !grown.ResizeByteBuffer((i64)room)) {
            ok = false;
            return;
        }
        if (size)
            memcpy(grown.data, bytes.data, (size_t)size);
        bytes.Swap(grown);
    }
    memcpy(bytes.data + size, data, (size_t)n);
    size += n;
}

namespace {

u64 HashBytes(const u8* p, u64 size)
{
    // Four lanes of 8 bytes at a time, so that a picture's pixels hash
    // without one long chain of multiplications.
    const u64 k1 = 0x87C37B91114253D5ull, k2 = 0x4CF5AD432745937Full;
    // The size goes into all four lanes, so that inputs which differ only in trailing zero bytes
    // start from different states; the last step pads with zeros and could not tell them apart.
    u64 a = size * kMix, b = size ^ k1, c = size ^ k2, d = ~size;
    u64 i = 0;
    auto round = [&](u64 lane, u64 v) {
        lane += v * k2;
        return (lane << 31 | lane >> 33) * k1;
    };
    // For 45 bytes this loop takes 32, the next one 8, and the last 5 go into rest. memcpy is used
    // because p need not be aligned to 8.
    for (; i + 32 <= size; i += 32) {
        u64 v0, v1, v2, v3;
        memcpy(&v0, p + i, 8);
        memcpy(&v1, p + i + 8, 8);
        memcpy(&v2, p + i + 16, 8);
        memcpy(&v3, p + i + 24, 8);
        a = round(a, v0);
        b = round(b, v1);
        c = round(c, v2);
        d = round(d, v3);
    }
    u64 h = a ^ Avalanche(b) ^ Avalanche(c + 1) * 3 ^ Avalanche(d + 2) * 5;
    for (; i + 8 <= size; i += 8) {
        u64 v;
        memcpy(&v, p + i, 8);
        h = (h ^ v) * kMix;
        h ^= h >> 29;
    }
    u64 rest = 0;
    if (i < size)
        memcpy(&rest, p + i, (size_t)(size - i));
    return Avalanche(h ^ rest);
}

} // namespace

u64 cXPixmapKey::Hash() const
{
    const u64 h = HashBytes(bytes.data, size);
    // The same bytes divided differently between Add and AddBlock hash differently, so a caller
    // has to build the key for one picture the same way each time.
    return blockSize ? Avalanche(h ^ HashBytes(block, blockSize) * kMix) : h;
}

cXPixmapCache::cXPixmapCache() : tree(2048), newest(0), oldest(0), entries(0), pixels(0)
{
    memset(seen, 0, sizeof seen);
    memset(gcs, 0, sizeof gcs);
}

// The entries' pixmaps die with their connection; the process's cache
// outlives the display, so nothing is sent from here.
cXPixmapCache::~cXPixmapCache()
{
    for (sEntry* e = newest; e;) {
        sEntry* next = e->older;
        delete e;
        e = next;
    }
    newest = oldest = 0;
}

bool cXPixmapCache::Matches(const sEntry* e, Display* display, i32 depth, const cXPixmapKey& key) const
{
    // The hash only finds the candidate; the bytes decide. The entry holds both parts of the key
    // in one buffer, the block straight after the added bytes, hence the two comparisons.
    return e && e->display == display && e->depth == depth && e->keySize == key.Total() &&
           memcmp(e->key.data, key.Bytes(), (size_t)key.Size()) == 0 &&
           (!key.BlockSize() || memcmp(e->key.data + key.Size(), key.Block(), (size_t)key.BlockSize()) == 0);
}

void cXPixmapCache::Unlink(sEntry* e)
{
    if (e->newer)
        e->newer->older = e->older;
    else
        newest = e->older;
    if (e->older)
        e->older->newer = e->newer;
    else
        oldest = e->newer;
    e->newer = e->older = 0;
}

void cXPixmapCache::PushNewest(sEntry* e)
{
    e->older = newest;
    e->newer = 0;
    if (newest)
        newest->newer = e;
    newest = e;
    if (!oldest)
        oldest = e;
}

// Subtracts the same w x h that Keep added, so pixels stays the exact sum over the list. The
// entry's display must still be open.
void cXPixmapCache::Drop(sEntry* e)
{
    Unlink(e);
    sEntry** slot = tree.Find(e->hash);
    if (slot && *slot == e)
        tree.RemoveKey(e->hash);
    if (e->pixmap)
        XFreePixmap(e->display, e->pixmap);
    pixels -= (u64)e->w * (u64)e->h;
    --entries;
    delete e;
}

GC cXPixmapCache::GCFor(Display* display, Drawable pixmap, i32 depth)
{
    // One GC serves every upload to a display at a depth, since a GC can only be used with
    // drawables of its own depth and screen. With all kGCs places taken by other pairs the result
    // is 0, and Keep then keeps nothing.
    for (sGC& g : gcs)
        if (g.gc && g.display == display && g.depth == depth)
            return g.gc;
    for (sGC& g : gcs)
        if (!g.gc) {
            g.gc = XCreateGC(display, pixmap, 0, 0);
            if (!g.gc)
                return 0;
            XSetGraphicsExposures(display, g.gc, False);
            g.display = display;
            g.depth = depth;
            return g.gc;
        }
    return 0;
}

Pixmap cXPixmapCache::Find(Display* display, i32 depth, const cXPixmapKey& key, i32& w, i32& h, bool& worthKeeping)
{
    worthKeeping = false;
    w = h = 0;
    if (!display || !key.Ok() || key.Total() == 0)
        return 0;
    const u64 hash = key.Hash();
    sEntry** slot = tree.Find(hash);
    if (slot && Matches(*slot, display, depth, key)) {
        sEntry* e = *slot;
        if (e != newest) {
            Unlink(e);
            PushNewest(e);
        }
        w = e->w;
        h = e->h;
        return e->pixmap;
    }
    // A mark is the hash with bit 0 set, so it is never the 0 of an unused slot. No information is
    // lost, as bit 0 already helps choose the slot. Two keys that share a slot overwrite each
    // other's mark, which only delays keeping them.
    u64& mark = seen[hash % kSeen];
    worthKeeping = mark == (hash | 1);
    mark = hash | 1;
    return 0;
}

Pixmap cXPixmapCache::Keep(Display* display, Drawable like, i32 depth, const cXPixmapKey& key, XImage* image, i32 w,
                           i32 h)
{
    // kLargestEntry is 262144 pixels: 600 x 400 (240000) is kept, 600 x 500 (300000) is not. The
    // whole budget holds 16 entries of the largest size.
    if (!display || !like || !image || !key.Ok() || key.Total() == 0 || w < 1 || h < 1 ||
        (u64)w * (u64)h > kLargestEntry || w > 32767 || h > 32767)
        return 0;
    const u64 hash = key.Hash();
    if (sEntry** slot = tree.Find(hash)) {
        // Another entry under the same hash gives way.
        if (Matches(*slot, display, depth, key) && (*slot)->w == w && (*slot)->h == h)
            return (*slot)->pixmap;
        Drop(*slot);
    }
    sEntry* e = new (std::nothrow) sEntry;
    if (!e)
        return 0;
    e->hash = hash;
    e->display = display;
    e->depth = depth;
    e->w = w;
    e->h = h;
    e->pixmap = 0;
    e->keySize = key.Total();
    e->newer = e->older = 0;
    if (e->keySize > (u64)0x7FFFFFFF || !e->key.ResizeByteBuffer((i64)e->keySize)) {
        delete e;
        return 0;
    }
    if (key.Size())
        memcpy(e->key.data, key.Bytes(), (size_t)key.Size());
    if (key.BlockSize())
        memcpy(e->key.data + key.Size(), key.Block(), (size_t)key.BlockSize());
    // The place in the tree is taken before anything is asked of the server, so a failure here
    // leaves no pixmap to free. Until the entry is stored in it, nothing else may change the tree.
    sEntry** slot = tree.FindOrInsert(hash);
    if (!slot) {
        delete e;
        return 0;
    }
    e->pixmap = XCreatePixmap(display, like, (unsigned)w, (unsigned)h, (unsigned)depth);
    GC gc = e->pixmap ? GCFor(display, e->pixmap, depth) : 0;
    if (!gc) {
        if (e->pixmap)
            XFreePixmap(display, e->pixmap);
        tree.RemoveKey(hash);
        delete e;
        return 0;
    }
    XPutImage(display, e->pixmap, gc, image, 0, 0, 0, 0, (unsigned)w, (unsigned)h);
    *slot = e;
    PushNewest(e);
    ++entries;
    pixels += (u64)w * (u64)h;
    // The new entry is never dropped here, because its pixmap is about to be returned. An earlier
    // pixmap may go, so a caller should not hold one across a later Keep.
    while (oldest && oldest != e && (pixels > kBudgetPixels || entries > kBudgetEntries))
        Drop(oldest);
    return e->pixmap;
}

void cXPixmapCache::Forget(Display* display)
{
    if (!display)
        return;
    for (sEntry* e = newest; e;) {
        // Drop deletes the entry, so its link is read first.
        sEntry* next = e->older;
        if (e->display == display)
            Drop(e);
        e = next;
    }
    for (sGC& g : gcs)
        if (g.gc && g.display == display) {
            XFreeGC(display, g.gc);
            g.gc = 0;
            g.display = 0;
        }
}

cXPixmapCache& GetXPixmapCache()
{
    static cXPixmapCache cache;
    return cache;
}
