// cMemIOTarget: a growable memory file made of fixed-size pages that exist
// only where bytes were written; missing pages read as zeros. Writers
// collect output in it and take the whole contents out at the end.
#ifndef KV_BASE_MEMIOTARGET_H
#define KV_BASE_MEMIOTARGET_H

#include "avltree.h"
#include "buffers"
#include "fileiotarget.h"

class cMemIOTarget : public cFileIOTarget {
public:
    enum : i64 {
        kDefaultPageSize = 65536,
        kMinPageSize = 128,
        kMaxPageSize = 2147483647,
    };
    struct PageTag : sAvlTag<_typebuf<unsigned char>> {};
    typedef _avltree<i64, PageTag> tPageMap;

    i64 position;
    i64 pageSize;
    i64 size;
    tPageMap pages;

    // A page size outside 128 .. 2^31 - 1 becomes 65536.
    explicit cMemIOTarget(i64 pageSize = kDefaultPageSize);
    ~cMemIOTarget() override;
    cMemIOTarget(const cMemIOTarget&) = delete;
    cMemIOTarget& operator=(const cMemIOTarget&) = delete;

    i64 GetSize() override;
    u32 Read(void* buffer, u32 length) override;
    u32 Write(const void* buffer, u32 length) override;
    bool Seek(i64 position) override;
    bool SeekFromEnd(i64 distance) override;
    bool SetSize(i64 size) override;
    void Close() override;
    bool IsOpen() override;
    cFileIOTarget* Clone(bool deep) override;
    u32 IsStore() override;

    void Clear();
    // The whole contents, missing pages as zeros; the position is not used.
    bool GetData(_typebuf<unsigned char>& out);
    // Replaces the contents by a copy of length bytes; position 0.
    bool SetData(const void* buffer, i64 length);
    // Copies length bytes from offset on to the position; answers the
    // bytes copied.
    i64 CopyWithin(i64 offset, i64 length);

private:
    // The page holding index, created zero-filled when create is set.
    unsigned char* Page(i64 index, bool create);
};

#endif
