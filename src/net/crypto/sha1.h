// SHA-1 in two contexts that give the same digest: a byte-wise
// one behind SHA1Digest and HMACSHA1, and a word-wise one behind
// SHA1OneShot. Contexts are plain records kept by value; nothing here
// allocates or keeps global state.
#ifndef KV_NET_CRYPTO_SHA1_H
#define KV_NET_CRYPTO_SHA1_H

#include "base/types.h"

enum {
    kSHA1DigestSize = 20,
    kSHA1BlockSize = 64,
};

// Passed as the length to the one-call functions that accept a text: the
// length of the zero-terminated text at data.
const u32 kHashTextLength = 0xFFFFFFFFu;

// Byte-wise SHA-1: the bytes waiting in the block are the total modulo 64.
struct sSHA1Ctx {
    u64 total;
    u8 block[64];
    u32 state[5];
};

// Word-wise SHA-1: whole blocks are compressed straight from the caller's
// data; the digest stays in the chaining words after SHA1FastFinal.
struct sSHA1FastCtx {
    u32 state[5];
    u32 blocksLow;
    u32 blocksHigh;
    u8 buffer[64];
    u32 buffered;
};

void SHA1Init(sSHA1Ctx* ctx);
void SHA1Update(sSHA1Ctx* ctx, const void* data, u32 length);
void SHA1Final(sSHA1Ctx* ctx, u8* digest);
// One compression of a 64-byte block into the five chaining words.
void SHA1Transform(u32* state, const u8* block);

void SHA1FastInit(sSHA1FastCtx* ctx);
void SHA1FastUpdate(sSHA1FastCtx* ctx, const void* data, u32 length);
void SHA1FastFinal(sSHA1FastCtx* ctx);
// Writes the digest held in the chaining words; nothing for a null output.
void SHA1FastDigest(const u32* state, u8* digest);
void SHA1FastCopy(sSHA1FastCtx* dst, const sSHA1FastCtx* src);
// Counts one block and compresses it from its 64 bytes.
void SHA1FastBlock(sSHA1FastCtx* ctx, const u8* block);
// One compression of sixteen message words (already big-endian decoded).
void SHA1FastTransform(u32* state, const u32* words);
// Compresses whole 64-byte blocks into the five chaining words, with the
// processor's SHA instructions where it has them.
void SHA1Blocks(u32* state, const u8* data, size_t blocks);

void SHA1Digest(const void* data, u8* digest, u32 length);
// length kHashTextLength hashes the zero-terminated text at data.
void SHA1OneShot(const void* data, u8* digest, u32 length);

// HMAC-SHA1; the message may lie in the output buffer.
void HMACSHA1(const void* message, u64 messageLength, const void* key, i64 keyLength, u8* digest);

#endif
