/*
 * Turns an index text and the markup pages it names into one binary help document. ParseDocIndex
 * reads the index into a map from language id to path, and CompileDocument walks that map,
 * compiling the pages through a context shared by the whole run. Page bodies go out as they are
 * finished, and the context's tables follow at the end. FillLangCodeMap has to run before
 * ParseDocIndex, which looks its codes up in that map. Writing goes on alongside compiling, so a
 * failure can leave a partial document in the target.
 */
#include "doccompiler.h"

#include "base/byteorder.h"
#include "base/casemap.h"
#include "base/fileio.h"
#include "base/strutil.h"
#include "base/zcompress.h"
#include "documents/sidoccompile.h"
#include "documents/sidocloader.h"
#include "documents/sidocrecords.h"
#include "gui/lang/langpack.h"

#include <errno.h>
#include <string.h>

namespace {

// Answers false so that a caller can set the error and leave in one return. Line and column are
// left alone and so stay at the zeros CompileDocument began with.
bool Fail(sDocCompileError& e, const char* file, const char* message, const char* detail = 0)
{
    e.file.Assign(file);
    e.message.Assign(message);
    e.detail.Assign(detail);
    return false;
}

// Why a file could not be read as text.
const char* UnreadableWhy(cFileIOTarget& file)
{
    const i64 size = file.GetSize();
    if (size > kDocMaxTextFile)
        return "the file is larger than 4 MiB";
    if (size >= 0 && size < 3)
        return "the file holds fewer than 3 bytes";
    return "the file cannot be read";
}

// The language codes as an index writes them, for messages.
void CodeList(_guardchar<char>& out)
{
    _guardchar<char> list;
    list.Assign("");
    for (u32 id = 0; id < kDocLanguageCount; ++id) {
        _guardchar<char> longer;
        const char* code = GetLangCode3(id);
        // Id 1 is held back to come last, after the "and". Codes A, B, C, D for ids 0 to 3 would
        // read "A, C, D and B".
        if (id == 1)
            continue;
        StrFormat(longer, "%s%s%s", list.Get() ? list.Get() : "", id ? ", " : "", code);
        list.Assign(longer.Get());
    }
    StrFormat(out, "%s and %s", list.Get() ? list.Get() : "", GetLangCode3(1));
}

// White space inside an index line; the line feed ends the line.
bool IsLineSpace(char c)
{
    // Leaving out the line feed keeps the skips in ParseDocIndex from running into the next entry;
    // the carriage return counts, so that lines ending in CR LF pass.
    return c == '\t' || c == '\r' || c == ' ';
}

// The folder part of a path, up to and including its last "/"; none
// (null) when it has no "/".
void FolderOf(const char* path, _guardchar<char>& out)
{
    out.Free();
    const char* slash = path ? strrchr(path, '/') : 0;
    if (slash)
        out.AssignN(path, (u64)(slash - path) + 1);
}

bool WriteAll(cFileIOTarget* out, const void* data, u64 n)
{
    const u8* p = (const u8*)data;
    while (n) {
        // WriteExact is handed a 32-bit count, so larger data goes out in pieces of at most 1 GiB:
        // 2.5 GiB takes three calls.
        const u32 piece = n > (1u << 30) ? (1u << 30) : (u32)n;
        if (!out->WriteExact(p, piece))
            return false;
        p += piece;
        n -= piece;
    }
    return true;
}

bool WriteU32(cFileIOTarget* out, u32 v)
{
    u8 b[4];
    StoreLE32(b, v);
    return WriteAll(out, b, 4);
}

// One complete zlib stream of the bytes at the documents' level.
bool Deflate(const u8* data, i64 n, _typebuf<u8>& out)
{
    out.BufFree();
    // Empty data is refused, so callers deal with it themselves: WriteTable writes a bare 0 and
    // CompileDocument leaves the record out.
    if (n <= 0 || (u64)n > 0xFFFFFFFFu)
        return false;
    return ZDeflateWhole(data, (u32)n, kDocDeflateLevel, out);
}

// A table stream: u32 0 when empty, else its size and bytes, deflated or
// as they are.
bool WriteTable(cFileIOTarget* out, cMemIOTarget& table, bool compress)
{
    _typebuf<u8> bytes;
    if (table.GetSize() == 0)
        return WriteU32(out, 0);
    if (!table.GetData(bytes) || (u64)bytes.count > 0xFFFFFFFFu)
        return false;
    if (!compress)
        return WriteU32(out, (u32)bytes.count) && WriteAll(out, bytes.data, (u64)bytes.count);
    _typebuf<u8> packed;
    return Deflate(bytes.data, bytes.count, packed) && WriteU32(out, (u32)packed.count) &&
           WriteAll(out, packed.data, (u64)packed.count);
}

} // namespace

// Reads three bytes first to tell the encoding, then goes on from there without seeking back. That
// is why a file of fewer than 3 bytes is refused, mark or not.
bool ReadSourceText(cFileIOTarget* stream, _guardchar<char>& text)
{
    if (!stream)
        return false;
    const i64 size = stream->GetSize();
    if (size > kDocMaxTextFile || !stream->Seek(0))
        return false;
    text.Free();
    u8 head[3];
    if (size < 3 || !stream->ReadExact(head, 3))
        return false;
    if (head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) {
        _typebuf<char> rest;
        if (size > 3 && (!rest.ResizeByteBuffer(size - 3) || !stream->ReadExact(rest.data, (u32)(size - 3))))
            return false;
        text.AssignN(rest.data ? rest.data : "", (u64)rest.count);
        return text.Get() != 0;
    }
    if (head[0] == 0xFF && head[1] == 0xFE) {
        // An odd byte at the end is dropped. With size 7 there are 2 units: the third head byte
        // begins the first unit, 3 more bytes are read, and the seventh is left.
        const i64 units = (size - 2) / 2;
        _typebuf<wchar16> wide;
        if (units > 0) {
            if (!wide.ResizeByteBuffer(units))
                return false;
            u8* bytes = (u8*)wide.data;
            bytes[0] = head[2];
            if (!stream->ReadExact(bytes + 1, (u32)(units * 2 - 1)))
                return false;
        }
        WideToUtf8(wide.data, units, text);
        return text.Get() != 0;
    }
    _typebuf<char> all;
    if (!all.ResizeByteBuffer(size))
        return false;
    memcpy(all.data, head, 3);
    if (size > 3 && !stream->ReadExact(all.data + 3, (u32)(size - 3)))
        return false;
    text.AssignN(all.data, (u64)all.count);
    return text.Get() != 0;
}

void FillLangCodeMap(tDocLangCodeMap& codes)
{
    codes.Clear();
    for (u32 id = 0; id < kDocLanguageCount; ++id) {
        cPackedKey key(GetLangCode3(id));
        if (codes.Find(key))
            continue;
        if (i32* v = codes.FindOrInsert(key))
            *v = (i32)id;
    }
}

// Works through the text with one pointer, one entry a round. Line and column count from 0, and
// the column counts bytes, not characters. After a failure out still holds the entries read before
// it.
bool ParseDocIndex(tDocLangCodeMap& codes, const char* text, tDocIndex& out, sDocCompileError& error)
{
    out.Clear();
    u32 line = 0;
    const char* p = text ? text : "";
    const char* lineStart = p;
    // Each error points at the first byte of what is wrong on its line.
    auto fail = [&](const char* at, const char* message, const char* detail) {
        error.line = line;
        error.column = (u32)(at - lineStart);
        error.message.Assign(message);
        error.detail.Assign(detail);
        return false;
    };
    for (;;) {
        // This skip crosses line feeds, which is how blank lines are allowed, and it is the one
        // place where line and lineStart move on.
        while (IsSpaceChar(*p)) {
            if (*p == '\n') {
                ++line;
                lineStart = p + 1;
            }
            ++p;
        }
        if (!*p)
            return true;
        // eol bounds the search for the closing quote, so a quote left open cannot swallow the
        // next line.
        const char* eol = strchr(p, '\n');
        if (!eol)
            eol = p + strlen(p);
        const char* code = p;
        while (*p && !IsSpaceChar(*p) && *p != '=')
            ++p;
        _guardchar<char> upper, detail;
        upper.AssignN(code, (u64)(p - code));
        if (!upper.Get())
            return fail(code, kDocErrLangCode, 0);
        for (char* q = upper.Get(); *q; ++q)
            *q = (char)ToUpperChar(*q);
        const i32* id = codes.Find(cPackedKey(upper.Get()));
        if (!id) {
            _guardchar<char> list, shown;
            CodeList(list);
            shown.AssignN(code, (u64)(p - code) > 40 ? 40 : (u64)(p - code));
            if (p == code)
                StrFormat(detail, "the line begins with no language code (the codes are %s, in any case)", list.Get());
            else
                StrFormat(detail, "\"%s\" is no language code (the codes are %s, in any case)", shown.Get(),
                          list.Get());
            return fail(code, kDocErrLangCode, detail.Get());
        }
        while (IsLineSpace(*p))
            ++p;
        if (*p != '=') {
            StrFormat(detail, "after the code %s an \"=\" and the path in double quotes must follow on the line",
                      upper.Get());
            return fail(p, kDocErrNoEquals, detail.Get());
        }
        ++p;
        while (IsLineSpace(*p))
            ++p;
        if (*p != '"') {
            StrFormat(detail, "the path after \"=\" must be in double quotes on the line: %s = \"./page.sidoc\"",
                      upper.Get());
            return fail(p, kDocErrNoOpenQuote, detail.Get());
        }
        // Kept so that a missing closing quote is reported at the opening one, not at the end of
        // the line.
        const char* open = p;
        const char* path = ++p;
        while (p < eol && *p != '"')
            ++p;
        if (p >= eol)
            return fail(open, kDocErrNoCloseQuote, "the path has no closing double quote on its line");
        const char* pathEnd = p++;
        while (p < eol && IsLineSpace(*p))
            ++p;
        if (p < eol)
            return fail(p, kDocErrAfterPath, "nothing may follow the path's closing double quote");
        // Checked before the insertion, since FindOrInsert on a listed language would hand back
        // its slot and the new path would replace the old one.
        if (out.Find(*id)) {
            StrFormat(detail, "%s is listed a second time: each language has one line", upper.Get());
            return fail(code, kDocErrLangTwice, detail.Get());
        }
        _guardchar<char>* slot = out.FindOrInsert(*id);
        if (!slot)
            return fail(code, kDocErrLangTwice, 0);
        slot->AssignN(path, (u64)(pathEnd - path));
        // Stops on the line feed, not after it, so that the skip at the top of the loop counts the
        // line.
        p = eol;
    }
}

bool CompileDocument(tDocLangCodeMap& codes, const char* indexPath, cFileIOTarget* out, sDocCompileError& error,
                     cSiDocInputObserver* inputs)
{
    error.line = error.column = 0;
    error.file.Free();
    error.message.Free();
    error.detail.Free();
    if (!out)
        return Fail(error, 0, kDocErrBadTarget);
    _guardchar<char> text;
    {
        cFileIO index;
        if (!indexPath || !index.Open(indexPath, kFileRead))
            return Fail(error, indexPath, kDocErrOpenIndex, indexPath ? strerror(errno) : 0);
        if (inputs)
            inputs->OnSiDocInput(kSiDocInputIndex, -1, indexPath);
        if (!ReadSourceText(&index, text))
            return Fail(error, indexPath, kDocErrReadIndex, UnreadableWhy(index));
    }
    FillLangCodeMap(codes);
    tDocIndex entries(kDocIndexDepthBudget);
    if (!ParseDocIndex(codes, text.Get(), entries, error)) {
        error.file.Assign(indexPath);
        return false;
    }
    // An index named without a folder lies in the working folder.
    _guardchar<char> indexFolder;
    FolderOf(indexPath, indexFolder);
    if (!indexFolder.Get())
        indexFolder.Assign("./");
    // The magic is written only once the index has been read and parsed, so faults there leave the
    // target untouched.
    if (out->Write(kSiDocMagic, kSiDocMagicSize) == 0)
        return Fail(error, 0, kDocErrWriteTarget);
    // A failed write does not end the loop: the remaining pages are still compiled, and a fault in
    // one of them is reported ahead of the write error.
    bool written = true;

    sSiDocCompileContext ctx;
    ctx.inputs = inputs;
    for (tDocIndex::Node* n = entries.First(); n; n = tDocIndex::Next(n)) {
        const char* path = n->value.Get();
        // An empty pair of quotes in the index leaves that language out without an error.
        if (!path || !*path)
            continue;
        _guardchar<char> source;
        // Just the "./" form is tied to the index's folder: with index "help/index.txt",
        // "./en/a.sidoc" becomes "help/en/a.sidoc". Other paths, "../" included, are used as they
        // stand.
        if (path[0] == '.' && path[1] == '/') {
            const u64 a = strlen(indexFolder.Get()), b = strlen(path + 2);
            char* joined = GuardAllocUnits<char>(a + b + 1);
            if (!joined)
                return Fail(error, indexPath, kDocErrOpenSource);
            memcpy(joined, indexFolder.Get(), (size_t)a);
            memcpy(joined + a, path + 2, (size_t)b);
            source.Adopt(joined);
        } else {
            source.Assign(path);
        }
        cFileIO file;
        if (!file.Open(source.Get(), kFileRead)) {
            _guardchar<char> detail;
            // Saved at once, before the calls below can change errno.
            const int err = errno;
            StrFormat(detail, "the %s page named in %s: %s", GetLangCode3((u32)n->key), indexPath, strerror(err));
            return Fail(error, source.Get(), kDocErrOpenSource, detail.Get());
        }
        if (inputs)
            inputs->OnSiDocInput(kSiDocInputSource, n->key, source.Get());
        _guardchar<char> markup;
        if (!ReadSourceText(&file, markup))
            return Fail(error, source.Get(), kDocErrReadSource, UnreadableWhy(file));
        // Both must be set before SiDocCompile runs. The folder is the page's own, not the
        // index's, and is null when the page's path has no "/".
        FolderOf(source.Get(), ctx.currentFolder);
        ctx.currentLanguage = n->key;
        const bool compiled = SiDocCompile(&ctx, markup.Get());
        sSiDocCompiledBody* body = ctx.documents.Find(n->key);
        // A failure with neither a message nor a body for this language passes on to the test
        // below, which reports it as a missing language context.
        if (!compiled && (ctx.errorMessage.Get() || body)) {
            error.line = ctx.errorLine;
            error.column = ctx.errorColumn;
            error.message.Assign(ctx.errorMessage.Get() ? ctx.errorMessage.Get() : "");
            error.detail.Assign(ctx.errorDetail.Get());
            error.file.Assign(source.Get());
            return false;
        }
        if (!body)
            return Fail(error, source.Get(), kDocErrNoLangContext);
        if (body->byteCount) {
            _typebuf<u8> bytes, packed;
            if (!body->stream.GetData(bytes) || !Deflate(bytes.data, bytes.count, packed))
                return Fail(error, 0, kDocErrWriteTarget);
            const u8 language = (u8)n->key;
            written = written && WriteAll(out, &language, 1) && WriteU32(out, (u32)packed.count) &&
                      WriteAll(out, packed.data, (u64)packed.count);
        }
        file.Close();
    }
    // The end mark stands where the next record's language byte would be. The three tables carry
    // no names, so their order is what tells them apart.
    const u8 end = kSiDocRecEnd;
    written = written && WriteAll(out, &end, 1) && WriteTable(out, ctx.fontTable, true) &&
              WriteTable(out, ctx.linkTable, true) && WriteTable(out, ctx.pictureTable, false);
    // Every write is checked: a document cut short is not reported as done.
    if (!written)
        return Fail(error, 0, kDocErrWriteTarget);
    return true;
}
