// AES with 128, 192 and 256-bit keys: a raw layer over expanded
// key schedules, and cAESCipher, the block-cipher object built on it.
#ifndef KV_NET_CRYPTO_AES_H
#define KV_NET_CRYPTO_AES_H

#include "blockcipher.h"

enum {
    kAESBlockSize = 16,
    kAESCipherId = 2,
};

// Round-key words (key bytes read most significant first) and the round
// count (10, 12 or 14). An encryption schedule is the standard key expansion;
// a decryption schedule holds the keys of the equivalent inverse cipher.
// The destructor clears the round keys.
struct sAESKeySchedule {
    u32 words[60];
    u32 rounds;

    ~sAESKeySchedule();
};

// 1 on success, 0 for a null key or a size other than 128, 192 or 256.
int AESExpandEncryptKey(const u8* key, u32 keyBits, sAESKeySchedule* schedule);
int AESExpandDecryptKey(const u8* key, u32 keyBits, sAESKeySchedule* schedule);
// One 16-byte block; in and out may be the same buffer.
void AESEncryptRaw(const u8* in, u8* out, const sAESKeySchedule* schedule);
void AESDecryptRaw(const u8* in, u8* out, const sAESKeySchedule* schedule);
bool AESIsValidKeyBits(i64 keyBits);
// CBC over a range; a final partial block is written as a whole block when
// encrypting, and read as a whole block when decrypting. The IV is updated.
bool AESCBCRaw(const u8* in, u8* out, u32 length, const sAESKeySchedule* schedule, u8* iv, bool encrypt);
// AES key unwrap with the default initial value: unwrappedLength bytes
// of key data (whole 8-byte blocks) follow the 8-byte check block.
bool AESKeyUnwrap(const u8* kek, u32 kekBits, const u8* wrapped, i32 unwrappedLength, u8* out);
// AES key unwrap whose check block starts with a 32-bit value
// (little-endian) that must equal `expected`.
bool AESKeyUnwrapTagged(const u8* kek, u32 kekBits, const u8* wrapped, i32 wrappedLength, u8* out, u32 expected);

class cAESCipher : public cBlockCipher {
public:
    cAESCipher();

    u32 CipherId() override;
    bool IsValidKeySize(i64 keyBits) override;
    bool SetKey(const u8* key, i64 keyBits) override;
    void Wipe() override;
    i64 BlockSize() override;
    bool EncryptBlock(const u8* in, u8* out) override;
    bool DecryptBlock(const u8* in, u8* out) override;
    // With AES-NI: several blocks in flight at once (CBC decryption does not
    // wait for the block before); false without it.
    bool DecryptBlocksCBC(const u8* in, u8* out, i64 count, u8* chain) override;
    cBlockCipher* Create() override;
    ~cAESCipher() override;

    u64 keyBits;
    sAESKeySchedule decryptSchedule;
    sAESKeySchedule encryptSchedule;
};

#endif
