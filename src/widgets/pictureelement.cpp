/*
 * Draws a picture and tracks which zone the pointer is in. The picture is either borrowed through
 * SetPicture or owned through TakeOwned; shownPicture is the one painted, and ownedPicture is set
 * only when the element must delete it. Pointer moves look up both zone trees, switch the cursor
 * and open or close one hint, while a button release posts the active zone's id. The current zone
 * ids use -1 for none, so -1 cannot serve as a zone's own id.
 */
#include "pictureelement.h"

#include "hint.h"

#include <new>

cPictureElement::cPictureElement()
    : shownPicture(0), ownedPicture(0), activeZones(1024), hintZones(1024), currentZone(-1), currentHintZone(-1),
      hintElement(0)
{
}

cPictureElement::~cPictureElement()
{
    DeleteZoneHint();
    // The texts are freed while their nodes can still be walked, before Clear drops the nodes.
    for (auto* n = hintZones.First(); n; n = decltype(hintZones)::Next(n))
        n->value.text.Free();
    hintZones.Clear();
    activeZones.Clear();
    DropPictures();
}

void cPictureElement::Init()
{
    cChildElement::Init();
    currentZone = -1;
    currentHintZone = -1;
}

void cPictureElement::DropPictures()
{
    // Both pointers are cleared before the delete, since shownPicture may point at the owned
    // picture.
    cPicture* owned = ownedPicture;
    ownedPicture = 0;
    shownPicture = 0;
    delete owned;
}

void cPictureElement::DeleteZoneHint()
{
    // Deleting the hint also closes its window, through the hint's destructor.
    cHintMaster* hint = hintElement;
    hintElement = 0;
    delete hint;
}

bool cPictureElement::SetPicture(cPicture* pic)
{
    if (!pic || !pic->GetPixels())
        return false;
    DropPictures();
    shownPicture = pic;
    Invalidate(0);
    return true;
}

// Takes over pic whether or not loading it worked. On failure pic is deleted and the element is
// left empty, unlike SetPicture, which keeps the old picture when it refuses one.
bool cPictureElement::TakeOwned(cPicture* pic, bool ok)
{
    DropPictures();
    if (!ok) {
        delete pic;
        Invalidate(0);
        return false;
    }
    ownedPicture = shownPicture = pic;
    Invalidate(0);
    return true;
}

bool cPictureElement::LoadPicture(const void* data, u32 size)
{
    cPicture* pic = new (std::nothrow) cPicture;
    return TakeOwned(pic, pic && data && pic->LoadPacked(data, size));
}

bool cPictureElement::SetPixels(const u32* pixels, i32 w, i32 h)
{
    cPicture* pic = new (std::nothrow) cPicture;
    return TakeOwned(pic, pic && pixels && pic->SetPixels(pixels, w, h, true));
}

bool cPictureElement::CreatePicture(i32 w, i32 h)
{
    // A size below 1 gives a null picture, which takes the failure path of TakeOwned and so also
    // clears the current picture.
    cPicture* pic = w > 0 && h > 0 ? new (std::nothrow) cPicture : 0;
    return TakeOwned(pic, pic && pic->Resize(w, h));
}

bool cPictureElement::SetActiveZone(i32 id, i32 x, i32 y, i32 w, i32 h)
{
    // An id already in use gets the new rectangle. If the pointer was in that zone the current id
    // is forgotten, as it may no longer be inside.
    sZoneRect* zone = activeZones.FindOrInsert(id);
    if (!zone)
        return false;
    *zone = sZoneRect{x, y, w, h};
    if (id == currentZone)
        currentZone = -1;
    return true;
}

bool cPictureElement::SetHintZone(i32 id, i32 x, i32 y, i32 w, i32 h, const char* str, i32 placement)
{
    sHintZone* zone = hintZones.FindOrInsert(id);
    if (!zone)
        return false;
    zone->rect = sZoneRect{x, y, w, h};
    zone->text.Assign(str);
    zone->placement = placement;
    // Changing any hint zone closes the open hint, and clearing the id lets the next pointer move
    // show the new text or position.
    DeleteZoneHint();
    currentHintZone = -1;
    return true;
}

i32 cPictureElement::FindActiveZone(i32 x, i32 y) const
{
    for (auto* n = activeZones.First(); n; n = decltype(activeZones)::Next(n))
        if (n->value.Contains(x, y))
            return n->key;
    return -1;
}

i32 cPictureElement::FindHintZone(i32 x, i32 y) const
{
    for (auto* n = hintZones.First(); n; n = decltype(hintZones)::Next(n))
        if (n->value.rect.Contains(x, y))
            return n->key;
    return -1;
}

void cPictureElement::PaintContent(cCanvas* canvas)
{
    if (!canvas || !shownPicture || !shownPicture->GetPixels())
        return;
    if (transparent) {
        i32 at[2] = {0, 0};
        canvas->DrawPictureBlended(at, shownPicture, 0);
    } else {
        canvas->DrawPicture(0, 0, shownPicture, -1, -1);
    }
}

bool cPictureElement::OnPaintBackground(cCanvas* canvas, const i32* r)
{
    if (canvas && r && shownPicture && shownPicture->GetPixels()) {
        // The picture is shifted back by the child's position: for a child at (30, 20) it is drawn
        // at (-30, -20), so the part under the child lands at the canvas origin.
        canvas->DrawPicture(-r[0], -r[1], shownPicture, -1, -1);
        return true;
    }
    return cChildElement::OnPaintBackground(canvas, r);
}

void cPictureElement::OnMouseButton(i32 x, i32 y, i32 button, bool down)
{
    if (button != 1 || down)
        return;
    // The zone is looked up at the point of release, so where the button went down does not
    // matter.
    currentZone = FindActiveZone(x, y);
    if (currentZone != -1) {
        if (cActiveZoneAction* action = new (std::nothrow) cActiveZoneAction((u32)currentZone))
            PostAction(action);
    }
}

void cPictureElement::OnMouseMove(i32 x, i32 y)
{
    if (!enabled)
        return;
    currentZone = FindActiveZone(x, y);
    u32 kind = currentZone != -1 ? 3 : 0;
    if (kind != cursorKind) {
        SetCursorKind(kind);
        SetCursor(kind);
    }
    i32 id = FindHintZone(x, y);
    if (id == -1) {
        currentHintZone = -1;
        DeleteZoneHint();
        return;
    }
    // Moves within one zone stop here, so the hint is not rebuilt at each step.
    if (id == currentHintZone)
        return;
    const sHintZone* zone = hintZones.Find(id);
    cHintMaster* hint = zone ? new (std::nothrow) cHintMaster : 0;
    if (hint) {
        i32 anchor[2] = {0, 0};
        GetScreenOrigin(anchor);
        // A hint below starts 2 pixels under the zone's last row: y 10 and height 20 give a bottom
        // of 29 and an anchor of 31 from the element's origin. A hint above gets the zone's top,
        // and ShowHint leaves the gap.
        anchor[0] += zone->rect.x + 2;
        anchor[1] += zone->placement == kHintAbove ? zone->rect.y : zone->rect.Bottom() + 2;
        if (zone->text.text &&
            hint->ShowHint(this, zone->text.text, anchor, kHintDefaultColour, kHintDefaultColour, zone->placement)) {
            DeleteZoneHint();
            hintElement = hint;
        } else {
            delete hint;
        }
    }
    // Recorded even when no hint could be opened, so the attempt is not repeated on every move
    // inside the zone.
    currentHintZone = id;
}

void cPictureElement::OnMouseLeave()
{
    cChildElement::OnMouseLeave();
    DeleteZoneHint();
    // Forgetting the zone lets its hint open again when the pointer comes back to it.
    currentHintZone = -1;
}

void cPictureElement::OnDoubleClick(i32 x, i32 y)
{
    if (cDoubleClickAction* action = new (std::nothrow) cDoubleClickAction((u32)x, (u32)y))
        PostAction(action);
}
