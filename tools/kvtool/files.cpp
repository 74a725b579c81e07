/*
 * Moves whole files between descriptors and memory with POSIX calls and reports only success or
 * failure, not the cause. kvReadFile and kvReadStdin share ReadAll, which copies through a stack
 * buffer into a string, while kvFileBytes::Read reads straight into an anonymous mapping that
 * Reserve enlarges and the destructor unmaps. kvWriteFile fills a temporary file in the target's
 * folder, so the target changes only at the final rename.
 */
#include "files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Appends what fd holds until its end.
bool ReadAll(int fd, std::string& out)
{
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is the end of the input, a negative count an error; what was appended before an
        // error stays in out.
        if (n <= 0)
            return n == 0;
        out.append(buf, (size_t)n);
    }
}

} // namespace

bool kvReadFile(const std::string& path, std::string& out)
{
    out.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    const bool ok = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode) && ReadAll(fd, out);
    close(fd);
    return ok;
}

kvFileBytes::~kvFileBytes()
{
    if (data)
        munmap(data, capacity);
}

// Capacity in whole 2 MiB units, so that the kernel places the mapping on
// a huge-page boundary; what was read moves along when it grows.
bool kvFileBytes::Reserve(size_t bytes)
{
    const size_t unit = (size_t)2 << 20;
    if (bytes <= capacity)
        return true;
    // Without this test the rounding below could wrap round to a tiny capacity.
    if (bytes > ~(size_t)0 - unit)
        return false;
    // Rounds up: 2097153 bytes become two units, 4194304.
    const size_t want = (bytes + unit - 1) / unit * unit;
    void* p = mmap(0, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return false;
#ifdef MADV_HUGEPAGE
    madvise(p, want, MADV_HUGEPAGE);
#endif
    // The old mapping goes only once the new one exists, so a failed mmap leaves data intact.
    // Growing invalidates pointers taken from Data().
    if (data) {
        memcpy(p, data, size);
        munmap(data, capacity);
    }
    data = (char*)p;
    capacity = want;
    return true;
}

bool kvFileBytes::Read(const std::string& path)
{
    size = 0;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    // The size the file had when opened, and one byte more to see its end
    // (a file that grew, or one whose size says nothing, reads on).
    size_t want = ok && st.st_size > 0 ? (size_t)st.st_size + 1 : 65536;
    while (ok) {
        // A mapping kept from an earlier Read is filled first; want matters only once size reaches
        // capacity, and doubling it makes Reserve really grow.
        if (size == capacity && !Reserve(want)) {
            ok = false;
            break;
        }
        const ssize_t n = read(fd, data + size, capacity - size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        size += (size_t)n;
        want = capacity * 2;
    }
    close(fd);
    if (!ok)
        size = 0;
    return ok;
}

bool kvReadStdin(std::string& out)
{
    out.clear();
    return ReadAll(0, out);
}

bool kvWriteFile(const std::string& path, const std::string& bytes)
{
    std::string tmp = path + ".XXXXXX";
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back(0);
    const int fd = mkstemp(name.data());
    if (fd < 0)
        return false;
    const mode_t mask = umask(0);
    umask(mask);
    // mkstemp creates the file with mode 0600; with a umask of 022 this makes it 0644.
    bool ok = fchmod(fd, 0666 & ~mask) == 0;
    for (size_t done = 0; ok && done < bytes.size();) {
        const ssize_t k = write(fd, bytes.data() + done, bytes.size() - done);
        if (k < 0 && errno == EINTR)
            continue;
        // A write that returns 0 counts as a failure, so the loop cannot spin without progress.
        ok = k > 0;
        done += ok ? (size_t)k : 0;
    }
    // close can report a delayed write error, so it is checked before the rename.
    if (close(fd) != 0)
        ok = false;
    if (ok && rename(name.data(), path.c_str()) != 0)
        ok = false;
    if (!ok)
        unlink(name.data());
    return ok;
}
