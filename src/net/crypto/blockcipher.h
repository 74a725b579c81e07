// cBlockCipher: the block-cipher interface that the chaining modes drive.
// A cipher keeps an owned copy of its key; Wipe clears the key material
// without freeing, the destructor frees the copy.
#ifndef KV_NET_CRYPTO_BLOCKCIPHER_H
#define KV_NET_CRYPTO_BLOCKCIPHER_H

#include "base/types.h"

class cBlockCipher {
public:
    cBlockCipher();
    cBlockCipher(const cBlockCipher&) = delete;
    cBlockCipher& operator=(const cBlockCipher&) = delete;

    virtual u32 CipherId() = 0;
    virtual bool IsValidKeySize(i64 keyBits) = 0;
    virtual bool SetKey(const u8* key, i64 keyBits) = 0;
    virtual void Wipe();
    virtual i64 BlockSize() = 0;
    virtual bool EncryptBlock(const u8* in, u8* out) = 0;
    virtual bool DecryptBlock(const u8* in, u8* out) = 0;
    // Decrypts count whole blocks chained as in CBC: each block's output is
    // XORed with the ciphertext block before it, the first with chain,
    // which ends holding the last ciphertext block; in and out may be the
    // same buffer. False when the cipher has no path of its own for this
    // (the mode then goes block by block).
    virtual bool DecryptBlocksCBC(const u8* in, u8* out, i64 count, u8* chain);
    // A new instance of the same class without a key, owned by the caller.
    virtual cBlockCipher* Create() = 0;
    virtual ~cBlockCipher();

    // The owned copy of the key (an array) and its length in bytes.
    u8* keyCopy;
    u64 keyCopyLength;

protected:
    // Replaces the key copy; an allocation that fails leaves it empty.
    void StoreKeyCopy(const u8* key, u64 length);
    // Zeroes and frees the key copy.
    void FreeKeyCopy();
};

#endif
