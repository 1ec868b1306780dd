// The open command: workspace and machine choice, the helper over ssh, the local port and the tunnel.
#include "commands/Tunnel.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <thread>

#include <fmt/format.h>
#include "quarro/platform/foundation/Utf8.hpp"

#include "api/Auth.hpp"
#include "api/MachineCalls.hpp"
#include "api/OrchestratorApi.hpp"
#include "api/OrgInUse.hpp"
#include "api/WorkspaceResolution.hpp"
#include "commands/Commands.hpp"
#include "commands/JobCommands.hpp"
#include "commands/OrgCommands.hpp"
#include "commands/SshConfig.hpp"
#include "support/ChildProcess.hpp"
#include "support/Files.hpp"
#include "support/Output.hpp"
#include "support/Settings.hpp"

namespace quarro::cli {

namespace {

// Opens an application that runs on a remote machine at a port of this computer. openCommand reads
// the arguments, settles on a workspace and a running machine, and sees that the ssh configuration
// knows that machine's host. It then runs ssh twice: first to ask the machine's helper to serve
// the application, reading its JSON events until the output ends, then to hold a forward to the
// port named in the last event. The second step needs the first, because the remote port is known
// only from that event. Standard output carries JSON lines for a program to read, while standard
// error carries the text for people.
constexpr std::size_t maxHelperLine = 64 * 1024;
// Passed to the helper as its --timeout by serveCommand; the loop that reads the helper's output
// keeps no clock of its own and ends when that output does.
constexpr int serveTimeoutSeconds = 420;

std::string wsName(const Workstation& ws) {
  return ws.name.empty() ? ws.id : ws.name;
}

std::string joinNames(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) out += (i == 0 ? "" : ", ") + names[i];
  return out;
}

// The limit of nine digits keeps std::stoi within int: the largest text let through is 999999999,
// below 2147483647. Signs, spaces and the empty string are refused, while leading zeros pass, so
// "0080" later reads as 80.
bool isUnsignedDecimal(const std::string& s) {
  if (s.empty() || s.size() > 9) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A name goes straight to resolve. Without one, the choice is made only when exactly one workspace
// is in scope; with several, the error lists their aliases so that the user can repeat the command
// with one of them.
Result<Workstation> resolveForOpen(const Context& ctx, const std::string& workspace) {
  if (!workspace.empty()) return resolve(ctx, workspace);
  auto all = listWorkstations(ctx);
  if (!all) return std::unexpected(all.error());
  auto scope = scopeWorkspaces(*all);
  if (scope.workspaces.size() == 1) return scope.workspaces.front();
  if (scope.workspaces.empty())
    return fail("no workspaces on this account yet — create one at " + dashboardUrl());
  std::vector<std::string> aliases;
  for (const auto& ws : scope.workspaces) aliases.push_back(alias(ws));
  return fail("you have several workspaces; name one: " + joinNames(aliases));
}

// Returns 0 when the port could be bound and listened on at the loopback address, and -1 for any
// failure, a missing socket included. The socket is closed before returning, so that ssh can bind
// the port itself; the answer therefore holds for the moment of the probe.
int listenProbe(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 1) == 0 ? 0 : -1;
  ::close(fd);
  return ok;
}

// One connection attempt to 127.0.0.1:port with a time limit.
bool portAnswers(int port, std::chrono::milliseconds limit) {
  // A non-blocking socket makes connect return at once with EINPROGRESS, which leaves the waiting
  // to poll and so to the caller's limit.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    ok = true;
  } else if (errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    // Writable means that the attempt has finished, not that it succeeded, so SO_ERROR is read for
    // the outcome: 0 when connected, ECONNREFUSED when nobody listens. A timeout or an interrupted
    // poll leaves the answer at false.
    if (::poll(&p, 1, static_cast<int>(limit.count())) == 1) {
      int err = 0;
      socklen_t len = sizeof err;
      ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
  }
  ::close(fd);
  return ok;
}

// Writes the event out again from its fields instead of passing the helper's own text on, so a
// reader gets the same ten keys even when the helper left some out, and no keys beyond them.
void relay(const ServeEvent& e) {
  std::fprintf(stdout, "%s\n", serveEventLine(e).c_str());
  // Standard output is fully buffered when it is a pipe; without the flush a program reading it
  // would see the progress late, perhaps only at exit.
  std::fflush(stdout);
  if (e.event == "starting") {
    std::fprintf(stderr, "quarro: starting %s…\n", shown(e.name).c_str());
  } else if (e.event == "installing") {
    std::string size = e.download.empty() ? "" : " (~" + e.download + ")";
    std::fprintf(stderr, "quarro: installing %s%s…\n", shown(e.name).c_str(), shown(size).c_str());
  }
}

std::string trimmed(const std::string& s) {
  return trimSpace(s);
}

// Runs the helper through ssh and turns its output into one result. The last "ready" or "error"
// event decides, by its code; the exit status of ssh is looked at only when no such event came,
// and the lines that were not events are quoted only when that status is a success.
Result<ServeEvent> serveOnMachine(const Context& ctx, const std::string& config, const std::string& host,
                                  const std::string& machine, const std::string& application, bool install) {
  // "--" ends ssh's options, so a host name can never be read as one.
  auto child = startChild("ssh", {"-F", config, "--", host, serveCommand(application, install)},
                          platform::process::Stdio::pipe);
  if (!child) return fail(Error::wrap(fmt::format("could not reach {}: ", machine), child.error()));
  std::optional<ServeEvent> final;
  std::vector<std::string> stray;
  std::string pending;
  bool overlong = false;
  auto takeLine = [&](std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = trimmed(line);
    if (line.empty()) return;
    auto event = parseServeEvent(line);
    if (!event) {
      // Text that is not an event, such as a greeting printed by a login script, does not stop the
      // reading; it is kept for the last error message below.
      stray.push_back(line);
      return;
    }
    relay(*event);
    // A later "ready" or "error" replaces an earlier one; progress events are relayed but never
    // become the result.
    if (event->event == "ready" || event->event == "error") final = *event;
  };
  bool killed = false;
  char buf[8192];
  for (;;) {
    // After the kill the loop goes on until the pipe reports its end, so cancelling takes the same
    // way out as a normal finish and the child is still waited for. The flag keeps the signal from
    // being sent again on each turn.
    if (!killed && ctx.cancelled()) {
      (void)child->signal(SIGKILL);
      killed = true;
    }
    pollfd p{child->standardOutput(), POLLIN, 0};
    // The 100 ms limit brings the loop back to the cancellation test even while the helper is
    // silent, as it may be during a long install.
    int ready = ::poll(&p, 1, 100);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) continue;
    auto n = ::read(child->standardOutput(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // Zero is the end of the output, and a negative count here is a read error other than an
    // interruption; both end the reading.
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == '\n') {
        if (!overlong) takeLine(std::move(pending));
        // takeLine has moved the string away, which leaves its content unspecified, so it is
        // cleared before the next line is gathered.
        pending.clear();
        overlong = false;
        continue;
      }
      if (overlong) continue;
      pending += buf[i];
      // A line of exactly 65536 bytes is still accepted; the next byte makes it overlong. The cut
      // is placed at the start of a UTF-8 character, so the stray text does not end in half of
      // one.
      if (pending.size() > maxHelperLine) {
        // Too long to be an event: keep its start as a stray line and drain the rest.
        stray.push_back(
            trimmed(pending.substr(0, platform::foundation::utf8CharacterStart(pending, maxHelperLine))));
        pending.clear();
        overlong = true;
      }
    }
  }
  // The last line may come without a newline. When nothing is pending, takeLine drops the empty
  // text.
  if (!overlong) takeLine(std::move(pending));
  ::close(child->takeStandardOutput());
  auto end = waitChild(ctx, *child);
  if (final) {
    const ServeEvent& e = *final;
    // The code picks the wording: 3 adds the ways to install the application, 5 and 6 put its name
    // before the helper's error, and an unlisted code shows the helper's error, or a general
    // sentence when that is empty.
    switch (e.code) {
      case 0:
        return e;
      case 3:
        return fail(
            fmt::format("{} is not installed on {} — pass --install to install it, open it from Quarro Apps "
                        "on the machine's "
                        "desktop, or run: ssh {} quarro-apps install {}",
                        e.name, machine, shellWord(machine), shellWord(e.id)));
      case 4:
        return fail(fmt::format("{} has no web interface to open", e.name));
      case 5:
      case 6:
        return fail(fmt::format("{}: {}", e.name, e.error));
      default:
        return fail(e.error.empty() ? fmt::format("could not open {}", application) : e.error);
    }
  }
  // ssh passes on the exit status of the remote command, and 127 is what a shell gives for a
  // command it cannot find. This must be tested before the general failure below, which would
  // otherwise report the machine as out of reach.
  if (end == platform::process::ExitStatus::exited(127)) {
    return fail(fmt::format("{}'s image has no `quarro-apps` — open the application from its desktop instead",
                            machine));
  }
  if (!end.success()) return fail(fmt::format("could not reach {}: {}", machine, exitText(end)));
  std::string joined;
  for (std::size_t i = 0; i < stray.size(); ++i) joined += (i == 0 ? "" : " ") + stray[i];
  return fail(fmt::format("{} answered something unexpected: {}", machine, quote(joined)));
}

// Polls until the forward accepts a connection, for about 30 seconds. Each round first looks for a
// cancellation and for a tunnel that has exited, so neither has to wait for the deadline. ssh
// opens its local listener after logging in, so an answer shows that the session is up, not that
// the application itself replies.
Status awaitLocalPort(const Context& ctx, int port, platform::process::Process& tunnel) {
  auto deadline = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < deadline) {
    if (ctx.cancelled()) return fail(cancelledError());
    if (tunnel.tryWait()) return fail("the tunnel closed before it was ready");
    if (portAnswers(port, std::chrono::seconds(1))) return {};
    if (auto slept = ctx.sleepFor(std::chrono::milliseconds(250)); !slept) return fail(cancelledError());
  }
  return fail(fmt::format("port {} never answered on this machine", port));
}

}  // namespace

Result<OpenArgs> parseOpenArgs(const std::vector<std::string>& args) {
  OpenArgs out;
  std::vector<std::string> positional;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // After "--" every argument is a name, so a workspace named by the service is never read as an option.
    if (optionsEnded) {
      positional.push_back(a);
    } else if (a == "--") {
      optionsEnded = true;
    } else if (a == "-m" || a == "--machine") {
      // A value that starts with "-" is refused, so "--machine --install" is an error and not a
      // machine named "--install".
      if (i + 1 >= args.size() || args[i + 1].empty() || args[i + 1].starts_with("-")) {
        return fail("--machine needs the name of a machine");
      }
      out.machine = args[++i];
    } else if (a == "--port") {
      if (i + 1 >= args.size()) return fail("--port needs a number");
      const std::string& v = args[++i];
      // Text that is not a number becomes 0 and fails the range test with the same message as "0"
      // or "70000". Since 0 is never accepted, a localPort of 0 can stand for "no port given" in
      // openCommand.
      int port = isUnsignedDecimal(v) ? std::stoi(v) : 0;
      if (port < 1 || port > 65535) return fail(fmt::format("--port {} is not a port number", quote(v)));
      out.localPort = port;
    } else if (a == "--install") {
      out.install = true;
    } else if (a == "--no-browser") {
      out.noBrowser = true;
    } else if (a.starts_with("-")) {
      return fail("unknown option " + quote(a));
    } else {
      positional.push_back(a);
    }
  }
  if (positional.empty()) {
    return fail(
        "usage: quarro open <application> [--machine <name>] [workspace] [--install] [--port N] "
        "[--no-browser]");
  }
  // The first name is the application and the second the workspace, wherever the options stand
  // between them.
  if (positional.size() > 2) return fail("unexpected argument " + quote(positional[2]));
  out.application = positional[0];
  if (positional.size() > 1) out.workspace = positional[1];
  return out;
}

// A key that is absent or null keeps its default, but a key of the wrong type rejects the whole
// line. For example, {"event":"ready","port":8188} is an event with code 0, while the same line
// with "port":"x" is not one.
std::optional<ServeEvent> parseServeEvent(const std::string& line) {
  // The last argument turns exceptions off: text that is not JSON gives a discarded value, so
  // ordinary output from the machine costs no throw.
  auto j = nlohmann::json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  ServeEvent e;
  auto text = [&](const char* key, std::string& into) {
    if (!j.contains(key) || j[key].is_null()) return true;
    if (!j[key].is_string()) return false;
    into = j[key].get<std::string>();
    return true;
  };
  auto number = [&](const char* key, std::int64_t& into) {
    if (!j.contains(key) || j[key].is_null()) return true;
    auto n = jsonInteger(j[key]);
    if (!n) return false;
    into = *n;
    return true;
  };
  auto flag = [&](const char* key, bool& into) {
    if (!j.contains(key) || j[key].is_null()) return true;
    if (!j[key].is_boolean()) return false;
    into = j[key].get<bool>();
    return true;
  };
  bool shaped = text("event", e.event) && text("id", e.id) && text("name", e.name) &&
                text("installing", e.installing) && text("download", e.download) && number("port", e.port) &&
                flag("ready", e.ready) && flag("started", e.started) && number("code", e.code) &&
                text("error", e.error);
  // Without a name in "event" the object is no event, so "{}" ends up among the stray lines.
  if (!shaped || e.event.empty()) return std::nullopt;
  return e;
}

// ordered_json keeps the keys in the order they are set here, where the plain json type would sort
// them. Moving an assignment changes the line that is written.
std::string serveEventLine(const ServeEvent& e) {
  nlohmann::ordered_json j;
  j["event"] = e.event;
  j["id"] = e.id;
  j["name"] = e.name;
  j["installing"] = e.installing;
  j["download"] = e.download;
  j["port"] = e.port;
  j["ready"] = e.ready;
  j["started"] = e.started;
  j["code"] = e.code;
  j["error"] = e.error;
  return jsonText(j);
}

// Carries both ports because they can differ: with 8188 busy here, remote_port is 8188 while
// local_port and the URL may say 8189.
std::string openLine(const ServeEvent& final, int localPort) {
  nlohmann::ordered_json j;
  j["event"] = "open";
  j["id"] = final.id;
  j["local_port"] = localPort;
  j["name"] = final.name;
  j["remote_port"] = final.port;
  j["url"] = fmt::format("http://localhost:{}/", localPort);
  return jsonText(j);
}

// A machine named by the user must exist and be running; it is never swapped for another. Without
// a name, exactly one machine must be running: with one running and two paused the running one is
// taken, with two running the user has to choose. The other outcomes are errors that say what to
// do next.
Result<std::string> machineForOpen(const std::vector<MachineView>& machines, const std::string& machineArg,
                                   const std::string& application, const Workstation& ws) {
  std::vector<std::string> all, running;
  for (const auto& m : machines) {
    all.push_back(m.machine.name);
    if (m.machine.status == "running") running.push_back(m.machine.name);
  }
  if (!machineArg.empty()) {
    for (const auto& m : machines) {
      if (m.machine.name != machineArg) continue;
      if (m.machine.status == "running") return m.machine.name;
      return fail(
          fmt::format("{} is {}, so there is nothing to open on it. `quarro machine resume {}` starts it, "
                      "and it bills from the "
                      "minute it runs",
                      shown(m.machine.name), m.machine.status, shellWord(m.machine.name)));
    }
    if (!machines.empty()) {
      return fail(
          fmt::format("{} has no machine called {}; it has {}", wsName(ws), machineArg, joinNames(all)));
    }
    return fail(fmt::format("{} has no machines. Attach one with `quarro machine add <name> --size <cell>`",
                            wsName(ws)));
  }
  // The user did not name this machine, so the choice is told on standard error, away from the
  // JSON lines.
  if (running.size() == 1) {
    std::fprintf(stderr, "quarro: %s is the one machine running, so %s opens there.\n",
                 shown(running[0]).c_str(), application.c_str());
    return running[0];
  }
  if (running.size() > 1) {
    return fail(fmt::format("several machines are running ({}) — name one: quarro open {} --machine <name>",
                            joinNames(running), application));
  }
  if (!machines.empty()) {
    return fail(fmt::format(
        "applications open on a machine, and none of {}'s machines is running ({}). `quarro machine resume "
        "<name>` "
        "starts one, and it bills from the minute it runs; then run `quarro open {} --machine <name>`",
        wsName(ws), joinNames(all), application));
  }
  return fail(fmt::format(
      "applications open on a machine, and {} has none. Applications open on a machine rather than on the "
      "workspace: attach a machine with `quarro machine add <name> --size <cell>`, then run `quarro open {} "
      "--machine <name>`",
      wsName(ws), application));
}

// ssh hands this text to a shell on the machine, which is why the application name, taken from the
// command line, goes through shellArg.
std::string serveCommand(const std::string& application, bool install) {
  std::string cmd =
      fmt::format("quarro-apps serve {} --json --timeout {}", shellArg(application), serveTimeoutSeconds);
  if (install) cmd += " --install";
  return cmd;
}

Result<int> pickLocalPort(int first) {
  // Port 0 would ask the system for any port, which the tunnel could not then name.
  int start = first < 1 ? 1 : first;
  // Tries at most 20 ports and stops at the top of the range: from 8188 the last is 8207, from
  // 65530 it is 65535. Any failed probe moves on to the next port, whatever its cause.
  for (int port = start; port <= first + 19 && port <= 65535; ++port) {
    if (listenProbe(port) == 0) return port;
  }
  return fail(fmt::format("ports {}-{} are all in use on this machine; pass --port", start,
                          std::min(first + 19, 65535)));
}

// Runs the whole command and returns when the tunnel ends or the user cancels. The checks that
// need no machine come first, and each failure before the tunnel starts returns with nothing to
// clean up; after that point endTunnel has to run on every way out that leaves ssh alive.
Status openCommand(const Context& ctx, const Words& words) {
  auto args = parseOpenArgs(words);
  if (!args) return std::unexpected(args.error());
  auto ws = resolveForOpen(ctx, args->workspace);
  if (!ws) return std::unexpected(ws.error());
  auto config = generatedSshConfigPath();
  struct stat st {};
  if (!config || ::stat(config->c_str(), &st) != 0)
    return fail("no ssh config yet — run `quarro ssh setup` first");
  auto machines = listMachines(ctx, *ws);
  if (!machines) return std::unexpected(machines.error());
  auto machine = machineForOpen(machines->machines, args->machine, args->application, *ws);
  if (!machine) return std::unexpected(machine.error());
  // ssh is given the machine's host name, which no other entry of the configuration answers to.
  std::string host = *machine;
  for (const auto& m : machines->machines) {
    if (m.machine.name == *machine) host = machineSshHost(m);
  }
  // The configuration is rewritten only when it does not know the host. It is then asked again,
  // because a successful write does not prove that the service has given this machine an address.
  if (!sshConfigKnows(*config, host)) {
    if (auto r = writeSshConfig(ctx); !r) return r;
    if (!sshConfigKnows(*config, host)) {
      return fail(fmt::format(
          "{} has no SSH address yet — a machine that has only just started gets one in a minute or two",
          *machine));
    }
  }
  std::fprintf(stderr, "quarro: asking %s about %s…\n", shown(*machine).c_str(),
               shown(args->application).c_str());
  auto final = serveOnMachine(ctx, *config, host, *machine, args->application, args->install);
  if (!final) return std::unexpected(final.error());
  // The port arrives as a 64-bit number from the helper, so both ends of the range are tested
  // before it is narrowed to int below.
  if (final->port > 65535) {
    return fail(fmt::format("{} named a helper port above 65535 ({}) for {}, which no connection can reach",
                            *machine, final->port, final->name));
  }
  if (final->port < 1) {
    return fail(fmt::format("{} did not say which port {} listens on", *machine, final->name));
  }
  int remotePort = static_cast<int>(final->port);
  int localPort = args->localPort;
  // Only a port chosen here is probed. One given with --port goes to ssh as it is, and
  // ExitOnForwardFailure makes ssh exit if it cannot listen there, which awaitLocalPort reports.
  if (localPort == 0) {
    auto picked = pickLocalPort(remotePort);
    if (!picked) return std::unexpected(picked.error());
    localPort = *picked;
  }
  // The tunnel takes no part in connection sharing: a forward set up through a shared master would stay
  // with that master after this command ends.
  auto tunnel = startChild("ssh",
                           {"-F", *config, "-N", "-o", "ExitOnForwardFailure=yes", "-o",
                            "ServerAliveInterval=30", "-o", "ControlMaster=no", "-o", "ControlPath=none",
                            "-L", fmt::format("{}:127.0.0.1:{}", localPort, remotePort), "--", host},
                           platform::process::Stdio::null);
  if (!tunnel) return fail(Error::wrap("could not start the tunnel: ", tunnel.error()));
  // The wait after the kill collects the child, so that it does not remain as a zombie process.
  auto endTunnel = [&] {
    (void)tunnel->signal(SIGKILL);
    (void)tunnel->wait();
  };
  if (auto r = awaitLocalPort(ctx, localPort, *tunnel); !r) {
    endTunnel();
    return r;
  }
  // Written only after the port has answered, so a program that reads this line can connect at
  // once.
  std::fprintf(stdout, "%s\n", openLine(*final, localPort).c_str());
  std::fflush(stdout);
  std::string url = fmt::format("http://localhost:{}/", localPort);
  std::fprintf(stderr, "\n%s is at %s\n", shown(final->name).c_str(), url.c_str());
  if (localPort != remotePort) {
    std::fprintf(stderr, "(port %d on this machine was busy, so this is %d)\n", remotePort, localPort);
  }
  std::fputs("Leave this running to keep it open; Ctrl-C closes it.\n", stderr);
  if (!args->noBrowser) (void)openBrowser(url);
  for (;;) {
    if (ctx.cancelled()) {
      std::fputs("quarro: closing the tunnel.\n", stderr);
      endTunnel();
      return {};
    }
    if (auto end = tunnel->tryWait()) {
      // Cancellation is asked again because it may have come since the test above; an ending that
      // goes with it, or a clean exit of ssh, is no error.
      if (!end->success() && !ctx.cancelled())
        return fail(fmt::format("the tunnel to {} closed: {}", *machine, exitText(*end)));
      return {};
    }
    (void)ctx.sleepFor(std::chrono::milliseconds(50));
  }
}

}  // namespace quarro::cli
