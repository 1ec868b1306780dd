// Runs apache2 in the foreground as a child of the test, on a port picked free just before it starts.
#include "quarro/testing/ApacheDavServer.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace quarro::testing {

namespace fs = std::filesystem;

namespace {

constexpr const char* kBinary = "/usr/sbin/apache2";
constexpr const char* kModules = "/usr/lib/apache2/modules";
constexpr const char* kServiceUser = "www-data";

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::uint16_t freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

bool accepts(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// As root Apache hands the work to an unprivileged user, who must own what it writes.
void giveToService(const fs::path& path) {
  if (::geteuid() != 0) return;
  if (const passwd* pw = ::getpwnam(kServiceUser)) {
    if (::chown(path.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
      // Permissions below stay wide open, so a failed chown still leaves the share usable.
    }
  }
}

}  // namespace

bool ApacheDavServer::available() {
  for (const char* module : {"mod_dav.so", "mod_dav_fs.so", "mod_ssl.so", "mod_mpm_event.so"}) {
    if (!fs::exists(fs::path(kModules) / module)) return false;
  }
  return fs::exists(kBinary) && (::geteuid() != 0 || ::getpwnam(kServiceUser) != nullptr);
}

ApacheDavServer::ApacheDavServer() : ApacheDavServer(Options{}) {}

ApacheDavServer::ApacheDavServer(Options options) : options_(options) {}

ApacheDavServer::~ApacheDavServer() {
  stop();
  if (!root_.empty()) {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
}

std::expected<void, std::string> ApacheDavServer::start() {
  std::string pattern = (fs::temp_directory_path() / "quarro-apache-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return std::unexpected("mkdtemp failed");
  root_ = pattern;
  fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  for (const char* dir : {"logs", "lock", "share"}) fs::create_directories(root_ / dir);
  fs::permissions(root_ / "share", fs::perms::all);
  giveToService(root_ / "share");
  giveToService(root_ / "lock");

  server_ = options_.serverIdentity ? *options_.serverIdentity : TestIdentity::make("workspace-host");
  client_ = TestIdentity::make("quarro-client", TestIdentity::Key::rsa2048);
  writeFile(root_ / "server.crt", server_.certPem);
  writeFile(root_ / "server.key", server_.keyPem);
  writeFile(root_ / "client-ca.crt", client_.certPem);

  const std::string templ = readFile(QUARRO_APACHE_TEMPLATE);
  if (templ.empty()) return std::unexpected("cannot read the configuration template");
  std::string lastError;
  for (int attempt = 0; attempt < 8; ++attempt) {
    port_ = freePort();
    std::error_code ignored;
    fs::remove(root_ / "logs" / "error.log", ignored);
    std::string conf = templ;
    replaceAll(conf, "@ROOT@", root_.string());
    replaceAll(conf, "@PORT@", std::to_string(port_));
    replaceAll(conf, "@MODULES@", kModules);
    replaceAll(conf, "@KEEPALIVE@", std::to_string(options_.keepAliveTimeoutSeconds));
    replaceAll(conf, "@USER@",
               ::geteuid() == 0 ? fmt::format("User {0}\nGroup {0}", kServiceUser) : std::string());
    writeFile(root_ / "httpd.conf", conf);
    const std::string confPath = (root_ / "httpd.conf").string();
    const std::string logPath = (root_ / "logs" / "stderr.log").string();

    std::vector<std::string> args = {kBinary, "-f", confPath, "-DFOREGROUND"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) return std::unexpected("cannot start apache2");
    if (pid == 0) {
      // Apache goes down with the test process, even when that one dies without cleaning up.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(127);
      const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (log >= 0) {
        ::dup2(log, 1);
        ::dup2(log, 2);
      }
      ::execve(kBinary, argv.data(), environ);
      ::_exit(127);
    }
    pid_ = pid;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      // Our own Apache announces itself in its log; a port that merely accepts may belong to someone else.
      if (readFile(root_ / "logs" / "error.log").find("resuming normal operations") != std::string::npos &&
          accepts(port_)) {
        return {};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    lastError = readFile(root_ / "logs" / "error.log") + readFile(logPath);
    stop();
    // Another process may have taken the port between picking and binding it: try another.
    if (lastError.find("in use") == std::string::npos &&
        lastError.find("could not bind") == std::string::npos) {
      break;
    }
  }
  return std::unexpected("apache2 did not start: " + lastError);
}

std::expected<void, std::string> ApacheDavServer::trustClients(const std::vector<std::string>& certPems) {
  if (pid_ <= 0) return std::unexpected("apache2 is not running");
  std::string bundle = client_.certPem;
  for (const auto& pem : certPems) bundle += pem;
  writeFile(root_ / "client-ca.crt.tmp", bundle);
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
  const std::size_t before = restarts();
  if (::kill(pid_, SIGUSR1) != 0) return std::unexpected("cannot signal apache2");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    if (restarts() > before) return {};
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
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
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
}

void ApacheDavServer::put(const std::string& relativePath, const std::string& content) {
  const fs::path path = documentRoot() / relativePath;
  if (relativePath.ends_with('/')) {
    fs::create_directories(path);
  } else {
    fs::create_directories(path.parent_path());
    writeFile(path, content);
  }
  // The file and the folders whose entries it changed are made older than a second, so Apache gives them
  // strong validators from the start: a fresh one gets a weak ETag that turns strong a second later, which a
  // slow run would see as a change. Each put still moves their times, so their ETags change.
  const auto aged = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (fs::path p = relativePath.ends_with('/') ? path.parent_path() : path;
       p != documentRoot().parent_path(); p = p.parent_path()) {
    std::error_code ec;
    fs::permissions(p, fs::perms::all, ec);
    fs::last_write_time(p, aged, ec);
    giveToService(p);
    if (p == documentRoot()) break;
  }
}

}  // namespace quarro::testing
