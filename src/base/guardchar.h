// Owned zero-terminated strings: _guardchar<char> holds 8-bit (UTF-8)
// text, _guardchar<wchar16> UTF-16 text. A string without text (null) and
// one holding the empty text are distinct states.
#ifndef KV_BASE_GUARDCHAR_H
#define KV_BASE_GUARDCHAR_H

#include "types.h"

#include <new>

template <class T>
inline u64 GuardTextLength(const T* text)
{
    u64 n = 0;
    if (text)
        while (text[n])
            ++n;
    return n;
}

// Allocates n units without throwing; null when n does not fit in memory.
template <class T>
inline T* GuardAllocUnits(u64 n)
{
    if (n > (u64)(SIZE_MAX / sizeof(T)))
        return 0;
    return new (std::nothrow) T[(size_t)n]();
}

template <class T>
class _guardchar {
public:
    T* text;

    _guardchar() : text(0) {}
    explicit _guardchar(const T* s) : text(0) { CopyIn(s, GuardTextLength(s), s != 0); }
    _guardchar(const _guardchar& other) : text(0) { CopyIn(other.text, GuardTextLength(other.text), other.text != 0); }
    _guardchar& operator=(const _guardchar& other)
    {
        if (this != &other)
            Assign(other.text);
        return *this;
    }

    virtual void Free()
    {
        delete[] text;
        text = 0;
    }
    virtual ~_guardchar()
    {
        delete[] text;
        text = 0;
    }

    T* Get() const { return text; }

    // Replaces the text by a copy of s (s null: no text). The copy is made
    // before the old block goes, so s may be this string's own text.
    void Assign(const T* s)
    {
        if (!s) {
            Free();
            return;
        }
        u64 n = GuardTextLength(s);
        T* block = GuardAllocUnits<T>(n + 1);
        if (block)
            for (u64 i = 0; i < n; ++i)
                block[i] = s[i];
        Free();
        text = block;
    }

    // Replaces the text by the first min(n, length of s) units of s; n = 0
    // gives the empty text, s null no text.
    void AssignN(const T* s, u64 n)
    {
        if (!s) {
            Free();
            return;
        }
        u64 len = 0;
        while (len < n && s[len])
            ++len;
        T* block = GuardAllocUnits<T>(len + 1);
        if (block)
            for (u64 i = 0; i < len; ++i)
                block[i] = s[i];
        Free();
        text = block;
    }

    // Takes over a block allocated with new[]; the old text is freed.
    void Adopt(T* block)
    {
        Free();
        text = block;
    }

private:
    void CopyIn(const T* s, u64 n, bool present)
    {
        if (!present)
            return;
        text = GuardAllocUnits<T>(n + 1);
        if (text)
            for (u64 i = 0; i < n; ++i)
                text[i] = s[i];
    }
};

// Two strings; destroyed second first.
struct sStrPair {
    _guardchar<char> first;
    _guardchar<char> second;
};

// Three strings, all without text at first; destroyed last first.
struct sStrTriple {
    _guardchar<char> first;
    _guardchar<char> second;
    _guardchar<char> third;
};

// A plain record of an owned text and the length its last Set gave.
struct sCountedStr {
    char* text;
    i16 length;

    sCountedStr() : text(0), length(0) {}
    ~sCountedStr() { Clear(); }
    sCountedStr(const sCountedStr&) = delete;
    sCountedStr& operator=(const sCountedStr&) = delete;

    void Init()
    {
        text = 0;
        length = 0;
    }
    void Clear();
    u16 GetLength() const { return (u16)length; }
    void Set(const char* s, i16 len);
    void SetFromWide(const wchar16* w, i16 len);
    char* CopyTo(char* out, u32 size) const;
    wchar16* CopyToWide(wchar16* out, u32 cap) const;
};

// Fills target from 8-bit text: len -1 copies up to the terminator (a null
// s leaves no text); any other len copies at most len bytes. Returns 0.
i32 StrDupToGuard(const char* s, i64 len, _guardchar<char>& target);

// Conversions; the target always has a text afterwards (the empty text
// when nothing could be converted).
void MultiByteToWideGuard(const char* s, i64 len, _guardchar<wchar16>& target, i32 codePage);
void WideToMultiByte(const wchar16* w, i64 len, _guardchar<char>& target, i32 codePage);
i32 Utf8ToWide(const char* s, i64 len, _guardchar<wchar16>& target);
i32 WideToUtf8(const wchar16* w, i64 len, _guardchar<char>& target);
i32 MultiByteToUtf8Guard(const char* s, i64 len, _guardchar<char>& target, i32 codePage);

// Lower-cased copies through the case map. A source without text gives the
// empty text (UTF-8) or no text (UTF-16); both answer true.
bool GuardToLowerUtf8(const _guardchar<char>& source, _guardchar<char>& target);
bool GuardToLowerWide(const _guardchar<wchar16>& source, _guardchar<wchar16>& target);

#endif
