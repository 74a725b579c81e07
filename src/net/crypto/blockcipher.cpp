/*
 * Keeps the cipher's own key copy, wiping and freeing the old bytes before each replacement, and
 * supplies default virtuals that a cipher may override.
 */
#include "blockcipher.h"

#include "wipe.h"

#include <new>
#include <string.h>

cBlockCipher::cBlockCipher() : keyCopy(0), keyCopyLength(0) {}

cBlockCipher::~cBlockCipher()
{
    FreeKeyCopy();
}

void cBlockCipher::Wipe() {}

bool cBlockCipher::DecryptBlocksCBC(const u8*, u8*, i64, u8*)
{
    return false;
}

void cBlockCipher::FreeKeyCopy()
{
    CryptoWipe(keyCopy, (size_t)keyCopyLength);
    delete[] keyCopy;
    keyCopy = 0;
    keyCopyLength = 0;
}

void cBlockCipher::StoreKeyCopy(const u8* key, u64 length)
{
    FreeKeyCopy();
    if (!length)
        return;
    keyCopy = new (std::nothrow) u8[(size_t)length];
    if (!keyCopy)
        return;
    memcpy(keyCopy, key, (size_t)length);
    // Set last, so after a failed allocation pointer and length are both zero.
    keyCopyLength = length;
}
