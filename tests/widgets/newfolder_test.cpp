// RequestNewFolderName on the fake window: only a run that ends with 1 is
// a true answer, the form is asked for at 250 x 100 under its caption, and
// a null or windowless parent answers false without running anything.
#include "widgets/views/newfolder.h"
#include "widgettest.h"

#include <gtest/gtest.h>

namespace {

TEST(NewFolderForm, OnlyResultOneIsTrue)
{
    struct {
        i32 modal;
        bool want;
    } cases[] = {{1, true}, {0, false}, {2, false}, {-1, false}};
    for (auto& c : cases) {
        sFakeRoot r;
        r.window.modalResult = c.modal;
        _guardchar<char> text("kept");
        EXPECT_EQ(c.want, RequestNewFolderName(&r.root, &text, nullptr)) << c.modal;
        ASSERT_EQ(1u, r.window.calls.size());
        EXPECT_EQ("modal Enter new folder name", r.window.calls[0]);
        // The fake run never shows the form: the caller's text is untouched.
        EXPECT_STREQ("kept", text.Get());
    }
}

TEST(NewFolderForm, NoParentOrNoWindowIsFalse)
{
    _guardchar<char> text("x");
    EXPECT_FALSE(RequestNewFolderName(nullptr, &text, nullptr));
    // A form handed in is the call's in every case (the leak check sees it).
    EXPECT_FALSE(RequestNewFolderName(nullptr, &text, new cNewFolderNameReqForm));
    cChildElement orphan;
    EXPECT_FALSE(RequestNewFolderName(&orphan, &text, nullptr));
    EXPECT_FALSE(RequestNewFolderName(&orphan, &text, new cNewFolderNameReqForm));
    EXPECT_STREQ("x", text.Get());
}

} // namespace
