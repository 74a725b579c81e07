#include "casemap.h"

#include "avltree.h"

#include "casemap_table.inc"

namespace {

struct sCaseMapTag : sAvlTag<u16> {};
typedef _avltree<u16, sCaseMapTag> tCaseMap;

// A map filled from its table once, on its first use; the language's
// guarded initialisation of the local static keeps a second thread from
// ever seeing it half-built. The map is cleared at exit.
struct sCaseMap {
    tCaseMap tree;
    explicit sCaseMap(const u16 (*pairs)[2])
    {
        for (u16 i = 0; i < kCasePairCount; ++i)
            if (u16* v = tree.FindOrInsert(pairs[i][0]))
                *v = pairs[i][1];
    }
    wchar16 Map(wchar16 c) const
    {
        const u16* v = tree.Find(c);
        return v ? *v : c;
    }
};

const sCaseMap& UpperMap()
{
    static sCaseMap map(kCasePairsByLower);
    return map;
}

const sCaseMap& LowerMap()
{
    static sCaseMap map(kCasePairsByUpper);
    return map;
}

} // namespace

bool IsSpaceChar(char c)
{
    return c == 9 || c == 10 || c == 13 || c == 32;
}

bool IsSpaceWChar(wchar16 c)
{
    return c == 9 || c == 10 || c == 13 || c == 32;
}

wchar16 ToUpperWChar(wchar16 c)
{
    return UpperMap().Map(c);
}

wchar16 ToLowerWChar(wchar16 c)
{
    return LowerMap().Map(c);
}

wchar16 ToUpperChar(char c)
{
    return ToUpperWChar((wchar16)(i16)(signed char)c);
}

wchar16 ToLowerChar(char c)
{
    return ToLowerWChar((wchar16)(i16)(signed char)c);
}
