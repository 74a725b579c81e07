// The points collector: line and curve drawing record every position they
// visit into it, and the scan converter fills what was recorded. Points
// live in contours, each walked forwards or, when reversed, backwards;
// sub-paths are told apart only by points flagged as move-tos.
#ifndef KV_RASTER_PATH_POINTSCOLLECTOR_H
#define KV_RASTER_PATH_POINTSCOLLECTOR_H

#include "base/types.h"

// Point flags.
enum {
    kCollectMoveTo = 1, // starts a sub-path
    kCollectPoint = 2,  // a further point of the sub-path
};

struct sCollectedPoint {
    float x;
    float y;
    u8 flag;
    sCollectedPoint* next;
    sCollectedPoint* prev;
};

struct sPointsContour {
    sCollectedPoint* first;
    sCollectedPoint* last;
    u8 reversed; // non-zero: walked from last to first
    sPointsContour* next;
    sPointsContour* prev;
};

// The caller's position in a walk.
struct sPointsIterator {
    sCollectedPoint* point;
    sCollectedPoint* cursor;
    sPointsContour* contour;
    sPointsIterator() : point(0), cursor(0), contour(0) {}
};

class cPointsCollectionProvider {
public:
    virtual bool First(sPointsIterator& it) = 0;
    virtual bool Next(sPointsIterator& it) = 0;
    virtual bool Last(sPointsIterator& it) = 0;
    virtual void Clear() = 0;
    virtual bool AddPoint(i32 flag, float x, float y) = 0;
    virtual bool Append(cPointsCollectionProvider* other, bool reverse) = 0;
    virtual cPointsCollectionProvider* CreateEmpty() = 0;
    virtual ~cPointsCollectionProvider() {}
};

class cLPointsCollector : public cPointsCollectionProvider {
public:
    sPointsContour* firstContour;
    sPointsContour* lastContour;

    cLPointsCollector() : firstContour(0), lastContour(0) {}
    ~cLPointsCollector() override;
    cLPointsCollector(const cLPointsCollector&) = delete;
    cLPointsCollector& operator=(const cLPointsCollector&) = delete;

    bool First(sPointsIterator& it) override;
    bool Next(sPointsIterator& it) override;
    bool Last(sPointsIterator& it) override;
    void Clear() override;
    // Records a point in the last contour; a point in the same whole pixel
    // as the stored last point is dropped (a move-to only after a move-to).
    bool AddPoint(i32 flag, float x, float y) override;
    // Moves other's contours to the end of this collector, with reverse in
    // the opposite order and with their walking direction flipped.
    bool Append(cPointsCollectionProvider* other, bool reverse) override;
    cPointsCollectionProvider* CreateEmpty() override;

private:
    sPointsContour* NewContour();
};

#endif
