/*
 * Reads a JPEG stream marker by marker and decodes its scans on the way. Parse clears the object
 * and then loops, handing each segment to a method that fills members which later segments and the
 * scan drivers read. The frame header has to come before the first scan, as it allocates the
 * components that OnSOS looks up, and a table counts for the scans that follow it. OnSOS runs its
 * whole scan through SetUpScan before the loop sees another marker. Results leave through the On
 * hooks, and a step that returns false ends the parse. Input passes through one block buffer,
 * while position is advanced separately by the code that consumes the bytes.
 */
#include "jpegparser.h"

#include "base/byteorder.h"
#include "jpegtables.h"

#include <string.h>

// The row buffers belong to the components and are freed before the array that holds them. OnSOF
// also calls this before it allocates the components of a new frame.
void JPEGComponentArrayRelease(_classbuf<sJPEGComponent>& components)
{
    for (i64 i = components.count - 1; i >= 0; --i) {
        sJPEGComponent& c = components.data[i];
        c.lineRows.BufFree();
        c.mcuRows.BufFree();
        c.sampleRows.BufFree();
    }
    components.Free();
}

// Shared by Reset and the destructor. The centre and precision of the range limit table are
// cleared together with it, so that they do not describe a table that is gone.
void JPEGScanBuffersRelease(cJPEGParser* p)
{
    for (i64 i = p->stores.count - 1; i >= 0; --i)
        p->stores.data[i].BufFree();
    p->stores.Free();
    p->rangeLimit.BufFree();
    p->rangeLimitCentre = 0;
    p->rangeLimitPrecision = 0;
    JPEGComponentArrayRelease(p->components);
}

// Of the members listed here only firstScan and cmykInversion start at 1. The arrays are cleared
// in the body.
cJPEGParser::cJPEGParser()
    : position(0), pendingMarker(0), firstScan(1), stream(0), precision(0), bytesPerSample(0), frameWidth(0),
      frameHeight(0), blockSize(0), blocksPerMcu(0), maxH(0), maxV(0), blockWidth(0), blockHeight(0), coding(0),
      process(0), buffered(0), frameSeen(0), jfifSeen(0), adobeSeen(0), adobeTransform(0), colourMode(0),
      restartInterval(0), expectedRestart(0), scanComponents(0), ss(0), se(0), ah(0), al(0), lastCoefficient(0),
      rangeLimitCentre(0), naturalOrder(0), lastScanBuffered(0), scanCount(0), slotCount(0), rangeLimitPrecision(0),
      inPtr(0), inEnd(0), inTotal(0), selectorsAsIndexes(0), noByteStuffing(0), forcedColourMode(0),
      containerColourMode(0), cmykInversion(1), lossless16BitRead(0)
{
    memset(scanIndexes, 0, sizeof(scanIndexes));
    memset(quantTables, 0, sizeof(quantTables));
    memset(acTables, 0, sizeof(acTables));
    memset(dcTables, 0, sizeof(dcTables));
}

cJPEGParser::~cJPEGParser()
{
    JPEGScanBuffersRelease(this);
}

// Returns the object to its state before a parse. The settings selectorsAsIndexes, noByteStuffing,
// forcedColourMode, containerColourMode, cmykInversion and lossless16BitRead are left alone, so
// they can be set before Parse, which calls this first. The input block and the segment buffer are
// kept for reuse.
void cJPEGParser::Reset()
{
    position = 0;
    pendingMarker = 0;
    firstScan = 1;
    stream = 0;
    precision = bytesPerSample = 0;
    frameWidth = frameHeight = 0;
    blockSize = blocksPerMcu = 0;
    maxH = maxV = 0;
    blockWidth = blockHeight = 0;
    coding = process = 0;
    buffered = frameSeen = jfifSeen = adobeSeen = 0;
    adobeTransform = colourMode = 0;
    restartInterval = 0;
    expectedRestart = 0;
    scanComponents = 0;
    memset(scanIndexes, 0, sizeof(scanIndexes));
    ss = se = ah = al = 0;
    lastCoefficient = 0;
    memset(quantTables, 0, sizeof(quantTables));
    memset(acTables, 0, sizeof(acTables));
    memset(dcTables, 0, sizeof(dcTables));
    naturalOrder = 0;
    lastScanBuffered = 0;
    scanCount = 0;
    slotCount = 0;
    JPEGScanBuffersRelease(this);
    componentRows.BufFree();
    inPtr = inEnd = 0;
    inTotal = 0;
    parseRefusal.Clear();
}

// From here to OnEnd stand the do-nothing versions of the hooks. Those with a bool result return
// true, which lets the parse go on; this one has no pixel to offer and returns null.
void* cJPEGParser::GetPixelHook(const void* const*, void*, i32, i32)
{
    return 0;
}

bool cJPEGParser::OnExif(const u8*, u32*)
{
    return true;
}

bool cJPEGParser::OnComment(const u8*, u32)
{
    return true;
}

bool cJPEGParser::OnFrame()
{
    return true;
}

// Called for each segment that has a length, before its contents are interpreted. Table, frame and
// scan segments pass no data, only the length, and OnDQT, OnDHT, OnSOF and OnSOS go on with
// whatever value the hook leaves there.
bool cJPEGParser::OnMarker(u16, const u8*, u32*)
{
    return true;
}

bool cJPEGParser::OnScanMCU(i32, i32, sJPEGBlock**, i32)
{
    return true;
}

bool cJPEGParser::OnRows8(i32, i32, sJPEGBlock**, i32)
{
    return true;
}

bool cJPEGParser::OnRows16(u16**, i32, i32)
{
    return true;
}

void cJPEGParser::OnBlockError(i32, i32, i32, u64) {}

void cJPEGParser::OnSampleError(i32, i32, u64) {}

void cJPEGParser::OnError(u64, i32) {}

bool cJPEGParser::OnEnd()
{
    return true;
}

// Reports one failure on two channels: OnError gets the driver error number with the current
// position, Fail gets the refusal code and text. Fail's result is passed on, so a caller can
// return this call directly.
bool cJPEGParser::DriverFail(i32 error, i32 code, const char* text)
{
    OnError(position, error);
    return Fail(code, text);
}

// The first block is small, so that probing a file that is no JPEG reads
// little of it.
bool cJPEGParser::RefillInput()
{
    // The new block overwrites the old one, so this may be called only when inPtr has reached
    // inEnd; unread bytes would be lost otherwise.
    if (!stream)
        return false;
    if (!inBlock.data && !inBlock.ResizeByteBuffer(kJpegInputBlock))
        return false;
    const u32 want = inTotal == 0 ? 4096u : (u32)kJpegInputBlock;
    const u32 n = stream->Read(inBlock.data, want);
    // A count above the request is treated as a failed read. End of stream and read error look the
    // same to the caller.
    if (n == 0 || n > want)
        return false;
    inTotal += n;
    inPtr = inBlock.data;
    inEnd = inBlock.data + n;
    return true;
}

// Copies across block borders: with 10 bytes left and 17 wanted it takes 10, refills and takes 7.
// A result below n means that the stream gave out. position is not touched here, so callers add
// what they have used.
u32 cJPEGParser::ReadUpTo(u8* dst, u32 n)
{
    u32 done = 0;
    while (done < n) {
        if (inPtr == inEnd && !RefillInput())
            break;
        u32 take = (u32)(inEnd - inPtr);
        if (take > n - done)
            take = n - done;
        memcpy(dst + done, inPtr, take);
        inPtr += take;
        done += take;
    }
    return done;
}

// A plausibility test made before large allocations, which asks for at least one bit of file per
// block: 48960 blocks need a file of 6120 bytes. A stream that cannot tell its size passes.
bool cJPEGParser::StreamHoldsBlocks(i64 blocks)
{
    const i64 size = stream ? stream->GetSize() : -1;
    if (size <= 0)
        return true;
    return blocks / 8 <= size;
}

// The same test for samples, against the bytes after position only: 1000000 samples need 125000
// bytes still to come. A position past the end counts as nothing left.
bool cJPEGParser::RestHoldsSamples(i64 samples)
{
    const i64 size = stream ? stream->GetSize() : -1;
    if (size <= 0)
        return true;
    const u64 left = (u64)size > position ? (u64)size - position : 0;
    return samples <= 0 || (u64)samples / 8 <= left;
}

// Leaves the loop either at the end-of-image marker, through Finish and OnEnd, or at the first
// step that fails. As Reset comes first, one object can parse several streams in turn.
bool cJPEGParser::Parse(cFileIOTarget* s)
{
    Reset();
    if (!s)
        return Fail(kJpegNoStream, "no stream");
    stream = s;
    u8 b[2];
    if (!ReadExact(b, 2) || b[0] != 0xFF || b[1] != 0xD8)
        return Fail(kJpegNotJpeg, "not a JPEG file (no start-of-image marker)");
    position += 2;
    for (;;) {
        u8 marker;
        // A marker whose bytes were already taken from the stream waits here. It is used once, and
        // position is not advanced for it again.
        if (pendingMarker) {
            marker = (u8)pendingMarker;
            pendingMarker = 0;
        } else {
            if (!ReadExact(b, 2))
                return Fail(kJpegCut, "the file ends before its end-of-image marker");
            if (b[0] != 0xFF)
                return Fail(kJpegBadMarker, "a byte other than FF where a marker should begin");
            marker = b[1];
            position += 2;
        }
        // Fill bytes before the marker byte.
        while (marker == 0xFF) {
            // In FF FF FF DA the first pair leaves marker at FF; the loop then reads another FF
            // and finally DA, adding one to position for each byte.
            position += 1;
            if (!ReadByte(&marker))
                return Fail(kJpegCut, "the file ends before its end-of-image marker");
        }
        bool ok;
        switch (marker) {
        case 0xF7:
            return Fail(kJpegUnsupported, "JPEG-LS frames are not decoded");
        case 0xC0:
        case 0xC1:
        case 0xC2:
        case 0xC3:
        case 0xC9:
        case 0xCA:
            ok = OnSOF(marker);
            break;
        case 0xC4:
            ok = OnDHT();
            break;
        case 0xDB:
            ok = OnDQT();
            break;
        case 0xDD:
            ok = OnDRI();
            break;
        case 0xDA:
            // Without a frame header there are no components to match the selectors against.
            ok = frameSeen ? OnSOS() : Fail(kJpegBadScan, "a scan before the frame header");
            break;
        case 0xD9:
            // A buffered picture is emitted before OnEnd, so that OnEnd finds all MCUs delivered.
            if (!Finish())
                return false;
            return OnEnd();
        case 0x01:
        case 0xD0:
        case 0xD1:
        case 0xD2:
        case 0xD3:
        case 0xD4:
        case 0xD5:
        case 0xD6:
        case 0xD7:
            // Markers without a segment: a restart marker after a scan's
            // last MCU, and TEM.
            ok = true;
            break;
        default:
            // Frame types that are not decoded, such as C5, come here as well. Their segment is
            // skipped without setting frameSeen, so a scan that follows is refused unless another
            // frame header was read.
            ok = OnGenericSegment(marker);
            break;
        }
        if (!ok)
            return false;
    }
}

// The segment length L; what follows it is L - 2 bytes. A length below 2
// would wrap.
bool cJPEGParser::ReadSegmentLength(u32* remaining)
{
    u8 b[2];
    if (!ReadExact(b, 2))
        return Fail(kJpegCut, "the file ends inside a segment");
    position += 2;
    const u32 length = LoadBE16(b);
    if (length < 2)
        return Fail(kJpegBadSegment, "a segment length below 2");
    *remaining = length - 2;
    return true;
}

// Reads a segment that no other method handles into memory, offers it to OnMarker and then picks
// out what the decoder needs from the JFIF, Exif, Adobe and comment segments. Unknown segments are
// thereby skipped.
bool cJPEGParser::OnGenericSegment(u8 marker)
{
    u32 expected;
    if (!ReadSegmentLength(&expected))
        return false;
    // The length field has 16 bits, so at most 65535 - 2 = 65533 bytes follow and one buffer of
    // this size fits every segment.
    if (!segment.data && !segment.ResizeByteBuffer(65536))
        return Fail(kJpegNoMemory, "out of memory");
    u32 got = ReadUpTo(segment.data, expected);
    position += got;
    // Puts the marker in the high byte, so E1 becomes 0xE1FF. The fixed codes in the table and
    // scan methods, such as 0xDBFF, have the same form.
    const u16 code = (u16)(0xFF | (marker << 8));
    u32 size = got;
    if (!OnMarker(code, segment.data, &size))
        return Fail(kJpegOutputFailed, "a segment was refused");
    const u8* d = segment.data;
    if (marker == 0xE0) {
        if (got > 13 && memcmp(d, "JFIF", 4) == 0)
            jfifSeen = 1;
    } else if (marker == 0xE1) {
        if (got >= 6 && memcmp(d, "Exif\0\0", 6) == 0) {
            position += 6;
            got -= 6;
            expected -= 6;
            u32 exifSize = got;
            if (!OnExif(d + 6, &exifSize))
                return Fail(kJpegBadSegment, "the Exif block cannot be read");
        }
    } else if (marker == 0xEE) {
        // Byte 11 of the Adobe segment holds the colour transform, hence the need for at least 12
        // bytes.
        if (got > 11 && memcmp(d, "Adobe", 5) == 0) {
            adobeSeen = 1;
            adobeTransform = d[11];
        }
    } else if (marker == 0xFE) {
        if (!OnComment(d, got))
            return Fail(kJpegOutputFailed, "a comment was refused");
    }
    // Tested last, so the hooks still see the part of a cut segment that was read before the parse
    // fails.
    if (got < expected)
        return Fail(kJpegCut, "the file ends inside a segment");
    return true;
}

// One segment may carry several tables, each with its own id byte: an 8-bit table takes 65 bytes,
// a 16-bit one 129. The tables stay in quantTables until SetUpScan copies them to the components
// of a scan.
bool cJPEGParser::OnDQT()
{
    u32 remaining;
    if (!ReadSegmentLength(&remaining))
        return false;
    if (!OnMarker(0xDBFF, 0, &remaining))
        return Fail(kJpegOutputFailed, "a quantisation table segment was refused");
    while (remaining > 0) {
        u8 pqtq;
        if (!ReadByte(&pqtq))
            return Fail(kJpegCut, "the file ends inside a quantisation table");
        position += 1;
        remaining -= 1;
        const u32 pq = pqtq >> 4, id = pqtq & 15;
        if (id > 3)
            return Fail(kJpegBadTableId, "a quantisation table id above 3");
        // A segment may end before 64 values. If 25 bytes follow the id of an 8-bit table, count
        // is 25 and the values go into a 5 x 5 corner, with every other entry set to 1. A count
        // that is no square from 2 x 2 to 7 x 7 keeps the 8 x 8 order.
        u32 count;
        if (pq == 0)
            count = remaining > 63 ? 64 : remaining;
        else
            count = remaining > 127 ? 64 : remaining / 2;
        sJPEGQuantTable& t = quantTables[id];
        if (count < 64)
            for (i32 i = 0; i < 64; ++i)
                t.values[i] = 1;
        // A short table fills the N x N corner in its own zig-zag order.
        const i32* order = kJpegZigZag8;
        for (i32 n = 2; n <= 7; ++n)
            if (count == (u32)(n * n))
                order = JpegZigZagOfSize(n);
        const u32 bytes = pq == 0 ? count : count * 2;
        u8 v[128];
        if (!ReadExact(v, bytes))
            return Fail(kJpegCut, "the file ends inside a quantisation table");
        position += bytes;
        for (u32 k = 0; k < count; ++k)
            t.values[order[k]] = pq == 0 ? v[k] : LoadBE16(v + 2 * k);
        remaining -= bytes;
    }
    return true;
}

bool cJPEGParser::OnDHT()
{
    u32 remaining;
    if (!ReadSegmentLength(&remaining))
        return false;
    if (!OnMarker(0xC4FF, 0, &remaining))
        return Fail(kJpegOutputFailed, "a Huffman table segment was refused");
    // An empty segment is accepted, but 1 to 16 bytes cannot hold the class byte and the 16 counts
    // of a table.
    if (remaining < 17 && remaining != 0)
        return Fail(kJpegBadHuffmanTable, "a Huffman table segment too short for its counts");
    while (remaining > 16) {
        u8 head[17];
        if (!ReadExact(head, 17))
            return Fail(kJpegCut, "the file ends inside a Huffman table");
        position += 17;
        remaining -= 17;
        const bool ac = (head[0] & 0x10) != 0;
        // A class above 1 fails through the id test: 0x11 gives AC table 1, while 0x20 gives 32
        // directly and 0x30 gives 48 - 16 = 32, both above 3.
        const u32 id = ac ? head[0] - 16u : head[0];
        if (id > 3)
            return Fail(kJpegBadTableId, "a Huffman table id above 3 or a class above 1");
        // Sixteen counts of up to 255 could add up to 4080, so the sum is checked against the
        // table's limit and against the segment before any symbol is read.
        u32 total = 0;
        for (i32 l = 1; l <= 16; ++l)
            total += head[l];
        if (total > 256)
            return Fail(kJpegBadHuffmanTable, "a Huffman table with more than 256 codes");
        if (total > remaining)
            return Fail(kJpegBadHuffmanTable, "a Huffman table with more codes than its segment holds");
        sJPEGHuffmanTable& t = ac ? acTables[id] : dcTables[id];
        // counts is indexed by code length from 1 to 16, which leaves entry 0 without codes.
        t.counts[0] = 0;
        memcpy(t.counts + 1, head + 1, 16);
        if (!ReadExact(t.symbols, total))
            return Fail(kJpegCut, "the file ends inside a Huffman table");
        position += total;
        t.defined = 1;
        remaining -= total;
    }
    if (remaining != 0)
        return Fail(kJpegBadHuffmanTable, "a Huffman table segment with bytes left over");
    return true;
}

// Reads the length and the interval in one go; the length counts itself, 2 + 2 = 4. An interval of
// 0 turns restarts off, and the latest segment applies to the scans after it.
bool cJPEGParser::OnDRI()
{
    u8 b[4];
    if (!ReadExact(b, 4))
        return Fail(kJpegCut, "the file ends inside a restart interval segment");
    position += 4;
    u32 length = LoadBE16(b);
    if (length != 4)
        return Fail(kJpegBadSegment, "a restart interval segment whose length is not 4");
    if (!OnMarker(0xDDFF, 0, &length))
        return Fail(kJpegOutputFailed, "a restart interval segment was refused");
    restartInterval = LoadBE16(b + 2);
    return true;
}

bool cJPEGParser::OnSOF(u8 marker)
{
    // The components and coefficient stores are sized for one frame, so a second header must not
    // replace them halfway.
    if (frameSeen)
        return Fail(kJpegSecondFrame, "a second frame header");
    u32 remaining;
    if (!ReadSegmentLength(&remaining))
        return false;
    const u16 code = (u16)(0xFF | (marker << 8));
    if (!OnMarker(code, 0, &remaining))
        return Fail(kJpegOutputFailed, "the frame header was refused");
    switch (marker) {
    case 0xC0:
        coding = kJpegHuffmanDCT;
        process = kJpegBaseline;
        break;
    case 0xC1:
        coding = kJpegHuffmanDCT;
        process = kJpegExtended;
        break;
    case 0xC2:
        coding = kJpegHuffmanDCT;
        process = kJpegProgressive;
        break;
    // Lossless frames share the baseline process value. OnSOS therefore gives them a block size of
    // 8 without looking at Se, and coding alone tells the two apart.
    case 0xC3:
        coding = kJpegLossless;
        process = kJpegBaseline;
        break;
    case 0xC9:
        coding = kJpegArithmeticDCT;
        process = kJpegExtended;
        break;
    default:
        coding = kJpegArithmeticDCT;
        process = kJpegProgressive;
        break;
    }
    u8 h[6];
    if (!ReadExact(h, 6))
        return Fail(kJpegCut, "the file ends inside the frame header");
    position += 6;
    precision = h[0];
    frameHeight = LoadBE16(h + 1);
    frameWidth = LoadBE16(h + 3);
    const u32 nf = h[5];
    if (precision < 1 || precision > kJpegMaxPrecision)
        return Fail(kJpegBadFrame, "a sample precision outside 1 to 16");
    // T.81 lets a height of 0 be supplied later by a DNL marker. Such files are refused here,
    // since block counts and stores depend on the height.
    if (frameHeight < 1 || frameHeight > kJpegMaxSide || frameWidth < 1 || frameWidth > kJpegMaxSide)
        return Fail(kJpegBadFrame, "a picture width or height of 0 or above 65500");
    if (nf == 0)
        return Fail(kJpegBadFrame, "a frame without components");
    // Six bytes were read and each component takes three more, so a frame of three components must
    // have 15 bytes after its length field.
    if (remaining < 6 || remaining - 6 != 3 * nf)
        return Fail(kJpegBadSegment, "a frame header whose length does not fit its components");
    bytesPerSample = (precision + 7) / 8;
    JPEGComponentArrayRelease(components);
    if (!components.Alloc(nf) || !componentRows.ResizeByteBuffer(nf))
        return Fail(kJpegNoMemory, "out of memory");
    // The largest factors define the MCU: block counts and the frame's MCU grid are computed
    // relative to them, and 1 is the smallest value allowed.
    maxH = maxV = 1;
    for (u32 i = 0; i < nf; ++i) {
        u8 c[3];
        if (!ReadExact(c, 3))
            return Fail(kJpegCut, "the file ends inside the frame header");
        position += 3;
        const i32 hs = c[1] >> 4, vs = c[1] & 15;
        if (hs < 1 || hs > kJpegMaxSampling || vs < 1 || vs > kJpegMaxSampling)
            return Fail(kJpegBadFrame, "a sampling factor outside 1 to 4");
        if (c[2] > 3)
            return Fail(kJpegBadTableId, "a frame component names a quantisation table above 3");
        sJPEGComponent& comp = components.data[i];
        comp.index = (i32)i;
        comp.id = c[0];
        comp.h = hs;
        comp.v = vs;
        comp.tq = c[2];
        comp.fits16 = 0;
        if (hs > maxH)
            maxH = hs;
        if (vs > maxV)
            maxV = vs;
    }
    // Set only when the whole header has been accepted, so that OnSOS can rely on a complete
    // component array.
    frameSeen = 1;
    return OnFrame();
}

// The colour mode from the frame's components: a colour picture coded
// one component per scan is still a colour picture. A three-component
// frame takes its colour space from its JFIF or Adobe segment, else from
// its container when that knows it, else from the component ids.
void cJPEGParser::ChooseColourMode()
{
    const i64 nf = components.count;
    if (nf == 3) {
        // JFIF is asked first and wins even if an Adobe segment says that no transform was
        // applied.
        if (jfifSeen) {
            colourMode = kJpegColourYCbCr;
        } else if (adobeSeen) {
            colourMode = adobeTransform ? kJpegColourYCbCr : kJpegColourRGB;
        } else if (containerColourMode == kJpegColourYCbCr || containerColourMode == kJpegColourRGB) {
            colourMode = containerColourMode;
        } else {
            const i32 a = components.data[0].id, b = components.data[1].id, c = components.data[2].id;
            // The ids 1, 2, 3 mean YCbCr and the letters R, G, B mean RGB. With other ids the
            // precision decides: 8 bits or fewer are taken as YCbCr, more as RGB.
            if (a == 1 && b == 2 && c == 3)
                colourMode = kJpegColourYCbCr;
            else if (a == 'R' && b == 'G' && c == 'B')
                colourMode = kJpegColourRGB;
            else
                colourMode = precision <= 8 ? kJpegColourYCbCr : kJpegColourRGB;
        }
    } else if (nf == 4) {
        colourMode = adobeSeen && adobeTransform ? kJpegColourYCCK : kJpegColourCMYK;
    } else if (nf == 1) {
        colourMode = kJpegColourGrey;
    } else {
        colourMode = kJpegColourNone;
    }
}

// Reads the scan header, ties each selector to a frame component and its Huffman tables, derives
// block size and block counts, and then decodes the scan through SetUpScan. The component fields
// written here are valid for this scan and are set afresh by the next one that names the
// component.
bool cJPEGParser::OnSOS()
{
    // Each scan may walk the whole MCU grid again, so this cap limits the work that a file of many
    // short scans can cause.
    if (++scanCount > kJpegMaxScans)
        return Fail(kJpegTooLarge, "more than 500 scans");
    u8 b[3];
    if (!ReadExact(b, 3))
        return Fail(kJpegCut, "the file ends inside a scan header");
    position += 3;
    const u32 length = LoadBE16(b);
    if (length < 2)
        return Fail(kJpegBadSegment, "a segment length below 2");
    u32 remaining = length - 2;
    const u32 ns = b[2];
    if (!OnMarker(0xDAFF, 0, &remaining))
        return Fail(kJpegOutputFailed, "a scan header was refused");
    // The count byte is already read, but remaining still includes it: one byte, two for each
    // component and three at the end. Three components give 2 * 3 + 4 = 10.
    if (remaining != 2 * ns + 4 || ns > kJpegMaxScanComponents)
        return Fail(kJpegBadSegment, "a scan header whose length does not fit its components");
    const i32 nf = (i32)components.count;
    scanComponents = (i32)ns;
    u8 sel[8];
    if (ns && !ReadExact(sel, 2 * ns))
        return Fail(kJpegCut, "the file ends inside a scan header");
    position += 2 * ns;
    for (u32 i = 0; i < ns; ++i) {
        i32 index = -1;
        if (selectorsAsIndexes) {
            // Selectors are counted from the first one, so 1, 2, 3 and 0, 1, 2 both give the
            // indexes 0, 1, 2, whatever ids the frame header holds.
            index = (i32)sel[2 * i] - (i32)sel[0];
            if (index < 0 || index >= nf)
                return Fail(kJpegBadScan, "a scan component selector outside the frame");
        } else {
            for (i32 k = 0; k < nf; ++k)
                if (components.data[k].id == sel[2 * i]) {
                    index = k;
                    break;
                }
            if (index < 0)
                return Fail(kJpegBadScan, "a scan names a component the frame does not have");
        }
        // BufferedDriver relies on this: with distinct components the blocks of one MCU cannot
        // outnumber the slots its pointer array is sized for.
        for (u32 k = 0; k < i; ++k)
            if (scanIndexes[k] == index)
                return Fail(kJpegBadScan, "a scan names one component twice");
        const i32 td = sel[2 * i + 1] >> 4, ta = sel[2 * i + 1] & 15;
        if (td > 3 || ta > 3)
            return Fail(kJpegBadTableId, "a scan component names a Huffman table above 3");
        scanIndexes[i] = (u8)index;
        components.data[index].td = td;
        components.data[index].ta = ta;
    }
    if (ns == 0 && process != kJpegProgressive)
        return Fail(kJpegBadScan, "a scan without components outside a progressive frame");
    u8 t[3];
    if (!ReadExact(t, 3))
        return Fail(kJpegCut, "the file ends inside a scan header");
    position += 3;
    ss = t[0];
    se = t[1];
    ah = t[2] >> 4;
    al = t[2] & 15;
    expectedRestart = 0;

    // Block size from Se; only 8 x 8 blocks decode.
    if (process == kJpegBaseline || (process == kJpegProgressive && ns > 0)) {
        blockSize = 8;
        lastCoefficient = 63;
        naturalOrder = kJpegZigZag8;
    } else if (se == 0) {
        blockSize = 1;
        lastCoefficient = 0;
        naturalOrder = kJpegZigZag8;
    } else {
        blockSize = 0;
        // A block of n x n ends at coefficient n * n - 1, so an Se of 24 means 5 x 5 with a
        // zig-zag order of that size.
        for (i32 n = 2; n <= 7; ++n)
            if (se == n * n - 1) {
                blockSize = n;
                lastCoefficient = se;
                naturalOrder = JpegZigZagOfSize(n);
            }
        if (!blockSize) {
            static const u8 kLarge[] = {63, 80, 99, 120, 143, 168, 195, 224};
            for (i32 n = 0; n < 8; ++n)
                if (se == kLarge[n])
                    blockSize = 8 + n;
            if (se == 255)
                blockSize = 16;
            if (!blockSize)
                return Fail(kJpegBadScan, "a scan whose spectral end gives no block size");
            lastCoefficient = 63;
            naturalOrder = kJpegZigZag8;
        }
    }
    blockWidth = blockHeight = blockSize;
    const i64 n = blockSize;
    for (u32 i = 0; i < ns; ++i) {
        sJPEGComponent& c = components.data[scanIndexes[i]];
        c.blockWidth = c.blockHeight = blockSize;
        c.needed = 1;
        // Rounds up to whole blocks after scaling by the component's share of the largest factor.
        // At a width of 1000 and maxH = 2, h = 2 gives (2000 + 15) / 16 = 125 blocks and h = 1
        // gives (1000 + 15) / 16 = 63.
        c.blocksPerLine = (i32)(((i64)c.h * frameWidth + maxH * n - 1) / (maxH * n));
        c.blocksPerColumn = (i32)(((i64)c.v * frameHeight + maxV * n - 1) / (maxV * n));
    }
    // Only a sequential scan that carries all components of the frame can be emitted while it is
    // decoded. Everything else has to wait for data from other scans.
    buffered = (i32)ns < nf || process == kJpegProgressive;
    // JFIF and Adobe segments may also stand between the frame header and the first scan, so the
    // colour mode is not chosen before this point.
    if (firstScan)
        ChooseColourMode();
    return SetUpScan();
}
