// cSiDocLoader: reads a "VRKHDOCF" help document, the same document in
// several languages, into one box tree per language, and keeps the font,
// link and picture tables that the boxes borrow. Layout of the blob
// (little-endian):
//   "VRKHDOCF"
//   per language: u8 id (0..254), u32 N (>= 1), N bytes: a zlib stream of
//                 the body records
//   255
//   u32 F, F bytes: the font table as a zlib stream (8-byte entries:
//                   u16 face, width, height, style bits bold 0, italic 1,
//                   underline 2)
//   u32 L, L bytes: the link table as a zlib stream (u16 length, text)
//   u32 P, P bytes: the picture table, raw (u32 size, a picture file; an
//                   entry of size 0 takes no index)
// The loader is the boxes' font provider: it makes the font object of a
// font-table entry through the user-interface fonts.
#ifndef KV_DOCUMENTS_SIDOCLOADER_H
#define KV_DOCUMENTS_SIDOCLOADER_H

#include "base/avltree.h"
#include "base/refusal.h"
#include "documents/sidocbox.h"

#define kSiDocMagic "VRKHDOCF"
enum : i64 {
    kSiDocMagicSize = 8,
    // A blob of this size or less cannot hold a language.
    kSiDocMinBlobSize = 13,
};

enum : u32 {
    kSiDocLoaderDepthBudget = 512,
    // Language ids a blob can carry; 255 ends the bodies.
    kSiDocMaxLanguage = 254,
};

// Faces of the font table: 0 the interface family, 1 the fixed-pitch
// family, then named families; 7 and above name none.
enum : u32 {
    kSiDocFaceDefault = 0,
    kSiDocFaceFixed = 1,
    kSiDocFaceCount = 7,
};

// The family of a face number, or null.
const char* SiDocFaceFamily(u32 face);

struct sSiDocFontEntry {
    u32 face;
    u32 width;
    u32 height;
    u8 bold;
    u8 underline;
    u8 italic;
};

// A read position in a body: the next byte and the bytes left.
struct sSiDocReadCursor {
    const u8* next;
    i64 left;
};

// Why the loader refused a document (GetRefusal).
enum : i32 {
    kSiDocRefusedCannotRead = 1,
    kSiDocRefusedTooSmall,
    kSiDocRefusedBadMagic,
    kSiDocRefusedCutLanguages,
    kSiDocRefusedEmptyBody,
    kSiDocRefusedBodyPastEnd,
    kSiDocRefusedLanguageTwice,
    kSiDocRefusedNoLanguage,
    kSiDocRefusedCutTables,
    kSiDocRefusedTablePastEnd,
    kSiDocRefusedTableTooLarge,
    kSiDocRefusedBadFontTable,
    kSiDocRefusedBadLinkTable,
    kSiDocRefusedBadPictureTable,
    kSiDocRefusedBadPicture,
    kSiDocRefusedPictureTooLarge,
    kSiDocRefusedBodyTooLarge,
    kSiDocRefusedBodyNothing,
    kSiDocRefusedBadRecord,
    kSiDocRefusedTooManyBoxes,
    kSiDocRefusedTooDeep,
    kSiDocRefusedMissingEntry,
    kSiDocRefusedNoMemory,
};

class cSiDocLoader : public cSiDocFontProvider {
public:
    struct PictureTag : sAvlTag<cPicture> {};
    struct LinkTag : sAvlTag<_guardchar<char>> {};
    struct FontTag : sAvlTag<sSiDocFontEntry> {};
    struct DocumentTag : sAvlTag<cSiDocContainer> {};
    typedef _avltree<i32, PictureTag> tPictureTable;
    typedef _avltree<i32, LinkTag> tLinkTable;
    typedef _avltree<i32, FontTag> tFontTable;
    typedef _avltree<i32, DocumentTag> tDocumentMap;

    tPictureTable pictureTable;
    tLinkTable linkTable;
    tFontTable fontTable;
    tDocumentMap documents;
    // What the blob being read has taken so far, against the bounds.
    u32 boxCount;
    i64 pixelCount;

    cSiDocLoader();
    ~cSiDocLoader() override;
    cSiDocLoader(const cSiDocLoader&) = delete;
    cSiDocLoader& operator=(const cSiDocLoader&) = delete;

    // True when the whole blob was read and every language's tree built.
    // A failed load keeps what it built until the next Load or Clear.
    bool Load(const void* blob, i64 size);
    // The root container of a language's document, or null.
    cSiDocContainer* FindDocument(i32 language);
    void Clear();
    cFontObject* GetFont(i32 index) override;
    bool LoadFile(const char* path);
    // Why the last Load refused its blob (code 0 when it did not); the
    // table and body readers record theirs there too.
    const sRefusal& GetRefusal() const { return refusal; }

    bool ReadFontTable(const u8* bytes, i64 size);
    bool ReadLinkTable(const u8* bytes, i64 size);
    bool ReadPictureTable(const u8* bytes, i64 size);
    // Reads records into parent up to the end mark of its list, which it
    // consumes. Boxes made before a failure stay in the tree.
    bool ParseBody(cSiDocContainer* parent, sSiDocReadCursor& cursor);

private:
    sRefusal refusal;

    bool ParseList(cSiDocContainer* parent, sSiDocReadCursor& cursor, u32 depth);
    bool SplitAtCjkBreaks(cSiDocContainer* parent, cSiDocText* word, u8 type);
};

// Inflates one zlib stream into out, never past limit bytes of output.
// Answers whether the stream ended; out holds what was produced (also
// after damage). tooLarge reports a stream that would pass the limit.
bool SiDocInflate(const u8* input, i64 length, i64 limit, _typebuf<u8>& out, bool& tooLarge);

#endif
