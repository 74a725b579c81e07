/*
 * Keeps a decoded picture in a 32-bit or a 64-bit buffer, with is16 telling which, and gives
 * default answers for decoders whose files hold one picture. Pixels enter through the Alloc
 * operations, an adopted holder or another picture. They leave as 32-bit values, 64-bit ones
 * passing through Pixel64To32 with this picture's scale and offset. Flipping and rotating first
 * check that the buffer matches width and height. Typed properties are made on demand in a tree
 * keyed by id, and text requests go to one target that the picture may own.
 */
#include "pictbase.h"

#include "probe.h"
#include "scale.h"

cPictBase::cPictBase()
    : requestTarget(0), ownedRequestTarget(0), hostValueA(0), hostValueB(0), width(0), height(0), scale(256.0),
      offset(0), is16(0), decodeThumbnails(1), props(512), sinkOutWidth(0), sinkOutHeight(0), sinkTarget(0),
      sinkMarginX(0), sinkMarginY(0), sinkZoom(1.0), sinkFirstColumn(0), sinkLastColumn(0), sinkFirstRow(0),
      sinkLastRow(0), sinkActive(0)
{
}

// Deletes the request target only if it was set as owned; one given to SetRequestTarget remains
// the caller's.
cPictBase::~cPictBase()
{
    sinkColour.BufFree();
    sinkWeight.BufFree();
    props.Clear();
    pix32.BufFree();
    pix64.BufFree();
    delete ownedRequestTarget;
    ownedRequestTarget = 0;
    requestTarget = 0;
}

i32 cPictBase::GetFormatId()
{
    return kPictFormatNone;
}

bool cPictBase::Is16Bit()
{
    return is16 != 0;
}

i64 cPictBase::GetWidth()
{
    return width;
}

i64 cPictBase::GetHeight()
{
    return height;
}

bool cPictBase::CanScaleWhileDecoding()
{
    return false;
}

bool cPictBase::IsMultiImage()
{
    return false;
}

i32 cPictBase::GetPageCount(cFileIOTarget*)
{
    return 1;
}

// A decoder with one page needs only ReadHeader: page 0 is answered from it, and w and h may each
// be null. Neither is written when the header is refused.
bool cPictBase::ReadHeaderPage(cFileIOTarget* stream, i32 page, u32* w, u32* h)
{
    if (page != 0 || !stream)
        return false;
    PictHeaderInfo info = {0, 0, 0};
    if (!ReadHeader(stream, &info))
        return false;
    if (w)
        *w = (u32)info.width;
    if (h)
        *h = (u32)info.height;
    return true;
}

bool cPictBase::LoadPage(cFileIOTarget* stream, i32 page)
{
    if (page != 0)
        return false;
    return Load(stream);
}

bool cPictBase::LoadThumbnail(cFileIOTarget* stream, cPictBase* dst, i64 maxWidth, i64 maxHeight, i32 page,
                              bool allowFull, u32 background)
{
    if (page != 0 || !stream)
        return false;
    PictHeaderInfo info = {0, 0, 0};
    // An exception while seeking or reading the header counts as a refusal. The steps after this
    // block are not covered, so theirs reach the caller.
    try {
        stream->Seek(0);
        if (!ReadHeader(stream, &info))
            return false;
    } catch (const cException&) {
        return false;
    }
    // ReadHeader has moved the stream, so it goes back to the start before the preview is loaded.
    stream->Seek(0);
    return PictLoadPreview(this, &info, stream, dst, maxWidth, maxHeight, allowFull, background) == kPictLoadDone;
}

bool cPictBase::LoadEmbeddedPreview(cFileIOTarget*, cPictBase*, i64*, i64*)
{
    return false;
}

// ---- buffers ----

// Pixel count of a requested size, or -1 when it cannot be a buffer.
static i64 PixelCount(i32 w, i32 h)
{
    if (w <= 0 || h <= 0)
        return -1;
    // Multiplied in 64 bits because 65536 x 65536 would wrap to 0 in 32. 16384 x 16384 is exactly
    // 1 << 28 and passes; one more row gives -1.
    i64 n = (i64)w * (i64)h;
    return n > kPictMaxPixels ? -1 : n;
}

// Width, height and depth change even when the allocation fails, so a caller must go by the result
// and not by the size. The buffer of the other depth is released before the new one is requested,
// so the two never have to fit in memory together.
bool cPictBase::Alloc32(i32 w, i32 h)
{
    width = w;
    height = h;
    is16 = 0;
    pix64.BufFree();
    i64 n = PixelCount(w, h);
    if (n < 0) {
        pix32.BufFree();
        return false;
    }
    // Only the count has to match, so a 200 x 100 buffer also serves 100 x 200. The old pixels
    // stay in it; a caller that does not write every pixel should use the filling variant.
    if (pix32.data && pix32.count == n)
        return true;
    return pix32.ResizeByteBuffer(n);
}

bool cPictBase::Alloc64(i32 w, i32 h)
{
    width = w;
    height = h;
    is16 = 1;
    pix32.BufFree();
    i64 n = PixelCount(w, h);
    if (n < 0) {
        pix64.BufFree();
        return false;
    }
    if (pix64.data && pix64.count == n)
        return true;
    return pix64.ResizeByteBuffer(n);
}

bool cPictBase::AllocPixels32Filled(i32 w, i32 h, u32 argb)
{
    if (!Alloc32(w, h))
        return false;
    for (i64 i = 0; i < pix32.count; ++i)
        pix32.data[i] = argb;
    return true;
}

bool cPictBase::Alloc64Fill(i32 w, i32 h, u64 value)
{
    if (!Alloc64(w, h))
        return false;
    for (i64 i = 0; i < pix64.count; ++i)
        pix64.data[i] = value;
    return true;
}

// The holder receives this picture's previous 32-bit buffer in exchange. When the call is refused,
// both sides keep what they had.
bool cPictBase::AdoptPixels32(_typebuf<u32>* holder, i32 w, i32 h)
{
    if (!holder || !holder->data || w <= 0 || h <= 0)
        return false;
    i64 n = (i64)w * (i64)h;
    if (n != holder->count)
        return false;
    pix32.Swap(*holder);
    pix64.BufFree();
    width = w;
    height = h;
    is16 = 0;
    return true;
}

// Depth, scale, offset and properties are left as they are.
void cPictBase::ClearPixels()
{
    pix32.BufFree();
    pix64.BufFree();
    width = 0;
    height = 0;
}

u8 cPictBase::Channel16To8(u32 channel) const
{
    double v = ((double)channel + (double)offset) / scale;
    // Written as a negated test so that a NaN also ends here and never reaches the cast.
    if (!(v > 0.0))
        return 0;
    // With scale 256 and offset 0, 65535 gives 255.99 and stops here, while 1000 gives 3.9 and is
    // cut to 3.
    if (v >= 255.0)
        return 255;
    return (u8)v;
}

u32 cPictBase::Pixel64To32(u64 p) const
{
    // For the default conversion, dividing by 256 is the same as taking each channel's high byte,
    // so 0x1234 becomes 0x12 without floating point. Any other setting takes the slower path
    // below, which applies scale and offset to alpha as well.
    if (scale == 256.0 && offset == 0)
        return (u32)((p >> 8) & 0xFF) | (u32)((p >> 16) & 0xFF00) | (u32)((p >> 24) & 0xFF0000) |
               (u32)((p >> 32) & 0xFF000000u);
    return (u32)Channel16To8((u32)(p & 0xFFFF)) | ((u32)Channel16To8((u32)((p >> 16) & 0xFFFF)) << 8) |
           ((u32)Channel16To8((u32)((p >> 32) & 0xFFFF)) << 16) | ((u32)Channel16To8((u32)((p >> 48) & 0xFFFF)) << 24);
}

// Uses the scale and offset of this picture, wherever the pixels come from. Empty input also
// empties the holder, so no earlier result is left in it.
bool cPictBase::Convert64To32(const u64* pixels, i64 count, _typebuf<u32>* holder)
{
    if (!holder)
        return false;
    if (count <= 0 || !pixels) {
        holder->BufFree();
        return false;
    }
    if (!holder->ResizeByteBuffer(count))
        return false;
    u32* out = holder->data;
    for (i64 i = 0; i < count; ++i)
        out[i] = Pixel64To32(pixels[i]);
    return true;
}

bool cPictBase::GetPixels32(_typebuf<u32>* holder)
{
    if (!holder)
        return false;
    if (is16) {
        if (!pix64.data)
            return false;
        return Convert64To32(pix64.data, pix64.count, holder);
    }
    if (!pix32.data)
        return false;
    return BufAssignBuf(pix32, *holder);
}

// 32-bit pixels are handed over by exchanging buffers, without a copy. The holder's former buffer
// lands in pix32 and is freed below. If the conversion of 64-bit pixels fails, the picture is
// emptied all the same.
bool cPictBase::ToPixels32(_typebuf<u32>* holder)
{
    if (!holder)
        return false;
    bool ok;
    if (is16) {
        if (!pix64.data)
            return false;
        ok = Convert64To32(pix64.data, pix64.count, holder);
    } else {
        if (!pix32.data)
            return false;
        pix32.Swap(*holder);
        ok = true;
    }
    pix32.BufFree();
    pix64.BufFree();
    width = 0;
    height = 0;
    return ok;
}

void cPictBase::MovePixelsFrom(cPictBase* src)
{
    // Moving a picture onto itself would free its pixels before they could be taken.
    if (!src || src == this)
        return;
    pix32.BufFree();
    pix64.BufFree();
    width = src->width;
    height = src->height;
    is16 = src->is16;
    // Scale and offset matter only to 16-bit channels, so a 32-bit move leaves this picture's own
    // values in place.
    if (src->is16) {
        pix64.Swap(src->pix64);
        scale = src->scale;
        offset = src->offset;
    } else {
        pix32.Swap(src->pix32);
    }
    src->pix32.BufFree();
    src->pix64.BufFree();
}

bool cPictBase::CopyPixelsFrom(cPictBase* src)
{
    if (!src || src == this)
        return false;
    // The depth is taken from the buffer the source really holds, not from its is16 flag.
    const bool wide = src->pix64.data != 0;
    i64 w = src->GetWidth(), h = src->GetHeight();
    if (w <= 0 || h <= 0)
        return false;
    if (wide ? !src->pix64.data : !src->pix32.data)
        return false;
    i64 n = wide ? src->pix64.count : src->pix32.count;
    // The sides are checked before the product is formed, which keeps w * h within 64 bits.
    if (w > kPictMaxSide || h > kPictMaxSide || n < w * h)
        return false;
    n = w * h;

    // The limits start reversed so that the first pixel replaces them. Blue, green and red share
    // one range, which keeps their order within a pixel; alpha is not measured.
    u32 lowest = wide ? 0xFFFF : 0xFF, highest = 0;
    for (i64 i = 0; i < n; ++i) {
        u32 b, g, r;
        if (wide) {
            u64 p = src->pix64.data[i];
            b = (u32)(p & 0xFFFF), g = (u32)((p >> 16) & 0xFFFF), r = (u32)((p >> 32) & 0xFFFF);
        } else {
            u32 p = src->pix32.data[i];
            b = p & 0xFF, g = (p >> 8) & 0xFF, r = (p >> 16) & 0xFF;
        }
        u32 mn = b < g ? (b < r ? b : r) : (g < r ? g : r);
        u32 mx = b > g ? (b > r ? b : r) : (g > r ? g : r);
        if (mn < lowest)
            lowest = mn;
        if (mx > highest)
            highest = mx;
    }
    // (channel - lowest) x full / (highest - lowest), truncated; worked out
    // in integers so that the highest value reaches the full range exactly.
    const u64 full = wide ? 65535 : 255;
    u64 num = full, den = (u64)highest - lowest;
    // A picture of one single level would divide by zero; with factor 1/1 and lowest 0 its values
    // pass through unchanged.
    if (highest <= lowest) {
        num = den = 1;
        lowest = 0;
    }
    // No value lies below lowest, so the unsigned subtraction cannot wrap. With lowest 50 and
    // highest 200, 125 becomes 75 * 255 / 150 = 127 and 200 becomes 255.
    auto stretch = [&](u64 c) { return (c - lowest) * num / den; };

    // Size and depth are set before BeginScaledOutput, which needs them known. If it accepts, no
    // buffer is allocated and each pixel goes to the sink.
    width = w;
    height = h;
    is16 = wide ? 1 : 0;
    const bool sink = BeginScaledOutput();
    if (!sink && !(wide ? Alloc64((i32)w, (i32)h) : Alloc32((i32)w, (i32)h)))
        return false;
    for (i64 i = 0; i < n; ++i) {
        if (wide) {
            u64 p = src->pix64.data[i];
            // Alpha is set to opaque whatever the source held.
            u64 q = (stretch(p & 0xFFFF) & 0xFFFF) | ((stretch((p >> 16) & 0xFFFF) & 0xFFFF) << 16) |
                    ((stretch((p >> 32) & 0xFFFF) & 0xFFFF) << 32) | ((u64)0xFFFF << 48);
            // The index is split into column and row: with w = 4, pixel 9 is column 1, row 2.
            if (sink)
                PutPixel16To32(i % w, i / w, q);
            else
                pix64.data[i] = q;
        } else {
            u32 p = src->pix32.data[i];
            u32 q = (u32)(stretch(p & 0xFF) & 0xFF) | (u32)((stretch((p >> 8) & 0xFF) & 0xFF) << 8) |
                    (u32)((stretch((p >> 16) & 0xFF) & 0xFF) << 16) | 0xFF000000u;
            if (sink)
                PutPixel32(i % w, i / w, q);
            else
                pix32.data[i] = q;
        }
    }
    return true;
}

template <class T>
static void SwapRows(T* data, i64 w, i64 h)
{
    // Stops at half the height, since going on would swap the rows back. With 5 rows, 0 trades
    // with 4 and 1 with 3, and row 2 stays.
    for (i64 i = 0; i < h / 2; ++i) {
        T* a = data + i * w;
        T* b = data + (h - 1 - i) * w;
        for (i64 x = 0; x < w; ++x) {
            T t = a[x];
            a[x] = b[x];
            b[x] = t;
        }
    }
}

// Whether a buffer holds exactly w x h pixels.
template <class T>
static bool HoldsPicture(const _typebuf<T>& buf, i64 w, i64 h)
{
    // The side limits come before the product here too, so that it cannot overflow.
    return buf.data && w > 0 && h > 0 && w <= kPictMaxSide && h <= kPictMaxSide && buf.count == w * h;
}

bool cPictBase::FlipVertical()
{
    if (is16) {
        if (!HoldsPicture(pix64, width, height))
            return false;
        SwapRows(pix64.data, width, height);
    } else {
        if (!HoldsPicture(pix32, width, height))
            return false;
        SwapRows(pix32.data, width, height);
    }
    return true;
}

template <class T>
static bool RotateBuffer(_typebuf<T>& buf, i64 w, i64 h, i32 degrees)
{
    const i64 n = w * h;
    if (degrees == 180) {
        // Reversing the whole buffer reverses rows and columns at once, which is a half turn and
        // needs no second buffer.
        for (i64 i = 0, j = n - 1; i < j; ++i, --j) {
            T t = buf.data[i];
            buf.data[i] = buf.data[j];
            buf.data[j] = t;
        }
        return true;
    }
    // A quarter turn changes the row length, so it is built apart; if memory runs out, the
    // original is untouched.
    _typebuf<T> turned;
    if (!turned.ResizeByteBuffer(n))
        return false;
    // The new picture is h wide and w high.
    for (i64 y2 = 0; y2 < w; ++y2)
        for (i64 x2 = 0; x2 < h; ++x2) {
            i64 sx, sy;
            if (degrees == 90) {
                // In a 3 x 2 picture the new bottom left pixel comes from column 2, row 0, the old
                // bottom right. For 270 degrees it comes from column 0, row 1, the old top left.
                sx = w - 1 - y2;
                sy = x2;
            } else {
                sx = y2;
                sy = h - 1 - x2;
            }
            turned.data[y2 * h + x2] = buf.data[sy * w + sx];
        }
    buf.Swap(turned);
    return true;
}

bool cPictBase::Rotate(i32 degrees)
{
    // No turn succeeds even when the picture has no pixels.
    if (degrees == 0)
        return true;
    if (degrees != 90 && degrees != 180 && degrees != 270)
        return false;
    bool ok;
    if (is16) {
        if (!HoldsPicture(pix64, width, height))
            return false;
        ok = RotateBuffer(pix64, width, height, degrees);
    } else {
        if (!HoldsPicture(pix32, width, height))
            return false;
        ok = RotateBuffer(pix32, width, height, degrees);
    }
    // The sides are exchanged only after success, so they go on describing the buffer.
    if (ok && degrees != 180) {
        i64 t = width;
        width = height;
        height = t;
    }
    return ok;
}

void cPictBase::SetScale(double s)
{
    // Zero would make Channel16To8 divide by zero, so it selects the default instead.
    scale = s == 0.0 ? 256.0 : s;
}

void cPictBase::SetOffset(i64 o)
{
    // Limited to the range of a 16-bit channel: -5 becomes 0 and 70000 becomes 65535.
    offset = o < 0 ? 0 : (o > 65535 ? 65535 : (u32)o);
}

// ---- properties ----

cPictProp* cPictBase::GetProperty(i32 id, bool create)
{
    cPictProp** found = props.Find(id);
    if (found && *found)
        return *found;
    // The unsigned comparison turns away negative ids together with those that are too large.
    if (!create || (u32)id >= (u32)kPictPropCount)
        return 0;
    // The property is made before its slot, so running out of memory here leaves no empty entry in
    // the tree.
    cPictProp* prop = NewPictProp(id);
    if (!prop)
        return 0;
    cPictProp** slot = props.FindOrInsert(id);
    if (!slot) {
        delete prop;
        return 0;
    }
    *slot = prop;
    return prop;
}

// The kind is compared before the cast, because static_cast checks nothing at run time. T and kind
// must therefore belong together, as in the getters below. An absent property is not created.
template <class T>
T* cPictBase::GetTypedProperty(i32 id, i32 kind)
{
    cPictProp** found = props.Find(id);
    if (!found || !*found || (*found)->GetType() != kind)
        return 0;
    return static_cast<T*>(*found);
}

cPictPropInt* cPictBase::GetIntProperty(i32 id)
{
    return GetTypedProperty<cPictPropInt>(id, kPictPropInt);
}

cPictPropDouble* cPictBase::GetDoubleProperty(i32 id)
{
    return GetTypedProperty<cPictPropDouble>(id, kPictPropDouble);
}

cPictPropTimestamp* cPictBase::GetTimestampProperty(i32 id)
{
    return GetTypedProperty<cPictPropTimestamp>(id, kPictPropTimestamp);
}

cPictPropString* cPictBase::GetStringProperty(i32 id)
{
    return GetTypedProperty<cPictPropString>(id, kPictPropString);
}

cPictPropImage* cPictBase::GetImageProperty(i32 id)
{
    return GetTypedProperty<cPictPropImage>(id, kPictPropImage);
}

cPictPropRaw* cPictBase::GetRawProperty(i32 id)
{
    return GetTypedProperty<cPictPropRaw>(id, kPictPropRaw);
}

bool cPictBase::RemoveProperty(i32 id)
{
    return props.RemoveKey(id) != 0;
}

// ---- host requests ----

void cPictBase::SetRequestTarget(cPictRequestTarget* target)
{
    // Handing back the owned target itself gives up ownership of it.
    if (target != ownedRequestTarget)
        delete ownedRequestTarget;
    ownedRequestTarget = 0;
    requestTarget = target;
}

// Setting the same owned target again keeps it alive; any other value, null included, deletes the
// previous one.
void cPictBase::SetOwnedRequestTarget(cPictRequestTarget* target)
{
    if (target != ownedRequestTarget)
        delete ownedRequestTarget;
    ownedRequestTarget = target;
    requestTarget = target;
}

bool cPictBase::RequestText(_guardchar<char>* result, const char* text)
{
    if (!requestTarget)
        return false;
    sPictRequest request;
    if (text)
        request.text.Assign(text);
    if (!requestTarget->OnPictRequest(kPictRequestText, &request))
        return false;
    // Exchanging the pointers passes the answer on without a copy, and the caller's old text goes
    // into the local request. With a null result the answer is dropped.
    if (result) {
        char* mine = result->text;
        result->text = request.result.text;
        request.result.text = mine;
    }
    return true;
}
