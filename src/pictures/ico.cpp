/*
 * Finds images in an icon or cursor directory and hands the chosen one to the PNG or bitmap
 * decoder. Control runs from the 6-byte header check to a window over one entry, which is then
 * measured or decoded. The header is read from wherever the stream stands while entries are sought
 * by absolute offset, so a caller must start with the stream at the directory's first byte. The
 * free helpers record a failure in an sRefusal, which the methods copy into the picture with
 * Refuse. currentPage carries the page number from Load or LoadPage into PageLoad.
 */
#include "ico.h"

#include "base/byteorder.h"
#include "base/fileiosubrange.h"
#include "dib.h"
#include "png.h"
#include "scale.h"

namespace {

// The 6-byte header at the stream's current position.
bool ReadIcoHeader(cFileIOTarget* stream, u16* reserved, u16* type, u16* count, sRefusal& why)
{
    if (!stream)
        return why.Set(kIcoNoStream, "no stream");
    u8 h[kIcoHeaderSize];
    if (!stream->ReadExact(h, kIcoHeaderSize))
        return why.Set(kIcoHeaderCut, "the icon header is cut short");
    *reserved = LoadLE16(h);
    *type = LoadLE16(h + 2);
    *count = LoadLE16(h + 4);
    return true;
}

// The first test that fails fixes the code, and Probe relies on those codes to tell a foreign file
// from a broken icon. With checkType false, a directory of another type passes.
bool CheckIcoHeader(cFileIOTarget* stream, bool checkType, u16* count, sRefusal& why)
{
    u16 reserved = 0, type = 0;
    if (!ReadIcoHeader(stream, &reserved, &type, count, why))
        return false;
    if (reserved != 0)
        return why.Set(kIcoBadReserved, "no icon directory: the reserved word is not 0");
    if (checkType && type != kIcoTypeIcon && type != kIcoTypeCursor)
        return why.Set(kIcoBadType, "the icon directory is neither an icon nor a cursor");
    if (*count == 0)
        return why.Set(kIcoNoEntries, "the icon directory has no entries");
    return true;
}

// Directory entry index read, and the window over its image (offset and
// size from the entry, cut to the file), at 0.
bool OpenEntry(cFileIOTarget* stream, i32 index, cFileIOSubRange& window, sRefusal& why)
{
    u8 e[kIcoEntrySize];
    // An absolute seek lets entries be opened in any order, even after a decoder has moved the
    // stream: index 2 starts at 6 + 16 * 2 = 38.
    stream->Seek((i64)kIcoHeaderSize + (i64)kIcoEntrySize * index);
    if (!stream->ReadExact(e, kIcoEntrySize))
        return why.Set(kIcoEntryCut, "an icon directory entry is cut short");
    // Only the size (bytes 8 to 11) and offset (bytes 12 to 15) are taken from the entry; picture
    // dimensions come from the image itself, through MeasureEntry.
    window.Attach(stream, (i64)LoadLE32(e + 12), (i64)LoadLE32(e + 8));
    window.Seek(0);
    return true;
}

// The size of an entry's image: a bitmap (its height halved: it counts
// the mask rows too) or a PNG, in the order asked for.
bool MeasureEntry(cFileIOSubRange& window, bool pngFirst, i64* w, i64* h, sRefusal& why)
{
    PictHeaderInfo info = {0, 0, 0};
    bool ok;
    if (pngFirst) {
        ok = cPictPNG::Probe(&window, &info);
        if (!ok) {
            // The failed probe has already read from the window, so the second one needs it back
            // at the start. After success the position is left wherever the probe stopped.
            window.Seek(0);
            ok = DIBHeaderCheck(&window, &info, true);
        }
    } else {
        ok = DIBHeaderCheck(&window, &info, true);
        if (!ok) {
            window.Seek(0);
            ok = cPictPNG::Probe(&window, &info);
        }
    }
    if (!ok)
        return why.Set(kIcoBadEntry, "an icon entry holds neither a PNG nor a bitmap");
    *w = info.width;
    *h = info.height;
    return true;
}

// An icon bitmap: both icon switches on.
void MakeIconBitmap(cPictDIB& dib)
{
    dib.SetIconMode(true);
    dib.SetInlinePalette(true);
}

} // namespace

cPictICO::cPictICO() : currentPage(0) {}

// A static method has no picture to hold a refusal, so the reason goes into the thread's record,
// where ReadHeader picks it up.
bool cPictICO::Probe(cFileIOTarget* stream, PictHeaderInfo* info)
{
    sRefusal& why = ThreadRefusal();
    u16 count = 0;
    if (!CheckIcoHeader(stream, true, &count, why)) {
        // Without the directory's first four bytes the stream is no icon
        // file at all.
        if (why.code == kIcoHeaderCut || why.code == kIcoBadReserved || why.code == kIcoBadType)
            why.code = kPictNotThisFormat;
        return false;
    }
    i64 bestW = 0, bestH = 0, bestArea = 0;
    for (i32 i = 0; i < count; ++i) {
        cFileIOSubRange window;
        i64 w = 0, h = 0;
        // One entry that cannot be opened or measured fails the whole probe, even when larger
        // entries before it were good.
        if (!OpenEntry(stream, i, window, why) || !MeasureEntry(window, false, &w, &h, why))
            return false;
        // The strict comparison keeps the earlier of two equal areas: after a 32 x 32 entry
        // (1024), a 64 x 16 one changes nothing.
        if (w * h > bestArea) {
            bestArea = w * h;
            bestW = w;
            bestH = h;
        }
    }
    if (info) {
        info->width = bestW;
        info->height = bestH;
        info->hasEmbeddedPreview = 1;
    }
    return true;
}

bool cPictICO::ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info)
{
    ClearRefusal();
    if (Probe(stream, info))
        return true;
    return Refuse(ThreadRefusal().code, ThreadRefusal().Text());
}

// Neither the type word nor the entries are looked at, so a count above 0 does not promise that
// the pages decode. The reason for a 0 is dropped with the local record.
i32 cPictICO::GetPageCount(cFileIOTarget* stream)
{
    sRefusal why;
    u16 reserved = 0, type = 0, count = 0;
    if (!ReadIcoHeader(stream, &reserved, &type, &count, why) || reserved != 0)
        return 0;
    return count;
}

// Joins the directory check with the page range check, which has to wait until the count is known.
// Valid pages run from 0 to *count - 1.
bool cPictICO::CheckHeader(cFileIOTarget* stream, bool checkType, i32 page, u16* count)
{
    sRefusal why;
    if (!CheckIcoHeader(stream, checkType, count, why))
        return Refuse(why.code, why.Text());
    if (page < 0 || page >= *count)
        return Refuse(kIcoBadPage, "the icon has no such page");
    return true;
}

bool cPictICO::ReadHeaderPage(cFileIOTarget* stream, i32 page, u32* outWidth, u32* outHeight)
{
    ClearRefusal();
    if (page < 0 || !stream)
        return Refuse(page < 0 ? kIcoBadPage : kIcoNoStream, page < 0 ? "the icon has no such page" : "no stream");
    u16 count = 0;
    // The type word is not checked here, unlike in the loading methods, so a page's size can be
    // read where LoadPage would refuse.
    if (!CheckHeader(stream, false, page, &count))
        return false;
    sRefusal why;
    cFileIOSubRange window;
    i64 w = 0, h = 0;
    if (!OpenEntry(stream, page, window, why) || !MeasureEntry(window, true, &w, &h, why))
        return Refuse(why.code, why.Text());
    // Either output may be null, and both stay untouched when the page is refused.
    if (outWidth)
        *outWidth = (u32)w;
    if (outHeight)
        *outHeight = (u32)h;
    return true;
}

// Entry index decoded whole into dst: PNG or icon bitmap, tried in the
// order asked for (the PNG probe first for a page load, a PNG load first
// for thumbnails and previews).
bool cPictICO::DecodeEntry(cFileIOTarget* stream, i32 index, bool probeFirst, cPictBase* dst)
{
    sRefusal why;
    cFileIOSubRange window;
    if (!OpenEntry(stream, index, window, why))
        return Refuse(why.code, why.Text());
    cPictBase* decoded = 0;
    cPictPNG png;
    cPictDIB dib;
    MakeIconBitmap(dib);
    // Probing first commits to one decoder: if the PNG probe passes but the load fails, the bitmap
    // decoder is not tried.
    if (probeFirst) {
        if (cPictPNG::Probe(&window, 0)) {
            window.Seek(0);
            decoded = &png;
        } else if (window.Seek(0), DIBHeaderCheck(&window, 0, true)) {
            window.Seek(0);
            decoded = &dib;
        } else {
            return Refuse(kIcoBadEntry, "an icon entry holds neither a PNG nor a bitmap");
        }
        if (!decoded->Load(&window))
            return Refuse(kIcoEntryFailed, decoded->GetRefusal().Refused() ? decoded->GetRefusal().Text()
                                                                           : "an icon entry does not decode");
    } else {
        // Here the load itself is the test, so any PNG failure falls through to the bitmap
        // decoder, whose refusal is the one reported. OpenEntry has left the window at 0 for this
        // first attempt.
        decoded = &png;
        if (!png.Load(&window)) {
            window.Seek(0);
            decoded = &dib;
            if (!dib.Load(&window))
                return Refuse(kIcoEntryFailed,
                              dib.GetRefusal().Refused() ? dib.GetRefusal().Text() : "an icon entry does not decode");
        }
    }
    // Both decoders are locals, so the pixels must move to dst before they are destroyed. For a
    // page load dst is this picture.
    dst->MovePixelsFrom(decoded);
    return true;
}

bool cPictICO::Load(cFileIOTarget* stream)
{
    currentPage = 0;
    return PageLoad(stream);
}

bool cPictICO::LoadPage(cFileIOTarget* stream, i32 page)
{
    ClearRefusal();
    if (page < 0)
        return Refuse(kIcoBadPage, "the icon has no such page");
    // Only negative pages are stopped above; a page past the end is refused in PageLoad, after the
    // header gives the count.
    currentPage = page;
    return PageLoad(stream);
}

bool cPictICO::PageLoad(cFileIOTarget* stream)
{
    // The old pixels go before anything is checked, so a refused load leaves no earlier picture
    // behind.
    ClearPixels();
    ClearRefusal();
    u16 count = 0;
    if (!CheckHeader(stream, true, currentPage, &count)) {
        EndScaledOutput();
        return false;
    }
    PictScaleTarget* target = GetScaleTarget();
    // Without a usable target size, the entry is decoded at full size into this picture.
    if (!target || target->width < 1 || target->height < 1)
        return DecodeEntry(stream, currentPage, true, this);

    // Through the caller's target: the entry's decoder writes into it and
    // this picture receives no pixels.
    sRefusal why;
    cFileIOSubRange window;
    bool ok = false;
    if (!OpenEntry(stream, currentPage, window, why)) {
        ok = Refuse(why.code, why.Text());
    } else {
        cPictPNG png;
        cPictDIB dib;
        MakeIconBitmap(dib);
        cPictBase* decoder = 0;
        if (cPictPNG::Probe(&window, 0))
            decoder = &png;
        else if (window.Seek(0), DIBHeaderCheck(&window, 0, true))
            decoder = &dib;
        if (!decoder) {
            ok = Refuse(kIcoBadEntry, "an icon entry holds neither a PNG nor a bitmap");
        } else {
            // Probing moved the window, and Load has to begin at the image's first byte.
            window.Seek(0);
            decoder->SetScaleTarget(target);
            ok = decoder->Load(&window);
            decoder->EndScaledOutput();
            // The entry decoder's own text is passed on under this format's code, because that
            // decoder disappears with its refusal at the end of the block.
            if (!ok)
                Refuse(kIcoEntryFailed, decoder->GetRefusal().Refused() ? decoder->GetRefusal().Text()
                                                                        : "an icon entry does not decode");
        }
    }
    // The target was handed on, never begun here: this only detaches it.
    EndScaledOutput();
    return ok;
}

bool cPictICO::LoadThumbnail(cFileIOTarget* stream, cPictBase* dst, i64 maxWidth, i64 maxHeight, i32 page,
                             bool allowFull, u32 background)
{
    ClearRefusal();
    if (!allowFull)
        return Refuse(kIcoNoFullDecode, "an icon thumbnail needs full decoding");
    if (page < 0 || !dst)
        return Refuse(kIcoBadPage, "the icon has no such page");
    u16 count = 0;
    if (!CheckHeader(stream, true, page, &count))
        return false;
    // Decoding goes into a temporary picture, so this object's pixels are left alone and dst is
    // touched only by the fitting step.
    cPictDummy decoded;
    if (!DecodeEntry(stream, page, false, &decoded))
        return false;
    return FitPictInto(&decoded, dst, maxWidth, maxHeight, background)
               ? true
               : Refuse(kIcoNoMemory, "the thumbnail cannot be made");
}

// outWidth and outHeight are read as upper bounds and not written. With both at 48 and square
// entries of 16, 32 and 256, the 32 one is chosen: 256 exceeds the bounds and 1024 beats 256 in
// area.
bool cPictICO::LoadEmbeddedPreview(cFileIOTarget* stream, cPictBase* dst, i64* outWidth, i64* outHeight)
{
    ClearRefusal();
    if (!dst)
        return Refuse(kIcoNoStream, "no destination");
    sRefusal why;
    u16 count = 0;
    if (!CheckIcoHeader(stream, true, &count, why))
        return Refuse(why.code, why.Text());
    i32 chosen = -1;
    i64 chosenArea = 0;
    for (i32 i = 0; i < count; ++i) {
        cFileIOSubRange window;
        i64 w = 0, h = 0;
        // Entries are measured before the bounds are applied, so a bad entry refuses the preview
        // even if another would fit.
        if (!OpenEntry(stream, i, window, why) || !MeasureEntry(window, false, &w, &h, why))
            return Refuse(why.code, why.Text());
        if (w * h > chosenArea && (!outWidth || w <= *outWidth) && (!outHeight || h <= *outHeight)) {
            chosen = i;
            chosenArea = w * h;
        }
    }
    if (chosen < 0)
        return Refuse(kIcoNoEntryFits, "no icon entry fits the bounds");
    // The chosen entry is opened again, since the window used for measuring ended with its loop
    // pass.
    return DecodeEntry(stream, chosen, false, dst);
}
