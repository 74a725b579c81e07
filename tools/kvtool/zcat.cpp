// kvtool zcat and kvtool lzw: the decompressing stream and the LZW decoder
// from the shell. FILE is read into memory and handed to them through a
// buffer stream.
#include "command.h"
#include "files.h"

#include "base/bufwrapperio.h"
#include "base/lzwdecompress.h"
#include "base/zstream.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Takes plain decimal digits only. Checking the first character stops strtoll from skipping
// leading blanks or accepting a sign, so a parsed value is never negative; the range checks in
// RunZcat rely on that.
bool ParseI64(const std::string& s, i64& out)
{
    if (s.empty() || s[0] < '0' || s[0] > '9')
        return false;
    char* end = 0;
    // strtoll leaves errno alone on success, so an old value would look like an overflow.
    errno = 0;
    long long v = strtoll(s.c_str(), &end, 10);
    // Text left after the digits, as in "12x", or a value too large for long long is refused, and
    // out stays unchanged.
    if (*end || errno)
        return false;
    out = (i64)v;
    return true;
}

bool WriteOut(const void* data, size_t n)
{
    return n == 0 || fwrite(data, 1, n, stdout) == n;
}

// Copies length bytes from offset on to stdout.
int CopyRange(cZStream& z, i64 offset, i64 length, const std::string& what)
{
    if (!z.Seek(offset))
        return kvFail("cannot decode up to offset " + std::to_string(offset) + what);
    std::vector<unsigned char> buffer(65536);
    i64 done = 0;
    while (done < length) {
        // The smaller value is picked in 64 bits and only then narrowed, so a huge length can't
        // wrap. A length of 70000 is read as 65536 and then 4464 bytes.
        u32 want = (u32)(length - done < (i64)buffer.size() ? length - done : (i64)buffer.size());
        u32 got = z.Read(buffer.data(), want);
        if (!WriteOut(buffer.data(), got))
            return kvFail("cannot write to standard output");
        done += got;
        // A short read counts as failure, but its bytes have already been written and counted.
        // With offset 100, a full first block and then 1000 bytes, the message names offset 66636.
        if (got < want)
            return kvFail("the compressed data ends or is damaged at offset " + std::to_string(offset + done) + what);
    }
    return 0;
}

int RunZcat(const std::vector<std::string>& args)
{
    if (args.size() < 3 || (args[0] != "raw" && args[0] != "zlib"))
        return kvUsage("zcat");
    bool zlibFormat = args[0] == "zlib";
    i64 size;
    if (!ParseI64(args[2], size) || size <= 0)
        return kvFail("UNPACKED_SIZE must be a positive number: " + args[2]);
    struct Range {
        i64 offset, length;
    };
    std::vector<Range> ranges;
    for (size_t i = 3; i < args.size(); ++i) {
        size_t colon = args[i].find(':');
        Range r;
        if (colon == std::string::npos || !ParseI64(args[i].substr(0, colon), r.offset) ||
            !ParseI64(args[i].substr(colon + 1), r.length))
            return kvFail("a range is OFFSET:LENGTH: " + args[i]);
        // Subtracting instead of adding offset and length avoids overflow. For size 100, 90:10 and
        // 100:0 pass while 90:11 fails. Every range is checked before any output starts.
        if (r.offset > size || r.length > size - r.offset)
            return kvFail("range " + args[i] + " lies outside the unpacked size");
        ranges.push_back(r);
    }

    std::string file;
    if (!kvReadFile(args[1], file))
        return kvFail("cannot read " + args[1]);
    const unsigned char* data = (const unsigned char*)file.data();
    i64 length = (i64)file.size();
    u32 windowBits = 15;
    u32 adler = 0;
    if (zlibFormat) {
        // A two-byte header and a four-byte Adler-32 trailer around raw
        // deflate data.
        if (length < 6)
            return kvFail(args[1] + " is too short for a zlib stream");
        unsigned cmf = data[0], flg = data[1];
        // The low four bits must name deflate (8), the high four bits a window of at most 32K, and
        // both bytes read as a big-endian number must divide by 31. For 78 9C that is 30876 = 31 *
        // 996, and windowBits becomes 7 + 8 = 15.
        if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7 || (cmf * 256 + flg) % 31 != 0)
            return kvFail(args[1] + " has no zlib header");
        if (flg & 0x20)
            return kvFail(args[1] + " needs a preset dictionary");
        windowBits = (cmf >> 4) + 8;
        // The trailer is located from the full length, so this must come before data and length
        // are narrowed to the raw deflate part.
        const unsigned char* t = data + length - 4;
        adler = ((u32)t[0] << 24) | ((u32)t[1] << 16) | ((u32)t[2] << 8) | t[3];
        data += 2;
        length -= 6;
    }

    cBufWrapperIO source(data, length, false);
    cZStream z;
    if (!z.Open(&source, size, 4096, false, windowBits))
        return kvFail("cannot decode " + args[1]);
    int rc = 0;
    if (ranges.empty()) {
        rc = CopyRange(z, 0, size, "");
        if (rc == 0 && zlibFormat) {
            // The whole content was read: check it against the trailer.
            z.Seek(0);
            // This second pass decodes everything again after the output has been written, so a
            // mismatch changes only the message and result. Ranges skip the check because the
            // checksum covers the whole content.
            std::vector<unsigned char> buffer(65536);
            uLong sum = adler32(0L, Z_NULL, 0);
            for (u32 got; (got = z.Read(buffer.data(), (u32)buffer.size())) != 0;)
                sum = adler32(sum, buffer.data(), got);
            if ((u32)sum != adler)
                rc = kvFail("the Adler-32 checksum of " + args[1] + " does not match");
        }
    } else {
        for (const Range& r : ranges) {
            rc = CopyRange(z, r.offset, r.length,
                           " (range " + std::to_string(r.offset) + ":" + std::to_string(r.length) + ")");
            // Ranges are written back to back in argument order, and the first failure drops the
            // rest.
            if (rc)
                break;
        }
    }
    // Flushing brings out write errors still hidden by buffering; an earlier failure keeps its own
    // result.
    if (fflush(stdout) != 0 && rc == 0)
        rc = kvFail("cannot write to standard output");
    return rc;
}

int RunLzw(const std::vector<std::string>& args)
{
    bool gif = args.size() == 3 && args[0] == "gif";
    bool tiff = args.size() == 2 && args[0] == "tiff";
    if (!gif && !tiff)
        return kvUsage("lzw");
    i64 minCodeSize = 0;
    // Only the upper limit needs testing, as ParseI64 refuses negative numbers.
    if (gif && (!ParseI64(args[1], minCodeSize) || minCodeSize > 8))
        return kvFail("MINCODESIZE must be 0 to 8: " + args[1]);
    std::string file;
    if (!kvReadFile(args.back(), file))
        return kvFail("cannot read " + args.back());
    _typebuf<unsigned char> buffer;
    if (!buffer.ResizeByteBuffer((i64)file.size()))
        return kvFail("out of memory");
    if (!file.empty())
        memcpy(buffer.data, file.data(), file.size());
    // GIF codes start one bit wider than the minimum code size, so 8 gives 9 bits, the width TIFF
    // always starts with.
    cLZWDecompress* lzw = gif ? new cLZWDecompress(false, (u32)minCodeSize + 1, false)
                              : new cLZWDecompress(true, 9, true);
    // The same buffer serves as input and output, so afterwards only file can tell whether the
    // input was empty.
    bool ok = lzw->Decompress(buffer, buffer);
    delete lzw;
    // Whatever the buffer holds is written before ok is tested, so a damaged file can still yield
    // output along with the error.
    if (!WriteOut(buffer.data, (size_t)buffer.count) || fflush(stdout) != 0)
        return kvFail("cannot write to standard output");
    if (!ok)
        return kvFail(file.empty() ? args.back() + " is empty" : "the LZW data in " + args.back() + " is damaged");
    return 0;
}

kvCommand zcatCommand("zcat", "zcat raw|zlib FILE UNPACKED_SIZE [OFFSET:LENGTH ...]", RunZcat);
kvCommand lzwCommand("lzw", "lzw gif MINCODESIZE FILE | lzw tiff FILE", RunLzw);

} // namespace
