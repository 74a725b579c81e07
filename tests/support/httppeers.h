// The loopback HTTP servers of the network and update-check tests, both
// run by /usr/bin/python3 from tests/net/peers: http.server (HTTP/1.0, or
// HTTP/1.1 with keep-alive) serving a private folder, and a raw-socket
// server that answers each request with crafted bytes written in pieces
// with pauses. Both log every connection they accept.
#ifndef KV_HTTPPEERS_H
#define KV_HTTPPEERS_H

#include "peerserver.h"
#include "testsupport.h"

#include <memory>
#include <string>
#include <vector>

namespace kvtest {

// One reply of the raw server.
struct RawReply {
    struct Piece {
        std::string bytes;
        double pause;
    };
    std::vector<Piece> pieces;
    // keep, close, hold or reset (see raw_server.py).
    std::string then = "close";
    // Written again and again after the pieces, when not empty.
    std::string endless;
    double endlessPause = 0;

    RawReply() {}
    // The whole reply in one piece.
    explicit RawReply(const std::string& bytes, const std::string& then = "close");
    // The reply cut into pieces of `size` bytes with a pause after each.
    static RawReply Pieces(const std::string& bytes, size_t size, double pause, const std::string& then = "close");
};

class RawHttpServer {
public:
    explicit RawHttpServer(const std::vector<RawReply>& replies);
    // Over TLS with the certificate and key (PEM files): url() then gives
    // https addresses.
    RawHttpServer(const std::vector<RawReply>& replies, const std::string& cert, const std::string& key);
    bool ok() const { return server_ && server_->ok(); }
    std::string url(const std::string& path) const
    {
        const std::string plain = server_->url(path);
        return tls_ && plain.compare(0, 7, "http://") == 0 ? "https://" + plain.substr(7) : plain;
    }
    int port() const { return server_->port(); }
    // Connections that carried a request so far.
    int Connections() const;
    // The requests received, in order.
    std::vector<std::string> Requests() const;

private:
    void Start(const std::vector<RawReply>& replies, const std::string& cert, const std::string& key);
    TempDir dir_;
    std::unique_ptr<PeerServer> server_;
    bool tls_ = false;
};

class PyHttpServer {
public:
    // protocol "1.0" or "1.1".
    explicit PyHttpServer(const std::string& protocol);
    bool ok() const { return server_ && server_->ok(); }
    std::string url(const std::string& path) const { return server_->url(path); }
    int port() const { return server_->port(); }
    // Puts a file into the folder served.
    void Put(const std::string& name, const std::string& bytes) const;
    int Connections() const;

private:
    TempDir dir_;
    std::unique_ptr<PeerServer> server_;
};

// Bytes as lower-case hex, and back.
std::string ToHex(const std::string& bytes);
std::string FromHex(const std::string& hex);

} // namespace kvtest

// Skips the test when python3 cannot run the servers.
#define KV_REQUIRE_PYTHON() KV_REQUIRE_PEER("/usr/bin/python3")

#endif
