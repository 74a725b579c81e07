// Picture slots and image lists: how controls refer to their pictures. A
// slot (cPictureRef) shows a picture that it owns or one it borrows from
// elsewhere (a theme image, an entry of another list); an image list
// (cPictureList) maps int ids to slots. A slot deletes only the picture it
// owns: when that picture is replaced, when the slot's entry is removed or
// cleared, and when the slot goes away. A borrowed picture must outlive
// the slot.
#ifndef KV_GUI_PICTURE_PICTURELIST_H
#define KV_GUI_PICTURE_PICTURELIST_H

#include "base/avltree.h"
#include "picture.h"

struct cPictureRef {
    cPicture* owned;
    cPicture* used;

    cPictureRef() : owned(0), used(0) {}
    ~cPictureRef() { DropOwned(); }
    cPictureRef(const cPictureRef&) = delete;
    cPictureRef& operator=(const cPictureRef&) = delete;

    cPicture* Get() const { return used; }
    bool SetBorrowed(cPicture* pic);
    bool SetOwned(cPicture* pic);
    bool SetFromList(const struct cPictureList* list, i32 id);
    // A new owned picture from stored (bottom row first) pixels; on failure
    // the slot is left empty.
    bool SetFromPixels(const u32* pixels, i32 w, i32 h);

    // Deletes the owned picture (and stops using it).
    void DropOwned();
};

struct cPictureList {
    struct sPictureRefTag : sAvlTag<cPictureRef> {};
    typedef _avltree<i32, sPictureRefTag> tEntries;

    tEntries entries;

    cPictureList() : entries(512) {}

    cPicture* Find(i32 id) const;
    // A null picture removes the id's entry.
    bool SetBorrowed(i32 id, cPicture* pic);
    bool SetOwned(i32 id, cPicture* pic);
    // On failure the id's entry is removed, also one that existed before.
    bool SetFromPixels(i32 id, const u32* pixels, u32 w, u32 h, bool bottomUp);
    void Remove(i32 id);
    void Clear();

    // dst becomes owned darkened or greyed copies of every entry of src.
    static void CopyDarkened(const cPictureList& src, cPictureList& dst);
    static void CopyGreyed(const cPictureList& src, cPictureList& dst);
};

#endif
