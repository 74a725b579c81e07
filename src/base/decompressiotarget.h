// cDecompressIOTarget: a read-only stream whose bytes are the decoded form
// of a compressed source stream, of a known unpacked size. The reader sees
// a seekable stream; a descendant fills a window of decoded bytes on
// request (FillWindow) and starts decoding over when asked to go back
// (Restart). Bytes that the decoder did not produce (damaged or truncated
// data) are never handed out: reading them fails.
#ifndef KV_BASE_DECOMPRESSIOTARGET_H
#define KV_BASE_DECOMPRESSIOTARGET_H

#include "fileiotarget.h"

class cDecompressIOTarget : public cFileIOTarget {
public:
    unsigned char* window;
    i64 windowSize;
    // Decoded offset of the window's first byte; the unpacked size while
    // the window holds nothing.
    i64 windowStart;
    // Bytes of the window that the last fill produced; reading past them
    // fills the window anew.
    i64 windowValid;
    i64 position;
    i64 unpackedSize;
    cFileIOTarget* source;
    cFileIOTarget* ownedSource;

    cDecompressIOTarget();
    ~cDecompressIOTarget() override;
    cDecompressIOTarget(const cDecompressIOTarget&) = delete;
    cDecompressIOTarget& operator=(const cDecompressIOTarget&) = delete;

    i64 GetSize() override;
    u32 Read(void* buffer, u32 length) override;
    bool Seek(i64 position) override;
    bool SeekFromEnd(i64 distance) override;
    bool SetSize(i64 size) override;
    void Close() override;
    bool IsOpen() override;
    cFileIOTarget* Clone(bool deep) override = 0;
    u32 IsStore() override;

    // Fills the window with the decoded bytes from offset on (as many as
    // the window holds, or up to the end of the data) and sets windowValid
    // to the bytes placed; false when none could be had.
    virtual bool FillWindow(i64 offset) = 0;
    // Makes the next FillWindow decode from the beginning again.
    virtual bool Restart(i64 offset) = 0;
    // Stores the unpacked size told by the source and answers true.
    virtual bool QueryUnpackedSize(cFileIOTarget* source);
    // Gives other this stream's source (a deep copy when this one owns it
    // or deep is set), window size and unpacked size; other must be moved
    // with Seek before it reads.
    virtual void CopyStateTo(cDecompressIOTarget* other, bool deep);
    // Window sizes from 1 to 2^32 - 1 bytes. With owned set the source is
    // owned from here on, also when the open fails.
    virtual bool Open(cFileIOTarget* source, i64 unpackedSize, i64 windowSize, bool owned);

protected:
    // Bytes that a window filled from offset must hold.
    i64 WindowNeed(i64 offset) const;
    void ForgetWindow()
    {
        windowStart = unpackedSize;
        windowValid = 0;
    }
    bool InWindow(i64 p) const { return p >= windowStart && p - windowStart < windowValid; }
    // Copies up to want bytes from the window at the position, which lies
    // in the window, and moves the position past them; answers the count.
    u32 CopyFromWindow(unsigned char* out, u32 want);
};

#endif
