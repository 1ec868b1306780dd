// Unix-socket line protocol between the app and a domain's host, with a same-user check on every peer.
#include "quarro/platform/fileprovider/ControlChannel.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quarro::platform::fileprovider {

namespace {

using Clock = std::chrono::steady_clock;

// A path fits only with its closing zero: with the 108 bytes Linux gives sun_path, 107 characters
// pass and 108 are refused. The zero is copied along with the text, hence the size plus one.
bool fillAddress(const std::filesystem::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return true;
}

// A deadline that has passed gives 0, because poll takes a negative time-out as "wait for ever";
// with 0 it just reports what is ready now.
int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Reads up to a line feed; false on time-out, error or a line longer than 4096 bytes.
bool readLine(int fd, std::string& line, Clock::time_point deadline) {
  line.clear();
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, remainingMs(deadline));
    // A signal ends poll early. The next round waits for what is left until the same deadline, so
    // interruptions do not lengthen the wait.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Zero means end of file: a peer that closes before its line feed yields no line, even if part
    // of one arrived.
    if (n <= 0) return false;
    line.append(buffer, static_cast<std::size_t>(n));
    const auto end = line.find('\n');
    if (end != std::string::npos) {
      // Cuts off the line feed and whatever followed it in the same read, so a connection carries
      // one line each way.
      line.resize(end);
      return true;
    }
    // Bounds the memory that a peer sending no line feed can make this side hold.
    if (line.size() > 4096) return false;
  }
}

bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // The socket may take part of the text, so the loop goes on from what was sent. MSG_NOSIGNAL
    // turns a closed peer into an error return instead of a SIGPIPE, which would end the process
    // by default.
    const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::expected<std::string, std::string> control::request(const std::filesystem::path& socket,
                                                         const std::string& command,
                                                         std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  sockaddr_un addr{};
  if (!fillAddress(socket, addr)) return std::unexpected("the socket path is too long");
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(std::string("socket: ") + std::strerror(errno));
  // Failures after this point are collected as text, so that the one close below serves every
  // outcome.
  std::string reply;
  std::string failure;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    failure = "the host does not answer: " + std::string(std::strerror(errno));
  } else if (!writeAll(fd, command + "\n")) {
    failure = "the host closed the connection";
  } else if (!readLine(fd, reply, deadline)) {
    failure = "the host did not answer in time";
  }
  ::close(fd);
  if (!failure.empty()) return std::unexpected(failure);
  return reply;
}

ControlServer::~ControlServer() {
  stop();
}

std::expected<void, std::string> ControlServer::start(const std::filesystem::path& socket, Handler handler) {
  handler_ = std::move(handler);
  path_ = socket;
  sockaddr_un addr{};
  if (!fillAddress(socket, addr)) return std::unexpected("the socket path is too long: " + socket.string());
  ::unlink(socket.c_str());
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) return std::unexpected(std::string("socket: ") + std::strerror(errno));
  // bind creates the socket file, and this mask withholds all access from group and others from
  // the start. The mask belongs to the whole process, so the previous one is put back right after.
  const mode_t previous = ::umask(0077);
  const int bound = ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::umask(previous);
  if (bound != 0 || ::listen(listener_, 16) != 0) {
    // Taken before close, which may overwrite errno.
    const std::string text = std::strerror(errno);
    ::close(listener_);
    listener_ = -1;
    return std::unexpected("cannot listen on " + socket.string() + ": " + text);
  }
  if (::pipe2(wake_, O_CLOEXEC) != 0) return std::unexpected("pipe: " + std::string(std::strerror(errno)));
  thread_ = std::thread([this] { serve(); });
  return {};
}

void ControlServer::stop() {
  // The byte makes the poll in serve() return. The join comes before the closes, so that the loop
  // does not poll descriptor numbers already given to something else. A second call finds -1 and
  // an empty path and does nothing.
  if (wake_[1] >= 0) {
    const char byte = 0;
    (void)!::write(wake_[1], &byte, 1);
  }
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  for (int* fd : {&listener_, &wake_[0], &wake_[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

void ControlServer::serve() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at before the listener, so a stop goes ahead of clients still waiting to be accepted.
    if (fds[1].revents != 0) return;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // Peers are served one at a time on this thread: one that sends no line holds up the next
    // until the five seconds in answer() run out.
    answer(client);
    ::close(client);
  }
}

void ControlServer::answer(int client) {
  ucred peer{};
  socklen_t length = sizeof peer;
  // Only this user may steer the host; anyone else is dropped without a word.
  if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) return;
  std::string command;
  if (!readLine(client, command, Clock::now() + std::chrono::seconds(5))) return;
  writeAll(client, handler_(command) + "\n");
}

}  // namespace quarro::platform::fileprovider
