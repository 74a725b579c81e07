// cTCPSocket: an IPv4 TCP stream socket that remembers the outcome of its
// last operation as a small status code (and, beside it, why it failed);
// cTCPClient: a socket that resolves a host and connects within a
// time-out. Sockets block except while they connect; a receive takes the
// bytes already there without waiting, and every wait for more (and every
// send) runs under a time-out, installed when it differs from the one in
// place; an optional deadline bounds a whole exchange however the peer
// paces its bytes.
// Nothing here throws.
#ifndef KV_NET_TCPSOCKET_H
#define KV_NET_TCPSOCKET_H

#include "base/refusal.h"
#include "base/types.h"

// Status codes of the last operation.
enum {
    kSocketOk = 0,          // the last send or receive moved bytes
    kSocketFailed = 1,      // create, wait, send, receive (an expired time-out too), getpeername
    kSocketTimedOut = 2,    // a connect did not complete within its time-out
    kSocketError = 3,       // the wait during a connect reported an error on the socket
    kSocketClosed = 4,      // closed socket, peer closed, or the name did not resolve
    kSocketConnectFail = 5, // connect failed at once, or the connection itself timed out
};

// Why the last operation failed (sRefusal codes; 0 when it did not).
enum {
    kSockRefusedNone = 0,
    kSockNotOpen,
    kSockCreate,
    kSockResolve,
    kSockConnectRefused,
    kSockConnectFailed,
    kSockConnectTimeout,
    kSockWait,
    kSockSendFailed,
    kSockSendTimeout,
    kSockPeerClosed,
    kSockRecvFailed,
    kSockRecvTimeout,
    kSockConnectionTimedOut,
    kSockDeadline,
    kSockPeerName,
    kSockStopped,
};

// The default receive and send time-outs.
enum { kSocketDefaultTimeoutMs = 20000 };

// With a stop flag, waits wake this often to look at it.
enum { kSocketStopPollMs = 100 };

// A time-out as the socket option takes it.
struct sSocketTimeout {
    i64 seconds;
    i64 microseconds;
};

// A source of chunks to send: the next chunk's address and its length, or
// null (or a length of 0) when there are no more.
class cSocketChunkSource {
public:
    virtual const void* NextChunk(u32& length) = 0;
    virtual ~cSocketChunkSource() {}
};

class cTCPSocket {
public:
    cTCPSocket();
    virtual ~cTCPSocket();
    cTCPSocket(const cTCPSocket&) = delete;
    cTCPSocket& operator=(const cTCPSocket&) = delete;

    // One send call; the count it accepted (0 on failure or when closed).
    virtual i32 Send(const void* data, i32 length);
    // One receive under the override or, when it is null, the stored
    // receive time-out; 0 at the peer's close, on failure or when closed.
    virtual i32 Recv(void* buffer, i32 length, const sSocketTimeout* timeoutOverride);

    // Shuts the connection down both ways and closes the descriptor; the
    // status is left as it was.
    void Close();
    // Closes what was open and keeps the descriptor; true unless it is -1.
    bool Attach(i32 fd);
    bool IsOpen() const { return descriptor != -1; }
    void SetRecvTimeout(i32 milliseconds);
    void SetSendTimeout(i32 milliseconds);

    // Receives in pieces of at most 1024 bytes until length bytes came or
    // a receive answered 0; the total.
    i32 RecvAll(void* buffer, i32 length);
    bool RecvExact(void* buffer, i32 length);
    // One Send; true when it took the whole length.
    bool SendExact(const void* data, i32 length);
    i32 SendData(const void* data, i32 length) { return Send(data, length); }
    // Chunk after chunk while each send takes the whole chunk: the sum of
    // the counts sent, and whether the source ran dry.
    u64 SendChunks(cSocketChunkSource* source);
    bool SendAllChunks(cSocketChunkSource* source);

    i32 GetStatus() const { return status; }
    // The peer's four address bytes in network order.
    bool GetPeerAddress(u32& address);

    // Every later wait (connect, send, receive) ends by this many
    // milliseconds from now at the latest; 0 or less removes the deadline.
    void SetDeadline(i32 milliseconds);
    // Waits (connect, send, receive) look at the flag at least every
    // kSocketStopPollMs; once it is not 0 they end as failed (kSockStopped).
    // The flag stays the caller's and may be set from any thread; null
    // removes it.
    void SetStopFlag(const u8* flag) { stopFlag = flag; }
    bool IsStopped() const { return stopFlag && __atomic_load_n(stopFlag, __ATOMIC_ACQUIRE) != 0; }
    // Why the last operation failed.
    const sRefusal& GetRefusal() const { return refusal; }
    // True when the connection has pending bytes, was closed by the peer or
    // reports an error; looked at without waiting.
    bool HasPendingInput();

    i32 descriptor;
    sSocketTimeout recvTimeout;
    sSocketTimeout sendTimeout;
    i32 status;
    // The peer's IPv4 socket address: family, port in network order, four
    // address bytes, eight zeros.
    u8 peerAddress[16];
    // TickMs at which the deadline passes; 0 for none.
    u64 deadlineMs;
    const u8* stopFlag;
    sRefusal refusal;
    // The receive and send time-outs in place on the descriptor, in
    // microseconds (-1: not known), so that an unchanged one is not set
    // again before every call.
    i64 installedRecvUs;
    i64 installedSendUs;

protected:
    bool Fail(i32 code, i32 reason, const char* text);
    // Installs the time-out as the socket option, shortened to what is left
    // of the deadline; false (with the status set) when no time is left.
    bool InstallTimeout(int option, const sSocketTimeout& timeout);
    // The part of a wait to install before the stop flag is looked at again.
    sSocketTimeout StopSlice(const sSocketTimeout& wait) const;
};

class cTCPClient : public cTCPSocket {
public:
    // Connects to the four address bytes and the port within the time-out;
    // a failed connect leaves the socket closed.
    virtual bool Connect(const u8* address, u16 port, i32 timeoutMs);
    // Resolves the host and calls the virtual Connect.
    bool ConnectHost(const char* host, u16 port, i32 timeoutMs);
};

// A dotted quad is read as it stands; any other name goes to the name
// service (IPv4 only). The first address found, in network order.
bool ResolveIPv4(const char* name, u8* address);

// Nothing to start on this platform: true.
bool StartNetwork();

#endif
