/*
 * Keeps path points in a doubly linked list of contours, each holding its own doubly linked list
 * of points. AddPoint extends the last contour, and First, Next and Last move an iterator across
 * contour boundaries. A contour's reversed flag changes only the direction of the walk, so the
 * links stay as they were stored. Append relies on this to take over another collector's points
 * without copying them.
 */
#include "pointscollector.h"

#include "raster/rastermath.h"

#include <new>

namespace {

sCollectedPoint* WalkFirst(const sPointsContour* c)
{
    return c->reversed ? c->last : c->first;
}
sCollectedPoint* WalkLast(const sPointsContour* c)
{
    return c->reversed ? c->first : c->last;
}

// Empties the contour but leaves its record allocated; Clear deletes that separately.
void FreePoints(sPointsContour* c)
{
    sCollectedPoint* p = c->first;
    while (p) {
        sCollectedPoint* n = p->next;
        delete p;
        p = n;
    }
    c->first = c->last = 0;
}

} // namespace

cLPointsCollector::~cLPointsCollector()
{
    Clear();
}

bool cLPointsCollector::First(sPointsIterator& it)
{
    if (!firstContour || !firstContour->first)
        return false;
    it.contour = firstContour;
    it.point = it.cursor = WalkFirst(firstContour);
    return true;
}

bool cLPointsCollector::Next(sPointsIterator& it)
{
    if (!it.cursor || !it.contour)
        return false;
    // In a reversed contour the walk starts at the stored last point, so moving on means following
    // prev.
    sCollectedPoint* n = it.contour->reversed ? it.cursor->prev : it.cursor->next;
    if (n) {
        it.point = it.cursor = n;
        return true;
    }
    sPointsContour* c = it.contour->next;
    if (!c)
        return false;
    it.contour = c;
    sCollectedPoint* f = WalkFirst(c);
    if (!f)
        return false;
    it.point = it.cursor = f;
    return true;
}

bool cLPointsCollector::Last(sPointsIterator& it)
{
    if (!lastContour || !lastContour->first)
        return false;
    it.contour = lastContour;
    it.point = it.cursor = WalkLast(lastContour);
    return true;
}

void cLPointsCollector::Clear()
{
    sPointsContour* c = firstContour;
    while (c) {
        sPointsContour* n = c->next;
        FreePoints(c);
        delete c;
        c = n;
    }
    firstContour = lastContour = 0;
}

// Links an empty contour at the end of the list, which makes it the target of the next AddPoint.
// Returns null, with the list unchanged, if allocation fails.
sPointsContour* cLPointsCollector::NewContour()
{
    sPointsContour* c = new (std::nothrow) sPointsContour;
    if (!c)
        return 0;
    c->first = c->last = 0;
    c->reversed = 0;
    c->next = 0;
    c->prev = lastContour;
    if (lastContour)
        lastContour->next = c;
    else
        firstContour = c;
    lastContour = c;
    return c;
}

bool cLPointsCollector::AddPoint(i32 flag, float x, float y)
{
    sPointsContour* c = lastContour ? lastContour : NewContour();
    if (!c)
        return false;
    sCollectedPoint* stored = c->last;
    // Coordinates are compared after truncation, so 3.2 and 3.9 both count as 3. On a match a
    // plain point is dropped, as is a move-to onto a move-to, and both report success; other flags
    // are still stored.
    if (stored && TruncSat(x) == TruncSat(stored->x) && TruncSat(y) == TruncSat(stored->y)) {
        if (flag == kCollectPoint)
            return true;
        if (flag == kCollectMoveTo && stored->flag == kCollectMoveTo)
            return true;
    }
    sCollectedPoint* p = new (std::nothrow) sCollectedPoint;
    if (!p)
        return false;
    p->x = x;
    p->y = y;
    p->flag = (u8)flag;
    p->next = p->prev = 0;
    if (!c->first) {
        c->first = c->last = p;
    } else if (c->reversed) {
        // Linked before the first point, so that it comes last when the
        // contour is walked backwards.
        p->next = c->first;
        c->first->prev = p;
        c->first = p;
    } else {
        p->prev = c->last;
        c->last->next = p;
        c->last = p;
    }
    return true;
}

// Appending contours A1 A2 and B1 B2 in reverse walks as B2 B1 A2 A1: the source list is taken
// from its end and each flag is flipped.
bool cLPointsCollector::Append(cPointsCollectionProvider* other, bool reverse)
{
    cLPointsCollector* o = dynamic_cast<cLPointsCollector*>(other);
    if (!o || o == this)
        return false;
    for (sPointsContour* t = reverse ? o->lastContour : o->firstContour; t; t = reverse ? t->prev : t->next) {
        // An empty last contour is filled before a new one is made.
        sPointsContour* target = (lastContour && !lastContour->first) ? lastContour : NewContour();
        if (!target)
            return false;
        target->first = t->first;
        target->last = t->last;
        target->reversed = reverse ? (u8)(t->reversed ^ 1) : t->reversed;
        // Ownership of the points has moved, so the source must let go of them or both collectors
        // would delete them. Its emptied contour records stay with it.
        t->first = t->last = 0;
    }
    return true;
}

cPointsCollectionProvider* cLPointsCollector::CreateEmpty()
{
    return new (std::nothrow) cLPointsCollector;
}
