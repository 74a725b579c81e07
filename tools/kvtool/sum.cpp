// kvtool sum: the checksums of a file.
//   sum crc32|crc32c|crc64|adler32 FILE   lower-case hexadecimal
//   sum cksum FILE                        decimal, as cksum prints it
#include "command.h"

#include "base/checksum.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file's bytes, mapped rather than read so that a large file needs no
// buffer of its size.
class cMappedFile {
public:
    const void* data = nullptr;
    i64 size = 0;
    std::string error;

    explicit cMappedFile(const std::string& path)
    {
        int fd = open(path.c_str(), O_RDONLY);
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0) {
            error = strerror(errno);
        } else if (!S_ISREG(st.st_mode)) {
            error = "not a regular file";
        } else if (st.st_size > 0) {
            if ((unsigned long long)st.st_size > (unsigned long long)SIZE_MAX) {
                error = "too large to map";
            } else {
                void* p = mmap(nullptr, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
                if (p == MAP_FAILED)
                    error = strerror(errno);
                else {
                    data = p;
                    size = (i64)st.st_size;
                }
            }
        } else {
            data = "";
        }
        if (fd >= 0)
            close(fd);
    }
    ~cMappedFile()
    {
        if (size > 0)
            munmap(const_cast<void*>(data), (size_t)size);
    }
    cMappedFile(const cMappedFile&) = delete;
    cMappedFile& operator=(const cMappedFile&) = delete;
};

int RunSum(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        return kvUsage("sum");
    const std::string& alg = args[0];
    if (alg != "crc32" && alg != "crc32c" && alg != "crc64" && alg != "adler32" && alg != "cksum")
        return kvUsage("sum");
    cMappedFile f(args[1]);
    if (!f.error.empty())
        return kvFail(args[1] + ": " + f.error);
    if (alg == "crc32")
        printf("%08x\n", (unsigned)Crc32(f.data, f.size));
    else if (alg == "crc32c")
        printf("%08x\n", (unsigned)Crc32c(0xFFFFFFFFu, f.data, f.size));
    else if (alg == "crc64")
        printf("%016llx\n", (unsigned long long)Crc64(f.data, f.size));
    else if (alg == "adler32")
        printf("%08x\n", (unsigned)Adler32(f.data, f.size));
    else // The command's CRC of no bytes is the inverted start value, 0xFFFFFFFF.
        printf("%u\n", f.size ? (unsigned)PosixCksum(f.data, f.size) : 0xFFFFFFFFu);
    return 0;
}

kvCommand sumCommand("sum", "sum crc32|crc32c|crc64|adler32|cksum FILE", RunSum);

} // namespace
