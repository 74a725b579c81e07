// cPackedKey: the key of every text-keyed map. The text is held as
// unsigned 32-bit words, four bytes a word with the first byte most
// significant, so comparing words as integers orders keys as their bytes
// order; on an equal prefix the key with fewer words sorts first. The
// words are native-endian in memory: write a key into a file with ToBytes.
#ifndef KV_BASE_PACKEDKEY_H
#define KV_BASE_PACKEDKEY_H

#include "buffers"

class cPackedKey {
public:
    u32* words;
    i64 count;

    // Longest text a key can hold (the byte length is rounded up to whole
    // words in 31-bit arithmetic).
    static constexpr i64 kMaxTextLength = 0x7FFFFFFC;

    cPackedKey() : words(0), count(0) {}
    cPackedKey(const char* text, i64 len);
    explicit cPackedKey(const char* text) : cPackedKey(text, -1) {}
    cPackedKey(const wchar16* text, i64 len);
    cPackedKey(const cPackedKey& other);
    ~cPackedKey();

    cPackedKey& Assign(const char* text);
    cPackedKey& Assign(const wchar16* text);
    cPackedKey& operator=(const cPackedKey& other);

    static int Compare(const cPackedKey& a, const cPackedKey& b);
    bool operator==(const cPackedKey& o) const { return Compare(*this, o) == 0; }
    bool operator!=(const cPackedKey& o) const { return Compare(*this, o) != 0; }
    bool operator<(const cPackedKey& o) const { return Compare(*this, o) < 0; }
    bool operator>(const cPackedKey& o) const { return Compare(*this, o) > 0; }
    bool operator<=(const cPackedKey& o) const { return Compare(*this, o) <= 0; }
    bool operator>=(const cPackedKey& o) const { return Compare(*this, o) >= 0; }

    // The text in its order with the zero padding of the last word:
    // count * 4 bytes.
    void ToBytes(_typebuf<u8>& out) const;
    void ToBytes(void* out) const;

    u32* Words() const { return words; }
    i32 ByteLength() const { return (i32)(count * 4); }
    i32 TextLength() const;
    bool IsEmpty() const { return count == 0; }

    // Exchanges contents without copying.
    void Swap(cPackedKey& other);

private:
    void Free();
    bool PackBytes(const u8* bytes, i64 len);
};

#endif
