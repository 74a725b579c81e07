// cFileIOSubRange: a window (start, length) of another stream shown as a
// stream of its own that begins at 0. The window is cut to the inner
// stream as it is when attached; an owned inner stream is released when
// the window is attached again or destroyed.
#ifndef KV_BASE_FILEIOSUBRANGE_H
#define KV_BASE_FILEIOSUBRANGE_H

#include "fileiotarget.h"

class cFileIOSubRange : public cFileIOTarget {
public:
    i64 position;
    i64 start;
    i64 length;
    cFileIOTarget* owned;
    cFileIOTarget* inner;

    cFileIOSubRange();
    // Not owned. A length of all ones reaches to the end of the inner stream.
    cFileIOSubRange(cFileIOTarget* inner, i64 start, i64 length);
    ~cFileIOSubRange() override;
    cFileIOSubRange(const cFileIOSubRange&) = delete;
    cFileIOSubRange& operator=(const cFileIOSubRange&) = delete;

    // Both answer IsOpen.
    bool Attach(cFileIOTarget* inner, i64 start, i64 length);
    bool AttachOwned(cFileIOTarget* inner, i64 start, i64 length);

    i64 GetSize() override;
    u32 Read(void* buffer, u32 length) override;
    u32 Write(const void* buffer, u32 length) override;
    bool Seek(i64 position) override;
    bool SeekFromEnd(i64 distance) override;
    bool SetSize(i64 size) override;
    // A window keeps its inner stream and stays usable.
    void Close() override;
    bool IsOpen() override;
    cFileIOTarget* Clone(bool deep) override;
    u32 IsStore() override;

private:
    bool Take(cFileIOTarget* inner, i64 start, i64 length, bool own);
};

#endif
