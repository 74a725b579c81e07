// The CLIPBOARD selection against xclip as the other client: text offered
// here is read there in each target, text offered there (small, and large
// enough to come by INCR) is read here, and owners that do not answer or
// refuse give false within the time limit.
#include <gtest/gtest.h>
// Xlib's macros (None, Bool) come after the test framework.
#include "xfixture.h"

#include <X11/Xatom.h>

#include <chrono>

using namespace kvx;

namespace {

bool HaveXclip()
{
    return RunProgram({"xclip", "-version"}, nullptr) == 0;
}

// xclip -i with the text; waits until its daemon has taken the selection.
void OfferWithXclip(const std::string& text)
{
    Atom clipboard = XInternAtom(Peer(), "CLIPBOARD", False);
    Window before = XGetSelectionOwner(Peer(), clipboard);
    ASSERT_EQ(RunProgram({"xclip", "-i", "-selection", "clipboard"}, nullptr, text), 0);
    ASSERT_TRUE(PumpUntil([&] { return XGetSelectionOwner(Peer(), clipboard) != before; }));
}

std::string Read(sShownWindow& w, bool* ok = nullptr)
{
    _typebuf<u8> bytes;
    bool got = w.translator.GetClipboardText(bytes);
    if (ok)
        *ok = got;
    return std::string((const char*)bytes.data, (size_t)bytes.count);
}

} // namespace

TEST(XClipboard, OfferedTextIsServedInEveryTarget)
{
    if (!HaveXclip())
        GTEST_SKIP() << "xclip is not installed";
    sShownWindow w(10, 10, 100, 50);
    const std::string text = "héllo wörld € ☃";
    ASSERT_TRUE(w.translator.SetClipboardText(text.c_str(), -1));
    std::string out;
    ASSERT_EQ(RunProgram({"xclip", "-o", "-selection", "clipboard"}, &out), 0);
    EXPECT_EQ(out, text);
    ASSERT_EQ(RunProgram({"xclip", "-o", "-selection", "clipboard", "-t", "TEXT"}, &out), 0);
    EXPECT_EQ(out, text);
    ASSERT_EQ(RunProgram({"xclip", "-o", "-selection", "clipboard", "-t", "STRING"}, &out), 0);
    EXPECT_EQ(out, "h\xe9llo w\xf6rld ? ?");
    ASSERT_EQ(RunProgram({"xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"}, &out), 0);
    EXPECT_EQ(out, "TARGETS\nUTF8_STRING\nSTRING\nTEXT\n");
    // Other targets are refused at once, not left waiting.
    auto start = std::chrono::steady_clock::now();
    EXPECT_NE(RunProgram({"xclip", "-o", "-selection", "clipboard", "-t", "image/png"}, &out), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    // Read back in this process: the own offer, without the server.
    EXPECT_EQ(Read(w), text);
    sShownWindow other(200, 10, 50, 50);
    EXPECT_EQ(Read(other), text);
    EXPECT_TRUE(other.translator.HasClipboardText());
}

TEST(XClipboard, TextFromAnotherOwnerSmallAndLarge)
{
    if (!HaveXclip())
        GTEST_SKIP() << "xclip is not installed";
    sShownWindow w(10, 10, 100, 50);
    ASSERT_TRUE(w.translator.SetClipboardText("mine", -1));
    OfferWithXclip("from xclip ☃");
    // Taking the selection away drops this window's offer.
    ASSERT_TRUE(PumpUntil([&] { return !w.translator.offering; }));
    bool ok = false;
    EXPECT_EQ(Read(w, &ok), "from xclip ☃");
    EXPECT_TRUE(ok);
    EXPECT_TRUE(w.translator.HasClipboardText());
    // Large enough for xclip to hand it over by INCR.
    std::string big;
    for (int i = 0; big.size() < 3000000; ++i)
        big += "line " + std::to_string(i) + " of a long text\n";
    OfferWithXclip(big);
    std::string back = Read(w, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(back.size(), big.size());
    EXPECT_TRUE(back == big);
}

TEST(XClipboard, NoOwnerOrASilentOwnerGivesFalse)
{
    sShownWindow w(10, 10, 100, 50);
    Atom clipboard = XInternAtom(Peer(), "CLIPBOARD", False);
    XSetSelectionOwner(Peer(), clipboard, None, CurrentTime);
    XSync(Peer(), False);
    bool ok = true;
    Read(w, &ok);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(w.translator.HasClipboardText());
    // The peer owns the selection with a window of its own and never
    // answers: the read gives up after about a second.
    Window silent = XCreateSimpleWindow(Peer(), DefaultRootWindow(Peer()), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(Peer(), clipboard, silent, CurrentTime);
    XSync(Peer(), False);
    auto start = std::chrono::steady_clock::now();
    Read(w, &ok);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(ok);
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::milliseconds(10000));
    XDestroyWindow(Peer(), silent);
    XSync(Peer(), False);
}

TEST(XClipboard, EveryRequestGetsAnAnswer)
{
    if (!HaveXclip())
        GTEST_SKIP() << "xclip is not installed";
    sShownWindow w(10, 10, 100, 50);
    // The window owns the selection but offers nothing: the requester is
    // told so at once.
    XSetSelectionOwner(Gui(), XInternAtom(Gui(), "CLIPBOARD", False), w.id(), CurrentTime);
    XSync(Gui(), False);
    std::string out;
    auto start = std::chrono::steady_clock::now();
    EXPECT_NE(RunProgram({"xclip", "-o", "-selection", "clipboard"}, &out), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_TRUE(out.empty());
}
