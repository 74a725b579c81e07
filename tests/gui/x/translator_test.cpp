// The translator's tables and the pending-request table, without a server.
#include <gtest/gtest.h>
// Xlib's macros (None, Bool) come after the test framework.
#include "gui/x/xmessages.h"
#include "gui/x/xtranslator.h"
#include "widgets/element.h"

#include <X11/cursorfont.h>
#include <X11/keysym.h>

#include <thread>

// Checks the lookups that turn keysyms, cursor kinds and screen sizes into numbers, then the life
// of a pending request. Registering a request for a window yields a token; the entry ends when
// that window takes it, when it is withdrawn, or when the window's requests are failed. The table
// hands back the caller's own pointer, so each test empties its entries before its stack requests
// go out of scope.
TEST(XKeys, KeySymsBecomeToolkitCodes)
{
    struct Case {
        unsigned long keysym;
        bool upper;
        u32 code;
    } cases[] = {
        {XK_a, true, 0x41},        {XK_a, false, 0x61},         {XK_A, true, 0x41},          {XK_Return, true, 397},
        {XK_KP_Enter, true, 397},  {XK_Escape, true, 0x11B},    {XK_BackSpace, true, 0x108}, {XK_Tab, true, 0x109},
        {XK_Left, true, 0x151},    {XK_Down, true, 0x154},      {XK_Home, true, 0x150},      {XK_End, true, 0x157},
        {XK_Prior, true, 0x155},   {XK_Next, true, 0x156},      {XK_Delete, true, 0x1FF},    {XK_F1, true, 0x1BE},
        {XK_F10, true, 0x1C7},     {XK_Menu, true, 0x167},      {XK_Alt_L, true, 0x1E9},     {XK_Alt_R, true, 0x1EA},
        {XK_Shift_L, true, 0x1E1}, {XK_Control_R, true, 0x1E4}, {XK_eacute, true, 0xE9},     {XK_5, true, 0x35},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeySymToKeyCode(c.keysym, c.upper), c.code) << std::hex << c.keysym;
}

TEST(XCursors, KindsMapToCursorFontShapes)
{
    const u32 shapes[] = {132, 152, 150, 60, 108, 116, 116, 108, 134, 136};
    for (u32 kind = 0; kind < 10; ++kind)
        EXPECT_EQ(CursorShapeForKind(kind), shapes[kind]) << kind;
    // Kinds past the ten in the table fall back to the arrow, whose shape number is 2.
    EXPECT_EQ(CursorShapeForKind(10), (u32)XC_arrow);
    EXPECT_EQ(CursorShapeForKind(12), 2u);
}

TEST(XDpi, PixelsPerInch)
{
    // The second argument is millimetres: 1920 * 25.4 / 508 is exactly 96, and 2560 * 25.4 / 338
    // is about 192.4, giving 192.
    EXPECT_EQ(ComputeDpi(1920, 508), 96u);
    EXPECT_EQ(ComputeDpi(2560, 338), 192u);
    // A zero in either argument gives 96 instead of a zero result or a division by zero.
    EXPECT_EQ(ComputeDpi(0, 300), 96u);
    EXPECT_EQ(ComputeDpi(1280, 0), 96u);
}

TEST(XRequestTable, TokensAreTakenOnceAndOnlyByTheirWindow)
{
    cXWnd a, b;
    sWindowRequest r;
    r.element = nullptr;
    r.done.MarkUninitialised();
    u64 token = RegisterWindowRequest(&r, &a);
    ASSERT_NE(token, 0u);
    // A take by the wrong window must leave the entry in place, or the take by its owner below
    // would fail.
    EXPECT_EQ(TakeWindowRequest(token, &b), nullptr);
    EXPECT_EQ(TakeWindowRequest(token + 1000, &a), nullptr);
    EXPECT_EQ(TakeWindowRequest(token, &a), &r);
    EXPECT_EQ(TakeWindowRequest(token, &a), nullptr);
    EXPECT_FALSE(WithdrawWindowRequest(token));
    // The same request and window get a fresh token, so an old one cannot reach the new entry.
    u64 again = RegisterWindowRequest(&r, &a);
    EXPECT_NE(again, token);
    EXPECT_TRUE(WithdrawWindowRequest(again));
}

TEST(XRequestTable, AWindowsEndFailsItsRequests)
{
    cXWnd a, b;
    sWindowRequest mine, theirs;
    mine.element = new cChildElement;
    theirs.element = nullptr;
    // The address is kept for IsAlive, since failing the request destroys the element.
    const void* element = mine.element;
    // 99 is neither success nor failure here, so a later -1 must have been written by
    // FailWindowRequests.
    mine.result = theirs.result = 99;
    mine.done.MarkUninitialised();
    theirs.done.MarkUninitialised();
    ASSERT_TRUE(mine.done.Init(false, true));
    ASSERT_TRUE(theirs.done.Init(false, true));
    u64 t1 = RegisterWindowRequest(&mine, &a);
    u64 t2 = RegisterWindowRequest(&theirs, &b);
    FailWindowRequests(&a);
    EXPECT_TRUE(mine.done.TryWait());
    EXPECT_EQ(mine.result, -1);
    EXPECT_FALSE(cChildElement::IsAlive(element));
    EXPECT_EQ(TakeWindowRequest(t1, &a), nullptr);
    EXPECT_FALSE(theirs.done.TryWait());
    // The other window's request is still there, and taking it also clears the table.
    EXPECT_EQ(TakeWindowRequest(t2, &b), &theirs);
    mine.done.Destroy();
    theirs.done.Destroy();
}

TEST(XRequestTable, AWorkerWithoutAWindowGetsMinusOne)
{
    cXWnd none;
    sWindowRequest r;
    r.element = new cChildElement;
    const void* element = r.element;
    i32 result = 0;
    std::thread worker([&] { result = RunRequestFromWorker(r, &none); });
    // The join makes result, written by the worker, ready to read.
    worker.join();
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(cChildElement::IsAlive(element));
}
