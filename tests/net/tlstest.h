// Helpers of the TLS tests: a certificate authority and server certificates
// made with openssl once per test process, a transport that checks
// certificates against that authority (the process-wide store stays
// untouched) and records the handshake, the TLS servers run as peers
// (openssl s_server -WWW, python3's ssl module behind http.server, and the
// raw-socket TLS peer with its faults), and a pair of connected sockets for
// record tests.
#ifndef KV_TESTS_NET_TLSTEST_H
#define KV_TESTS_NET_TLSTEST_H

#include "httppeers.h"
#include "net/cert/truststore.h"
#include "net/httptransport.h"
#include "nettest.h"
#include "testsupport.h"

#include <memory>
#include <string>
#include <vector>

namespace tlstest {

// Files of the test authority: ca.pem (the root), leaf.pem and leaf.key
// (RSA-2048, for localhost and 127.0.0.1, signed by the root), other.pem and
// other.key (for other.test only).
struct Pki {
    std::string dir;
    std::string ca, leaf, key, other, otherKey;
};
// Made at the first call; the folder is empty when openssl failed (with a
// failed expectation).
const Pki& TestPki();

// Checks certificates against the test authority through the same server
// check the transport runs, and records every handshake message as "> T L"
// or "< T L".
class Transport : public cHttpTransport {
public:
    Transport();
    bool CheckCertificate(const u8* body, i64 length) override;
    void OnHandshakeMessage(bool sent, u32 type, u32 length) override;

    std::vector<std::string> trace;
    int handshakes = 0;

private:
    cTrustStore store_;
};

struct Get {
    bool ok;
    u32 status;
    std::string body;
    int step;
    int tlsReason;
};
Get Fetch(cHttpTransport& t, const std::string& url, bool closeAfter);

// openssl s_server -WWW serving a private folder.
class OpenSSLServer {
public:
    explicit OpenSSLServer(const std::vector<std::string>& arguments);
    bool ok() const { return server_ && server_->ok(); }
    int port() const { return server_->port(); }
    void Put(const std::string& name, const std::string& bytes) const;

private:
    kvtest::TempDir dir_;
    std::unique_ptr<kvtest::PeerServer> server_;
};

// http_server.py over TLS (HTTP/1.1, keep-alive) limited to one version and
// suite (an OpenSSL suite name).
class PySslServer {
public:
    PySslServer(const std::string& version, const std::string& suite);
    bool ok() const { return server_ && server_->ok(); }
    int port() const { return server_->port(); }
    void Put(const std::string& name, const std::string& bytes) const;
    int Connections() const;

private:
    kvtest::TempDir dir_;
    std::unique_ptr<kvtest::PeerServer> server_;
};

// tls_peer.py with its options (--version, --fault, ...).
class TlsPeer {
public:
    explicit TlsPeer(const std::vector<std::string>& options);
    bool ok() const { return server_ && server_->ok(); }
    int port() const { return server_->port(); }
    std::string url(const std::string& host = "localhost") const;
    // The log's lines, and the hex of each connection's first record.
    std::vector<std::string> Log() const;
    std::vector<std::string> Hellos() const;
    // Records the client sent after its first one, as "TYPE LENGTH", on
    // connection n (from 1), and whether the client closed it.
    std::vector<std::string> ClientRecords(int n) const;
    bool Closed(int n) const;
    // Waits up to two seconds until connection n was closed.
    bool WaitClosed(int n) const;

private:
    kvtest::TempDir dir_;
    std::unique_ptr<kvtest::PeerServer> server_;
};

// A connected pair of stream sockets; the transport takes one end.
struct SocketPair {
    int client = -1;
    int peer = -1;
    SocketPair();
    ~SocketPair();
    // Writes all bytes to the peer end.
    bool Write(const nettest::Bytes& bytes) const;
    // What the client end wrote so far (without waiting).
    nettest::Bytes Drain() const;
};

} // namespace tlstest

#endif
