// Where CJK text may break without a space.
#include "base/text/linebreak.h"

#include <gtest/gtest.h>

// The order within a pair matters: a break is allowed before an opening bracket (0x4E2D, 0x300C)
// but not after it (0x300C, 0x4E2D). Closing punctuation works the other way round, and it permits
// a break even before Latin, where an ideograph does not: 0x3001 before 'a' breaks, 0x4E2D before
// 'a' does not.
TEST(LineBreak, BetweenCjkCharactersNotAtPunctuation)
{
    struct Case {
        u16 before, after;
        bool breaks;
        // Printed on a failure to tell which row it was, since the loop goes on after a mismatch.
        const char* what;
    } cases[] = {
        {0x4E2D, 0x6587, true, "two ideographs"},
        {0xD55C, 0xAD6D, true, "two Hangul syllables"},
        {0x3042, 0x30A2, true, "hiragana, katakana"},
        {0x30A2, 0x4E2D, true, "katakana, ideograph"},
        {0xFF21, 0x4E2D, true, "a full-width letter, an ideograph"},
        {0x4E2D, 0x3002, false, "before an ideographic full stop"},
        {0x4E2D, 0x300D, false, "before a closing corner bracket"},
        {0x4E2D, 0xFF09, false, "before a full-width closing parenthesis"},
        {0x4E2D, 0xFF0C, false, "before a full-width comma"},
        {0x3059, 0x30FC, false, "before the prolonged sound mark"},
        {0x30C8, 0x30C3, false, "before a small tsu"},
        {0x4E2D, 0x3005, false, "before an iteration mark"},
        {0x300C, 0x4E2D, false, "after an opening corner bracket"},
        {0xFF08, 0x4E2D, false, "after a full-width opening parenthesis"},
        {0x3002, 0x4E2D, true, "after an ideographic full stop"},
        {0x3001, 'a', true, "after an ideographic comma, before Latin"},
        {0x3002, 0x300D, false, "between a full stop and a closing bracket"},
        {0x300D, 0x4E2D, true, "after a closing bracket, before an ideograph"},
        {0x4E2D, 0x300C, true, "before an opening bracket"},
        {0x300D, 0x300C, true, "between closing and opening brackets"},
        {'a', 'b', false, "Latin letters"},
        {'a', 0x4E2D, false, "Latin, then an ideograph"},
        {0x4E2D, 'a', false, "an ideograph, then Latin"},
        {0x4E2D, '.', false, "before an ASCII full stop"},
        {'(', 0x4E2D, false, "after an ASCII parenthesis"},
        {0x0416, 0x0416, false, "Cyrillic letters"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CjkBreakBetween(c.before, c.after), c.breaks) << c.what;
    EXPECT_TRUE(IsCjkLetter(0xAC00));
    // The prolonged sound mark stands among the katakana but does not count as a letter, in line
    // with the row above that refuses a break before it.
    EXPECT_FALSE(IsCjkLetter(0x30FC));
    EXPECT_FALSE(IsCjkLetter('A'));
    // The full stop belongs to the closing class, like the brackets that may not begin a line.
    EXPECT_TRUE(IsClosingPunctuation(0x3002));
    EXPECT_TRUE(IsOpeningPunctuation(0x300C));
}
