#include "base/text/linebreak.h"

namespace {

struct sSpan {
    u16 first;
    u16 last;
};

bool InSpans(u16 c, const sSpan* spans, int n)
{
    for (int i = 0; i < n; ++i)
        if (c >= spans[i].first && c <= spans[i].last)
            return true;
    return false;
}

// The tables are laid out by hand, a row for each block.
// clang-format off
// Blocks of the CJK scripts whose characters stand each for a syllable or
// a word (kana iteration marks and the prolonged sound mark count as
// closing: a line does not start with them).
const sSpan kLetters[] = {
    {0x1100, 0x11FF}, // Hangul Jamo
    {0x2E80, 0x2FDF}, // CJK and Kangxi radicals
    {0x3006, 0x3007}, {0x3021, 0x3029}, {0x3038, 0x303A},
    {0x3041, 0x3096}, // Hiragana
    {0x30A1, 0x30FA}, // Katakana
    {0x3105, 0x312F}, // Bopomofo
    {0x3131, 0x318E}, // Hangul compatibility Jamo
    {0x3190, 0x31BF}, {0x31F0, 0x31FF},
    {0x3200, 0x33FF}, // enclosed and compatibility CJK
    {0x3400, 0x4DBF}, // CJK extension A
    {0x4E00, 0x9FFF}, // CJK unified ideographs
    {0xA000, 0xA4CF}, // Yi
    {0xA960, 0xA97F}, // Hangul Jamo extended A
    {0xAC00, 0xD7A3}, // Hangul syllables
    {0xD7B0, 0xD7FF}, // Hangul Jamo extended B
    {0xF900, 0xFAFF}, // CJK compatibility ideographs
    {0xFF10, 0xFF19}, {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A}, // full-width digits and letters
    {0xFF66, 0xFF6F}, {0xFF71, 0xFF9D}, // half-width katakana
    {0xFFA0, 0xFFDC}, // half-width Hangul
};

const u16 kClosing[] = {
    // ASCII and Latin-1
    '!', '%', ')', ',', '.', ':', ';', '?', ']', '}', 0x00BB,
    // general punctuation: right quotes, ellipsis, per mille
    0x2019, 0x201D, 0x2026, 0x2030, 0x203A, 0x203C, 0x2047, 0x2048, 0x2049,
    // CJK symbols and punctuation
    0x3001, 0x3002, 0x3005, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x3015, 0x3017, 0x3019, 0x301B, 0x301E,
    0x301F, 0x303B,
    // small kana a line does not start with, sound marks, iteration marks
    0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087, 0x308E, 0x3095, 0x3096, 0x309B,
    0x309C, 0x309D, 0x309E, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30C3, 0x30E3, 0x30E5, 0x30E7, 0x30EE,
    0x30F5, 0x30F6, 0x30FB, 0x30FC, 0x30FD, 0x30FE,
    // vertical and small forms
    0xFE10, 0xFE11, 0xFE12, 0xFE15, 0xFE16, 0xFE36, 0xFE38, 0xFE3A, 0xFE3C, 0xFE3E, 0xFE40, 0xFE42, 0xFE44,
    0xFE50, 0xFE51, 0xFE52, 0xFE54, 0xFE55, 0xFE56, 0xFE57, 0xFE5A, 0xFE5C, 0xFE5E,
    // full-width and half-width forms
    0xFF01, 0xFF05, 0xFF09, 0xFF0C, 0xFF0E, 0xFF1A, 0xFF1B, 0xFF1F, 0xFF3D, 0xFF5D, 0xFF60, 0xFF61, 0xFF63,
    0xFF64, 0xFF65, 0xFF9E, 0xFF9F,
};

const u16 kOpening[] = {
    '(', '[', '{', 0x00AB, 0x2018, 0x201C, 0x2039,
    0x3008, 0x300A, 0x300C, 0x300E, 0x3010, 0x3014, 0x3016, 0x3018, 0x301A, 0x301D,
    0xFE35, 0xFE37, 0xFE39, 0xFE3B, 0xFE3D, 0xFE3F, 0xFE41, 0xFE43, 0xFE59, 0xFE5B, 0xFE5D,
    0xFF08, 0xFF3B, 0xFF5B, 0xFF5F, 0xFF62,
};
// clang-format on

bool InList(u16 c, const u16* list, int n)
{
    for (int i = 0; i < n; ++i)
        if (list[i] == c)
            return true;
    return false;
}

} // namespace

bool IsClosingPunctuation(u16 c)
{
    return InList(c, kClosing, (int)(sizeof kClosing / sizeof kClosing[0]));
}

bool IsOpeningPunctuation(u16 c)
{
    return InList(c, kOpening, (int)(sizeof kOpening / sizeof kOpening[0]));
}

bool IsCjkLetter(u16 c)
{
    if (c < 0x1100)
        return false;
    return InSpans(c, kLetters, (int)(sizeof kLetters / sizeof kLetters[0])) && !IsClosingPunctuation(c);
}

bool CjkBreakBetween(u16 before, u16 after)
{
    if (IsOpeningPunctuation(before) || IsClosingPunctuation(after))
        return false;
    // An ideographic comma or full stop ends a piece whatever follows.
    if (before == 0x3001 || before == 0x3002)
        return true;
    // CJK letters and the punctuation that closes them, before CJK letters
    // and the punctuation that opens them.
    const bool left = IsCjkLetter(before) || (before >= 0x3000 && IsClosingPunctuation(before));
    const bool right = IsCjkLetter(after) || (after >= 0x3000 && IsOpeningPunctuation(after));
    return left && right;
}
