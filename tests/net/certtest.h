// Helpers of the certificate tests: the chains of tests/data/net made into
// a private folder, kvtool, openssl verify's verdict in kvtool's words, and
// PEM and DER files read into the library's shapes.
#ifndef KV_TESTS_NET_CERTTEST_H
#define KV_TESTS_NET_CERTTEST_H

#include "nettest.h"
#include "testsupport.h"

#include <string>
#include <vector>

namespace certtest {

// One line of the chain maker's manifest.
struct Case {
    std::string name, chain, leaf, untrusted, ca, host, want, openssl;
    long long time = 0;
    int pathLength = 0;
    bool partial = false;
};

// The chains of tests/data/net/certchains.py: made once per build tree,
// version of the script and week (under a lock, as test programs run in
// parallel) and kept, which is sound because every case names its own
// moment. The
// answer is their folder, "" with a failed expectation when they cannot be
// made.
std::string Chains(std::vector<Case>* cases = nullptr);

// Runs kvtool; answers its exit status.
int Kvtool(const std::vector<std::string>& args, std::string* out, std::string* err = nullptr);

// openssl verify over a case, its verdict as kvtool's word ("ok",
// "untrusted", ...) or "openssl: ..." for an error without a word.
std::string OpenSSLVerdict(const std::string& dir, const Case& c);

// The DER of every "CERTIFICATE" block of a PEM file, or the file itself.
std::vector<nettest::Bytes> ReadCertificates(const std::string& path);

} // namespace certtest

#endif
