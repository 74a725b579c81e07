// cTCPSocket, cTCPClient and cSocketIO over loopback: resolving, connects
// that succeed, are refused or time out, status codes, time-outs and the
// deadline, signals during a wait, a peer that goes away, descriptors
// above 1023, and the stream adapter.
#include "net/socketio.h"
#include "net/tcpsocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A loopback listening socket on a free port.
struct Listener {
    int fd = -1;
    u16 port = 0;
    // The backlog is the number of connections the kernel may keep waiting for Accept. Tests that
    // want connects to go unanswered pass 0.
    explicit Listener(int backlog = 16)
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port field is still zero, which asks the kernel for a free port. getsockname can
        // tell which one only after this call.
        bind(fd, (sockaddr*)&a, sizeof a);
        listen(fd, backlog);
        socklen_t len = sizeof a;
        getsockname(fd, (sockaddr*)&a, &len);
        port = ntohs(a.sin_port);
    }
    ~Listener() { close(fd); }
    // Waits until a connection is there. The caller owns the returned descriptor and has to close
    // it.
    int Accept() { return accept(fd, nullptr, nullptr); }
};

const u8 kLoopback[4] = {127, 0, 0, 1};

// Whole milliseconds since the given time. The steady clock does not move when the system time is
// set, so the limits in the tests hold.
long Ms(std::chrono::steady_clock::time_point since)
{
    return (long)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since)
        .count();
}

// A connected pair: our client and the accepted peer descriptor.
struct Pair {
    // The listener must be declared before the client: it is built first, so its port is known
    // when the constructor connects, and it is destroyed last.
    Listener listener;
    cTCPClient client;
    int peer = -1;
    Pair()
    {
        // No second thread is needed: the kernel completes the connection as soon as the socket
        // listens, so Connect can return before Accept is called.
        EXPECT_TRUE(client.Connect(kLoopback, listener.port, 2000));
        peer = listener.Accept();
    }
    ~Pair()
    {
        // A test that closes the peer itself must set peer to -1. Otherwise this would close the
        // number a second time, and by then it may belong to another descriptor.
        if (peer >= 0)
            close(peer);
    }
};

// Records the lengths RecvAll asks for.
class CountingSocket : public cTCPClient {
public:
    std::vector<i32> asked;
    // Notes the requested length and then does the real receive. This sees the pieces of RecvAll
    // and RecvExact because those go through the virtual Recv.
    i32 Recv(void* buffer, i32 length, const sSocketTimeout* t) override
    {
        asked.push_back(length);
        return cTCPClient::Recv(buffer, length, t);
    }
};

// Reports its own destruction through a flag, which must outlive the socket. As the destructor
// overrides a virtual one, deleting through a cTCPSocket pointer reaches it too.
class NoticedSocket : public cTCPSocket {
public:
    explicit NoticedSocket(bool* gone) : gone_(gone) {}
    ~NoticedSocket() override { *gone_ = true; }

private:
    bool* gone_;
};

// Asks the kernel which time-out is set on the descriptor, not what the socket object remembers. 1
// s and 500000 microseconds give 1500; a socket without a time-out gives 0.
long InstalledTimeoutMs(int fd, int option)
{
    timeval tv{};
    socklen_t len = sizeof tv;
    getsockopt(fd, SOL_SOCKET, option, &tv, &len);
    return (long)tv.tv_sec * 1000 + (long)tv.tv_usec / 1000;
}

} // namespace

TEST(TcpSocket, ResolvesDottedQuadsAndNames)
{
    struct Case {
        const char* name;
        bool ok;
        u8 a, b, c, d;
    } cases[] = {
        {"10.0.0.1", true, 10, 0, 0, 1},
        {"255.255.255.255", true, 255, 255, 255, 255},
        {"localhost", true, 127, 0, 0, 1},
        {"300.1.1.1", false, 0, 0, 0, 0},
        {"-1.2.3.4", false, 0, 0, 0, 0},
        {"1.2.3.4x", false, 0, 0, 0, 0},
        {"no-such-host.invalid", false, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The nines occur in no expected address, so a call that reports success without filling
        // the buffer is noticed. After a failure the content is not checked.
        u8 out[4] = {9, 9, 9, 9};
        EXPECT_EQ(ResolveIPv4(c.name, out), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(out[0], c.a) << c.name;
            EXPECT_EQ(out[1], c.b);
            EXPECT_EQ(out[2], c.c);
            EXPECT_EQ(out[3], c.d);
        }
    }
    u8 out[4];
    EXPECT_FALSE(ResolveIPv4(nullptr, out));
    EXPECT_TRUE(StartNetwork());
}

TEST(TcpSocket, ThreeThreadsResolveAtOnce)
{
    // The threads count errors in an atomic and leave the check to the main thread after the
    // joins. Two of them look up a name while the third passes a dotted quad.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&wrong, t] {
            for (int i = 0; i < 200; ++i) {
                u8 out[4] = {0, 0, 0, 0};
                if (!ResolveIPv4(t == 2 ? "127.0.0.1" : "localhost", out) || out[0] != 127 || out[3] != 1)
                    ++wrong;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(TcpSocket, ConnectsBlockingWithoutNagleAndCloseOnExec)
{
    Pair p;
    ASSERT_TRUE(p.client.IsOpen());
    int fd = p.client.descriptor;
    // The descriptor must end up blocking even though the connect had a time-out, because the
    // kernel's send and receive time-outs only work on blocking sockets.
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    int nodelay = 0;
    socklen_t len = sizeof nodelay;
    getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, &len);
    EXPECT_EQ(nodelay, 1);
    u32 address = 0;
    ASSERT_TRUE(p.client.GetPeerAddress(address));
    // The address comes back in network byte order, so its bytes in memory are 127, 0, 0, 1 on any
    // machine.
    EXPECT_EQ(memcmp(&address, kLoopback, 4), 0);
    // peerAddress holds the raw bytes of a sockaddr_in: the family with its low byte first, the
    // port with its high byte first, and the address from offset 4. Port 8080 is stored as 0x1F,
    // 0x90, and 0x1F << 8 | 0x90 gives 8080 again.
    EXPECT_EQ(p.client.peerAddress[0] | p.client.peerAddress[1] << 8, AF_INET);
    EXPECT_EQ(p.client.peerAddress[2] << 8 | p.client.peerAddress[3], p.listener.port);
    EXPECT_EQ(memcmp(p.client.peerAddress + 4, kLoopback, 4), 0);
    EXPECT_EQ(p.client.GetStatus(), kSocketOk);

    cTCPSocket closed;
    EXPECT_FALSE(closed.GetPeerAddress(address));
    EXPECT_EQ(closed.GetStatus(), kSocketClosed);
}

TEST(TcpSocket, RefusedAndUnresolvedConnects)
{
    int port;
    {
        // Borrows a free port. The listener closes at the end of this block, so the port is known
        // but nothing listens there any more.
        Listener gone;
        port = gone.port;
    }
    cTCPClient c;
    EXPECT_FALSE(c.Connect(kLoopback, (u16)port, 2000));
    EXPECT_FALSE(c.IsOpen());
    // Refused at once, or reported by the socket while waiting.
    EXPECT_TRUE(c.GetStatus() == kSocketConnectFail || c.GetStatus() == kSocketError) << c.GetStatus();
    EXPECT_EQ(c.GetRefusal().code, kSockConnectRefused);

    EXPECT_FALSE(c.ConnectHost("no-such-host.invalid", 80, 2000));
    // A name that cannot be resolved leaves the status at closed, as no connection was begun. Only
    // the refusal code tells the reason.
    EXPECT_EQ(c.GetStatus(), kSocketClosed);
    EXPECT_EQ(c.GetRefusal().code, kSockResolve);
    EXPECT_FALSE(c.ConnectHost("300.1.1.1", 80, 2000));
    EXPECT_EQ(c.GetStatus(), kSocketClosed);
    EXPECT_FALSE(c.IsOpen());
}

TEST(TcpSocket, ConnectThatIsNotAnsweredTimesOut)
{
    // A full accept queue leaves further connects unanswered.
    Listener full(0);
    // Keeps the earlier clients alive: a connected one must stay open so that it goes on filling
    // the accept queue.
    std::vector<std::unique_ptr<cTCPClient>> fillers;
    cTCPClient c;
    auto start = std::chrono::steady_clock::now();
    bool timedOut = false;
    for (int i = 0; i < 8 && !timedOut; ++i) {
        fillers.emplace_back(new cTCPClient);
        // The clock restarts for each try, so the time checked below belongs to the last connect
        // alone and not to those that succeeded before it.
        start = std::chrono::steady_clock::now();
        // Only a time-out ends the loop early; a connect that fails for another reason does not
        // count. Eight tries of 300 ms limit the loop to roughly 2.4 s.
        if (!fillers.back()->Connect(kLoopback, full.port, 300))
            timedOut = fillers.back()->GetStatus() == kSocketTimedOut;
    }
    ASSERT_TRUE(timedOut) << "the accept queue never filled";
    long ms = Ms(start);
    EXPECT_GE(ms, 250);
    EXPECT_LT(ms, 5000);
    EXPECT_FALSE(fillers.back()->IsOpen());
    EXPECT_EQ(fillers.back()->GetRefusal().code, kSockConnectTimeout);

    // The deadline shortens the connect's own time-out.
    cTCPClient d;
    // The deadline of 200 ms must win over the connect's 20 s. The status is the same as for an
    // ordinary time-out, and only the refusal code tells the two apart.
    d.SetDeadline(200);
    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(d.Connect(kLoopback, full.port, 20000));
    EXPECT_LT(Ms(start), 5000);
    EXPECT_EQ(d.GetStatus(), kSocketTimedOut);
    EXPECT_EQ(d.GetRefusal().code, kSockDeadline);
}

TEST(TcpSocket, ConnectWorksAboveDescriptor1023)
{
    std::vector<int> filler;
    int devnull = open("/dev/null", O_RDONLY);
    // dup hands out the lowest free number, so holding all the copies pushes the next descriptor
    // above 1100. That matters because the fd_set used by select has room only for 0 to 1023. The
    // loop also ends when the process may open no more.
    while (true) {
        int fd = dup(devnull);
        if (fd < 0)
            break;
        filler.push_back(fd);
        if (fd > 1100)
            break;
    }
    // The listener and the client have to be created while the fillers are still open, or they
    // would get low numbers.
    Listener l;
    cTCPClient c;
    bool ok = c.Connect(kLoopback, l.port, 2000);
    int fd = c.descriptor;
    // The results are already saved in ok and fd, so the fillers can go before the first check.
    // Skipping the test then leaves none of them open.
    for (int f : filler)
        close(f);
    close(devnull);
    // If the descriptor limit stopped the loop early, the client's number may be low and the
    // checks below would prove nothing.
    if (filler.empty() || filler.back() <= 1100)
        GTEST_SKIP() << "cannot open enough descriptors";
    EXPECT_TRUE(ok);
    EXPECT_GT(fd, 1023);
    int peer = l.Accept();
    EXPECT_EQ(c.Send("x", 1), 1);
    char ch = 0;
    EXPECT_EQ(recv(peer, &ch, 1, 0), 1);
    close(peer);
}

TEST(TcpSocket, ReceiveStatusCodes)
{
    cTCPSocket closed;
    char buf[16];
    EXPECT_EQ(closed.Recv(buf, sizeof buf, nullptr), 0);
    EXPECT_EQ(closed.GetStatus(), kSocketClosed);
    EXPECT_EQ(closed.Send("x", 1), 0);
    EXPECT_EQ(closed.GetStatus(), kSocketClosed);

    Pair p;
    ASSERT_EQ(send(p.peer, "abc", 3, 0), 3);
    EXPECT_EQ(p.client.Recv(buf, sizeof buf, nullptr), 3);
    EXPECT_EQ(p.client.GetStatus(), kSocketOk);
    close(p.peer);
    p.peer = -1;
    // The end of the stream looks like a failed receive in its result, 0. The status and the
    // refusal code tell them apart.
    EXPECT_EQ(p.client.Recv(buf, sizeof buf, nullptr), 0);
    EXPECT_EQ(p.client.GetStatus(), kSocketClosed);
    EXPECT_EQ(p.client.GetRefusal().code, kSockPeerClosed);
    // The peer's close does not close our descriptor; the owner still has to. Pending input is
    // reported as well, because a read would return at once with the end of the stream.
    EXPECT_TRUE(p.client.IsOpen());
    EXPECT_TRUE(p.client.HasPendingInput());
}

TEST(TcpSocket, ReceiveTimeOutsAndTheirOverride)
{
    Pair p;
    char buf[16];
    p.client.SetRecvTimeout(200);
    EXPECT_EQ(p.client.recvTimeout.seconds, 0);
    EXPECT_EQ(p.client.recvTimeout.microseconds, 200000);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(p.client.Recv(buf, sizeof buf, nullptr), 0);
    EXPECT_GE(Ms(start), 150);
    // A receive that times out ends as kSocketFailed, unlike a connect, which ends as
    // kSocketTimedOut. Callers need the refusal code to recognise it.
    EXPECT_EQ(p.client.GetStatus(), kSocketFailed);
    EXPECT_EQ(p.client.GetRefusal().code, kSockRecvTimeout);
    // The kernel may round the installed value to its clock's ticks.
    EXPECT_NEAR(InstalledTimeoutMs(p.client.descriptor, SO_RCVTIMEO), 200, 10);

    // The override is installed on the descriptor for this call, but recvTimeout keeps its 200 ms.
    // The next call without an override has to install the old value again, which the checks below
    // follow step by step: 200, 50, 200.
    sSocketTimeout shortWait = {0, 50000};
    EXPECT_EQ(p.client.Recv(buf, sizeof buf, &shortWait), 0);
    EXPECT_NEAR(InstalledTimeoutMs(p.client.descriptor, SO_RCVTIMEO), 50, 10);
    EXPECT_EQ(p.client.recvTimeout.microseconds, 200000);
    EXPECT_EQ(p.client.Recv(buf, sizeof buf, nullptr), 0);
    EXPECT_NEAR(InstalledTimeoutMs(p.client.descriptor, SO_RCVTIMEO), 200, 10);

    // 1500 ms is split into 1 s and 500000 microseconds.
    p.client.SetSendTimeout(1500);
    EXPECT_EQ(p.client.sendTimeout.seconds, 1);
    EXPECT_EQ(p.client.sendTimeout.microseconds, 500000);
}

TEST(TcpSocket, DeadlineBoundsEveryReceive)
{
    Pair p;
    // A byte arrives about every 100 ms, so no single receive waits long. Only a limit over all
    // calls together can end the loop, at 400 ms, while the sender goes on for about 800 ms.
    p.client.SetDeadline(400);
    std::thread dribble([&p] {
        for (int i = 0; i < 8; ++i) {
            if (send(p.peer, "x", 1, MSG_NOSIGNAL) != 1)
                break;
            usleep(100000);
        }
    });
    auto start = std::chrono::steady_clock::now();
    char buf[16];
    int bytes = 0;
    while (p.client.Recv(buf, sizeof buf, nullptr) > 0)
        ++bytes;
    // bytes counts successful receives, so two letters that arrive together count once. The lower
    // limit of 2 leaves room for that and for a slow machine.
    long ms = Ms(start);
    EXPECT_EQ(p.client.GetRefusal().code, kSockDeadline);
    EXPECT_EQ(p.client.GetStatus(), kSocketFailed);
    EXPECT_LT(ms, 5000);
    EXPECT_GE(bytes, 2);
    // An expired deadline refuses sends as well and stays in force until it is changed. Setting it
    // to 0 takes it away, and the same connection works again.
    EXPECT_EQ(p.client.Send("y", 1), 0);
    EXPECT_EQ(p.client.GetRefusal().code, kSockDeadline);
    p.client.SetDeadline(0);
    EXPECT_EQ(p.client.Send("y", 1), 1);
    // The thread uses p.peer, so it has to end before the pair is destroyed.
    dribble.join();
}

namespace {
// It does nothing, yet it must be installed: the default action of SIGALRM ends the process, and
// an ignored signal would not interrupt the receive.
void OnAlarm(int) {}
} // namespace

TEST(TcpSocket, SignalDuringAReceiveDoesNotEndIt)
{
    struct sigaction sa {
    }, old{};
    sa.sa_handler = OnAlarm; // no SA_RESTART: the receive sees EINTR
    sigaction(SIGALRM, &sa, &old);
    Pair p;
    p.client.SetRecvTimeout(3000);
    std::thread late([&p] {
        usleep(400000);
        send(p.peer, "late", 4, MSG_NOSIGNAL);
    });
    // The alarm goes off every 50 ms, while the bytes are due only after about 400 ms, so the wait
    // is interrupted before there is anything to read.
    itimerval every{{0, 50000}, {0, 50000}};
    setitimer(ITIMER_REAL, &every, nullptr);
    char buf[16];
    i32 n = p.client.Recv(buf, sizeof buf, nullptr);
    itimerval off{};
    // The timer stops before the old handler returns. The other way round, a late alarm could meet
    // the default action and end the program.
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &old, nullptr);
    late.join();
    EXPECT_EQ(n, 4);
    EXPECT_EQ(p.client.GetStatus(), kSocketOk);
}

TEST(TcpSocket, PeerThatGoesAwayDoesNotKillTheProcess)
{
    // SIGPIPE keeps its default action: a send without MSG_NOSIGNAL to a
    // closed connection would end this test program.
    struct sigaction dfl {
    }, old{};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &dfl, &old);
    Pair p;
    close(p.peer);
    p.peer = -1;
    // Gives the close time to reach our side before the first send.
    usleep(50000);
    std::string data(65536, 'x');
    i32 n = 1;
    // The first sends may still succeed, since the kernel takes the data before it learns that the
    // peer is gone. The loop therefore goes on until a send returns 0, for at most 100 rounds.
    for (int i = 0; i < 100 && n > 0; ++i)
        n = p.client.Send(data.data(), (i32)data.size());
    sigaction(SIGPIPE, &old, nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(p.client.GetStatus(), kSocketFailed);
    EXPECT_EQ(p.client.GetRefusal().code, kSockSendFailed);
}

TEST(TcpSocket, SendTimeOutAppliesToAPeerThatDoesNotRead)
{
    Pair p;
    p.client.SetSendTimeout(200);
    std::string data(1 << 20, 'x');
    auto start = std::chrono::steady_clock::now();
    // Sends fill the buffers, then give up after the time-out with a part
    // sent or nothing.
    i32 n;
    int partial = 0;
    // Nobody reads from the peer, so the buffers fill up and a send finally has to wait. The 10 s
    // limit keeps the test from looping on if the time-out does not work.
    while ((n = p.client.Send(data.data(), (i32)data.size())) > 0 && Ms(start) < 10000)
        if (n < (i32)data.size())
            ++partial;
    EXPECT_EQ(n, 0);
    EXPECT_LT(Ms(start), 10000);
    EXPECT_EQ(p.client.GetStatus(), kSocketFailed);
    EXPECT_EQ(p.client.GetRefusal().code, kSockSendTimeout);
    EXPECT_NEAR(InstalledTimeoutMs(p.client.descriptor, SO_SNDTIMEO), 200, 10);
}

TEST(TcpSocket, ReceiveAllInPiecesOfAtMost1024)
{
    Listener l;
    CountingSocket c;
    ASSERT_TRUE(c.Connect(kLoopback, l.port, 2000));
    int peer = l.Accept();
    std::string data(3000, 0);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (char)i;
    ASSERT_EQ(send(peer, data.data(), data.size(), 0), 3000);
    // All 3000 bytes should be there before the first receive. Otherwise a receive could return
    // less than it asked for, and the recorded lengths would differ.
    usleep(50000);
    std::string got(3000, 0);
    EXPECT_TRUE(c.RecvExact(&got[0], 3000));
    EXPECT_EQ(got, data);
    // 3000 - 2 * 1024 = 952, so the last request is cut to what is missing and cannot write past
    // the caller's buffer.
    EXPECT_EQ(c.asked, (std::vector<i32>{1024, 1024, 952}));
    // Length 0 succeeds at once, even though there is nothing to read.
    EXPECT_TRUE(c.RecvExact(&got[0], 0));
    close(peer);
    char buf[10];
    EXPECT_EQ(c.RecvAll(buf, 10), 0);
    EXPECT_FALSE(c.RecvExact(buf, 10));
}

TEST(TcpSocket, ChunkSources)
{
    // Hands out the strings in turn and returns null at the end, leaving length untouched. The
    // pointers lead into chunks, so the vector must not change during a send. Setting next back to
    // 0 lets the source be used again.
    struct Source : cSocketChunkSource {
        std::vector<std::string> chunks;
        size_t next = 0;
        const void* NextChunk(u32& length) override
        {
            if (next >= chunks.size())
                return nullptr;
            length = (u32)chunks[next].size();
            return chunks[next++].data();
        }
    };
    Pair p;
    Source s;
    s.chunks = {"ab", "cde", "f"};
    // 2 + 3 + 1 = 6 bytes; the result is the total over all chunks, not their number.
    EXPECT_EQ(p.client.SendChunks(&s), 6u);
    s.next = 0;
    EXPECT_TRUE(p.client.SendAllChunks(&s));
    EXPECT_TRUE(p.client.SendExact("gh", 2));
    EXPECT_EQ(p.client.SendData("i", 1), 1);
    char buf[32];
    usleep(50000);
    // The sends so far made 6 + 6 + 2 + 1 = 15 bytes, and after the pause one recv collects them
    // all. The text shows that order and chunk borders were kept.
    EXPECT_EQ(recv(p.peer, buf, sizeof buf, 0), 15);
    EXPECT_EQ(std::string(buf, 15), "abcdefabcdefghi");
    // Without a source one function reports 0 bytes and the other reports failure.
    EXPECT_EQ(p.client.SendChunks(nullptr), 0u);
    EXPECT_FALSE(p.client.SendAllChunks(nullptr));
    cTCPSocket closed;
    s.next = 0;
    EXPECT_FALSE(closed.SendAllChunks(&s));
}

TEST(TcpSocket, PendingInputSeenWithoutWaiting)
{
    Pair p;
    EXPECT_FALSE(p.client.HasPendingInput());
    send(p.peer, "z", 1, 0);
    usleep(50000);
    EXPECT_TRUE(p.client.HasPendingInput());
    cTCPSocket closed;
    // A closed socket also answers true, just like one whose peer has gone: a read would return at
    // once. True therefore does not promise data.
    EXPECT_TRUE(closed.HasPendingInput());
}

TEST(SocketIO, DetachedAndAttached)
{
    // With no socket attached, the calls must fall back to 0, false, -1 or null. Size, Seek and
    // the like stay refused after attaching, since a connection has no length or position.
    cSocketIO io;
    char buf[8];
    EXPECT_EQ(io.Read(buf, 8), 0u);
    EXPECT_EQ(io.Write("x", 1), 0u);
    EXPECT_FALSE(io.IsOpen());
    io.Close();
    EXPECT_EQ(io.GetSize(), -1);
    EXPECT_FALSE(io.Seek(0));
    EXPECT_FALSE(io.SeekFromEnd(0));
    EXPECT_FALSE(io.SetSize(0));
    EXPECT_EQ(io.Clone(true), nullptr);

    Pair p;
    EXPECT_TRUE(io.Attach(&p.client, false));
    EXPECT_EQ(io.Write("hi", 2), 2u);
    EXPECT_EQ(recv(p.peer, buf, sizeof buf, 0), 2);
    send(p.peer, "yo", 2, 0);
    EXPECT_EQ(io.Read(buf, 8), 2u);
    EXPECT_EQ(io.GetSize(), -1);
    EXPECT_FALSE(io.Seek(0));
    io.Close();
    // Closing the adapter closes the socket even when it is only borrowed; the false passed to
    // Attach governs deletion alone. A socket that is no longer open is then refused by Attach.
    EXPECT_FALSE(p.client.IsOpen());
    EXPECT_FALSE(io.IsOpen());
    EXPECT_FALSE(io.Attach(&p.client, false));
}

TEST(SocketIO, OwnedSocketsAreDeleted)
{
    // The flags stand before the sockets and outside the inner block, because the destructors
    // write to them.
    bool firstGone = false, secondGone = false, borrowedGone = false;
    NoticedSocket borrowed(&borrowedGone);
    {
        cSocketIO io;
        io.Attach(new NoticedSocket(&firstGone), true);
        EXPECT_FALSE(firstGone);
        // Attaching a new socket deletes the owned one before it. The second is replaced by a
        // borrowed socket and must be gone by the end of the block, while the borrowed one must
        // survive the adapter.
        io.Attach(new NoticedSocket(&secondGone), true);
        EXPECT_TRUE(firstGone);
        EXPECT_FALSE(secondGone);
        io.Attach(&borrowed, false);
    }
    EXPECT_TRUE(secondGone);
    EXPECT_FALSE(borrowedGone);
}

TEST(TcpSocket, StopFlagEndsEveryWait)
{
    // Waits of 60 s each; another thread sets the flag at some point while
    // (or before) the socket waits, which ends the wait as stopped.
    auto stopSoon = [](u8* flag) {
        return std::thread([flag] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            __atomic_store_n(flag, (u8)1, __ATOMIC_RELEASE);
        });
    };
    {
        Pair p;
        u8 stop = 0;
        p.client.SetStopFlag(&stop);
        p.client.SetRecvTimeout(60000);
        // Bytes that are there come as before.
        ASSERT_EQ(write(p.peer, "ab", 2), 2);
        char buffer[8];
        EXPECT_EQ(p.client.Recv(buffer, sizeof buffer, nullptr), 2);
        auto start = std::chrono::steady_clock::now();
        std::thread t = stopSoon(&stop);
        EXPECT_EQ(p.client.Recv(buffer, sizeof buffer, nullptr), 0);
        t.join();
        // Half of the 60 s time-out: a receive that ignored the flag would go far beyond it, and a
        // slow machine still has plenty of room.
        EXPECT_LT(Ms(start), 30000);
        EXPECT_EQ(p.client.GetRefusal().code, kSockStopped);
        EXPECT_TRUE(p.client.IsStopped());
    }
    {
        Pair p;
        u8 stop = 0;
        p.client.SetStopFlag(&stop);
        p.client.SetSendTimeout(60000);
        std::string data(1 << 20, 'x');
        auto start = std::chrono::steady_clock::now();
        std::thread t = stopSoon(&stop);
        // The peer does not read, so the sends succeed until the buffers are full and the next one
        // has to wait. That is the wait the flag must end.
        while (p.client.Send(data.data(), (i32)data.size()) > 0 && Ms(start) < 30000) {
        }
        t.join();
        EXPECT_LT(Ms(start), 30000);
        EXPECT_EQ(p.client.GetRefusal().code, kSockStopped);
    }
    {
        Listener full(0);
        std::vector<std::unique_ptr<cTCPClient>> fillers;
        u8 stop = 0;
        bool stopped = false;
        auto start = std::chrono::steady_clock::now();
        std::thread t = stopSoon(&stop);
        // The first connects may succeed and fill the queue. A later one either waits until the
        // flag is set or finds it set already, and both must end with kSockStopped.
        for (int i = 0; i < 8 && !stopped; ++i) {
            fillers.emplace_back(new cTCPClient);
            fillers.back()->SetStopFlag(&stop);
            if (!fillers.back()->Connect(kLoopback, full.port, 60000))
                stopped = fillers.back()->GetRefusal().code == kSockStopped;
        }
        t.join();
        EXPECT_TRUE(stopped);
        EXPECT_LT(Ms(start), 30000);
        EXPECT_FALSE(fillers.back()->IsOpen());
    }
}

TEST(TcpSocket, StopAwareWaitKeepsItsTimeOut)
{
    // Waiting in slices neither shortens nor stretches the time-out.
    Pair p;
    // The flag stays 0 for the whole test, so only the time-out can end the receive.
    u8 stop = 0;
    p.client.SetStopFlag(&stop);
    p.client.SetRecvTimeout(450);
    char buffer[8];
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(p.client.Recv(buffer, sizeof buffer, nullptr), 0);
    EXPECT_GE(Ms(start), 440);
    EXPECT_EQ(p.client.GetRefusal().code, kSockRecvTimeout);
    // With a stop flag the kernel gets only a short slice as its time-out, at most
    // kSocketStopPollMs, so that the flag is looked at between slices. The socket itself has to
    // add them up to the 450 ms.
    EXPECT_LE(InstalledTimeoutMs(p.client.descriptor, SO_RCVTIMEO), kSocketStopPollMs);
}
