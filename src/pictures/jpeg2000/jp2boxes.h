// The JP2 file layer of the JPEG 2000 decoder: box headers, the order of
// the top-level boxes, the JP2 header box with its image header, bits per
// component, colour, palette, component mapping and channel definition
// boxes, and, once the codestream is decoded, the step that gives the
// image its colour space, expands its palette and puts its channels in
// order. The records live in the J2KDecoder; every box is outside input
// and big-endian.
#ifndef KV_PICTURES_JPEG2000_JP2BOXES_H
#define KV_PICTURES_JPEG2000_JP2BOXES_H

#include "j2kcodestream.h"

#include "base/fileiotarget.h"

// Box types, and what the boxes hold.
enum : u32 {
    kJp2BoxSignature = 0x6A502020,        // "jP  "
    kJp2BoxFileType = 0x66747970,         // "ftyp"
    kJp2BoxHeader = 0x6A703268,           // "jp2h"
    kJp2BoxCodestream = 0x6A703263,       // "jp2c"
    kJp2BoxImageHeader = 0x69686472,      // "ihdr"
    kJp2BoxBitsPerComponent = 0x62706363, // "bpcc"
    kJp2BoxColour = 0x636F6C72,           // "colr"
    kJp2BoxPalette = 0x70636C72,          // "pclr"
    kJp2BoxMapping = 0x636D6170,          // "cmap"
    kJp2BoxChannels = 0x63646566,         // "cdef"

    kJp2Signature = 0x0D0A870A,
    kJp2SignatureBoxLength = 12,
    kJp2ImageHeaderLength = 14,
    kJp2CielabLength = 35,          // colr with METH 1, EnumCS 14 and its parameters
    kJp2CielabDefault = 0x44454600, // the marker of a colr without CIELab parameters
    kJp2CielabDefaultIlluminant = 0x00443530,
    kJp2BoxBufferStart = 512,
    kJp2MaxPaletteBits = 32,
    kJp2NoAssociation = 65535,

    // EnumCS values, and the image colour space codes they give.
    kJp2EnumBilevel = 0,
    kJp2EnumCmyk = 12,
    kJp2EnumCielab = 14,
    kJp2EnumSrgb = 16,
    kJp2EnumGrey = 17,
    kJp2EnumSycc = 18,
};

// JP2 state bits.
enum : u32 {
    kJp2StateSignature = 1,
    kJp2StateFileType = 2,
    kJp2StateHeader = 4,
    kJp2StateCodestream = 8,
};

struct JP2BoxHeader {
    u32 length; // the whole box; 0: to the end of the file
    u32 type;
    u32 headerSize;
};

struct JP2HeaderComponent {
    u32 depth;
    u32 sgnd;
    u32 bpcc;
};

struct JP2ComponentMapping {
    u16 cmp; // source component
    u8 mtyp; // 0 direct use, 1 palette mapping
    u8 pcol; // palette column
};

struct JP2ChannelDef {
    u16 cn;
    u16 typ;
    u16 asoc;
};

struct JP2Palette {
    u32* entries; // ne x npc, row by row
    u8* channelSign;
    u8* channelSize;              // bits
    JP2ComponentMapping* mapping; // npc entries; null until cmap
    u16 ne;
    u8 npc;
};

struct JP2Colour {
    u8* icc;
    i64 iccLength;
    JP2ChannelDef* defs;
    u16 numDefs;
    JP2Palette* palette;
    u8 colrSeen;
};

// The JP2 fields of the decoder.
struct JP2Fields {
    // ihdr
    u32 w;
    u32 h;
    u32 bpc;
    u32 c;
    u32 unkc;
    u32 ipr;
    // colr
    u32 meth;
    u32 approx;
    u32 enumcs;
    u32 cielab[8]; // default marker, RL, OL, RA, OA, RB, OB, IL
    u32 prec;
    // ftyp
    u32 brand;
    u32 minversion;
    u32* cl;
    u32 numcl;
    // the ihdr component list
    JP2HeaderComponent* comps;
    u32 numcomps;
    u32 state;
    u32 unknownBox; // 0x7FFFFFFF once jp2h held an unknown sub-box
    JP2Colour colour;
    u8 ignoreColour;
    // The file offset of the content of the box being read (for the
    // observer's offsets of the JP2 header's boxes).
    i64 contentOffset;
    // The content of ftyp and jp2h as read.
    _j2karray<u8> box;
};

struct J2KDecoder;
struct J2KImage;

// A box header from a stream (the bytes read out, also on failure) and
// from memory (the bytes used out). A length of 1 takes XLBox, which must
// stay below 2^32; in memory a length of 0 fails.
bool JP2ReadBoxHeader(J2KDecoder* d, JP2BoxHeader* box, cFileIOTarget* stream, u32* bytesRead);
bool JP2ReadBoxHeaderMem(J2KDecoder* d, JP2BoxHeader* box, const u8* data, i64 available, u32* bytesUsed);

// One box's content each.
bool JP2ReadSignature(J2KDecoder* d, const u8* data, u32 size);
bool JP2ReadFtyp(J2KDecoder* d, const u8* data, u32 size);
bool JP2ReadJp2h(J2KDecoder* d, const u8* data, u32 size);
bool JP2ReadIhdr(J2KDecoder* d, const u8* data, u32 size);
bool JP2ReadBpcc(J2KDecoder* d, const u8* data, u32 size);
bool JP2ReadColr(J2KDecoder* d, const u8* data, u32 size);
bool JP2ReadPclr(J2KDecoder* d, const u8* data, u32 size);
bool JP2ReadCmap(J2KDecoder* d, const u8* data, u32 size);
bool JP2ReadCdef(J2KDecoder* d, const u8* data, u32 size);

bool JP2PaletteCreate(JP2Palette** palette, u32 ne, u32 npc);
void JP2PaletteFree(JP2Palette** palette);

// The colour step on a decoded image: its colour space from EnumCS, the
// channel definitions, the palette and the ICC profile.
bool JP2ApplyColour(J2KDecoder* d, J2KImage* image);
bool JP2ApplyChannelDefs(J2KDecoder* d, JP2Colour* colour, J2KImage* image);
bool JP2ApplyPalette(J2KDecoder* d, JP2Colour* colour, J2KImage* image);

// Full resolution and all layers; bit 0 of options: leave the colour
// information unapplied.
bool JP2SetupDecoder(J2KDecoder* d, u32 options);
// Frees the JP2 fields.
void JP2FieldsRelease(JP2Fields* jp2);

#endif
