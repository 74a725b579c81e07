// A server run as a child process for the length of a test: a peer such as
// a python3 script that prints the port it listens on as its first line
// and serves until it is ended.
#ifndef KV_PEERSERVER_H
#define KV_PEERSERVER_H

#include <string>
#include <sys/types.h>
#include <vector>

namespace kvtest {

class PeerServer {
public:
    // Starts argv (no shell) and waits up to ten seconds for the port line.
    explicit PeerServer(const std::vector<std::string>& argv);
    // Ends the server (SIGTERM, then SIGKILL) and waits for it.
    ~PeerServer();
    PeerServer(const PeerServer&) = delete;
    PeerServer& operator=(const PeerServer&) = delete;

    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    // "http://127.0.0.1:PORT" followed by path.
    std::string url(const std::string& path) const;

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

} // namespace kvtest

#endif
