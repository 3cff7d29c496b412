#include "tests/support/loopback_server.h"

#include "platform/net/url_request.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace testsupport {

namespace {

// The server waits for a slow client (its handshake, request and reading of the reply) as long as a client waits for
// it by default: on a machine that runs the client's threads slowly it never drops a connection the client would
// still complete. (Its library's default of 5 s did, and the load then failed with "connection lost".)
void waitAsLongAsAClient(httplib::Server& server) {
    const auto seconds = static_cast<time_t>(platform::URLRequest::kDefaultTimeoutInterval);
    server.set_read_timeout(seconds, 0);
    server.set_write_timeout(seconds, 0);
}

}  // namespace

LoopbackServer::LoopbackServer() : server_(std::make_unique<httplib::Server>()) { waitAsLongAsAClient(*server_); }

LoopbackServer::LoopbackServer(const std::filesystem::path& certificate, const std::filesystem::path& key)
    : server_(std::make_unique<httplib::SSLServer>(certificate.c_str(), key.c_str())), tls_(true) {
    if (!server_->is_valid()) throw std::runtime_error("LoopbackServer: the certificate or key cannot be used");
    waitAsLongAsAClient(*server_);
}

LoopbackServer::~LoopbackServer() { stop(); }

void LoopbackServer::start() {
    // One request per connection: a worker parked on a kept-alive connection would hold up stop() for the whole
    // keep-alive time-out. A test that wants kept-alive connections raises the count before start().
    if (!keepAliveSet_) server_->set_keep_alive_max_count(1);
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("LoopbackServer: cannot bind 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // The socket is bound and listening once bind_to_any_port returns; connections wait in its backlog until the
    // thread accepts them. But a stop() before the thread has marked the server running does nothing, and the
    // thread would then accept for ever: wait for that mark (a few instructions away).
    while (!server_->is_running()) std::this_thread::yield();
}

void LoopbackServer::stop() {
    if (!thread_.joinable()) return;
    server_->stop();
    thread_.join();
}

std::string LoopbackServer::baseURL() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

int closedLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

int listenOnLoopback(int& port, int backlog) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, backlog) != 0)
        throw std::runtime_error("listenOnLoopback: cannot listen on 127.0.0.1");
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

SilentListener::SilentListener() { fd_ = listenOnLoopback(port_, 64); }

SilentListener::~SilentListener() { ::close(fd_); }

std::string SilentListener::url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

DripServer::DripServer(int intervalMs) : intervalMs_(intervalMs) {
    fd_ = listenOnLoopback(port_, 64);
    acceptor_ = std::thread([this] {
        for (;;) {
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) return;
            drips_.emplace_back([this, client] {
                char buffer[4096];
                (void)::recv(client, buffer, sizeof buffer, 0);
                const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n";
                bool open = ::send(client, head.data(), head.size(), MSG_NOSIGNAL) > 0;
                while (open && !stopping_.load()) {
                    // Short naps, so that the server stops soon after it is asked to.
                    for (int waited = 0; waited < intervalMs_ && !stopping_.load(); waited += 10)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    open = ::send(client, "x", 1, MSG_NOSIGNAL) == 1;
                }
                ::close(client);
            });
        }
    });
}

DripServer::~DripServer() {
    stopping_.store(true);
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    acceptor_.join();
    for (auto& drip : drips_) drip.join();
}

std::string DripServer::baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

namespace {

EVP_PKEY* makeKey() {
    EVP_PKEY* key = EVP_RSA_gen(2048);
    if (!key) throw std::runtime_error("makeTestCertificates: no key");
    return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension) throw std::runtime_error("makeTestCertificates: bad extension");
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

X509* makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial) {
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1,
                               -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : cert;
    if (issuer) {
        addExtension(cert, signer, NID_basic_constraints, "CA:FALSE");
        addExtension(cert, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        addExtension(cert, signer, NID_ext_key_usage, "serverAuth");
    } else {
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        addExtension(cert, signer, NID_subject_key_identifier, "hash");
    }
    X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256());
    return cert;
}

void writePem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file) throw std::runtime_error("makeTestCertificates: cannot write " + path.string());
    if (cert) PEM_write_X509(file, cert);
    if (key) PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(file);
}

}  // namespace

std::unique_ptr<TestCertificates> makeTestCertificates() {
    auto result = std::make_unique<TestCertificates>();
    EVP_PKEY* caKey = makeKey();
    X509* ca = makeCertificate(caKey, "Avatar Test Authority", nullptr, nullptr, 1);
    EVP_PKEY* serverKey = makeKey();
    X509* server = makeCertificate(serverKey, "127.0.0.1", ca, caKey, 2);
    result->caCertificate = result->dir / "ca.pem";
    result->serverCertificate = result->dir / "server.pem";
    result->serverKey = result->dir / "server-key.pem";
    writePem(result->caCertificate, ca, nullptr);
    writePem(result->serverCertificate, server, nullptr);
    writePem(result->serverKey, nullptr, serverKey);
    X509_free(server);
    X509_free(ca);
    EVP_PKEY_free(serverKey);
    EVP_PKEY_free(caKey);
    return result;
}

}  // namespace testsupport
