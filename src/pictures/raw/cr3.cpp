/*
 * Finds its way through the boxes of a file and notes where the data lies, then gives windows of
 * the stream to the JPEG decoder. WalkFile steps over the top-level boxes and records the "mdat"
 * and preview positions. For "moov" it calls WalkBoxes, which feeds the "CMT1" and "CMT2" boxes to
 * the inherited TIFF parser, and that parser calls back OnTag to set the picture size. ReadHeader,
 * Load and LoadEmbeddedPreview begin with ParseFile, so the offsets they use belong to the stream
 * just given.
 */
#include "cr3.h"

#include "fittedpreview.h"

#include "base/byteorder.h"
#include "base/fileiosubrange.h"
#include "pictures/jpeg/pictjpeg.h"
#include "pictures/tiff/exifdecoder.h"

#include <string.h>

cPictCR3::cPictCR3() : mdatOffset(0), mdatSize(0), previewOffset(0), previewLength(0) {}

cPictCR3::~cPictCR3() {}

bool cPictCR3::Probe(cFileIOTarget* stream, PictHeaderInfo* info)
{
    return PictProbeByHeader<cPictCR3>(stream, info);
}

// Width and length arrive in separate calls, so each call sets its own half of the size and passes
// the other half through. Other tags are accepted without effect, which lets the parse go on.
bool cPictCR3::OnTag(u32 tag, u32, const u8* data, i32 size)
{
    if (tag != kExifTagImageWidth && tag != kExifTagImageLength)
        return true;
    u32 value;
    if (size == 2)
        value = ReadShort(data);
    else if (size == 4)
        value = ReadLong(data);
    else
        return RefuseTag("the picture width or height is neither 2 nor 4 bytes");
    if (tag == kExifTagImageWidth)
        SetSize(value, GetHeight());
    else
        SetSize(GetWidth(), value);
    return true;
}

bool cPictCR3::WalkBoxes(cFileIOTarget* box, u32 depth)
{
    const i64 total = box->GetSize();
    for (u64 pos = 0;;) {
        u8 h[kCr3BoxHeader];
        if (!box->Seek((i64)pos) || !box->ReadExact(h, kCr3BoxHeader))
            return true;
        // The sizes 0 and 1 are refused here too. With at least 8, pos advances on each turn and
        // size - 8 below cannot wrap.
        const u64 size = LoadBE32(h);
        if (size < 8)
            return Refuse(kCr3BadBox, "a box inside \"moov\" is shorter than its header");
        if (size > (u64)total - pos)
            return Refuse(kCr3BadBox, "a box inside \"moov\" runs past its parent");
        if (!memcmp(h + 4, "CMT1", 4) || !memcmp(h + 4, "CMT2", 4)) {
            cFileIOSubRange window(box, (i64)pos + 8, (i64)size - 8);
            SetErrorCode(0);
            const bool ok = ParseHeader(&window, size - 8);
            // The window ends with this block, so the inherited stream pointer must not be left
            // pointing at it.
            stream = 0;
            if (!ok) {
                // The class name is needed: a plain GetRefusal means the one of cPictBase, which
                // does not hold the parser's reason.
                const sRefusal& r = cTiffGeneric::GetRefusal();
                return Refuse(kCr3BadTiff,
                              r.Refused() ? r.Text() : "the TIFF structure of a \"CMT\" box does not parse");
            }
        } else if (!memcmp(h + 4, "uuid", 4)) {
            if (size < 24)
                return Refuse(kCr3BadBox, "a \"uuid\" box is shorter than its UUID");
            // The content of "moov" has depth 0, so sixteen nested "uuid" boxes are entered and
            // the seventeenth is refused. This bounds the recursion on a crafted file.
            if (depth >= kCr3MaxUuidDepth)
                return Refuse(kCr3TooDeep, "\"uuid\" boxes nest more than 16 deep");
            cFileIOSubRange window(box, (i64)pos + 24, (i64)size - 24);
            if (!WalkBoxes(&window, depth + 1))
                return false;
        }
        pos += size;
    }
}

bool cPictCR3::ParseFile(cFileIOTarget* s, bool keepPicture)
{
    ClearRefusal();
    // The size fields take CMT1's values: pixels of an earlier load go
    // first, or with keepPicture keep their size.
    const bool held = keepPicture && (GetPixels32Ptr() || GetPixels64Ptr());
    const i64 heldWidth = GetWidth(), heldHeight = GetHeight();
    if (!held)
        ClearPixels();
    const bool ok = WalkFile(s);
    // WalkFile zeroes the size first, so the held size is put back after a failed walk as well.
    if (held)
        SetSize(heldWidth, heldHeight);
    return ok;
}

bool cPictCR3::WalkFile(cFileIOTarget* s)
{
    SetSize(0, 0);
    mdatOffset = mdatSize = previewOffset = previewLength = 0;
    if (!s || !s->IsOpen())
        return Refuse(kCr3NoStream, "no stream to read");
    u8 ftyp[kCr3FileTypeBytes];
    if (!s->Seek(0) || !s->ReadExact(ftyp, kCr3FileTypeBytes) || memcmp(ftyp + 4, "ftyp", 4) ||
        memcmp(ftyp + 8, "crx ", 4) || LoadBE32(ftyp + 12) != 1 || memcmp(ftyp + 16, "crx ", 4))
        return Refuse(kCr3NotCr3, "no CR3 file-type box");
    const i64 total = s->GetSize();
    u64 pos = LoadBE32(ftyp);
    if (pos < kCr3FileTypeBytes)
        return Refuse(kCr3BadBox, "the file-type box is shorter than its content");
    bool moov = false;
    while (total > 0 && pos < (u64)total) {
        u8 h[kCr3BoxHeader];
        if (!s->Seek((i64)pos) || !s->ReadExact(h, kCr3BoxHeader))
            break;
        u64 size = LoadBE32(h);
        u64 header = 8;
        // A size of 1 means that the real size follows the type as 64 bits: with 1000 there, the
        // content begins at pos + 16 and has 984 bytes.
        if (size == 1) {
            size = LoadBE64(h + 8);
            header = 16;
        }
        // A box shorter than its header or past the end of the file ends
        // the walk, as a box of another type does.
        if (size < header || size > (u64)total - pos)
            break;
        const u64 content = pos + header, contentSize = size - header;
        const u8* type = h + 4;
        if (!memcmp(type, "uuid", 4)) {
            u8 p[32];
            // The first 16 bytes of content are the UUID, so p + 12 is content + 28 and the length
            // at p + 28 ends at content + 48, where the JPEG begins. A zero length, or one that
            // runs past the box, leaves the preview unset without failing the walk.
            if (contentSize >= 48 && s->Seek((i64)content + 16) && s->ReadExact(p, 32) && !memcmp(p + 12, "PRVW", 4)) {
                const u64 length = LoadBE32(p + 28);
                if (length && contentSize >= length + kCr3PreviewHeader) {
                    previewOffset = content + kCr3PreviewHeader;
                    previewLength = length;
                }
            }
        } else if (!memcmp(type, "mdat", 4)) {
            mdatOffset = content;
            mdatSize = contentSize;
        } else if (!memcmp(type, "moov", 4)) {
            cFileIOSubRange window(s, (i64)content, (i64)contentSize);
            if (!WalkBoxes(&window, 0))
                return false;
            moov = true;
        } else if (memcmp(type, "free", 4)) {
            break;
        }
        pos += size;
    }
    // Offset 0 can stand for "not found" because the file-type box comes first, so the content of
    // a real "mdat" never starts there.
    if (!moov || !mdatOffset)
        return Refuse(kCr3Incomplete, "the file has no \"moov\" or no \"mdat\" box");
    return true;
}

bool cPictCR3::ReadHeader(cFileIOTarget* s, PictHeaderInfo* info)
{
    if (!ParseFile(s, false))
        return false;
    if (info) {
        info->width = GetWidth();
        info->height = GetHeight();
        info->hasEmbeddedPreview = previewOffset != 0;
    }
    return true;
}

bool cPictCR3::Load(cFileIOTarget* s)
{
    if (!ParseFile(s, false))
        return false;
    cFileIOSubRange window(s, (i64)mdatOffset, (i64)mdatSize);
    cPictJPEG jpeg;
    if (!jpeg.Load(&window)) {
        const sRefusal& r = jpeg.GetRefusal();
        return Refuse(kCr3BadJpeg, r.Refused() ? r.Text() : "the JPEG of \"mdat\" does not decode");
    }
    MovePixelsFrom(&jpeg);
    return true;
}

bool cPictCR3::LoadEmbeddedPreview(cFileIOTarget* s, cPictBase* dst, i64* maxWidth, i64* maxHeight)
{
    if (!ParseFile(s, true))
        return false;
    if (!previewOffset)
        return Refuse(kCr3NoPreview, "the file has no preview");
    if (!dst || dst == this)
        return Refuse(kCr3NoPreview, "no picture to hold the preview");
    if (LoadFittedJpegPreview(s, (i64)previewOffset, (i64)previewLength, 0, dst, maxWidth, maxHeight))
        return true;
    const sRefusal& why = ThreadRefusal();
    return Refuse(why.code ? why.code : kCr3NoPreview, why.code ? why.Text() : "the preview does not decode");
}
