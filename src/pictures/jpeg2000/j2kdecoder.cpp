/*
 * Drives the decoding of a raw codestream or a JP2 file from header to finished image. For JP2, a
 * walk over the boxes first brings the stream to the codestream; then the main header is read and
 * the caller gets a copy of the image header. Decoding alternates between reading tile headers and
 * unpacking one ready tile through a shared byte buffer into the decoder's output image, whose
 * samples finally move to the caller's image. The record must be initialised first, and the header
 * read before decoding. Failures come back as false, with the reason kept in the decoder's
 * refusal.
 */
#include "j2kdecoder.h"

#include "j2ktile.h"

bool J2KDecoderInit(J2KDecoder* d)
{
    // Nothing the record held is freed here, so it must be new or already destroyed. The observer
    // is cleared too and has to be set after this call.
    memset((void*)d, 0, sizeof(*d));
    d->segment = J2KNewZeroed<u8>(kJ2kMarkerBufferStart);
    if (!d->segment)
        return d->refusal.Set(kJ2kNoMemory, "no memory for the marker segment buffer");
    d->segmentCapacity = kJ2kMarkerBufferStart;
    return true;
}

void J2KDecoderDestroy(J2KDecoder* d)
{
    J2KTileParamsRelease(&d->defaultTcp);
    // The component count comes from the header image, so this must run before the header is
    // released below.
    J2KCodingParamsRelease(&d->cp, d->header ? d->header->numcomps : 0);
    J2KTileDecoderDestroy(d->tileDecoder);
    d->tileDecoder = 0;
    J2KImageRelease(&d->output);
    J2KImageRelease(&d->header);
    JP2FieldsRelease(&d->jp2);
    delete[] d->segment;
    d->segment = 0;
    d->segmentCapacity = 0;
}

void J2KImageRelease(J2KImage** image)
{
    J2KImageDestroy(*image);
    *image = 0;
}

bool J2KReadCodestreamHeader(J2KDecoder* d, cMemBufferedIO* stream, J2KImage** image)
{
    J2KImageDestroy(d->header);
    d->header = J2KImageCreate();
    if (!d->header)
        return J2KRefuse(d, kJ2kNoMemory, "no memory for the image header");
    // A call in any later state also loses the header: the old one is already destroyed, and the
    // failure path below releases the new one.
    bool ok = d->state == 0 ? true : J2KRefuse(d, kJ2kBadState, "a header is read only once");
    ok = ok && J2KReadMainHeader(d, stream) && J2KSetupTileParams(d, stream);
    J2KImage* copy = 0;
    if (ok) {
        // The caller gets its own copy because the tile decoder keeps pointing at d->header.
        copy = J2KImageCreate();
        if (!copy || !J2KImageHeaderCopy(d->header, copy))
            ok = J2KRefuse(d, kJ2kNoMemory, "no memory for the image");
    }
    if (!ok) {
        J2KImageDestroy(copy);
        // The tile decoder points at the header: both go.
        J2KTileDecoderDestroy(d->tileDecoder);
        d->tileDecoder = 0;
        J2KImageRelease(&d->header);
        return false;
    }
    // The caller's previous image is destroyed only on success; after a failure *image is
    // untouched.
    J2KImageDestroy(*image);
    *image = copy;
    return true;
}

bool J2KDecodeTile(J2KDecoder* d, u32 tileno, u8* buffer, i64 size, cMemBufferedIO* stream)
{
    if (!(d->state & kJ2kStateTileReady) || tileno != d->currentTile)
        return J2KRefuse(d, kJ2kBadState, "the tile to decode is not the one ready");
    J2KTileCodingParams* tcp = &d->cp.tcps[tileno];
    if (!tcp->data.count) {
        J2KTileParamsRelease(tcp);
        return J2KRefuse(d, kJ2kBadTile, "a tile without data");
    }
    if (!J2KDecodeTileData(d->tileDecoder, tcp->data.data, tcp->data.count, tileno)) {
        J2KTileParamsRelease(tcp);
        d->state |= kJ2kStateError;
        // A more exact reason recorded deeper down is kept; the general one only fills a gap.
        if (!d->refusal.Refused())
            J2KRefuse(d, kJ2kBadTile, "a tile cannot be decoded");
        return false;
    }
    if (!J2KTileToBuffer(d->tileDecoder, buffer, size))
        return false;
    // The samples are already packed in buffer, so the tile's compressed data can go. This also
    // reads the next marker, from which the next J2KReadTileHeader continues.
    return J2KEndTile(d, stream);
}

bool J2KDecodeAllTiles(J2KDecoder* d, cMemBufferedIO* stream)
{
    i64 capacity = kJ2kTileBufferStart;
    u8* buffer = J2KNewZeroed<u8>(capacity);
    if (!buffer)
        return J2KRefuse(d, kJ2kNoMemory, "no memory for a tile's samples");
    bool ok = true;
    for (;;) {
        J2KTileHeaderInfo info;
        if (!J2KReadTileHeader(d, stream, &info)) {
            ok = false;
            break;
        }
        // Neither case is a failure: the end of the codestream or a stop leaves ok true, even when
        // fewer tiles than the grid holds were decoded.
        if (!info.ready || d->stop)
            break;
        // The buffer grows but does not shrink, and its old content is not kept. Tiles of 900,
        // 5000 and 3000 bytes use capacities of 1000, 5000 and 5000.
        if (info.dataSize > capacity) {
            delete[] buffer;
            capacity = info.dataSize;
            buffer = J2KNewZeroed<u8>(capacity);
            if (!buffer) {
                ok = J2KRefuse(d, kJ2kNoMemory, "no memory for a tile's samples");
                break;
            }
        }
        if (!J2KDecodeTile(d, info.tileNo, buffer, capacity, stream) ||
            !J2KBufferToImage(d->tileDecoder, buffer, d->output)) {
            ok = false;
            break;
        }
    }
    delete[] buffer;
    return ok;
}

bool J2KDecode(J2KDecoder* d, cMemBufferedIO* stream, J2KImage* image)
{
    if (!image || !d->header || !d->tileDecoder)
        return J2KRefuse(d, kJ2kBadState, "decoding needs a header read first");
    J2KImageDestroy(d->output);
    d->output = J2KImageCreate();
    // The layout is taken from the caller's image, not from d->header, so changes made to that
    // image since the header call shape the output.
    if (!d->output || !J2KImageHeaderCopy(image, d->output)) {
        J2KImageRelease(&d->output);
        return J2KRefuse(d, kJ2kNoMemory, "no memory for the image");
    }
    if (!J2KDecodeAllTiles(d, stream)) {
        // With the tile decoder and header gone, another J2KDecode on this record is refused by
        // the check at the top.
        J2KTileDecoderDestroy(d->tileDecoder);
        d->tileDecoder = 0;
        J2KImageRelease(&d->header);
        // J2KDecodeTile passes on a failure of J2KTileToBuffer without adding a reason, so one is
        // supplied here if none was recorded.
        if (!d->refusal.Refused())
            J2KRefuse(d, kJ2kBadTile, "a tile cannot be decoded");
        return false;
    }
    // The samples move to the caller's image.
    for (u32 c = 0; c < image->numcomps && c < d->output->numcomps; ++c) {
        J2KImageComponent* from = &d->output->comps[c];
        J2KImageComponent* to = &image->comps[c];
        delete[] to->data;
        to->data = from->data;
        // Without this, destroying d->output later would free samples that the caller's image now
        // owns.
        from->data = 0;
        to->resnoDecoded = from->resnoDecoded;
    }
    return true;
}

bool J2KDecoderInitJP2(J2KDecoder* d)
{
    // J2KDecoderInit zeroes the whole record, the JP2 fields with it.
    return J2KDecoderInit(d);
}

bool J2KWalkJP2Boxes(J2KDecoder* d, cMemBufferedIO* s, u32 stop, bool readBoxes)
{
    JP2Fields* j = &d->jp2;
    const i64 size = s->GetSize();
    JP2BoxHeader box;
    u32 n;
    // Once the signature bit is set, a later walk on the same record skips this check and passes
    // over the signature box like any other.
    if (!(j->state & kJp2StateSignature)) {
        const i64 at = s->position;
        u8 content[4];
        if (!JP2ReadBoxHeader(d, &box, s, &n) || box.type != kJp2BoxSignature || box.length != kJp2SignatureBoxLength ||
            !s->ReadExact(content, 4))
            return J2KRefuse(d, kJp2NotJp2, "no JP2 signature box");
        if (d->observer)
            d->observer->OnBox(box.type, at, box.length, 0);
        if (!JP2ReadSignature(d, content, 4))
            return false;
    }
    for (;;) {
        const i64 at = s->position;
        if (!JP2ReadBoxHeader(d, &box, s, &n)) {
            // A length of 2^32 or more fails; a header cut short is the
            // end of the boxes.
            if (n == 16)
                return false;
            // Running out of boxes counts as success, so a refusal left by the cut header must not
            // remain. Callers look at the codestream bit to tell the two endings apart.
            d->refusal.Clear();
            return true;
        }
        // Lengths count from the box header's first byte. A length of 0 at offset 1200 in a file
        // of 5000 bytes becomes 3800.
        const i64 length = box.length ? (i64)box.length : size - at;
        if (d->observer)
            d->observer->OnBox(box.type, at, length, 0);
        if (!box.length && box.type != stop)
            return J2KRefuse(d, kJp2BadBox, "a box other than the codestream runs to the end of the file");
        // A length of 4 with an 8-byte header would otherwise give a content size of -4 below.
        if (length < box.headerSize)
            return J2KRefuse(d, kJp2BadBox, "a box shorter than its header");
        // Checked before the content is buffered, so a false length cannot ask for more memory
        // than the file's size, apart from the buffer's minimum.
        if (length > size - at)
            return J2KRefuse(d, kJp2BadBox, "a box runs past the end of the file");
        if (box.type == stop) {
            if (!(j->state & kJp2StateHeader))
                return J2KRefuse(d, kJp2BadOrder, "the codestream box comes before the JP2 header box");
            j->state |= kJp2StateCodestream;
            return true;
        }
        const i64 content = length - box.headerSize;
        // The first signature box was consumed before the loop. A skipping walk may start over
        // from the beginning of the file and meet it again, so there it is allowed.
        if (readBoxes && box.type == kJp2BoxSignature)
            return J2KRefuse(d, kJp2BadOrder, "a second signature box");
        // Reading the content and seeking past it both leave the stream at at + length, where the
        // next box header starts.
        if (readBoxes && (box.type == kJp2BoxFileType || box.type == kJp2BoxHeader)) {
            if (!j->box.Resize(content > kJp2BoxBufferStart ? content : (i64)kJp2BoxBufferStart))
                return J2KRefuse(d, kJ2kNoMemory, "no memory for a box");
            if (content && !s->ReadExact(j->box.data, (u32)content))
                return J2KRefuse(d, kJp2BadBox, "a box is cut short");
            // The file offset of the buffer's first byte, set before either reader runs.
            j->contentOffset = at + box.headerSize;
            const bool ok = box.type == kJp2BoxFileType ? JP2ReadFtyp(d, j->box.data, (u32)content)
                                                        : JP2ReadJp2h(d, j->box.data, (u32)content);
            if (!ok)
                return false;
        } else if (!s->Seek(at + length)) {
            return J2KRefuse(d, kJp2BadBox, "a box runs past the end of the file");
        }
    }
}

bool J2KReadJP2Header(J2KDecoder* d, cMemBufferedIO* stream, J2KImage** image)
{
    if (!J2KWalkJP2Boxes(d, stream, kJp2BoxCodestream, true))
        return false;
    // The walk also succeeds when the boxes simply end, so its result alone does not prove that a
    // codestream was found.
    if (!(d->jp2.state & kJp2StateCodestream))
        return J2KRefuse(d, kJp2NoCodestream, "the boxes end before the codestream box");
    return J2KReadCodestreamHeader(d, stream, image);
}

// Skipping leaves the JP2 header box unparsed, yet the walk accepts the codestream box only with
// the header bit set. The record must therefore still hold the state of an earlier
// J2KReadJP2Header.
bool J2KFindCodestreamBox(J2KDecoder* d, cMemBufferedIO* stream)
{
    if (!J2KWalkJP2Boxes(d, stream, kJp2BoxCodestream, false))
        return false;
    if (!(d->jp2.state & kJp2StateCodestream))
        return J2KRefuse(d, kJp2NoCodestream, "the boxes end before the codestream box");
    return true;
}

bool J2KDecodeWithColour(J2KDecoder* d, cMemBufferedIO* stream, J2KImage* image)
{
    // Colour is applied only after every tile step succeeded. If the colour step fails, the result
    // is false although the decoded samples are already in image.
    return J2KDecode(d, stream, image) && JP2ApplyColour(d, image);
}
