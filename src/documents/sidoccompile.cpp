#include "sidoccompile.h"

#include "base/byteorder.h"
#include "base/casemap.h"
#include "base/fileio.h"
#include "base/strutil.h"
#include "documents/sidocloader.h"
#include "documents/sidocrecords.h"
#include "gui/fonts/uifonts.h"
#include "pictures/probe.h"

#include <string.h>

namespace {

struct sTagName {
    const char* name;
    u32 length;
    u32 tag;
    bool takesProps;
};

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

enum : u32 {
    kFontLimit = 4096,
    kStyleBold = 1,
    kStyleItalic = 2,
    kStyleUnderline = 4,
};

bool IsSpace(char c) { return IsSpaceChar(c); }

// Records the first error at the cursor and answers false.
bool Fail(sSiDocCursor& c, const char* message)
{
    sSiDocCompileContext* ctx = c.context;
    if (!ctx->errorMessage.Get()) {
        ctx->errorLine = c.line;
        ctx->errorColumn = c.column;
        ctx->errorMessage.Assign(message);
    }
    return false;
}

bool Append(sSiDocCursor& c, cMemIOTarget& stream, u64& size, const void* bytes, u64 n, i64 limit)
{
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
    const u8 end = kSiDocRecEnd;
    return Append(c, c.body->stream, c.body->byteCount, &end, 1, kSiDocMaxBodySize);
}

// The common header with its defaults: nothing set, automatic size.
void Header(u8* r, u32 size, u8 type, u8 breakFlag)
{
    memset(r, 0, size);
    r[0] = type;
    StoreLE32(r + kSiDocOffBackground, kSiDocNone32);
    r[kSiDocOffBreak] = breakFlag;
    StoreLE16(r + kSiDocOffWidth, kSiDocNone16);
    StoreLE16(r + kSiDocOffHeight, kSiDocNone16);
}

bool TextRecord(sSiDocCursor& c, u8 breakFlag, u32 colour, u32 font, const char* text, u32 length)
{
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
    const u64 index = ctx->fontTableSize / 8;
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
    u64 n = strlen(ref);
    if (n > 65535)
        n = 65535;
    u8 length[2];
    StoreLE16(length, (u32)n);
    const u64 offset = ctx->linkTableSize;
    if (!Append(c, ctx->linkTable, ctx->linkTableSize, length, 2, kSiDocMaxLinkTableSize) ||
        !Append(c, ctx->linkTable, ctx->linkTableSize, ref, n, kSiDocMaxLinkTableSize))
        return -1;
    sSiDocTableEntry* e = ctx->linkMap.FindOrInsert(key);
    if (!e)
        return Fail(c, kSiDocErrTooLarge), -1;
    e->offset = offset;
    e->index = ctx->linkCount++;
    return (i32)e->index;
}

// The index of a picture file, read, recognised and appended to the
// picture table when new.
i32 PictureIndex(sSiDocCursor& c, const char* src)
{
    sSiDocCompileContext* ctx = c.context;
    _guardchar<char> path;
    const char* folder = ctx->currentFolder.Get();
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
    cPackedKey key(path.Get());
    if (sSiDocTableEntry* e = ctx->pictureMap.Find(key))
        return (i32)e->index;

    cFileIO file;
    if (!file.Open(path.Get(), kFileRead))
        return Fail(c, kSiDocErrOpenImg), -1;
    PictHeaderInfo info = {0, 0, 0};
    cPictBase* decoder = OpenPictByProbing(&file, &info);
    if (!decoder)
        return Fail(c, kSiDocErrRecognizeImg), -1;
    delete decoder;
    const i64 size = file.GetSize();
    // A picture the loader would not decode is refused here.
    if (size <= 0 || info.width < 1 || info.height < 1 || info.width > kSiDocMaxPictureSide ||
        info.height > kSiDocMaxPictureSide || info.width * info.height > kSiDocMaxPicturePixels - ctx->pixelCount)
        return Fail(c, kSiDocErrLoadImg), -1;
    if (ctx->pictureCount >= kSiDocMaxPictures || (u64)size > 0xFFFFFFFFu - 4 ||
        ctx->pictureTableSize + 4 + (u64)size > 0xFFFFFFFFu)
        return Fail(c, kSiDocErrTooLarge), -1;
    _typebuf<u8> bytes;
    if (!file.Seek(0) || !bytes.ResizeByteBuffer(size))
        return Fail(c, kSiDocErrReadImg), -1;
    for (i64 done = 0; done < size;) {
        const u32 piece = size - done > (1 << 30) ? (1u << 30) : (u32)(size - done);
        if (!file.ReadExact(bytes.data + done, piece))
            return Fail(c, kSiDocErrReadImg), -1;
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
    ctx->pixelCount += info.width * info.height;
    return (i32)e->index;
}

const char* Prop(tSiDocProps& props, const char* key)
{
    _guardchar<char>* v = props.Find(cPackedKey(key));
    return v ? (v->Get() ? v->Get() : "") : 0;
}

// A number property compared as unsigned against max; absent keeps out.
bool NumberProp(sSiDocCursor& c, tSiDocProps& props, const char* key, u64 max, const char* message, u32& out)
{
    const char* v = Prop(props, key);
    if (!v)
        return true;
    const u64 n = (u64)ParseInt64(v);
    if (n > max)
        return Fail(c, message);
    out = (u32)n;
    return true;
}

// Margins, size and break flag, shared by "img" and "text".
bool BoxProps(sSiDocCursor& c, tSiDocProps& props, u8* r)
{
    static const struct {
        const char* key;
        u32 offset;
        const char* message;
    } kFields[] = {
        {"ml", kSiDocOffLeft, kSiDocErrLeftMargin}, {"mr", kSiDocOffRight, kSiDocErrRightMargin},
        {"mt", kSiDocOffTop, kSiDocErrTopMargin},   {"mb", kSiDocOffBottom, kSiDocErrBottomMargin},
        {"w", kSiDocOffWidth, kSiDocErrWidth},      {"h", kSiDocOffHeight, kSiDocErrHeight},
    };
    for (const auto& f : kFields) {
        u32 v = LoadLE16(r + f.offset);
        if (!NumberProp(c, props, f.key, 65535, f.message, v))
            return false;
        StoreLE16(r + f.offset, v);
    }
    u32 brk = r[kSiDocOffBreak];
    if (!NumberProp(c, props, "br", 1, kSiDocErrBreak, brk))
        return false;
    r[kSiDocOffBreak] = (u8)brk;
    return true;
}

bool BackgroundProp(sSiDocCursor& c, tSiDocProps& props, u8* r)
{
    u32 bg = LoadLE32(r + kSiDocOffBackground);
    if (!NumberProp(c, props, "bg", 0xFFFFFFFFu, kSiDocErrBgColour, bg))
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
        if (v < kFontLimit)
            v = v * 10 + (u64)(*p - '0');
        ++p;
    }
    tooLarge = v >= kFontLimit;
    value = (u32)v;
    return p != start;
}

// The opening tag handlers; each runs with its properties parsed.
bool ImgTag(const sSiDocTextState& s, sSiDocCursor& c, tSiDocProps& props)
{
    const bool link = s.link != kSiDocNone32;
    u8 r[kSiDocImageLinkRecordSize];
    Header(r, sizeof r, link ? kSiDocRecImageLink : kSiDocRecImage, 1);
    StoreLE16(r + kSiDocOffPicture, kSiDocNone16);
    const char* src = Prop(props, "src");
    if (!src)
        return Fail(c, kSiDocErrNoSrc);
    const i32 picture = PictureIndex(c, src);
    if (picture < 0)
        return false;
    StoreLE16(r + kSiDocOffPicture, (u32)picture);
    if (!BoxProps(c, props, r) || !BackgroundProp(c, props, r))
        return false;
    if (link)
        StoreLE16(r + kSiDocOffImageLink, s.link);
    return WriteRecord(c, r, link ? kSiDocImageLinkRecordSize : kSiDocImageRecordSize, 0, 0);
}

bool TextTag(const sSiDocTextState& s, sSiDocCursor& c, tSiDocProps& props, u32 colour)
{
    u8 r[kSiDocContainerRecordSize];
    Header(r, sizeof r, kSiDocRecContainer, 1);
    StoreLE32(r + kSiDocOffTextColour, colour);
    StoreLE16(r + kSiDocOffFont, kSiDocNone16);
    r[kSiDocOffAlign] = (u8)kSiDocAlignLeft;
    if (!BoxProps(c, props, r))
        return false;
    u32 fg = colour;
    if (!NumberProp(c, props, "fg", 0xFFFFFFFFu, kSiDocErrFgColour, fg))
        return false;
    StoreLE32(r + kSiDocOffTextColour, fg);
    if (!BackgroundProp(c, props, r))
        return false;
    if (const char* a = Prop(props, "a")) {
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
            return Fail(c, kSiDocErrAlign);
        }
    }
    sSiDocTextState inner = s;
    if (const char* f = Prop(props, "f")) {
        const i32 font = SiDocParseFontSpec(c, f, inner);
        if (font < 0)
            return false;
        StoreLE16(r + kSiDocOffFont, (u32)font);
    }
    if (!WriteRecord(c, r, sizeof r, 0, 0))
        return false;
    return SiDocParseContent(inner, c, kSiDocTagText, fg);
}

} // namespace

sSiDocCompileContext::sSiDocCompileContext()
    : documents(kSiDocCompileDepthBudget), pictureTableSize(0), pictureTable(kSiDocBodyPageSize), linkTableSize(0),
      linkTable(kSiDocBodyPageSize), fontTableSize(0), fontTable(kSiDocBodyPageSize),
      pictureMap(kSiDocCompileDepthBudget), fontMap(kSiDocCompileDepthBudget), linkMap(kSiDocCompileDepthBudget),
      linkCount(0), pictureCount(0), errorLine(0), errorColumn(0), currentLanguage(0), boxCount(0), pixelCount(0)
{
}

bool SiDocNextToken(sSiDocCursor& c, sSiDocToken& token)
{
    const char* p = c.text;
    if (!p || !*p)
        return false;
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
    while (*q && !IsSpace(*q) && *q != '<')
        ++q;
    token.start = p;
    token.length = (u64)(q - p);
    token.tag = false;
    c.column += (u32)token.length;
    c.text = q;
    return true;
}

const char* SiDocTagId(const char* name, const char* tokenEnd, u32& tag)
{
    tag = kSiDocTagNone;
    for (const sTagName& t : kTags) {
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

bool SiDocParseProps(const char* text, u64 length, tSiDocProps& props)
{
    props.Clear();
    const char* p = text;
    const char* end = text + length;
    for (;;) {
        while (p < end && IsSpace(*p))
            ++p;
        if (p == end)
            return false;
        if (*p == '>' && p + 1 == end)
            return true;
        const char* k = p;
        while (p < end && !IsSpace(*p) && *p != '=')
            ++p;
        _guardchar<char> key;
        key.AssignN(k, (u64)(p - k));
        if (!key.Get())
            return false;
        for (char* q = key.Get(); *q; ++q)
            *q = (char)ToLowerChar(*q);
        while (p < end && IsSpace(*p))
            ++p;
        if (p == end || *p != '=')
            return false;
        ++p;
        while (p < end && IsSpace(*p))
            ++p;
        // An "=" with nothing after it within the tag fails.
        if (p == end || (*p == '>' && p + 1 == end))
            return false;
        const char* v;
        const char* vend;
        if (*p == '"' || *p == '\'') {
            const char quote = *p++;
            v = p;
            while (p < end && *p != quote)
                ++p;
            if (p == end)
                return false;
            vend = p++;
        } else {
            v = p;
            while (p < end && !IsSpace(*p) && *p != '>')
                ++p;
            vend = p;
        }
        _guardchar<char>* value = props.FindOrInsert(cPackedKey(key.Get()));
        if (!value)
            return false;
        value->AssignN(v, (u64)(vend - v));
        if (!value->Get())
            return false;
    }
}

i32 SiDocParseFontSpec(sSiDocCursor& c, const char* spec, sSiDocTextState& state)
{
    const char* p = spec;
    u32 face = kSiDocFaceCount;
    for (u32 i = 0; i < kSiDocFaceCount; ++i) {
        if (StrCmpNoCaseN(p, kFaces[i].keyword, kFaces[i].length) == 0) {
            face = i;
            p += kFaces[i].length;
            break;
        }
    }
    if (face == kSiDocFaceCount)
        return Fail(c, kSiDocErrFaceName), -1;
    if (*p && *p != ',')
        return Fail(c, kSiDocErrFaceDef), -1;
    state.face = face;
    if (*p == ',') {
        ++p;
        u32 height, width;
        bool tooLarge;
        if (!Digits(p, height, tooLarge))
            return Fail(c, kSiDocErrHeightDef), -1;
        if (tooLarge)
            return Fail(c, kSiDocErrFontHeight), -1;
        if (!*p) {
            width = (u32)(height * 5.0 / 13.0 + 0.5);
        } else if (*p == ',') {
            ++p;
            if (!Digits(p, width, tooLarge))
                return Fail(c, kSiDocErrWidthDef), -1;
            if (tooLarge)
                return Fail(c, kSiDocErrFontWidth), -1;
            if (*p == ',') {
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
                return Fail(c, kSiDocErrWidthDefinition), -1;
            }
        } else {
            return Fail(c, kSiDocErrFontDef), -1;
        }
        state.height = height;
        state.width = width;
    }
    const char* family = SiDocFaceFamily(state.face);
    if (!family || state.width == 0 || state.height == 0 ||
        !FindOrCreateFont((i32)state.width, (i32)state.height, family, state.bold != 0, state.underline != 0,
                          state.italic != 0))
        return Fail(c, kSiDocErrFont), -1;
    return FontIndex(c, FontKey(state.face, state.width, state.height, Styles(state)));
}

i32 SiDocStyleFont(const sSiDocTextState& s, sSiDocCursor& c)
{
    if (s.bold)
        return FontIndex(c, FontKey(s.face, (u32)(s.width * 1.1 + 0.5), s.height, Styles(s)));
    if (s.italic || s.underline)
        return FontIndex(c, FontKey(s.face, s.width, s.height, Styles(s)));
    return (i32)kSiDocNone16;
}

bool SiDocParseContent(const sSiDocTextState& s, sSiDocCursor& c, u32 scopeTag, u32 colour)
{
    for (;;) {
        sSiDocToken t;
        if (!SiDocNextToken(c, t)) {
            if (c.text && *c.text)
                return Fail(c, kSiDocErrUnexpectedEnd);
            if (scopeTag != kSiDocTagNone)
                return Fail(c, kSiDocErrOpenAtEnd);
            return WriteEnd(c);
        }
        // Only white space separates words: a word right after another,
        // with just style or link tags between, is joined to it.
        if (t.spaced)
            c.joinable = false;
        if (!t.tag) {
            if (t.length > 65535)
                return Fail(c, kSiDocErrWordLength);
            const i32 font = SiDocStyleFont(s, c);
            if (font < 0)
                return false;
            const u8 joined = c.joinable ? (u8)kSiDocBreakJoined : (u8)0;
            c.joinable = true;
            if (s.link == kSiDocNone32) {
                if (!TextRecord(c, joined, colour, (u32)font, t.start, (u32)t.length))
                    return false;
                continue;
            }
            u8 r[kSiDocLinkRecordSize];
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
                return Fail(c, kSiDocErrBadClose);
            if (!props)
                return Fail(c, kSiDocErrInvalidClose);
            if (scopeTag == kSiDocTagNone || tag != scopeTag)
                return Fail(c, kSiDocErrMismatch);
            if (tag == kSiDocTagText) {
                c.joinable = false;
                return WriteEnd(c);
            }
            return true;
        }
        if (!props)
            return Fail(c, kSiDocErrInvalidOpen);
        switch (tag) {
        case kSiDocTagBr:
            c.joinable = false;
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
            return Fail(c, kSiDocErrDepth);
        tSiDocProps map;
        if ((tag == kSiDocTagText || tag == kSiDocTagLink || tag == kSiDocTagImg) &&
            !SiDocParseProps(props, (u64)(tokenEnd - props), map))
            return Fail(c, kSiDocErrBadProps);
        sSiDocTextState inner = s;
        bool ok;
        ++c.depth;
        switch (tag) {
        case kSiDocTagB:
            inner.bold = 1;
            ok = SiDocParseContent(inner, c, kSiDocTagB, colour);
            break;
        case kSiDocTagI:
            inner.italic = 1;
            ok = SiDocParseContent(inner, c, kSiDocTagI, colour);
            break;
        case kSiDocTagLink: {
            const char* ref = Prop(map, "ref");
            const i32 link = LinkIndex(c, ref ? ref : "");
            ok = link >= 0;
            if (ok) {
                inner.link = (u32)link;
                ok = SiDocParseContent(inner, c, kSiDocTagLink, kSiDocLinkColour);
            }
            break;
        }
        case kSiDocTagImg:
            ok = ImgTag(s, c, map);
            break;
        default:
            ok = TextTag(s, c, map, colour);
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
    // A body that cannot be had is no message of the markup: the caller
    // finds no body for the language.
    sSiDocCompiledBody* body = ctx->documents.FindOrInsert(ctx->currentLanguage);
    if (!body)
        return false;
    body->byteCount = 0;
    body->stream.Clear();
    sSiDocCursor c = {source ? source : "", 0, 0, body, ctx, 0, false};
    const sSiDocTextState top = {0, 13, 5, 0, 0, 0, kSiDocNone32};
    return SiDocParseContent(top, c, kSiDocTagNone, 0);
}
