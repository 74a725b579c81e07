// The help-document compiler: an index file lists, one line per language,
// a three-letter language code, "=" and the markup source's path in double
// quotes ("./" relative to the index's folder); CompileDocument compiles
// every source into one compile context and writes the "VRKHDOCF" help
// document to a stream.
#ifndef KV_DOCUMENTS_DOCCOMPILER_H
#define KV_DOCUMENTS_DOCCOMPILER_H

#include "base/avltree.h"
#include "base/fileiotarget.h"
#include "documents/sidoccompile.h"

// Upper-case three-letter code -> language id.
struct DocLangCodeTag : sAvlTag<i32> {};
typedef _avltree<cPackedKey, DocLangCodeTag> tDocLangCodeMap;
// Language id -> source path.
struct DocIndexTag : sAvlTag<_guardchar<char>> {};
typedef _avltree<i32, DocIndexTag> tDocIndex;

enum : i64 {
    // Largest index or source file read as text.
    kDocMaxTextFile = 4194304,
};

enum : u32 {
    kDocIndexDepthBudget = 512,
    kDocLanguageCount = 13,
    kDocDeflateLevel = 5,
};

struct sDocCompileError {
    u32 line;
    u32 column;
    _guardchar<char> file;
    _guardchar<char> message;
    // What the message is about, in words for the document's writer (the
    // tag, the attribute, the face, the path, the language code, or why a
    // file cannot be read); empty when the message says it all.
    _guardchar<char> detail;
};

// inputs, when given, is told of the index, every source and every
// picture as each is opened.
bool CompileDocument(tDocLangCodeMap& codes, const char* indexPath, cFileIOTarget* out, sDocCompileError& error,
                     cSiDocInputObserver* inputs = 0);
// The file's text as UTF-8 (a UTF-8 or UTF-16LE mark is allowed).
bool ReadSourceText(cFileIOTarget* stream, _guardchar<char>& text);
void FillLangCodeMap(tDocLangCodeMap& codes);
// On failure the error's line, column (at the first byte of the fault),
// message and detail are set.
bool ParseDocIndex(tDocLangCodeMap& codes, const char* text, tDocIndex& out, sDocCompileError& error);

// The compiler's own messages.
#define kDocErrBadTarget "bad target"
#define kDocErrOpenIndex "Unable to open index"
#define kDocErrReadIndex "Unable to read idex"
#define kDocErrLangCode "invalid lang code"
#define kDocErrNoEquals "expected EQ sign after lang code"
#define kDocErrNoOpenQuote "expected openning QUOTE sign after EQ"
#define kDocErrNoCloseQuote "expected openning QUOTE sign after end of path"
#define kDocErrAfterPath "not expected anything after file path"
#define kDocErrLangTwice "lang already defined"
#define kDocErrWriteTarget "Unable to write target"
#define kDocErrRelative "Path is specified as relative with no current folder"
#define kDocErrOpenSource "Unable to open source file"
#define kDocErrReadSource "Unable to read source as text file"
#define kDocErrNoLangContext "No lang ctx(?)"

#endif
