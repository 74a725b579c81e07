// The compiled body of a document in one language: the pre-order stream of
// box records (little-endian, unaligned) that the markup compiler writes
// and the loader builds box trees from, with an end mark after every child
// list. Header of every record but the end mark:
//   0 type, 1 background (u32), 5 break flag (u8), 6 left, 8 right,
//   10 top, 12 bottom margin, 14 width, 16 height (u16; 65535 automatic)
// then by type:
//   text (0)        18 text colour u32, 22 font index u16, 24 text length u16
//   picture (1)     18 picture index u16
//   container (2)   18 text colour u32, 22 font index u16, 24 alignment u8
//   link (3)        as text, then 26 link index u16
//   picture link (4) as picture, then 20 link index u16
// Texts follow their record; children follow their container.
#ifndef KV_DOCUMENTS_SIDOCRECORDS_H
#define KV_DOCUMENTS_SIDOCRECORDS_H

#include "base/types.h"

enum : u8 {
    kSiDocRecText = 0,
    kSiDocRecImage = 1,
    kSiDocRecContainer = 2,
    kSiDocRecLink = 3,
    kSiDocRecImageLink = 4,
    kSiDocRecEnd = 255,
};

// Fixed lengths; the picture link's fixed part is that of a picture, its
// link index is read after it.
enum : u32 {
    kSiDocTextRecordSize = 26,
    kSiDocImageRecordSize = 20,
    kSiDocContainerRecordSize = 25,
    kSiDocLinkRecordSize = 28,
    kSiDocImageLinkRecordSize = 22,
    kSiDocRecordHeaderSize = 18,
};

// The break field of a text or link record: 0 a word after white space,
// kSiDocBreakJoined a word that follows the previous one with no white
// space between (punctuation after a styled word), any other value a box
// that starts a new line.
enum : u8 {
    kSiDocBreakJoined = 2,
};

// Field offsets.
enum : u32 {
    kSiDocOffBackground = 1,
    kSiDocOffBreak = 5,
    kSiDocOffLeft = 6,
    kSiDocOffRight = 8,
    kSiDocOffTop = 10,
    kSiDocOffBottom = 12,
    kSiDocOffWidth = 14,
    kSiDocOffHeight = 16,
    kSiDocOffTextColour = 18,
    kSiDocOffFont = 22,
    kSiDocOffTextLength = 24,
    kSiDocOffAlign = 24,
    kSiDocOffLinkIndex = 26,
    kSiDocOffPicture = 18,
    kSiDocOffImageLink = 20,
};

// An index, size or colour field that carries no value.
enum : u32 {
    kSiDocNone16 = 65535,
    kSiDocNone32 = 0xFFFFFFFFu,
};

// Bounds on what one document may hold. A document arrives inside a
// package from outside, so every count and size it announces is checked
// against these before memory is taken for it; the compiler refuses to
// write a document beyond them.
enum : u32 {
    // Containers nested in containers (the compiler: scopes in scopes).
    kSiDocMaxDepth = 64,
    // Boxes in all the languages of one document.
    kSiDocMaxBoxes = 1u << 19,
    // Entries an index can reach: 0 to 65534, the link table also 65535.
    kSiDocMaxFonts = 65535,
    kSiDocMaxLinks = 65536,
    kSiDocMaxPictures = 65535,
};

enum : i64 {
    // Inflated size of one language's body.
    kSiDocMaxBodySize = (i64)32 << 20,
    // Inflated font and link tables.
    kSiDocMaxFontTableSize = (i64)kSiDocMaxFonts * 8,
    kSiDocMaxLinkTableSize = (i64)16 << 20,
    // Decoded pixels of all the pictures of one document, and of one side.
    kSiDocMaxPicturePixels = (i64)1 << 24,
    kSiDocMaxPictureSide = 16384,
};

#endif
