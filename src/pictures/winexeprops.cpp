/*
 * Extracts version texts, link time and a thumbnail icon from a Windows executable. Load reads the
 * headers to place the resource section, then descends the resource tree through its type, name
 * and language levels, collecting the address and size of icon and version resources. An sArea
 * travels along with the section's place and the running counts that limit the whole tree.
 * ReadVersionStrings and ReadProgramIcon then use the collected leaves. Damaged headers or a
 * damaged tree refuse the file, while an unusable version block or icon merely leaves its property
 * unset.
 */
#include "winexeprops.h"

#include "base/byteorder.h"
#include "base/fileiosubrange.h"
#include "dib.h"
#include "png.h"
#include "scale.h"

#include <string.h>

namespace {

// All 8 bytes are compared, padding included, so a longer name that begins the same does not
// match.
const u8 kResourceSectionName[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};

// What the headers give: the link time and the resource section.
struct sPeHeaders {
    u32 timeDateStamp;
    // The section's address when loaded; rawPointer is the same spot in the file. Their difference
    // turns resource addresses into file offsets.
    u32 virtualAddress;
    u32 rawSize;
    u32 rawPointer;
};

// The DOS header, the PE signature, the COFF header and the section table,
// up to the first ".rsrc" section with raw data.
bool ReadPeHeaders(cFileIOTarget* stream, sPeHeaders& pe, sRefusal& why)
{
    if (!stream)
        return why.Set(kPeNoStream, "no stream");
    // A negative size means unknown: the checks against the file's end are skipped and short reads
    // have to catch the damage.
    const i64 fileSize = stream->GetSize();
    u8 dos[kPeDosHeaderSize];
    // Read from the current position, while the later seeks are absolute, so the stream must stand
    // at its start.
    if (!stream->ReadExact(dos, kPeDosHeaderSize))
        return why.Set(kPeHeaderCut, "the DOS header is cut short");
    if (LoadLE16(dos) != kPeDosSignature)
        return why.Set(kPeNoDosSignature, "no MZ signature");
    const u32 peOffset = LoadLE32(dos + 60);
    if (peOffset < kPeDosHeaderSize)
        return why.Set(kPeBadPeOffset, "the PE header offset lies inside the DOS header");
    u8 sig[4];
    stream->Seek(peOffset);
    if (!stream->ReadExact(sig, 4) || LoadLE32(sig) != kPeSignature)
        return why.Set(kPeNoPeSignature, "no PE signature");
    u8 coff[kPeCoffHeaderSize];
    if (!stream->ReadExact(coff, kPeCoffHeaderSize))
        return why.Set(kPeHeaderCut, "the COFF header is cut short");
    const u32 sections = LoadLE16(coff + 2);
    // Only the size of the optional header is used, to step over it, so 32-bit and 64-bit programs
    // are read alike.
    const u32 optionalSize = LoadLE16(coff + 16);
    if (!sections || !optionalSize)
        return why.Set(kPeNoSections, "no sections or no optional header");
    pe.timeDateStamp = LoadLE32(coff + 4);
    // The section table, its place summed in 64 bits, must lie in the file
    // before anything is made for it.
    const i64 table = (i64)peOffset + 24 + optionalSize;
    // The 24 above is the 4-byte signature and the 20-byte COFF header: a PE header at 128 with an
    // optional header of 224 bytes puts the table at 376.
    const i64 tableSize = (i64)sections * kPeSectionSize;
    if (fileSize >= 0 && table + tableSize > fileSize)
        return why.Set(kPeSectionsPastEnd, "the section table runs past the end of the file");
    _typebuf<u8> raw;
    if (!raw.ResizeByteBuffer(tableSize))
        return why.Set(kPeHeaderCut, "no memory for the section table");
    stream->Seek(table);
    if (!stream->ReadExact(raw.data, (u32)tableSize))
        return why.Set(kPeHeaderCut, "the section table is cut short");
    for (u32 i = 0; i < sections; ++i) {
        const u8* s = raw.data + (i64)i * kPeSectionSize;
        if (memcmp(s, kResourceSectionName, 8) != 0)
            continue;
        pe.virtualAddress = LoadLE32(s + 12);
        pe.rawSize = LoadLE32(s + 16);
        pe.rawPointer = LoadLE32(s + 20);
        // The first matching section decides; an empty one ends the search.
        if (!pe.rawSize || !pe.rawPointer)
            return why.Set(kPeNoResources, "the resource section has no raw data");
        return true;
    }
    return why.Set(kPeNoResources, "no resource section");
}

// A resource's file offset from its address, or -1 when it lies outside
// the file (the sum is made in 64 bits and never wraps).
i64 FileOffsetOf(const cWinExeProps::sArea& area, u32 rva)
{
    // Address 0x5010 in a section loaded at 0x5000 and stored at 0x2000 gives 0x2010.
    const i64 off = (i64)rva + area.offset - (i64)area.virtualAddress;
    if (off < 0 || (area.fileSize >= 0 && off >= area.fileSize))
        return -1;
    return off;
}

// The key or text of a block, n UTF-16 units little-endian at p, as
// UTF-8.
bool UnitsToUtf8(const u8* p, i64 n, _guardchar<char>& out)
{
    _typebuf<wchar16> units;
    if (n > 0 && !units.ResizeByteBuffer(n))
        return false;
    for (i64 i = 0; i < n; ++i)
        units.data[i] = LoadLE16(p + 2 * i);
    // No units were allocated for an empty text, so it is assigned directly. A null Get() reports
    // failure in both cases.
    if (n == 0) {
        out.Assign("");
        return out.Get() != 0;
    }
    WideToUtf8(units.data, n, out);
    return out.Get() != 0;
}

// Walks a run of sibling version blocks and recurses into those that hold children, putting each
// text into map under its key. Each block is a 6-byte header (length, value length, type), a
// zero-terminated UTF-16 key and a value or children. False means malformed or nested too deep;
// texts found before that stay in map.
bool WalkBlocks(const u8* p, u32 size, tWinVersionMap* map, u32 depth)
{
    if (depth > kPeMaxVersionDepth)
        return false;
    u32 remaining = size;
    while (remaining != 0) {
        if (remaining < 6)
            return false;
        const u32 length = LoadLE16(p), valueLength = LoadLE16(p + 2), type = LoadLE16(p + 4);
        // A block shorter than its own header cannot be stepped over.
        if (length < 6 || length > remaining)
            return false;
        // Blocks start on 4-byte boundaries, but the length leaves out the padding behind them. A
        // length of 30 gives a body of 26, which with the header fills 32 bytes.
        const u32 bodyLength = (length & 2) ? length - 4 : length - 6;
        // This also guarantees that the padding can be subtracted from remaining below without
        // wrapping.
        if (6 + bodyLength > remaining)
            return false;
        const u8* body = p + 6;
        // The key: UTF-16 up to its zero, within the body.
        i64 n = 0;
        // 2 * n + 1 is the second byte of the unit, so a unit is read only when both its bytes are
        // in the body.
        while (2 * n + 1 < (i64)bodyLength && LoadLE16(body + 2 * n) != 0)
            ++n;
        // The value is aligned to 4 bytes counted from the block's start. "ProductName" has 11
        // units: 24 bytes with the zero, plus 2 of padding, is 26, and 6 + 26 = 32. A key of 10
        // units needs no padding: 6 + 22 = 28.
        const i64 start = (n + 1) * 2 + ((n & 1) ? 2 : 0);
        const i64 v = (i64)bodyLength - start;
        if (v <= 0)
            return false;
        const u8* value = body + start;
        // A block without a value of its own is a container. One with a value of type 0 is binary,
        // such as the translation table, and is passed over.
        if (valueLength == 0) {
            if (!WalkBlocks(value, (u32)v, map, depth + 1))
                return false;
        } else if (type != 0) {
            // A text: the value area without its last unit, trailing zeros
            // and spaces dropped but never the first unit.
            i64 units = v / 2 - 1;
            // An area of a single byte would give -1.
            if (units < 0)
                units = 0;
            // "1.20" with its zero and padding fills 12 bytes, leaving 5 units after the
            // subtraction; the fifth is the terminator, so 4 remain.
            while (units > 1) {
                const u16 last = LoadLE16(value + 2 * (units - 1));
                if (last != 0 && last != 0x20)
                    break;
                --units;
            }
            _guardchar<char> key, text;
            if (UnitsToUtf8(body, n, key) && UnitsToUtf8(value, units, text)) {
                cPackedKey packed(key.Get());
                // The slot takes over the text's buffer, so the local must let go of it before its
                // destructor runs. A repeated key reaches the same slot, and the later text wins.
                // If memory runs out, the text is left out and the walk goes on.
                if (_guardchar<char>* slot = map->FindOrInsert(packed)) {
                    slot->Adopt(text.text);
                    text.text = 0;
                }
            }
        }
        p += length;
        remaining -= length;
        if (length & 2) {
            p += 2;
            remaining -= 2;
            if (remaining == 0)
                return true;
        }
    }
    return true;
}

} // namespace

// An empty run may have a null pointer and succeeds without adding anything.
bool cWinExeProps::ParseVersionBlocks(const u8* blocks, u32 size, tWinVersionMap* map)
{
    if (!map || (size && !blocks))
        return false;
    return WalkBlocks(blocks, size, map, 0);
}

// Applies the same header checks as Load, so a program without a resource section, or with an
// empty one, gives false. The reason is discarded.
bool cWinExeProps::IsWinExe(cFileIOTarget* stream)
{
    sPeHeaders pe;
    sRefusal why;
    return ReadPeHeaders(stream, pe, why);
}

// Reads a directory's 16 bytes and its entries (the id entries alone at
// the name and language levels), all inside the resource area.
bool cWinExeProps::ReadEntries(cFileIOTarget* stream, sArea& area, u32 dirOffset, bool idOnly, _typebuf<u8>* entries,
                               u32* count)
{
    *count = 0;
    // Directory offsets count from the start of the resource section, not of the file.
    if ((i64)dirOffset + kPeResourceDirSize > area.size)
        return refusal.Set(kPeResourceOutside, "a resource directory lies outside the resource section");
    u8 dir[kPeResourceDirSize];
    stream->Seek(area.offset + dirOffset);
    if (!stream->ReadExact(dir, kPeResourceDirSize))
        return refusal.Set(kPeResourcesCut, "a resource directory is cut short");
    const u32 ids = LoadLE16(dir + 14);
    // A directory without id entries succeeds with a count of 0.
    if (ids == 0)
        return true;
    const u32 n = idOnly ? ids : ids + LoadLE16(dir + 12);
    const i64 bytes = (i64)n * kPeResourceEntrySize;
    if ((i64)dirOffset + kPeResourceDirSize + bytes > area.size)
        return refusal.Set(kPeResourceOutside, "resource entries lie outside the resource section");
    if (area.fileSize >= 0 && area.offset + dirOffset + kPeResourceDirSize + bytes > area.fileSize)
        return refusal.Set(kPeResourcesCut, "resource entries run past the end of the file");
    // Counted over the whole tree: directories may share or repeat their targets, so a limit per
    // directory would not bound the work.
    if ((u64)area.entriesRead + n > kPeMaxResourceEntries)
        return refusal.Set(kPeTooManyResources, "the resource tree names too many entries");
    area.entriesRead += n;
    if (!entries->ResizeByteBuffer(bytes))
        return refusal.Set(kPeResourcesCut, "no memory for the resource entries");
    // Continues right behind the directory's 16 bytes, so no seek may come between the two reads.
    if (!stream->ReadExact(entries->data, (u32)bytes))
        return refusal.Set(kPeResourcesCut, "resource entries are cut short");
    *count = n;
    return true;
}

// The top level, at offset 0 of the section. Only icons and version information are followed.
bool cWinExeProps::ReadResourceDir(cFileIOTarget* stream, sArea& area, tTypeMap* types)
{
    if (area.size < kPeResourceDirSize)
        return refusal.Set(kPeResourceOutside, "the resource section is too small for its root");
    _typebuf<u8> entries;
    u32 n = 0;
    if (!ReadEntries(stream, area, 0, false, &entries, &n))
        return false;
    for (u32 i = 0; i < n; ++i) {
        const u8* e = entries.data + (i64)i * kPeResourceEntrySize;
        const u32 id = LoadLE32(e), to = LoadLE32(e + 4);
        // The high bit marks a subdirectory and the other 31 bits are its offset. This is demanded
        // even of types that are skipped below.
        if (!(to & 0x80000000u))
            return refusal.Set(kPeResourceNotDirectory, "a resource type is not a directory");
        if (id != kPeResourceIcon && id != kPeResourceVersion)
            continue;
        // A type listed twice adds to the same map.
        tNameMap* names = types->FindOrInsert((i32)id);
        if (!names)
            return refusal.Set(kPeTooManyResources, "no memory for the resource tree");
        if (!ReadNameDir(stream, area, to & 0x7FFFFFFFu, names))
            return false;
    }
    return true;
}

// The second level: each resource number gets its own list of leaves, one leaf per language.
bool cWinExeProps::ReadNameDir(cFileIOTarget* stream, sArea& area, u32 dirOffset, tNameMap* names)
{
    _typebuf<u8> entries;
    u32 n = 0;
    if (!ReadEntries(stream, area, dirOffset, true, &entries, &n))
        return false;
    for (u32 i = 0; i < n; ++i) {
        const u8* e = entries.data + (i64)i * kPeResourceEntrySize;
        const u32 name = LoadLE32(e), to = LoadLE32(e + 4);
        if (!(to & 0x80000000u))
            return refusal.Set(kPeResourceNotDirectory, "a resource name is not a directory");
        // The pointer is needed only while the language level is read, and nothing is inserted
        // into names during that time.
        _growbuf<WinResourceLeaf>* leaves = names->FindOrInsert((i32)name);
        if (!leaves)
            return refusal.Set(kPeTooManyResources, "no memory for the resource tree");
        if (!ReadLanguageDir(stream, area, to & 0x7FFFFFFFu, leaves))
            return false;
    }
    return true;
}

// The last level. Leaves are appended in file order, which matters to ReadProgramIcon because it
// takes the first one.
bool cWinExeProps::ReadLanguageDir(cFileIOTarget* stream, sArea& area, u32 dirOffset, _growbuf<WinResourceLeaf>* leaves)
{
    _typebuf<u8> entries;
    u32 n = 0;
    if (!ReadEntries(stream, area, dirOffset, true, &entries, &n))
        return false;
    for (u32 i = 0; i < n; ++i) {
        const u32 to = LoadLE32(entries.data + (i64)i * kPeResourceEntrySize + 4);
        if (to & 0x80000000u)
            return refusal.Set(kPeResourceNotDirectory, "a resource language entry is a directory");
        if ((i64)to + kPeResourceDataSize > area.size)
            return refusal.Set(kPeResourceOutside, "a resource data entry lies outside the resource section");
        u8 data[kPeResourceDataSize];
        stream->Seek(area.offset + to);
        // A data entry cut off by the file's end is skipped, unlike one outside the section, which
        // refuses the file.
        if (!stream->ReadExact(data, kPeResourceDataSize))
            continue;
        if (++area.leaves > kPeMaxResourceLeaves)
            return refusal.Set(kPeTooManyResources, "the resource tree names too many resources");
        // Address and size of the data. The address is relative to the loaded image, not to the
        // section, and so has to go through FileOffsetOf.
        WinResourceLeaf leaf = {LoadLE32(data), LoadLE32(data + 4)};
        if (!leaves->Push(leaf))
            return refusal.Set(kPeTooManyResources, "no memory for the resource tree");
    }
    return true;
}

// Tries the leaves in order and stops at the first whose blocks parse; later languages serve only
// as a fallback.
void cWinExeProps::ReadVersionStrings(cFileIOTarget* stream, const sArea& area, const _growbuf<WinResourceLeaf>& leaves)
{
    for (i64 i = 0; i < leaves.count; ++i) {
        const i64 off = FileOffsetOf(area, leaves.data[i].dataRva);
        if (off < 0)
            continue;
        u8 head[kPeVersionHeadSize];
        stream->Seek(off);
        // The fixed information follows the root's 6-byte header and the 32 bytes of its key
        // "VS_VERSION_INFO" with its zero; 38 is padded to 40.
        if (!stream->ReadExact(head, kPeVersionHeadSize) || LoadLE32(head + 40) != kPeVersionSignature)
            continue;
        const i64 length = LoadLE16(head), valueLength = LoadLE16(head + 2);
        // The root's children: behind its key and fixed information, within
        // the root's length and the file.
        const i64 start = off + kPeVersionRootKeySize + valueLength;
        i64 size = length - valueLength - kPeVersionRootKeySize;
        if (size < 0)
            continue;
        // With 300 bytes left in the file, a claimed 500 is cut to 300; a start at or past the end
        // gives 0.
        if (area.fileSize >= 0)
            size = start >= area.fileSize ? 0 : (size < area.fileSize - start ? size : area.fileSize - start);
        _typebuf<u8> blocks;
        if (size > 0 &&
            (!blocks.ResizeByteBuffer(size) || !stream->Seek(start) || !stream->ReadExact(blocks.data, (u32)size)))
            continue;
        // Made anew for each leaf, so texts from one that failed halfway do not mix with the next.
        tWinVersionMap map;
        if (!ParseVersionBlocks(blocks.data, (u32)size, &map))
            continue;
        const cPackedKey productName("ProductName"), description("FileDescription"), company("CompanyName"),
            copyright("LegalCopyright"), productVersion("ProductVersion"), fileVersion("FileVersion");
        _guardchar<char>* product = map.Find(productName);
        _guardchar<char>* desc = map.Find(description);
        // Without a product name the description takes its place, and no separate description is
        // set then.
        if (product) {
            SetString(kFilePropProductName, product->Get());
            if (desc)
                SetString(kFilePropFileDescription, desc->Get());
        } else if (desc) {
            SetString(kFilePropProductName, desc->Get());
        }
        if (_guardchar<char>* s = map.Find(company))
            SetString(kFilePropCompany, s->Get());
        if (_guardchar<char>* s = map.Find(copyright))
            SetString(kFilePropCopyright, s->Get());
        // The product version is preferred to the file version.
        _guardchar<char>* version = map.Find(productVersion);
        if (!version)
            version = map.Find(fileVersion);
        if (version)
            SetString(kFilePropVersion, version->Get());
        return;
    }
}

// Chooses one image among all icon resources, decodes it within the thumbnail bounds and sets it
// as the thumbnail. A negative bound leaves that direction free.
void cWinExeProps::ReadProgramIcon(cFileIOTarget* stream, const sArea& area, const tNameMap& icons)
{
    const i32 W = (i32)thumbWidth, H = (i32)thumbHeight;
    struct sCandidate {
        i64 offset, size, width, height;
        bool png;
    } largest = {0, 0, 0, 0, false}, best = {0, 0, 0, 0, false};
    i64 largestArea = 0, bestArea = 0;
    for (tNameMap::Node* n = icons.First(); n; n = tNameMap::Next(n)) {
        if (n->value.count == 0)
            continue;
        // Only the first language of each icon is considered.
        const WinResourceLeaf& leaf = n->value.data[0];
        const i64 off = FileOffsetOf(area, leaf.dataRva);
        if (off < 0)
            continue;
        // Confines the probes to the resource's own bytes.
        cFileIOSubRange window(stream, off, leaf.size);
        PictHeaderInfo info = {0, 0, 0};
        sCandidate c = {off, (i64)leaf.size, 0, 0, true};
        if (cPictPNG::Probe(&window, &info)) {
            c.width = info.width;
            c.height = info.height;
        } else if (window.Seek(0), DIBHeaderCheck(&window, &info, false)) {
            // Not a PNG; the comma expression rewound the window before the bitmap header was
            // tried.
            c.png = false;
            c.width = info.width;
            // An icon's bitmap header counts the colour rows and the mask rows together: 64 means
            // a 32-row image.
            c.height = info.height / 2;
        } else {
            continue;
        }
        const i64 a = c.width * c.height;
        if (a > largestArea) {
            largestArea = a;
            largest = c;
        }
        // Best is the largest image under twice the bounds. For a width of 48, a 64-pixel icon
        // qualifies (32 < 48) but a 256-pixel one does not (128), which avoids strong shrinking
        // when a closer size exists.
        if (a > bestArea && (W < 0 || c.width / 2 < W) && (H < 0 || c.height / 2 < H)) {
            bestArea = a;
            best = c;
        }
    }
    // When every image is too large for that, the largest one is shrunk.
    const sCandidate& icon = bestArea > 0 ? best : largest;
    if (!icon.width || !icon.height || !icon.offset)
        return;

    // The target: the icon within the bounds, never enlarged.
    i64 tw = icon.width, th = icon.height;
    if (W > 0 || H > 0) {
        // The smaller ratio wins: a 64 x 64 icon in 48 x 32 gives 0.75, then 0.5, and so 32 x 32.
        double s = W > 0 ? (double)W / (double)icon.width : 1.0;
        if (s > 1.0)
            s = 1.0;
        if (H > 0 && (double)H / (double)icon.height < s)
            s = (double)H / (double)icon.height;
        tw = (i64)(i32)((double)icon.width * s + 0.5);
        th = (i64)(i32)((double)icon.height * s + 0.5);
        // A very flat or narrow icon can round to nothing: 200 x 2 at a width of 32 has a scaled
        // height of 0.32. One pixel is kept.
        if (tw < 1)
            tw = 1;
        if (th < 1)
            th = 1;
    }
    cPictDummy thumb;
    if (!thumb.AllocPixels32Filled((i32)tw, (i32)th, 0))
        return;
    cFileIOSubRange window(stream, icon.offset, icon.size);
    cPictPNG png;
    cPictDIB dib;
    dib.SetIconMode(true);
    dib.SetInlinePalette(true);
    cPictBase* decoder = icon.png ? (cPictBase*)&png : (cPictBase*)&dib;
    bool ok;
    // At full size the decoder loads normally and its pixels replace those allocated for thumb.
    if (tw >= icon.width && th >= icon.height) {
        ok = decoder->Load(&window);
        if (ok)
            thumb.MovePixelsFrom(decoder);
    } else {
        PictScaleTarget target;
        // When shrinking, the decoder draws straight into thumb's pixels, so thumb must not be
        // reallocated before the output has ended.
        target.pixels = thumb.GetPixels32Ptr();
        target.width = tw;
        target.height = th;
        target.background = 0xFFFFFFFFu;
        target.zoom = 1.0;
        target.mode = kPictScaleFit;
        ok = decoder->SetScaleTarget(&target) && decoder->Load(&window);
        // Called after a failed load as well, while target and thumb still exist.
        decoder->EndScaledOutput();
    }
    // An image moved over at full size may have 16-bit samples; no thumbnail is set from those.
    if (ok && thumb.GetPixels32Ptr() && !thumb.Is16Bit())
        SetImage(kFilePropThumbnail, &thumb);
}

// Only the headers and the resource tree decide the result. Once they are read it is true, even if
// no property could be set.
bool cWinExeProps::Load(cFileIOTarget* stream, i32, bool)
{
    refusal.Clear();
    sPeHeaders pe;
    if (!ReadPeHeaders(stream, pe, refusal))
        return false;
    // The two zeros start the counts of entries and leaves for this file.
    sArea area = {pe.rawPointer, pe.rawSize, pe.virtualAddress, stream->GetSize(), 0, 0};
    tTypeMap types;
    if (!ReadResourceDir(stream, area, &types))
        return false;
    // Version information is looked up under resource number 1 alone.
    if (tNameMap* versions = types.Find(kPeResourceVersion))
        if (_growbuf<WinResourceLeaf>* leaves = versions->Find(1))
            ReadVersionStrings(stream, area, *leaves);
    if (pe.timeDateStamp != 0) {
        sDateTime when;
        // The stamp's top bit is dropped before conversion; a stamp of 0 sets no link time.
        UnixToDateTimeUtc(pe.timeDateStamp & 0x7FFFFFFFu, when);
        SetTimestamp(kFilePropLinkTime, &when);
    }
    // A zero in either dimension means no thumbnail is wanted.
    if (thumbWidth != 0 && thumbHeight != 0)
        if (tNameMap* icons = types.Find(kPeResourceIcon))
            ReadProgramIcon(stream, area, *icons);
    return true;
}
