/*
 * Unpacks the built-in fonts on demand and registers them under their family names. The two public
 * loaders take the registry's lock, return early when the family is present, and pass their blob
 * to LoadBuiltinFontBlob, which inflates it into a static holder and then sniffs and loads it like
 * any other font stream. Nothing here frees the holders, so a later load skips the inflating.
 */
#include "fonts/builtin/builtinfonts.h"

#include "base/bufwrapperio.h"
#include "base/zdecompress.h"
#include "fonts/vrkf/customglyphs.h"

static sBuiltinBlobHolder gUniRegularHolder = {0, 0};
static sBuiltinBlobHolder gUniBoldHolder = {0, 0};
static sBuiltinBlobHolder gDingbatsHolder = {0, 0};

bool InflateBuiltinBlob(const u8* packed, u32 packedSize, u8* out, u32 size)
{
    // A stream that holds more than the stated size is still good when the
    // stated size came out.
    return ZInflateInto(packed, packedSize, out, size) == (i64)size;
}

cGlyphDataProvider* LoadBuiltinFontBlob(cFontRegistry& registry, const u8* packed, u32 packedSize, u32 inflatedSize,
                                        sBuiltinBlobHolder& holder, const char* family, bool bold)
{
    if (!holder.data) {
        if (!packed || !inflatedSize)
            return 0;
        u8* block = new (std::nothrow) u8[inflatedSize];
        if (!block)
            return 0;
        if (!InflateBuiltinBlob(packed, packedSize, block, inflatedSize)) {
            delete[] block;
            return 0;
        }
        // The holder is filled only after a complete inflate, so a failed attempt leaves it empty
        // and a later call starts afresh.
        holder.data = block;
        holder.size = inflatedSize;
    }
    cBufWrapperIO* stream = new (std::nothrow) cBufWrapperIO;
    if (!stream)
        return 0;
    stream->Attach(holder.data, holder.size, false);
    cGlyphDataProvider* provider = SniffFontFormat(stream, 0);
    if (!provider) {
        delete stream;
        return 0;
    }
    // Until registration the stream and the provider belong to this function, so a failed load
    // deletes both.
    if (!provider->Load(stream, false, 0)) {
        delete provider;
        delete stream;
        return 0;
    }
    if (!registry.RegisterProvider(provider, family, bold, false, stream))
        return 0;
    return provider;
}

bool LoadBuiltinUnicodeFont(cFontRegistry& registry)
{
    // The lock covers both the family check and the registration, so two threads cannot each find
    // the family missing and add it twice.
    cSafeCriticalSectionAccess guard(&registry.lock);
    if (registry.HasFamily(kBuiltinUnicodeFamily))
        return true;
    sBuiltinBlob r = BuiltinUnicodeRegularBlob();
    // The cast gives null both for a failed load and for a provider of another type, so one test
    // catches both.
    cCustomGlyphsProvider* regular = dynamic_cast<cCustomGlyphsProvider*>(LoadBuiltinFontBlob(
        registry, r.packed, r.packedSize, r.inflatedSize, gUniRegularHolder, kBuiltinUnicodeFamily, false));
    if (!regular)
        return false;
    sBuiltinBlob b = BuiltinUnicodeBoldBlob();
    cCustomGlyphsProvider* bold = dynamic_cast<cCustomGlyphsProvider*>(LoadBuiltinFontBlob(
        registry, b.packed, b.packedSize, b.inflatedSize, gUniBoldHolder, kBuiltinUnicodeFamily, true));
    if (!bold)
        return false;
    // The regular face has to be loaded first because the bold one takes from it the glyphs it
    // lacks.
    bold->SetFallback(regular);
    return true;
}

bool LoadBuiltinDingbatsFont(cFontRegistry& registry)
{
    cSafeCriticalSectionAccess guard(&registry.lock);
    if (registry.HasFamily(kBuiltinDingbatsFamily))
        return true;
    sBuiltinBlob z = BuiltinDingbatsBlob();
    return LoadBuiltinFontBlob(registry, z.packed, z.packedSize, z.inflatedSize, gDingbatsHolder,
                               kBuiltinDingbatsFamily, false) != 0;
}
