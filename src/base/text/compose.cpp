/*
 * Folds UTF-16 text in one forward pass that looks at a unit together with the one after it,
 * finding pairs in a shared map and working out Hangul syllables by arithmetic. The text functions
 * share that loop, with conversions around it for UTF-8, while ComposePair asks the map alone. If
 * the map cannot be filled, pairs stay apart but dots and Hangul still work.
 */
#include "compose.h"

#include "base/avltree.h"
#include "base/codepage.h"
#include "base/critsect.h"

#include <atomic>

#include "compose_table.inc"

namespace {

struct sComposeUnitTag : sAvlTag<u16> {};
// The key holds the first unit in its high half and the second in its low half: 0x0065 before
// 0x0301 is looked up as 0x00650301.
typedef _avltree<u32, sComposeUnitTag> tComposeMap;

const wchar16 kHangulBase = 0xAC00;
const wchar16 kLeadFirst = 0x1100, kLeadLast = 0x1112;
const wchar16 kVowelFirst = 0x1161, kVowelLast = 0x1175;
const wchar16 kTrailFirst = 0x11A8, kTrailLast = 0x11C2;
const int kVowelCount = 21, kTrailCount = 28;

// The composition map with the lock that guards its filling. The map is
// filled once; readers see it only after the flag says it is complete, and
// search it without the lock from then on. Cleared at exit.
struct sComposeMap {
    cCriticalSection lock;
    tComposeMap map;
    std::atomic<bool> filled{false};
};

sComposeMap& ComposeState()
{
    static sComposeMap state;
    return state;
}

// The filled map, or null when it could not be filled (out of memory).
const tComposeMap* ComposeMap()
{
    sComposeMap& s = ComposeState();
    if (s.filled.load(std::memory_order_acquire))
        return &s.map;
    cSafeCriticalSectionAccess guard(&s.lock);
    // Another thread may have filled the map while this one waited, so the flag is read again; the
    // lock already gives the ordering.
    if (!s.filled.load(std::memory_order_relaxed)) {
        for (int i = 0; i < kComposeEntryCount; ++i) {
            // A failed insertion leaves the flag unset, so a later call starts over from the first
            // entry.
            u16* v = s.map.FindOrInsert(kComposeTable[i].key);
            if (!v)
                return 0;
            *v = kComposeTable[i].composed;
        }
        s.filled.store(true, std::memory_order_release);
    }
    return &s.map;
}

inline wchar16 Read(const wchar16* src, i64 i, bool swapped)
{
    wchar16 u = src[i];
    return swapped ? wchar16((u >> 8) | (u << 8)) : u;
}

// Needs len and cap of at least 1, as the first unit is read and written before either is tested.
// A composed character is not paired again: a second mark begins the next pair.
i64 Compose(const tComposeMap* map, const wchar16* src, i64 len, wchar16* out, i64 cap, bool swapped, bool hangul)
{
    i64 o = 0;
    for (i64 i = 0;; ++i) {
        wchar16 u = Read(src, i, swapped);
        wchar16 c = u < 32 ? wchar16('.') : u;
        if (i + 1 >= len) {
            out[o++] = c;
            break;
        }
        wchar16 n = Read(src, i + 1, swapped);
        const u16* composed = map ? map->Find((u32(u) << 16) | n) : 0;
        if (composed) {
            c = *composed;
            ++i;
        } else if (hangul && c >= kLeadFirst && c <= kLeadLast && n >= kVowelFirst && n <= kVowelLast) {
            // For 0x1112, 0x1161, 0x11AB: 0xAC00 + (18 * 21 + 0) * 28 is 0xD558, and the trail
            // adds 4 to give 0xD55C. Offset 0 means no trail, so trails count from 1.
            c = wchar16(kHangulBase + ((c - kLeadFirst) * kVowelCount + (n - kVowelFirst)) * kTrailCount);
            ++i;
            if (i + 1 < len) {
                wchar16 t = Read(src, i + 1, swapped);
                if (t >= kTrailFirst && t <= kTrailLast) {
                    c = wchar16(c + (t - (kTrailFirst - 1)));
                    ++i;
                }
            }
        }
        // The output never runs ahead of the input, so out may be src.
        out[o++] = c;
        if (o >= cap || i + 1 >= len)
            break;
    }
    return o;
}

} // namespace

i64 UnicodeCompose(const wchar16* src, i64 srcLen, wchar16* out, i64 cap, bool swapped)
{
    if (!src || !out || srcLen < 1 || cap < 1)
        return 0;
    return Compose(ComposeMap(), src, srcLen, out, cap, swapped, true);
}

void UnicodeComposeToUtf8(const wchar16* src, i64 srcLen, _guardchar<char>& out, bool swapped)
{
    out.Free();
    if (!src || srcLen < 1)
        return;
    _typebuf<wchar16> work;
    if (!work.ResizeByteBuffer(srcLen + 1))
        return;
    i64 n = Compose(ComposeMap(), src, srcLen, work.data, srcLen, swapped, false);
    WideToUtf8(work.data, n, out);
}

void ComposeUtf8(const char* text, i64 len, _guardchar<char>& out)
{
    i64 units = MultiByteToWideLen(text, len, kCodePageUtf8);
    if (units <= 0)
        return;
    _typebuf<wchar16> work;
    if (!work.ResizeByteBuffer(units + 1))
        return;
    i64 n = MultiByteToWide(text, len, work.data, units, kCodePageUtf8);
    if (n <= 0)
        return;
    n = UnicodeCompose(work.data, n, work.data, n, false);
    WideToUtf8(work.data, n, out);
}

wchar16 ComposePair(const wchar16* pair)
{
    // The second unit is read only after the first proves non-zero, so an empty string is not read
    // past its terminator.
    if (!pair || pair[0] == 0)
        return 0;
    const tComposeMap* map = ComposeMap();
    const u16* v = map ? map->Find((u32(pair[0]) << 16) | pair[1]) : 0;
    return v ? *v : 0;
}
