/*
 * Packs text into arrays of 32-bit words, and compares, copies and unpacks those arrays. Narrow
 * bytes are copied, and wide text is converted to UTF-8, straight into a zero-filled array whose
 * words are then turned to text order in place. Each key owns its array alone, and an empty key
 * has null words and a zero count. Text that can't be packed leaves a new key empty, while Assign
 * then keeps the old contents.
 */
#include "packedkey.h"

#include "byteorder.h"
#include "codepage.h"
#include "strutil.h"

#include <string.h>

static inline u32 ByteSwap32(u32 v)
{
    return __builtin_bswap32(v);
}

static inline u32 ToTextOrder(u32 v)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return ByteSwap32(v);
#else
    return v;
#endif
}

// Words for a text of len bytes, or -1 when the text is outside a key's
// range.
static i64 WordsFor(i64 len)
{
    if (len < 0 || len > cPackedKey::kMaxTextLength)
        return -1;
    // Rounds up to whole words: 5 bytes give (5 + 3) / 4 = 2, and 0 bytes give 0, for which no
    // array is made.
    return (len + 3) / 4;
}

static u32* AllocWords(i64 n)
{
    if (n <= 0 || (u64)n > (u64)(SIZE_MAX / sizeof(u32)))
        return 0;
    // The trailing () zeroes the array, which pads a last word the text only partly fills.
    return new (std::nothrow) u32[(size_t)n]();
}

void cPackedKey::Free()
{
    delete[] words;
    words = 0;
}

// Overwrites words without freeing them, so the key must own no array yet. Empty text succeeds
// with no words; false means a length out of range or a failed allocation.
bool cPackedKey::PackBytes(const u8* bytes, i64 len)
{
    words = 0;
    count = 0;
    i64 n = WordsFor(len);
    if (n <= 0)
        return n == 0;
    u32* w = AllocWords(n);
    if (!w)
        return false;
    memcpy(w, bytes, (size_t)len);
    // "abcde" becomes 0x61626364, 0x65000000 on either byte order.
    for (i64 i = 0; i < n; ++i)
        w[i] = ToTextOrder(w[i]);
    words = w;
    count = n;
    return true;
}

cPackedKey::cPackedKey(const char* text, i64 len) : words(0), count(0)
{
    if (!text)
        return;
    // Only -1 asks for measuring; other negative lengths are rejected by WordsFor.
    if (len == -1)
        len = (i64)strlen(text);
    PackBytes((const u8*)text, len);
}

cPackedKey::cPackedKey(const wchar16* text, i64 len) : words(0), count(0)
{
    if (!text)
        return;
    if (len == -1)
        len = (i64)WStrLen(text);
    i64 bytes = WideToMultiByteLen(text, len, kCodePageUtf8);
    i64 n = WordsFor(bytes);
    if (n <= 0)
        return;
    u32* w = AllocWords(n);
    if (!w)
        return;
    WideToMultiByteBuf(text, len, (char*)w, n * 4, kCodePageUtf8);
    for (i64 i = 0; i < n; ++i)
        w[i] = ToTextOrder(w[i]);
    // A text that ends in enough zero units to fill its last word loses
    // that one word.
    if (w[n - 1] == 0) {
        if (n == 1) {
            delete[] w;
            return;
        }
        u32* shorter = AllocWords(n - 1);
        if (!shorter) {
            delete[] w;
            return;
        }
        memcpy(shorter, w, (size_t)(n - 1) * sizeof(u32));
        delete[] w;
        w = shorter;
        --n;
    }
    words = w;
    count = n;
}

// The count is set only once the array exists, so a failed allocation gives an empty key.
cPackedKey::cPackedKey(const cPackedKey& other) : words(0), count(0)
{
    if (other.count > 0) {
        words = AllocWords(other.count);
        if (words) {
            memcpy(words, other.words, (size_t)other.count * sizeof(u32));
            count = other.count;
        }
    }
}

cPackedKey::~cPackedKey()
{
    Free();
}

cPackedKey& cPackedKey::Assign(const char* text)
{
    if (!text || !*text)
        return *this;
    cPackedKey fresh(text, -1);
    if (fresh.count == 0)
        return *this;
    // The old array moves into fresh, whose destructor frees it.
    Swap(fresh);
    return *this;
}

cPackedKey& cPackedKey::Assign(const wchar16* text)
{
    if (!text)
        return *this;
    // The terminator is converted too, and no word is dropped.
    i64 bytes = WideToMultiByteLen(text, -1, kCodePageUtf8);
    i64 n = WordsFor(bytes);
    if (n <= 0)
        return *this;
    u32* w = AllocWords(n);
    if (!w)
        return *this;
    WideToMultiByteBuf(text, -1, (char*)w, n * 4, kCodePageUtf8);
    for (i64 i = 0; i < n; ++i)
        w[i] = ToTextOrder(w[i]);
    // The old array goes only after every step that can fail.
    Free();
    words = w;
    count = n;
    return *this;
}

cPackedKey& cPackedKey::operator=(const cPackedKey& other)
{
    if (this != &other) {
        cPackedKey copy(other);
        Swap(copy);
    }
    return *this;
}

void cPackedKey::Swap(cPackedKey& other)
{
    u32* w = words;
    i64 c = count;
    words = other.words;
    count = other.count;
    other.words = w;
    other.count = c;
}

int cPackedKey::Compare(const cPackedKey& a, const cPackedKey& b)
{
    // Only words both keys have are read, so the null array of an empty key is never touched.
    i64 m = a.count < b.count ? a.count : b.count;
    const u32* x = a.words;
    const u32* y = b.words;
    for (i64 k = 0; k < m; ++k) {
        if (x[k] != y[k])
            return x[k] < y[k] ? -1 : 1;
    }
    if (a.count == b.count)
        return 0;
    return a.count < b.count ? -1 : 1;
}

void cPackedKey::ToBytes(_typebuf<u8>& out) const
{
    out.BufFree();
    if (count == 0)
        return;
    if (!out.ResizeByteBuffer(count * 4))
        return;
    ToBytes(out.data);
}

void cPackedKey::ToBytes(void* out) const
{
    // The caller's buffer must hold count * 4 bytes.
    u8* p = (u8*)out;
    for (i64 i = 0; i < count; ++i)
        StoreBE32(p + 4 * i, words[i]);
}

// Finds the end by the zero bytes in the last word: for "abcde", 8 bytes with 0x65000000 last, the
// answer is 8 - 3 = 5.
i32 cPackedKey::TextLength() const
{
    if (count == 0)
        return 0;
    i32 n = ByteLength();
    u32 last = words[count - 1];
    if (last & 0xFF)
        return n;
    if (last & 0xFF00)
        return n - 1;
    if (last & 0xFF0000)
        return n - 2;
    return n - 3;
}
