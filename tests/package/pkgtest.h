// Helpers of the package tests: a package built in code with every kind
// of record, a canonical description of a package for comparing two, and
// writing and reading through memory.
#ifndef KV_TESTS_PKGTEST_H
#define KV_TESTS_PKGTEST_H

#include "base/memiotarget.h"
#include "package/packagefile.h"
#include "testsupport.h"

#include <string>

namespace pkgtest {

// Every field, string and record in a fixed order, blob contents as their
// SHA-256 read through OpenBlob.
std::string Describe(sSoftPackage& pkg);

// A package with two languages, strings, menu, file and run items,
// settings (one empty), deprecated entries, three documents and blobs
// (stored, compressed and an empty file).
void BuildRich(sSoftPackage& pkg);

// A small help document ("VRKHDOCF") that loads: one language with one
// word, built here byte by byte.
std::string Document(const std::string& word, int language = 0);
// The same document as the hex text the peer's package writer takes.
const char* const kEmptyDocumentHex = "56524b48444f43460009000000789cfb0f0001000100ff000000000000000000000000";

// Adds a blob holding the bytes; answers its index.
u32 AddBytes(sSoftPackage& pkg, const std::string& bytes, bool compress);

std::string Write(sSoftPackage& pkg);
bool Read(sSoftPackage& pkg, const std::string& bytes);
// Reads the bytes as an index (ReadPackageIndex); the package reads its
// blobs from them, so they must outlive it.
bool ReadIndex(sSoftPackage& pkg, const std::string& bytes);

// A package file around a record stream, with header fields that may be
// set wrong on purpose.
std::string Wrap(const std::string& records, int version = 1, long long unpacked = -1, long long packed = -1,
                 bool badDigest = false);

std::string Hex(const unsigned char* data, size_t n);
std::string Sha256Hex(const std::string& bytes);

// Runs fn with standard output sent to a file; answers what it printed.
template <class Fn>
std::string CaptureStdout(Fn fn);

std::string CaptureBegin();
std::string CaptureEnd(const std::string& token);

template <class Fn>
std::string CaptureStdout(Fn fn)
{
    std::string token = CaptureBegin();
    fn();
    return CaptureEnd(token);
}

} // namespace pkgtest

#endif
