/*
 * Runs a block cipher over byte ranges in ECB, CBC and XTS mode. The shared base holds the cipher,
 * owned or borrowed, and the raw IV with one read position per direction. CBC and XTS also keep
 * running state for each direction, so successive calls continue one stream and encrypting does
 * not disturb decrypting. A cipher must be set before data is processed, and XTS further needs its
 * tweak key and then its IV, in that order. Work buffers that held data are wiped after use.
 */
#include "blockmodes.h"

#include "wipe.h"

#include <string.h>

namespace {

// Zeroes a buffer's contents and frees it.
void WipeFree(_typebuf<u8>& b)
{
    CryptoWipe(b.data, (size_t)b.count);
    b.BufFree();
}

// Gives b exactly n zeroed bytes when it does not hold n bytes already;
// answers whether it holds n.
bool EnsureSize(_typebuf<u8>& b, i64 n)
{
    // A buffer of the right size keeps its old contents, so callers must clear or overwrite it
    // themselves.
    if (b.count == n && b.data)
        return true;
    WipeFree(b);
    return b.ResizeByteBuffer(n);
}

} // namespace

// ---- cBlockCipherChaining

cBlockCipherChaining::cBlockCipherChaining() : cipher(0), ownedCipher(0), encryptIvPosition(0), decryptIvPosition(0) {}

cBlockCipherChaining::~cBlockCipherChaining()
{
    WipeFree(iv);
    delete ownedCipher;
}

// A null c still drops the previous cipher; Encrypt and Decrypt then return false until another is
// set.
void cBlockCipherChaining::ReplaceCipher(cBlockCipher* c, bool own)
{
    // Handing back the cipher the mode already owns keeps it alive.
    if (ownedCipher && ownedCipher != c)
        delete ownedCipher;
    ownedCipher = own || c == ownedCipher ? c : 0;
    cipher = c;
}

bool cBlockCipherChaining::SetCipher(cBlockCipher* c)
{
    ReplaceCipher(c, true);
    return c != 0;
}

bool cBlockCipherChaining::SetCipherRef(cBlockCipher* c)
{
    ReplaceCipher(c, false);
    return c != 0;
}

void cBlockCipherChaining::SetIV(const u8* value, i64 length)
{
    encryptIvPosition = 0;
    decryptIvPosition = 0;
    // An IV of unchanged length is overwritten in its existing buffer. A null value or a length of
    // 0 or less leaves the mode without an IV.
    if (length <= 0 || !value || length != iv.count)
        WipeFree(iv);
    if (length <= 0 || !value)
        return;
    if (!iv.data && !iv.ResizeByteBuffer(length))
        return;
    memcpy(iv.data, value, (size_t)length);
}

// ---- ECB

u32 cBlockECB::ModeId()
{
    return kBlockModeECB;
}

cBlockECB::~cBlockECB()
{
    WipeFree(work);
}

bool cBlockECB::Run(const u8* in, u8* out, i64 length, bool encrypt)
{
    if (!in || !out || length <= 0 || !cipher)
        return false;
    i64 b = cipher->BlockSize();
    if (b <= 0)
        return false;
    i64 whole = length / b, rest = length % b;
    for (i64 k = 0; k < whole; ++k) {
        bool ok = encrypt ? cipher->EncryptBlock(in + k * b, out + k * b)
                          : cipher->DecryptBlock(in + k * b, out + k * b);
        if (!ok)
            return false;
    }
    if (!rest)
        return true;
    // The first half of work takes the zero-filled tail and the second half the cipher's output,
    // so out receives no more than length bytes. With 16-byte blocks and length 20, one block runs
    // directly and 4 bytes pass through here.
    if (work.count != 2 * b && !EnsureSize(work, 2 * b))
        return false;
    memset(work.data, 0, (size_t)(2 * b));
    memcpy(work.data, in + whole * b, (size_t)rest);
    bool ok = encrypt ? cipher->EncryptBlock(work.data, work.data + b) : cipher->DecryptBlock(work.data, work.data + b);
    if (ok)
        memcpy(out + whole * b, work.data + b, (size_t)rest);
    CryptoWipe(work.data, (size_t)work.count);
    return ok;
}

bool cBlockECB::Encrypt(const u8* in, u8* out, i64 length)
{
    return Run(in, out, length, true);
}

bool cBlockECB::Decrypt(const u8* in, u8* out, i64 length)
{
    return Run(in, out, length, false);
}

// ---- CBC

u32 cBlockCBC::ModeId()
{
    return kBlockModeCBC;
}

cBlockCBC::~cBlockCBC()
{
    WipeFree(encryptChain);
    WipeFree(decryptChain);
    WipeFree(work);
}

bool cBlockCBC::SetCipher(cBlockCipher* c)
{
    bool ok = cBlockCipherChaining::SetCipher(c);
    if (c)
        ResetChain();
    return ok;
}

bool cBlockCBC::SetCipherRef(cBlockCipher* c)
{
    bool ok = cBlockCipherChaining::SetCipherRef(c);
    if (c)
        ResetChain();
    return ok;
}

void cBlockCBC::SetIV(const u8* value, i64 length)
{
    cBlockCipherChaining::SetIV(value, length);
    ResetChain();
}

// The chains start as zeros because the IV is mixed in separately by NextIvByte. Without a cipher
// the block size is unknown and nothing happens; setting the cipher later runs this again, so
// cipher and IV may come in either order.
void cBlockCBC::ResetChain()
{
    if (!cipher)
        return;
    encryptIvPosition = 0;
    decryptIvPosition = 0;
    i64 b = cipher->BlockSize();
    if (b <= 0)
        return;
    EnsureSize(work, b);
    EnsureSize(encryptChain, b);
    EnsureSize(decryptChain, b);
    CryptoWipe(encryptChain.data, (size_t)encryptChain.count);
    CryptoWipe(decryptChain.data, (size_t)decryptChain.count);
}

// Each IV byte is used once per direction, then zeros follow and only the chain counts. An IV
// longer than a block spills over: with 16-byte blocks, 24 bytes cover the first block and half of
// the second.
u8 cBlockCBC::NextIvByte(i64& position)
{
    if (position < iv.count)
        return iv.data[position++];
    return 0;
}

bool cBlockCBC::Encrypt(const u8* in, u8* out, i64 length)
{
    if (!in || !out || length <= 0 || !cipher)
        return false;
    i64 b = cipher->BlockSize();
    // The buffer sizes fail to match when ResetChain could not allocate them or the cipher's block
    // size has changed.
    if (b <= 0 || work.count != b || encryptChain.count != b)
        return false;
    u8* w = work.data;
    u8* chain = encryptChain.data;
    bool ok = true;
    for (i64 at = 0; at < length && ok; at += b) {
        i64 r = length - at < b ? length - at : b;
        for (i64 i = 0; i < r; ++i)
            w[i] = chain[i] ^ in[at + i] ^ NextIvByte(encryptIvPosition);
        // Past the tail the input counts as zero, leaving the chain byte alone. The output is
        // still a whole block, so out needs length rounded up: 32 bytes for 20 with 16-byte
        // blocks.
        for (i64 i = r; i < b; ++i)
            w[i] = chain[i];
        ok = cipher->EncryptBlock(w, out + at);
        if (ok)
            memcpy(chain, out + at, (size_t)b);
    }
    CryptoWipe(w, (size_t)b);
    return ok;
}

bool cBlockCBC::Decrypt(const u8* in, u8* out, i64 length)
{
    if (!in || !out || length <= 0 || !cipher)
        return false;
    i64 b = cipher->BlockSize();
    if (b <= 0 || work.count != b || decryptChain.count != b)
        return false;
    u8* w = work.data;
    u8* chain = decryptChain.data;
    bool ok = true;
    i64 at = 0;
    // Whole blocks in one call where the cipher has a path for it and the
    // IV (when one is still owed) falls within the first block.
    const i64 whole = length / b;
    if (whole > 0 && iv.count - decryptIvPosition <= b) {
        // Folding the owed IV bytes into the chain gives the single value that the first block is
        // XORed with. If the cipher declines, chain and IV position are untouched and the loop
        // below starts from the same state.
        for (i64 i = 0; i < b; ++i)
            w[i] = chain[i] ^ (decryptIvPosition + i < iv.count ? iv.data[decryptIvPosition + i] : 0);
        if (cipher->DecryptBlocksCBC(in, out, whole, w)) {
            memcpy(chain, w, (size_t)b);
            // At least one whole block was processed, which used up every IV byte still owed.
            decryptIvPosition = iv.count > decryptIvPosition ? iv.count : decryptIvPosition;
            at = whole * b;
        }
    }
    for (; at < length && ok; at += b) {
        if (length - at >= b) {
            // The ciphertext is saved first, since decrypting in place overwrites it and the next
            // block needs it as its chain.
            memcpy(w, in + at, (size_t)b);
            ok = cipher->DecryptBlock(in + at, out + at);
            if (!ok)
                break;
            for (i64 i = 0; i < b; ++i)
                out[at + i] ^= chain[i] ^ NextIvByte(decryptIvPosition);
            memcpy(chain, w, (size_t)b);
        } else {
            i64 r = length - at;
            // The tail is read and written for its own r bytes only, and the chain is not
            // advanced.
            memset(w, 0, (size_t)b);
            memcpy(w, in + at, (size_t)r);
            ok = cipher->DecryptBlock(w, w);
            if (ok)
                for (i64 i = 0; i < r; ++i)
                    out[at + i] = w[i] ^ chain[i] ^ NextIvByte(decryptIvPosition);
        }
    }
    CryptoWipe(w, (size_t)b);
    return ok;
}

// ---- XTS

cBlockXTS::cBlockXTS() : tweakCipher(0) {}

u32 cBlockXTS::ModeId()
{
    return kBlockModeXTS;
}

cBlockXTS::~cBlockXTS()
{
    // This cipher came from Create, so the mode owns it even when the data cipher is only
    // borrowed.
    delete tweakCipher;
    WipeFree(work);
    WipeFree(encryptTweak);
    WipeFree(decryptTweak);
}

// The new cipher has no key, so every cipher change calls for SetTweakKey again. The old one is
// deleted only once its replacement exists.
bool cBlockXTS::MakeTweakCipher()
{
    cBlockCipher* fresh = cipher ? cipher->Create() : 0;
    if (!fresh)
        return false;
    delete tweakCipher;
    tweakCipher = fresh;
    return true;
}

bool cBlockXTS::SetTweakKey(const u8* key, i64 keyBits)
{
    return tweakCipher && tweakCipher->SetKey(key, keyBits);
}

bool cBlockXTS::SetCipher(cBlockCipher* c)
{
    cBlockCipherChaining::SetCipher(c);
    return c && MakeTweakCipher();
}

bool cBlockXTS::SetCipherRef(cBlockCipher* c)
{
    cBlockCipherChaining::SetCipherRef(c);
    return c && MakeTweakCipher();
}

// The first tweak is the IV encrypted under the tweak key, so a later key change has no effect
// until this runs again. A short IV is filled with zeros and a long one cut to a block. Each
// direction gets its own copy to advance.
void cBlockXTS::SetIV(const u8* value, i64 length)
{
    if (!tweakCipher)
        return;
    i64 b = tweakCipher->BlockSize();
    _typebuf<u8> scratch;
    if (b <= 0 || !scratch.ResizeByteBuffer(b))
        return;
    if (value && length > 0)
        memcpy(scratch.data, value, (size_t)(length < b ? length : b));
    if (tweakCipher->EncryptBlock(scratch.data, scratch.data) && EnsureSize(encryptTweak, b) &&
        EnsureSize(decryptTweak, b) && EnsureSize(work, b)) {
        memcpy(encryptTweak.data, scratch.data, (size_t)b);
        memcpy(decryptTweak.data, scratch.data, (size_t)b);
    }
    CryptoWipe(scratch.data, (size_t)b);
}

// Doubles the tweak as a little-endian number in the XTS field, folding an overflowing top bit
// back in as 0x87. A first byte of 0x80 carries into the second as 1; 0x80 in the last of 16
// bytes, all others zero, becomes 0x87 in the first.
void cBlockXTS::MultiplyTweak(u8* tweak, i64 length)
{
    u8 carry = 0;
    for (i64 i = 0; i < length; ++i) {
        u8 next = tweak[i] >> 7;
        tweak[i] = (u8)((tweak[i] << 1) | carry);
        carry = next;
    }
    if (carry && length > 0)
        tweak[0] ^= 0x87;
}

bool cBlockXTS::Run(const u8* in, u8* out, i64 length, bool encrypt)
{
    if (!in || !out || length <= 0 || !cipher)
        return false;
    i64 b = cipher->BlockSize();
    _typebuf<u8>& tweak = encrypt ? encryptTweak : decryptTweak;
    if (b <= 0 || tweak.count != b || work.count != b)
        return false;
    u8* w = work.data;
    u8* t = tweak.data;
    bool ok = true;
    for (i64 at = 0; at < length && ok; at += b) {
        i64 r = length - at < b ? length - at : b;
        memset(w, 0, (size_t)b);
        memcpy(w, in + at, (size_t)r);
        for (i64 i = 0; i < b; ++i)
            w[i] ^= t[i];
        ok = encrypt ? cipher->EncryptBlock(w, w) : cipher->DecryptBlock(w, w);
        if (!ok)
            break;
        for (i64 i = 0; i < b; ++i)
            w[i] ^= t[i];
        // Encryption writes a partial tail as a whole block; decryption
        // writes only the tail's own bytes.
        memcpy(out + at, w, (size_t)(encrypt ? b : r));
        // Advancing even after the last block lets the next call go on with a fresh tweak; a
        // partial tail uses up one as well. SetIV starts a new sequence.
        MultiplyTweak(t, b);
    }
    CryptoWipe(w, (size_t)b);
    return ok;
}

bool cBlockXTS::Encrypt(const u8* in, u8* out, i64 length)
{
    return Run(in, out, length, true);
}

bool cBlockXTS::Decrypt(const u8* in, u8* out, i64 length)
{
    return Run(in, out, length, false);
}
