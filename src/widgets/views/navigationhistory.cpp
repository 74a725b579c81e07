/*
 * Keeps two trees in step, path to number and number to path, so that adding a known path moves it
 * to the newest place instead of listing it twice.
 */
#include "navigationhistory.h"

bool sNavigationHistory::Add(const char* path)
{
    if (!path)
        return false;
    cPackedKey key(path);
    if (*path && key.IsEmpty())
        return false; // the text could not be packed
    if (tByPath::Node* old = byPath.FindNode(key)) {
        bySeq.RemoveKey(old->value);
        byPath.Remove(old);
    }
    // One above the largest number left: with 0, 1 and 2 stored, adding the path of 0 again gives
    // it 3.
    tBySeq::Node* last = bySeq.Last();
    i32 seq = last ? last->key + 1 : 0;
    i32* slot = byPath.FindOrInsert(key);
    if (!slot)
        return false;
    *slot = seq;
    _guardchar<char>* text = bySeq.FindOrInsert(seq);
    if (text)
        text->Assign(path);
    if (!text || !text->Get()) {
        bySeq.RemoveKey(seq);
        byPath.RemoveKey(key);
        return false;
    }
    return true;
}

void sNavigationHistory::Clear()
{
    bySeq.Clear();
    byPath.Clear();
}

i32 sNavigationHistory::GetCount() const
{
    i32 n = 0;
    for (const tBySeq::Node* e = Newest(); e; e = Older(e))
        ++n;
    return n;
}
