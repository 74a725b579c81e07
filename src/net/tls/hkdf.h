// HKDF-Expand (RFC 5869) with SHA-256 and SHA-384, and the TLS 1.3
// HKDF-Expand-Label built on it (RFC 8446 section 7.1): the label is
// prefixed with "tls13 ". Working buffers are zeroed after use.
#ifndef KV_NET_TLS_HKDF_H
#define KV_NET_TLS_HKDF_H

#include "hashctx.h"

// At most 255 blocks of output. False for a null or empty output, a null
// key or info with a non-zero length, or more output than 255 blocks.
bool HkdfExpandSha256(const u8* prk, u32 prkLength, const u8* info, u32 infoLength, u8* out, u32 outLength);

// The HkdfLabel: output length (2 bytes), the length of "tls13 " and the
// label, both, the context's length and the context. label + context + 10
// bytes; 0 when it cannot be formed (a null label, a label above 249
// bytes, a context above 255 bytes, an output length above 65535).
u32 TLS13BuildHkdfLabel(const char* label, const u8* context, u32 contextLength, u32 outLength, u8* out, u32 capacity);

bool HkdfExpandLabelSha256(const u8* secret, u32 secretLength, const u8* context, u32 contextLength, const char* label,
                           u8* out, u32 outLength);
bool HkdfExpandLabelSha384(const u8* secret, u32 secretLength, const u8* context, u32 contextLength, const char* label,
                           u8* out, u32 outLength);

// By the context's suite: a 32-byte secret and 32 bytes out (275), or 48
// and 48 (531); false for any other suite.
bool TLS13ExpandLabel(const sTLSHashCtx& ctx, const u8* secret, const u8* context, u32 contextLength, const char* label,
                      u8* out);

#endif
