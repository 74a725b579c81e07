/*
 * Turns the bytes of a packed help document into one tree of boxes for each language. LoadFile
 * reads a whole file into memory and hands it to Load, which notes where the packed bodies lie,
 * reads the font, link and picture tables, and then inflates and parses the bodies one by one. The
 * tables have to come first, because body records name links and pictures by index and are refused
 * when the entry is not there. Box and pixel counts run across the whole document, so their limits
 * hold for all languages together. A failure is recorded in refusal and ends the load.
 */
#include "sidocloader.h"

#include "base/bufwrapperio.h"
#include "base/byteorder.h"
#include "base/fileio.h"
#include "base/text/linebreak.h"
#include "base/zdecompress.h"
#include "documents/sidocrecords.h"
#include "pictures/probe.h"

#include <new>
#include <string.h>

namespace {

// Indexed by face number. The default and fixed faces are answered by SiDocFaceFamily before it
// looks here; a null entry makes GetFont answer null, just as a number past the end does.
const char* const kNamedFaces[kSiDocFaceCount] = {
    0, 0, "Malgun Gothic", "Verdana", "Lucida Sans", "Microsoft YaHei", "PMingLiU"};

// A packed body as it stands in the blob.
struct sPackedBody {
    // Points into the blob given to Load and owns nothing, so it is good only while that blob
    // stays in memory.
    const u8* data;
    // Load has checked that this is above 0 and stays within the blob.
    i64 size;
};
struct PackedBodyTag : sAvlTag<sPackedBody> {};
typedef _avltree<i32, PackedBodyTag> tPackedBodies;

// Deletes a decoder on every path.
struct sDecoderHolder {
    // May be null, when probing recognised no picture format; deleting null does nothing.
    cPictBase* decoder;
    ~sDecoderHolder() { delete decoder; }
};

// Turns a cException thrown while decoding into a plain false, so that a damaged picture becomes a
// refusal of the document. Exceptions of other types still pass through.
bool SafeLoad(cPictBase* decoder, cFileIOTarget* stream)
{
    try {
        return decoder->Load(stream);
    } catch (const cException&) {
        return false;
    }
}

// The decoded size fits the document's budget.
bool PictureFits(i64 w, i64 h, i64 used)
{
    // The sides are checked first, so the product is only formed from bounded numbers. It is then
    // held against what earlier pictures left over: a picture of 100 by 50 needs at least 5000
    // pixels of the budget unused.
    return w >= 1 && h >= 1 && w <= kSiDocMaxPictureSide && h <= kSiDocMaxPictureSide &&
           w * h <= kSiDocMaxPicturePixels - used;
}

// Covers only the part of a record that has the same size each time. The text after a word and the
// two-byte link index after an image link are read separately by ParseList. The answer 0 means
// that the type byte is no box record.
u32 FixedLength(u8 type)
{
    switch (type) {
    case kSiDocRecText:
        return kSiDocTextRecordSize;
    case kSiDocRecImage:
    case kSiDocRecImageLink:
        return kSiDocImageRecordSize;
    case kSiDocRecContainer:
        return kSiDocContainerRecordSize;
    case kSiDocRecLink:
        return kSiDocLinkRecordSize;
    }
    return 0;
}

// Null means either an unknown type or no memory. ParseList has already turned unknown types away
// through FixedLength, so there it can only mean no memory. The caller owns the box until AddChild
// accepts it.
cSiDocBox* NewBox(u8 type)
{
    switch (type) {
    case kSiDocRecText:
        return new (std::nothrow) cSiDocText;
    case kSiDocRecImage:
        return new (std::nothrow) cSiDocImage;
    case kSiDocRecContainer:
        return new (std::nothrow) cSiDocContainer;
    case kSiDocRecLink:
        return new (std::nothrow) cSiDocLink;
    case kSiDocRecImageLink:
        return new (std::nothrow) cSiDocImageLink;
    }
    return 0;
}

} // namespace

const char* SiDocFaceFamily(u32 face)
{
    switch (face) {
    case kSiDocFaceDefault:
        return GetDefaultFontFamily();
    case kSiDocFaceFixed:
        return GetDefaultMonoFontFamily();
    }
    // The face number comes unchecked from the document's font table, so the bound is tested
    // before the array is read.
    return face < kSiDocFaceCount ? kNamedFaces[face] : 0;
}

bool SiDocInflate(const u8* input, i64 length, i64 limit, _typebuf<u8>& out, bool& tooLarge)
{
    // Emptied before anything can fail, so a caller that ignores the result finds a count of 0
    // here and not the bytes of an earlier call.
    out.BufFree();
    tooLarge = false;
    if (!input || length <= 0)
        return false;
    return ZInflateLimited(input, length, limit, out, tooLarge);
}

cSiDocLoader::cSiDocLoader()
    : pictureTable(kSiDocLoaderDepthBudget), linkTable(kSiDocLoaderDepthBudget), fontTable(kSiDocLoaderDepthBudget),
      documents(kSiDocLoaderDepthBudget), boxCount(0), pixelCount(0)
{
}

cSiDocLoader::~cSiDocLoader()
{
    Clear();
}

// Load and LoadFile both begin with this, so two documents never mix. A refused load keeps what it
// had built until the next Clear. The refusal itself is not reset here.
void cSiDocLoader::Clear()
{
    // The boxes borrow from the tables: they go first.
    documents.Clear();
    fontTable.Clear();
    linkTable.Clear();
    pictureTable.Clear();
    boxCount = 0;
    pixelCount = 0;
}

cSiDocContainer* cSiDocLoader::FindDocument(i32 language)
{
    return documents.Find(language);
}

// Boxes hold this loader and a font index, and the font is looked up here when asked for.
// ParseList does not compare the index with the table, so an index without an entry, or an entry
// with an unknown face, shows up here as null.
cFontObject* cSiDocLoader::GetFont(i32 index)
{
    const sSiDocFontEntry* e = fontTable.Find(index);
    if (!e)
        return 0;
    const char* family = SiDocFaceFamily(e->face);
    if (!family)
        return 0;
    return FindOrCreateFont((i32)e->width, (i32)e->height, family, e->bold != 0, e->underline != 0, e->italic != 0);
}

bool cSiDocLoader::Load(const void* blob, i64 size)
{
    // Dropping the old document first also gives the box and pixel budgets their full size again.
    Clear();
    refusal.Clear();
    const u8* b = (const u8*)blob;
    if (!b || size <= 0)
        return refusal.Set(kSiDocRefusedTooSmall, "the document is empty");
    // The size test guards the memcmp from reading past the end. The magic is judged before the
    // minimum size, so a short file of another kind is reported as not being a help document.
    if (size < kSiDocMagicSize || memcmp(b, kSiDocMagic, kSiDocMagicSize) != 0)
        return refusal.Set(kSiDocRefusedBadMagic, "not a help document (no VRKHDOCF magic)");
    if (size < kSiDocMinBlobSize)
        return refusal.Set(kSiDocRefusedTooSmall, "the document is too small to hold a language");
    i64 pos = kSiDocMagicSize;
    tPackedBodies bodies(kSiDocLoaderDepthBudget);
    // Each language is one byte of number, four bytes of little-endian size and then the packed
    // body, so a body of 100 bytes takes 105. Bodies are only noted here, because the tables they
    // need stand behind them in the blob.
    for (;;) {
        if (pos >= size)
            return refusal.Set(kSiDocRefusedCutLanguages, "the document ends inside its language list");
        const u8 language = b[pos];
        // The end mark shares its byte with the language number, so its value cannot be used as a
        // language.
        if (language == kSiDocRecEnd) {
            ++pos;
            break;
        }
        if (size - pos < 5)
            return refusal.Set(kSiDocRefusedCutLanguages, "the document ends inside its language list");
        const u32 n = LoadLE32(b + pos + 1);
        pos += 5;
        if (n == 0)
            return refusal.Set(kSiDocRefusedEmptyBody, "a language's body has a size of 0");
        // Comparing with the bytes left, in 64 bits, avoids a sum that could overflow. With a size
        // of 200 and pos at 60, a body of 140 bytes passes and one of 141 is refused.
        if ((i64)n > size - pos)
            return refusal.Set(kSiDocRefusedBodyPastEnd, "a language's body runs past the end of the document");
        // FindOrInsert would hand back the existing entry and the second body would silently
        // replace the first.
        if (bodies.Find(language))
            return refusal.Set(kSiDocRefusedLanguageTwice, "a language appears twice");
        sPackedBody* body = bodies.FindOrInsert(language);
        if (!body)
            return refusal.Set(kSiDocRefusedNoMemory, "out of memory");
        body->data = b + pos;
        body->size = n;
        pos += n;
    }
    if (bodies.IsEmpty())
        return refusal.Set(kSiDocRefusedNoLanguage, "the document holds no language");

    _typebuf<u8> inflated;
    bool tooLarge = false;
    // Font and link tables: what inflate produced is judged by the table
    // reader, also when the stream was damaged; only a table beyond its
    // bound is refused here.
    for (int table = 0; table < 2; ++table) {
        if (size - pos < 4)
            return refusal.Set(kSiDocRefusedCutTables, "the document ends before its tables");
        const u32 n = LoadLE32(b + pos);
        pos += 4;
        // A size of 0 stands for a table without entries; only its four size bytes are there to
        // skip.
        if (!n)
            continue;
        if ((i64)n > size - pos)
            return refusal.Set(kSiDocRefusedTablePastEnd, "a table runs past the end of the document");
        SiDocInflate(b + pos, n, table == 0 ? kSiDocMaxFontTableSize : kSiDocMaxLinkTableSize, inflated, tooLarge);
        if (tooLarge)
            return refusal.Set(kSiDocRefusedTableTooLarge, "a table inflates beyond its limit");
        // If nothing could be inflated, the count is 0 and both readers accept that as an empty
        // table. Records that name a link are then refused while the bodies are parsed.
        if (!(table == 0 ? ReadFontTable(inflated.data, inflated.count) : ReadLinkTable(inflated.data, inflated.count)))
            return false;
        inflated.BufFree();
        pos += n;
    }
    if (size - pos < 4)
        return refusal.Set(kSiDocRefusedCutTables, "the document ends before its tables");
    const u32 p = LoadLE32(b + pos);
    pos += 4;
    // Unlike the other two tables this one is not inflated as a whole; its pictures are decoded
    // straight from the blob. Bytes after it are not looked at.
    if (p) {
        if ((i64)p > size - pos)
            return refusal.Set(kSiDocRefusedTablePastEnd, "a table runs past the end of the document");
        if (!ReadPictureTable(b + pos, p))
            return false;
    }

    // One inflated body at a time, in ascending language order.
    for (tPackedBodies::Node* n = bodies.First(); n; n = tPackedBodies::Next(n)) {
        SiDocInflate(n->value.data, n->value.size, kSiDocMaxBodySize, inflated, tooLarge);
        if (tooLarge)
            return refusal.Set(kSiDocRefusedBodyTooLarge, "a body inflates beyond its limit");
        // Stricter than for the tables: even an empty body has to hold the end mark of its list.
        if (!inflated.count)
            return refusal.Set(kSiDocRefusedBodyNothing, "a body inflates to nothing");
        cSiDocContainer* root = documents.FindOrInsert(n->key);
        if (!root)
            return refusal.Set(kSiDocRefusedNoMemory, "out of memory");
        sSiDocReadCursor cursor = {inflated.data, inflated.count};
        // Parsing stops at the end mark of the outermost list, and inflated bytes after it are
        // ignored.
        if (!ParseBody(root, cursor))
            return false;
        inflated.BufFree();
    }
    return true;
}

bool cSiDocLoader::LoadFile(const char* path)
{
    // Done before the file is opened, so a path that cannot be read leaves an empty loader and not
    // the previous document.
    Clear();
    refusal.Clear();
    cFileIO file;
    if (!path || !file.Open(path, kFileRead))
        return refusal.Set(kSiDocRefusedCannotRead, "the file cannot be opened");
    const i64 size = file.GetSize();
    _typebuf<u8> bytes;
    if (size <= 0)
        return refusal.Set(kSiDocRefusedTooSmall, "the document is empty");
    if (!bytes.ResizeByteBuffer(size))
        return refusal.Set(kSiDocRefusedNoMemory, "out of memory");
    for (i64 done = 0; done < size;) {
        // The piece is a 32-bit count while the size has 64 bits, so large files are read in steps
        // of at most 1 GiB: 2.5 GiB goes as 1, 1 and 0.5.
        const u32 piece = size - done > (1 << 30) ? (1u << 30) : (u32)(size - done);
        if (!file.ReadExact(bytes.data + done, piece))
            return refusal.Set(kSiDocRefusedCannotRead, "the file cannot be read");
        done += piece;
    }
    return Load(bytes.data, bytes.count);
}

bool cSiDocLoader::ReadFontTable(const u8* bytes, i64 size)
{
    // An entry is four 16-bit little-endian numbers: face, width, height and flags. Its position
    // is its index, so bytes 16 to 23 describe font 2.
    if (size % 8 != 0 || size / 8 > kSiDocMaxFonts)
        return refusal.Set(kSiDocRefusedBadFontTable, "the font table is damaged");
    for (i64 i = 0; i < size / 8; ++i) {
        const u8* e = bytes + i * 8;
        sSiDocFontEntry* entry = fontTable.FindOrInsert((i32)i);
        if (!entry)
            return refusal.Set(kSiDocRefusedNoMemory, "out of memory");
        // Bit 0 is bold, bit 1 italic and bit 2 underline: flags of 5 give a bold, underlined font
        // that is not italic.
        const u16 flags = LoadLE16(e + 6);
        entry->face = LoadLE16(e);
        entry->width = LoadLE16(e + 2);
        entry->height = LoadLE16(e + 4);
        entry->bold = flags & 1;
        entry->italic = flags >> 1 & 1;
        entry->underline = flags >> 2 & 1;
    }
    return true;
}

// Entries are a 16-bit length followed by that many bytes, without a terminator, and are numbered
// in the order they stand. The bytes 3, 0, a, b, c make one entry and move pos by 5.
bool cSiDocLoader::ReadLinkTable(const u8* bytes, i64 size)
{
    i64 pos = 0;
    for (i32 index = 0; pos < size; ++index) {
        // The bound on the index is tested before the insert, so a table with too many entries
        // stops at the limit.
        if (size - pos < 2 || index >= (i32)kSiDocMaxLinks)
            return refusal.Set(kSiDocRefusedBadLinkTable, "the link table is damaged");
        const u16 n = LoadLE16(bytes + pos);
        pos += 2;
        if (n > size - pos)
            return refusal.Set(kSiDocRefusedBadLinkTable, "the link table is damaged");
        _guardchar<char>* text = linkTable.FindOrInsert(index);
        if (!text)
            return refusal.Set(kSiDocRefusedNoMemory, "out of memory");
        text->AssignN((const char*)bytes + pos, n);
        if (!text->Get())
            return refusal.Set(kSiDocRefusedNoMemory, "out of memory");
        pos += n;
    }
    return true;
}

bool cSiDocLoader::ReadPictureTable(const u8* bytes, i64 size)
{
    i64 pos = 0;
    i32 index = 0;
    for (;;) {
        const i64 left = size - pos;
        // The table may end only exactly behind a picture or a size field; one to three bytes left
        // over are damage.
        if (left == 0)
            return true;
        if (left < 4)
            return refusal.Set(kSiDocRefusedBadPictureTable, "the picture table is damaged");
        const u32 s = LoadLE32(bytes + pos);
        pos += 4;
        // An empty slot takes no index. With the sizes 0 and 500, the picture of 500 bytes becomes
        // picture 0, and that is the number records must use.
        if (s == 0)
            continue;
        if ((i64)s > size - pos || index >= (i32)kSiDocMaxPictures)
            return refusal.Set(kSiDocRefusedBadPictureTable, "the picture table is damaged");
        cBufWrapperIO stream(bytes + pos, s, false);
        PictHeaderInfo info = {0, 0, 0};
        sDecoderHolder holder = {OpenPictByProbing(&stream, &info)};
        cPictBase* d = holder.decoder;
        // The header's size is checked before a pixel is allocated.
        if (!d)
            return refusal.Set(kSiDocRefusedBadPicture, "a picture of the document does not decode");
        if (!PictureFits(info.width, info.height, pixelCount))
            return refusal.Set(kSiDocRefusedPictureTooLarge,
                               "a picture of the document is larger than documents allow");
        // Probing has already read from the stream, so the decoder has to be given its beginning
        // again.
        if (!stream.Seek(0) || !SafeLoad(d, &stream))
            return refusal.Set(kSiDocRefusedBadPicture, "a picture of the document does not decode");
        // Decoders keep their rows bottom-up; pictures hold the top row
        // first.
        d->FlipVertical();
        const i64 w = d->GetWidth(), h = d->GetHeight();
        // Checked a second time with the size the decoder reports after loading, which need not be
        // the one the header gave. This is the size charged to pixelCount below.
        if (w == 0 || h == 0 || !PictureFits(w, h, pixelCount))
            return refusal.Set(kSiDocRefusedPictureTooLarge,
                               "a picture of the document is larger than documents allow");
        _typebuf<u32> pixels;
        if (!d->ToPixels32(&pixels) || !pixels.data)
            return refusal.Set(kSiDocRefusedNoMemory, "out of memory");
        cPicture* picture = pictureTable.FindOrInsert(index);
        if (!picture || !picture->AdoptBuffer(pixels, (u32)w, (u32)h))
            return refusal.Set(kSiDocRefusedNoMemory, "out of memory");
        pixelCount += w * h;
        ++index;
        pos += s;
    }
}

// The word becomes its first piece and the pieces after it follow it in
// parent, each with the word's font, colours and link, and no word gap
// before it: a line may then break between them.
bool cSiDocLoader::SplitAtCjkBreaks(cSiDocContainer* parent, cSiDocText* word, u8 type)
{
    // ParseList calls this right after adding the word to parent. The word is then the last child,
    // and appending the pieces puts them directly behind it.
    _guardchar<wchar16> units;
    Utf8ToWide(word->text.Get(), -1, units);
    const wchar16* u = units.text;
    if (!u || !u[0])
        return true;
    // The first unit is known not to be the terminator, so looking back at n - 1 is valid from the
    // start. The loop leaves n as the length of the first piece.
    i64 n = 1;
    while (u[n] && !CjkBreakBetween(u[n - 1], u[n]))
        ++n;
    // No break was found, so the word keeps its text untouched and no box is added.
    if (!u[n])
        return true;
    _guardchar<char> piece;
    WideToUtf8(u, n, piece);
    word->text.Assign(piece.Get());
    // Each round takes one piece from start up to the next break. For ABCD with breaks after A and
    // after C, the word keeps A, the first round runs from 1 to 3 and adds BC, the second runs
    // from 3 to 4 and adds D, and then the terminator ends the loop.
    for (i64 start = n; u[start]; start = n) {
        for (n = start + 1; u[n] && !CjkBreakBetween(u[n - 1], u[n]); ++n) {
        }
        // Pieces count like boxes read from records, because a single long word can turn into very
        // many of them.
        if (boxCount >= kSiDocMaxBoxes)
            return refusal.Set(kSiDocRefusedTooManyBoxes, "the document has more boxes than documents allow");
        cSiDocText* next = static_cast<cSiDocText*>(NewBox(type));
        if (!next)
            return refusal.Set(kSiDocRefusedNoMemory, "out of memory");
        if (!parent->AddChild(next)) {
            // Parent owns the piece only once AddChild succeeds. Here it must be deleted by hand;
            // the later failure return must not delete it.
            delete next;
            return refusal.Set(kSiDocRefusedNoMemory, "out of memory");
        }
        ++boxCount;
        next->SetBackground(word->background);
        next->SetGapless(true);
        next->SetFont(word->fontProvider, word->fontIndex);
        next->SetColor(word->textColour);
        // The type decided which class NewBox made and is also that of word, so both casts hold
        // only for link records.
        if (type == kSiDocRecLink)
            static_cast<cSiDocLink*>(next)->SetReference(static_cast<cSiDocLink*>(word)->reference);
        WideToUtf8(u + start, n - start, piece);
        next->text.Assign(piece.Get());
        if (!next->text.Get())
            return refusal.Set(kSiDocRefusedNoMemory, "out of memory");
    }
    return true;
}

bool cSiDocLoader::ParseBody(cSiDocContainer* parent, sSiDocReadCursor& cursor)
{
    // The root container is made by Load and not read from a record, so its own list is level 0.
    return ParseList(parent, cursor, 0);
}

// Reads records into parent up to and including the end mark of this list. Because the mark is
// consumed here, a nested call leaves the cursor on the record that follows the container.
bool cSiDocLoader::ParseList(cSiDocContainer* parent, sSiDocReadCursor& cursor, u32 depth)
{
    for (;;) {
        if (cursor.left <= 0)
            return refusal.Set(kSiDocRefusedBadRecord, "a body ends inside a record list");
        // Stays on the start of the record even after the cursor has moved on, since the text
        // length is read through it further down.
        const u8* r = cursor.next;
        const u8 type = r[0];
        if (type == kSiDocRecEnd) {
            ++cursor.next;
            --cursor.left;
            return true;
        }
        const u32 fixed = FixedLength(type);
        // Has to stand before all field reads below, which take their offsets within the fixed
        // part for granted.
        if (!fixed || cursor.left < fixed)
            return refusal.Set(kSiDocRefusedBadRecord, "a body record is damaged");
        if (boxCount >= kSiDocMaxBoxes)
            return refusal.Set(kSiDocRefusedTooManyBoxes, "the document has more boxes than documents allow");
        cSiDocBox* box = NewBox(type);
        if (!box)
            return refusal.Set(kSiDocRefusedNoMemory, "out of memory");
        // The box is attached before its fields are read. From here on parent owns it, so the
        // later refusals can simply return.
        if (!parent->AddChild(box)) {
            delete box;
            return refusal.Set(kSiDocRefusedNoMemory, "out of memory");
        }
        ++boxCount;

        const u16 left = LoadLE16(r + kSiDocOffLeft), right = LoadLE16(r + kSiDocOffRight);
        const u16 top = LoadLE16(r + kSiDocOffTop), bottom = LoadLE16(r + kSiDocOffBottom);
        if (left || right || top || bottom)
            box->SetMargins(left, top, right, bottom);
        const u16 w = LoadLE16(r + kSiDocOffWidth), h = LoadLE16(r + kSiDocOffHeight);
        // The none value means that the record gives no width, which differs from a width of 0;
        // the box then keeps its own default. Height, colours and font work the same way.
        if (w != kSiDocNone16)
            box->SetWidth(w);
        if (h != kSiDocNone16)
            box->SetHeight(h);
        const u32 background = LoadLE32(r + kSiDocOffBackground);
        if (background != kSiDocNone32)
            box->SetBackground(background);
        const bool word = type == kSiDocRecText || type == kSiDocRecLink;
        // One byte serves two purposes. In a word the joined value ties it to its neighbour;
        // another nonzero value, or a nonzero value in an image or container, sets the flag.
        if (word && r[kSiDocOffBreak] == kSiDocBreakJoined)
            box->SetJoined(true);
        else if (r[kSiDocOffBreak])
            box->SetFlag(true);

        if (type == kSiDocRecText || type == kSiDocRecLink || type == kSiDocRecContainer) {
            const u32 colour = LoadLE32(r + kSiDocOffTextColour);
            const u16 font = LoadLE16(r + kSiDocOffFont);
            if (type == kSiDocRecContainer) {
                cSiDocContainer* c = static_cast<cSiDocContainer*>(box);
                if (colour != kSiDocNone32)
                    c->SetColor(colour);
                if (font != kSiDocNone16)
                    c->SetFont(this, font);
                c->SetAlign(r[kSiDocOffAlign]);
            } else {
                cSiDocText* t = static_cast<cSiDocText*>(box);
                if (colour != kSiDocNone32)
                    t->SetColor(colour);
                // Only the index and the loader are handed over, so the loader has to outlive its
                // boxes. The font itself is found later through GetFont.
                if (font != kSiDocNone16)
                    t->SetFont(this, font);
            }
        }
        if (type == kSiDocRecLink) {
            const u16 link = LoadLE16(r + kSiDocOffLinkIndex);
            // A link word may come without a reference, but an index that is given has to exist in
            // the table.
            if (link != kSiDocNone16) {
                _guardchar<char>* text = linkTable.Find(link);
                if (!text)
                    return refusal.Set(kSiDocRefusedMissingEntry,
                                       "a record names a table entry the document does not have");
                static_cast<cSiDocLink*>(box)->SetReference(text->Get());
            }
        }
        if (type == kSiDocRecImage || type == kSiDocRecImageLink) {
            const u16 pict = LoadLE16(r + kSiDocOffPicture);
            if (pict != kSiDocNone16) {
                cPicture* p = pictureTable.Find(pict);
                if (!p)
                    return refusal.Set(kSiDocRefusedMissingEntry,
                                       "a record names a table entry the document does not have");
                static_cast<cSiDocImage*>(box)->SetPicture(p);
            }
        }
        // Moved before the switch, so that a container's child records, a word's text or an image
        // link's index begin at cursor.next.
        cursor.next += fixed;
        cursor.left -= fixed;

        switch (type) {
        case kSiDocRecContainer:
            // Nesting is bounded: every level costs stack here and in the
            // layout.
            if (depth + 1 > kSiDocMaxDepth)
                return refusal.Set(kSiDocRefusedTooDeep, "the containers nest deeper than documents allow");
            // The child list is read from the same cursor, one level deeper. Children of the
            // root's containers are level 1, and a level equal to the maximum is still accepted.
            if (!ParseList(static_cast<cSiDocContainer*>(box), cursor, depth + 1))
                return false;
            break;
        case kSiDocRecText:
        case kSiDocRecLink: {
            const u16 n = LoadLE16(r + kSiDocOffTextLength);
            // A word without text is allowed: no bytes follow it and there is nothing to split.
            if (!n)
                break;
            if (n > cursor.left)
                return refusal.Set(kSiDocRefusedBadRecord, "a body record is damaged");
            cSiDocText* t = static_cast<cSiDocText*>(box);
            t->text.AssignN((const char*)cursor.next, n);
            if (!t->text.Get())
                return refusal.Set(kSiDocRefusedNoMemory, "out of memory");
            // Done before the split, which works on the box's own text and does not touch the
            // cursor.
            cursor.next += n;
            cursor.left -= n;
            // A plain word (no margins, no size of its own) of CJK text.
            if (!left && !right && !top && !bottom && w == kSiDocNone16 && h == kSiDocNone16 &&
                !SplitAtCjkBreaks(parent, t, type))
                return false;
            break;
        }
        case kSiDocRecImageLink: {
            // These two bytes lie outside the fixed part, so they need a length check of their
            // own.
            if (cursor.left < 2)
                return refusal.Set(kSiDocRefusedBadRecord, "a body record is damaged");
            // There is no test for the none value here, unlike for link words: an image link has
            // to name an entry of the link table.
            _guardchar<char>* text = linkTable.Find(LoadLE16(cursor.next));
            if (!text)
                return refusal.Set(kSiDocRefusedMissingEntry,
                                   "a record names a table entry the document does not have");
            static_cast<cSiDocImageLink*>(box)->SetReference(text->Get());
            cursor.next += 2;
            cursor.left -= 2;
            break;
        }
        }
    }
}
