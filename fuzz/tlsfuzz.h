// Helpers the TLS fuzz targets share: a transport on one end of a socket
// pair whose other end carries the input (written whole, then shut, so the
// reader meets the end of the stream and never waits), and the records a
// target seals from its input so that the fuzzer reaches what lies behind
// the tags and MACs.
#ifndef KV_FUZZ_TLSFUZZ_H
#define KV_FUZZ_TLSFUZZ_H

#include "net/httptransport.h"
#include "net/tls/cbcrecord.h"

#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// Bytes written to the socket at most; the rest of an input is ignored.
const size_t kTlsFuzzMaxStream = 96 * 1024;

struct cTlsFuzzWire {
    int peer = -1;
    // Gives t one end of a fresh pair; false when none can be had.
    bool Open(cHttpTransport& t)
    {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
            return false;
        int size = 1 << 20;
        setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        t.Attach(fds[0]);
        t.SetRecvTimeout(1000);
        t.SetSendTimeout(1000);
        peer = fds[1];
        return true;
    }
    // Writes the stream and shuts the writing side.
    void Feed(const std::vector<u8>& bytes)
    {
        size_t n = bytes.size() < kTlsFuzzMaxStream ? bytes.size() : kTlsFuzzMaxStream;
        for (size_t at = 0; at < n;) {
            ssize_t k = send(peer, bytes.data() + at, n - at, MSG_NOSIGNAL);
            if (k <= 0)
                break;
            at += (size_t)k;
        }
        shutdown(peer, SHUT_WR);
    }
    ~cTlsFuzzWire()
    {
        if (peer >= 0)
            close(peer);
    }
};

// A TLS 1.3 record of the inner plaintext under state and sequence number.
inline void TlsFuzzGcm(std::vector<u8>& out, const sTLSGcmState& state, u64 sequence, const u8* inner, u32 m)
{
    const size_t at = out.size();
    out.resize(at + 5 + m + 16);
    u8* r = out.data() + at;
    r[0] = 23;
    r[1] = 3;
    r[2] = 3;
    r[3] = (u8)((m + 16) >> 8);
    r[4] = (u8)(m + 16);
    if (!TLSGcmSeal(&state, sequence, r, inner, r + 5, m, r + 5 + m))
        abort();
}

#endif
