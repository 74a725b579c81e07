// cXPixmapCache: pixels the X server keeps for what the canvases put again
// and again (a label's text at every paint, the pieces of a scroll bar at
// their sizes, the words of a document): each is converted and uploaded
// once, into a pixmap of the screen, and copied from there afterwards
// (XCopyArea: no pixels cross the connection). An entry is found by the
// exact bytes of what made its pixels (the font, the colours and the text;
// a picture's pixels and the size it is drawn at; the format's state), so
// what is copied is what would have been put. Only what is asked for a
// second time is kept; beyond a budget of pixels the least recently used
// gives way. GUI thread.
#ifndef KV_GUI_X_XPIXMAPCACHE_H
#define KV_GUI_X_XPIXMAPCACHE_H

#include "base/avltree.h"
#include "base/buffers"

#include <X11/Xlib.h>

// The bytes that make an entry's pixels, and their hash.
class cXPixmapKey {
public:
    cXPixmapKey();
    // Empty again (the buffer stays for the next key).
    void Reset();
    void Add(const void* data, u64 size);
    template <class T>
    void AddValue(const T& v)
    {
        Add(&v, sizeof v);
    }
    // A last part that is not copied (a picture's pixels): it must stay
    // as it is while the key is used. At most one; Add may not follow.
    void AddBlock(const void* data, u64 size);
    // False when memory ran out while adding.
    bool Ok() const { return ok; }
    u64 Hash() const;
    // The bytes Add took, then the block's; both together, in all.
    const u8* Bytes() const { return bytes.data; }
    u64 Size() const { return size; }
    const u8* Block() const { return block; }
    u64 BlockSize() const { return blockSize; }
    u64 Total() const { return size + blockSize; }

    cXPixmapKey(const cXPixmapKey&) = delete;
    cXPixmapKey& operator=(const cXPixmapKey&) = delete;

private:
    _typebuf<u8> bytes;
    u64 size;
    const u8* block;
    u64 blockSize;
    bool ok;
};

class cXPixmapCache {
public:
    // Pixels kept in all, and entries.
    static constexpr u64 kBudgetPixels = (u64)4 << 20;
    static constexpr u32 kBudgetEntries = 8192;
    // Largest entry kept, in pixels.
    static constexpr u64 kLargestEntry = (u64)1 << 18;

    cXPixmapCache();
    ~cXPixmapCache();

    // The pixmap kept under key for the display at depth, and its size;
    // 0 when there is none, with worthKeeping set when the key was asked
    // for before (Keep it then).
    Pixmap Find(Display* display, i32 depth, const cXPixmapKey& key, i32& w, i32& h, bool& worthKeeping);
    // Uploads image (w x h) into a new pixmap of depth on the screen of
    // like and keeps it under key; the pixmap, or 0 when it is too large
    // or cannot be had.
    Pixmap Keep(Display* display, Drawable like, i32 depth, const cXPixmapKey& key, XImage* image, i32 w, i32 h);
    // Frees what is kept for a display that is being closed.
    void Forget(Display* display);
    // Entries and pixels kept.
    u32 Entries() const { return entries; }
    u64 Pixels() const { return pixels; }

    cXPixmapCache(const cXPixmapCache&) = delete;
    cXPixmapCache& operator=(const cXPixmapCache&) = delete;

private:
    struct sEntry {
        u64 hash;
        Display* display;
        i32 depth, w, h;
        Pixmap pixmap;
        _typebuf<u8> key;
        u64 keySize;
        sEntry* newer;
        sEntry* older;
    };
    struct sGC {
        Display* display;
        i32 depth;
        GC gc;
    };
    enum { kSeen = 4096, kGCs = 4 };
    bool Matches(const sEntry* e, Display* display, i32 depth, const cXPixmapKey& key) const;
    void Unlink(sEntry* e);
    void PushNewest(sEntry* e);
    // Frees the entry's pixmap and the entry (it must be in the tree).
    void Drop(sEntry* e);
    GC GCFor(Display* display, Drawable pixmap, i32 depth);

    _avltree<u64, sAvlTag<sEntry*>> tree;
    sEntry* newest;
    sEntry* oldest;
    u32 entries;
    u64 pixels;
    u64 seen[kSeen];
    sGC gcs[kGCs];
};

// The process's cache.
cXPixmapCache& GetXPixmapCache();

#endif
