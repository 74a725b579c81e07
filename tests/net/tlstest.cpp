/*
 * Gives the TLS tests their certificates, a transport that trusts them, servers to connect to and
 * a bare socket pair. TestPki makes one set of certificates with the openssl tool on first use,
 * and the transport and the three servers draw on it. The servers are Python scripts run as child
 * processes, and two of them report back through a log file that the query methods read afresh on
 * each call. If the certificates could not be made, the server constructors return without
 * starting a process.
 */
#include "tlstest.h"

#include "base/datetime.h"
#include "net/cert/servercheck.h"

#include <gtest/gtest.h>

#include <chrono>
#include <errno.h>
#include <fcntl.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tlstest {

namespace {

std::string Peer(const std::string& name)
{
    return kvtest::SourceDir() + "/tests/net/peers/" + name;
}

bool Openssl(const std::vector<std::string>& args, const std::string& dir)
{
    std::vector<std::string> argv = {"openssl"};
    argv.insert(argv.end(), args.begin(), args.end());
    // The shell takes the folder as $0 and the command as "$@", so neither is parsed as shell text
    // and names with spaces hold.
    std::string out, err;
    // openssl writes relative paths; run it in the folder.
    std::vector<std::string> shell = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", dir};
    shell.insert(shell.end(), argv.begin(), argv.end());
    int rc = kvtest::Run(shell, "", &out, &err);
    EXPECT_EQ(rc, 0) << err;
    return rc == 0;
}

// The order matters: the authority comes first because it signs the other two, and each request
// must exist before it is signed. The first failure ends the chain. The extensions come from files
// because openssl x509 -req does not by default copy them from a request. The second certificate
// is signed by the same authority but names other.test, so it differs from the first in its name
// and not in its trust.
bool MakePki(Pki& p)
{
    const std::string& d = p.dir;
    kvtest::WriteFile(d + "/leaf.ext", "subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                                       "keyUsage=critical,digitalSignature,keyEncipherment\n"
                                       "extendedKeyUsage=serverAuth\n");
    kvtest::WriteFile(d + "/other.ext", "subjectAltName=DNS:other.test\nbasicConstraints=CA:FALSE\n"
                                        "keyUsage=critical,digitalSignature,keyEncipherment\n");
    return Openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days",
                    "3", "-subj", "/CN=kavrin test authority", "-addext", "basicConstraints=critical,CA:TRUE",
                    "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
                   d) &&
           Openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "leaf.key", "-out", "leaf.csr", "-subj",
                    "/CN=localhost"},
                   d) &&
           Openssl({"x509", "-req", "-in", "leaf.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-set_serial", "2", "-out",
                    "leaf.pem", "-days", "2", "-extfile", "leaf.ext"},
                   d) &&
           Openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "other.key", "-out", "other.csr", "-subj",
                    "/CN=other.test"},
                   d) &&
           Openssl({"x509", "-req", "-in", "other.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-set_serial", "3", "-out",
                    "other.pem", "-days", "2", "-extfile", "other.ext"},
                   d);
}

std::string ServerScriptLog(const kvtest::TempDir& dir)
{
    return kvtest::ReadFile(dir.file("log"));
}

} // namespace

const Pki& TestPki()
{
    // Static, so the folder and its files serve the whole test process.
    static kvtest::TempDir folder;
    static Pki pki;
    static bool made = false;
    if (!made) {
        // Set before the attempt, so a failure is not tried again by each later test.
        made = true;
        pki.dir = folder.path();
        if (MakePki(pki)) {
            pki.ca = pki.dir + "/ca.pem";
            pki.leaf = pki.dir + "/leaf.pem";
            pki.key = pki.dir + "/leaf.key";
            pki.other = pki.dir + "/other.pem";
            pki.otherKey = pki.dir + "/other.key";
        } else {
            // An empty dir is the sign of failure that the servers look for; the file paths are
            // still empty then.
            pki.dir.clear();
        }
    }
    return pki;
}

Transport::Transport()
{
    const Pki& p = TestPki();
    // The store is loaded with the test authority's certificate, which makes the leaf's chain
    // acceptable.
    if (!p.ca.empty())
        store_.LoadFile(p.ca.c_str());
}

bool Transport::CheckCertificate(const u8* body, i64 length)
{
    // Cleared first, so a check that fails cannot leave the acceptance or the refusal of an
    // earlier one standing.
    serverKeyAccepted = 0;
    certificateRefusal.Clear();
    const u32 suite = CipherSuite();
    // The suite decides which form of the Certificate message is parsed. 275 and 531 take the TLS
    // 1.3 form, 0x13C0 and 0x14C0 the older one, and others are refused. The length limit is the
    // largest a 3-byte handshake length can state.
    const bool tls13 = suite == 275 || suite == 531;
    if (!body || length < 1 || length > 0xFFFFFF || (!tls13 && suite != 0x13C0 && suite != 0x14C0))
        return certificateRefusal.Set(kCertMalformed, "no Certificate message to check");
    if (!TLSCheckServerCertificateAt(body, (u32)length, tls13, host.Get(), &store_, TimeNow(), &serverKey,
                                     &certificateRefusal))
        return false;
    serverKeyAccepted = 1;
    return true;
}

void Transport::OnHandshakeMessage(bool sent, u32 type, u32 length)
{
    // Type 1 is the ClientHello, so handshakes counts the hellos sent, and a second one on the
    // same connection counts again.
    if (sent && type == 1)
        ++handshakes;
    // An entry reads "> 1 200" for a sent message of type 1 and length 200, and starts with "<"
    // for a received one.
    trace.push_back(std::string(sent ? "> " : "< ") + std::to_string(type) + " " + std::to_string(length));
}

// The fields are filled in whether or not Perform succeeded, so a test can look at the failed step
// and the TLS reason as well as the status.
Get Fetch(cHttpTransport& t, const std::string& url, bool closeAfter)
{
    cHttpRequest request(kHttpGet, url.c_str(), kHttp11);
    cSiHttpResponse r;
    Get g;
    g.ok = t.Perform(&request, &r, closeAfter);
    g.status = r.GetStatus();
    _typebuf<u8> body;
    r.GetBody(body);
    g.body.assign((const char*)body.data, (size_t)body.count);
    g.step = t.GetFailedStep().code;
    g.tlsReason = t.GetTLSRefusal().code;
    return g;
}

OpenSSLServer::OpenSSLServer(const std::vector<std::string>& arguments)
{
    const Pki& p = TestPki();
    if (p.dir.empty())
        return;
    std::vector<std::string> argv = {
        "/usr/bin/python3", Peer("openssl_www.py"), dir_.path(), "-cert", p.leaf, "-key", p.key};
    // The caller's options follow the fixed ones.
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    server_.reset(new kvtest::PeerServer(argv));
}

void OpenSSLServer::Put(const std::string& name, const std::string& bytes) const
{
    kvtest::WriteFile(dir_.file(name), bytes);
}

PySslServer::PySslServer(const std::string& version, const std::string& suite)
{
    const Pki& p = TestPki();
    if (p.dir.empty())
        return;
    server_.reset(new kvtest::PeerServer({"/usr/bin/python3", Peer("http_server.py"), "--protocol", "1.1", "--root",
                                          dir_.path(), "--log", dir_.file("log"), "--cert", p.leaf, "--key", p.key,
                                          "--tls", version, "--suite", suite}));
}

void PySslServer::Put(const std::string& name, const std::string& bytes) const
{
    kvtest::WriteFile(dir_.file(name), bytes);
}

// Counts the log lines that are exactly "connection"; each match adds 1. The result is a snapshot
// of the log at the time of the call.
int PySslServer::Connections() const
{
    std::istringstream log(ServerScriptLog(dir_));
    std::string line;
    int n = 0;
    while (std::getline(log, line))
        n += line == "connection";
    return n;
}

TlsPeer::TlsPeer(const std::vector<std::string>& options)
{
    const Pki& p = TestPki();
    if (p.dir.empty())
        return;
    std::vector<std::string> argv = {"/usr/bin/python3", Peer("tls_peer.py"), "--cert", p.leaf, "--key", p.key, "--log",
                                     dir_.file("log")};
    argv.insert(argv.end(), options.begin(), options.end());
    server_.reset(new kvtest::PeerServer(argv));
}

std::string TlsPeer::url(const std::string& host) const
{
    // The host is the caller's choice, so one server can be reached under a name or an address.
    return "https://" + host + ":" + std::to_string(port()) + "/x";
}

std::vector<std::string> TlsPeer::Log() const
{
    std::vector<std::string> lines;
    std::istringstream log(ServerScriptLog(dir_));
    std::string line;
    while (std::getline(log, line))
        lines.push_back(line);
    return lines;
}

std::vector<std::string> TlsPeer::Hellos() const
{
    std::vector<std::string> out;
    for (const std::string& line : Log()) {
        size_t at = line.find("\"hello\": \"");
        if (at != std::string::npos) {
            // 10 is the length of the search text, so at moves to the first character of the
            // value, which runs up to the next quote.
            at += 10;
            out.push_back(line.substr(at, line.find('"', at) - at));
        }
    }
    return out;
}

std::vector<std::string> TlsPeer::ClientRecords(int n) const
{
    std::vector<std::string> out;
    // The closing brace is part of the match, so connection 1 does not also match 12. It needs
    // conn to be the last key on the line.
    const std::string conn = "\"conn\": " + std::to_string(n) + "}";
    for (const std::string& line : Log()) {
        size_t at = line.find("\"record\": [");
        if (at == std::string::npos || line.find(conn) == std::string::npos)
            continue;
        at += 11;
        std::string pair = line.substr(at, line.find(']', at) - at);
        // Drops the comma, so "22, 512" becomes "22 512". An entry without a comma would make
        // erase throw.
        pair.erase(pair.find(','), 1);
        out.push_back(pair);
    }
    return out;
}

bool TlsPeer::Closed(int n) const
{
    // Compared with the whole line, so key order and spacing must stay as the script writes them.
    const std::string want = "{\"closed\": true, \"conn\": " + std::to_string(n) + "}";
    for (const std::string& line : Log())
        if (line == want)
            return true;
    return false;
}

bool TlsPeer::WaitClosed(int n) const
{
    // The log is written by another process, so it is polled: 200 tries 10 ms apart, about two
    // seconds, before giving up.
    for (int i = 0; i < 200; ++i) {
        if (Closed(n))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

SocketPair::SocketPair()
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
        client = fds[0];
        peer = fds[1];
        // Asks for 1 MiB on the path from peer to client, because the tests write whole runs of
        // records before the same thread starts to read.
        int size = 1 << 20;
        setsockopt(peer, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        setsockopt(client, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
}

SocketPair::~SocketPair()
{
    // The client end is not closed here; whoever takes it has to close it.
    if (peer >= 0)
        close(peer);
}

bool SocketPair::Write(const nettest::Bytes& bytes) const
{
    size_t at = 0;
    while (at < bytes.size()) {
        // send may take part of the data, hence the loop. MSG_NOSIGNAL turns a closed other end
        // into an error return, where SIGPIPE would end the test process.
        ssize_t n = send(peer, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        at += (size_t)n;
    }
    return true;
}

nettest::Bytes SocketPair::Drain() const
{
    nettest::Bytes out;
    u8 buf[65536];
    for (;;) {
        // Does not wait: an empty socket, the end of the stream and an error all end the loop.
        // Call it once the sender has finished, or later bytes are missed.
        ssize_t n = recv(peer, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0)
            break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

} // namespace tlstest
