// Helpers of the cryptography tests: hex, running python3 and openssl as
// reference peers, and running a test over every code path (portable and
// each processor-accelerated one).
#ifndef KV_TESTS_NET_NETTEST_H
#define KV_TESTS_NET_NETTEST_H

#include "base/types.h"

#include <random>
#include <string>
#include <vector>

namespace nettest {

typedef std::vector<u8> Bytes;

std::string Hex(const u8* data, size_t length);
std::string Hex(const Bytes& b);
Bytes Unhex(const std::string& hex);
Bytes Text(const std::string& s);
Bytes Repeat(u8 value, size_t count);
Bytes RandomBytes(std::mt19937& rng, size_t count);

// Runs /usr/bin/python3 -c script with input on stdin; the test fails when
// python exits non-zero. Answers stdout.
std::string Python(const std::string& script, const std::string& input = "");
// Runs openssl with the arguments and stdin; false when it fails.
bool OpenSSL(const std::vector<std::string>& args, const std::string& input, std::string* out);

// The hardware masks to run a test under: the portable code (0), and each
// accelerated combination the processor offers.
std::vector<u32> Paths();

// Limits the accelerated paths for the scope's life.
class PathScope {
public:
    explicit PathScope(u32 mask);
    ~PathScope();
};

} // namespace nettest

#endif
