// String tables: parsing, serialising, building from an index map, and the
// store that merges tables in place.
#include "gui/lang/stringtable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Table bytes from u16 lengths and the texts.
std::string Table(std::initializer_list<u16> lengths, const std::string& texts)
{
    // Layout: a 16-bit entry count, one 16-bit length per entry, then the texts back to back
    // without terminators. The lengths are written as given, so a test can make them disagree with
    // the texts.
    std::string b;
    // Low byte first, whatever the byte order of the host.
    auto put = [&](u16 v) { b += (char)(v & 0xFF), b += (char)(v >> 8); };
    put((u16)lengths.size());
    for (u16 l : lengths)
        put(l);
    return b + texts;
}

// Turns an absent entry into a visible word, because a std::string must not be built from a null
// pointer.
std::string Text(const sStringArray& a, i64 i)
{
    const char* t = a.Get(i);
    return t ? t : "(null)";
}

} // namespace

TEST(StringTable, Parse)
{
    sStringArray a;
    // Length 0xFFFF marks an absent entry, which takes no text bytes. Length 0 is an entry that
    // exists and is empty.
    std::string t = Table({0xFFFF}, "");
    ASSERT_TRUE(a.Parse(t.data(), (i32)t.size()));
    EXPECT_EQ(a.count, 1);
    EXPECT_EQ(a.Get(0), nullptr);

    t = Table({0}, "");
    ASSERT_TRUE(a.Parse(t.data(), (i32)t.size()));
    ASSERT_NE(a.Get(0), nullptr) << "an empty entry is present";
    EXPECT_STREQ(a.Get(0), "");

    // The absent entry in the middle uses up none of the text, so the third entry starts right
    // after "abc" and reads "de".
    t = Table({3, 0xFFFF, 2}, "abcde");
    ASSERT_TRUE(a.Parse(t.data(), (i32)t.size()));
    EXPECT_EQ(Text(a, 0), "abc");
    EXPECT_EQ(Text(a, 1), "(null)");
    EXPECT_EQ(Text(a, 2), "de");
    EXPECT_EQ(a.Get(-1), nullptr);
    EXPECT_EQ(a.Get(3), nullptr);

    // The length 4 keeps the embedded NUL in the test data. Get returns a C string, so the text
    // appears to end there.
    t = Table({4}, std::string("ab\0c", 4));
    ASSERT_TRUE(a.Parse(t.data(), (i32)t.size()));
    EXPECT_EQ(Text(a, 0), "ab");

    // Bytes after the last text are ignored.
    t = Table({1}, "xyz");
    ASSERT_TRUE(a.Parse(t.data(), (i32)t.size()));
    EXPECT_EQ(Text(a, 0), "x");
}

TEST(StringTable, ParseRefusals)
{
    sStringArray a;
    std::string good = Table({2}, "ok");
    ASSERT_TRUE(a.Parse(good.data(), (i32)good.size()));
    // Refused, array unchanged: 3 bytes, N = 0, a header longer than the
    // data, null data.
    std::string three("\x01\x00\x00", 3);
    // The two extra bytes bring this table to four, so the count of 0 is the reason for the
    // refusal and not the size.
    std::string none = Table({}, "xx");
    // Three entries need 2 + 3 * 2 = 8 header bytes; only 6 are left.
    std::string shortHead = Table({1, 1, 1}, "").substr(0, 6);
    for (const std::string* t : {&three, &none, &shortHead})
        EXPECT_FALSE(a.Parse(t->data(), (i32)t->size()));
    EXPECT_FALSE(a.Parse(nullptr, 10));
    EXPECT_EQ(Text(a, 0), "ok");

    // A text running past the end: entries before it keep their texts.
    std::string cut = Table({2, 5, 1}, "abcd");
    // "ab" fits, but the second entry wants 5 bytes where 2 remain. Parsing stops there, so the
    // third entry stays absent too. Unlike the refusals above, this one has already replaced the
    // old contents.
    EXPECT_FALSE(a.Parse(cut.data(), (i32)cut.size()));
    EXPECT_EQ(a.count, 3);
    EXPECT_EQ(Text(a, 0), "ab");
    EXPECT_EQ(a.Get(1), nullptr);
    EXPECT_EQ(a.Get(2), nullptr);
}

TEST(StringTable, SerializeRoundTrip)
{
    sStringArray a, b;
    // Lengths count bytes, not characters: the last entry is three Cyrillic letters of two UTF-8
    // bytes each, hence 6.
    std::string t = Table({3, 0xFFFF, 0, 6}, "abcт\xd0\xb5\xd1\x81");
    ASSERT_TRUE(a.Parse(t.data(), (i32)t.size()));
    _typebuf<u8> out;
    ASSERT_TRUE(a.Serialize(out));
    // Comparing bytes also shows that the absent and the empty entry are written differently, as
    // 0xFFFF and 0.
    EXPECT_EQ(std::string((const char*)out.data, (size_t)out.count), t);
    ASSERT_TRUE(b.Parse(out.data, (i32)out.count));
    for (i64 i = 0; i < 4; ++i)
        EXPECT_EQ(Text(a, i), Text(b, i));

    sStringArray empty;
    EXPECT_FALSE(empty.Serialize(out));
    // A text the format cannot hold is refused, not truncated.
    _avltree<i32, sAvlIdTextTag> map;
    // A text of 0xFFFF bytes would have the same length value as the mark for an absent entry. One
    // byte less is the longest that can be written.
    std::string big(0xFFFF, 'x');
    map.FindOrInsert(0)->Assign(big.c_str());
    ASSERT_TRUE(b.FromIndexMap(map));
    EXPECT_FALSE(b.Serialize(out));
    map.FindOrInsert(0)->Assign(big.c_str() + 1);
    ASSERT_TRUE(b.FromIndexMap(map));
    ASSERT_TRUE(b.Serialize(out));
    // Bytes 0 and 1 hold the count, so the first length starts at byte 2.
    EXPECT_EQ(out.data[2] | out.data[3] << 8, 0xFFFE);
}

TEST(StringTable, FromIndexMap)
{
    _avltree<i32, sAvlIdTextTag> map;
    sStringArray a;
    // An empty map has no highest key to size the array by, and is refused.
    EXPECT_FALSE(a.FromIndexMap(map));
    map.FindOrInsert(3)->Assign("three");
    map.FindOrInsert(0)->Assign("zero");
    map.FindOrInsert(1); // no text: absent
    ASSERT_TRUE(a.FromIndexMap(map));
    // The count is the highest key plus one. Key 1 has a node without text and key 2 has no node;
    // both come out as absent.
    EXPECT_EQ(a.count, 4);
    EXPECT_EQ(Text(a, 0), "zero");
    EXPECT_EQ(a.Get(1), nullptr);
    EXPECT_EQ(a.Get(2), nullptr);
    EXPECT_EQ(Text(a, 3), "three");

    // A negative key is not skipped: it leads to an exception, so the try block has to catch it
    // for the test to go on.
    map.FindOrInsert(-2)->Assign("negative");
    try {
        a.FromIndexMap(map);
        ADD_FAILURE() << "a negative key indexes outside the table";
    } catch (const cException& e) {
        EXPECT_STREQ(e.message.text, "_classbuf::Out of bounds");
    }
}

TEST(StringTable, StoreMergesInPlace)
{
    sStringStore store;
    EXPECT_EQ(store.FindTable("uxal::messages"), nullptr);
    EXPECT_EQ(store.FindTable(nullptr), nullptr);
    std::string de = Table({2, 4}, "JaNein");
    ASSERT_TRUE(store.MergeTable("uxal::messages", de.data(), (i32)de.size()));
    std::string other = Table({1}, "x");
    ASSERT_TRUE(store.MergeTable("uxal::edit", other.data(), (i32)other.size()));
    // Kept across the next merge to show that callers may hold on to a table while its texts are
    // exchanged.
    sStringArray* held = store.FindTable("uxal::messages");
    ASSERT_TRUE(held);
    EXPECT_EQ(Text(*held, 1), "Nein");

    std::string en = Table({3, 2, 5}, "YesNoLater");
    // The new table is longer than the old one, so the merge has to grow the array from two
    // entries to three inside the same object.
    ASSERT_TRUE(store.MergeTable("uxal::messages", en.data(), (i32)en.size()));
    EXPECT_EQ(store.FindTable("uxal::messages"), held) << "the table object stays";
    EXPECT_EQ(Text(*held, 2), "Later");
    EXPECT_EQ(Text(*store.FindTable("uxal::edit"), 0), "x") << "tables not named stay";
    EXPECT_FALSE(store.MergeTable("uxal::edit", "\x00", 1));

    // Names compare as big-endian words, shorter first.
    std::string one = Table({0}, "");
    for (const char* n : {"uxal::progress", "uxal::cld", "uxal::propsheet", "uxal::folderchoose", "uxal::filechoose"})
        ASSERT_TRUE(store.MergeTable(n, one.data(), (i32)one.size()));
    std::string order;
    // Walks the tree in key order. With the first byte as the most significant, comparing words
    // gives the same order as comparing the names byte by byte, so these come out alphabetically.
    for (auto* node = store.tables.First(); node; node = tStringTables::Next(node)) {
        _typebuf<u8> bytes;
        node->key.ToBytes(bytes);
        // Sixteen-byte names carry no NUL.
        std::string name((const char*)bytes.data, strnlen((const char*)bytes.data, (size_t)bytes.count));
        // Cuts off the common prefix "uxal::", which is six characters long.
        order += name.substr(6) + " ";
    }
    EXPECT_EQ(order, "cld edit filechoose folderchoose messages progress propsheet ");

    // Empties the store and sets the new code and name. The pointer held above refers to a table
    // that was in the store, so it must not be used from here on.
    store.Reset("ABC", "Name");
    EXPECT_TRUE(store.tables.IsEmpty());
    EXPECT_STREQ(store.code, "ABC");
    EXPECT_STREQ(store.name.text, "Name");
    // A null name clears the stored one instead of leaving "Name" in place.
    store.Reset("XYZ", nullptr);
    EXPECT_EQ(store.name.text, nullptr);
}
