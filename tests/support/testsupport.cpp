/*
 * Gives tests their paths, temporary folders, child processes and environment changes. Run builds
 * on TempDir, ReadFile and WriteFile: it passes input and output through scratch files that vanish
 * when it returns. TempDir and ScopedHome undo their effect in their destructors, so their scope
 * decides how long it lasts. MarkedWords stands apart and parses tables in markdown text.
 */
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kvtest {

std::string SourceDir()
{
    const char* env = getenv("KV_SOURCE_DIR");
    // The environment wins over the path built in; an empty variable counts as unset.
    return env && *env ? env : KV_SOURCE_DIR;
}

std::string BuildDir()
{
    const char* env = getenv("KV_BUILD_DIR");
    return env && *env ? env : KV_BUILD_DIR;
}

TempDir::TempDir()
{
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/kvtest.XXXXXX";
    // mkdtemp writes the final name over the X characters, so it needs a writable buffer ending in
    // a null.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
    owner_ = (int)getpid();
}

static int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return remove(path);
}

TempDir::~TempDir()
{
    // A forked child holds a copy of this object, and only the process that made the folder may
    // remove it.
    if ((int)getpid() != owner_)
        return;
    // FTW_DEPTH visits contents before their folder, as remove needs an empty one; FTW_PHYS keeps
    // the walk from following symbolic links out of the tree.
    nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    // A file that cannot be opened gives an empty string, the same as an empty file.
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
}

int Run(const std::vector<std::string>& argv, const std::string& input, std::string* out, std::string* err)
{
    // Files instead of pipes mean neither side can block on a full pipe, however large the input
    // or output.
    TempDir scratch;
    std::string inPath = scratch.file("in"), outPath = scratch.file("out"), errPath = scratch.file("err");
    WriteFile(inPath, input);
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        int in = open(inPath.c_str(), O_RDONLY);
        int o = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // A program that cannot be executed thus shows up as status 127, while -1 means that fork
        // failed or a signal ended the child.
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (out)
        *out = ReadFile(outPath);
    if (err)
        *err = ReadFile(errPath);
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return -1;
}

bool HavePeer(const std::string& program)
{
    // A name with a slash is checked as a path and skips the PATH search, as execvp does.
    if (program.find('/') != std::string::npos)
        return access(program.c_str(), X_OK) == 0;
    const char* path = getenv("PATH");
    std::stringstream ss(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(ss, dir, ':'))
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

ScopedHome::ScopedHome(const char* home)
{
    const char* old = getenv("HOME");
    // Kept apart from old_ so that an unset HOME is not restored as an empty one. The value is
    // copied because setenv may invalidate the pointer from getenv.
    had_ = old != nullptr;
    if (old)
        old_ = old;
    if (home)
        setenv("HOME", home, 1);
    else
        unsetenv("HOME");
}

ScopedHome::~ScopedHome()
{
    if (had_)
        setenv("HOME", old_.c_str(), 1);
    else
        unsetenv("HOME");
}

} // namespace kvtest

std::vector<std::string> kvtest::MarkedWords(const std::string& markdown, const std::string& name)
{
    std::vector<std::string> words;
    const std::string marker = "<!-- words: " + name + " -->\n";
    size_t at = markdown.find(marker);
    // Without the marker the list is empty; otherwise the table must start on the very next line.
    if (at == std::string::npos)
        return words;
    at += marker.size();
    // The header row and the rule row, then one row per word up to the
    // first line that is not a row.
    int row = 0;
    while (at < markdown.size() && markdown[at] == '|') {
        const size_t end = markdown.find('\n', at);
        const std::string line = markdown.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (row++ >= 2) {
            const size_t open = line.find('`');
            // The search starts at 1 to pass the leading bar, so this is the end of the first
            // cell.
            const size_t bar = line.find('|', 1);
            const size_t close = open == std::string::npos ? open : line.find('`', open + 1);
            // Only the opening backtick must lie in the first cell, so a word may itself contain a
            // bar. A row without such a word adds an empty string, which keeps the list in step
            // with the rows.
            if (open != std::string::npos && close != std::string::npos && open < bar)
                words.push_back(line.substr(open + 1, close - open - 1));
            else
                words.push_back("");
        }
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return words;
}
