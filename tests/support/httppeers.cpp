/*
 * Drives the two python3 servers through files in a private folder. RawHttpServer writes its
 * replies to a JSON spec before starting the script, while PyHttpServer serves a subfolder that
 * Put fills. What the servers saw is read back from their log on each call, so the counts reflect
 * the moment of asking, and a log that does not exist yet counts as empty.
 */
#include "httppeers.h"

#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace kvtest {

namespace {

std::string PeerScript(const std::string& name)
{
    return SourceDir() + "/tests/net/peers/" + name;
}

// Hex lets replies carry quotes, line ends and binary bytes without JSON escaping.
std::string JsonHex(const std::string& bytes)
{
    return "\"" + ToHex(bytes) + "\"";
}

} // namespace

std::string ToHex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (unsigned char c : bytes) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

std::string FromHex(const std::string& hex)
{
    std::string out;
    // Takes whole pairs, so an odd last digit is dropped; std::stoi throws when a pair does not
    // start with a hex digit.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += (char)std::stoi(hex.substr(i, 2), nullptr, 16);
    return out;
}

RawReply::RawReply(const std::string& bytes, const std::string& t) : then(t)
{
    pieces.push_back({bytes, 0});
}

RawReply RawReply::Pieces(const std::string& bytes, size_t size, double pause, const std::string& then)
{
    RawReply r;
    r.then = then;
    // size must be at least 1, since the loop advances by it. The last piece may be shorter: 10
    // bytes in pieces of 4 give 4, 4 and 2.
    for (size_t i = 0; i < bytes.size(); i += size)
        r.pieces.push_back({bytes.substr(i, size), pause});
    return r;
}

RawHttpServer::RawHttpServer(const std::vector<RawReply>& replies)
{
    Start(replies, "", "");
}

RawHttpServer::RawHttpServer(const std::vector<RawReply>& replies, const std::string& cert, const std::string& key)
{
    tls_ = true;
    Start(replies, cert, key);
}

void RawHttpServer::Start(const std::vector<RawReply>& replies, const std::string& cert, const std::string& key)
{
    std::ostringstream spec;
    // Paths and the then word go in unescaped, so they must not contain quotes or backslashes.
    spec << "{\"log\": \"" << dir_.file("log") << "\", ";
    if (!cert.empty())
        spec << "\"cert\": \"" << cert << "\", \"key\": \"" << key << "\", ";
    spec << "\"replies\": [";
    for (size_t i = 0; i < replies.size(); ++i) {
        const RawReply& r = replies[i];
        spec << (i ? ", " : "") << "{\"then\": \"" << r.then << "\", \"pieces\": [";
        for (size_t k = 0; k < r.pieces.size(); ++k)
            spec << (k ? ", " : "") << "[" << JsonHex(r.pieces[k].bytes) << ", " << r.pieces[k].pause << "]";
        spec << "]";
        if (!r.endless.empty())
            spec << ", \"endless\": [" << JsonHex(r.endless) << ", " << r.endlessPause << "]";
        spec << "}";
    }
    spec << "]}";
    // The spec must be complete before the process starts, as its path is the script's argument.
    WriteFile(dir_.file("spec.json"), spec.str());
    server_.reset(new PeerServer({"/usr/bin/python3", PeerScript("raw_server.py"), dir_.file("spec.json")}));
}

std::vector<std::string> RawHttpServer::Requests() const
{
    std::vector<std::string> out;
    std::istringstream log(ReadFile(dir_.file("log")));
    std::string line;
    while (std::getline(log, line)) {
        size_t at = line.find("\"request\": \"");
        if (at == std::string::npos)
            continue;
        // 12 is the length of the marker just found, so the hex text runs from here to the next
        // quote.
        at += 12;
        out.push_back(FromHex(line.substr(at, line.find('"', at) - at)));
    }
    return out;
}

int RawHttpServer::Connections() const
{
    // A kept-alive connection can log several requests, so distinct connection values are counted,
    // not lines.
    std::set<std::string> seen;
    std::istringstream log(ReadFile(dir_.file("log")));
    std::string line;
    while (std::getline(log, line)) {
        size_t at = line.find("\"connection\": ");
        if (at != std::string::npos)
            seen.insert(line.substr(at + 14, line.find(',', at) - at - 14));
    }
    return (int)seen.size();
}

PyHttpServer::PyHttpServer(const std::string& protocol)
{
    // The folder is made first because the server gets it as its root.
    mkdir(dir_.file("root").c_str(), 0700);
    server_.reset(new PeerServer({"/usr/bin/python3", PeerScript("http_server.py"), "--protocol", protocol, "--root",
                                  dir_.file("root"), "--log", dir_.file("log")}));
}

void PyHttpServer::Put(const std::string& name, const std::string& bytes) const
{
    WriteFile(dir_.file("root/" + name), bytes);
}

int PyHttpServer::Connections() const
{
    std::istringstream log(ReadFile(dir_.file("log")));
    std::string line;
    // Each log line counts as one connection here, unlike in RawHttpServer.
    int n = 0;
    while (std::getline(log, line))
        ++n;
    return n;
}

} // namespace kvtest
