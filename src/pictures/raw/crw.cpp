/*
 * Opens a CIFF file as heaps inside heaps and develops its sensor data into a 64-bit picture.
 * ParseHeap reads the directory of one heap and passes each record to the OnTag of its class,
 * which keeps offsets relative to that heap. Decode goes from the root heap to the image heap and,
 * unless headerOnly is set, on to the Exif heap, whose values choose the sample layout, levels and
 * white balance. It then decompresses the samples, and Develop turns them into pixels. The exif
 * member carries these values from Decode to Develop.
 */
#include "crw.h"

#include "rawfamily.h"

#include "base/byteorder.h"
#include "base/fileiosubrange.h"
#include "pictures/jpeg/pictjpeg.h"

#include <string.h>

namespace {

const u8 kCiffMagic[8] = {'H', 'E', 'A', 'P', 'C', 'C', 'D', 'R'};

// Models whose sensor data carries the low-bits block (12-bit samples).
const u32 kLowBitsModels[] = {0x1140000, 0x1190000, 0x1210000, 0x1290000, 0x1310000,  0x1370000,
                              0x1380000, 0x1390000, 0x1400000, 0x1668000, 0x80000168, 0x80000170};
// Models developed with black 128 and white 4000.
const u32 kFixedLevelModels[] = {0x1668000, 0x80000168, 0x80000170};
const u32 kFixedBlack = 128;
const u32 kFixedWhite = 4000;
// The four-colour sensors: filter, and the weights of DemosaicAlt.
const u32 kFourColourModels[] = {0x3010000, 0x4040000};
const u8 kCellsFourColour[4] = {kCfaGreen, kCfaBlue, kCfaFourth, kCfaRed};
const u8 kCellsStandard[4] = {kCfaRed, kCfaGreen, kCfaGreen, kCfaBlue};
const double kFourColourWeights[12] = {2.0, 2.0, -0.5, -0.2, -0.2, 2.0, 2.0, 1.0, 1.0, -0.5, 2.0, -0.2};

template <size_t N>
bool InList(const u32 (&list)[N], u32 id)
{
    for (u32 v : list)
        if (v == id)
            return true;
    return false;
}

// A window over [start, start + length) of its parent, when it lies inside.
bool Inside(cFileIOTarget* parent, u64 start, u64 length, cFileIOSubRange* window)
{
    // The length is compared with the room left after start, so no sum can overflow: in a parent
    // of 100 bytes, start 90 and length 20 fail because 20 exceeds 10.
    const i64 size = parent->GetSize();
    if (size < 0 || start > (u64)size || length > (u64)size - start)
        return false;
    return window->Attach(parent, (i64)start, (i64)length);
}

} // namespace

// ---- heaps ----

bool cCRWTagProcessor::ReadData(cFileIOTarget* heap, u32 b, void* out, u32 bytes)
{
    // The offset b counts from the start of the heap, not of the file, so the heap must be the one
    // whose directory gave the record.
    return (heap->Seek(b) && heap->ReadExact(out, bytes)) || Fail("a record's data cannot be read");
}

bool cCRWTagProcessor::ParseHeap(cFileIOTarget* heap, bool be)
{
    // The byte order is kept for the OnTag methods, which receive only the heap and the record's
    // values.
    bigEndian = be ? 1 : 0;
    why = "";
    const i64 size = heap->GetSize();
    u8 word[4];
    // The last four bytes of a heap give the offset of its directory from the heap's start. The
    // directory is a 16-bit count followed by that many records.
    if (size < 4 || !heap->Seek(size - 4) || !heap->ReadExact(word, 4))
        return Fail("a heap is too short for its directory offset");
    const u64 dir = Load32(word, be);
    u8 countBytes[2];
    if (dir + 2 > (u64)size || !heap->Seek((i64)dir) || !heap->ReadExact(countBytes, 2))
        return Fail("a heap's directory lies outside the heap");
    const u32 count = Load16(countBytes, be);
    if (!count)
        return Fail("a heap's directory has no records");
    if (dir + 2 + (u64)kCrwRecordBytes * count > (u64)size)
        return Fail("a heap's directory runs past the heap");
    for (u32 i = 0; i < count; ++i) {
        u8 rec[kCrwRecordBytes];
        if (!heap->Seek((i64)(dir + 2 + (u64)kCrwRecordBytes * i)) || !heap->ReadExact(rec, kCrwRecordBytes))
            return Fail("a heap record cannot be read");
        // The first word packs three things: the top two bits are the data location, the next
        // three the data type, and the low 14, type included, go on as the tag. For example,
        // 0x5813 gives location 1, type 3 and tag 0x1813.
        const u32 word0 = Load16(rec, be);
        const u32 location = word0 >> 14;
        if (location > 1)
            return Fail("a record names a data location other than the heap or itself");
        if (((word0 >> 11) & 7) == 7)
            return Fail("a record has data type 7");
        // For heap data a is the byte count and b the offset in the heap. Otherwise the two are
        // the record's own eight data bytes, and b must not be used as an offset, which is why the
        // OnTag methods test inHeap first.
        const bool inHeap = location == 0;
        // Data held in the record is handed on as it stands.
        const u32 a = inHeap ? Load32(rec + 2, be) : LoadLE32(rec + 2);
        const u32 b = inHeap ? Load32(rec + 6, be) : LoadLE32(rec + 6);
        if (inHeap && (u64)a + b > (u64)size)
            return Fail("a record's data lies outside its heap");
        // Records are delivered in directory order, and the first one an OnTag refuses ends the
        // parse with the reason that OnTag left.
        if (!OnTag(heap, word0 & 0x3FFF, a, b, inHeap))
            return false;
    }
    return true;
}

bool cMainCRWProps::OnTag(cFileIOTarget*, u32 tag, u32 a, u32 b, bool inHeap)
{
    // The tag only selects which pair of fields is written, so the heap test and the two stores
    // are shared. A repeated tag overwrites the earlier pair.
    u32* offset = 0;
    u32* size = 0;
    if (tag == kCrwTagRawData) {
        offset = &rawOffset;
        size = &rawSize;
    } else if (tag == kCrwTagPreview) {
        offset = &previewOffset;
        size = &previewSize;
    } else if (tag == kCrwTagImageHeap) {
        offset = &imageOffset;
        size = &imageSize;
    } else {
        return true;
    }
    if (!inHeap)
        return Fail("the raw data, preview or image heap record holds no heap data");
    *offset = b;
    *size = a;
    return true;
}

bool cImageCRWProps::OnTag(cFileIOTarget* heap, u32 tag, u32 a, u32 b, bool inHeap)
{
    if (tag == kCrwTagImageRecord) {
        if (!inHeap || a != kCrwImageRecordBytes)
            return Fail("the image record is not 28 bytes of the heap");
        u8 rec[kCrwImageRecordBytes];
        if (!ReadData(heap, b, rec, kCrwImageRecordBytes))
            return false;
        width = Load32(rec, bigEndian != 0);
        height = Load32(rec + 4, bigEndian != 0);
        if (!width || !height)
            return Fail("the image record has no picture size");
    } else if (tag == kCrwTagExifHeap) {
        if (!inHeap)
            return Fail("the Exif heap record holds no heap data");
        exifOffset = b;
        exifSize = a;
    }
    return true;
}

bool cExifCRWProps::OnTag(cFileIOTarget* heap, u32 tag, u32 a, u32 b, bool inHeap)
{
    switch (tag) {
    case kCrwTagWhiteBalanceIndex: {
        if (!inHeap || a < 14)
            return Fail("the white-balance index record is shorter than 14 bytes");
        u8 v[2];
        if (!ReadData(heap, b + 12, v, 2))
            return false;
        // The index ends up in 0 to 9: a stored 14 becomes 1, and other values above 9 become 6.
        wbIndex = Load16(v, bigEndian != 0);
        if (wbIndex > 9)
            wbIndex = wbIndex == 14 ? 1 : 6;
        return true;
    }
    case kCrwTagSensorRecord: {
        if (!inHeap || a < kCrwSensorRecordBytes)
            return Fail("the sensor record is shorter than 14 bytes");
        u8 v[kCrwSensorRecordBytes];
        if (!ReadData(heap, b, v, kCrwSensorRecordBytes))
            return false;
        // These words are read as little-endian whatever the file's byte order. Words 1 and 2 are
        // later used as the sensor's width and height, 5 and 6 as the picture's left and top edges
        // in it.
        for (u32 i = 0; i < 7; ++i)
            sensor[i] = LoadLE16(v + 2 * i);
        return true;
    }
    case kCrwTagWhiteBalanceLevels: {
        if (!inHeap || a <= 9)
            return Fail("the white-balance record is shorter than 10 bytes");
        // An index whose entry lies past the record reads entry 0.
        u32 index = wbIndex;
        // Entries of eight bytes follow a two-byte start, so index 3 occupies bytes 26 to 33 and
        // needs a record of 34. Entry 0 fits by the test above. The index is the one known so far,
        // so its record takes effect only if it comes earlier in the directory.
        if ((u64)a < (u64)index * 8 + 10)
            index = 0;
        u8 v[8];
        if (!ReadData(heap, b + index * 8 + 2, v, 8))
            return false;
        for (u32 i = 0; i < 4; ++i)
            wbLevels[i] = LoadLE16(v + 2 * i);
        return true;
    }
    case kCrwTagModelId:
        if (inHeap)
            return Fail("the model id record holds heap data");
        modelId = a;
        return true;
    case kCrwTagDecoderTable: {
        if (!inHeap || a < kCrwDecoderTableBytes)
            return Fail("the decoder table record is shorter than 16 bytes");
        u8 v[kCrwDecoderTableBytes];
        if (!ReadData(heap, b, v, kCrwDecoderTableBytes))
            return false;
        tableNumber = LoadLE32(v);
        dataOffset = LoadLE32(v + 8);
        return true;
    }
    default:
        return true;
    }
}

// ---- the decoder ----

cPictCRW::cPictCRW()
    : headerOnly(0), bigEndian(0), previewOffset(0), previewSize(0), lowBits(0), multipliers{1, 1, 1, 1}, black(0),
      white(0)
{
}

cPictCRW::~cPictCRW() {}

bool cPictCRW::Probe(cFileIOTarget* stream, PictHeaderInfo* info)
{
    return PictProbeByHeader<cPictCRW>(stream, info);
}

bool cPictCRW::ReadHeader(cFileIOTarget* s, PictHeaderInfo* info)
{
    headerOnly = 1;
    if (!Decode(s))
        return false;
    if (info) {
        info->width = GetWidth();
        info->height = GetHeight();
        info->hasEmbeddedPreview = previewSize != 0;
    }
    return true;
}

bool cPictCRW::Load(cFileIOTarget* s)
{
    headerOnly = 0;
    return Decode(s);
}

bool cPictCRW::Decode(cFileIOTarget* s)
{
    ClearRefusal();
    ClearPixels();
    SetSize(0, 0);
    previewOffset = previewSize = 0;
    lowBits = 0;
    // The Exif values are reset so that a record absent from this file cannot leave a value of the
    // previous one in use.
    exif = cExifCRWProps();
    if (!s)
        return Refuse(kCrwNoStream, "no stream to read");
    u8 head[kCrwHeaderBytes];
    if (!s->Seek(0) || !s->ReadExact(head, kCrwHeaderBytes) || memcmp(head + 6, kCiffMagic, 8) ||
        !((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M')))
        return Refuse(kCrwNotCrw, "no CIFF header");
    bigEndian = head[0] == 'M';
    const bool be = bigEndian != 0;
    const u64 headerLength = Load32(head + 2, be);
    const i64 total = s->GetSize();
    cFileIOSubRange root;
    // The first two tests come before the subtraction, which would wrap for a header longer than
    // the file. The root heap takes up everything after the header.
    if (total < 0 || headerLength > (u64)total || !Inside(s, headerLength, (u64)total - headerLength, &root))
        return Refuse(kCrwOutside, "the root heap lies outside the file");
    cMainCRWProps main;
    if (!main.ParseHeap(&root, be))
        return Refuse(kCrwBadHeap, main.Why());
    if (!main.imageSize || !main.rawSize)
        return Refuse(kCrwMissing, "the file has no image heap or no raw data");
    if (main.previewSize) {
        // The preview position is changed from heap-relative to file-relative. The sum is tested
        // in 64 bits because the field holds only 32: 26 + 0xFFFFFFF0 would be stored as 10. A
        // preview that far out is dropped, and the file still decodes.
        previewOffset = (u32)(headerLength + main.previewOffset);
        previewSize = main.previewSize;
        if (headerLength + main.previewOffset > 0xFFFFFFFFu)
            previewOffset = previewSize = 0;
    }
    cFileIOSubRange imageHeap;
    if (!Inside(&root, main.imageOffset, main.imageSize, &imageHeap))
        return Refuse(kCrwOutside, "the image heap lies outside the root heap");
    cImageCRWProps image;
    if (!image.ParseHeap(&imageHeap, be))
        return Refuse(kCrwBadHeap, image.Why());
    if (!image.width || !image.height || !image.exifSize)
        return Refuse(kCrwMissing, "the file has no image record or no Exif heap");
    SetSize(image.width, image.height);
    if (headerOnly)
        return true;

    cFileIOSubRange exifHeap;
    if (!Inside(&imageHeap, image.exifOffset, image.exifSize, &exifHeap))
        return Refuse(kCrwOutside, "the Exif heap lies outside the image heap");
    if (!exif.ParseHeap(&exifHeap, be))
        return Refuse(kCrwBadHeap, exif.Why());
    if (!exif.modelId)
        return Refuse(kCrwMissing, "the file has no model id");
    lowBits = InList(kLowBitsModels, exif.modelId) ? 1 : 0;
    const i64 count = (i64)exif.sensor[1] * exif.sensor[2];
    if (!count)
        return Refuse(kCrwMissing, "the sensor has no size");
    if (count > kPictMaxPixels)
        return Refuse(kCrwTooLarge, "the sensor is too large");
    // This keeps the unsigned subtraction main.rawSize - exif.dataOffset below from wrapping.
    if (exif.dataOffset > main.rawSize)
        return Refuse(kCrwOutside, "the sensor data starts past its record");
    cFileIOSubRange rawData;
    if (!Inside(&root, (u64)main.rawOffset + exif.dataOffset, main.rawSize - exif.dataOffset, &rawData))
        return Refuse(kCrwOutside, "the sensor data lies outside the root heap");
    // Each block of 64 samples takes at least two Huffman codes of one bit
    // or more: sensor data shorter than that cannot fill the sensor, and
    // no array of the sensor's size is made for it.
    if ((count + kCrwBlockSamples - 1) / kCrwBlockSamples / 4 > rawData.GetSize())
        return Refuse(kCrwBadData, "the sensor data is too short for the sensor");
    // At least two bits per block of 64 means that 6400 samples, or 100 blocks, need 25 bytes;
    // shorter data was refused above.
    _typebuf<u16> samples;
    if (!samples.ResizeByteBuffer(count))
        return Refuse(kCrwNoMemory, "out of memory for the sensor data");
    if (!DecompressRaw(&rawData, samples.data, count, exif.sensor[1], exif.tableNumber))
        return Refuse(kCrwBadData, "the sensor data ends before its last sample");
    return Develop(s, &samples);
}

bool cPictCRW::Develop(cFileIOTarget* s, _typebuf<u16>* samples)
{
    const u64 W = exif.sensor[1], H = exif.sensor[2];
    const u64 w = (u64)GetWidth(), lines = (u64)GetHeight();
    const u64 left = exif.sensor[5], top = exif.sensor[6];
    // Once this holds, the right and bottom borders computed below cannot go negative: a sensor
    // 3152 wide with a picture of 3072 starting at 48 leaves 32 on the right.
    if (left + w > W || top + lines > H)
        return Refuse(kCrwBadArea, "the picture does not lie inside the sensor");
    const RawActiveArea area = {(u32)left, (u32)(W - w - left), (u32)top, (u32)(H - lines - top)};
    const bool fourColour = InList(kFourColourModels, exif.modelId);
    cBayerFilter* filter = 0;
    CfaPattern pattern;
    pattern.rows = pattern.columns = 0;
    if (fourColour) {
        if (CfaPatternSet(&pattern, 2, 2, kCellsFourColour))
            filter = CreateBayerFilter(pattern);
        // These sensors take no levels or balance from the file. The multipliers stay at 1, and
        // the colours are formed by the weights given to DemosaicAlt and by the saturation set for
        // the tone step.
        black = 0;
        white = 65535;
        for (double& m : multipliers)
            m = 1.0;
    } else {
        const u32 bits = lowBits ? 12 : 10;
        const bool fixed = InList(kFixedLevelModels, exif.modelId);
        black = fixed ? kFixedBlack : 0;
        white = fixed ? kFixedWhite : (1u << bits) - 1;
        // The factor stretches the span from black to white over 16 bits: about 16.9 for levels
        // 128 and 4000, 16.0 for 12-bit samples and 64.1 for 10-bit ones.
        const double factor = 65535.0 / (double)(white - black);
        double wb[4];
        for (i32 c = 0; c < 4; ++c)
            wb[c] = exif.wbLevels[c];
        // A balance that leaves a colour at 0 is no balance.
        if (wb[0] == 0.0 || wb[1] == 0.0 || wb[2] == 0.0) {
            for (double& v : wb)
                v = factor;
        } else {
            // Dividing by the smallest level leaves no multiplier below factor: levels 2000, 1000,
            // 1500 and 1000 give 2, 1, 1.5 and 1 times factor. A zero fourth level is skipped, as
            // it would otherwise become the divisor.
            double m = wb[0];
            for (i32 c = 1; c < 4; ++c)
                if (wb[c] != 0.0 && wb[c] < m)
                    m = wb[c];
            for (double& v : wb)
                v = v * factor / m;
        }
        multipliers[0] = wb[0];
        multipliers[1] = wb[1];
        multipliers[2] = wb[2];
        // The fourth colour repeats the multiplier of the second, so the file's own fourth level
        // counts only in the search for the minimum.
        multipliers[3] = wb[1];
        filter = new (std::nothrow) cStdCFAFilter();
        if (!CfaPatternSet(&pattern, 2, 2, kCellsStandard)) {
            delete filter;
            filter = 0;
        }
    }
    if (!filter)
        return Refuse(kCrwNoMemory, "the colour filter cannot be made");
    // The observer sees the samples before the demosaic. The filter and samples it is given are
    // released later in this method, so its pointers to them hold only during the call.
    if (cRawSensorObserver* o = GetRawSensorObserver()) {
        sRawDevelopment d;
        RawDevelopmentDefaults(&d);
        d.sensor = samples;
        d.width = (i64)W;
        d.height = (i64)H;
        d.filter = filter;
        d.cfaRows = pattern.rows;
        d.cfaColumns = pattern.columns;
        d.area = area;
        d.black = black;
        d.white = white;
        for (i32 i = 0; i < 4; ++i)
            d.multipliers[i] = multipliers[i];
        o->OnSensor(d);
    }
    SetIs16(true);
    if (!Alloc64((i32)w, (i32)lines)) {
        delete filter;
        return Refuse(kCrwNoMemory, "out of memory for the developed picture");
    }
    cStreamGuardProgressTarget guard(s);
    RawDemosaicParams p = {};
    p.raw = samples->data;
    p.out = GetPixels64Ptr();
    p.width = (i64)W;
    p.height = (i64)H;
    p.filter = filter;
    p.progress = &guard;
    for (i32 i = 0; i < 4; ++i)
        p.multipliers[i] = multipliers[i];
    p.flipRows = 1;
    p.black = black;
    p.minimumRaw = 0;
    p.maximumRaw = 65535;
    const bool ok = fourColour ? DemosaicAlt(&p, kFourColourWeights, &area) : Demosaic(&p, &area, 0);
    delete filter;
    // The tone step works on the developed pixels alone, so the sensor array is released before it
    // starts.
    samples->BufFree();
    if (!ok) {
        ClearPixels();
        return Refuse(kCrwStopped, "the development was stopped (the stream was closed)");
    }
    // This is a fresh description with only the saturation changed. Black level and multipliers
    // already went into the demosaic and must not be applied a second time.
    sRawDevelopment d;
    RawDevelopmentDefaults(&d);
    d.saturation = fourColour ? kRawSaturation : 0;
    cRawDevelopment tone;
    sRefusal why;
    if (!tone.Tone(GetPixels64Ptr(), (i64)(w * lines), d, &guard, &why)) {
        ClearPixels();
        return Refuse(why.code, why.Text());
    }
    return true;
}

bool cPictCRW::LoadEmbeddedPreview(cFileIOTarget* s, cPictBase* dst, i64* outWidth, i64* outHeight)
{
    // Only the header is decoded, but Decode still clears the pixels of this object, so a picture
    // loaded earlier is lost.
    headerOnly = 1;
    if (!Decode(s))
        return false;
    if (!previewSize)
        return Refuse(kCrwNoPreview, "the file has no preview");
    if (!dst || dst == this)
        return Refuse(kCrwNoPreview, "no picture to hold the preview");
    cFileIOSubRange window;
    // The window is taken over the file and not the root heap, since Decode made the offset
    // file-relative. Decode does not check the preview's extent, so that happens here.
    if (!Inside(s, previewOffset, previewSize, &window))
        return Refuse(kCrwOutside, "the preview lies outside the file");
    cPictJPEG jpeg;
    if (!jpeg.Load(&window)) {
        const sRefusal& r = jpeg.GetRefusal();
        return Refuse(kCrwNoPreview, r.Refused() ? r.Text() : "the preview does not decode");
    }
    dst->MovePixelsFrom(&jpeg);
    // The two outputs receive the size of the preview as decoded. Their incoming values are not
    // read as limits, and either pointer may be null.
    if (outWidth)
        *outWidth = dst->GetWidth();
    if (outHeight)
        *outHeight = dst->GetHeight();
    return true;
}
