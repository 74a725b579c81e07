// The built-in fonts: two VRKF faces of the family "vrkcf::uni" (a large
// regular face and a smaller bold one that borrows what it lacks from the
// regular face) and a TrueType symbol face "vrkcf::zd", carried
// zlib-compressed in the program and inflated once, on first use.
#ifndef KV_FONTS_BUILTIN_BUILTINFONTS_H
#define KV_FONTS_BUILTIN_BUILTINFONTS_H

#include "fonts/fontregistry.h"

static const char kBuiltinUnicodeFamily[] = "vrkcf::uni";
static const char kBuiltinDingbatsFamily[] = "vrkcf::zd";

// Receives a blob's inflated bytes on first use and keeps them.
struct sBuiltinBlobHolder {
    u8* data;
    i64 size;
};

// A compressed blob with the size it inflates to.
struct sBuiltinBlob {
    const u8* packed;
    u32 packedSize;
    u32 inflatedSize;
};

// The blobs carried in the program.
sBuiltinBlob BuiltinUnicodeRegularBlob();
sBuiltinBlob BuiltinUnicodeBoldBlob();
sBuiltinBlob BuiltinDingbatsBlob();

cGlyphDataProvider* LoadBuiltinFontBlob(cFontRegistry& registry, const u8* packed, u32 packedSize, u32 inflatedSize,
                                        sBuiltinBlobHolder& holder, const char* family, bool bold);
bool LoadBuiltinUnicodeFont(cFontRegistry& registry);
bool LoadBuiltinDingbatsFont(cFontRegistry& registry);

// Inflates a zlib stream into out, at most size bytes; true when exactly
// size bytes came out.
bool InflateBuiltinBlob(const u8* packed, u32 packedSize, u8* out, u32 size);

#endif
