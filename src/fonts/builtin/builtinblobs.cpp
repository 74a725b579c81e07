// The compressed built-in font blobs, assembled from resources/ (made by
// tools/gen/builtin_fonts.py), and the sizes they inflate to.
#include "fonts/builtin/builtinfonts.h"

#include "../../../resources/fonts/builtinfonts.inc"

// Embeds a file's bytes in read-only data between the labels sym and sym_end, both hidden so that
// they stay inside the linked module. The zero byte comes after the end label, so it is not part
// of the blob's size.
#define KV_BLOB(sym, file) \
    __asm__(".pushsection .rodata\n" \
            ".balign 16\n" \
            ".hidden " #sym "\n" \
            ".globl " #sym "\n" #sym ":\n" \
            ".incbin \"" file "\"\n" \
            ".hidden " #sym "_end\n" \
            ".globl " #sym "_end\n" #sym "_end:\n" \
            ".byte 0\n" \
            ".popsection\n")

KV_BLOB(kvBuiltinUniRegular, "fonts/vrkcf-uni-regular.vrkf.z");
KV_BLOB(kvBuiltinUniBold, "fonts/vrkcf-uni-bold.vrkf.z");
KV_BLOB(kvBuiltinZd, "fonts/vrkcf-zd.ttf.z");

extern "C" {
// C linkage keeps these names as the assembler labels above spell them.
extern const u8 kvBuiltinUniRegular[], kvBuiltinUniRegular_end[];
extern const u8 kvBuiltinUniBold[], kvBuiltinUniBold_end[];
extern const u8 kvBuiltinZd[], kvBuiltinZd_end[];
}

sBuiltinBlob BuiltinUnicodeRegularBlob()
{
    // The packed size is the distance between the two labels, so it follows the embedded file; the
    // inflated size is a constant that must match that file's content.
    sBuiltinBlob b = {kvBuiltinUniRegular, (u32)(kvBuiltinUniRegular_end - kvBuiltinUniRegular),
                      kBuiltinUniRegularInflatedSize};
    return b;
}

sBuiltinBlob BuiltinUnicodeBoldBlob()
{
    sBuiltinBlob b = {kvBuiltinUniBold, (u32)(kvBuiltinUniBold_end - kvBuiltinUniBold), kBuiltinUniBoldInflatedSize};
    return b;
}

sBuiltinBlob BuiltinDingbatsBlob()
{
    sBuiltinBlob b = {kvBuiltinZd, (u32)(kvBuiltinZd_end - kvBuiltinZd), kBuiltinZdInflatedSize};
    return b;
}
