/*
 * Walks the data elements of a DICOM stream into a table of image records and answers page counts,
 * sizes and page loads from it. The page calls clear the last refusal and go through BuildTable,
 * which parses only while the table is empty. Parse checks the magic, WalkDataSet and WalkItems
 * recurse through data sets and sequence items, and SettleRecords turns the collected records into
 * pages. The recursion shares one file position, passed by reference, and one counter that numbers
 * the data sets. A failing step records its refusal and returns false, and BuildTable then empties
 * the table.
 */
#include "dicombase.h"

#include "base/byteorder.h"

#include <string.h>

namespace {

// VRs whose value length is the 16-bit field of the header, and those
// that carry a reserved word and a 32-bit length.
const char kShortVRs[] = "AEASATCSDADSDTFDFLISLOLTPNSHSLSSSTTMUIULUS";
const char kLongVRs[] = "OBODOFOWSQUNUT";

// The list is packed pairs, so the step of two matters: "EA" straddles two entries of "AEASAT" and
// does not match.
bool InList(const char* list, const u8* vr)
{
    for (const char* p = list; *p; p += 2)
        if ((u8)p[0] == vr[0] && (u8)p[1] == vr[1])
            return true;
    return false;
}

// Streams are read as at most 2^32 - 1 bytes, the reach of a record's
// 32-bit offsets.
u64 StreamReach(cFileIOTarget* stream)
{
    const i64 size = stream->GetSize();
    if (size <= 0)
        return 0;
    return (u64)size > 0xFFFFFFFFu ? 0xFFFFFFFFu : (u64)size;
}

} // namespace

// Bits are cut to whole bytes, so 12 bits allocated count as one byte a sample. A missing
// attribute is 0 and makes the whole product 0, which SettleRecords uses to drop a record.
u64 DicomFrameSize(const DicomImageRecord& r)
{
    u64 n;
    if (__builtin_mul_overflow((u64)r.rows, (u64)r.columns, &n) ||
        __builtin_mul_overflow(n, (u64)r.samplesPerPixel, &n) ||
        __builtin_mul_overflow(n, (u64)(r.bitsAllocated / 8), &n))
        return UINT64_MAX;
    return n;
}

// Only an odd number of odd-sized frames needs a pad byte. With frames of 15 bytes, a length of 46
// is three frames and a pad, so 45 is returned; 31 stays 31, because two frames make 30, which is
// even already.
u64 DicomUnpaddedLength(const DicomImageRecord& r, u64 frame)
{
    const u64 length = r.pixelDataLength;
    if (frame == 0 || frame == UINT64_MAX || (frame & 1) == 0 || length % frame != 1)
        return length;
    return ((length - 1) / frame) % 2 == 1 ? length - 1 : length;
}

cPictDICOMBase::cPictDICOMBase(const sVariant& v)
    : parseStream(0), variant(v), table(kDicomTableBudget), streamSize(0), counter(0), records(0)
{
}

cPictDICOMBase::~cPictDICOMBase()
{
    table.Clear();
}

// ---- the image table ----

DicomImageRecord* cPictDICOMBase::Record(u32 number)
{
    // Looked up before the limit is tested, so a full table still lets existing records be filled.
    if (tImageTable::Node* n = table.FindNode((i32)number))
        return &n->value;
    if (records >= kDicomMaxPages) {
        Refuse(kDicomTooManyImages, "the file describes more than 65535 images");
        return 0;
    }
    DicomImageRecord* r = table.FindOrInsert((i32)number);
    if (!r) {
        Refuse(kDicomNoMemory, "out of memory for the image table");
        return 0;
    }
    ++records;
    return r;
}

// Lists the same elements as the switch in SetAttribute. One added only here would pass there
// through the default case, creating a record without storing the value.
bool cPictDICOMBase::IsImageAttribute(u16 group, u16 element)
{
    if (group != kDicomImageGroup)
        return false;
    switch (element) {
    case 0x0002:
    case 0x0006:
    case 0x0010:
    case 0x0011:
    case 0x0100:
    case 0x0101:
    case 0x0103:
        return true;
    default:
        return false;
    }
}

bool cPictDICOMBase::SetAttribute(u32 number, u16 element, u32 value, bool refuseZero)
{
    // The record is made before the element is looked at, so any attribute counts as a sign of an
    // image. Parse relies on this when it takes records == 0 to mean that nothing of an image was
    // met.
    DicomImageRecord* r = Record(number);
    if (!r)
        return false;
    u32* field = 0;
    bool mayBeZero = false;
    switch (element) {
    case 0x0002:
        field = &r->samplesPerPixel;
        break;
    case 0x0006:
        field = &r->planarConfiguration;
        mayBeZero = true;
        break;
    case 0x0010:
        field = &r->rows;
        break;
    case 0x0011:
        field = &r->columns;
        break;
    case 0x0100:
        field = &r->bitsAllocated;
        break;
    case 0x0101:
        field = &r->bitsStored;
        break;
    case 0x0103:
        field = &r->pixelRepresentation;
        mayBeZero = true;
        break;
    default:
        return true;
    }
    // Planar configuration 0 and pixel representation 0 are ordinary values, so those two are
    // exempt from the check.
    if (refuseZero && !mayBeZero && value == 0)
        return Refuse(kDicomBadAttribute, "an image attribute that must not be 0 is 0");
    *field = value;
    return true;
}

bool cPictDICOMBase::SetPhotometric(u32 number, const u8* text, u32 length)
{
    // Code strings are padded with spaces (and by some writers with NUL).
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == 0))
        --length;
    // Lengths are compared first, so memcmp stays inside the text and a longer string that merely
    // starts with a known name does not match. "RGB " is trimmed to three characters and gives
    // RGB.
    u32 kind = kDicomPhotometricOther;
    if (length == 3 && memcmp(text, "RGB", 3) == 0)
        kind = kDicomPhotometricRGB;
    else if ((length == 8 && memcmp(text, "YBR_FULL", 8) == 0) ||
             (length == 12 && memcmp(text, "YBR_FULL_422", 12) == 0))
        kind = kDicomPhotometricYBRFull;
    DicomImageRecord* r = Record(number);
    if (!r)
        return false;
    r->photometric = kind;
    return true;
}

bool cPictDICOMBase::SetPixelData(u32 number, u32 valueOffset, u32 length)
{
    DicomImageRecord* r = Record(number);
    if (!r)
        return false;
    // The offset counts from the start of the stream. At least an 8-byte element header precedes a
    // value, so 0 can stand for "no pixel data" in SettleRecords.
    r->pixelDataOffset = valueOffset;
    r->pixelDataLength = length;
    return true;
}

bool cPictDICOMBase::BuildTable(cFileIOTarget* stream)
{
    // Once the table holds images the stream is not looked at again, so a decoder keeps the pages
    // of the first stream it accepted. A refused stream leaves the table empty, and the next call
    // parses anew.
    if (!table.IsEmpty())
        return true;
    if (!stream)
        return Refuse(kDicomNoStream, "no stream");
    ClearPixels();
    table.Clear();
    records = 0;
    if (Parse(stream))
        return true;
    table.Clear();
    records = 0;
    return false;
}

bool cPictDICOMBase::Parse(cFileIOTarget* stream)
{
    parseStream = stream;
    streamSize = StreamReach(stream);
    if (variant.checkMagic) {
        u8 magic[4];
        if (!stream->Seek(kDicomPreambleSize) || !stream->ReadExact(magic, 4) || memcmp(magic, "DICM", 4) != 0)
            return Refuse(kDicomNotThisFormat, "no \"DICM\" after a 128-byte preamble");
    }
    u64 pos = variant.firstElement;
    counter = 0;
    if (!WalkDataSet(pos, streamSize, 0)) {
        // Without a magic, a walk that saw nothing of an image says the
        // file is of another format.
        if (!variant.checkMagic && records == 0)
            return Refuse(kDicomNotThisFormat, GetRefusal().Text());
        return false;
    }
    if (table.IsEmpty())
        return Refuse(variant.checkMagic ? kDicomNoImage : kDicomNotThisFormat, "the data set holds no image");
    if (!SettleRecords())
        return false;
    if (table.IsEmpty())
        return Refuse(kDicomNoImage, "the data set holds no complete image");
    return true;
}

// Drops the records that describe no image and, for the explicit reader,
// splits native multi-frame pixel data into one record a frame, numbered
// after every data set. The frames made here come after every record
// visited, so the visit stops where they begin; removing a node keeps the
// others where they are, so the successor taken before stays valid.
bool cPictDICOMBase::SettleRecords()
{
    // New frames are numbered from the highest key on. If data set 0 has three frames and data set
    // 2 a single image, firstMade is 3 and the frames get keys 3, 4 and 5; record 0 goes, so page
    // 0 is data set 2 and the frames are pages 1 to 3.
    tImageTable::Node* last = table.Last();
    if (!last)
        return true;
    const i32 firstMade = last->key + 1;
    for (tImageTable::Node* n = table.First(); n && n->key < firstMade;) {
        tImageTable::Node* next = tImageTable::Next(n);
        DicomImageRecord& r = n->value;
        if (!variant.splitFrames) {
            if (r.columns == 0 || r.rows == 0 || r.pixelDataOffset == 0 || r.pixelDataLength == 0) {
                table.Remove(n);
                --records;
            } else if (r.samplesPerPixel == 0) {
                // Without frame splitting, a missing sample count means grey; the splitting reader
                // drops such a record instead.
                r.samplesPerPixel = 1;
            }
            n = next;
            continue;
        }
        if (r.columns == 0 || r.rows == 0 || r.pixelDataOffset == 0 || r.pixelDataLength == 0 ||
            r.samplesPerPixel == 0) {
            table.Remove(n);
            --records;
            n = next;
            continue;
        }
        const u64 frame = DicomFrameSize(r);
        if (frame == 0) {
            table.Remove(n);
            --records;
            n = next;
            continue;
        }
        const u64 length = DicomUnpaddedLength(r, frame);
        // A single frame keeps its record. For a frame of 100 bytes and a length of 300, three
        // records are made at offsets 0, 100 and 200 from the old one; a length that is no whole
        // multiple is left for DecodeFrame to judge.
        if (length > frame && length % frame == 0) {
            // Frames while they lie inside the pixel data, the file's pages
            // held to kDicomMaxPages (the split record's place counts).
            const DicomImageRecord copy = r;
            const u64 frames = length / frame;
            // The count may touch 65536 here, and removing the split record brings it back to
            // 65535. Frames beyond that are left out without a refusal, unlike the surplus data
            // sets in Record.
            for (u64 i = 0; i < frames && records < kDicomMaxPages + 1; ++i) {
                tImageTable::Node* top = table.Last();
                DicomImageRecord* f = table.FindOrInsert(top->key + 1);
                if (!f)
                    return Refuse(kDicomNoMemory, "out of memory for the image table");
                ++records;
                *f = copy;
                f->pixelDataOffset = (u32)(copy.pixelDataOffset + i * frame);
                f->pixelDataLength = (u32)frame;
            }
            // Removed only after the frames are in: were it the sole record, table.Last() above
            // would otherwise have no node to number from.
            table.Remove(n);
            --records;
        }
        n = next;
    }
    return true;
}

// Gathers short reads until 8 bytes are in or the stream gives none. The count in got lets the
// caller tell a clean end (0) from a header cut in the middle.
bool cPictDICOMBase::ReadHead(u8* head, u32* got)
{
    u32 n = 0;
    while (n < 8) {
        const u32 r = parseStream->Read(head + n, 8 - n);
        if (r == 0)
            break;
        n += r;
    }
    *got = n;
    return n == 8;
}

// The items of a sequence up to end: each item with a length is a data set
// of its own, numbered from the counter. The walk stops after the sequence
// delimitation item or at end.
bool cPictDICOMBase::WalkItems(u64& pos, u64 end, u32 depth)
{
    while (pos < end) {
        u8 head[8];
        if (!parseStream->Seek((i64)pos) || !parseStream->ReadExact(head, 8))
            return Refuse(kDicomCut, "an item header is cut short");
        pos += 8;
        if (pos > end)
            return Refuse(kDicomPastEnd, "an item header runs past its sequence");
        const u32 tag = LoadLE32(head), length = LoadLE32(head + 4);
        // Items of length 0, delimiters among them, are stepped over and take no number. An item
        // of undefined length may reach to the end of the sequence; its data set stops at the next
        // FFFE header without consuming it, and this loop then reads that header again.
        if (length != 0) {
            const u64 itemEnd = length == kDicomUndefinedLength ? end : pos + length;
            if (itemEnd > end)
                return Refuse(kDicomPastEnd, "an item runs past its sequence");
            // Bounds the recursion: the top-level data set has depth 0 and the deepest item data
            // set 64.
            if (depth >= kDicomMaxNesting)
                return Refuse(kDicomTooDeep, "sequences nest more than 64 levels deep");
            ++counter;
            if (!WalkDataSet(pos, itemEnd, depth + 1))
                return false;
        }
        if (tag == kDicomSequenceDelimitation)
            break;
    }
    return true;
}

// One data set from offset to end, numbered by the counter's value on
// entry. offset ends behind the last element walked.
bool cPictDICOMBase::WalkDataSet(u64& pos, u64 end, u32 depth)
{
    // Kept aside because nested items move the counter. If a sequence holds items 1 and 2, the
    // Pixel Data that follows it at the top level still belongs to record 0.
    const u32 number = counter;
    const bool implicit = variant.implicitVR;
    u32 prevGroup = 0, prevElement = 0;
    if (!parseStream->Seek((i64)pos))
        return Refuse(kDicomCut, "the data set starts past the end of the file");
    for (;;) {
        u8 head[8];
        u32 got = 0;
        if (!ReadHead(head, &got)) {
            if (got == 0)
                return true;
            if (implicit && got == 2 && head[0] == 0 && head[1] == 0)
                return true;
            return Refuse(kDicomCut, "an element header is cut short");
        }
        const u32 group = LoadLE16(head), element = LoadLE16(head + 2);
        if (group >= 0x8000) {
            // pos still points at this header, so WalkItems meets the item or delimiter itself.
            if (group == kDicomItemGroup)
                return true;
            if (group != 0xFFFA && group != 0xFFFC)
                return Refuse(kDicomBadGroup, "an element has a group from 8000 up");
        }
        if (implicit && group == 0 && element == 0 && LoadLE32(head + 4) == 0)
            return true;
        pos += 8;
        // For the bare reader a lower group directly after Pixel Data ends the data set
        // successfully; elsewhere a step back is refused.
        if (group < prevGroup) {
            if (implicit && prevGroup == kDicomPixelGroup && prevElement == kDicomPixelDataElement)
                return true;
            return Refuse(kDicomOutOfOrder, "an element's group comes before the previous one");
        }
        // Tags must rise strictly, so a repeated element is refused too and a data set sets each
        // attribute at most once.
        if (group == prevGroup && element <= prevElement)
            return Refuse(kDicomOutOfOrder, "an element comes before the previous one of its group");
        prevGroup = group;
        prevElement = element;

        u64 length = 0;
        bool undefined = false, sequence = false;
        u16 vr = 0;
        if (implicit) {
            // With no VR to go by, an undefined length alone marks a sequence. A sequence of known
            // length is handed to OnElement as a plain value and its items are not walked.
            length = LoadLE32(head + 4);
            undefined = length == kDicomUndefinedLength;
            sequence = undefined;
        } else {
            // The first letter is the low byte, so "US" becomes 0x5355.
            vr = (u16)(head[4] | head[5] << 8);
            if (InList(kShortVRs, head + 4)) {
                length = LoadLE16(head + 6);
            } else if (InList(kLongVRs, head + 4)) {
                u8 more[4];
                if (LoadLE16(head + 6) != 0)
                    return Refuse(kDicomBadVR, "a long-form element's reserved field is not 0");
                if (!parseStream->ReadExact(more, 4))
                    return Refuse(kDicomCut, "an element header is cut short");
                pos += 4;
                length = LoadLE32(more);
                undefined = length == kDicomUndefinedLength;
                sequence = head[4] == 'S' && head[5] == 'Q';
            } else {
                return Refuse(kDicomBadVR, "an element has a VR this reader does not know");
            }
            // Must come before the subtraction below, which is unsigned and would wrap to a huge
            // length if the header had passed the end.
            if (pos > end)
                return Refuse(kDicomPastEnd, "an element header runs past its data set");
            if (undefined)
                length = end - pos;
        }

        if (sequence) {
            // Explicit: the sequence up to its own end; bare: an undefined
            // length walked as items up to the end of this data set.
            const u64 seqEnd = implicit ? end : pos + length;
            if (seqEnd > end)
                return Refuse(kDicomPastEnd, "a sequence runs past its data set");
            if (!WalkItems(pos, seqEnd, depth))
                return false;
            if (implicit && pos >= end)
                return true;
            if (!implicit && pos >= end)
                return pos == end || Refuse(kDicomPastEnd, "a sequence runs past its data set");
            // ReadHead continues from the stream's own position, so that has to agree with pos
            // before the next header.
            if (!parseStream->Seek((i64)pos))
                return Refuse(kDicomCut, "the file ends inside a sequence");
            continue;
        }

        if (implicit && length > 0x7FFFFFFEu)
            return Refuse(kDicomBadLength, "an element's length is above 2^31 - 2");
        // The sums are 64-bit and cannot wrap. Since streamSize is at most 2^32 - 1, offset and
        // length fit the u32 casts in the call below.
        if (pos + length > streamSize || pos + length > end)
            return Refuse(kDicomPastEnd, "an element's value runs past its data set or the file");
        if (!parseStream->Seek((i64)pos))
            return Refuse(kDicomCut, "the file ends inside an element");
        if (!OnElement((u16)group, (u16)element, vr, (u32)length, (u32)pos, number))
            return false;
        pos += length;
        // OnElement may read any part of the value or none, so the position is set again rather
        // than assumed.
        if (!parseStream->Seek((i64)pos))
            return Refuse(kDicomCut, "the file ends inside an element");
        // A data set of known length ends here; reading on would take the header of whatever
        // follows it in the enclosing sequence.
        if (pos >= end)
            return pos == end || Refuse(kDicomPastEnd, "an element runs past its data set");
    }
}

// ---- pages ----

const DicomImageRecord* cPictDICOMBase::FindPage(i32 page)
{
    if (page < 0) {
        Refuse(kDicomNoSuchPage, "no such page");
        return 0;
    }
    // A page is a position in key order, not a key: with records 3 and 5 left, page 1 is record 5.
    i32 i = 0;
    for (tImageTable::Node* n = table.First(); n; n = tImageTable::Next(n), ++i)
        if (i == page)
            return &n->value;
    Refuse(kDicomNoSuchPage, "no such page");
    return 0;
}

bool cPictDICOMBase::ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info)
{
    ClearRefusal();
    if (!BuildTable(stream))
        return false;
    if (info) {
        const DicomImageRecord* r = FindPage(0);
        info->width = r ? r->columns : 0;
        info->height = r ? r->rows : 0;
        info->hasEmbeddedPreview = 0;
    }
    return true;
}

bool cPictDICOMBase::Load(cFileIOTarget* stream)
{
    return LoadPage(stream, 0);
}

i32 cPictDICOMBase::GetPageCount(cFileIOTarget* stream)
{
    ClearRefusal();
    if (!BuildTable(stream))
        return 0;
    // Equals the number of nodes, as each insertion and removal adjusts records along with the
    // table.
    return (i32)records;
}

bool cPictDICOMBase::ReadHeaderPage(cFileIOTarget* stream, i32 page, u32* outWidth, u32* outHeight)
{
    ClearRefusal();
    if (!BuildTable(stream))
        return false;
    const DicomImageRecord* r = FindPage(page);
    if (!r)
        return false;
    if (outWidth)
        *outWidth = r->columns;
    if (outHeight)
        *outHeight = r->rows;
    return true;
}

bool cPictDICOMBase::LoadPage(cFileIOTarget* stream, i32 page)
{
    ClearRefusal();
    if (!BuildTable(stream))
        return false;
    const DicomImageRecord* r = FindPage(page);
    if (!r)
        return false;
    const DicomImageRecord rec = *r;
    return DecodeFrame(stream, rec);
}
