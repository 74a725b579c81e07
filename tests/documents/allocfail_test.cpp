// Errors that only an allocation failure reaches. The test program's
// allocation functions are replaced by malloc-based ones that can be told
// to fail the next non-throwing allocation of one exact size.
#include "doctest.h"
#include "base/memiotarget.h"
#include "documents/doccompiler.h"
#include "documents/sidoccompile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace {

size_t gFailScalar = 0; // fail the next new (nothrow) of this size
size_t gFailArray = 0;  // fail the next new[] (nothrow) of this size

void* Take(size_t n)
{
    return malloc(n ? n : 1);
}

} // namespace

void* operator new(size_t n)
{
    if (void* p = Take(n))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n)
{
    if (void* p = Take(n))
        return p;
    throw std::bad_alloc();
}
void* operator new(size_t n, const std::nothrow_t&) noexcept
{
    if (gFailScalar && n == gFailScalar) {
        gFailScalar = 0;
        return nullptr;
    }
    return Take(n);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept
{
    if (gFailArray && n == gFailArray) {
        gFailArray = 0;
        return nullptr;
    }
    return Take(n);
}
// The blocks come from malloc above: free is their match.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept
{
    free(p);
}
void operator delete[](void* p) noexcept
{
    free(p);
}
void operator delete(void* p, size_t) noexcept
{
    free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    free(p);
}
#pragma GCC diagnostic pop

namespace {

std::string Compile(const std::string& index)
{
    cMemIOTarget out;
    tDocLangCodeMap codes;
    sDocCompileError e;
    if (CompileDocument(codes, index.c_str(), &out, e))
        return "done";
    return std::string(e.file.Get() ? e.file.Get() : "") + ": " + (e.message.Get() ? e.message.Get() : "");
}

// The markup compiler cannot store the language's body.
TEST(AllocationFailure, NoBodyForTheLanguage)
{
    kvtest::TempDir dir;
    kvtest::WriteFile(dir.file("index"), "ENG = \"./en\"\n");
    kvtest::WriteFile(dir.file("en"), "words");
    gFailScalar = sizeof(sSiDocCompileContext::tBodies::Node);
    const std::string r = Compile(dir.file("index"));
    gFailScalar = 0;
    EXPECT_EQ(r, dir.file("en") + ": No lang ctx(?)");
    EXPECT_EQ(Compile(dir.file("index")), "done");
}

// A picture that is recognised but cannot be read whole.
TEST(AllocationFailure, PictureCannotBeRead)
{
    kvtest::TempDir dir;
    std::string png = doctest::Fixture("rows.png");
    png.resize(5003, '\0'); // a size no other allocation has
    kvtest::WriteFile(dir.file("p.png"), png);
    kvtest::WriteFile(dir.file("index"), "ENG = \"./en\"\n");
    kvtest::WriteFile(dir.file("en"), "a\n <img src=./p.png>");
    gFailArray = png.size();
    const std::string r = Compile(dir.file("index"));
    gFailArray = 0;
    EXPECT_EQ(r, dir.file("en") + ": unable to read IMG");
    EXPECT_EQ(Compile(dir.file("index")), "done");
}

} // namespace
