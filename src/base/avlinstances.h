// The shared instances of _avltree whose values are plain numbers and
// records, owned texts, text pairs, owned byte blocks or nested trees.
//
// Each tag is named after what its tree holds and gives the value type and
// policy of that one use, for example _avltree<u64, sAvlAnchorTag> (a
// child's address -> its anchor). An instance whose value is a class built
// elsewhere declares its own tag beside that class, for example
//     struct sPictureTag : sAvlTag<cPicture*> {};
// used as _avltree<i32, sPictureTag>.
#ifndef KV_BASE_AVLINSTANCES_H
#define KV_BASE_AVLINSTANCES_H

#include "avltree.h"
#include "buffers"

// ---- Value records ------------------------------------------------------

// An entry of the item maps (popup menus, combo boxes, folder listings).
// The second text is the hint of a menu row; it is freed first.
struct sAvlItem {
    _guardchar<char> text;
    _guardchar<char> hint;
    u64 data;
    i32 value1; // -1 until set
    i32 value2; // -1 until set
    u64 extra;
};

// A line of word-wrapped text and its measure.
struct sAvlTextLine {
    _guardchar<char> text;
    u32 measure;
};

struct sAvlWideLine {
    _guardchar<wchar16> text;
    u32 measure;
};

// A rectangle in signed 32-bit units, right and bottom inclusive.
struct sAvlRect {
    i32 left;
    i32 top;
    i32 right;
    i32 bottom;
};

// A child's anchor as passed when it was added (negative: counted back
// from the parent's client size).
struct sAvlAnchor {
    i32 x;
    i32 y;
    i32 width;
    i32 height;
};

// An active zone of a picture element: rectangle, owned hint, code.
struct sAvlZone {
    i32 left;
    i32 top;
    i32 right;
    i32 bottom;
    _guardchar<char> hint;
    i32 code;
};

// A run of character codes of a built-in font: glyph number of its first
// code and the number of codes.
struct sAvlCodeRun {
    u16 glyph;
    u16 count;
};

// Two flag bytes of a scrollable sub-area; the first starts at 1.
struct sAvlSubArea {
    u8 first;
    u8 second;
};

// A row of the list view's layout: row id and height.
struct sAvlRowSpan {
    u32 row;
    u32 height;
};

// An entry of the install context's file map.
struct sAvlFileEntry {
    _guardchar<char> text;
    u8 digest[32]; // SHA-256
    u8 extra[8];
};

// The image record of the DICOM readers: every field 0 until its data
// element is read.
struct sAvlDicomImage {
    u32 pixelOffset;
    u32 pixelLength;
    u32 samplesPerPixel;
    u32 planarConfiguration;
    u32 bitsAllocated;
    u32 bitsStored;
    u32 pixelRepresentation;
    u32 columns;
    u32 rows;
};

// Black and white level (0: 2^bits - 1) and colour matrix, row by row, of
// a camera model.
struct sAvlCameraColour {
    u16 black;
    u16 white;
    double matrix[9];
};

// Sensor margins of a camera model in pixels.
struct sAvlCameraMargins {
    u32 left;
    u32 right;
    u32 top;
    u32 bottom;
};

// Four 32-bit fields of an image section.
struct sAvlSection {
    u32 dataOffset;
    u32 dataSize;
    u32 field1;
    u32 field2;
};

// Where an image-resource block's data lies and how long it is.
struct sAvlResourceBlock {
    const u8* data;
    u64 size;
};

// ---- Tags ---------------------------------------------------------------

// Page map of the memory-backed stream: page index -> owned page.
struct sAvlPageTag : sAvlTag<_typebuf<u8>> {};

// Packed key -> pointer (not owned).
struct sAvlPointerTag : sAvlTag<void*> {};

// Image-resource blocks by the word after their signature.
struct sAvlResourceBlockTag : sAvlTag<sAvlResourceBlock> {};

// Set of 64-bit volume ids (one value byte).
struct sAvlVolumeSetTag : sAvlTag<u8> {};

// Canonical composition: base unit * 65536 + mark -> composed unit.
struct sAvlComposeTag : sAvlTag<u16> {};

// A set of ids (one value byte, never written).
struct sAvlIdSetTag : sAvlTag<u8> {};

// Entity and glyph names -> code.
struct sAvlNameCodeTag : sAvlTag<u32> {};

// Sensor margins by camera model.
struct sAvlCameraMarginsTag : sAvlTag<sAvlCameraMargins> {};

// UTF-16 unit -> unit (case maps); character code -> glyph index.
struct sAvlUnitMapTag : sAvlTag<u16> {};

// Item maps: id -> item.
struct sAvlItemTag : sAvlTag<sAvlItem> {
    static void Init(sAvlItem& v)
    {
        v.value1 = -1;
        v.value2 = -1;
    }
};

// Text maps: packed key -> owned text.
struct sAvlTextMapTag : sAvlTag<_guardchar<char>> {};

// Word-wrapped lines: line number -> text and measure.
struct sAvlTextLineTag : sAvlTag<sAvlTextLine> {};

// Per-language text maps: language id -> a nested text map. The key is
// the language id (KeyType) although the instance is declared with
// cPackedKey.
struct sAvlLanguageTextsTag : sAvlTag<_avltree<cPackedKey, sAvlTextMapTag>> {
    typedef i32 KeyType;
};

// Scan-conversion crossings: grid point -> crossing count.
struct sAvlCrossingTag : sAvlTag<i32> {};

// Pixel code -> colour.
struct sAvlColourMapTag : sAvlTag<u32> {};

// Glyph code -> slot of the glyph bitmap cache.
struct sAvlGlyphSlotTag : sAvlTag<i64> {};

// Path -> sequence number.
struct sAvlPathSeqTag : sAvlTag<i32> {};

// Runs of character codes of a built-in font by first code.
struct sAvlCodeRunTag : sAvlTag<sAvlCodeRun> {};

// Word-wrapped lines of 16-bit text: line number -> text and measure.
struct sAvlWideLineTag : sAvlTag<sAvlWideLine> {};

// Child map and set of live elements: element's address -> tab index.
struct sAvlElementIndexTag : sAvlTag<u32> {};

// Anchor map: child's address -> anchor.
struct sAvlAnchorTag : sAvlTag<sAvlAnchor> {};

// Id -> signed image index (negative: none), or a row's top.
struct sAvlIdIndexTag : sAvlTag<i32> {};

// Address of a row -> display position.
struct sAvlRowPositionTag : sAvlTag<u32> {};

// Zones of a picture element.
struct sAvlRectTag : sAvlTag<sAvlRect> {};

// Active zones of a picture element.
struct sAvlZoneTag : sAvlTag<sAvlZone> {};

// Sub-areas of a scrollable element.
struct sAvlSubAreaTag : sAvlTag<sAvlSubArea> {
    static void Init(sAvlSubArea& v) { v.first = 1; }
};

// Id -> owned text.
struct sAvlIdTextTag : sAvlTag<_guardchar<char>> {};

// Image sections by width x height.
struct sAvlSectionTag : sAvlTag<sAvlSection> {};

// Path segments: index -> {segment text, path up to it}.
struct sAvlPathSegmentTag : sAvlTag<sStrPair> {};

// The list view's layout: top of a row -> row id and height.
struct sAvlRowSpanTag : sAvlTag<sAvlRowSpan> {};

// The install context's file map.
struct sAvlFileEntryTag : sAvlTag<sAvlFileEntry> {};

// Image records of the DICOM readers.
struct sAvlDicomImageTag : sAvlTag<sAvlDicomImage> {};

// Colour data of camera models.
struct sAvlCameraColourTag : sAvlTag<sAvlCameraColour> {};

#endif
