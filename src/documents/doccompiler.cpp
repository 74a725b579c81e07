#include "doccompiler.h"

#include "base/byteorder.h"
#include "base/casemap.h"
#include "base/fileio.h"
#include "base/zcompress.h"
#include "documents/sidoccompile.h"
#include "documents/sidocloader.h"
#include "documents/sidocrecords.h"
#include "gui/lang/langpack.h"

#include <string.h>

namespace {

bool Fail(sDocCompileError& e, const char* file, const char* message)
{
    e.file.Assign(file);
    e.message.Assign(message);
    return false;
}

// White space inside an index line; the line feed ends the line.
bool IsLineSpace(char c) { return c == '\t' || c == '\r' || c == ' '; }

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

bool ParseDocIndex(tDocLangCodeMap& codes, const char* text, tDocIndex& out, sDocCompileError& error)
{
    out.Clear();
    u32 line = 0;
    const char* p = text ? text : "";
    auto fail = [&](const char* message) {
        error.line = line;
        error.message.Assign(message);
        return false;
    };
    for (;;) {
        while (IsSpaceChar(*p)) {
            if (*p == '\n')
                ++line;
            ++p;
        }
        if (!*p)
            return true;
        const char* eol = strchr(p, '\n');
        if (!eol)
            eol = p + strlen(p);
        const char* code = p;
        while (*p && !IsSpaceChar(*p) && *p != '=')
            ++p;
        _guardchar<char> upper;
        upper.AssignN(code, (u64)(p - code));
        if (!upper.Get())
            return fail(kDocErrLangCode);
        for (char* q = upper.Get(); *q; ++q)
            *q = (char)ToUpperChar(*q);
        const i32* id = codes.Find(cPackedKey(upper.Get()));
        if (!id)
            return fail(kDocErrLangCode);
        while (IsLineSpace(*p))
            ++p;
        if (*p != '=')
            return fail(kDocErrNoEquals);
        ++p;
        while (IsLineSpace(*p))
            ++p;
        if (*p != '"')
            return fail(kDocErrNoOpenQuote);
        const char* path = ++p;
        while (p < eol && *p != '"')
            ++p;
        if (p >= eol)
            return fail(kDocErrNoCloseQuote);
        const char* pathEnd = p++;
        while (p < eol && IsLineSpace(*p))
            ++p;
        if (p < eol)
            return fail(kDocErrAfterPath);
        if (out.Find(*id))
            return fail(kDocErrLangTwice);
        _guardchar<char>* slot = out.FindOrInsert(*id);
        if (!slot)
            return fail(kDocErrLangTwice);
        slot->AssignN(path, (u64)(pathEnd - path));
        p = eol;
    }
}

bool CompileDocument(tDocLangCodeMap& codes, const char* indexPath, cFileIOTarget* out, sDocCompileError& error,
                     cSiDocInputObserver* inputs)
{
    error.line = error.column = 0;
    error.file.Free();
    error.message.Free();
    if (!out)
        return Fail(error, 0, kDocErrBadTarget);
    _guardchar<char> text;
    {
        cFileIO index;
        if (!indexPath || !index.Open(indexPath, kFileRead))
            return Fail(error, indexPath, kDocErrOpenIndex);
        if (inputs)
            inputs->OnSiDocInput(kSiDocInputIndex, -1, indexPath);
        if (!ReadSourceText(&index, text))
            return Fail(error, indexPath, kDocErrReadIndex);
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
    if (out->Write(kSiDocMagic, kSiDocMagicSize) == 0)
        return Fail(error, 0, kDocErrWriteTarget);
    bool written = true;

    sSiDocCompileContext ctx;
    ctx.inputs = inputs;
    for (tDocIndex::Node* n = entries.First(); n; n = tDocIndex::Next(n)) {
        const char* path = n->value.Get();
        if (!path || !*path)
            continue;
        _guardchar<char> source;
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
        if (!file.Open(source.Get(), kFileRead))
            return Fail(error, source.Get(), kDocErrOpenSource);
        if (inputs)
            inputs->OnSiDocInput(kSiDocInputSource, n->key, source.Get());
        _guardchar<char> markup;
        if (!ReadSourceText(&file, markup))
            return Fail(error, source.Get(), kDocErrReadSource);
        FolderOf(source.Get(), ctx.currentFolder);
        ctx.currentLanguage = n->key;
        const bool compiled = SiDocCompile(&ctx, markup.Get());
        sSiDocCompiledBody* body = ctx.documents.Find(n->key);
        if (!compiled && (ctx.errorMessage.Get() || body)) {
            error.line = ctx.errorLine;
            error.column = ctx.errorColumn;
            error.message.Assign(ctx.errorMessage.Get() ? ctx.errorMessage.Get() : "");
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
    const u8 end = kSiDocRecEnd;
    written = written && WriteAll(out, &end, 1) && WriteTable(out, ctx.fontTable, true) &&
              WriteTable(out, ctx.linkTable, true) && WriteTable(out, ctx.pictureTable, false);
    // Every write is checked: a document cut short is not reported as done.
    if (!written)
        return Fail(error, 0, kDocErrWriteTarget);
    return true;
}
