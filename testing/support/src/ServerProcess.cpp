/*
 * Runs a server program as a child process and prepares the folder it serves, directly on POSIX
 * calls. Nothing is kept here between calls: the caller holds the port, the path and the pid. The
 * pid from spawn goes by reference to ended and stopChild, which set it to -1 once the child is
 * gone, so a number the system has since reused is not signalled. Files placed in the share pass
 * through giveToService, which changes owners only when the process runs as root.
 */
#include "ServerProcess.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace quarro::testing::detail {

namespace fs = std::filesystem;

namespace {

// The loopback address as a socket address with the port.
sockaddr_storage socketAddress(const std::string& address, std::uint16_t port, socklen_t& len) {
  // Zeroed storage large enough for either family. A colon marks an IPv6 literal, and `len` gets
  // the size of the structure actually filled in, which bind and connect expect along with it.
  sockaddr_storage storage{};
  if (address.find(':') != std::string::npos) {
    auto* six = reinterpret_cast<sockaddr_in6*>(&storage);
    six->sin6_family = AF_INET6;
    six->sin6_port = htons(port);
    ::inet_pton(AF_INET6, address.c_str(), &six->sin6_addr);
    len = sizeof(sockaddr_in6);
  } else {
    auto* four = reinterpret_cast<sockaddr_in*>(&storage);
    four->sin_family = AF_INET;
    four->sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &four->sin_addr);
    len = sizeof(sockaddr_in);
  }
  return storage;
}

}  // namespace

// A file that cannot be opened reads as an empty string, just like an empty file.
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

// The search resumes behind the inserted text, so `to` may contain `from`: with "a" to "aa", "aba"
// becomes "aabaa" and the loop ends. `from` must not be empty, since an empty string matches at
// every position.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Binding to port 0 lets the kernel choose a free port, which getsockname then reads back into
// `addr`.
std::uint16_t freePort(const std::string& address) {
  socklen_t len = 0;
  sockaddr_storage addr = socketAddress(address, 0, len);
  const int fd = ::socket(addr.ss_family, SOCK_STREAM, 0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return addr.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port)
                                    : ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

// True once a TCP connection is established; it does not show that the server can already complete
// a TLS handshake.
bool accepts(const std::string& address, std::uint16_t port) {
  socklen_t len = 0;
  sockaddr_storage addr = socketAddress(address, port, len);
  const int fd = ::socket(addr.ss_family, SOCK_STREAM, 0);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
  ::close(fd);
  return ok;
}

std::string hostAndPort(const std::string& address, std::uint16_t port) {
  const bool six = address.find(':') != std::string::npos;
  return (six ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

// Without root the server keeps the test's own user, so the account matters only to root.
bool serviceUserUsable() {
  return ::geteuid() != 0 || ::getpwnam(kServiceUser) != nullptr;
}

void giveToService(const fs::path& path) {
  if (::geteuid() != 0) return;
  if (const passwd* pw = ::getpwnam(kServiceUser)) {
    if (::chown(path.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
      // Permissions stay wide open, so a failed chown still leaves the share usable.
    }
  }
}

fs::path makeServerRoot(const std::string& prefix) {
  std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp replaces the X characters in place, so `pattern` holds the real name afterwards. An
  // empty path tells the caller that it failed.
  if (!::mkdtemp(pattern.data())) return {};
  const fs::path root = pattern;
  // mkdtemp creates the folder with mode 0700; widening it to 0755 lets another user enter and
  // read it.
  fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  return root;
}

void putBelow(const fs::path& share, const std::string& relativePath, const std::string& content) {
  const fs::path path = share / relativePath;
  if (relativePath.ends_with('/')) {
    fs::create_directories(path);
  } else {
    fs::create_directories(path.parent_path());
    writeFile(path, content);
  }
  // Older than a second, so a server that gives a fresh file a weak tag (Apache) or versions it by the
  // second gives these strong validators from the start. Each put still moves their times, so tags change.
  const auto aged = fs::file_time_type::clock::now() - std::chrono::hours(1);
  // Walks from the new entry up to the share itself: for "a/b.txt" that is share/a/b.txt, share/a,
  // share. It runs after the writing because creating an entry renews the time of its folder. A
  // trailing "/" leaves an empty last component, which parent_path removes.
  for (fs::path p = relativePath.ends_with('/') ? path.parent_path() : path; p != share.parent_path();
       p = p.parent_path()) {
    std::error_code ec;
    fs::permissions(p, fs::perms::all, ec);
    fs::last_write_time(p, aged, ec);
    giveToService(p);
    if (p == share) break;
  }
}

// Returns the child's pid, or -1 when fork fails. `args` must start with the path of the program,
// since execve does not search PATH. The death signal is tied to the thread that forks, so call
// this from one that outlives the server.
int spawn(const std::vector<std::string>& args, const fs::path& log) {
  // All strings and pointers are built before the fork: the child of a threaded process should not
  // allocate, as another thread may have held the heap lock.
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string logPath = log.string();
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  // The server goes down with the test process, even when that one dies without cleaning up.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  // If the parent died before prctl took effect, no signal will come, so the child leaves by
  // itself.
  if (::getppid() != parent) ::_exit(127);
  const int out = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (out >= 0) {
    ::dup2(out, 1);
    ::dup2(out, 2);
  }
  ::execve(argv[0], argv.data(), environ);
  ::_exit(127);
}

bool ended(int& pid) {
  if (pid <= 0) return true;
  int status = 0;
  // waitpid gives 0 while the child still runs; only its own pid means that it ended and was
  // reaped.
  if (::waitpid(pid, &status, WNOHANG) != pid) return false;
  pid = -1;
  return true;
}

void stopChild(int& pid) {
  // Needed as more than a shortcut: kill with 0 or -1 would signal a whole group of processes.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls so that the deadline can be checked. After SIGKILL a blocking wait is enough, since that
  // signal cannot be caught.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid = -1;
}

}  // namespace quarro::testing::detail
