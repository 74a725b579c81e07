// SHA-256, SHA-384 and SHA-512 through incremental contexts and one-call
// functions, and HMAC over each. Contexts are plain records kept by value;
// nothing here allocates or keeps global state.
// Owners that hash key material clear their contexts themselves.
#ifndef KV_NET_CRYPTO_SHA2_H
#define KV_NET_CRYPTO_SHA2_H

#include "sha1.h"

enum {
    kSHA256DigestSize = 32,
    kSHA256BlockSize = 64,
    kSHA384DigestSize = 48,
    kSHA512DigestSize = 64,
    kSHA512BlockSize = 128,
};

// The bytes waiting in the buffer are the total modulo 64.
struct sSHA256Ctx {
    u32 totalLow;
    u32 totalHigh;
    u32 state[8];
    u8 buffer[64];
};

// A 128-bit byte count; the bytes waiting are the total modulo 128.
struct sSHA384Ctx {
    u64 totalLow;
    u64 totalHigh;
    u64 state[8];
    u8 buffer[128];
};

struct sSHA512Ctx {
    u64 state[8];
    u8 buffer[128];
    i64 total;
};

// SHA-512 or SHA-384 with its own buffered count and a 128-bit byte count,
// least significant word first.
struct sSHA512WideCtx {
    u64 state[8];
    u8 buffer[128];
    u32 buffered;
    u32 total[4];
};

void SHA256Init(sSHA256Ctx* ctx);
// Nothing for length 0 (data may then be null).
void SHA256Update(sSHA256Ctx* ctx, const void* data, u32 length);
void SHA256UpdateCore(sSHA256Ctx* ctx, const void* data, u32 length);
void SHA256Final(sSHA256Ctx* ctx, u8* digest);

// The SHA-384 functions answer status 0, or 1 for a null data pointer
// (whatever the length) or a null output.
int SHA384Init(sSHA384Ctx* ctx);
int SHA384Update(sSHA384Ctx* ctx, const void* data, u32 length);
int SHA384Final(sSHA384Ctx* ctx, u8* digest);

void SHA512Init(sSHA512Ctx* ctx);
void SHA512Update(sSHA512Ctx* ctx, const void* data, u64 length);
void SHA512Final(sSHA512Ctx* ctx, u8* digest);

void SHA512WideInit(sSHA512WideCtx* ctx);
void SHA384WideInit(sSHA512WideCtx* ctx);
void SHA512WideUpdate(sSHA512WideCtx* ctx, const void* data, u32 length);
void SHA512WideFinal(sSHA512WideCtx* ctx, u8* digest);
void SHA384WideFinal(sSHA512WideCtx* ctx, u8* digest);

void SHA256Digest(const void* data, u8* digest, u32 length);
// length kHashTextLength hashes the zero-terminated text at data.
void SHA256OneShot(const void* data, u8* digest, u32 length);
// Writes the digest only when the data could be hashed; answers the status.
int SHA384Compute(const void* data, u32 length, u8* digest);
int SHA384OneShot(const void* data, u8* digest, u32 length);
void SHA512Compute(const void* data, u64 length, u8* digest);
void SHA512Digest(const void* data, u8* digest, u64 length);
void SHA512OneShot(const void* data, u8* digest, u32 length);

// HMAC; the message may lie in the output buffer, the key may not.
void HMACSHA256(const void* message, u64 messageLength, const void* key, i64 keyLength, u8* digest);
void HMACSHA384(const void* message, u64 messageLength, const void* key, i64 keyLength, u8* digest);
void HMACSHA512(const void* message, u64 messageLength, const void* key, i64 keyLength, u8* digest);

#endif
