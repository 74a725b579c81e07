/*
 * Parses the boxes that wrap a JPEG 2000 codestream in a JP2 file into d->jp2, and applies their
 * colour information to the decoded image. The boxes are read in file order: signature, file type,
 * then the JP2 header, whose inner boxes JP2ReadJp2h walks and hands to their readers; bits in
 * jp2.state enforce that order. Palette, mapping, channel definitions and ICC profile wait in
 * jp2.colour until JP2ApplyColour, which needs the finished component samples. A failed step
 * records a refusal and returns false; what was already stored stays in d->jp2 until
 * JP2FieldsRelease.
 */
#include "jp2boxes.h"

#include "j2kdecoder.h"

#include "base/byteorder.h"

namespace {

// The answer of refusal.Set becomes the result of the calling reader, so the readers rely on it
// being false.
bool Jp2Refuse(J2KDecoder* d, i32 code, const char* text)
{
    return d->refusal.Set(code, text);
}

// Null defs also means that no channel definitions are held: JP2ReadCdef and JP2ApplyColour both
// test the pointer, so it is cleared together with the count.
void ChannelDefsFree(JP2Colour* colour)
{
    delete[] colour->defs;
    colour->defs = 0;
    colour->numDefs = 0;
}

} // namespace

// Reads 8 bytes, or 16 when the length field is 1 and the real length follows as a 64-bit value.
// bytesRead holds the bytes actually taken, even when the header is refused as cut short. A length
// of 0, a box running to the end of the file, is passed on for the caller to handle.
bool JP2ReadBoxHeader(J2KDecoder* d, JP2BoxHeader* box, cFileIOTarget* stream, u32* bytesRead)
{
    u8 b[8];
    *bytesRead = stream->Read(b, 8);
    if (*bytesRead < 8)
        return Jp2Refuse(d, kJp2BadBox, "a box header is cut short");
    box->length = LoadBE32(b);
    box->type = LoadBE32(b + 4);
    box->headerSize = 8;
    if (box->length != 1)
        return true;
    const u32 n = stream->Read(b, 8);
    *bytesRead += n;
    if (n < 8)
        return Jp2Refuse(d, kJp2BadBox, "a box's extended length is cut short");
    // Lengths are kept in 32 bits, so the high half of the extended length has to be zero.
    if (LoadBE32(b))
        return Jp2Refuse(d, kJp2BadBox, "a box of 2^32 bytes or more");
    box->length = LoadBE32(b + 4);
    box->headerSize = 16;
    return true;
}

// The same header parse over bytes in memory, for boxes nested in the JP2 header. bytesUsed stays
// 0 unless the header is accepted. The length is not compared with the header size or the bytes
// available; JP2ReadJp2h does that.
bool JP2ReadBoxHeaderMem(J2KDecoder* d, JP2BoxHeader* box, const u8* data, i64 available, u32* bytesUsed)
{
    *bytesUsed = 0;
    if (available < 8)
        return Jp2Refuse(d, kJp2BadBox, "a box header is cut short");
    box->length = LoadBE32(data);
    box->type = LoadBE32(data + 4);
    box->headerSize = 8;
    if (box->length == 1) {
        if (available < 16)
            return Jp2Refuse(d, kJp2BadBox, "a box's extended length is cut short");
        if (LoadBE32(data + 8))
            return Jp2Refuse(d, kJp2BadBox, "a box of 2^32 bytes or more");
        box->length = LoadBE32(data + 12);
        box->headerSize = 16;
    }
    // The caller steps forward by the box length, so a zero length would leave it on the same box
    // forever.
    if (box->length == 0)
        return Jp2Refuse(d, kJp2BadBox, "a box inside the JP2 header runs to the end of the file");
    *bytesUsed = box->headerSize;
    return true;
}

bool JP2ReadSignature(J2KDecoder* d, const u8* data, u32 size)
{
    if (d->jp2.state & kJp2StateSignature)
        return Jp2Refuse(d, kJp2BadOrder, "a second signature box");
    if (size != 4 || LoadBE32(data) != kJp2Signature)
        return Jp2Refuse(d, kJp2NotJp2, "no JP2 signature box");
    d->jp2.state |= kJp2StateSignature;
    return true;
}

bool JP2ReadFtyp(J2KDecoder* d, const u8* data, u32 size)
{
    JP2Fields* j = &d->jp2;
    // Equality rather than a bit test: the signature must be the one thing seen so far, which also
    // refuses a second file type box.
    if (j->state != kJp2StateSignature)
        return Jp2Refuse(d, kJp2BadOrder, "the file type box does not follow the signature");
    if (size < 8 || (size - 8) % 4)
        return Jp2Refuse(d, kJp2BadBox, "a file type box of a wrong length");
    j->brand = LoadBE32(data);
    j->minversion = LoadBE32(data + 4);
    delete[] j->cl;
    j->cl = 0;
    // After brand and minor version the rest is 4-byte entries: a box of 20 bytes holds (20 - 8) /
    // 4 = 3 of them, and one of 8 bytes holds none and leaves cl null.
    j->numcl = (size - 8) / 4;
    if (j->numcl) {
        j->cl = J2KNewZeroed<u32>(j->numcl);
        if (!j->cl)
            return Jp2Refuse(d, kJ2kNoMemory, "no memory for the compatibility list");
        for (u32 i = 0; i < j->numcl; ++i)
            j->cl[i] = LoadBE32(data + 8 + 4 * i);
    }
    j->state |= kJp2StateFileType;
    return true;
}

// Height comes before width in the box. A repeated image header replaces the first, along with any
// per-component depths already stored in comps.
bool JP2ReadIhdr(J2KDecoder* d, const u8* data, u32 size)
{
    JP2Fields* j = &d->jp2;
    if (size != kJp2ImageHeaderLength)
        return Jp2Refuse(d, kJp2BadHeader, "an image header box not of 14 bytes");
    j->h = LoadBE32(data);
    j->w = LoadBE32(data + 4);
    j->numcomps = LoadBE16(data + 8);
    j->bpc = data[10];
    j->c = data[11];
    j->unkc = data[12];
    j->ipr = data[13];
    delete[] j->comps;
    j->comps = 0;
    if (j->numcomps) {
        j->comps = J2KNewZeroed<JP2HeaderComponent>(j->numcomps);
        if (!j->comps)
            return Jp2Refuse(d, kJ2kNoMemory, "no memory for the image header's components");
    }
    return true;
}

// Needs the image header first, since that allocates comps; one byte is expected for each
// component.
bool JP2ReadBpcc(J2KDecoder* d, const u8* data, u32 size)
{
    JP2Fields* j = &d->jp2;
    if (!j->comps || size != j->numcomps)
        return Jp2Refuse(d, kJp2BadHeader, "a bits per component box that does not match the image header");
    for (u32 i = 0; i < size; ++i)
        j->comps[i].bpcc = data[i];
    return true;
}

// Method 1 stores an enumerated colour space, method 2 an ICC profile. Any other method is
// accepted without further data, but still counts as the first colour box, so later ones are
// ignored.
bool JP2ReadColr(J2KDecoder* d, const u8* data, u32 size)
{
    JP2Fields* j = &d->jp2;
    if (size < 3)
        return Jp2Refuse(d, kJp2BadColour, "a colour box under 3 bytes");
    if (j->colour.colrSeen)
        return true; // the first colour box holds
    j->meth = data[0];
    j->prec = data[1];
    j->approx = data[2];
    if (j->meth == 1) {
        if (size < 7)
            return Jp2Refuse(d, kJp2BadColour, "an enumerated colour box under 7 bytes");
        j->enumcs = LoadBE32(data + 3);
        if (j->enumcs == kJp2EnumCielab) {
            // Explicit parameters fill slots 1 to 7 from bytes 7 to 34 and leave slot 0 at zero.
            // Any other box length puts the default markers in slots 0 and 7, so slot 0 tells the
            // two cases apart.
            memset(j->cielab, 0, sizeof(j->cielab));
            if (size == kJp2CielabLength) {
                for (u32 i = 0; i < 7; ++i)
                    j->cielab[1 + i] = LoadBE32(data + 7 + 4 * i);
            } else {
                j->cielab[0] = kJp2CielabDefault;
                j->cielab[7] = kJp2CielabDefaultIlluminant;
            }
        }
    } else if (j->meth == 2) {
        delete[] j->colour.icc;
        j->colour.icc = 0;
        // The profile is whatever follows the three leading bytes. A box of exactly 3 bytes leaves
        // icc null with length 0, which JP2ApplyColour treats as no profile.
        j->colour.iccLength = size - 3;
        if (size > 3) {
            j->colour.icc = J2KNewZeroed<u8>(size - 3);
            if (!j->colour.icc) {
                j->colour.iccLength = 0;
                return Jp2Refuse(d, kJ2kNoMemory, "no memory for the ICC profile");
            }
            memcpy(j->colour.icc, data + 3, size - 3);
        }
    }
    j->colour.colrSeen = 1;
    return true;
}

// ne must fit 16 bits and npc 8 bits, as they do when they come from the palette box. On failure
// nothing stays allocated.
bool JP2PaletteCreate(JP2Palette** palette, u32 ne, u32 npc)
{
    JP2Palette* p = J2KNewZeroed<JP2Palette>(1);
    if (!p)
        return false;
    p->ne = (u16)ne;
    p->npc = (u8)npc;
    p->entries = J2KNewZeroed<u32>((i64)ne * npc);
    p->channelSign = J2KNewZeroed<u8>(npc);
    p->channelSize = J2KNewZeroed<u8>(npc);
    *palette = p;
    // The palette is published before this check so that JP2PaletteFree can release a partly built
    // one: the struct was zeroed, so arrays not yet made are null.
    if (!p->entries || !p->channelSign || !p->channelSize) {
        JP2PaletteFree(palette);
        return false;
    }
    return true;
}

// The struct was allocated as an array of one, hence delete[] on the palette itself. The caller's
// pointer is cleared, so a second call does nothing.
void JP2PaletteFree(JP2Palette** palette)
{
    JP2Palette* p = *palette;
    if (!p)
        return;
    delete[] p->entries;
    delete[] p->channelSign;
    delete[] p->channelSize;
    delete[] p->mapping;
    delete[] p;
    *palette = 0;
}

// Two passes over the column sizes: the first checks them and adds up the bytes of one row, so the
// whole box is known to be long enough before anything is allocated or any entry read.
bool JP2ReadPclr(J2KDecoder* d, const u8* data, u32 size)
{
    JP2Colour* colour = &d->jp2.colour;
    if (colour->palette)
        return Jp2Refuse(d, kJp2BadPalette, "a second palette box");
    if (size < 3)
        return Jp2Refuse(d, kJp2BadPalette, "a palette box under 3 bytes");
    const u32 ne = LoadBE16(data), npc = data[2];
    if (ne == 0 || npc == 0)
        return Jp2Refuse(d, kJp2BadPalette, "a palette of no entries or no columns");
    if (size < 3 + npc)
        return Jp2Refuse(d, kJp2BadPalette, "a palette box ends inside its column sizes");
    u64 rowBytes = 0;
    for (u32 i = 0; i < npc; ++i) {
        // The low 7 bits hold the depth minus one and the top bit the sign: 0x8B is a signed
        // column of 12 bits, which takes (12 + 7) / 8 = 2 bytes per entry.
        const u32 bits = (data[3 + i] & 0x7F) + 1u;
        if (bits > kJp2MaxPaletteBits)
            return Jp2Refuse(d, kJp2BadPalette, "a palette column wider than 32 bits");
        rowBytes += (bits + 7) / 8;
    }
    // With 256 entries and three 8-bit columns, rowBytes is 3 and the box needs 3 + 3 + 768 = 774
    // bytes.
    if (size < 3 + npc + rowBytes * ne)
        return Jp2Refuse(d, kJp2BadPalette, "a palette box ends inside its entries");
    if (!JP2PaletteCreate(&colour->palette, ne, npc))
        return Jp2Refuse(d, kJ2kNoMemory, "no memory for the palette");
    JP2Palette* p = colour->palette;
    for (u32 i = 0; i < npc; ++i) {
        p->channelSize[i] = (u8)((data[3 + i] & 0x7F) + 1u);
        p->channelSign[i] = data[3 + i] >> 7;
    }
    const u8* q = data + 3 + npc;
    for (u32 e = 0; e < ne; ++e)
        for (u32 i = 0; i < npc; ++i) {
            const u32 bytes = (p->channelSize[i] + 7u) / 8u;
            // Entries are big-endian, row by row: the bytes 0x01 0x2C of a two-byte column give
            // 0x12C. The value is stored without sign extension; the sign is kept in channelSign.
            u32 v = 0;
            for (u32 b = 0; b < bytes; ++b)
                v = v << 8 | *q++;
            p->entries[e * npc + i] = v;
        }
    return true;
}

// Reads one 4-byte entry per palette column, so the palette box has to come first. Bytes beyond
// those entries are ignored.
bool JP2ReadCmap(J2KDecoder* d, const u8* data, u32 size)
{
    JP2Palette* p = d->jp2.colour.palette;
    if (!p)
        return Jp2Refuse(d, kJp2BadMapping, "a component mapping box without a palette before it");
    if (p->mapping)
        return Jp2Refuse(d, kJp2BadMapping, "a second component mapping box");
    if (size < 4u * p->npc)
        return Jp2Refuse(d, kJp2BadMapping, "a component mapping box shorter than its entries");
    p->mapping = J2KNewZeroed<JP2ComponentMapping>(p->npc);
    if (!p->mapping)
        return Jp2Refuse(d, kJ2kNoMemory, "no memory for the component mapping");
    for (u32 i = 0; i < p->npc; ++i) {
        JP2ComponentMapping* m = &p->mapping[i];
        m->cmp = LoadBE16(data + 4 * i);
        m->mtyp = data[4 * i + 2];
        m->pcol = data[4 * i + 3];
        // Every new component is made once: a palette column out of range
        // or taken twice is refused.
        if (m->pcol >= p->npc)
            return Jp2Refuse(d, kJp2BadMapping, "a component mapping names a palette column beyond the palette");
        // With npc entries, each below npc and none repeated, the columns form a permutation.
        // JP2ApplyPalette relies on this to fill every new component exactly once.
        for (u32 k = 0; k < i; ++k)
            if (p->mapping[k].pcol == m->pcol)
                return Jp2Refuse(d, kJp2BadMapping, "a component mapping names a palette column twice");
    }
    return true;
}

bool JP2ReadCdef(J2KDecoder* d, const u8* data, u32 size)
{
    JP2Colour* colour = &d->jp2.colour;
    // Works as a "seen" test because a box of no entries is refused below, so an accepted box
    // always leaves defs set.
    if (colour->defs)
        return Jp2Refuse(d, kJp2BadChannels, "a second channel definition box");
    if (size < 2)
        return Jp2Refuse(d, kJp2BadChannels, "a channel definition box under 2 bytes");
    const u32 n = LoadBE16(data);
    if (n == 0)
        return Jp2Refuse(d, kJp2BadChannels, "a channel definition box of no entries");
    if (size < 2 + 6 * n)
        return Jp2Refuse(d, kJp2BadChannels, "a channel definition box shorter than its entries");
    colour->defs = J2KNewZeroed<JP2ChannelDef>(n);
    if (!colour->defs)
        return Jp2Refuse(d, kJ2kNoMemory, "no memory for the channel definitions");
    colour->numDefs = (u16)n;
    for (u32 i = 0; i < n; ++i) {
        // Entries are three 16-bit fields after the 2-byte count: entry 1 has its channel at byte
        // 8, type at 10 and association at 12.
        colour->defs[i].cn = LoadBE16(data + 2 + 6 * i);
        colour->defs[i].typ = LoadBE16(data + 4 + 6 * i);
        colour->defs[i].asoc = LoadBE16(data + 6 + 6 * i);
    }
    return true;
}

// Walks the inner boxes one after another until their lengths add up to exactly size; fewer than 8
// bytes left over are refused as a cut header. The header state bit is set once all of them have
// been read.
bool JP2ReadJp2h(J2KDecoder* d, const u8* data, u32 size)
{
    JP2Fields* j = &d->jp2;
    if (!(j->state & kJp2StateFileType))
        return Jp2Refuse(d, kJp2BadOrder, "the JP2 header box comes before the file type box");
    j->unknownBox = 0;
    u32 pos = 0;
    while (pos < size) {
        JP2BoxHeader box;
        u32 used;
        if (!JP2ReadBoxHeaderMem(d, &box, data + pos, size - pos, &used))
            return false;
        // A length below the header size would make the content size n wrap around to a huge
        // value. Comparing with size - pos instead of adding to pos keeps the check free of
        // overflow.
        if (box.length < box.headerSize || box.length > size - pos)
            return Jp2Refuse(d, kJp2BadBox, "a box inside the JP2 header does not fit");
        if (d->observer)
            d->observer->OnBox(box.type, j->contentOffset + pos, box.length, 1);
        const u8* content = data + pos + box.headerSize;
        const u32 n = box.length - box.headerSize;
        bool ok = true;
        switch (box.type) {
        case kJp2BoxImageHeader:
            ok = JP2ReadIhdr(d, content, n);
            break;
        case kJp2BoxBitsPerComponent:
            ok = JP2ReadBpcc(d, content, n);
            break;
        case kJp2BoxColour:
            ok = JP2ReadColr(d, content, n);
            break;
        case kJp2BoxPalette:
            ok = JP2ReadPclr(d, content, n);
            break;
        case kJp2BoxMapping:
            ok = JP2ReadCmap(d, content, n);
            break;
        case kJp2BoxChannels:
            ok = JP2ReadCdef(d, content, n);
            break;
        default:
            // An unknown box is noted and stepped over, not refused.
            j->unknownBox = 0x7FFFFFFF;
            break;
        }
        if (!ok)
            return false;
        pos += box.length;
    }
    j->state |= kJp2StateHeader;
    return true;
}

// Moves components to the positions their associated colours ask for; association k means position
// k - 1. It swaps in place, so components already exchanged stay so if a later entry is refused.
bool JP2ApplyChannelDefs(J2KDecoder* d, JP2Colour* colour, J2KImage* image)
{
    JP2ChannelDef* defs = colour->defs;
    const u32 n = colour->numDefs, nc = image->numcomps;
    for (u32 i = 0; i < n; ++i) {
        const u32 c = defs[i].cn;
        if (c >= nc)
            return Jp2Refuse(d, kJp2BadChannels, "a channel definition names a component beyond the image");
        const u32 asoc = defs[i].asoc;
        // 0 means the whole image and kJp2NoAssociation no colour at all, so neither names a
        // position to move to.
        if (asoc == 0 || asoc == kJp2NoAssociation)
            continue;
        const u32 a = asoc - 1;
        if (a >= nc || a >= n)
            return Jp2Refuse(d, kJp2BadChannels, "a channel definition associates a colour beyond the image");
        if (c == a)
            continue;
        J2KImageComponent t = image->comps[c];
        image->comps[c] = image->comps[a];
        image->comps[a] = t;
        // Marks the swap as done in both entries. With channels 0, 1, 2 associated with 3, 2, 1,
        // entry 0 swaps components 0 and 2 and the associations become 1, 2, 3; without the
        // update, entry 2 would swap them back.
        defs[i].asoc = (u16)(c + 1);
        defs[a].asoc = (u16)(defs[a].cn + 1);
    }
    return true;
}

// Replaces the image's components with one per palette column, either an existing component used
// directly or palette values looked up through it. All mappings are checked before anything
// changes. The caller makes sure that a mapping exists.
bool JP2ApplyPalette(J2KDecoder* d, JP2Colour* colour, J2KImage* image)
{
    JP2Palette* p = colour->palette;
    const u32 npc = p->npc, nc = image->numcomps;
    for (u32 i = 0; i < npc; ++i) {
        const JP2ComponentMapping& m = p->mapping[i];
        if (m.cmp >= nc)
            return Jp2Refuse(d, kJp2BadMapping, "a component mapping names a component beyond the image");
        if (!image->comps[m.cmp].data)
            return Jp2Refuse(d, kJp2BadMapping, "a component mapping names a component without samples");
    }
    J2KImageComponent* comps = J2KNewZeroed<J2KImageComponent>(npc);
    if (!comps)
        return Jp2Refuse(d, kJ2kNoMemory, "no memory for the palette's components");
    // moved[i]: new component i holds an old component's own samples (its
    // first direct use); a later direct use of the same one gets a copy.
    u8 moved[256] = {};
    // The sample pointers are saved up front because a direct use clears old->data, while a later
    // entry may still need the same samples as indexes or for a copy.
    const i32* source[256] = {};
    bool ok = true;
    for (u32 i = 0; i < npc; ++i)
        source[i] = image->comps[p->mapping[i].cmp].data;
    for (u32 i = 0; i < npc && ok; ++i) {
        const JP2ComponentMapping& m = p->mapping[i];
        J2KImageComponent* old = &image->comps[m.cmp];
        J2KImageComponent* out = &comps[m.pcol];
        *out = *old;
        // Drops the pointer just copied from the old component, so two components never own the
        // same samples; this entry sets its own below.
        out->data = 0;
        const i64 n = (i64)old->w * old->h;
        if (m.mtyp == 0 && old->data) {
            out->data = old->data;
            old->data = 0;
            moved[m.pcol] = 1;
            continue;
        }
        out->data = J2KNewZeroed<i32>(n);
        if (!out->data) {
            ok = Jp2Refuse(d, kJ2kNoMemory, "no memory for a palette component");
            break;
        }
        if (m.mtyp == 0) {
            memcpy(out->data, source[i], (size_t)n * sizeof(i32));
            continue;
        }
        // The precision and sign of the column the values come from.
        out->prec = p->channelSize[m.pcol];
        out->sgnd = p->channelSign[m.pcol];
        // Each sample an index into the palette, clamped to its entries.
        const i64 top = (i64)p->ne - 1;
        // With 16 entries, a sample of 20 reads entry 15 and one of -3 reads entry 0. Entries lie
        // row by row: index 5 in column 2 of 3 is at 5 * 3 + 2 = 17.
        for (i64 j = 0; j < n; ++j) {
            const i64 index = source[i][j] < 0 ? 0 : source[i][j] > top ? top : source[i][j];
            out->data[j] = (i32)p->entries[index * npc + m.pcol];
        }
    }
    // Puts the image back as it was: moved samples return to their old component and newly
    // allocated ones are freed. Components not reached yet have null data, since comps was zeroed.
    if (!ok) {
        for (u32 i = 0; i < npc; ++i) {
            const JP2ComponentMapping& m = p->mapping[i];
            if (moved[m.pcol])
                image->comps[m.cmp].data = comps[m.pcol].data;
            else
                delete[] comps[m.pcol].data;
        }
        delete[] comps;
        return false;
    }
    // Samples that were moved are no longer referenced by the old components, so releasing those
    // leaves the new ones intact.
    J2KImageComponentsFree(image);
    image->comps = comps;
    image->numcomps = npc;
    JP2PaletteFree(&colour->palette);
    return true;
}

// Call it once the components hold their samples. Each colour item is used up as it is applied:
// palette and definitions are freed and the ICC profile changes owner.
bool JP2ApplyColour(J2KDecoder* d, J2KImage* image)
{
    JP2Fields* j = &d->jp2;
    memset(image->cielab, 0, sizeof(image->cielab));
    // Ignoring colour skips the palette and channel definitions as well, so the components stay as
    // decoded; the CIELAB parameters have already been zeroed.
    if (j->ignoreColour)
        return true;
    switch (j->enumcs) {
    case kJp2EnumSrgb:
        image->colorSpace = kJ2kColourSrgb;
        break;
    case kJp2EnumGrey:
        image->colorSpace = kJ2kColourGrey;
        break;
    case kJp2EnumSycc:
        image->colorSpace = kJ2kColourSycc;
        break;
    case kJp2EnumCmyk:
        image->colorSpace = kJ2kColourCmyk;
        break;
    case kJp2EnumBilevel:
        image->colorSpace = kJ2kColourBilevel;
        break;
    case kJp2EnumCielab:
        image->colorSpace = kJ2kColourCielab;
        memcpy(image->cielab, j->cielab, sizeof(image->cielab));
        break;
    // Any other enumerated value ends here. An ICC colour box does not set enumcs, so its profile
    // is handed over separately below.
    default:
        image->colorSpace = kJ2kColourOther;
        break;
    }
    // The palette first: channel definitions name the channels that the
    // component mapping makes.
    JP2Colour* colour = &j->colour;
    if (colour->palette) {
        if (!colour->palette->mapping)
            JP2PaletteFree(&colour->palette);
        else if (!JP2ApplyPalette(d, colour, image))
            return false;
    }
    if (colour->defs) {
        const bool ok = JP2ApplyChannelDefs(d, colour, image);
        // Freed before the result is looked at, so the definitions are gone whether or not they
        // could be applied.
        ChannelDefsFree(colour);
        if (!ok)
            return false;
    }
    // The image takes over the profile and releases any it had. Clearing colour->icc keeps
    // JP2FieldsRelease from freeing the same buffer again.
    if (colour->icc) {
        delete[] image->iccProfile;
        image->iccProfile = colour->icc;
        image->iccLength = colour->iccLength;
        colour->icc = 0;
        colour->iccLength = 0;
    }
    return true;
}

// Bit 0 of options makes JP2ApplyColour leave the components and colour space alone. Clearing
// colrSeen lets the next colour box be taken as the first.
bool JP2SetupDecoder(J2KDecoder* d, u32 options)
{
    d->cp.reduce = 0;
    d->cp.layer = 0;
    d->jp2.ignoreColour = (u8)(options & 1);
    d->jp2.colour.colrSeen = 0;
    return true;
}

// Can run after a read that stopped at any point, and more than once, because each pointer is
// cleared after its delete. A profile already handed to the image is not touched.
void JP2FieldsRelease(JP2Fields* j)
{
    JP2PaletteFree(&j->colour.palette);
    ChannelDefsFree(&j->colour);
    delete[] j->colour.icc;
    j->colour.icc = 0;
    j->colour.iccLength = 0;
    delete[] j->comps;
    j->comps = 0;
    delete[] j->cl;
    j->cl = 0;
    j->box.Free();
}
