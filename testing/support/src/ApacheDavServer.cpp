// Runs apache2 in the foreground as a child of the test, on a port picked free just before it starts.
#include "quarro/testing/ApacheDavServer.hpp"

#include <signal.h>
#include <unistd.h>

#include <fmt/format.h>
#include <chrono>
#include <sstream>
#include <thread>

#include "ServerProcess.hpp"

namespace quarro::testing {

namespace fs = std::filesystem;
using namespace detail;

namespace {

// Brings up an apache2 with its own temporary root, certificates and configuration, and reports
// failure as text instead of throwing it at the caller. `start` fills `root_`, makes the
// identities, then tries ports until the log and the socket both show a running server. `pid_`,
// `port_` and `root_` are the state the other methods share, so `trustClients` and `accessLog`
// only make sense after a successful `start`. `trustClients` reloads the running server in place,
// and the destructor stops it before its files go.
constexpr const char* kBinary = "/usr/sbin/apache2";
constexpr const char* kModules = "/usr/lib/apache2/modules";

}  // namespace

// Checks the modules, the binary and the service user, so a test can skip instead of failing in
// `start`.
bool ApacheDavServer::available() {
  for (const char* module : {"mod_dav.so", "mod_dav_fs.so", "mod_ssl.so", "mod_mpm_event.so"}) {
    if (!fs::exists(fs::path(kModules) / module)) return false;
  }
  return fs::exists(kBinary) && serviceUserUsable();
}

ApacheDavServer::ApacheDavServer() : ApacheDavServer(Options{}) {}

ApacheDavServer::ApacheDavServer(Options options) : options_(options) {}

// The server is stopped first so that it no longer writes below `root_` while the tree is deleted.
// An empty `root_` means there is no directory to remove, and the `error_code` overload reports a
// failed removal without throwing from a destructor.
ApacheDavServer::~ApacheDavServer() {
  stop();
  if (!root_.empty()) {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
}

std::expected<void, std::string> ApacheDavServer::start() {
  root_ = makeServerRoot("quarro-apache");
  if (root_.empty()) return std::unexpected("mkdtemp failed");
  for (const char* dir : {"logs", "lock", "share"}) fs::create_directories(root_ / dir);
  fs::permissions(root_ / "share", fs::perms::all);
  giveToService(root_ / "share");
  giveToService(root_ / "lock");

  server_ = options_.serverIdentity ? *options_.serverIdentity : TestIdentity::make("workspace-host");
  // This certificate is also what goes into client-ca.crt below, so the client identity is its own
  // trust anchor.
  client_ = TestIdentity::make("quarro-client", TestIdentity::Key::rsa2048);
  writeFile(root_ / "server.crt", server_.certPem);
  writeFile(root_ / "server.key", server_.keyPem);
  writeFile(root_ / "client-ca.crt", client_.certPem);

  const std::string templ = readFile(QUARRO_APACHE_TEMPLATE);
  if (templ.empty()) return std::unexpected("cannot read the configuration template");
  std::string lastError;
  // Each round takes a new port and fills a fresh copy of the template, since the placeholders are
  // gone from the copy used before.
  for (int attempt = 0; attempt < 8; ++attempt) {
    port_ = freePort(options_.address);
    std::error_code ignored;
    // A "resuming normal operations" line left by an earlier round would make the new server look
    // ready too soon.
    fs::remove(root_ / "logs" / "error.log", ignored);
    std::string conf = templ;
    replaceAll(conf, "@ROOT@", root_.string());
    replaceAll(conf, "@LISTEN@", hostAndPort(options_.address, port_));
    replaceAll(conf, "@MODULES@", kModules);
    replaceAll(conf, "@KEEPALIVE@", std::to_string(options_.keepAliveTimeoutSeconds));
    // Only a process started as root can switch user, so otherwise the placeholder becomes empty.
    replaceAll(conf, "@USER@",
               ::geteuid() == 0 ? fmt::format("User {0}\nGroup {0}", kServiceUser) : std::string());
    writeFile(root_ / "httpd.conf", conf);
    const std::string confPath = (root_ / "httpd.conf").string();
    const std::string logPath = (root_ / "logs" / "stderr.log").string();

    // With -DFOREGROUND apache2 does not detach, so `pid_` stays the process that `ended` watches
    // and that `trustClients` signals.
    pid_ = spawn({kBinary, "-f", confPath, "-DFOREGROUND"}, logPath);
    if (pid_ < 0) return std::unexpected("cannot start apache2");

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
      if (ended(pid_)) break;
      // Our own Apache announces itself in its log; a port that merely accepts may belong to someone else.
      if (readFile(root_ / "logs" / "error.log").find("resuming normal operations") != std::string::npos &&
          accepts(options_.address, port_)) {
        return {};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Both files are read because failures before the error log is opened only reach standard
    // error.
    lastError = readFile(root_ / "logs" / "error.log") + readFile(logPath);
    stop();
    // Another process may have taken the port between picking and binding it: try another.
    if (lastError.find("in use") == std::string::npos &&
        lastError.find("could not bind") == std::string::npos) {
      // Any other failure, such as a configuration error, would come back on every port.
      break;
    }
  }
  return std::unexpected("apache2 did not start: " + lastError);
}

// Replaces the accepted client certificates with the server's own client plus `certPems`;
// certificates from an earlier call are dropped unless passed again.
std::expected<void, std::string> ApacheDavServer::trustClients(const std::vector<std::string>& certPems) {
  if (pid_ <= 0) return std::unexpected("apache2 is not running");
  std::string bundle = client_.certPem;
  for (const auto& pem : certPems) bundle += pem;
  writeFile(root_ / "client-ca.crt.tmp", bundle);
  // Renaming within one directory is atomic, so apache2 reads either the old bundle or the new
  // one, never half of it.
  fs::rename(root_ / "client-ca.crt.tmp", root_ / "client-ca.crt");
  const auto restarts = [this] {
    const std::string log = readFile(root_ / "logs" / "error.log");
    std::size_t count = 0;
    for (std::size_t at = log.find("resuming normal operations"); at != std::string::npos;
         at = log.find("resuming normal operations", at + 1)) {
      ++count;
    }
    return count;
  };
  // Counted before the signal, or a quick reload would be missed: with one line in the log from
  // the start, `before` is 1 and the wait ends at 2.
  const std::size_t before = restarts();
  // SIGUSR1 is Apache's graceful restart: it rereads the configuration while the parent process,
  // and so `pid_`, stays the same.
  if (::kill(pid_, SIGUSR1) != 0) return std::unexpected("cannot signal apache2");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    if (restarts() > before) return {};
    if (ended(pid_)) {
      return std::unexpected("apache2 stopped on reload: " + readFile(root_ / "logs" / "error.log"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::unexpected("apache2 did not reload in time");
}

std::vector<std::string> ApacheDavServer::accessLog() const {
  std::vector<std::string> lines;
  std::istringstream in(readFile(root_ / "logs" / "access.log"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void ApacheDavServer::stop() {
  stopChild(pid_);
}

void ApacheDavServer::put(const std::string& relativePath, const std::string& content) {
  putBelow(documentRoot(), relativePath, content);
}

}  // namespace quarro::testing
