// Helpers shared by the test programs: where the sources and the build
// tree are, private temporary folders, running outside tools.
#ifndef KV_TESTSUPPORT_H
#define KV_TESTSUPPORT_H

#include <string>
#include <vector>

namespace kvtest {

// The source tree and the build tree of this test program.
std::string SourceDir();
std::string BuildDir();

// A private temporary folder (mkdtemp), removed with its contents when the
// object goes away in the process that made it (a child forked by a death
// test that exits leaves its parent's folders alone).
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
    int owner_;
};

std::string ReadFile(const std::string& path);
// The words a reference document names in the table after the marker
// "<!-- words: NAME -->": the backticked text of each row's first cell.
std::vector<std::string> MarkedWords(const std::string& markdown, const std::string& name);
void WriteFile(const std::string& path, const std::string& bytes);

// Runs argv (no shell) with stdin from `input`; answers the exit status
// (-1 when it could not run) and fills out with its stdout.
int Run(const std::vector<std::string>& argv, const std::string& input, std::string* out, std::string* err = nullptr);

// True when an outside program is on PATH (or at an absolute path).
bool HavePeer(const std::string& program);

// Sets HOME (null: unsets it) for the scope of a test.
class ScopedHome {
public:
    explicit ScopedHome(const char* home);
    ~ScopedHome();
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

private:
    bool had_;
    std::string old_;
};

} // namespace kvtest

// Skips the current test with a message when a peer program is missing.
#define KV_REQUIRE_PEER(program) \
    do { \
        if (!kvtest::HavePeer(program)) \
            GTEST_SKIP() << "peer program " << (program) << " is not installed"; \
    } while (0)

#endif
