#include "headertext.h"

#include "base/avltree.h"
#include "base/bitutil.h"
#include "base/buffers"
#include "base/casemap.h"
#include "base/codepage.h"
#include "base/critsect.h"
#include "base/strutil.h"
#include "base64.h"

#include <atomic>
#include <string.h>

#include "htmlentity_table.inc"

namespace {

struct sEntityCodeTag : sAvlTag<u16> {};
typedef _avltree<cPackedKey, sEntityCodeTag> tEntityMap;

// No entity name is longer; a longer name is not looked up at all.
const i64 kLongestEntityName = 16;

// The entity map, filled from the table once under its lock and searched
// without it afterwards. Cleared at exit.
struct sEntityMap {
    cCriticalSection lock;
    tEntityMap map;
    std::atomic<bool> filled{false};
};

const tEntityMap* EntityMap()
{
    static sEntityMap state;
    if (state.filled.load(std::memory_order_acquire))
        return &state.map;
    cSafeCriticalSectionAccess guard(&state.lock);
    if (!state.filled.load(std::memory_order_relaxed)) {
        for (int i = 0; i < kHtmlEntityCount; ++i) {
            u16* v = state.map.FindOrInsert(cPackedKey(kHtmlEntities[i].name, -1));
            if (!v)
                return 0;
            *v = kHtmlEntities[i].unit;
        }
        state.filled.store(true, std::memory_order_release);
    }
    return &state.map;
}

i32 LookupEntity(const cPackedKey& key)
{
    const tEntityMap* map = EntityMap();
    const u16* v = map ? map->Find(key) : 0;
    return v ? i32(*v) : -1;
}

bool IsDigit(u32 c)
{
    return c >= '0' && c <= '9';
}

// A decimal reference at t[i] ("&#", digits, ";" within n): its value
// modulo 65536 and its length; no digits give the value 0 when
// allowEmpty is set. False when there is no complete reference there.
template <class C>
bool ParseNumericRef(const C* t, i64 i, i64 n, bool allowEmpty, wchar16& value, i64& used)
{
    if (i + 1 >= n || t[i] != '&' || t[i + 1] != '#')
        return false;
    i64 j = i + 2;
    u32 v = 0;
    while (j < n && IsDigit((u32)t[j])) {
        v = (v * 10 + ((u32)t[j] - '0')) & 0xFFFF;
        ++j;
    }
    if (j >= n || t[j] != ';' || (j == i + 2 && !allowEmpty))
        return false;
    value = wchar16(v);
    used = j + 1 - i;
    return true;
}

// Appends units to a UTF-16 result, never past its capacity.
struct sUnitSink {
    wchar16* units;
    i64 cap;
    i64 n;

    void Put(wchar16 u)
    {
        if (n < cap)
            units[n++] = u;
    }
    // Bytes in the code page; bytes the code page cannot decode go as
    // Latin-1 units, one a byte, so nothing is dropped.
    void PutBytes(const char* bytes, i64 len, i32 codePage)
    {
        if (len <= 0 || n >= cap)
            return;
        i64 w = MultiByteToWide(bytes, len, units + n, cap - n, codePage);
        if (w > 0) {
            n += w;
            return;
        }
        for (i64 i = 0; i < len && bytes[i]; ++i)
            Put((u8)bytes[i]);
    }
};

// Quoted-printable text of an encoded word: "=" and two hexadecimal
// digits give a byte, every other character stands for itself. False for
// an invalid escape.
bool DecodeQ(const char* t, i64 n, _typebuf<char>& out)
{
    if (!out.ResizeByteBuffer(n))
        return false;
    i64 o = 0;
    for (i64 i = 0; i < n; ++i) {
        if (t[i] != '=') {
            out.data[o++] = t[i];
            continue;
        }
        // Both digits must lie inside the encoded text.
        int b = i + 2 < n ? HexPairToByte(t + i + 1) : -1;
        if (b < 0)
            return false;
        out.data[o++] = char(b);
        i += 2;
    }
    out.count = o;
    return true;
}

// An encoded word at t[i] ("=?charset?letter?text" with an optional "?="):
// its decoded bytes (up to a zero byte for Base64), their code page and
// the length of the word. False when it is not a word.
bool ParseWord(const char* t, i64 i, i64 n, _typebuf<char>& bytes, i32& codePage, i64& used)
{
    i64 cs = i + 2;
    i64 q1 = cs;
    while (q1 < n && t[q1] && t[q1] != '?')
        ++q1;
    if (q1 >= n || t[q1] != '?' || q1 == cs)
        return false;
    codePage = CodePageFromName(t + cs, q1 - cs);
    if (codePage < 0)
        return false;
    if (q1 + 2 >= n || t[q1 + 2] != '?')
        return false;
    u32 letter = ToLowerChar(t[q1 + 1]) & 0xFF;
    i64 start = q1 + 3;
    i64 end = start;
    while (end < n && t[end] && t[end] != '?')
        ++end;
    if (end == start)
        return false;
    if (letter == 'b') {
        _typebuf<u8> decoded;
        if (!Base64Decode(t + start, end - start, decoded, false))
            return false;
        i64 count = 0;
        while (count < decoded.count && decoded.data[count])
            ++count;
        if (count == 0 || !bytes.ResizeByteBuffer(count))
            return false;
        memcpy(bytes.data, decoded.data, (size_t)count);
    } else if (letter == 'q') {
        if (!DecodeQ(t + start, end - start, bytes) || bytes.count == 0)
            return false;
    } else {
        return false;
    }
    i64 next = end;
    if (next < n && t[next] == '?') {
        ++next;
        if (next < n && t[next] == '=')
            ++next;
    }
    used = next - i;
    return true;
}

bool StoreUtf8(const wchar16* units, _guardchar<char>& out)
{
    WideToUtf8(units, -1, out);
    return true;
}

} // namespace

bool DecodeHeaderText(const char* text, i64 len, _guardchar<char>& out, i32 codePage)
{
    if (!text || len == 0) {
        out.Free();
        return false;
    }
    if (len < 0)
        len = (i64)strlen(text);
    i64 s = 0;
    while (s < len && IsSpaceChar(text[s]))
        ++s;
    const char* t = text + s;
    const i64 n = len - s;
    bool special = false;
    for (i64 i = 0; i + 1 < n && !special; ++i)
        special = (t[i] == '=' && t[i + 1] == '?') || (t[i] == '&' && t[i + 1] == '#');
    if (!special) {
        if (codePage == kCodePageUtf8)
            StrDupToGuard(t, n, out);
        else
            MultiByteToUtf8Guard(t, n, out, codePage);
        return true;
    }
    _typebuf<wchar16> result;
    if (!result.ResizeByteBuffer(n + 1)) {
        out.Free();
        return false;
    }
    sUnitSink sink = {result.data, n, 0};
    // Bytes outside words and references gather in a run that is decoded
    // in the text's own code page when a word or a reference interrupts it.
    i64 run = 0;
    i64 i = 0;
    while (i < n && t[i]) {
        i64 used = 0;
        wchar16 value;
        _typebuf<char> bytes;
        i32 wordPage;
        if (n - i >= 3) {
            if (t[i] == '&' && t[i + 1] == '#' && ParseNumericRef(t, i, n, true, value, used)) {
                sink.PutBytes(t + run, i - run, codePage);
                sink.Put(value);
            } else if (t[i] == '=' && t[i + 1] == '?' && ParseWord(t, i, n, bytes, wordPage, used)) {
                sink.PutBytes(t + run, i - run, codePage);
                run = i;
                // A word whose bytes convert to nothing is no word: its
                // "=" is an ordinary character.
                i64 w = sink.n < sink.cap
                            ? MultiByteToWide(bytes.data, bytes.count, sink.units + sink.n, sink.cap - sink.n, wordPage)
                            : 0;
                if (w > 0)
                    sink.n += w;
                else
                    used = 0;
            }
        }
        if (used) {
            i += used;
            run = i;
        } else {
            ++i;
        }
    }
    sink.PutBytes(t + run, i - run, codePage);
    return StoreUtf8(result.data, out);
}

bool DecodeHtmlRefs(const char* text, i64 len, _guardchar<char>& out, i32 codePage)
{
    if (!text || len == 0) {
        out.Free();
        return false;
    }
    _guardchar<wchar16> wide;
    MultiByteToWideGuard(text, len, wide, codePage);
    const wchar16* w = wide.Get();
    const i64 n = w ? (i64)WStrLen(w) : 0;
    _typebuf<wchar16> result;
    if (!result.ResizeByteBuffer(n + 1)) {
        out.Free();
        return false;
    }
    i64 o = 0;
    for (i64 i = 0; i < n;) {
        if (w[i] == '&') {
            wchar16 value;
            i64 used;
            if (ParseNumericRef(w, i, n, false, value, used)) {
                result.data[o++] = value;
                i += used;
                continue;
            }
            // "&", a name and the next ";".
            i64 j = i + 1;
            while (j < n && j - i - 1 <= kLongestEntityName && w[j] != ';')
                ++j;
            if (j < n && w[j] == ';' && j > i + 1 && j - i - 1 <= kLongestEntityName) {
                i32 v = HtmlEntityValueW(w + i + 1, j - i - 1);
                if (v >= 0) {
                    result.data[o++] = wchar16(v);
                    i = j + 1;
                    continue;
                }
            }
        }
        result.data[o++] = w[i++];
    }
    StoreUtf8(result.data, out);
    return out.Get() && out.Get()[0];
}

i32 HtmlEntityValue(const char* name, i64 len)
{
    if (!name || len == 0)
        return -1;
    return LookupEntity(cPackedKey(name, len));
}

i32 HtmlEntityValueW(const wchar16* name, i64 len)
{
    if (!name || len == 0)
        return -1;
    return LookupEntity(cPackedKey(name, len));
}
