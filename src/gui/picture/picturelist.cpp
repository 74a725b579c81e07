/*
 * A slot changes its picture by releasing the one it owns through DropOwned and then storing the
 * new pointers. The list functions find or insert the slot for an id and leave ownership to it, so
 * removing an entry also frees an owned picture. The list copies fill their target along the same
 * path.
 */
#include "picturelist.h"

void cPictureRef::DropOwned()
{
    if (!owned)
        return;
    // A borrowed picture stays in use; only a pointer to the picture about to be deleted is
    // cleared.
    if (used == owned)
        used = 0;
    delete owned;
    owned = 0;
}

bool cPictureRef::SetBorrowed(cPicture* pic)
{
    // The shown picture may be the owned one: going on would delete it and then store the dangling
    // pointer.
    if (pic && pic == used)
        return true;
    DropOwned();
    used = pic;
    return true;
}

bool cPictureRef::SetOwned(cPicture* pic)
{
    if (pic && pic == used)
        return true;
    DropOwned();
    owned = pic;
    used = pic;
    return true;
}

bool cPictureRef::SetFromList(const cPictureList* list, i32 id)
{
    // A null list or an unknown id gives null, which empties the slot.
    cPicture* pic = list ? list->Find(id) : 0;
    if (pic && pic == used)
        return true;
    DropOwned();
    used = pic;
    return true;
}

bool cPictureRef::SetFromPixels(const u32* pixels, i32 w, i32 h)
{
    used = 0;
    cPicture* pic = new (std::nothrow) cPicture;
    DropOwned();
    if (!pic)
        return false;
    if (!pic->SetPixels(pixels, w, h, true)) {
        delete pic;
        return false;
    }
    owned = pic;
    used = pic;
    return true;
}

cPicture* cPictureList::Find(i32 id) const
{
    const cPictureRef* r = entries.Find(id);
    return r ? r->used : 0;
}

bool cPictureList::SetBorrowed(i32 id, cPicture* pic)
{
    if (!pic) {
        entries.RemoveKey(id);
        return true;
    }
    cPictureRef* r = entries.FindOrInsert(id);
    return r && r->SetBorrowed(pic);
}

bool cPictureList::SetOwned(i32 id, cPicture* pic)
{
    if (!pic) {
        entries.RemoveKey(id);
        return true;
    }
    cPictureRef* r = entries.FindOrInsert(id);
    // On this failure the picture has not been taken and is still the caller's; CopyWith relies on
    // that to delete its copy.
    if (!r)
        return false;
    return r->SetOwned(pic);
}

bool cPictureList::SetFromPixels(i32 id, const u32* pixels, u32 w, u32 h, bool bottomUp)
{
    cPictureRef* r = entries.FindOrInsert(id);
    if (!r)
        return false;
    cPicture* pic = new (std::nothrow) cPicture;
    // Sides from 0x80000000 up would turn negative in the casts, so they are refused first.
    if (!pic || w > 0x7FFFFFFF || h > 0x7FFFFFFF || !pic->SetPixels(pixels, (i32)w, (i32)h, bottomUp)) {
        delete pic;
        entries.RemoveKey(id);
        return false;
    }
    return r->SetOwned(pic);
}

void cPictureList::Remove(i32 id)
{
    entries.RemoveKey(id);
}

void cPictureList::Clear()
{
    entries.Clear();
}

namespace {

void CopyWith(const cPictureList& src, cPictureList& dst, cPicture* (cPicture::*make)() const)
{
    dst.Clear();
    for (cPictureList::tEntries::Node* n = src.entries.First(); n; n = cPictureList::tEntries::Next(n)) {
        // Slots without a picture get no entry in dst.
        if (!n->value.used)
            continue;
        cPicture* copy = (n->value.used->*make)();
        if (copy && !dst.SetOwned(n->key, copy))
            delete copy;
    }
}

} // namespace

void cPictureList::CopyDarkened(const cPictureList& src, cPictureList& dst)
{
    // Copying a list onto itself would clear the source before it is read.
    if (&src != &dst)
        CopyWith(src, dst, &cPicture::CreateDarkCopy);
}

void cPictureList::CopyGreyed(const cPictureList& src, cPictureList& dst)
{
    if (&src != &dst)
        CopyWith(src, dst, &cPicture::CreateGreyCopy);
}
