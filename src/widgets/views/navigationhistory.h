// sNavigationHistory: the paths a navigation bar has shown, each at most
// once, the newest with the largest sequence number. It lives in memory
// only and has no size limit; an empty path (the list of places) counts.
#ifndef KV_WIDGETS_VIEWS_NAVIGATIONHISTORY_H
#define KV_WIDGETS_VIEWS_NAVIGATIONHISTORY_H

#include "base/avlinstances.h"
#include "base/packedkey.h"

struct sNavigationHistory {
    struct tSeqTag : sAvlTag<_guardchar<char>> {};
    typedef _avltree<i32, tSeqTag> tBySeq;
    typedef _avltree<cPackedKey, sAvlPathSeqTag> tByPath;

    tBySeq bySeq;   // sequence number -> path
    tByPath byPath; // path -> sequence number

    sNavigationHistory() : bySeq(512), byPath(2048) {}

    // Makes the path the newest entry, moving it when it is present; false
    // for a null path or when memory cannot be had (the history unchanged).
    bool Add(const char* path);
    void Clear();
    i32 GetCount() const;

    // Walks from the newest entry to the oldest: Newest(), then Older(n)
    // until null.
    const tBySeq::Node* Newest() const { return bySeq.Last(); }
    static const tBySeq::Node* Older(const tBySeq::Node* n) { return tBySeq::Prev(const_cast<tBySeq::Node*>(n)); }
};

#endif
