/*
 * Prepares certificate chains on disk and puts the same case to two verifiers. Chains runs the
 * Python maker when its folder is not there yet, then parses the manifest into Case records. A
 * record and the folder go to OpenSSLVerdict, which runs openssl verify and translates its output
 * into kvtool's words, while Kvtool runs the built tool with the caller's arguments.
 * ReadCertificates turns a chain file into DER buffers. The folder is shared between test
 * processes, so its creation happens under a file lock.
 */
#include "certtest.h"

#include "base/text/base64.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <sstream>

namespace certtest {

std::string Chains(std::vector<Case>* cases)
{
    const std::string script = kvtest::SourceDir() + "/tests/data/net/certchains.py";
    const std::string text = kvtest::ReadFile(script);
    // An FNV-1a hash of the script's text goes into the folder name, so an edited script gets a
    // fresh folder instead of reusing old chains.
    u64 hash = 14695981039346656037ull;
    for (unsigned char c : text)
        hash = (hash ^ c) * 1099511628211ull;
    // A new set each week, so that chains valid "now" stay so.
    char name[64];
    // 604800 is the number of seconds in a week, and the division counts whole weeks since the
    // epoch: times 1209600 to 1814399 all give 2.
    snprintf(name, sizeof name, "/certchains-%016llx-%lld", (unsigned long long)hash,
             (long long)(time(nullptr) / 604800));
    const std::string dir = kvtest::BuildDir() + "/tests" + name;
    {
        // The lock file lies beside the folder, not in it, because the folder itself appears by a
        // rename.
        int lock = open((dir + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
        EXPECT_GE(lock, 0);
        if (lock < 0)
            return "";
        flock(lock, LOCK_EX);
        // This check must come after the lock is taken: a process that waited here finds the
        // manifest made by another and skips the work.
        if (access((dir + "/manifest.tsv").c_str(), R_OK) != 0) {
            // Chains are made in a side folder and renamed when the script has succeeded, so an
            // interrupted run leaves no half-filled folder under the final name. Remains of such a
            // run are removed first.
            std::string work = dir + ".work", out, err;
            kvtest::Run({"rm", "-rf", work}, "", &out);
            mkdir(work.c_str(), 0700);
            int rc = kvtest::Run({"/usr/bin/python3", script, work}, "", &out, &err);
            EXPECT_EQ(rc, 0) << err;
            if (rc == 0)
                rename(work.c_str(), dir.c_str());
        }
        close(lock);
    }
    if (!cases)
        return dir;
    std::istringstream lines(kvtest::ReadFile(dir + "/manifest.tsv"));
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '\t'))
            f.push_back(field);
        // Columns are taken by position, so a change in the maker's layout has to be repeated
        // here. An empty last column is not seen by getline and would leave 10 fields.
        if (f.size() != 11) {
            ADD_FAILURE() << "bad manifest line: " << line;
            return "";
        }
        Case c;
        c.name = f[0];
        c.chain = f[1];
        c.leaf = f[2];
        // A dash means no intermediates; OpenSSLVerdict then leaves out -untrusted.
        c.untrusted = f[3] == "-" ? "" : f[3];
        c.ca = f[4];
        c.host = f[5];
        c.time = std::stoll(f[6]);
        c.want = f[7];
        c.pathLength = std::stoi(f[8]);
        c.openssl = f[9];
        c.partial = f[10] == "partial";
        cases->push_back(c);
    }
    EXPECT_FALSE(cases->empty());
    return cases->empty() ? "" : dir;
}

int Kvtool(const std::vector<std::string>& args, std::string* out, std::string* err)
{
    std::vector<std::string> argv{kvtest::BuildDir() + "/tools/kvtool"};
    argv.insert(argv.end(), args.begin(), args.end());
    // Takes the error output when the caller passed no string for it.
    std::string ignored;
    return kvtest::Run(argv, "", out, err ? err : &ignored);
}

namespace {

// openssl's error numbers (X509_V_ERR_*) in kvtool's words; a few map to
// two words where openssl has one error for both.
std::string Word(int error)
{
    // A bar separates alternatives. The path test puts bars around both texts before searching, so
    // "not-ca|key-usage" accepts either word but no mere part of one.
    switch (error) {
    case 2:
    case 18:
    case 19:
    case 20:
    case 21:
        return "untrusted";
    case 4:
    case 7:
        return "bad-signature";
    case 9:
        return "not-yet-valid";
    case 10:
        return "expired";
    case 22:
        return "too-deep";
    case 24:
    case 79:
        return "not-ca|key-usage";
    case 25:
        return "path-length";
    case 26:
        return "key-usage|ext-key-usage";
    case 34:
        return "unknown-critical";
    case 62:
    case 64:
        return "name-mismatch";
    case 66:
    case 67:
        return "weak-key";
    case 68:
        return "unsupported";
    }
    // An unmapped number stays visible in the failure message and equals none of the words.
    return "openssl error " + std::to_string(error);
}

bool IsIp(const std::string& host)
{
    return host.find(':') != std::string::npos || host.find_first_not_of("0123456789.") == std::string::npos;
}

} // namespace

std::string OpenSSLVerdict(const std::string& dir, const Case& c)
{
    std::vector<std::string> args{
        "openssl",   "verify",      "-CAfile", dir + "/" + c.ca, "-attime", std::to_string(c.time), "-purpose",
        "sslserver", "-auth_level", "2",       "-verify_depth",  "6"};
    args.push_back(IsIp(c.host) ? "-verify_ip" : "-verify_hostname");
    args.push_back(c.host);
    if (!c.untrusted.empty()) {
        args.push_back("-untrusted");
        args.push_back(dir + "/" + c.untrusted);
    }
    if (c.partial)
        args.push_back("-partial_chain");
    args.push_back(dir + "/" + c.leaf);
    std::string out, err;
    int rc = kvtest::Run(args, "", &out, &err);
    // Both streams are joined, so the searches below need not know which one openssl used for a
    // message.
    std::string all = out + err;
    if (rc == 0 && all.find(": OK") != std::string::npos)
        return "ok";
    // The first error reported decides: "error 10 at 0 depth lookup" yields 10, hence "expired".
    // Failures to load a file are looked for when no such number is found.
    size_t at = all.find("error ");
    int number;
    if (at != std::string::npos && sscanf(all.c_str() + at, "error %d at", &number) == 1)
        return Word(number);
    if (all.find("Error loading file") != std::string::npos)
        return "no-store";
    if (all.find("Could not read") != std::string::npos || all.find("Unable to load") != std::string::npos)
        return "malformed";
    return "openssl: " + all.substr(0, 200);
}

std::vector<nettest::Bytes> ReadCertificates(const std::string& path)
{
    std::string text = kvtest::ReadFile(path);
    std::vector<nettest::Bytes> out;
    const std::string begin = "-----BEGIN CERTIFICATE-----", end = "-----END CERTIFICATE-----";
    size_t at = 0;
    while ((at = text.find(begin, at)) != std::string::npos) {
        size_t stop = text.find(end, at);
        if (stop == std::string::npos)
            break;
        std::string b64;
        // Line breaks are dropped, so the decoder gets one unbroken base64 text.
        for (size_t i = at + begin.size(); i < stop; ++i)
            if (!isspace((unsigned char)text[i]))
                b64 += text[i];
        _typebuf<u8> der;
        EXPECT_TRUE(Base64Decode(b64.c_str(), (i64)b64.size(), der, false));
        out.emplace_back(der.data, der.data + der.count);
        at = stop;
    }
    // A file without a complete PEM block is passed on as a single entry, byte for byte; an empty
    // file gives no entry.
    if (out.empty() && !text.empty())
        out.emplace_back(text.begin(), text.end());
    return out;
}

} // namespace certtest
