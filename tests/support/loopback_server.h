#pragma once
// Test servers on the loopback interface: an httplib::Server (or SSLServer) listening on 127.0.0.1 at a port the
// system chooses, run on a thread of its own and stopped when the object goes away. Register the handlers on
// server() before start().
//
// Test certificates: a certificate authority and a server certificate for 127.0.0.1 and "localhost" signed by it,
// made at run time with OpenSSL and written as PEM files into a temporary folder (no key is ever kept in the tree).

#include "tests/support/temp_dir.h"

#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class LoopbackServer {
public:
    // A plain HTTP server.
    LoopbackServer();
    // An HTTPS server with the given certificate chain and key files.
    LoopbackServer(const std::filesystem::path& certificate, const std::filesystem::path& key);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    httplib::Server& server() { return *server_; }
    // Keeps connections open for up to `count` requests (the default is one request per connection).
    void setKeepAliveMaxCount(std::size_t count) {
        server_->set_keep_alive_max_count(count);
        keepAliveSet_ = true;
    }
    // Binds 127.0.0.1 on a free port and starts serving; returns once the server accepts connections.
    void start();
    void stop();
    int port() const { return port_; }
    // "http://127.0.0.1:<port>" (or https), without a trailing "/".
    std::string baseURL() const;

private:
    std::unique_ptr<httplib::Server> server_;
    bool tls_ = false;
    bool keepAliveSet_ = false;
    int port_ = 0;
    std::thread thread_;
};

struct TestCertificates {
    TempDir dir;
    std::filesystem::path caCertificate;      // PEM: the authority's certificate (what a client trusts)
    std::filesystem::path serverCertificate;  // PEM: the server's certificate
    std::filesystem::path serverKey;          // PEM: the server's private key
};
// Makes a fresh authority and server certificate.
std::unique_ptr<TestCertificates> makeTestCertificates();

// A port on 127.0.0.1 that nothing listens on (bound and released again).
int closedLoopbackPort();

// A TCP socket listening on 127.0.0.1 at a port the system chooses (for servers that speak raw bytes). Answers the
// descriptor (the caller closes it) and sets `port`.
int listenOnLoopback(int& port, int backlog = 16);

// A socket on 127.0.0.1 that listens but never accepts: connections complete in the kernel and then nothing is ever
// sent back, so a client waits until its time-out or its cancel.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    // "http://127.0.0.1:<port>/"
    std::string url() const;

private:
    int fd_ = -1;
    int port_ = 0;
};

// A server that answers every request with a 200 announcing a long body, then sends one byte of it every
// `intervalMs`, so that its connections are never idle and never end.
class DripServer {
public:
    explicit DripServer(int intervalMs = 50);
    ~DripServer();
    DripServer(const DripServer&) = delete;
    DripServer& operator=(const DripServer&) = delete;
    // "http://127.0.0.1:<port>", without a trailing "/".
    std::string baseURL() const;

private:
    int fd_ = -1;
    int port_ = 0;
    int intervalMs_;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::vector<std::thread> drips_;
};

}  // namespace testsupport
