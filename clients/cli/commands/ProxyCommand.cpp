// ssh proxy: readiness wait with stage lines, TCP connection with retries, and the two copy directions.
#include "commands/ProxyCommand.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "api/OrchestratorApi.hpp"
#include "api/WorkspaceResolution.hpp"
#include "commands/CreditCommands.hpp"
#include "support/Files.hpp"
#include "support/Output.hpp"

namespace quarro::cli {

namespace {

// Carries an ssh session's bytes between standard input and output and a workspace's TCP port.
// sshProxy drives the steps in order: resolve the workspace, wait in awaitReachable until it has a
// running phase and a node address, pick and check the port, connect through dialWithRetry, then
// hand the socket to shuttle. The wait may first wake a sleeping workspace through startIfStopped.
// Standard output belongs to the session, so progress text goes to standard error. The context
// passes through each waiting step, so cancelling it ends a wait, a connection attempt or a
// running copy.
constexpr auto readyWait = std::chrono::seconds(480);
constexpr auto pollInterval = std::chrono::seconds(2);
// The window is tested before an attempt begins and not during it, so an attempt started at second
// 29 can still use its own ten seconds and end near second 39.
constexpr auto dialWindow = std::chrono::seconds(30);
constexpr auto attemptLimit = std::chrono::seconds(10);
constexpr auto retryPause = std::chrono::seconds(1);
constexpr std::int64_t defaultSshPort = 48022;

// One connection attempt that gives up at the limit or when the context ends.
Result<int> dialOnce(const Context& ctx, const std::string& host, std::int64_t port) {
  // The address family stays unspecified, so both IPv4 and IPv6 results are tried, in the order
  // the resolver returns them. The port is already a number, so AI_NUMERICSERV rules out a service
  // name lookup.
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* res = nullptr;
  std::string service = std::to_string(port);
  if (int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &res); rc != 0) {
    return fail(fmt::format("dial tcp {}: lookup {}: {}", joinHostPort(host, port), host, gai_strerror(rc)));
  }
  // The limit starts after the name lookup and is shared by all the addresses: if the first uses
  // up nine seconds, the next has about one left.
  Context attempt = ctx.withTimeout(attemptLimit);
  std::string lastError = "no address";
  for (addrinfo* ai = res; ai != nullptr; ai = ai->ai_next) {
    // A non-blocking socket makes connect return at once with EINPROGRESS, which lets the loop
    // below watch the limit and the context while the handshake goes on.
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      lastError = errnoText(errno);
      continue;
    }
    int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
    if (rc != 0 && errno != EINPROGRESS) {
      lastError = errnoText(errno);
      ::close(fd);
      continue;
    }
    while (rc != 0) {
      if (auto e = attempt.done()) {
        ::close(fd);
        ::freeaddrinfo(res);
        // Cancellation keeps its kind because dialWithRetry stops on it, while a timeout becomes
        // an ordinary failure that is tried again.
        if (e->kind() == ErrorKind::cancelled) return fail(*e);
        return fail(fmt::format("dial tcp {}: i/o timeout", joinHostPort(host, port)));
      }
      // Polling in slices of 100 ms bounds how long a cancelled context goes unnoticed.
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 100) > 0) {
        // Writable only means that the handshake has ended, well or badly; SO_ERROR holds the
        // result. On a failure the descriptor is closed and set to -1, which tells the code after
        // the loop to go on to the next address.
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) {
          lastError = errnoText(err);
          ::close(fd);
          fd = -1;
        }
        break;
      }
    }
    // A connected socket goes back to blocking mode before it is returned, since shuttle would
    // take EAGAIN from a non-blocking one for a real failure.
    if (fd < 0) continue;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    ::freeaddrinfo(res);
    return fd;
  }
  ::freeaddrinfo(res);
  return fail(fmt::format("dial tcp {}: connect: {}", joinHostPort(host, port), lastError));
}

// These errors count as the peer hanging up, not as a fault: the sending thread in shuttle ends
// silently on them and the receiving thread reports success.
bool closedConnectionError(int err) {
  return err == ECONNRESET || err == EPIPE || err == ENOTCONN || err == EBADF;
}

}  // namespace

// Empty means not reachable yet, which awaitReachable takes as a reason to keep polling. A missing
// ssh record and a port of 0 both select the default port.
std::optional<Reachable> addressOf(const WorkstationView& view) {
  if (!view.runtime || view.runtime->phase != "running" || view.runtime->nodeIp.empty()) return std::nullopt;
  std::int64_t port =
      view.runtime->ssh && view.runtime->ssh->port != 0 ? view.runtime->ssh->port : defaultSshPort;
  return Reachable{view.runtime->nodeIp, port};
}

// An unknown stage name gets the general label, so a new one from the service still yields a
// readable progress line.
std::string stageLabel(const std::string& stage) {
  if (stage == "booting") return "booting the machine";
  if (stage == "getting_gpu") return "finding a GPU";
  if (stage == "starting_desktop") return "starting the desktop";
  return "starting";
}

// A colon in the host is the whole test, as host names and IPv4 addresses contain none; without
// the brackets the port could be read as one more group of the address.
std::string joinHostPort(const std::string& host, std::int64_t port) {
  if (host.find(':') != std::string::npos) return fmt::format("[{}]:{}", host, port);
  return fmt::format("{}:{}", host, port);
}

// Success means that waiting makes sense, not that the workspace is up. Only a workspace with no
// recorded stop reason is woken; a recorded reason becomes the error instead, and the reason in
// the fresh view takes precedence over the one in the resolved record.
Status startIfStopped(const Context& ctx, const WorkstationView& view, const Workstation& ws) {
  if (ws.status == "deleted") return fail(ws.name + " has been deleted");
  if (ws.status == "running" || ws.status == "provisioning") return {};
  if (ws.status == "pending_payment")
    return fail(ws.name + " is waiting for payment — finish it in the dashboard");
  // The fresh view can already show a running phase while the address is still missing, and then a
  // second wake would be pointless.
  if (view.runtime && view.runtime->phase == "running") return {};
  std::string reason = !view.workstation.stopReason.empty() ? view.workstation.stopReason : ws.stopReason;
  if (!reason.empty()) return fail(workspaceStoppedErrorFor(ctx, ws.name, reason, ws));
  std::fprintf(stderr, "quarro: %s is asleep. Waking it — GPU time is billed from now.\n",
               shown(ws.name).c_str());
  if (auto r = wake(ctx, ws); !r) return fail(Error::wrap("could not wake " + ws.name + ": ", r.error()));
  return {};
}

Result<Reachable> awaitReachable(const Context& ctx, const Workstation& ws) {
  auto view = getWorkstation(ctx, ws);
  if (!view) return std::unexpected(view.error());
  // Testing the address before startIfStopped lets a workspace that is already up connect without
  // a pause or a wake request.
  if (auto r = addressOf(*view)) return *r;
  if (auto r = startIfStopped(ctx, *view, ws); !r) return std::unexpected(r.error());
  auto deadline = Clock::now() + readyWait;
  std::string lastStage;
  while (Clock::now() <= deadline) {
    if (auto r = ctx.sleepFor(pollInterval); !r) return std::unexpected(r.error());
    auto fresh = getWorkstation(ctx, ws);
    // A failed poll is skipped, so a brief outage during startup does not end the wait; only the
    // first fetch, before the loop, is fatal.
    if (!fresh) continue;
    if (fresh->runtime && !fresh->runtime->stage.empty() && fresh->runtime->stage != lastStage) {
      lastStage = fresh->runtime->stage;
      std::fprintf(stderr, "quarro: %s…\n", stageLabel(lastStage).c_str());
    }
    if (auto r = addressOf(*fresh)) {
      std::fputs("quarro: ready.\n", stderr);
      return *r;
    }
  }
  return fail(fmt::format("{} did not come up within {} — check the dashboard", displayName(ws),
                          durationText(std::chrono::duration_cast<std::chrono::milliseconds>(readyWait))));
}

// Failures of any kind but cancellation are retried after a second, because a machine that has
// just come up may refuse connections until its ssh server listens. The last error is the one
// reported.
Result<int> dialWithRetry(const Context& ctx, const std::string& host, std::int64_t port) {
  auto deadline = Clock::now() + dialWindow;
  std::optional<Error> last;
  while (Clock::now() < deadline) {
    auto fd = dialOnce(ctx, host, port);
    if (fd) return fd;
    if (fd.error().is(ErrorKind::cancelled)) return fd;
    last = fd.error();
    if (auto r = ctx.sleepFor(retryPause); !r) return std::unexpected(r.error());
  }
  if (!last) last = Error("no attempt was made");
  return fail(Error::wrap("could not reach " + joinHostPort(host, port) + ": ", *last));
}

Status shuttle(const Context& ctx, int fd, int in, int out) {
  struct Outcomes {
    std::mutex mutex;
    std::optional<Status> first;
  };
  // Both threads are detached below and may outlive this call, so the outcome is held by shared
  // pointer and each thread's closure keeps its own reference.
  auto outcomes = std::make_shared<Outcomes>();
  auto report = [outcomes](Status s) {
    {
      std::lock_guard lock(outcomes->mutex);
      // The first report wins: shutting the socket down afterwards makes the other direction fail
      // or end too, and that must not replace the real result.
      if (!outcomes->first) outcomes->first = std::move(s);
    }
    Context::notify();
  };
  // Each read is written on at once so an interactive session keeps its pace. The end of standard input
  // only half-closes the connection: what the peer still sends is carried until it hangs up, so an answer
  // that comes after the last byte sent is never dropped.
  std::thread upstream([fd, in, report] {
    char buf[32 * 1024];
    for (;;) {
      auto n = ::read(in, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return report(fail(fmt::format("read stdin: {}", errnoText(errno))));
      if (n == 0) {
        ::shutdown(fd, SHUT_WR);
        return;
      }
      for (ssize_t done = 0; done < n;) {
        // A send may take only part of the buffer, so the loop goes on from the bytes already
        // accepted. MSG_NOSIGNAL turns a closed peer into EPIPE, where the default signal would
        // kill the process.
        auto w = ::send(fd, buf + done, static_cast<std::size_t>(n - done), MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        // A peer that hung up ends the other direction, which says so.
        if (w < 0 && closedConnectionError(errno)) return;
        if (w < 0) return report(fail(errnoText(errno)));
        done += w;
      }
    }
  });
  std::thread downstream([fd, out, report] {
    char buf[32 * 1024];
    for (;;) {
      auto n = ::recv(fd, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return report(closedConnectionError(errno) ? Status{} : fail(errnoText(errno)));
      if (n == 0) return report({});
      for (ssize_t done = 0; done < n;) {
        auto w = ::write(out, buf + done, static_cast<std::size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return report(fail(fmt::format("write stdout: {}", errnoText(errno))));
        done += w;
      }
    }
  });
  auto waited = ctx.waitUntil([&] {
    std::lock_guard lock(outcomes->mutex);
    return outcomes->first.has_value();
  });
  // Standard input is not waited for: shutting the socket ends that direction, and the process ends next.
  ::shutdown(fd, SHUT_RDWR);
  downstream.detach();
  upstream.detach();
  if (!waited) return std::unexpected(waited.error());
  std::lock_guard lock(outcomes->mutex);
  return *outcomes->first;
}

Status sshProxy(const Context& ctx, const std::string& workspaceArg, const std::string& portArg) {
  auto ws = resolve(ctx, workspaceArg);
  if (!ws) return std::unexpected(ws.error());
  auto where = awaitReachable(ctx, *ws);
  if (!where) return std::unexpected(where.error());
  std::int64_t port = where->port;
  // An argument that is empty, not all digits or all zeros leaves the workspace's own port in use.
  // Leading zeros are dropped before the length test, so "00022" gives 22, and "123456" is refused
  // by length alone before stoll could overflow on something longer.
  if (!portArg.empty() && portArg.find_first_not_of("0123456789") == std::string::npos) {
    // Past 65535 a port would wrap around to another one, so it is refused rather than used.
    auto digits = portArg.substr(std::min(portArg.find_first_not_of('0'), portArg.size()));
    if (digits.size() > 5 || (!digits.empty() && std::stoll(digits) > 65535)) {
      return fail(fmt::format("the port {} is above 65535", portArg));
    }
    if (!digits.empty()) port = std::stoll(digits);
  }
  // This guards the port that came from the service, since one taken from the argument is already
  // within range here.
  if (port < 1 || port > 65535) {
    return fail(fmt::format("the service gave {} the ssh port {}, which is not a port number",
                            displayName(*ws), port));
  }
  auto fd = dialWithRetry(ctx, where->nodeIp, port);
  if (!fd) return std::unexpected(fd.error());
  auto result = shuttle(ctx, *fd);
  ::close(*fd);
  return result;
}

}  // namespace quarro::cli
