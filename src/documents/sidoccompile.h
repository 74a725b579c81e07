// The markup compiler: the text of one document in one language, words
// and the tags "text", "link", "img", "br", "lt", "b" and "i" with
// key=value properties, becomes the compiled body records of that
// language in a sSiDocCompileContext, which also collects the fonts, link
// references and picture files the bodies name (each stored once for all
// the languages of the help document).
#ifndef KV_DOCUMENTS_SIDOCCOMPILE_H
#define KV_DOCUMENTS_SIDOCCOMPILE_H

#include "base/avltree.h"
#include "base/memiotarget.h"

enum : u32 {
    kSiDocCompileDepthBudget = 512,
    kSiDocBodyPageSize = 65536,
};

// Tag numbers.
enum : u32 {
    kSiDocTagNone = 0,
    kSiDocTagText = 1,
    kSiDocTagLink = 2,
    kSiDocTagImg = 3,
    kSiDocTagBr = 4,
    kSiDocTagLt = 5,
    kSiDocTagB = 6,
    kSiDocTagI = 7,
};

// Colour of link words (0x00BBGGRR).
enum : u32 { kSiDocLinkColour = 0x00FF0000 };

struct sSiDocCompiledBody {
    u64 byteCount;
    cMemIOTarget stream;
    sSiDocCompiledBody() : byteCount(0), stream(kSiDocBodyPageSize) {}
};

struct sSiDocTableEntry {
    u64 offset;
    u32 index;
};

// What a file the compilers read is to the document being built.
enum eSiDocInput {
    kSiDocInputIndex = 0,   // the index file that lists the sources
    kSiDocInputSource = 1,  // the markup source of one language
    kSiDocInputPicture = 2, // a picture a source shows
};

// Told of every file the compilers open for reading, so that a caller can
// keep what it writes apart from them. language is -1 for the index.
class cSiDocInputObserver {
public:
    virtual ~cSiDocInputObserver() {}
    virtual void OnSiDocInput(eSiDocInput kind, i32 language, const char* path) = 0;
};

struct sSiDocCompileContext {
    struct BodyTag : sAvlTag<sSiDocCompiledBody> {};
    struct EntryTag : sAvlTag<sSiDocTableEntry> {};
    typedef _avltree<i32, BodyTag> tBodies;
    typedef _avltree<cPackedKey, EntryTag> tEntryMap;
    typedef _avltree<u64, EntryTag> tFontMap;

    tBodies documents;
    u64 pictureTableSize;
    cMemIOTarget pictureTable;
    u64 linkTableSize;
    cMemIOTarget linkTable;
    u64 fontTableSize;
    cMemIOTarget fontTable;
    tEntryMap pictureMap;
    tFontMap fontMap;
    tEntryMap linkMap;
    u32 linkCount;
    u32 pictureCount;
    u32 errorLine;
    u32 errorColumn;
    _guardchar<char> errorMessage;
    // What the message is about, in words for the document's writer: the
    // tag, the expected closing tag, the attribute, the face or the path.
    _guardchar<char> errorDetail;
    _guardchar<char> currentFolder;
    i32 currentLanguage;
    // Records written into all the bodies, against the loader's bound.
    u32 boxCount;
    // Decoded pixels the recognised pictures will take.
    i64 pixelCount;
    // Told of each picture file opened; may be null.
    cSiDocInputObserver* inputs;

    sSiDocCompileContext();
    sSiDocCompileContext(const sSiDocCompileContext&) = delete;
    sSiDocCompileContext& operator=(const sSiDocCompileContext&) = delete;
};

struct sSiDocTextState {
    u32 face;
    u32 height;
    u32 width;
    u8 italic;
    u8 underline;
    u8 bold;
    u32 link; // 0xFFFFFFFF outside links
};

struct sSiDocToken {
    const char* start;
    u64 length;
    bool tag;
    // Where the token begins, counted from 0.
    u32 line;
    u32 column;
    // White space came before the token.
    bool spaced;
};

struct sSiDocCursor {
    const char* text;
    u32 line;
    u32 column;
    sSiDocCompiledBody* body;
    sSiDocCompileContext* context;
    // Scopes open around the current one.
    u32 depth;
    // The opening tag of the scope that SiDocParseContent is about to
    // parse, set by the caller: the place and name its errors give.
    const sSiDocToken* opening;
    // The tag being handled and where in it the font text being
    // read begins, for the place of a font error; null when unknown.
    const sSiDocToken* tag;
    const char* fontSpec;
    // The last box written is a word that a word right after it, with no
    // white space between (only b, i or link tags), joins.
    bool joinable;
};

// Keys are lower-cased.
struct SiDocPropTag : sAvlTag<_guardchar<char>> {};
typedef _avltree<cPackedKey, SiDocPropTag> tSiDocProps;
// Where each property's value begins: a byte offset into the property text.
struct SiDocPropPlaceTag : sAvlTag<u64> {};
typedef _avltree<cPackedKey, SiDocPropPlaceTag> tSiDocPropPlaces;
// Why a property list does not parse: the byte offset into the property
// text where the fault begins, and the fault.
enum eSiDocPropsFault {
    kSiDocPropsNoEquals,   // a key without "=" and a value
    kSiDocPropsNoValue,    // an "=" with nothing after it
    kSiDocPropsOpenQuote,  // a quoted value without its closing quote
    kSiDocPropsStrayClose, // a ">" before the end of the tag
};
struct sSiDocPropsFailure {
    u64 offset;
    eSiDocPropsFault fault;
};

bool SiDocCompile(sSiDocCompileContext* context, const char* source);
bool SiDocNextToken(sSiDocCursor& cursor, sSiDocToken& token);
// name points after "<" or "</" into a tag token that ends with ">";
// answers where the properties begin (the ">" for a tag without any), or
// null when the name is no tag.
const char* SiDocTagId(const char* name, const char* tokenEnd, u32& tag);
// text runs up to and including the tag's closing ">". places and failure
// may be null.
bool SiDocParseProps(const char* text, u64 length, tSiDocProps& props, tSiDocPropPlaces* places = 0,
                     sSiDocPropsFailure* failure = 0);
// The font index, or -1 after recording an error.
i32 SiDocParseFontSpec(sSiDocCursor& cursor, const char* spec, sSiDocTextState& state);
// The font index a word in this state needs, 0xFFFF for its container's
// font, or -1 after recording an error.
i32 SiDocStyleFont(const sSiDocTextState& state, sSiDocCursor& cursor);
bool SiDocParseContent(const sSiDocTextState& state, sSiDocCursor& cursor, u32 scopeTag, u32 colour);

// The error messages of the compiler.
#define kSiDocErrUnexpectedEnd "unexpected termination"
#define kSiDocErrOpenAtEnd "termination on opened tag"
#define kSiDocErrBadClose "tag is not properly closed"
#define kSiDocErrInvalidClose "invalid tag closed"
#define kSiDocErrMismatch "close tag mismatch"
#define kSiDocErrInvalidOpen "invalid tag opened"
#define kSiDocErrBadProps "bad tag props"
#define kSiDocErrLeftMargin "bad left margin"
#define kSiDocErrRightMargin "bad right margin"
#define kSiDocErrTopMargin "bad top margin"
#define kSiDocErrBottomMargin "bad bottom margin"
#define kSiDocErrWidth "bad width"
#define kSiDocErrHeight "bad height"
#define kSiDocErrBreak "bad break"
#define kSiDocErrFgColour "bad FG color"
#define kSiDocErrBgColour "bad BG color"
#define kSiDocErrAlign "bad align"
#define kSiDocErrNoSrc "no src prop"
#define kSiDocErrOpenImg "unable to open IMG"
#define kSiDocErrRecognizeImg "unable to recognize IMG"
#define kSiDocErrLoadImg "unable to load IMG"
#define kSiDocErrReadImg "unable to read IMG"
#define kSiDocErrFaceName "bad font face name"
#define kSiDocErrFaceDef "bad font face definition"
#define kSiDocErrHeightDef "bad font height def"
#define kSiDocErrFontHeight "bad font height"
#define kSiDocErrFontDef "bad font definition"
#define kSiDocErrWidthDef "bad font width def"
#define kSiDocErrFontWidth "bad font width"
#define kSiDocErrWidthDefinition "bad font width definition"
#define kSiDocErrFont "bad font"
// What a document the loader would refuse is refused with.
#define kSiDocErrDepth "tags nested too deep"
#define kSiDocErrWordLength "word too long"
#define kSiDocErrTooLarge "document too large"

#endif
