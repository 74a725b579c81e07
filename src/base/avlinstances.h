// The shared instances of _avltree whose values are plain numbers and
// records, owned texts, text pairs, owned byte blocks or nested trees.
//
// The tag names are shared across key kinds (the same name may label an
// int map and a packed-key map with different values), so each tag here
// holds one policy per key kind in its member template For<Key>. An
// instance whose value is a class built elsewhere adds its own policy
// beside that class, for example
//     template <> struct N48b::For<i32> : sAvlTag<cPicture*> {};
// and is then used as _avltree<i32, N48b>. A tag of one of these names
// declared elsewhere for a map of its own must stay inside a class or an
// unnamed namespace.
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
struct N56 {
    template <class K> struct For;
};
template <> struct N56::For<i64> : sAvlTag<_typebuf<u8> > {};
// Packed key -> pointer (not owned).
template <> struct N56::For<cPackedKey> : sAvlTag<void*> {};
// Image-resource blocks by the word after their signature.
template <> struct N56::For<u32> : sAvlTag<sAvlResourceBlock> {};

// Set of 64-bit volume ids (one value byte).
struct N40d {
    template <class K> struct For;
};
template <> struct N40d::For<u64> : sAvlTag<u8> {};

struct N32 {
    template <class K> struct For;
};
// Canonical composition: base unit * 65536 + mark -> composed unit.
template <> struct N32::For<u32> : sAvlTag<u16> {};
// A set of ids (one value byte, never written).
template <> struct N32::For<i32> : sAvlTag<u8> {};

struct N48b {
    template <class K> struct For;
};
// Entity and glyph names -> code.
template <> struct N48b::For<cPackedKey> : sAvlTag<u32> {};
template <> struct N48b::For<u32> : sAvlTag<sAvlCameraMargins> {};

// UTF-16 unit -> unit (case maps); character code -> glyph index.
struct N32a {
    template <class K> struct For;
};
template <> struct N32a::For<u16> : sAvlTag<u16> {};

// Item maps: id -> item.
struct N96 {
    template <class K> struct For;
};
template <> struct N96::For<i32> : sAvlTag<sAvlItem> {
    static void Init(sAvlItem& v)
    {
        v.value1 = -1;
        v.value2 = -1;
    }
};

struct N64a {
    template <class K> struct For;
};
// Text maps: packed key -> owned text.
template <> struct N64a::For<cPackedKey> : sAvlTag<_guardchar<char> > {};
template <> struct N64a::For<i32> : sAvlTag<sAvlTextLine> {};

// Per-language text maps: language id -> a nested text map. The key is
// the language id although the instance is named with key32.
struct C2 {
    template <class K> struct For;
};
template <> struct C2::For<cPackedKey> : sAvlTag<_avltree<cPackedKey, N64a> > {
    typedef i32 KeyType;
};

struct N40 {
    template <class K> struct For;
};
// Scan-conversion crossings: grid point -> crossing count.
template <> struct N40::For<sKeyI32x2> : sAvlTag<i32> {};
// Pixel code -> colour.
template <> struct N40::For<u32> : sAvlTag<u32> {};

struct N48a {
    template <class K> struct For;
};
// Glyph code -> slot of the glyph bitmap cache.
template <> struct N48a::For<u16> : sAvlTag<i64> {};
// Path -> sequence number.
template <> struct N48a::For<cPackedKey> : sAvlTag<i32> {};

struct N32b {
    template <class K> struct For;
};
template <> struct N32b::For<u16> : sAvlTag<sAvlCodeRun> {};

struct N64b {
    template <class K> struct For;
};
template <> struct N64b::For<i32> : sAvlTag<sAvlWideLine> {};

// Child map and set of live elements: address -> tab index.
struct N40a {
    template <class K> struct For;
};
template <> struct N40a::For<u64> : sAvlTag<u32> {};

// Anchor map: child's address -> anchor.
struct N56a {
    template <class K> struct For;
};
template <> struct N56a::For<u64> : sAvlTag<sAvlAnchor> {};

struct N40b {
    template <class K> struct For;
};
// Id -> signed image index (negative: none), or a row's top.
template <> struct N40b::For<i32> : sAvlTag<i32> {};
// Address of a row -> display position.
template <> struct N40b::For<u64> : sAvlTag<u32> {};

// Zones of a picture element.
struct N48k {
    template <class K> struct For;
};
template <> struct N48k::For<i32> : sAvlTag<sAvlRect> {};

// Active zones of a picture element.
struct N80 {
    template <class K> struct For;
};
template <> struct N80::For<i32> : sAvlTag<sAvlZone> {};

// Sub-areas of a scrollable element.
struct N40c {
    template <class K> struct For;
};
template <> struct N40c::For<u64> : sAvlTag<sAvlSubArea> {
    static void Init(sAvlSubArea& v) { v.first = 1; }
};

struct N56c {
    template <class K> struct For;
};
// Id -> owned text.
template <> struct N56c::For<i32> : sAvlTag<_guardchar<char> > {};
// Image sections by width x height.
template <> struct N56c::For<u64> : sAvlTag<sAvlSection> {};

// Path segments: index -> {segment text, path up to it}.
struct N72c {
    template <class K> struct For;
};
template <> struct N72c::For<i32> : sAvlTag<sStrPair> {};

// The list view's layout: top of a row -> row id and height.
struct LVColumn {
    template <class K> struct For;
};
template <> struct LVColumn::For<i32> : sAvlTag<sAvlRowSpan> {};

// The install context's file map.
struct N104 {
    template <class K> struct For;
};
template <> struct N104::For<cPackedKey> : sAvlTag<sAvlFileEntry> {};

// Image records of the two DICOM readers.
struct N72d {
    template <class K> struct For;
};
template <> struct N72d::For<i32> : sAvlTag<sAvlDicomImage> {};

struct N72e {
    template <class K> struct For;
};
template <> struct N72e::For<i32> : sAvlTag<sAvlDicomImage> {};

// Colour data of camera models.
struct N120 {
    template <class K> struct For;
};
template <> struct N120::For<u32> : sAvlTag<sAvlCameraColour> {};

#endif
