// nginx, lighttpd and rclone's WebDAV servers run in the foreground as children of the test, each in a
// temporary root of its own, on a port picked free just before it starts; Apache has a runner of its own.
#include "quarro/testing/DavServer.hpp"

#include <netdb.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <fmt/format.h>
#include <chrono>
#include <sstream>
#include <thread>

#include "ServerProcess.hpp"
#include "quarro/testing/ApacheDavServer.hpp"

namespace quarro::testing {

namespace fs = std::filesystem;
using namespace detail;

namespace {

// Gives tests one interface to several WebDAV servers and a small TLS client to probe them.
// `makeDavServer` hands Apache to its own class and the other kinds to `ChildDavServer`, whose
// `start` builds a root, lets `configure` turn the chosen port into a command line, and spawns it.
// `start` then calls `tlsStatusLine` until the child answers with the expected certificate, or
// gives up with the child's logs. The order matters: `root_`, the identities and `port_` must be
// set before `configure` reads them or the files it points to.
constexpr const char* kNginx = "/usr/sbin/nginx";
constexpr const char* kNginxModules = "/usr/lib/nginx/modules";
constexpr const char* kLighttpd = "/usr/sbin/lighttpd";
constexpr const char* kLighttpdModules = "/usr/lib/lighttpd";
constexpr const char* kRclone = "/usr/bin/rclone";

// Builds "step: reason" from the oldest error in OpenSSL's per-thread queue, then empties the
// queue so that leftovers are not blamed on a later call. An empty queue, as when the peer just
// hangs up, gives for example "read: connection closed".
std::string sslError(const char* step) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  char text[256] = {};
  if (code != 0) ERR_error_string_n(code, text, sizeof text);
  return fmt::format("{}: {}", step, code != 0 ? text : "connection closed");
}

// One class serves three kinds; they differ in the command line and configuration that `configure`
// makes, and in whether `requestLog` has anything to give.
class ChildDavServer final : public DavServer {
 public:
  ChildDavServer(DavServerKind kind, DavServerOptions options) : kind_(kind), options_(std::move(options)) {}
  // Stops the child before deleting the directory it writes to. This also runs after a failed or
  // skipped `start`, hence the check for an empty `root_`.
  ~ChildDavServer() override {
    stop();
    if (!root_.empty()) {
      std::error_code ec;
      fs::remove_all(root_, ec);
    }
  }

  DavServerKind kind() const override { return kind_; }
  std::string address() const override { return options_.address; }
  std::uint16_t port() const override { return port_; }
  const TestIdentity& serverIdentity() const override { return server_; }
  const TestIdentity& clientIdentity() const override { return client_; }
  fs::path documentRoot() const override { return root_ / "share"; }
  void put(const std::string& relativePath, const std::string& content) override {
    putBelow(documentRoot(), relativePath, content);
  }

  std::optional<std::vector<std::string>> requestLog() const override {
    // rclone keeps no access log; lighttpd writes its own up to a second late, which a test cannot wait for.
    if (kind_ != DavServerKind::nginx) return std::nullopt;
    std::vector<std::string> lines;
    std::istringstream in(readFile(root_ / "logs" / "access.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Tries up to eight ports, and moves on to the next only if the logs blame the port. On failure
  // the child is already stopped, and the error carries its log text.
  std::expected<void, std::string> start() override {
    root_ = makeServerRoot(fmt::format("quarro-{}", davServerName(kind_)));
    if (root_.empty()) return std::unexpected("mkdtemp failed");
    for (const char* dir : {"logs", "share", "tmp", "cache"}) {
      fs::create_directories(root_ / dir);
      // The server may run as another user than the test, and both need to write here.
      fs::permissions(root_ / dir, fs::perms::all);
      giveToService(root_ / dir);
    }
    server_ = TestIdentity::make("workspace-host");
    client_ = TestIdentity::make("quarro-client", TestIdentity::Key::rsa2048);
    writeFile(root_ / "server.crt", server_.certPem);
    writeFile(root_ / "server.key", server_.keyPem);
    writeFile(root_ / "client-ca.crt", client_.certPem);
    // Passed with --config, so rclone does not pick up the configuration of the user running the
    // test.
    writeFile(root_ / "rclone.conf", "");

    std::string lastError;
    for (int attempt = 0; attempt < 8; ++attempt) {
      port_ = freePort(options_.address);
      // Must follow the choice of port, because `configure` writes `port_` into the file or the
      // arguments.
      const auto args = configure();
      if (!args) return std::unexpected(args.error());
      // Old logs would mix into `lastError`: a "bind" message from the previous port could make an
      // unrelated failure look like a port clash and be retried.
      for (const char* log : {"error.log", "stderr.log"}) {
        std::error_code ignored;
        fs::remove(root_ / "logs" / log, ignored);
      }
      pid_ = spawn(*args, root_ / "logs" / "stderr.log");
      if (pid_ < 0) return std::unexpected(fmt::format("cannot start {}", davServerName(kind_)));

      // Ready once it answers over mutual TLS with our certificate; a port that merely accepts may belong
      // to someone else.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
      // The deadline is looked at only between probes, and one probe can block on its socket
      // timeouts, so the wait may run past 15 seconds. A child that has ended stops the wait at
      // once.
      while (std::chrono::steady_clock::now() < deadline && !ended(pid_)) {
        if (accepts(options_.address, port_) &&
            tlsStatusLine(options_.address, port_, server_, &client_).has_value()) {
          return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      // Read before the next round deletes these files.
      lastError = readFile(root_ / "logs" / "error.log") + readFile(root_ / "logs" / "stderr.log");
      stop();
      // Another process may have taken the port between picking and binding it: try another.
      if (lastError.find("in use") == std::string::npos && lastError.find("bind") == std::string::npos) {
        // A bad configuration or missing module would fail the same way on every port.
        break;
      }
    }
    return std::unexpected(fmt::format("{} did not start: {}", davServerName(kind_), lastError));
  }

  void stop() override { stopChild(pid_); }

 private:
  // Writes the configuration for port_ and gives the command line that serves it.
  std::expected<std::vector<std::string>, std::string> configure() const {
    const std::string root = root_.string();
    std::string user;
    // Only root can hand the server over to the service user; otherwise `user` stays empty and its
    // placeholder vanishes. The rclone branch does not use it.
    if (::geteuid() == 0) {
      user = kind_ == DavServerKind::nginx
                 ? fmt::format("user {};", kServiceUser)
                 : fmt::format("server.username = \"{0}\"\nserver.groupname = \"{0}\"", kServiceUser);
    }
    switch (kind_) {
      case DavServerKind::nginx:
      case DavServerKind::lighttpd: {
        const bool nginx = kind_ == DavServerKind::nginx;
        std::string conf = readFile(nginx ? QUARRO_NGINX_TEMPLATE : QUARRO_LIGHTTPD_TEMPLATE);
        if (conf.empty()) return std::unexpected("cannot read the configuration template");
        replaceAll(conf, "@ROOT@", root);
        replaceAll(conf, "@MODULES@", kNginxModules);
        replaceAll(conf, "@USER@", user);
        replaceAll(conf, "@LISTEN@", hostAndPort(options_.address, port_));
        replaceAll(conf, "@BIND@",
                   options_.address.find(':') != std::string::npos ? "[" + options_.address + "]"
                                                                   : options_.address);
        replaceAll(conf, "@PORT@", std::to_string(port_));
        const fs::path path = root_ / (nginx ? "nginx.conf" : "lighttpd.conf");
        writeFile(path, conf);
        // -e names the error log before the configuration is read, so even a parse error lands in
        // the file that `start` reads.
        if (nginx)
          return std::vector<std::string>{
              kNginx, "-p", root, "-c", path.string(), "-e", root + "/logs/error.log"};
        // -D keeps lighttpd from detaching, so the spawned pid remains the server's.
        return std::vector<std::string>{kLighttpd, "-D", "-f", path.string()};
      }
      case DavServerKind::rclone:
        // The listing cache is off, so what a test puts in the share behind the server's back shows at once.
        return std::vector<std::string>{kRclone,
                                        "serve",
                                        "webdav",
                                        root + "/share",
                                        "--addr",
                                        hostAndPort(options_.address, port_),
                                        "--cert",
                                        root + "/server.crt",
                                        "--key",
                                        root + "/server.key",
                                        "--client-ca",
                                        root + "/client-ca.crt",
                                        "--dir-cache-time",
                                        "0s",
                                        "--config",
                                        root + "/rclone.conf",
                                        "--cache-dir",
                                        root + "/cache"};
      // Leads to the error below, as `makeDavServer` gives this kind to `ApacheDavServer`.
      case DavServerKind::apache:
        break;
    }
    return std::unexpected("not a child server");
  }

  DavServerKind kind_;
  DavServerOptions options_;
  // Empty until `start` creates it; the destructor takes that as nothing to delete.
  fs::path root_;
  TestIdentity server_;
  TestIdentity client_;
  // Changes with each attempt in `start`, so it is settled only once `start` has succeeded.
  std::uint16_t port_ = 0;
  int pid_ = -1;
};

}  // namespace

// Uses the current port, so ask for it after `start`; before that a child server's port is still
// 0.
std::string DavServer::url() const {
  return fmt::format("https://{}/", hostAndPort(address(), port()));
}

// The names also end up in temporary directory names and error messages, so they should stay short
// and free of slashes.
std::string_view davServerName(DavServerKind kind) {
  switch (kind) {
    case DavServerKind::apache:
      return "apache";
    case DavServerKind::nginx:
      return "nginx";
    case DavServerKind::lighttpd:
      return "lighttpd";
    case DavServerKind::rclone:
      return "rclone";
  }
  return "unknown";
}

// Looks for the program and the modules whose absence would only show up as a failed `start`.
// rclone needs neither modules nor the service user, as it runs under the test's own user.
bool davServerAvailable(DavServerKind kind) {
  switch (kind) {
    case DavServerKind::apache:
      return ApacheDavServer::available();
    case DavServerKind::nginx:
      return fs::exists(kNginx) && fs::exists(fs::path(kNginxModules) / "ngx_http_dav_ext_module.so") &&
             serviceUserUsable();
    case DavServerKind::lighttpd:
      return fs::exists(kLighttpd) && fs::exists(fs::path(kLighttpdModules) / "mod_webdav.so") &&
             fs::exists(fs::path(kLighttpdModules) / "mod_openssl.so") && serviceUserUsable();
    case DavServerKind::rclone:
      return fs::exists(kRclone);
  }
  return false;
}

// The server comes back not yet started. For Apache only the address is carried over, and its
// other options keep their defaults.
std::unique_ptr<DavServer> makeDavServer(DavServerKind kind, DavServerOptions options) {
  if (kind == DavServerKind::apache) {
    ApacheDavServer::Options apache;
    apache.address = options.address;
    return std::make_unique<ApacheDavServer>(apache);
  }
  return std::make_unique<ChildDavServer>(kind, std::move(options));
}

// Makes one HTTPS request and returns the first line of the reply, such as "HTTP/1.1 200 OK". The
// status itself is not judged, so a refusal like 403 is still a value; errors are for a failed
// connection, TLS step or certificate match. Without `client` no client certificate is configured.
std::expected<std::string, std::string> tlsStatusLine(const std::string& address, std::uint16_t port,
                                                      const TestIdentity& pinned,
                                                      const TestIdentity* client) {
  addrinfo hints{};
  // Numeric only, so no name lookup can slow the call or send it to another host.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) {
    return std::unexpected("not a numeric address: " + address);
  }
  const int fd = ::socket(found->ai_family, SOCK_STREAM, 0);
  const bool connected = fd >= 0 && ::connect(fd, found->ai_addr, found->ai_addrlen) == 0;
  ::freeaddrinfo(found);
  if (!connected) {
    if (fd >= 0) ::close(fd);
    return std::unexpected("connect failed");
  }
  // A server that never answers fails the call instead of hanging it.
  timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);

  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  // OpenSSL's chain check is off because the test certificate has no public issuer; the comparison
  // with `pinned` below decides instead, before any request is sent.
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
  if (client) {
    // A length of -1 makes OpenSSL look for the terminating NUL, which `std::string` provides. The
    // BIO reads the string in place, so `client` has to outlive it.
    std::unique_ptr<BIO, decltype(&BIO_free)> certBio(BIO_new_mem_buf(client->certPem.data(), -1), BIO_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> keyBio(BIO_new_mem_buf(client->keyPem.data(), -1), BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(
        PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr), X509_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    // The certificate goes in before the key, so that OpenSSL can check that the two belong
    // together.
    if (!cert || !key || SSL_CTX_use_certificate(ctx.get(), cert.get()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx.get(), key.get()) != 1) {
      ::close(fd);
      return std::unexpected(sslError("client identity"));
    }
  }
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), SSL_free);
  // `SSL_set_fd` does not take ownership of the descriptor, so every way out from here closes `fd`
  // itself.
  SSL_set_fd(ssl.get(), fd);
  const auto fail = [&](const char* step) {
    std::string why = sslError(step);
    ::close(fd);
    return std::unexpected(why);
  };
  if (SSL_connect(ssl.get()) != 1) return fail("handshake");
  std::unique_ptr<X509, decltype(&X509_free)> peer(SSL_get1_peer_certificate(ssl.get()), X509_free);
  unsigned char* der = nullptr;
  // With `der` null, `i2d_X509` allocates the buffer and points `der` at it, hence the
  // `OPENSSL_free` below, which accepts null too. A missing certificate gives -1 and so never
  // matches.
  const int derLen = peer ? i2d_X509(peer.get(), &der) : -1;
  // Compares the whole encoded certificate byte for byte; another one with the same name or key
  // does not pass.
  const bool pinnedPeer = derLen > 0 && std::vector<std::uint8_t>(der, der + derLen) == pinned.certDer;
  OPENSSL_free(der);
  if (!pinnedPeer) {
    ::close(fd);
    return std::unexpected("the server presented another certificate");
  }
  // HTTP/1.1 requires the Host header, and "Connection: close" tells the server not to hold the
  // connection open for more requests.
  const std::string request =
      fmt::format("OPTIONS / HTTP/1.1\r\nHost: {}\r\nConnection: close\r\n\r\n", hostAndPort(address, port));
  if (SSL_write(ssl.get(), request.data(), static_cast<int>(request.size())) <= 0) return fail("write");
  std::string reply;
  char buffer[4096];
  // Under TLS 1.3 the handshake can finish on this side before the server has judged the client
  // certificate, so a rejection may first appear here as a failed read. Searching the whole reply
  // also finds a line end split across two reads.
  while (reply.find("\r\n") == std::string::npos) {
    const int n = SSL_read(ssl.get(), buffer, sizeof buffer);
    if (n <= 0) return fail("read");
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Whatever arrived after the first line is dropped.
  return reply.substr(0, reply.find("\r\n"));
}

}  // namespace quarro::testing
