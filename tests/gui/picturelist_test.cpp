// Picture slots and image lists: what they own, what they borrow, and when
// owned pictures are deleted.
#include "gui/picture/picturelist.h"

#include <gtest/gtest.h>

namespace {

// A picture that counts how many of its kind are alive.
struct cCountedPicture : cPicture {
    static int alive;
    cCountedPicture() { ++alive; }
    // The base destructor is virtual, so a delete through a cPicture pointer is counted too.
    ~cCountedPicture() override { --alive; }
};
int cCountedPicture::alive = 0;

// The picture starts with no owner: it must go to a SetOwned call or be deleted by the test, or
// TearDown reports it.
cCountedPicture* Counted(u32 colour)
{
    cCountedPicture* p = new cCountedPicture;
    p->CreateFilled(colour, 1, 1);
    return p;
}

class PictureList : public ::testing::Test {
protected:
    void SetUp() override { cCountedPicture::alive = 0; }
    // Runs after the locals of the test body are gone, so slots, lists and pictures on the stack
    // have already been destroyed and the count must be back to 0.
    void TearDown() override { EXPECT_EQ(cCountedPicture::alive, 0) << "an owned picture leaked"; }
};

} // namespace

TEST_F(PictureList, SlotOwnsAndBorrows)
{
    cCountedPicture shared; // lives elsewhere
    {
        cPictureRef slot;
        EXPECT_EQ(slot.Get(), nullptr);
        ASSERT_TRUE(slot.SetOwned(Counted(1)));
        // Two are alive: the shared picture on the stack and the one the slot owns.
        EXPECT_EQ(cCountedPicture::alive, 2);
        ASSERT_TRUE(slot.SetBorrowed(&shared));
        EXPECT_EQ(cCountedPicture::alive, 1) << "the owned picture is deleted when replaced";
        EXPECT_EQ(slot.Get(), &shared);
        ASSERT_TRUE(slot.SetBorrowed(nullptr));
        EXPECT_EQ(slot.Get(), nullptr);
        cCountedPicture* mine = Counted(2);
        ASSERT_TRUE(slot.SetOwned(mine));
        // Setting the picture the slot holds changes nothing.
        ASSERT_TRUE(slot.SetOwned(mine));
        // Borrowing the picture the slot already owns must not release it, or the slot would point
        // at a deleted object. Ownership stays, as the next check shows.
        ASSERT_TRUE(slot.SetBorrowed(mine));
        EXPECT_EQ(slot.owned, mine);
        EXPECT_EQ(cCountedPicture::alive, 2);
    }
    EXPECT_EQ(cCountedPicture::alive, 1) << "the slot deletes its owned picture when it goes";
}

TEST_F(PictureList, SlotFromListAndPixels)
{
    cPictureList list;
    cCountedPicture* entry = Counted(5);
    ASSERT_TRUE(list.SetOwned(4, entry));
    cPictureRef slot;
    ASSERT_TRUE(slot.SetOwned(Counted(6)));
    // The slot only borrows the list's entry. Its previous owned picture is deleted, which leaves
    // the entry as the one living picture.
    ASSERT_TRUE(slot.SetFromList(&list, 4));
    EXPECT_EQ(slot.Get(), entry);
    EXPECT_EQ(cCountedPicture::alive, 1);
    // An id without an entry, like a null list, empties the slot but still counts as success.
    ASSERT_TRUE(slot.SetFromList(&list, 99));
    EXPECT_EQ(slot.Get(), nullptr);
    ASSERT_TRUE(slot.SetFromList(nullptr, 4));
    EXPECT_EQ(slot.Get(), nullptr);

    // Stored pixels run bottom row first.
    const u32 px[4] = {1, 2, 3, 4};
    ASSERT_TRUE(slot.SetFromPixels(px, 2, 2));
    ASSERT_TRUE(slot.Get());
    EXPECT_EQ(slot.Get(), slot.owned);
    EXPECT_EQ(slot.Get()->GetPixels()[0], 3u);
    // A failed set does not keep the old picture: the slot ends up empty.
    EXPECT_FALSE(slot.SetFromPixels(px, 0, 2));
    EXPECT_EQ(slot.Get(), nullptr);
    EXPECT_EQ(slot.owned, nullptr);
    EXPECT_FALSE(slot.SetFromPixels(nullptr, 2, 2));
}

TEST_F(PictureList, EntriesOwnOrBorrow)
{
    cCountedPicture outside;
    cPictureList list;
    // A null picture for an id without an entry adds nothing.
    ASSERT_TRUE(list.SetBorrowed(1, nullptr));
    EXPECT_TRUE(list.entries.IsEmpty());

    ASSERT_TRUE(list.SetOwned(1, Counted(1)));
    EXPECT_EQ(cCountedPicture::alive, 2);
    ASSERT_TRUE(list.SetBorrowed(1, &outside));
    EXPECT_EQ(cCountedPicture::alive, 1) << "replacing an owned entry deletes it";
    // The list will not delete this picture, since it is only borrowed; the test has to do so.
    ASSERT_TRUE(list.SetBorrowed(1, Counted(9)));
    EXPECT_EQ(cCountedPicture::alive, 2) << "replacing a borrowed one deletes nothing";
    // The entry now holds a pointer to a deleted picture, so the next call may replace it but must
    // not read through it.
    delete list.Find(1);
    ASSERT_TRUE(list.SetBorrowed(1, &outside));
    EXPECT_EQ(list.Find(1), &outside);
    ASSERT_TRUE(list.SetBorrowed(1, nullptr));
    EXPECT_EQ(list.Find(1), nullptr);

    ASSERT_TRUE(list.SetOwned(2, Counted(2)));
    ASSERT_TRUE(list.SetOwned(3, Counted(3)));
    list.Remove(2);
    // Removing an id that has no entry does nothing.
    list.Remove(42);
    // What remains is the outside picture and entry 3; entry 2 was deleted by its removal.
    EXPECT_EQ(cCountedPicture::alive, 2);
    list.Clear();
    EXPECT_EQ(cCountedPicture::alive, 1);
    ASSERT_TRUE(list.SetOwned(3, Counted(3)));
    // The list's destructor deletes what it owns (checked in TearDown).
}

TEST_F(PictureList, SetFromPixels)
{
    cPictureList list;
    const u32 px[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(list.SetFromPixels(7, px, 3, 2, true));
    ASSERT_TRUE(list.Find(7));
    // With the last argument true the pixels start with the bottom row, so the second stored row,
    // 4 5 6, becomes the top.
    EXPECT_EQ(list.Find(7)->GetPixels()[0], 4u);
    ASSERT_TRUE(list.SetFromPixels(7, px, 3, 2, false));
    EXPECT_EQ(list.Find(7)->GetPixels()[0], 1u);
    // A failure removes the entry, also one that existed before.
    EXPECT_FALSE(list.SetFromPixels(7, px, 0, 2, true));
    EXPECT_EQ(list.Find(7), nullptr);
    // For an id that was never there, a failure must not leave an empty entry behind.
    EXPECT_FALSE(list.SetFromPixels(8, nullptr, 3, 2, true));
    EXPECT_TRUE(list.entries.IsEmpty());
    // 0x80000000 does not fit a positive i32, so the width is refused even though the height is 1.
    EXPECT_FALSE(list.SetFromPixels(8, px, 0x80000000u, 1, true));
}

TEST_F(PictureList, GreyedAndDarkenedCopies)
{
    cPictureList src, dst;
    cPicture white;
    white.CreateFilled(0xFFFFFFFFu, 1, 1);
    ASSERT_TRUE(src.SetBorrowed(5, &white));
    ASSERT_TRUE(src.SetOwned(2, Counted(0xFF000000u)));
    ASSERT_TRUE(dst.SetOwned(9, Counted(1)));
    // The target is emptied first, which deletes its entry 9. Each copy is then owned by the
    // target, also where the source only borrows its picture.
    cPictureList::CopyGreyed(src, dst);
    EXPECT_EQ(dst.Find(9), nullptr);
    auto* first = dst.entries.First();
    ASSERT_TRUE(first);
    // Entries are walked in key order, so 2 comes before 5 although it was added later.
    EXPECT_EQ(first->key, 2);
    EXPECT_EQ(first->value.owned, first->value.used);
    EXPECT_EQ(dst.Find(2)->GetPixels()[0], 0xFF1E1E1Eu);
    EXPECT_EQ(dst.Find(5)->GetPixels()[0], 0xFFE0E0E0u);
    EXPECT_NE(dst.Find(5), &white);
    // Filling the same target again replaces the greyed copies; white stays white when darkened.
    cPictureList::CopyDarkened(src, dst);
    EXPECT_EQ(dst.Find(5)->GetPixels()[0], 0xFFFFFFFFu);
    EXPECT_NE(dst.Find(5), &white);
}
