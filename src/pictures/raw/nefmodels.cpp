#include "nefmodels.h"

#include "base/avltree.h"

#include "nefmodels.inc"

namespace {

struct sModelTag : sAvlTag<i32> {};
typedef _avltree<cPackedKey, sModelTag> tModelMap;

// The map is filled from the committed table on its first use; the
// language's guarded initialisation of the local static makes a second
// thread wait until it is built, and the map is released at exit.
struct sModelMap {
    tModelMap tree;
    sModelMap()
    {
        for (i32 i = 0; i < kNikonModelNameCount; ++i)
            if (i32* v = tree.FindOrInsert(cPackedKey(kNikonModelNames[i].name)))
                *v = kNikonModelNames[i].entry;
    }
};

const sModelMap& Map()
{
    static sModelMap map;
    return map;
}

// What a sample of filter colour 0 to 3 adds to red, green and blue.
const double kColourMatrix[12] = {0, 1, 0, 1, 1, 1, 1, -0.5, 0, 0, 1, 0.5};

} // namespace

const sNikonModel* NikonModelLookup(const char* model)
{
    if (!model)
        return 0;
    const i32* v = Map().tree.Find(cPackedKey(model));
    return v && *v >= 0 && *v < kNikonModelEntryCount ? &kNikonModelEntries[*v] : 0;
}

const sNikonModelName* NikonModelNames(i32* count)
{
    if (count)
        *count = kNikonModelNameCount;
    return kNikonModelNames;
}

i32 NikonModelEntryCount()
{
    return kNikonModelEntryCount;
}

u16 NikonBlackLevel(const sNikonModel* m)
{
    return m ? m->black : 0;
}

u16 NikonWhiteLevel(const sNikonModel* m)
{
    return m ? m->white : 0;
}

bool NikonActiveArea(const sNikonModel* m, RawActiveArea* area)
{
    const bool has = m && m->hasMargins;
    *area = has ? m->margins : RawActiveArea{0, 0, 0, 0};
    return has;
}

bool NikonDefaultWhiteBalance(const sNikonModel* m, double w[4])
{
    const bool own = m && m->hasWhiteBalance;
    for (i32 i = 0; i < 4; ++i)
        w[i] = own ? m->whiteBalance[i] : kNikonDefaultWhiteBalance[i];
    return own;
}

bool NikonPixelAspect(const sNikonModel* m, double* sx, double* sy)
{
    const bool has = m && m->hasAspect;
    *sx = has ? m->aspect[0] : 1.0;
    *sy = has ? m->aspect[1] : 1.0;
    return has;
}

bool NikonHasPrimaryFilter(const sNikonModel* m)
{
    return !(m && m->colourMatrix);
}

bool NikonColourMatrix(const sNikonModel* m, double weights[12])
{
    for (i32 i = 0; i < 12; ++i)
        weights[i] = kColourMatrix[i];
    return m && m->colourMatrix;
}

cBayerFilter* NikonCreateCfaFilter(const sNikonModel* m, const CfaPattern& filePattern)
{
    if (!(m && m->hasCfa))
        return CreateBayerFilter(filePattern);
    CfaPattern fixed;
    if (!CfaPatternSet(&fixed, 2, 2, m->cfa))
        return 0;
    return CreateBayerFilter(fixed);
}
