// Modes of operation over cBlockCipher: ECB, CBC and XTS behind the mode
// interface cBlockCipherChaining. A mode is given a cipher (owned or
// borrowed), keyed through that cipher, given an IV per message, and then
// encrypts or decrypts in as many calls as the caller likes.
#ifndef KV_NET_CRYPTO_BLOCKMODES_H
#define KV_NET_CRYPTO_BLOCKMODES_H

#include "base/buffers"
#include "blockcipher.h"

enum {
    kBlockModeECB = 0,
    kBlockModeCBC = 1,
    kBlockModeXTS = 2,
};

class cBlockCipherChaining {
public:
    cBlockCipherChaining();
    cBlockCipherChaining(const cBlockCipherChaining&) = delete;
    cBlockCipherChaining& operator=(const cBlockCipherChaining&) = delete;

    virtual u32 ModeId() = 0;
    // Uses and owns the cipher (the cipher owned so far is deleted).
    virtual bool SetCipher(cBlockCipher* c);
    // Uses the cipher without owning it; the caller keeps it alive.
    virtual bool SetCipherRef(cBlockCipher* c);
    virtual void SetIV(const u8* iv, i64 length);
    // Encrypt may write whole blocks past a partial tail (see each mode).
    virtual bool Encrypt(const u8* in, u8* out, i64 length) = 0;
    virtual bool Decrypt(const u8* in, u8* out, i64 length) = 0;
    virtual ~cBlockCipherChaining();

    cBlockCipher* cipher;
    cBlockCipher* ownedCipher;
    _typebuf<u8> iv;
    i64 encryptIvPosition;
    i64 decryptIvPosition;

protected:
    // Replaces the cipher, deleting the one owned so far unless it is c.
    void ReplaceCipher(cBlockCipher* c, bool own);
};

// Each block on its own; a partial tail is encrypted zero-padded and only
// its own bytes are written.
class cBlockECB : public cBlockCipherChaining {
public:
    u32 ModeId() override;
    bool Encrypt(const u8* in, u8* out, i64 length) override;
    bool Decrypt(const u8* in, u8* out, i64 length) override;
    ~cBlockECB() override;

    _typebuf<u8> work;

private:
    bool Run(const u8* in, u8* out, i64 length, bool encrypt);
};

// Cipher block chaining; the chain carries over between calls and starts
// again at SetIV. A partial tail is encrypted as a whole block.
class cBlockCBC : public cBlockCipherChaining {
public:
    u32 ModeId() override;
    bool SetCipher(cBlockCipher* c) override;
    bool SetCipherRef(cBlockCipher* c) override;
    void SetIV(const u8* iv, i64 length) override;
    bool Encrypt(const u8* in, u8* out, i64 length) override;
    bool Decrypt(const u8* in, u8* out, i64 length) override;
    ~cBlockCBC() override;

    // Sizes the work and chaining blocks to the cipher's block and zeroes
    // the chaining blocks.
    void ResetChain();

    _typebuf<u8> work;
    _typebuf<u8> encryptChain;
    _typebuf<u8> decryptChain;

private:
    u8 NextIvByte(i64& position);
};

// XTS tweak arithmetic without ciphertext stealing. The tweak
// cipher is a fresh instance of the data cipher, keyed by SetTweakKey.
class cBlockXTS : public cBlockCipherChaining {
public:
    cBlockXTS();
    u32 ModeId() override;
    bool SetCipher(cBlockCipher* c) override;
    bool SetCipherRef(cBlockCipher* c) override;
    // The tweak value of the data unit (at most one block, zero-padded).
    void SetIV(const u8* iv, i64 length) override;
    bool Encrypt(const u8* in, u8* out, i64 length) override;
    bool Decrypt(const u8* in, u8* out, i64 length) override;
    ~cBlockXTS() override;

    bool MakeTweakCipher();
    // Keys the tweak cipher (the second half of an XTS key).
    bool SetTweakKey(const u8* key, i64 keyBits);
    // Multiplies a tweak of `length` bytes (little-endian) by x.
    static void MultiplyTweak(u8* tweak, i64 length);

    _typebuf<u8> work;
    _typebuf<u8> encryptTweak;
    _typebuf<u8> decryptTweak;
    cBlockCipher* tweakCipher;

private:
    bool Run(const u8* in, u8* out, i64 length, bool encrypt);
};

#endif
