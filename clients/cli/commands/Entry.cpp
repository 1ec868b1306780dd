// Process entry: the run's context, dispatch, the final error line and the exit status.
#include "commands/Entry.hpp"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <thread>

#include <fmt/format.h>

#include "api/Auth.hpp"
#include "api/OrgInUse.hpp"
#include "commands/Commands.hpp"
#include "commands/CreditCommands.hpp"
#include "commands/ProxyCommand.hpp"
#include "commands/SshConfig.hpp"
#include "commands/SshKey.hpp"
#include "commands/Usage.hpp"
#include "commands/WorkspaceCommands.hpp"
#include "support/Output.hpp"
#include "support/Telemetry.hpp"

namespace quarro::cli {

namespace {

using Handler = std::function<Status(const Context&, const Words&)>;

// Runs one command from start to exit status. runMain blocks the interrupt signals, starts the
// command report, and calls run, which takes out the organization option and looks up the first
// remaining word in this table. The handler's error then passes through the credit explanation and
// the exit-code mapping before it is printed. Signals reach a command only as cancellation of its
// context, through a watcher thread that must be stopped before the process ends. The table is
// built on first use, and names that share an assignment are aliases of one handler.
const std::map<std::string, Handler>& dispatchTable() {
  static const std::map<std::string, Handler> table = [] {
    std::map<std::string, Handler> t;
    auto help = [](const Context&, const Words&) -> Status {
      printUsage();
      return {};
    };
    t["-h"] = t["help"] = t["--help"] = help;
    t["login"] = [](const Context& ctx, const Words&) { return login(ctx); };
    t["logout"] = [](const Context&, const Words&) -> Status {
      if (auto r = clearTokens(); !r) return r;
      std::fputs("Signed out.\n", stderr);
      return {};
    };
    t["whoami"] = [](const Context&, const Words&) -> Status {
      auto tokens = loadTokens();
      if (!tokens) return std::unexpected(tokens.error());
      // Falls back to the subject when the stored tokens carry no email.
      std::printf("%s\n", (tokens->email.empty() ? tokens->subject : tokens->email).c_str());
      return {};
    };
    t["list"] = t["workspaces"] = [](const Context& ctx, const Words&) { return listCommand(ctx); };
    t["pause"] = pauseWorkspaceCommand;
    t["resume"] = resumeWorkspaceCommand;
    t["disk"] = diskCommand;
    t["machine"] = t["machines"] = machineCommand;
    t["run"] = runCommand;
    t["job"] = t["jobs"] = jobCommand;
    t["env"] = t["environment"] = envCommand;
    t["apps"] = t["applications"] = appsCommand;
    t["open"] = openCommand;
    t["spend"] = spendCommand;
    t["billing"] = t["credit"] = billingCommand;
    t["invoices"] = t["invoice"] = invoicesCommand;
    t["org"] = t["orgs"] = t["organization"] = t["organizations"] = orgCommand;
    t["mcp"] = mcpCommand;
    t["ssh"] = sshCommand;
    t["auth"] = authCommand;
    return t;
  }();
  return table;
}

// Turns SIGINT and SIGTERM into the cancellation of the run's context while a command runs. The watcher
// sleeps on a signalfd and an eventfd, so stopping it at exit wakes it at once instead of after a timer.
class SignalCapture {
 public:
  explicit SignalCapture(Context ctx) : ctx_(std::move(ctx)) {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    signals_ = ::signalfd(-1, &set_, SFD_CLOEXEC);
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    if (signals_ < 0 || wake_ < 0) {
      // Without them the signals keep their default action: an interrupt still ends the tool.
      closeAll();
      return;
    }
    // A signalfd delivers only signals that are blocked, otherwise their default action would
    // still end the process. Blocking before the thread starts also lets the watcher, and threads
    // created later from this one, inherit the mask.
    pthread_sigmask(SIG_BLOCK, &set_, &previous_);
    watcher_ = std::thread([this] {
      pollfd fds[2] = {{signals_, POLLIN, 0}, {wake_, POLLIN, 0}};
      for (;;) {
        if (::poll(fds, 2, -1) < 0) {
          if (errno == EINTR) continue;
          return;
        }
        // The wake descriptor is checked first, so a stop wins over a signal that arrives at the
        // same moment.
        if (fds[1].revents != 0) return;
        signalfd_siginfo info{};
        // The loop goes on after a cancellation, so a second interrupt is also read here and only
        // cancels again.
        if (fds[0].revents != 0 && ::read(signals_, &info, sizeof info) == sizeof info) ctx_.cancel();
      }
    });
  }
  // Does nothing when the watcher never started or was already joined, so the destructor may run
  // after an explicit stop.
  void stop() {
    if (!watcher_.joinable()) return;
    std::uint64_t one = 1;
    // The eventfd is never read, so it stays readable once written and the watcher sees it even if
    // it was not yet in poll. A write interrupted by a signal is retried, because join would
    // otherwise wait forever.
    while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    watcher_.join();
    // The old mask returns only after the watcher is gone; from here an interrupt has its earlier
    // effect again.
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    closeAll();
  }
  ~SignalCapture() { stop(); }
  SignalCapture(const SignalCapture&) = delete;
  SignalCapture& operator=(const SignalCapture&) = delete;

 private:
  void closeAll() {
    // Setting each descriptor to -1 keeps a later call from closing a number that has been reused.
    for (int* fd : {&signals_, &wake_}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
  }

  Context ctx_;
  sigset_t set_{};
  sigset_t previous_{};
  int signals_ = -1;
  int wake_ = -1;
  std::thread watcher_;
};

}  // namespace

// Cancellation gives 130, the shell's convention for SIGINT (128 + 2). A job's own code passes
// through only from 1 to 255, since an exit status keeps eight bits and 256 would read as success;
// codes outside that range give 1.
int exitCodeFor(const std::optional<Error>& err) {
  if (!err) return 0;
  if (err->is(ErrorKind::cancelled)) return 130;
  if (err->is(ErrorKind::jobExit)) {
    int code = err->jobExitCode();
    if (code >= 1 && code <= 255) return code;
  }
  return 1;
}

Status sshCommand(const Context& ctx, const Words& words) {
  if (words.empty()) return fail("usage: quarro ssh config | quarro ssh proxy <workspace> <port>");
  const std::string& sub = words[0];
  if (sub == "proxy") {
    if (words.size() < 2) return fail("usage: quarro ssh proxy <workspace> <port>");
    // The port is optional here and is passed on as an empty string when absent.
    return sshProxy(ctx, words[1], words.size() > 2 ? words[2] : "");
  }
  if (sub == "setup") {
    std::string label;
    for (std::size_t i = 1; i < words.size(); ++i) {
      if (words[i] == "--label" && i + 1 < words.size()) label = words[++i];
    }
    return sshSetup(ctx, label);
  }
  if (sub == "config") return writeSshConfig(ctx);
  return fail("unknown ssh command " + quote(sub));
}

Status authCommand(const Context& ctx, const Words& words) {
  if (!words.empty() && words[0] == "import") return authImport(ctx, stdin);
  return fail("usage: quarro auth import   (reads {\"refresh_token\": \"...\"} on stdin)");
}

Status run(const Context& ctx, const Words& args) {
  auto extracted = extractOrgFlag(args);
  if (!extracted) return std::unexpected(extracted.error());
  // Must come before the handler runs, because the handler receives words from which the option
  // has been removed.
  setOrgFlag(extracted->value);
  const Words& line = extracted->args;
  if (line.empty()) {
    printUsage();
    return {};
  }
  const auto& table = dispatchTable();
  auto it = table.find(line[0]);
  if (it == table.end()) {
    printUsage();
    return fail("unknown command " + quote(line[0]));
  }
  // The handler does not see its own name: `ssh proxy box 22` reaches sshCommand as proxy, box,
  // 22.
  return it->second(ctx, Words(line.begin() + 1, line.end()));
}

void runMain(int argc, char** argv) {
  markProcessStart();
  ::signal(SIGPIPE, SIG_IGN);
  Words args(argv + 1, argv + argc);
  Context ctx = Context::background();
  // Set up before the command runs, so that threads started by the command inherit the blocked
  // signals.
  SignalCapture signals(ctx);

  std::optional<CommandReport> report;
  // The option is removed here only to give the report its words. If that fails there is no
  // report, and run meets the same error and returns it.
  if (auto extracted = extractOrgFlag(args)) report = beginCommandReport(extracted->args);

  auto result = run(ctx, args);
  std::optional<Error> err;
  if (!result) err = result.error();
  // Comes before signals.stop() because it may make a request, which an interrupt can then still
  // cancel.
  err = explainCreditExhausted(ctx, err);
  int code = exitCodeFor(err);
  signals.stop();
  // Flushing the command's output first keeps the error line after it when both streams share a
  // terminal.
  std::fflush(stdout);
  // A cancelled run ends silently, with only its exit status.
  if (err && code != 130) std::fprintf(stderr, "quarro: %s\n", shownProse(err->text()).c_str());
  std::fflush(stderr);
  if (report) report->finish(code);
  // std::_Exit does not flush stdio buffers, so whatever is still held after the report must be
  // written here.
  std::fflush(stdout);
  std::fflush(stderr);
  // Helper threads of a finished command (a copy direction, an abandoned request) end with the process.
  std::_Exit(code);
}

}  // namespace quarro::cli
