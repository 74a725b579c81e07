// cPictBase: the decoded picture every decoder derives from, and the one
// interface through which the rest of the program reads a picture of any
// format. It owns the pixels (32-bit 0xAARRGGBB, or 64-bit with four 16-bit
// channels in the same order: blue in bits 0-15, alpha in bits 48-63), the
// 16-to-8-bit conversion, the typed properties and the state of the
// decode-time sink (scale.h).
//
// Rows are stored from the bottom up: stored row 0 is the picture's bottom
// row and a file's top row is stored as row height - 1; pixel (x, y) is
// element y * width + x. The sink's row numbers count the same way.
#ifndef KV_PICTURES_PICTBASE_H
#define KV_PICTURES_PICTBASE_H

#include "base/avltree.h"
#include "base/buffers"
#include "base/fileiotarget.h"
#include "base/refusal.h"
#include "pictformat.h"
#include "pictprop.h"

// Limits every decoder applies to sizes read from a file before anything
// is allocated for them. A side is at most what the allocation operations
// take (signed 32-bit); a buffer of pixels at most kPictMaxPixels.
enum : i64 {
    kPictMaxSide = 0x7FFFFFFF,
    kPictMaxPixels = (i64)1 << 28,
};

// Refusal code 1 in every decoder's own enum: the stream is not of the
// decoder's format at all (its signature is missing). The probe chain goes
// on past such a refusal quietly and reports any other one.
enum : i32 { kPictNotThisFormat = 1 };

// What ReadHeader and the format probes report.
struct PictHeaderInfo {
    i64 width;
    i64 height;
    u8 hasEmbeddedPreview;
};

struct PictScaleTarget;

// A host request: four strings and a number, all empty until filled.
struct sPictRequest {
    _guardchar<char> result;
    _guardchar<char> second;
    _guardchar<char> text;
    _guardchar<char> fourth;
    i32 value = 0;
};

// Request kinds a picture sends to its host.
enum {
    kPictRequestText = 0,
};

// Where a picture sends requests for its host (no part of the program sets
// one yet, so every request answers false).
class cPictRequestTarget {
public:
    virtual bool OnPictRequest(i32 kind, sPictRequest* request) = 0;
    virtual ~cPictRequestTarget() {}
};

class cPictBase {
public:
    cPictBase();

    // The sixteen operations every decoder answers, in this order.
    virtual i32 GetFormatId();
    virtual bool Is16Bit();
    virtual bool ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info) = 0;
    virtual bool Load(cFileIOTarget* stream) = 0;
    // A copy of the pixels as 32-bit values in the caller's holder.
    virtual bool GetPixels32(_typebuf<u32>* holder);
    virtual i64 GetWidth();
    virtual i64 GetHeight();
    virtual bool CanScaleWhileDecoding();
    virtual bool IsMultiImage();
    virtual i32 GetPageCount(cFileIOTarget* stream);
    virtual bool ReadHeaderPage(cFileIOTarget* stream, i32 page, u32* width, u32* height);
    virtual bool LoadPage(cFileIOTarget* stream, i32 page);
    virtual bool LoadThumbnail(cFileIOTarget* stream, cPictBase* dst, i64 maxWidth, i64 maxHeight, i32 page,
                               bool allowFull, u32 background);
    virtual bool LoadEmbeddedPreview(cFileIOTarget* stream, cPictBase* dst, i64* width, i64* height);
    virtual ~cPictBase();

    cPictBase(const cPictBase&) = delete;
    cPictBase& operator=(const cPictBase&) = delete;

    // Buffers and size. The allocation operations set width and height
    // first; they answer false (and hold no buffer of that depth) when
    // width x height is not positive, above kPictMaxPixels or not to be
    // had. A new buffer is zero-filled; one of the same size is reused.
    bool Alloc32(i32 width, i32 height);
    bool Alloc64(i32 width, i32 height);
    bool AllocPixels32Filled(i32 width, i32 height, u32 argb);
    bool Alloc64Fill(i32 width, i32 height, u64 value);
    // Exchanges the 32-bit buffer with a holder of exactly width x height
    // pixels.
    bool AdoptPixels32(_typebuf<u32>* holder, i32 width, i32 height);
    void ClearPixels();
    u32* GetPixels32Ptr() { return pix32.data; }
    u64* GetPixels64Ptr() { return pix64.data; }
    // Count x 64-bit pixels converted into a new 32-bit holder buffer.
    bool Convert64To32(const u64* pixels, i64 count, _typebuf<u32>* holder);
    // Hands the pixels to the holder as 32-bit values and empties the
    // picture.
    bool ToPixels32(_typebuf<u32>* holder);
    // This picture takes the source's size, depth and buffer in use (and
    // for 16 bits its scale and offset); the source is left without pixels.
    void MovePixelsFrom(cPictBase* src);
    // A copy with red, green and blue stretched to the full range.
    bool CopyPixelsFrom(cPictBase* src);
    bool FlipVertical();
    // 0, 90, 180 or 270 degrees; rows counted from the bottom, 90 turns the
    // picture as seen a quarter turn clockwise.
    bool Rotate(i32 degrees);

    // The 16-to-8-bit conversion: trunc((channel + offset) / scale) limited
    // to 0..255.
    void SetScale(double scale);
    double GetScale() const { return scale; }
    void SetOffset(i64 offset);
    u32 GetOffset() const { return offset; }
    u8 Channel16To8(u32 channel) const;
    u32 Pixel64To32(u64 pixel) const;
    // Whether JPEG and camera decoders decode embedded thumbnails.
    void SetFlag(u8 value) { decodeThumbnails = value; }
    u8 GetFlag() const { return decodeThumbnails; }

    // Properties.
    cPictProp* GetProperty(i32 id, bool create);
    cPictPropInt* GetIntProperty(i32 id);
    cPictPropDouble* GetDoubleProperty(i32 id);
    cPictPropTimestamp* GetTimestampProperty(i32 id);
    cPictPropString* GetStringProperty(i32 id);
    cPictPropImage* GetImageProperty(i32 id);
    cPictPropRaw* GetRawProperty(i32 id);
    bool RemoveProperty(i32 id);

    // Host request hook.
    void SetRequestTarget(cPictRequestTarget* target);
    void SetOwnedRequestTarget(cPictRequestTarget* target);
    void SetHostValueA(u64 value) { hostValueA = value; }
    void SetHostValueB(u64 value) { hostValueB = value; }
    bool RequestText(_guardchar<char>* result, const char* text);

    // The decode-time sink (scale.cpp). A decoder calls BeginScaledOutput
    // once its size is known: true means every pixel goes through the Put
    // operations and the decoder holds no buffer of its own.
    bool SetScaleTarget(PictScaleTarget* target);
    bool BeginScaledOutput();
    bool PutPixel32(i64 x, i64 y, u32 argb);
    bool PutPixel16To32(i64 x, i64 y, u64 pixel);
    // One 8-bit sample of channel 0 blue, 1 green, 2 red or 3 alpha.
    bool PutChannel8(i64 x, i64 y, u32 value, i32 channel);
    bool PutChannel16(i64 x, i64 y, u32 sample, i32 channel);
    bool IsInScaledRegion(i64 firstColumn, i64 lastColumn, i64 firstRow, i64 lastRow) const;
    void EndScaledOutput();
    bool HasScaleTarget() const { return sinkTarget != 0; }
    // The caller's target, for a decoder that hands its data to another
    // decoder (icon entries, bitmaps holding PNG data).
    PictScaleTarget* GetScaleTarget() const { return sinkTarget; }
    bool HasValidScaleTarget();
    // Renders the loaded picture into a target (fit or zoom).
    bool RenderFit(PictScaleTarget* target);

    // Why the last ReadHeader, Load or page operation refused the file
    // (code 0 and "" when it did not); each decoder has its own codes.
    const sRefusal& GetRefusal() const { return refusal; }
    void ClearRefusal() { refusal.Clear(); }

    // The picture resampled to an exact size into dst, which takes this
    // picture's depth (resample.cpp).
    bool ResampleTo(u32 newWidth, u32 newHeight, cPictBase* dst);

protected:
    // Sets width, height and the depth flag of a decoded picture.
    void SetSize(i64 w, i64 h)
    {
        width = w;
        height = h;
    }
    void SetIs16(bool value) { is16 = value ? 1 : 0; }
    // Records why the file is refused; answers false, so a refusal site
    // reads "return Refuse(kBmpCut, "pixel data ends early");".
    bool Refuse(i32 code, const char* text) { return refusal.Set(code, text); }

private:
    struct PropTag : sAvlOwnedTag<cPictProp> {};
    typedef _avltree<i32, PropTag> tPropMap;

    template <class T>
    T* GetTypedProperty(i32 id, i32 kind);
    void ReleaseSink();
    void SinkAdd(i64 c, i64 r, const float* channels, double weight);
    void SinkAddChannel(i64 c, i64 r, i32 channel, float value, double weight);

    cPictRequestTarget* requestTarget;
    cPictRequestTarget* ownedRequestTarget;
    u64 hostValueA;
    u64 hostValueB;
    i64 width;
    i64 height;
    double scale;
    u32 offset;
    u8 is16;
    _typebuf<u32> pix32;
    _typebuf<u64> pix64;
    u8 decodeThumbnails;
    tPropMap props;
    sRefusal refusal;

    // Decode-time sink: colour sums (blue, green, red, alpha) and weights of
    // the output cells, the output size, the target, margins, the zoom in
    // force and the source region that can still reach the target.
    _typebuf<float> sinkColour;
    _typebuf<double> sinkWeight;
    i64 sinkOutWidth;
    i64 sinkOutHeight;
    PictScaleTarget* sinkTarget;
    i64 sinkMarginX;
    i64 sinkMarginY;
    double sinkZoom;
    i64 sinkFirstColumn;
    i64 sinkLastColumn;
    i64 sinkFirstRow;
    i64 sinkLastRow;
    u8 sinkActive;
};

// The probe of decoder class T: a fresh T reads the header from the
// stream's current position; when it refuses, its reason becomes the
// thread's where counts(decoder) says it speaks for the stream (a decoder
// that shares its container with other formats passes over the files it
// never took for its own).
template <class T, class Counts>
bool PictProbeByHeader(cFileIOTarget* stream, PictHeaderInfo* info, Counts counts)
{
    T probe;
    if (probe.ReadHeader(stream, info))
        return true;
    if (counts(static_cast<const T&>(probe)))
        ThreadRefusal() = probe.GetRefusal();
    return false;
}

template <class T>
bool PictProbeByHeader(cFileIOTarget* stream, PictHeaderInfo* info)
{
    return PictProbeByHeader<T>(stream, info, [](const T&) { return true; });
}

// A plain holder for pixels: thumbnails, previews and intermediate
// pictures are built in it and moved out with MovePixelsFrom.
class cPictDummy : public cPictBase {
public:
    bool ReadHeader(cFileIOTarget*, PictHeaderInfo*) override { return false; }
    bool Load(cFileIOTarget*) override { return false; }
};

#endif
