/*
 * Finds the decoder for a stream by running a fixed table of probes, then loads pictures, previews
 * and thumbnails through it. Reasons for failure travel in the thread's refusal: an entry clears
 * it first, a failed load copies the decoder's own into it, and the chain keeps the first one that
 * is not kPictNotThisFormat. PictLoadThumbnail and PictLoadScaled probe with a header to fill, so
 * the decoder comes back unloaded; they rewind the stream, load into the destination and delete
 * the decoder. Decoder loads go through SafeLoad, which catches cException and detaches the scale
 * target.
 */
#include "probe.h"

#include "dib.h"
#include "dicom/dicom.h"
#include "dicom/dicomlegacy.h"
#include "gif.h"
#include "icns.h"
#include "ico.h"
#include "jbig2/jbig2.h"
#include "jpeg/pictjpeg.h"
#include "jpeg2000/pictj2k.h"
#include "pcx.h"
#include "png.h"
#include "ppm.h"
#include "raw/3fr.h"
#include "raw/arw.h"
#include "raw/cr2.h"
#include "raw/cr3.h"
#include "raw/crw.h"
#include "raw/iiq.h"
#include "raw/mos.h"
#include "raw/mrw.h"
#include "raw/nef.h"
#include "raw/orf.h"
#include "raw/pef.h"
#include "raw/pictdng.h"
#include "raw/raf.h"
#include "raw/rw2.h"
#include "raw/srw.h"
#include "raw/tiffep.h"
#include "raw/x3f.h"
#include "scale.h"
#include "tga.h"
#include "tiff/picttiff.h"
#include "xpm.h"

// A bare bitmap header, its height not halved. It has no signature: a
// header size that no bitmap has means the stream is no bitmap at all.
static bool ProbeDIB(cFileIOTarget* stream, PictHeaderInfo* info)
{
    if (DIBHeaderCheck(stream, info, false))
        return true;
    // A reference, so the code is rewritten in the thread's refusal itself. OpenPictByProbing
    // passes over kPictNotThisFormat; with the DIB codes left in place, a stream of a later format
    // that is damaged would be reported as a bad bitmap header.
    sRefusal& why = ThreadRefusal();
    if (why.code == kDibHeaderCut || why.code == kDibBadHeaderSize)
        why.code = kPictNotThisFormat;
    return false;
}

// The order decides between formats that share a container: every camera
// format built on TIFF before DNG, TIFF/EP and plain TIFF; a BMP file
// before a bare bitmap header; a JP2 file before a bare code stream; a
// DICOM file with preamble before one without; formats with short or
// textual signatures last. Formats without a probe here refuse every
// stream until their decoders are part of the program.
static const sPictProbeEntry kProbeChain[] = {
    {kPictFormatJPEG, &cPictJPEG::Probe, &NewPictDecoder<cPictJPEG>},
    {kPictFormatPNG, &cPictPNG::Probe, &NewPictDecoder<cPictPNG>},
    {kPictFormatGIF, &cPictGIF::Probe, &NewPictDecoder<cPictGIF>},
    {kPictFormatBMP, &cPictBMP::Probe, &NewPictDecoder<cPictBMP>},
    {kPictFormatDIB, &ProbeDIB, &NewPictDecoder<cPictDIB>},
    {kPictFormatICO, &cPictICO::Probe, &NewPictDecoder<cPictICO>},
    {kPictFormatJP2, &cPictJP2::Probe, &NewPictDecoder<cPictJP2>},
    {kPictFormatJ2K, &cPictJ2K::Probe, &NewPictDecoder<cPictJ2K>},
    {kPictFormatICNS, &cPictICNS::Probe, &NewPictDecoder<cPictICNS>},
    {kPictFormatTGA, &cPictTGA::Probe, &NewPictDecoder<cPictTGA>},
    {kPictFormatMRW, &cPictMRW::Probe, &NewPictDecoder<cPictMRW>},
    {kPictFormatRWL, &cPictRWL::Probe, &NewPictDecoder<cPictRWL>},
    {kPictFormatORF, &cPictORF::Probe, &NewPictDecoder<cPictORF>},
    {kPictFormatX3F, &cPictX3F::Probe, &NewPictDecoder<cPictX3F>},
    {kPictFormatPEF, &cPictPEF::Probe, &NewPictDecoder<cPictPEF>},
    {kPictFormatARW, &cPictARW::Probe, &NewPictDecoder<cPictARW>},
    {kPictFormatSRW, &cPictSRW::Probe, &NewPictDecoder<cPictSRW>},
    {kPictFormatIIQ, &cPictIIQ::Probe, &NewPictDecoder<cPictIIQ>},
    {kPictFormatRAF, &cPictRAF::Probe, &NewPictDecoder<cPictRAF>},
    {kPictFormatCRW, &cPictCRW::Probe, &NewPictDecoder<cPictCRW>},
    {kPictFormatMOS, &cPictMOS::Probe, &NewPictDecoder<cPictMOS>},
    {kPictFormatCR2, &cPictCR2::Probe, &NewPictDecoder<cPictCR2>},
    {kPictFormatCR3, &cPictCR3::Probe, &NewPictDecoder<cPictCR3>},
    {kPictFormatNEF, &cPictNEF::Probe, &NewPictDecoder<cPictNEF>},
    {kPictFormat3FR, &cPict3FR::Probe, &NewPictDecoder<cPict3FR>},
    {kPictFormatDNG, &cPictDNG::Probe, &NewPictDecoder<cPictDNG>},
    {kPictFormatTIFF_EP, &cPictTIFF_EP::Probe, &NewPictDecoder<cPictTIFF_EP>},
    {kPictFormatTIFF, &cPictTIFF::Probe, &NewPictDecoder<cPictTIFF>},
    {kPictFormatPPM, &cPictPPM::Probe, &NewPictDecoder<cPictPPM>},
    {kPictFormatPCX, &cPictPCX::Probe, &NewPictDecoder<cPictPCX>},
    {kPictFormatDICOM, &cPictDICOM::Probe, &NewPictDecoder<cPictDICOM>},
    {kPictFormatDICOMLegacy, &cPictDICOMLegacy::Probe, &NewPictDecoder<cPictDICOMLegacy>},
    {kPictFormatJBIG2, &cPictJBIG2::Probe, &NewPictDecoder<cPictJBIG2>},
    {kPictFormatXPM, &cPictXPM::Probe, &NewPictDecoder<cPictXPM>},
};

const sPictProbeEntry* PictProbeTable(i32* count)
{
    // count may be null. The table is static and the caller must not free it.
    if (count)
        *count = (i32)(sizeof(kProbeChain) / sizeof(kProbeChain[0]));
    return kProbeChain;
}

// The decoder's refusal as the thread's, or a general one when the decoder
// named none.
static void TakeRefusal(cPictBase* decoder)
{
    // Taken over while the decoder still exists: PictRunProbeEntry deletes it right after a failed
    // load.
    const sRefusal& r = decoder->GetRefusal();
    if (r.Refused())
        ThreadRefusal() = r;
    else
        RefuseInThread(kPictProbeFailed, "the picture cannot be decoded");
}

// Decoder calls with a buffer-index exception turned into a failure. A
// failed or interrupted decode never leaves the caller's scale target
// attached to the decoder; its refusal becomes the thread's.
static bool SafeLoad(cPictBase* decoder, cFileIOTarget* stream)
{
    bool ok = false;
    try {
        ok = decoder->Load(stream);
    } catch (const cException&) {
        // Only cException ends here; an exception of another type passes through to the caller.
        ok = false;
    }
    // Runs after success, failure and exception alike. The target is a local variable of the front
    // end that called, so a decoder still holding it would point into a dead stack frame.
    decoder->EndScaledOutput();
    if (ok)
        ThreadRefusal().Clear();
    else
        TakeRefusal(decoder);
    return ok;
}

static bool SafeProbe(const sPictProbeEntry& entry, cFileIOTarget* stream, PictHeaderInfo* info)
{
    // Cleared so that what stands there afterwards belongs to this entry and not to the one tried
    // before it.
    ThreadRefusal().Clear();
    try {
        return entry.probe(stream, info);
    } catch (const cException&) {
        return RefuseInThread(kPictProbeFailed, "the picture cannot be decoded");
    }
}

cPictBase* PictRunProbeEntry(const sPictProbeEntry& entry, cFileIOTarget* stream, PictHeaderInfo* info)
{
    ThreadRefusal().Clear();
    // An entry without a probe or maker returns with the refusal clear, so the chain takes no
    // reason from it.
    if (!entry.probe || !entry.create || !stream)
        return 0;
    // Numbers that an earlier entry's probe filled in before refusing must not show through here.
    if (info)
        *info = PictHeaderInfo{0, 0, 0};
    stream->Seek(0);
    if (!SafeProbe(entry, stream, info))
        return 0;
    cPictBase* decoder = entry.create();
    if (!decoder) {
        // This code differs from kPictNotThisFormat, so the chain can keep it as the reason, but
        // it still goes on to the next entries.
        RefuseInThread(kPictProbeNoMemory, "out of memory");
        return 0;
    }
    // The decoder is returned unloaded, with the stream wherever the probe left it; the caller has
    // to seek before loading.
    if (info)
        return decoder;
    stream->Seek(0);
    if (SafeLoad(decoder, stream))
        return decoder;
    // SafeLoad has already moved the reason to the thread, so nothing is lost with the decoder.
    delete decoder;
    return 0;
}

cPictBase* OpenPictByProbing(cFileIOTarget* stream, PictHeaderInfo* info)
{
    // A null stream gives null without touching the thread's refusal.
    if (!stream)
        return 0;
    if (stream->GetSize() == 0) {
        if (info)
            *info = PictHeaderInfo{0, 0, 0};
        return RefuseInThread(kPictProbeEmpty, "the file is empty"), nullptr;
    }
    i32 count = 0;
    const sPictProbeEntry* table = PictProbeTable(&count);
    // The first refusal of a decoder that knew the format is the reason.
    sRefusal reason;
    // Without info an entry also has to load: a decoder whose probe accepts but whose load fails
    // counts as refused, and later formats still get their turn.
    for (i32 i = 0; i < count; ++i) {
        if (cPictBase* decoder = PictRunProbeEntry(table[i], stream, info)) {
            ThreadRefusal().Clear();
            return decoder;
        }
        // Copied out now because the next entry clears the thread's refusal. If PNG refuses a
        // damaged file with its own code and the later entries answer kPictNotThisFormat, PNG's
        // reason is the one reported.
        const sRefusal& r = ThreadRefusal();
        if (!reason.Refused() && r.Refused() && r.code != kPictNotThisFormat)
            reason = r;
    }
    // The last probe may have written part of a header before it refused.
    if (info)
        *info = PictHeaderInfo{0, 0, 0};
    if (reason.Refused())
        ThreadRefusal() = reason;
    else
        RefuseInThread(kPictProbeNoFormat, "not a picture in a known format");
    return 0;
}

// dst allocated as w x h pixels of colour 0.
static bool AllocDestination(cPictBase* dst, i64 w, i64 h)
{
    // The sides are checked as 64-bit numbers, before the casts to i32 could cut them.
    if (w < 1 || h < 1 || w > kPictMaxSide || h > kPictMaxSide)
        return false;
    return dst->AllocPixels32Filled((i32)w, (i32)h, 0);
}

// Loads the decoder's picture reduced into the target: through the sink
// when the decoder can scale while decoding, else fully and rendered.
// Answers a status.
static i32 LoadIntoTarget(cPictBase* decoder, cFileIOTarget* stream, PictScaleTarget* target, i32 renderFailure)
{
    // A decoder that turns the target down is handled like one that cannot scale while decoding:
    // full load, then RenderFit.
    if (decoder->CanScaleWhileDecoding() && decoder->SetScaleTarget(target)) {
        // Pixels of an earlier load would read as a sink that did not
        // start, and be rendered over what the sink drew.
        decoder->ClearPixels();
        if (!SafeLoad(decoder, stream))
            return kPictLoadFailed;
        // A decoder whose sink could not start decodes into its own buffer.
        if (!decoder->GetPixels32Ptr() && !decoder->GetPixels64Ptr())
            return kPictLoadDone;
        // SafeLoad has detached the target by now, so it is passed again here. renderFailure is
        // the status the caller wants for a failed rendering.
        return decoder->RenderFit(target) ? kPictLoadDone : renderFailure;
    }
    if (!SafeLoad(decoder, stream))
        return kPictLoadFailed;
    return decoder->RenderFit(target) ? kPictLoadDone : renderFailure;
}

i32 PictLoadPreview(cPictBase* decoder, PictHeaderInfo* info, cFileIOTarget* stream, cPictBase* dst, i64 maxWidth,
                    i64 maxHeight, bool allowFull, u32 background)
{
    // dst must be another object than the decoder, since the full path reads the decoder's pixels
    // while it draws into dst.
    if (!stream || !decoder || !info || !dst || dst == decoder)
        return kPictLoadBadArguments;
    if (maxWidth <= 0 || maxHeight <= 0 || info->width < 1 || info->height < 1)
        return kPictLoadBadArguments;
    cPictDummy preview;
    // The size for the full picture. LoadEmbeddedPreview gets both by address, and
    // AllocDestination further down uses what they hold after that call.
    i64 w = 0, h = 0;
    if (!PictFitSize(info->width, info->height, maxWidth, maxHeight, &w, &h))
        return kPictLoadBadArguments;

    if (info->hasEmbeddedPreview) {
        bool got = false;
        try {
            got = decoder->LoadEmbeddedPreview(stream, &preview, &w, &h);
        } catch (const cException&) {
            // A preview that throws is treated as none, and the full picture is tried if allowed.
            got = false;
        }
        i64 pw0 = preview.GetWidth(), ph0 = preview.GetHeight();
        if (got && pw0 > 0 && ph0 > 0 && (preview.GetPixels32Ptr() || preview.GetPixels64Ptr())) {
            // A preview that already fits is taken at its own size: 160 x 120 stays so in a 320 x
            // 240 box, and the background plays no part.
            if (ph0 <= maxHeight && pw0 <= maxWidth) {
                dst->MovePixelsFrom(&preview);
                return kPictLoadDone;
            }
            // Fitted anew from the preview's own sides, which may have other proportions than the
            // picture.
            i64 pw = 0, ph = 0;
            if (!PictFitSize(pw0, ph0, maxWidth, maxHeight, &pw, &ph))
                return kPictLoadBadArguments;
            if (!AllocDestination(dst, pw, ph))
                return kPictLoadNoMemory;
            PictScaleTarget target(dst);
            target.background = background;
            return preview.RenderFit(&target) ? kPictLoadDone : kPictLoadNoMemory;
        }
    }
    if (!allowFull)
        return kPictLoadNoPreview;
    if (!AllocDestination(dst, w, h))
        return kPictLoadNoMemory;
    PictScaleTarget target(dst);
    target.background = background;
    // Reading the preview may have moved the stream.
    stream->Seek(0);
    return LoadIntoTarget(decoder, stream, &target, kPictLoadNoMemory);
}

i32 PictLoadThumbnail(cFileIOTarget* stream, cPictBase* dst, i64 maxWidth, i64 maxHeight, bool allowFull)
{
    if (!stream || maxWidth <= 0 || maxHeight <= 0)
        return kPictLoadBadArguments;
    PictHeaderInfo info = {0, 0, 0};
    cPictBase* decoder = OpenPictByProbing(stream, &info);
    if (!decoder)
        return kPictLoadNoFormat;
    // Stays the answer when the header gives no usable size. dst is checked by PictLoadPreview.
    i32 status = kPictLoadBadArguments;
    if (info.width >= 1 && info.height >= 1) {
        stream->Seek(0);
        status = PictLoadPreview(decoder, &info, stream, dst, maxWidth, maxHeight, allowFull, 0x00FFFFFF);
    }
    delete decoder;
    return status;
}

static i32 LoadScaled(cPictBase* decoder, PictHeaderInfo& info, cFileIOTarget* stream, cPictBase* dst, i64 width,
                      i64 height, u32 background)
{
    decoder->SetFlag(0);
    if (width < 0 || height < 0 || info.width < 1 || info.height < 1)
        return kPictLoadBadArguments;
    // A side of 0 puts no limit on that direction. For a 4000 x 3000 picture, width 1000 and
    // height 0 give ratios 0.25 and 1.0, and the smaller one, 0.25, decides.
    if (width == 0)
        width = info.width;
    if (height == 0)
        height = info.height;
    double s = (double)width / (double)info.width, sy = (double)height / (double)info.height;
    if (sy < s)
        s = sy;
    stream->Seek(0);
    // Nothing is enlarged: a 4000 x 3000 picture asked for at 8000 x 6000 has ratio 2 and is
    // loaded at its own size, without the background.
    if (s >= 1.0) {
        if (!SafeLoad(decoder, stream))
            return kPictLoadFailed;
        i64 w = decoder->GetWidth(), h = decoder->GetHeight();
        // A 16-bit picture reaches dst as 32-bit pixels: they are made into holder, which dst then
        // adopts, and the decoder's 64-bit pixels are dropped.
        if (decoder->Is16Bit()) {
            _typebuf<u32> holder;
            if (!decoder->GetPixels64Ptr() || w < 1 || h < 1 || w > kPictMaxSide || h > kPictMaxSide)
                return kPictLoadFailed;
            if (!decoder->GetPixels32(&holder) || !dst->AdoptPixels32(&holder, (i32)w, (i32)h))
                return kPictLoadNoMemory;
            decoder->ClearPixels();
            return kPictLoadDone;
        }
        if (!decoder->GetPixels32Ptr())
            return kPictLoadFailed;
        dst->MovePixelsFrom(decoder);
        return kPictLoadDone;
    }
    i64 w = 0, h = 0;
    // Here a size that cannot be fitted and a destination that cannot be allocated both answer
    // kPictLoadFailed.
    if (!PictFitSize(info.width, info.height, width, height, &w, &h) || !AllocDestination(dst, w, h))
        return kPictLoadFailed;
    PictScaleTarget target(dst);
    target.background = background;
    return LoadIntoTarget(decoder, stream, &target, kPictLoadNoMemory);
}

i32 PictLoadScaled(cFileIOTarget* stream, cPictBase* dst, i64 width, i64 height, u32 background)
{
    if (!stream || !dst)
        return kPictLoadBadArguments;
    PictHeaderInfo info = {0, 0, 0};
    cPictBase* decoder = OpenPictByProbing(stream, &info);
    if (!decoder)
        return kPictLoadNoFormat;
    // LoadScaled has several exits but never deletes the decoder, so the one delete below serves
    // them all.
    i32 status = LoadScaled(decoder, info, stream, dst, width, height, background);
    delete decoder;
    return status;
}
