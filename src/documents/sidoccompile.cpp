/*
 * Compiles tagged source text into a stream of byte records, one per word, break, picture or
 * container, with fonts, links and pictures held in side tables and named by index. SiDocCompile
 * prepares a cursor and enters SiDocParseContent, which takes one token at a time and calls itself
 * for each tag that opens a scope. The cursor is shared by the nested calls, while style travels
 * inward as a copied state and is dropped on return. The tables, their lookup maps and the box and
 * pixel counts belong to the context and are not cleared between compilations, so bodies of
 * several languages share them. Failure travels outward as false or -1, and the first message
 * recorded is the one that stays.
 */
#include "sidoccompile.h"

#include "base/byteorder.h"
#include "base/casemap.h"
#include "base/fileio.h"
#include "base/strutil.h"
#include "documents/sidocloader.h"
#include "documents/sidocrecords.h"
#include "gui/fonts/uifonts.h"
#include "pictures/probe.h"

#include <errno.h>
#include <stdarg.h>
#include <string.h>

namespace {

struct sTagName {
    const char* name;
    u32 length;
    u32 tag;
    bool takesProps;
};

// The order is free, because SiDocTagId also checks the character after the name: "<br>" does not
// match "b", since "r" follows. takesProps decides whether white space may follow the name, so "<b
// >" is no tag.
const sTagName kTags[] = {
    {"text", 4, kSiDocTagText, true}, {"link", 4, kSiDocTagLink, true}, {"img", 3, kSiDocTagImg, true},
    {"br", 2, kSiDocTagBr, false},    {"lt", 2, kSiDocTagLt, false},    {"b", 1, kSiDocTagB, false},
    {"i", 1, kSiDocTagI, false},
};

struct sFaceKeyword {
    const char* keyword;
    u32 length;
};

// In face-number order.
const sFaceKeyword kFaces[kSiDocFaceCount] = {{"std", 3},  {"fixed", 5}, {"kor", 3}, {"verd", 4},
                                              {"luci", 4}, {"chi", 3},   {"twn", 3}};

// kFontLimit is the exclusive bound for a height or width in a font text, which keeps both inside
// the 16-bit fields of FontKey. The style values are bits to be added up: bold and underlined
// gives 1 + 4 = 5.
enum : u32 {
    kFontLimit = 4096,
    kStyleBold = 1,
    kStyleItalic = 2,
    kStyleUnderline = 4,
};

bool IsSpace(char c)
{
    return IsSpaceChar(c);
}

// The longest piece of the source an error message quotes.
const u64 kShownLength = 60;

// Records the first error at a place, counted from 0, with words on what it
// is about, and answers false.
bool VFailAt(sSiDocCursor& c, u32 line, u32 column, const char* message, const char* detail, va_list args)
{
    sSiDocCompileContext* ctx = c.context;
    // A message already present marks the error as recorded, so a failure noticed on the way out
    // cannot replace the more exact first one. SiDocCompile frees the message before each run;
    // otherwise an old error would hide a new one.
    if (!ctx->errorMessage.Get()) {
        ctx->errorLine = line;
        ctx->errorColumn = column;
        ctx->errorMessage.Assign(message);
        if (detail)
            StrVFormat(ctx->errorDetail, detail, args);
        else
            ctx->errorDetail.Free();
    }
    return false;
}

// Declared apart from its definition because the attribute cannot follow the parameter list of a
// definition. It makes the compiler check the arguments from the sixth on against the format in
// the fifth.
bool FailAt(sSiDocCursor& c, u32 line, u32 column, const char* message, const char* detail, ...)
    __attribute__((format(printf, 5, 6)));
bool FailAt(sSiDocCursor& c, u32 line, u32 column, const char* message, const char* detail, ...)
{
    va_list args;
    va_start(args, detail);
    VFailAt(c, line, column, message, detail, args);
    va_end(args);
    return false;
}

// The error at the cursor, without words: a bound of the whole document.
bool Fail(sSiDocCursor& c, const char* message)
{
    return FailAt(c, c.line, c.column, message, 0);
}

// The place of a byte inside a token: lines and columns counted on from
// the token's start.
void PlaceIn(const sSiDocToken& t, const char* at, u32& line, u32& column)
{
    line = t.line;
    column = t.column;
    for (const char* k = t.start; k < at && k < t.start + t.length; ++k) {
        if (*k == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
}

// The error at a byte of a token.
bool FailIn(sSiDocCursor& c, const sSiDocToken& t, const char* at, const char* message, const char* detail, ...)
    __attribute__((format(printf, 5, 6)));
bool FailIn(sSiDocCursor& c, const sSiDocToken& t, const char* at, const char* message, const char* detail, ...)
{
    u32 line, column;
    PlaceIn(t, at, line, column);
    va_list args;
    va_start(args, detail);
    VFailAt(c, line, column, message, detail, args);
    va_end(args);
    return false;
}

// A piece of the source as a message quotes it: on one line, cut to
// kShownLength bytes.
void Shown(const char* text, u64 length, _guardchar<char>& out)
{
    const bool cut = length > kShownLength;
    const u64 n = cut ? kShownLength : length;
    // Room for the quoted bytes, the three dots of a cut quote and a closing zero.
    char* block = GuardAllocUnits<char>(n + 4);
    if (!block) {
        out.Free();
        return;
    }
    for (u64 i = 0; i < n; ++i)
        block[i] = IsSpace(text[i]) ? ' ' : text[i];
    if (cut)
        memcpy(block + n, "...", 3);
    out.Adopt(block);
}

// Owns a quoted piece of source for as long as a message is being formatted: a temporary lives to
// the end of the full expression, so Get() can be passed straight to a failing call. Get() gives
// an empty string when the quote could not be allocated, so "%s" does not receive null.
struct sShown {
    _guardchar<char> text;
    sShown(const char* p, u64 n) { Shown(p, n, text); }
    explicit sShown(const sSiDocToken& t) { Shown(t.start, t.length, text); }
    const char* Get() const { return text.Get() ? text.Get() : ""; }
};

// The length of the word at p: up to white space, "=", ">" or end.
u64 WordLength(const char* p, const char* end)
{
    const char* q = p;
    while (q < end && !IsSpace(*q) && *q != '=' && *q != '>')
        ++q;
    return (u64)(q - p);
}

const char* TagName(u32 tag)
{
    for (const sTagName& t : kTags)
        if (t.tag == tag)
            return t.name;
    return "";
}

// Body and table bytes go through here, so that the counter and the bound are handled in one
// place. The limit is inclusive, a short write counts as failure, and size moves on only after the
// whole piece is written. Callers use size as the offset of the next entry.
bool Append(sSiDocCursor& c, cMemIOTarget& stream, u64& size, const void* bytes, u64 n, i64 limit)
{
    // Returning before the write lets records without text pass a null pointer with length 0.
    if (n == 0)
        return true;
    if (size + n > (u64)limit || n > 0xFFFFFFFFu || stream.Write(bytes, (u32)n) != (u32)n)
        return Fail(c, kSiDocErrTooLarge);
    size += n;
    return true;
}

// A body record: the common header, then what the type adds. Each record
// counts against the document's box bound.
bool WriteRecord(sSiDocCursor& c, const u8* record, u32 n, const char* text, u32 textLength)
{
    if (c.context->boxCount >= kSiDocMaxBoxes)
        return Fail(c, kSiDocErrTooLarge);
    ++c.context->boxCount;
    sSiDocCompiledBody* body = c.body;
    return Append(c, body->stream, body->byteCount, record, n, kSiDocMaxBodySize) &&
           Append(c, body->stream, body->byteCount, text, textLength, kSiDocMaxBodySize);
}

bool WriteEnd(sSiDocCursor& c)
{
    // An end mark is a single byte without the common header. It closes a container or the whole
    // body and does not count towards the box bound.
    const u8 end = kSiDocRecEnd;
    return Append(c, c.body->stream, c.body->byteCount, &end, 1, kSiDocMaxBodySize);
}

// The common header with its defaults: nothing set, automatic size.
void Header(u8* r, u32 size, u8 type, u8 breakFlag)
{
    // Clearing the whole record sets the margins and the fields of the particular type to 0, so a
    // caller must store its own fields after this call. size has to cover at least the common
    // header.
    memset(r, 0, size);
    r[0] = type;
    StoreLE32(r + kSiDocOffBackground, kSiDocNone32);
    r[kSiDocOffBreak] = breakFlag;
    StoreLE16(r + kSiDocOffWidth, kSiDocNone16);
    StoreLE16(r + kSiDocOffHeight, kSiDocNone16);
}

bool TextRecord(sSiDocCursor& c, u8 breakFlag, u32 colour, u32 font, const char* text, u32 length)
{
    // The length is stored in 16 bits, so the caller must have refused longer text already;
    // SiDocParseContent does that for words.
    u8 r[kSiDocTextRecordSize];
    Header(r, sizeof r, kSiDocRecText, breakFlag);
    StoreLE32(r + kSiDocOffTextColour, colour);
    StoreLE16(r + kSiDocOffFont, font);
    StoreLE16(r + kSiDocOffTextLength, length);
    return WriteRecord(c, r, sizeof r, text, length);
}

// The 8-byte font entry read as one little-endian number.
u64 FontKey(u32 face, u32 width, u32 height, u32 styles)
{
    // From the low end: face, width, height, styles, 16 bits each. Width comes before height here,
    // though a font text names the height first. Face 0, width 5, height 13, bold gives
    // 0x0001000D00050000, which FontIndex stores as the bytes 00 00 05 00 0D 00 01 00.
    return (u64)(face & 0xFFFF) | (u64)(width & 0xFFFF) << 16 | (u64)(height & 0xFFFF) << 32 |
           (u64)(styles & 0xFFFF) << 48;
}

u32 Styles(const sSiDocTextState& s)
{
    return (s.bold ? (u32)kStyleBold : 0u) | (s.italic ? (u32)kStyleItalic : 0u) |
           (s.underline ? (u32)kStyleUnderline : 0u);
}

// The index of a font entry, appended to the font table when new.
i32 FontIndex(sSiDocCursor& c, u64 key)
{
    sSiDocCompileContext* ctx = c.context;
    if (sSiDocTableEntry* e = ctx->fontMap.Find(key))
        return (i32)e->index;
    // Entries are 8 bytes each, so the table size gives the next index: with 24 bytes written, the
    // new entry is number 3.
    const u64 index = ctx->fontTableSize / 8;
    // The comma records the error and then yields -1. Returning Fail's false directly would turn
    // into 0, which is a valid index.
    if (index >= kSiDocMaxFonts)
        return Fail(c, kSiDocErrTooLarge), -1;
    sSiDocTableEntry* e = ctx->fontMap.FindOrInsert(key);
    if (!e)
        return Fail(c, kSiDocErrTooLarge), -1;
    u8 bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = (u8)(key >> (8 * i));
    e->offset = ctx->fontTableSize;
    e->index = (u32)index;
    // The map entry was made before the bytes were written, so a failed write has to take it out
    // again; otherwise a later lookup would return an index the table does not hold.
    if (!Append(c, ctx->fontTable, ctx->fontTableSize, bytes, 8, kSiDocMaxFontTableSize)) {
        ctx->fontMap.RemoveKey(key);
        return -1;
    }
    return (i32)index;
}

// The index of a link reference, appended to the link table when new.
i32 LinkIndex(sSiDocCursor& c, const char* ref)
{
    sSiDocCompileContext* ctx = c.context;
    cPackedKey key(ref);
    if (sSiDocTableEntry* e = ctx->linkMap.Find(key))
        return (i32)e->index;
    // 65535 in a link record means no reference.
    if (ctx->linkCount >= kSiDocNone16)
        return Fail(c, kSiDocErrTooLarge), -1;
    // The length prefix has 16 bits, so the stored reference ends after 65535 bytes at the latest.
    // The key is made from the uncut text.
    u64 n = strlen(ref);
    if (n > 65535)
        n = 65535;
    u8 length[2];
    StoreLE16(length, (u32)n);
    const u64 offset = ctx->linkTableSize;
    if (!Append(c, ctx->linkTable, ctx->linkTableSize, length, 2, kSiDocMaxLinkTableSize) ||
        !Append(c, ctx->linkTable, ctx->linkTableSize, ref, n, kSiDocMaxLinkTableSize))
        return -1;
    // The map entry comes after both writes, so a failed write needs no undoing here, unlike in
    // FontIndex. The index is the count before it is raised, which matches the order of the
    // entries in the table.
    sSiDocTableEntry* e = ctx->linkMap.FindOrInsert(key);
    if (!e)
        return Fail(c, kSiDocErrTooLarge), -1;
    e->offset = offset;
    e->index = ctx->linkCount++;
    return (i32)e->index;
}

// The index of a picture file, read, recognised and appended to the
// picture table when new. line and column are the place of the src value.
i32 PictureIndex(sSiDocCursor& c, const char* src, u32 line, u32 column)
{
    sSiDocCompileContext* ctx = c.context;
    _guardchar<char> path;
    const char* folder = ctx->currentFolder.Get();
    // The "./" is replaced by the folder, and no separator is put between them, so the folder must
    // bring its own closing slash: "docs/" and "./a.png" give "docs/a.png", 5 + 5 bytes and one
    // for the closing zero. Other paths are taken as written.
    if (src[0] == '.' && src[1] == '/' && folder && *folder) {
        const u64 a = strlen(folder), b = strlen(src + 2);
        char* joined = GuardAllocUnits<char>(a + b + 1);
        if (!joined)
            return Fail(c, kSiDocErrTooLarge), -1;
        memcpy(joined, folder, (size_t)a);
        memcpy(joined + a, src + 2, (size_t)b);
        path.Adopt(joined);
    } else {
        // Without a folder a "./" path is taken from the working folder, as
        // the source itself was.
        path.Assign(src);
    }
    if (!path.Get())
        return Fail(c, kSiDocErrTooLarge), -1;
    // The key is the joined path, not the src text, so the same "./a.png" under another folder is
    // another picture. A path already in the map is neither read nor counted again, and two
    // spellings of one file count as two pictures.
    cPackedKey key(path.Get());
    if (sSiDocTableEntry* e = ctx->pictureMap.Find(key))
        return (i32)e->index;

    cFileIO file;
    if (!file.Open(path.Get(), kFileRead))
        return FailAt(c, line, column, kSiDocErrOpenImg, "%s: %s", path.Get(), strerror(errno)), -1;
    // The listener hears of a file as soon as it opens, even if the picture is refused further
    // down. A path found in the map above is not reported again.
    if (ctx->inputs)
        ctx->inputs->OnSiDocInput(kSiDocInputPicture, ctx->currentLanguage, path.Get());
    PictHeaderInfo info = {0, 0, 0};
    cPictBase* decoder = OpenPictByProbing(&file, &info);
    if (!decoder)
        return FailAt(c, line, column, kSiDocErrRecognizeImg, "%s is no picture of a format the program reads",
                      path.Get()),
               -1;
    // The decoder only proved that the format is known and filled in the size. The table takes the
    // file's own bytes, not decoded pixels, so it is no longer needed.
    delete decoder;
    const i64 size = file.GetSize();
    // A picture the loader would not decode is refused here.
    if (size <= 0 || info.width < 1 || info.height < 1)
        return FailAt(c, line, column, kSiDocErrLoadImg, "%s holds no picture to show (%lld x %lld pixels)", path.Get(),
                      (long long)info.width, (long long)info.height),
               -1;
    // The sides are tested first, so the product is only formed from bounded numbers. The total is
    // tested by subtraction from the maximum; pixelCount grows only after passing this test and so
    // cannot exceed it.
    if (info.width > kSiDocMaxPictureSide || info.height > kSiDocMaxPictureSide ||
        info.width * info.height > kSiDocMaxPicturePixels - ctx->pixelCount)
        return FailAt(c, line, column, kSiDocErrLoadImg,
                      "%s is %lld x %lld pixels: a document's pictures take at most %lld pixels a side and %lld "
                      "in all",
                      path.Get(), (long long)info.width, (long long)info.height, (long long)kSiDocMaxPictureSide,
                      (long long)kSiDocMaxPicturePixels),
               -1;
    // The table, with the 4-byte length in front of each picture, must stay within what 32 bits
    // can count. The size is tested first because it is also stored in 32 bits.
    if (ctx->pictureCount >= kSiDocMaxPictures || (u64)size > 0xFFFFFFFFu - 4 ||
        ctx->pictureTableSize + 4 + (u64)size > 0xFFFFFFFFu)
        return Fail(c, kSiDocErrTooLarge), -1;
    _typebuf<u8> bytes;
    // Probing has moved the file position, so reading starts over from the first byte.
    if (!file.Seek(0) || !bytes.ResizeByteBuffer(size))
        return FailAt(c, line, column, kSiDocErrReadImg, "%s cannot be read: %s", path.Get(), strerror(errno)), -1;
    // ReadExact is given a 32-bit count, so a large file is read in pieces of at most 1 GiB: 2.5
    // GiB takes three reads, the last of half a GiB.
    for (i64 done = 0; done < size;) {
        const u32 piece = size - done > (1 << 30) ? (1u << 30) : (u32)(size - done);
        if (!file.ReadExact(bytes.data + done, piece))
            return FailAt(c, line, column, kSiDocErrReadImg, "%s cannot be read whole", path.Get()), -1;
        done += piece;
    }
    u8 head[4];
    StoreLE32(head, (u32)size);
    const u64 offset = ctx->pictureTableSize;
    if (!Append(c, ctx->pictureTable, ctx->pictureTableSize, head, 4, 0xFFFFFFFFu) ||
        !Append(c, ctx->pictureTable, ctx->pictureTableSize, bytes.data, (u64)size, 0xFFFFFFFFu))
        return -1;
    sSiDocTableEntry* e = ctx->pictureMap.FindOrInsert(key);
    if (!e)
        return Fail(c, kSiDocErrTooLarge), -1;
    e->offset = offset;
    e->index = ctx->pictureCount++;
    // Pixels are charged once per stored picture, however often the document shows it.
    ctx->pixelCount += info.width * info.height;
    return (i32)e->index;
}

// Null means the property is absent and an empty string means it was given without content;
// callers rely on that difference to keep a default. The pointer belongs to the map and is good
// only while that entry is unchanged.
const char* Prop(tSiDocProps& props, const char* key)
{
    _guardchar<char>* v = props.Find(cPackedKey(key));
    return v ? (v->Get() ? v->Get() : "") : 0;
}

// The tag being handled: its token, where its properties begin and where
// each value begins, so that an error points at the value at fault.
struct sTagAt {
    // Holds references into the stack frame of SiDocParseContent and must not outlive the handling
    // of the tag.
    const sSiDocToken& token;
    const char* props;
    tSiDocPropPlaces& places;

    // The place of a property's value; the tag's "<" for an absent one.
    const char* ValueAt(const char* key) const
    {
        // Offsets count from the first byte after the tag name and its white space. For a quoted
        // value they point inside the quotes, so a message marks the value itself.
        const u64* offset = places.Find(cPackedKey(key));
        return offset ? props + *offset : token.start;
    }
    const char* Name() const
    {
        u32 tag;
        // Skipping one byte passes the "<" only, so this works for opening tags and not for
        // closing ones, which have a "/" there.
        SiDocTagId(token.start + 1, token.start + token.length, tag);
        return TagName(tag);
    }
};

// A number property compared as unsigned against max; absent keeps out.
// range says in words what the value may be.
bool NumberProp(sSiDocCursor& c, const sTagAt& at, tSiDocProps& props, const char* key, u64 max, const char* message,
                const char* range, u32& out)
{
    const char* v = Prop(props, key);
    if (!v)
        return true;
    // A negative number becomes a very large unsigned one and fails the comparison: -1 turns into
    // 2^64 - 1, which is above even the colour limit.
    const u64 n = (u64)ParseInt64(v);
    if (n > max) {
        // An empty value is quoted as two apostrophes, so that the message does not read as if its
        // value had been lost.
        sShown value(*v ? v : "''", *v ? strlen(v) : 2);
        return FailIn(c, at.token, at.ValueAt(key), message, "%s=%s in <%s>: %s", key, value.Get(), at.Name(), range);
    }
    out = (u32)n;
    return true;
}

const char kRangeMargin[] = "a margin is a number from 0 to 65535";
const char kRangeSize[] = "a size is a number from 0 to 65535 (65535 fits the content)";
const char kRangeBreak[] = "the break is 0 or 1";
const char kRangeColour[] = "a colour is a number from 0 to 0xFFFFFFFF, written 0x00BBGGRR";

// Margins, size and break flag, shared by "img" and "text".
bool BoxProps(sSiDocCursor& c, const sTagAt& at, tSiDocProps& props, u8* r)
{
    static const struct {
        const char* key;
        u32 offset;
        const char* message;
        const char* range;
    } kFields[] = {
        {"ml", kSiDocOffLeft, kSiDocErrLeftMargin, kRangeMargin},
        {"mr", kSiDocOffRight, kSiDocErrRightMargin, kRangeMargin},
        {"mt", kSiDocOffTop, kSiDocErrTopMargin, kRangeMargin},
        {"mb", kSiDocOffBottom, kSiDocErrBottomMargin, kRangeMargin},
        {"w", kSiDocOffWidth, kSiDocErrWidth, kRangeSize},
        {"h", kSiDocOffHeight, kSiDocErrHeight, kRangeSize},
    };
    for (const auto& f : kFields) {
        // The value already in the record serves as the default, so an absent property writes back
        // what was there. Header must therefore have filled the record first. Its automatic size
        // is stored as 65535, so w=65535 does the same as leaving w out.
        u32 v = LoadLE16(r + f.offset);
        if (!NumberProp(c, at, props, f.key, 65535, f.message, f.range, v))
            return false;
        StoreLE16(r + f.offset, v);
    }
    // Both callers give Header a break flag of 1, so a picture or text block keeps 1 unless br=0
    // clears it.
    u32 brk = r[kSiDocOffBreak];
    if (!NumberProp(c, at, props, "br", 1, kSiDocErrBreak, kRangeBreak, brk))
        return false;
    r[kSiDocOffBreak] = (u8)brk;
    return true;
}

bool BackgroundProp(sSiDocCursor& c, const sTagAt& at, tSiDocProps& props, u8* r)
{
    u32 bg = LoadLE32(r + kSiDocOffBackground);
    if (!NumberProp(c, at, props, "bg", 0xFFFFFFFFu, kSiDocErrBgColour, kRangeColour, bg))
        return false;
    StoreLE32(r + kSiDocOffBackground, bg);
    return true;
}

// Decimal digits below kFontLimit; false when there are none.
bool Digits(const char*& p, u32& value, bool& tooLarge)
{
    const char* start = p;
    u64 v = 0;
    while (*p >= '0' && *p <= '9') {
        // Adding stops once the limit is reached, so a long row of digits cannot overflow, but the
        // digits are still consumed and p ends after the number. "99999" stops at 9999 and is
        // reported as too large. Without digits p stays put and the value is 0.
        if (v < kFontLimit)
            v = v * 10 + (u64)(*p - '0');
        ++p;
    }
    tooLarge = v >= kFontLimit;
    value = (u32)v;
    return p != start;
}

// The opening tag handlers; each runs with its properties parsed.
bool ImgTag(const sSiDocTextState& s, sSiDocCursor& c, const sTagAt& at, tSiDocProps& props)
{
    const bool link = s.link != kSiDocNone32;
    // The buffer has the size of the larger record, with the link index. A picture outside a link
    // writes only the shorter length, and the link field is then neither set nor written.
    u8 r[kSiDocImageLinkRecordSize];
    Header(r, sizeof r, link ? kSiDocRecImageLink : kSiDocRecImage, 1);
    StoreLE16(r + kSiDocOffPicture, kSiDocNone16);
    const char* src = Prop(props, "src");
    if (!src)
        return FailIn(c, at.token, at.token.start, kSiDocErrNoSrc, "%s: an <img> needs src=PATH, its picture file",
                      sShown(at.token).Get());
    u32 line, column;
    // The place is worked out before the file is touched, because PictureIndex knows only the path
    // and would otherwise have no position for errors about the file.
    PlaceIn(at.token, at.ValueAt("src"), line, column);
    const i32 picture = PictureIndex(c, src, line, column);
    if (picture < 0)
        return false;
    StoreLE16(r + kSiDocOffPicture, (u32)picture);
    if (!BoxProps(c, at, props, r) || !BackgroundProp(c, at, props, r))
        return false;
    if (link)
        StoreLE16(r + kSiDocOffImageLink, s.link);
    return WriteRecord(c, r, link ? kSiDocImageLinkRecordSize : kSiDocImageRecordSize, 0, 0);
}

bool TextTag(const sSiDocTextState& s, sSiDocCursor& c, const sTagAt& at, tSiDocProps& props, u32 colour)
{
    u8 r[kSiDocContainerRecordSize];
    Header(r, sizeof r, kSiDocRecContainer, 1);
    StoreLE32(r + kSiDocOffTextColour, colour);
    StoreLE16(r + kSiDocOffFont, kSiDocNone16);
    r[kSiDocOffAlign] = (u8)kSiDocAlignLeft;
    if (!BoxProps(c, at, props, r))
        return false;
    u32 fg = colour;
    if (!NumberProp(c, at, props, "fg", 0xFFFFFFFFu, kSiDocErrFgColour, kRangeColour, fg))
        return false;
    StoreLE32(r + kSiDocOffTextColour, fg);
    if (!BackgroundProp(c, at, props, r))
        return false;
    if (const char* a = Prop(props, "a")) {
        // Only the first letter counts, in either case, so "c", "Centre" and "center" mean the
        // same. An empty value has a zero byte here and falls through to the error.
        switch ((char)ToLowerChar(a[0])) {
        case 'l':
            r[kSiDocOffAlign] = (u8)kSiDocAlignLeft;
            break;
        case 'r':
            r[kSiDocOffAlign] = (u8)kSiDocAlignRight;
            break;
        case 'c':
            r[kSiDocOffAlign] = (u8)kSiDocAlignCentre;
            break;
        case 'j':
            r[kSiDocOffAlign] = (u8)kSiDocAlignJustify;
            break;
        default:
            return FailIn(c, at.token, at.ValueAt("a"), kSiDocErrAlign,
                          "a=%s in <text>: the alignment is l, r, c or j (left, right, centre, justified)",
                          sShown(*a ? a : "''", *a ? strlen(a) : 2).Get());
        }
    }
    // A copy, so that a face, size or style set by f holds inside this block only and the
    // surrounding text goes on as before.
    sSiDocTextState inner = s;
    if (const char* f = Prop(props, "f")) {
        // f is a copy of the value, but an error should point into the source. Values are copied
        // byte for byte, so an offset in the copy is valid from this source position too. Both
        // pointers are cleared after the call, as they refer to this one tag.
        c.tag = &at.token;
        c.fontSpec = at.ValueAt("f");
        const i32 font = SiDocParseFontSpec(c, f, inner);
        c.tag = 0;
        c.fontSpec = 0;
        if (font < 0)
            return false;
        StoreLE16(r + kSiDocOffFont, (u32)font);
    }
    // The container goes out before its content: its children follow it in the stream, and the
    // nested SiDocParseContent writes the end mark that closes it.
    if (!WriteRecord(c, r, sizeof r, 0, 0))
        return false;
    c.opening = &at.token;
    return SiDocParseContent(inner, c, kSiDocTagText, fg);
}

} // namespace

sSiDocCompileContext::sSiDocCompileContext()
    : documents(kSiDocCompileDepthBudget), pictureTableSize(0), pictureTable(kSiDocBodyPageSize), linkTableSize(0),
      linkTable(kSiDocBodyPageSize), fontTableSize(0), fontTable(kSiDocBodyPageSize),
      pictureMap(kSiDocCompileDepthBudget), fontMap(kSiDocCompileDepthBudget), linkMap(kSiDocCompileDepthBudget),
      linkCount(0), pictureCount(0), errorLine(0), errorColumn(0), currentLanguage(0), boxCount(0), pixelCount(0),
      inputs(0)
{
}

// False means either the end of the text or a "<" without its ">". The caller tells them apart by
// the character left at the cursor. The text must end in a zero byte, as no length is kept.
bool SiDocNextToken(sSiDocCursor& c, sSiDocToken& token)
{
    const char* p = c.text;
    if (!p || !*p)
        return false;
    // Noted before the white space is skipped, since this is the only trace of it that reaches the
    // caller. White space before a tag counts as well as before a word.
    token.spaced = IsSpace(*p);
    while (IsSpace(*p)) {
        if (*p == '\n') {
            ++c.line;
            c.column = 0;
        } else {
            ++c.column;
        }
        ++p;
    }
    c.text = p;
    if (!*p)
        return false;
    token.line = c.line;
    token.column = c.column;
    if (*p == '<') {
        const char* q = p;
        while (*q && *q != '>')
            ++q;
        if (!*q)
            return false; // the cursor stays at the "<"
        ++q;
        for (const char* k = p; k < q; ++k) {
            if (*k == '\n') {
                ++c.line;
                c.column = 0;
            } else {
                ++c.column;
            }
        }
        token.start = p;
        token.length = (u64)(q - p);
        token.tag = true;
        c.text = q;
        return true;
    }
    const char* q = p;
    // Only white space and "<" end a word, so a ">" in running text belongs to it: "a>b" is one
    // word. As a word holds no newline, its length can be added to the column directly.
    while (*q && !IsSpace(*q) && *q != '<')
        ++q;
    token.start = p;
    token.length = (u64)(q - p);
    token.tag = false;
    c.column += (u32)token.length;
    c.text = q;
    return true;
}

// Returns where the properties begin, or null with kSiDocTagNone for an unknown name. "text>"
// answers at the ">", and "text a=l>" at the "a", one character past the white space. Callers can
// therefore look at the byte before the result to see which form was met. Names are compared in
// lower case only.
const char* SiDocTagId(const char* name, const char* tokenEnd, u32& tag)
{
    tag = kSiDocTagNone;
    for (const sTagName& t : kTags) {
        // The extra byte in the length test guarantees that the character after the name still
        // lies inside the token.
        if (tokenEnd - name < (i64)t.length + 1 || memcmp(name, t.name, t.length) != 0)
            continue;
        const char next = name[t.length];
        if (next == '>') {
            tag = t.tag;
            return name + t.length;
        }
        if (t.takesProps && IsSpace(next)) {
            tag = t.tag;
            return name + t.length + 1;
        }
    }
    return 0;
}

// Reads KEY=VALUE pairs up to the ">" that must be the last byte of the range; only that one ends
// the list with success. From A = "x y" b=1> come a with "x y", placed at offset 5, and b with 1,
// placed at 12. Keys are put in lower case, white space may surround the "=", and a repeated key
// keeps its last value and place.
bool SiDocParseProps(const char* text, u64 length, tSiDocProps& props, tSiDocPropPlaces* places,
                     sSiDocPropsFailure* failure)
{
    props.Clear();
    if (places)
        places->Clear();
    const char* p = text;
    const char* end = text + length;
    auto fail = [&](const char* at, eSiDocPropsFault fault) {
        if (failure) {
            failure->offset = (u64)(at - text);
            failure->fault = fault;
        }
        return false;
    };
    for (;;) {
        while (p < end && IsSpace(*p))
            ++p;
        if (p == end)
            return fail(p, kSiDocPropsStrayClose);
        if (*p == '>' && p + 1 == end)
            return true;
        if (*p == '>')
            return fail(p, kSiDocPropsStrayClose);
        const char* k = p;
        // A ">" does not stop a key, so in "b>" the key swallows the closing mark and fails below
        // for want of an "=". FailProps cuts the name at the ">" when it quotes it.
        while (p < end && !IsSpace(*p) && *p != '=')
            ++p;
        _guardchar<char> key;
        key.AssignN(k, (u64)(p - k));
        if (!key.Get())
            return fail(k, kSiDocPropsNoEquals);
        for (char* q = key.Get(); *q; ++q)
            *q = (char)ToLowerChar(*q);
        while (p < end && IsSpace(*p))
            ++p;
        if (p == end || *p != '=')
            return fail(k, kSiDocPropsNoEquals);
        ++p;
        while (p < end && IsSpace(*p))
            ++p;
        // An "=" with nothing after it within the tag fails.
        if (p == end || (*p == '>' && p + 1 == end))
            return fail(k, kSiDocPropsNoValue);
        const char* v;
        const char* vend;
        if (*p == '"' || *p == '\'') {
            const char* open = p;
            // Either quote mark may open a value, and only the same mark closes it, so the other
            // kind, white space and "=" can stand inside. Nothing is unescaped.
            const char quote = *p++;
            v = p;
            while (p < end && *p != quote)
                ++p;
            if (p == end)
                return fail(open, kSiDocPropsOpenQuote);
            vend = p++;
        } else {
            v = p;
            while (p < end && !IsSpace(*p) && *p != '>')
                ++p;
            vend = p;
        }
        _guardchar<char>* value = props.FindOrInsert(cPackedKey(key.Get()));
        if (!value)
            return fail(k, kSiDocPropsNoEquals);
        value->AssignN(v, (u64)(vend - v));
        if (!value->Get())
            return fail(k, kSiDocPropsNoEquals);
        if (places) {
            u64* at = places->FindOrInsert(cPackedKey(key.Get()));
            if (!at)
                return fail(k, kSiDocPropsNoEquals);
            *at = (u64)(v - text);
        }
    }
}

namespace {

// A font error at a byte of the font text, with words on it.
i32 FontFail(sSiDocCursor& c, const char* spec, const char* at, const char* message, const char* detail, ...)
    __attribute__((format(printf, 5, 6)));
i32 FontFail(sSiDocCursor& c, const char* spec, const char* at, const char* message, const char* detail, ...)
{
    u32 line = c.line, column = c.column;
    // Carries the offset within the font text over to the source, using what TextTag left in the
    // cursor. Without these the error is placed at the cursor.
    if (c.tag && c.fontSpec)
        PlaceIn(*c.tag, c.fontSpec + (at - spec), line, column);
    va_list args;
    va_start(args, detail);
    VFailAt(c, line, column, message, detail, args);
    va_end(args);
    return -1;
}

const char kFaceList[] = "std, fixed, kor, verd, luci, chi and twn";

} // namespace

// Reads face[,height[,width[,styles]]] and returns the font's index, or -1. A face alone keeps the
// size already in state. state is changed on the way, and the face stays changed even if a later
// part fails, so the caller should pass a copy it can drop.
i32 SiDocParseFontSpec(sSiDocCursor& c, const char* spec, sSiDocTextState& state)
{
    const char* p = spec;
    const sShown shown(spec, strlen(spec));
    u32 face = kSiDocFaceCount;
    for (u32 i = 0; i < kSiDocFaceCount; ++i) {
        // Matches the start of the text in either case. No keyword begins with another, so the
        // order of the table does not affect the result; what follows the keyword is tested below,
        // which is where "stdx" fails.
        if (StrCmpNoCaseN(p, kFaces[i].keyword, kFaces[i].length) == 0) {
            face = i;
            p += kFaces[i].length;
            break;
        }
    }
    if (face == kSiDocFaceCount) {
        const char* comma = strchr(spec, ',');
        const sShown name(spec, comma ? (u64)(comma - spec) : strlen(spec));
        return FontFail(c, spec, p, kSiDocErrFaceName, "f=%s: \"%s\" is no face (the faces are %s)", shown.Get(),
                        name.Get(), kFaceList);
    }
    if (*p && *p != ',')
        return FontFail(c, spec, p, kSiDocErrFaceDef, "f=%s: after the face %s only \",\" and the height may follow",
                        shown.Get(), kFaces[face].keyword);
    state.face = face;
    if (*p == ',') {
        ++p;
        u32 height, width;
        bool tooLarge;
        const char* number = p;
        if (!Digits(p, height, tooLarge))
            return FontFail(c, spec, p, kSiDocErrHeightDef, "f=%s: the height, in digits, must follow the \",\"",
                            shown.Get());
        if (tooLarge)
            return FontFail(c, spec, number, kSiDocErrFontHeight, "f=%s: the height must be below %u", shown.Get(),
                            (unsigned)kFontLimit);
        if (!*p) {
            // Without a width, the height is scaled by 5/13 and rounded: 13 gives 5, and 20 gives
            // 7.69, rounded to 8.
            width = (u32)(height * 5.0 / 13.0 + 0.5);
        } else if (*p == ',') {
            ++p;
            number = p;
            if (!Digits(p, width, tooLarge))
                return FontFail(c, spec, p, kSiDocErrWidthDef, "f=%s: the width, in digits, must follow the \",\"",
                                shown.Get());
            if (tooLarge)
                return FontFail(c, spec, number, kSiDocErrFontWidth, "f=%s: the width must be below %u", shown.Get(),
                                (unsigned)kFontLimit);
            if (*p == ',') {
                // Letters only switch styles on. A style inherited from an enclosing tag stays,
                // and characters other than b, i and u are passed over.
                for (++p; *p; ++p) {
                    switch ((char)ToLowerChar(*p)) {
                    case 'b':
                        state.bold = 1;
                        break;
                    case 'i':
                        state.italic = 1;
                        break;
                    case 'u':
                        state.underline = 1;
                        break;
                    }
                }
            } else if (*p) {
                return FontFail(c, spec, p, kSiDocErrWidthDefinition,
                                "f=%s: after the width only \",\" and style letters (b, i, u) may follow", shown.Get());
            }
        } else {
            return FontFail(c, spec, p, kSiDocErrFontDef, "f=%s: after the height only \",\" and the width may follow",
                            shown.Get());
        }
        state.height = height;
        state.width = width;
    }
    const char* family = SiDocFaceFamily(state.face);
    // Catches a derived width of 0 as well as a written one: "std,1" gives 0.38, which rounds to 0
    // and is refused, while a height of 2 gives 1.
    if (!family || state.width == 0 || state.height == 0)
        return FontFail(c, spec, spec, kSiDocErrFont,
                        "f=%s: the face %s at %u x %u pixels: a height or width of 0 "
                        "makes no font",
                        shown.Get(), kFaces[state.face].keyword, state.height, state.width);
    // Asks for the font only to learn whether it can be made here; the object is not kept. What
    // enters the table is the description in numbers.
    if (!FindOrCreateFont((i32)state.width, (i32)state.height, family, state.bold != 0, state.underline != 0,
                          state.italic != 0))
        return FontFail(c, spec, spec, kSiDocErrFont,
                        "f=%s: the face %s (the family %s) at %u x %u pixels cannot be had on this machine; std and "
                        "fixed always can",
                        shown.Get(), kFaces[state.face].keyword, family, state.height, state.width);
    return FontIndex(c, FontKey(state.face, state.width, state.height, Styles(state)));
}

// The font for a word under the current styles. Without any style it answers kSiDocNone16, so the
// word names no font of its own; that value is positive, which leaves negative results to mean
// failure.
i32 SiDocStyleFont(const sSiDocTextState& s, sSiDocCursor& c)
{
    // Bold comes first so that bold italic is widened too. The width grows by a tenth, rounded: 8
    // gives 8.8 and so 9. The state keeps the plain width, so a <b> inside a <b> is not widened
    // twice.
    if (s.bold)
        return FontIndex(c, FontKey(s.face, (u32)(s.width * 1.1 + 0.5), s.height, Styles(s)));
    if (s.italic || s.underline)
        return FontIndex(c, FontKey(s.face, s.width, s.height, Styles(s)));
    return (i32)kSiDocNone16;
}

namespace {

// Words on an attribute list that does not parse, at the fault.
bool FailProps(sSiDocCursor& c, const sSiDocToken& t, const char* props, u64 length, const sSiDocPropsFailure& f)
{
    const char* at = props + f.offset;
    const char* end = props + length;
    u32 tag;
    SiDocTagId(t.start + 1, t.start + t.length, tag);
    const char* name = TagName(tag);
    // For a missing "=" or value the fault lies at the start of the key, so the word found there
    // is the attribute's name. For an open quote it lies at the quote mark, which the message
    // prints instead.
    const sShown key(at, WordLength(at, end));
    switch (f.fault) {
    case kSiDocPropsNoEquals:
        return FailIn(c, t, at, kSiDocErrBadProps, "in <%s>: the attribute %s has no value: write %s=VALUE", name,
                      key.Get(), key.Get());
    case kSiDocPropsNoValue:
        return FailIn(c, t, at, kSiDocErrBadProps,
                      "in <%s>: %s= has no value: write %s=\"...\" (or %s='' for an empty one)", name, key.Get(),
                      key.Get(), key.Get());
    case kSiDocPropsOpenQuote:
        return FailIn(c, t, at, kSiDocErrBadProps, "in <%s>: the value that begins with %c has no closing %c", name,
                      *at, *at);
    default:
        return FailIn(c, t, at, kSiDocErrBadProps,
                      "in <%s>: a \">\" stands inside the tag: put a value that holds one in quotes", name);
    }
}

} // namespace

// Handles one scope up to its own closing tag, or up to the end of the text for the outermost one.
// Text blocks and the outermost scope write an end mark. Bold, italic and link scopes write
// nothing of their own, because their effect is put into the record of each word inside.
bool SiDocParseContent(const sSiDocTextState& s, sSiDocCursor& c, u32 scopeTag, u32 colour)
{
    // The tag that opened this scope, for the words of its errors.
    const sSiDocToken* opening = c.opening;
    // Taken over and cleared at once, so that a deeper scope cannot mistake it for its own. It
    // points at the caller's token, which lives until this call returns.
    c.opening = 0;
    for (;;) {
        sSiDocToken t;
        if (!SiDocNextToken(c, t)) {
            // Text left at the cursor means the tokenizer stopped at an unclosed "<", not at the
            // end.
            if (c.text && *c.text)
                return FailAt(c, c.line, c.column, kSiDocErrUnexpectedEnd,
                              "the tag that begins here has no closing \">\" (write <lt> to show a \"<\")");
            if (scopeTag != kSiDocTagNone) {
                if (opening)
                    return FailIn(c, *opening, opening->start, kSiDocErrOpenAtEnd,
                                  "%s is not closed: </%s> is expected before the end of the text",
                                  sShown(*opening).Get(), TagName(scopeTag));
                return FailAt(c, c.line, c.column, kSiDocErrOpenAtEnd, "</%s> is expected before the end of the text",
                              TagName(scopeTag));
            }
            return WriteEnd(c);
        }
        // Only white space separates words: a word right after another,
        // with just style or link tags between, is joined to it.
        if (t.spaced)
            c.joinable = false;
        if (!t.tag) {
            if (t.length > 65535)
                return FailIn(c, t, t.start, kSiDocErrWordLength, "a word holds at most 65535 bytes, this one %llu",
                              (unsigned long long)t.length);
            const i32 font = SiDocStyleFont(s, c);
            if (font < 0)
                return false;
            // joinable sits in the cursor, so it survives entering and leaving style tags. In
            // "ab<b>cd</b> ef" the word "cd" is joined to "ab", while "ef" is not. In "ab <b>cd"
            // the space before the tag has already cleared it, though "cd" itself follows without
            // one.
            const u8 joined = c.joinable ? (u8)kSiDocBreakJoined : (u8)0;
            c.joinable = true;
            if (s.link == kSiDocNone32) {
                if (!TextRecord(c, joined, colour, (u32)font, t.start, (u32)t.length))
                    return false;
                continue;
            }
            u8 r[kSiDocLinkRecordSize];
            // Words inside a link each become a link record with the same index, so a link of
            // three words is written as three records.
            Header(r, sizeof r, kSiDocRecLink, joined);
            StoreLE32(r + kSiDocOffTextColour, colour);
            StoreLE16(r + kSiDocOffFont, (u32)font);
            StoreLE16(r + kSiDocOffTextLength, (u32)t.length);
            StoreLE16(r + kSiDocOffLinkIndex, s.link);
            if (!WriteRecord(c, r, sizeof r, t.start, (u32)t.length))
                return false;
            continue;
        }

        const char* tokenEnd = t.start + t.length;
        const bool closing = t.length >= 2 && t.start[1] == '/';
        u32 tag = kSiDocTagNone;
        const char* props = SiDocTagId(t.start + (closing ? 2 : 1), tokenEnd, tag);
        if (closing) {
            // A name that takes properties, followed by white space.
            if (props && IsSpace(props[-1]))
                return FailIn(c, t, t.start, kSiDocErrBadClose,
                              "%s: a closing tag is </%s>, with nothing after its name", sShown(t).Get(), TagName(tag));
            if (!props)
                return FailIn(c, t, t.start, kSiDocErrInvalidClose,
                              "%s is no closing tag (the closing tags are </text>, </link>, </b> and </i>, with "
                              "nothing between the name and \">\")",
                              sShown(t).Get());
            if (scopeTag == kSiDocTagNone)
                return FailIn(c, t, t.start, kSiDocErrMismatch, "%s closes no tag: no tag is open here",
                              sShown(t).Get());
            // Scopes must close in the reverse order of their opening: in "<b><i>x</b>" the
            // innermost scope is italic, so "</b>" is refused.
            if (tag != scopeTag) {
                if (opening)
                    return FailIn(c, t, t.start, kSiDocErrMismatch,
                                  "%s where </%s> is expected, to close the %s of line %u, column %u", sShown(t).Get(),
                                  TagName(scopeTag), sShown(*opening).Get(), opening->line + 1, opening->column + 1);
                return FailIn(c, t, t.start, kSiDocErrMismatch, "%s where </%s> is expected", sShown(t).Get(),
                              TagName(scopeTag));
            }
            // The end of a block separates words, so what follows is not joined to the last word
            // inside. The other closing tags leave joinable alone: in "<b>ab</b>cd" the two words
            // stay together.
            if (tag == kSiDocTagText) {
                c.joinable = false;
                return WriteEnd(c);
            }
            return true;
        }
        if (!props)
            return FailIn(c, t, t.start, kSiDocErrInvalidOpen,
                          "%s is no tag (the tags are <text>, <link>, <img>, <br>, <lt>, <b> and <i>, in lower case; "
                          "<lt> shows a \"<\")",
                          sShown(t).Get());
        switch (tag) {
        case kSiDocTagBr:
            c.joinable = false;
            // A line break is a text record of length 0 with the break flag set and neither colour
            // nor font.
            if (!TextRecord(c, 1, kSiDocNone32, kSiDocNone16, 0, 0))
                return false;
            continue;
        case kSiDocTagLt: {
            // A character of the word it stands in.
            const u8 joined = c.joinable ? (u8)kSiDocBreakJoined : (u8)0;
            c.joinable = true;
            if (!TextRecord(c, joined, kSiDocNone32, kSiDocNone16, "<", 1))
                return false;
            continue;
        }
        case kSiDocTagText:
        case kSiDocTagImg:
            c.joinable = false;
            break;
        }
        // The tags that open a scope.
        if (tag != kSiDocTagImg && c.depth >= kSiDocMaxDepth)
            return FailIn(c, t, t.start, kSiDocErrDepth,
                          "%s opens a tag inside %u open ones, the most a document takes", sShown(t).Get(),
                          (unsigned)kSiDocMaxDepth);
        tSiDocProps map;
        tSiDocPropPlaces places(kSiDocCompileDepthBudget);
        if (tag == kSiDocTagText || tag == kSiDocTagLink || tag == kSiDocTagImg) {
            sSiDocPropsFailure failure = {0, kSiDocPropsNoEquals};
            if (!SiDocParseProps(props, (u64)(tokenEnd - props), map, &places, &failure))
                return FailProps(c, t, props, (u64)(tokenEnd - props), failure);
        }
        // The token, map and places are locals of this loop pass and stay alive while the nested
        // content is parsed, so the handlers may keep pointers to them for that time.
        const sTagAt at = {t, props, places};
        sSiDocTextState inner = s;
        bool ok;
        ++c.depth;
        switch (tag) {
        case kSiDocTagB:
            inner.bold = 1;
            c.opening = &t;
            ok = SiDocParseContent(inner, c, kSiDocTagB, colour);
            break;
        case kSiDocTagI:
            inner.italic = 1;
            c.opening = &t;
            ok = SiDocParseContent(inner, c, kSiDocTagI, colour);
            break;
        case kSiDocTagLink: {
            const char* ref = Prop(map, "ref");
            // A link without ref is entered with an empty reference, so its words still become
            // link records and share one table entry with other such links.
            const i32 link = LinkIndex(c, ref ? ref : "");
            ok = link >= 0;
            if (ok) {
                inner.link = (u32)link;
                c.opening = &t;
                // The link colour replaces the surrounding one for everything inside, and a <text>
                // there starts from it as its default. As it is passed by value, the text after
                // the link has the old colour again.
                ok = SiDocParseContent(inner, c, kSiDocTagLink, kSiDocLinkColour);
            }
            break;
        }
        case kSiDocTagImg:
            ok = ImgTag(s, c, at, map);
            break;
        default:
            ok = TextTag(s, c, at, map, colour);
            break;
        }
        --c.depth;
        if (!ok)
            return false;
    }
}

bool SiDocCompile(sSiDocCompileContext* ctx, const char* source)
{
    if (!ctx)
        return false;
    ctx->errorLine = ctx->errorColumn = 0;
    ctx->errorMessage.Free();
    ctx->errorDetail.Free();
    // A body that cannot be had is no message of the markup: the caller
    // finds no body for the language.
    sSiDocCompiledBody* body = ctx->documents.FindOrInsert(ctx->currentLanguage);
    if (!body)
        return false;
    // Compiling a language again replaces its body. After an error the body keeps what was written
    // up to that point, so it may be used only when this function returns true.
    body->byteCount = 0;
    body->stream.Clear();
    // A null source is treated as an empty one, which succeeds and gives a body of just the end
    // mark.
    sSiDocCursor c = {source ? source : "", 0, 0, body, ctx, 0, 0, 0, 0, false};
    // The last value says that no link is open, so words at this level become plain text records.
    const sSiDocTextState top = {0, 13, 5, 0, 0, 0, kSiDocNone32};
    return SiDocParseContent(top, c, kSiDocTagNone, 0);
}
