/*
 * Makes an IPv4 stream connection and moves bytes over it. Send and Recv loop around a system
 * call: a turn looks at the stop flag and the deadline, waits under a kernel time-out if it has
 * to, then answers or goes on with the time left. The bulk helpers are built on these two virtual
 * calls, so a derived class that replaces them changes the helpers too. Connect waits with poll on
 * a non-blocking descriptor and must make it blocking again, because the later time-outs only work
 * on a blocking one.
 */
#include "tcpsocket.h"

#include "base/datetime.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Both parts are clamped before they are joined, so the product stays near 2.1e15 at most and
// cannot overflow an i64.
i64 TimeoutUs(const sSocketTimeout& t)
{
    const i64 kMaxSeconds = 0x7FFFFFFF;
    i64 s = t.seconds > kMaxSeconds ? kMaxSeconds : t.seconds < -kMaxSeconds ? -kMaxSeconds : t.seconds;
    i64 us = t.microseconds > 1000000000 ? 1000000000 : t.microseconds < -1000000000 ? -1000000000 : t.microseconds;
    return s * 1000000 + us;
}

// Splits microseconds back into the two parts: 1500000 gives 1 s and 500000 us.
sSocketTimeout FromUs(i64 us)
{
    sSocketTimeout t;
    t.seconds = us / 1000000;
    t.microseconds = us % 1000000;
    return t;
}

} // namespace

cTCPSocket::cTCPSocket()
    : descriptor(-1), status(0), deadlineMs(0), stopFlag(0), installedRecvUs(-1), installedSendUs(-1)
{
    recvTimeout.seconds = kSocketDefaultTimeoutMs / 1000;
    recvTimeout.microseconds = 0;
    sendTimeout = recvTimeout;
    memset(peerAddress, 0, sizeof peerAddress);
}

cTCPSocket::~cTCPSocket()
{
    Close();
}

void cTCPSocket::Close()
{
    if (descriptor == -1)
        return;
    // shutdown ends the connection itself, even if another descriptor still refers to it; close
    // alone would only drop this one.
    shutdown(descriptor, SHUT_RDWR);
    close(descriptor);
    descriptor = -1;
    // The remembered time-outs belong to the closed descriptor. Kept, they would make
    // InstallTimeout skip the option on the next one.
    installedRecvUs = installedSendUs = -1;
}

// The descriptor passed in must not be the one already held, because that one is closed first.
bool cTCPSocket::Attach(i32 fd)
{
    Close();
    descriptor = fd;
    installedRecvUs = installedSendUs = -1;
    return fd != -1;
}

// Only stores the value; Recv installs it when it next has to wait. 1500 becomes 1 s and 500000
// us.
void cTCPSocket::SetRecvTimeout(i32 milliseconds)
{
    recvTimeout.seconds = milliseconds / 1000;
    recvTimeout.microseconds = (i64)(milliseconds % 1000) * 1000;
}

void cTCPSocket::SetSendTimeout(i32 milliseconds)
{
    sendTimeout.seconds = milliseconds / 1000;
    sendTimeout.microseconds = (i64)(milliseconds % 1000) * 1000;
}

void cTCPSocket::SetDeadline(i32 milliseconds)
{
    // Kept as a point in time, not a duration, so that all later calls draw on the same budget.
    deadlineMs = milliseconds > 0 ? TickMs() + (u64)milliseconds : 0;
}

// Callers return this result as their own, so it has to be false.
bool cTCPSocket::Fail(i32 code, i32 reason, const char* text)
{
    status = code;
    return refusal.Set(reason, text);
}

// With a stop flag, a 20 s wait is cut to a 100 ms slice, while a 50 ms wait is kept whole. The
// caller's loop counts the slices against the full time-out.
sSocketTimeout cTCPSocket::StopSlice(const sSocketTimeout& wait) const
{
    if (!stopFlag)
        return wait;
    const i64 us = TimeoutUs(wait);
    const i64 slice = (i64)kSocketStopPollMs * 1000;
    // 0 (no time-out) waits in slices for ever; a negative one expires.
    if (us < 0 || (us > 0 && us <= slice))
        return wait;
    return FromUs(slice);
}

bool cTCPSocket::InstallTimeout(int option, const sSocketTimeout& timeout)
{
    i64 us = TimeoutUs(timeout);
    // A negative time-out expires at once; 0 is the option's "no time-out".
    if (us < 0)
        us = 1;
    if (deadlineMs) {
        u64 now = TickMs();
        // Checked before the subtraction: the values are unsigned, and at least 1 ms is then left,
        // so the deadline can never yield 0, which would mean waiting without limit.
        if (now >= deadlineMs)
            return Fail(kSocketFailed, kSockDeadline, "the exchange ran out of time");
        i64 left = (i64)(deadlineMs - now) * 1000;
        // 0 counts as longer than any remaining time. A 20 s time-out with 3 s left of the
        // deadline is installed as 3000000 us.
        if (us == 0 || us > left)
            us = left;
    }
    i64& installed = option == SO_RCVTIMEO ? installedRecvUs : installedSendUs;
    if (us == installed)
        return true;
    struct timeval tv;
    tv.tv_sec = (time_t)(us / 1000000);
    tv.tv_usec = (suseconds_t)(us % 1000000);
    if (setsockopt(descriptor, SOL_SOCKET, option, &tv, sizeof tv) != 0) {
        // What the option now holds is not known, and -1 matches no value computed above, so the
        // next call sets it again.
        installed = -1;
        return Fail(kSocketFailed, option == SO_RCVTIMEO ? kSockRecvFailed : kSockSendFailed,
                    "the socket's time-out cannot be set");
    }
    installed = us;
    return true;
}

// May accept fewer bytes than asked; the caller compares the count with the length.
i32 cTCPSocket::Send(const void* data, i32 length)
{
    if (descriptor == -1) {
        Fail(kSocketClosed, kSockNotOpen, "the socket is not open");
        return 0;
    }
    // Nothing to do is not a failure: status and refusal keep their earlier values.
    if (!data || length <= 0)
        return 0;
    // Taken once, before the loop, so that signals and slices cannot stretch the time-out.
    const u64 start = TickMs();
    const i64 total = TimeoutUs(sendTimeout);
    sSocketTimeout wait = sendTimeout;
    for (;;) {
        if (IsStopped()) {
            Fail(kSocketFailed, kSockStopped, "the transfer was stopped");
            return 0;
        }
        if (!InstallTimeout(SO_SNDTIMEO, StopSlice(wait)))
            return 0;
        // MSG_NOSIGNAL: a peer that has gone answers EPIPE instead of
        // killing the process with SIGPIPE.
        ssize_t n = send(descriptor, data, (size_t)length, MSG_NOSIGNAL);
        if (n >= 0) {
            status = kSocketOk;
            refusal.Clear();
            return (i32)n;
        }
        // A signal, or a slice of a stop-aware wait that ended, is no
        // reason to give up: the wait goes on for what is left of it.
        const bool sliceEnded = stopFlag && (errno == EAGAIN || errno == EWOULDBLOCK) &&
                                !(deadlineMs && TickMs() >= deadlineMs);
        if (errno == EINTR || sliceEnded) {
            // Only a positive time-out is counted down. After one 100 ms slice of a 20 s wait,
            // 19900000 us are left.
            if (total > 0) {
                i64 left = total - (i64)(TickMs() - start) * 1000;
                if (left <= 0) {
                    Fail(kSocketFailed, kSockSendTimeout, "the send time-out expired");
                    return 0;
                }
                wait = FromUs(left);
            }
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // The installed time-out may have been cut to the deadline, so the same errno has two
            // causes, and the clock tells which one to report.
            if (deadlineMs && TickMs() >= deadlineMs)
                Fail(kSocketFailed, kSockDeadline, "the exchange ran out of time");
            else
                Fail(kSocketFailed, kSockSendTimeout, "the send time-out expired");
        } else {
            Fail(kSocketFailed, kSockSendFailed, "the send failed");
        }
        return 0;
    }
}

// Tries a receive that does not wait first, then a waiting one if the socket was empty. A result
// of 0 has several meanings, which the status and refusal tell apart.
i32 cTCPSocket::Recv(void* buffer, i32 length, const sSocketTimeout* timeoutOverride)
{
    if (descriptor == -1) {
        Fail(kSocketClosed, kSockNotOpen, "the socket is not open");
        return 0;
    }
    if (!buffer || length <= 0)
        return 0;
    const sSocketTimeout& given = timeoutOverride ? *timeoutOverride : recvTimeout;
    const u64 start = TickMs();
    const i64 total = TimeoutUs(given);
    sSocketTimeout wait = given;
    for (;;) {
        if (IsStopped()) {
            Fail(kSocketFailed, kSockStopped, "the transfer was stopped");
            return 0;
        }
        // The receive below can succeed without reaching InstallTimeout, so the deadline is
        // checked here as well; otherwise a peer that always has bytes ready could run past it.
        if (deadlineMs && TickMs() >= deadlineMs) {
            Fail(kSocketFailed, kSockDeadline, "the exchange ran out of time");
            return 0;
        }
        // Bytes already there are taken without a wait (and without a
        // time-out to install); only an empty socket is waited on.
        ssize_t n = recv(descriptor, buffer, (size_t)length, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!InstallTimeout(SO_RCVTIMEO, StopSlice(wait)))
                return 0;
            // Without MSG_DONTWAIT this call blocks, for at most the time-out just installed.
            n = recv(descriptor, buffer, (size_t)length, 0);
        }
        if (n > 0) {
            status = kSocketOk;
            refusal.Clear();
            return (i32)n;
        }
        // The length is above 0 here, so a count of 0 can only mean that the peer ended its
        // stream.
        if (n == 0) {
            Fail(kSocketClosed, kSockPeerClosed, "the peer closed the connection");
            return 0;
        }
        // A signal, or a slice of a stop-aware wait that ended, is no
        // reason to give up: the wait goes on for what is left of it.
        const bool sliceEnded = stopFlag && (errno == EAGAIN || errno == EWOULDBLOCK) &&
                                !(deadlineMs && TickMs() >= deadlineMs);
        if (errno == EINTR || sliceEnded) {
            if (total > 0) {
                i64 left = total - (i64)(TickMs() - start) * 1000;
                if (left <= 0) {
                    Fail(kSocketFailed, kSockRecvTimeout, "the receive time-out expired");
                    return 0;
                }
                wait = FromUs(left);
            }
            continue;
        }
        // ETIMEDOUT comes from TCP giving up on the connection, whereas an expired receive
        // time-out shows as EAGAIN.
        if (errno == ETIMEDOUT)
            Fail(kSocketConnectFail, kSockConnectionTimedOut, "the connection timed out");
        else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (deadlineMs && TickMs() >= deadlineMs)
                Fail(kSocketFailed, kSockDeadline, "the exchange ran out of time");
            else
                Fail(kSocketFailed, kSockRecvTimeout, "the receive time-out expired");
        } else
            Fail(kSocketFailed, kSockRecvFailed, "the receive failed");
        return 0;
    }
}

// The time-out applies to each piece, not to the total; only a deadline bounds the whole. 2500
// bytes are asked for as 1024, 1024 and 452 if every receive is full, and a short receive just
// leads to another turn.
i32 cTCPSocket::RecvAll(void* buffer, i32 length)
{
    if (!buffer || length <= 0)
        return 0;
    i32 total = 0;
    while (total < length) {
        i32 piece = length - total < 1024 ? length - total : 1024;
        i32 n = Recv((u8*)buffer + total, piece, 0);
        if (n <= 0)
            break;
        total += n;
    }
    return total;
}

// A length of 0 succeeds without touching the socket, and a negative one fails. After a failure
// the buffer may hold bytes already taken from the stream.
bool cTCPSocket::RecvExact(void* buffer, i32 length)
{
    if (length == 0)
        return true;
    return length > 0 && RecvAll(buffer, length) == length;
}

// False does not mean that nothing was sent: a short send has already passed on part of the data.
bool cTCPSocket::SendExact(const void* data, i32 length)
{
    return Send(data, length) == length;
}

u64 cTCPSocket::SendChunks(cSocketChunkSource* source)
{
    if (!source)
        return 0;
    u64 total = 0;
    for (;;) {
        // Set to 0 on each turn, so a source that leaves the length alone ends the loop instead of
        // reusing the previous one.
        u32 length = 0;
        const void* chunk = source->NextChunk(length);
        if (!chunk || !length)
            break;
        i32 piece = length > 0x7FFFFFFFu ? 0x7FFFFFFF : (i32)length;
        i32 n = Send(chunk, piece);
        total += (u64)(n > 0 ? n : 0);
        // A short send ends the transfer, since the next chunk would otherwise follow a gap. A
        // chunk above 0x7FFFFFFF bytes is clipped and therefore always ends it here.
        if (n <= 0 || (u32)n < length)
            break;
    }
    return total;
}

// Works as SendChunks does, but answers whether everything went out. A source with no chunks at
// all counts as success, a null source as failure.
bool cTCPSocket::SendAllChunks(cSocketChunkSource* source)
{
    if (!source)
        return false;
    for (;;) {
        u32 length = 0;
        const void* chunk = source->NextChunk(length);
        if (!chunk || !length)
            return true;
        i32 piece = length > 0x7FFFFFFFu ? 0x7FFFFFFF : (i32)length;
        i32 n = Send(chunk, piece);
        if (n <= 0 || (u32)n < length)
            return false;
    }
}

bool cTCPSocket::GetPeerAddress(u32& address)
{
    if (descriptor == -1)
        return Fail(kSocketClosed, kSockNotOpen, "the socket is not open");
    struct sockaddr_in sa;
    socklen_t len = sizeof sa;
    memset(&sa, 0, sizeof sa);
    // The family is checked because an attached descriptor need not be IPv4. On failure the
    // caller's address is left untouched.
    if (getpeername(descriptor, (struct sockaddr*)&sa, &len) != 0 || sa.sin_family != AF_INET)
        return Fail(kSocketFailed, kSockPeerName, "the peer's address is not known");
    memcpy(&address, &sa.sin_addr, 4);
    return true;
}

bool cTCPSocket::HasPendingInput()
{
    // A closed socket answers true, like one the peer has closed, so false means an open
    // connection with nothing to report.
    if (descriptor == -1)
        return true;
    struct pollfd p;
    p.fd = descriptor;
    p.events = POLLIN | POLLRDHUP;
    p.revents = 0;
    int r;
    do
        r = poll(&p, 1, 0);
    while (r < 0 && errno == EINTR);
    // A failed poll gives -1 and so also answers true.
    return r != 0;
}

// Starts the connect without blocking, waits for it in poll, reads its outcome and then restores
// blocking mode. The failure paths after the descriptor is created close it before they return.
bool cTCPClient::Connect(const u8* address, u16 port, i32 timeoutMs)
{
    Close();
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (address)
        memcpy(&sa.sin_addr, address, 4);
    // Filled in before anything can fail, so it names the intended peer even when the connect does
    // not succeed.
    memset(peerAddress, 0, sizeof peerAddress);
    memcpy(peerAddress, &sa, sizeof sa < sizeof peerAddress ? sizeof sa : sizeof peerAddress);
    if (!address)
        return Fail(kSocketFailed, kSockCreate, "no address to connect to");

    // Close-on-exec: the program starts installers and openers, which must
    // not inherit the connection.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (!Attach(fd))
        return Fail(kSocketFailed, kSockCreate, "the socket cannot be created");
    int one = 1;
    // Small writes go out at once instead of being held back to be merged. The result is ignored,
    // as the connection works without it.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        Close();
        return Fail(kSocketFailed, kSockCreate, "the socket cannot be made non-blocking");
    }

    int r = connect(fd, (struct sockaddr*)&sa, sizeof sa);
    // After EINPROGRESS or EINTR the connect goes on in the background, and the poll below waits
    // for its end.
    if (r != 0 && errno != EINPROGRESS && errno != EINTR) {
        // Saved first, because the calls in Close can overwrite errno.
        int e = errno;
        Close();
        if (e == ECONNREFUSED)
            return Fail(kSocketConnectFail, kSockConnectRefused, "the connection was refused");
        return Fail(kSocketConnectFail, kSockConnectFailed, "the connection cannot be made");
    }
    if (r != 0) {
        // poll, not select: a descriptor above 1023 is as good as any.
        const u64 start = TickMs();
        i64 limit = timeoutMs > 0 ? timeoutMs : 0;
        bool byDeadline = false;
        if (deadlineMs) {
            i64 left = start >= deadlineMs ? 0 : (i64)(deadlineMs - start);
            // The shorter limit wins, and byDeadline remembers which it was for the error report:
            // a 5000 ms time-out with 3000 ms left of the deadline waits 3000 ms and reports the
            // deadline.
            if (left < limit) {
                limit = left;
                byDeadline = true;
            }
        }
        struct pollfd p;
        p.fd = fd;
        p.events = POLLOUT;
        for (;;) {
            // Measured from the start on every turn, so interrupted or sliced polls do not extend
            // the limit.
            i64 elapsed = (i64)(TickMs() - start);
            i64 wait = limit - elapsed;
            if (wait < 0)
                wait = 0;
            if (IsStopped()) {
                Close();
                return Fail(kSocketFailed, kSockStopped, "the transfer was stopped");
            }
            // With a stop flag, a limit of 250 ms is polled as about 100, 100 and 50 ms. The last
            // part is not sliced, so its expiry is the real time-out.
            const bool sliced = stopFlag && wait > kSocketStopPollMs;
            if (sliced)
                wait = kSocketStopPollMs;
            p.revents = 0;
            r = poll(&p, 1, (int)(wait > 0x7FFFFFFF ? 0x7FFFFFFF : wait));
            if ((r < 0 && errno == EINTR) || (r == 0 && sliced))
                continue;
            break;
        }
        if (r < 0) {
            Close();
            return Fail(kSocketFailed, kSockWait, "the wait for the connection failed");
        }
        if (r == 0) {
            Close();
            if (byDeadline)
                return Fail(kSocketTimedOut, kSockDeadline, "the exchange ran out of time");
            return Fail(kSocketTimedOut, kSockConnectTimeout, "the connection was not made in time");
        }
        // A finished poll only says that the attempt is over; SO_ERROR holds whether it succeeded.
        int error = 0;
        socklen_t len = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
            error = errno ? errno : EIO;
        if (error || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            Close();
            if (error == ECONNREFUSED)
                return Fail(kSocketError, kSockConnectRefused, "the connection was refused");
            return Fail(kSocketError, kSockConnectFailed, "the connection cannot be made");
        }
    }
    // On a blocking descriptor a receive waits for SO_RCVTIMEO; left non-blocking, it would answer
    // EAGAIN at once and look like an expired time-out.
    if (fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        Close();
        return Fail(kSocketFailed, kSockCreate, "the socket cannot be made blocking");
    }
    return true;
}

// The time-out covers the connect alone; the name lookup before it is not counted. Closing first
// means that a failed lookup also leaves the socket closed.
bool cTCPClient::ConnectHost(const char* host, u16 port, i32 timeoutMs)
{
    Close();
    u8 address[4];
    if (!ResolveIPv4(host, address))
        return Fail(kSocketClosed, kSockResolve, "the host name cannot be resolved");
    return Connect(address, port, timeoutMs);
}

bool ResolveIPv4(const char* name, u8* address)
{
    if (!name || !*name || !address)
        return false;
    // Strict dotted quads only: four numbers below 256, nothing else.
    struct in_addr in;
    // inet_pton refuses short forms such as 10.1, which then go to getaddrinfo as names.
    if (inet_pton(AF_INET, name, &in) == 1) {
        memcpy(address, &in, 4);
        return true;
    }
    // getaddrinfo is safe to call from several threads at once.
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    // Without a socket type, the list could repeat each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* list = 0;
    if (getaddrinfo(name, 0, &hints, &list) != 0 || !list)
        return false;
    bool found = false;
    for (struct addrinfo* a = list; a; a = a->ai_next) {
        // The list is walked to the first usable IPv4 entry. Its bytes are copied out because
        // freeaddrinfo releases the whole list.
        if (a->ai_family == AF_INET && a->ai_addr && a->ai_addrlen >= sizeof(struct sockaddr_in)) {
            memcpy(address, &((struct sockaddr_in*)a->ai_addr)->sin_addr, 4);
            found = true;
            break;
        }
    }
    freeaddrinfo(list);
    return found;
}

bool StartNetwork()
{
    return true;
}
