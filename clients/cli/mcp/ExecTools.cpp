// Remote execution tools: a command, a file read or write, and a job's log, over ssh to a workspace or
// machine.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include "quarro/platform/process/Process.hpp"

#include "api/Auth.hpp"
#include "api/MachineCalls.hpp"
#include "commands/JobCommands.hpp"
#include "commands/SshConfig.hpp"
#include "mcp/McpApi.hpp"
#include "mcp/McpTools.hpp"
#include "support/Files.hpp"
#include "support/Settings.hpp"
#include "support/Unicode.hpp"

namespace quarro::cli {

namespace {

// The number 64 in the replies and tailBytes below both follow from this value (65536 / 1024 =
// 64), so a change here has to reach them too.
constexpr std::size_t keepBytes = 65536;
// One byte more than keepBytes, so a remote tail can show that a file is longer than what is kept.
// A file of 65536 bytes arrives whole with nothing dropped; a longer one sends 65537 bytes,
// TailWriter drops one, and the reply is marked truncated.
constexpr const char* tailBytes = "65537";
// The timeout message in runSSH spells this out as "two minutes", so the two have to change
// together.
constexpr auto runLimit = std::chrono::seconds(120);

// The target of one call: the workspace's own machine, or one named machine of it.
struct Box {
  Workstation workspace;
  std::string host;
  std::string machine;
  // An empty machine means the workspace itself; the label is what messages and the "box" field of
  // the replies show.
  std::string label() const { return machine.empty() ? mcpLabel(workspace) : machine; }
};

// Keeps only the last bytes written to it, and counts them all.
struct TailWriter {
  std::string buf;
  std::int64_t total = 0;
  void write(const char* data, std::size_t n) {
    total += static_cast<std::int64_t>(n);
    buf.append(data, n);
    // Trimming after each append bounds the buffer at keepBytes plus one chunk. With 65536 bytes
    // held and 16384 arriving, the oldest 16384 go.
    if (buf.size() > keepBytes) buf.erase(0, buf.size() - keepBytes);
  }
  std::int64_t dropped() const {
    return total > static_cast<std::int64_t>(keepBytes) ? total - keepBytes : 0;
  }
};

// What a finished remote command left behind. dropped counts standard output only; error output is
// cut to the same size without being counted.
struct Run {
  std::string out, err;
  std::int64_t dropped = 0;
  // Holds -1 when ssh did not exit normally, for example when a signal ended it.
  std::int64_t exitCode = 0;
  bool woke = false;
};

// Returns the first line that is not blank, trimmed, or an empty string if there is none. For "\n
// \ntail: no such file\n" it skips two blank lines and returns "tail: no such file".
std::string firstLine(const std::string& text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    auto nl = text.find('\n', start);
    std::string line =
        trimSpace(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (!line.empty()) return line;
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return "";
}

// Gives a one-line reason for a command that exited nonzero, falling back to the exit code so that
// the message never ends in nothing.
std::string failure(const Run& run) {
  auto line = firstLine(run.err);
  return line.empty() ? fmt::format("it exited {} and said nothing", run.exitCode) : line;
}

struct Chatter {
  std::string cleaned;
  std::vector<std::string> lines;
};

// Separates lines starting with "quarro: " from the rest of the error output. "quarro: Waking
// it\nfoo\n" gives the line "Waking it" and the cleaned text "foo", because trailing newlines are
// stripped after the remaining lines are joined again.
Chatter splitProxyChatter(const std::string& err) {
  Chatter c;
  std::vector<std::string> kept;
  std::size_t start = 0;
  for (;;) {
    auto nl = err.find('\n', start);
    std::string piece = err.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (piece.size() > 7 && piece.starts_with("quarro: ")) {
      // The prefix is eight characters long, counting the space.
      c.lines.push_back(piece.substr(8));
    } else {
      kept.push_back(piece);
    }
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  for (std::size_t i = 0; i < kept.size(); ++i) c.cleaned += (i == 0 ? "" : "\n") + kept[i];
  while (!c.cleaned.empty() && c.cleaned.back() == '\n') c.cleaned.pop_back();
  return c;
}

// The match is on wording, and two things depend on it: Run::woke, and proxyRefusal passing over
// the notice as mere progress.
bool isWakeNotice(const std::string& line) {
  return line.find("Waking it") != std::string::npos;
}

// Searches backwards, since the last line that is not progress is the one that explains the
// failure. Blank lines, "ready.", lines ending in an ellipsis and wake notices are passed over; an
// empty result means no refusal was found.
std::string proxyRefusal(const std::vector<std::string>& chatter) {
  for (auto it = chatter.rbegin(); it != chatter.rend(); ++it) {
    std::string t = trimSpace(*it);
    if (t.empty() || t == "ready." || t.ends_with("…") || isWakeNotice(t)) continue;
    return t;
  }
  return "";
}

Error sshFailure(const std::string& cleaned, const Box& box) {
  std::string reason = firstLine(cleaned);
  if (reason.empty()) reason = "ssh gave no reason";
  // The whole text is searched, not just the first line, because ssh may print warnings before the
  // denial.
  if (toLower(cleaned).find("permission denied") != std::string::npos) {
    return Error(
        fmt::format("{} refused this computer's key ({}). Registering one is `quarro ssh setup`, run in a "
                    "terminal on this computer — the customer has to do that themselves, once",
                    box.label(), reason));
  }
  return Error(fmt::format("could not reach {} over SSH: {}", box.label(), reason));
}

Result<std::string> sshConfigFor(const Context& ctx, const Box& box) {
  // The cli:: prefix picks the three-argument function of the enclosing namespace rather than this
  // two-argument one.
  return cli::sshConfigFor(ctx, box.host, box.label());
}

// Adds O_NONBLOCK to the flags already set on the descriptor, leaving the others as they were.
void setNonBlocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Runs ssh to the box with the command line as one argument; the protocol's own stdin never reaches it.
Result<Run> runSSH(const Context& parent, const std::string& command, const std::optional<std::string>& input,
                   const Box& box) {
  // Program arguments are C strings, so everything after a NUL would be lost.
  if (command.find('\0') != std::string::npos) return fail("a NUL character would cut the command short");
  auto config = sshConfigFor(parent, box);
  if (!config) return std::unexpected(config.error());
  // The clock starts only after the ssh config is ready. The parent context is kept apart so that
  // a cancelled call can later be told from one that ran out of time.
  Context ctx = parent.withTimeout(runLimit);
  namespace process = platform::process;
  // "--" keeps a host name that begins with "-" from being read as an option of ssh.
  auto child = process::Process::start(
      process::LaunchOptions{.program = "ssh",
                             .arguments = {"-F", *config, "-o", "BatchMode=yes", "--", box.host, command},
                             .standardInput = input ? process::Stdio::pipe : process::Stdio::null});
  if (!child) {
    if (child.error().code == process::ProcessErrorCode::notFound) {
      return fail("could not run ssh: ssh is not on the search path");
    }
    return fail("could not run ssh: " + child.error().message);
  }

  TailWriter stdoutTail, stderrTail;
  const std::string pending = input.value_or("");
  std::size_t sent = 0;
  // Closing at once gives the remote reader end of file, so writing an empty file works. With
  // content to send, the pipe must not block: a full input pipe would otherwise stop this loop
  // from draining the output, and both sides could wait on each other.
  if (pending.empty()) {
    child->closeStandardInput();
  } else {
    setNonBlocking(child->standardInput());
  }
  bool timedOut = false;
  char chunk[16384];
  // Runs until both output streams have reached their end; input still unsent does not keep it
  // going.
  while (child->standardOutput() >= 0 || child->standardError() >= 0) {
    if (ctx.done()) {
      // The context is done either because the parent was cancelled or because the limit passed;
      // if the parent is not cancelled, it was the limit.
      timedOut = !parent.cancelled();
      (void)child->signal(SIGKILL);
      break;
    }
    pollfd fds[3];
    int n = 0;
    if (child->standardOutput() >= 0) fds[n++] = {child->standardOutput(), POLLIN, 0};
    if (child->standardError() >= 0) fds[n++] = {child->standardError(), POLLIN, 0};
    if (child->standardInput() >= 0) fds[n++] = {child->standardInput(), POLLOUT, 0};
    // The 100 ms wait bounds how long a cancellation or timeout goes unnoticed while ssh is
    // silent. On EINTR the revents fields are still the zeros set above, so the loop below does
    // nothing and the next round starts.
    if (::poll(fds, n, 100) < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      // Any event counts, not just the one asked for: a hangup leads to a read that returns 0,
      // which closes that stream below.
      if (fds[i].revents == 0) continue;
      int fd = fds[i].fd;
      if (fd == child->standardInput()) {
        ssize_t w = ::write(fd, pending.data() + sent, pending.size() - sent);
        if (w > 0) sent += static_cast<std::size_t>(w);
        // A write error other than "try again" means the input can no longer be delivered. Marking
        // it all as sent closes the pipe, while the output and exit status are still collected to
        // explain what happened.
        if (w < 0 && errno != EAGAIN && errno != EINTR) sent = pending.size();
        if (sent >= pending.size()) child->closeStandardInput();
        continue;
      }
      const bool isOut = fd == child->standardOutput();
      ssize_t r = ::read(fd, chunk, sizeof chunk);
      if (r > 0) {
        (isOut ? stdoutTail : stderrTail).write(chunk, static_cast<std::size_t>(r));
      } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
        ::close(isOut ? child->takeStandardOutput() : child->takeStandardError());
      }
    }
  }
  // The outputs can end while input is still unsent. Closing the pipe first keeps the child from
  // waiting for more input while this side waits for it to exit.
  child->closeStandardInput();
  auto ended = child->wait();
  // If waiting fails, the status counts as a kill, so a run with no known exit status is never
  // reported as a success.
  const process::ExitStatus status = ended ? *ended : process::ExitStatus::signaled(SIGKILL);
  auto chatter = splitProxyChatter(stderrTail.buf);
  Run run{stdoutTail.buf, chatter.cleaned, stdoutTail.dropped(), 0, false};
  for (const auto& l : chatter.lines) run.woke = run.woke || isWakeNotice(l);
  const bool exited = status.reason == process::ExitStatus::Reason::exited;
  if (status.success() && !timedOut) return run;
  // Tested before cancellation and exit codes, because the kill above would otherwise show up as a
  // plain exit code of -1.
  if (timedOut) {
    const std::string shortCmd = shorten(command);
    return fail(
        fmt::format("{} did not finish within two minutes on {}, so it was stopped here — it may still be "
                    "running there. Work "
                    "that takes longer belongs in a job: quarro_submit_job runs it on a machine, survives "
                    "this conversation "
                    "ending, and quarro_job_log says what it printed",
                    shortCmd, box.label()));
  }
  if (parent.cancelled()) return fail(cancelledError());
  run.exitCode = exited ? status.number : -1;
  // ssh uses 255 for its own errors, so this becomes a failed Result, with a proxy refusal
  // preferred over ssh's text. Other nonzero codes are returned as a normal Run, and callers have
  // to check exitCode themselves.
  if (run.exitCode == 255) {
    if (auto refusal = proxyRefusal(chatter.lines); !refusal.empty()) return fail(refusal);
    return fail(sshFailure(run.err, box));
  }
  return run;
}

// Finds the machine by exact name and accepts it only while it is running. A name that matches
// nothing gets an error listing the names that do exist.
Result<Box> pickMachine(const MachineList& list, const std::string& name, const Workstation& ws) {
  for (const auto& m : list.machines) {
    if (m.machine.name != name) continue;
    if (m.machine.status == "running") return Box{ws, machineSshHost(m), name};
    return fail(
        fmt::format("{} is {}, so it has no address to reach. Resuming it is quarro_resume_machine, and it "
                    "bills from the minute "
                    "it runs",
                    name, m.machine.status));
  }
  if (list.machines.empty()) {
    return fail(mcpLabel(ws) +
                " has no machines attached — leave the machine out to reach the workspace itself");
  }
  std::string names;
  for (const auto& m : list.machines) names += (names.empty() ? "" : ", ") + m.machine.name;
  return fail(fmt::format("{} has no machine called {}; it has {}", mcpLabel(ws), name, names));
}

// Turns a call's workspace and machine arguments into an ssh target. The machine list is fetched
// only when a machine is named.
Result<Box> resolveBox(const Context& ctx, const McpArgs& args) {
  auto ws = mcpWorkspace(ctx, args.workspace);
  if (!ws) return std::unexpected(ws.error());
  if (args.machine.empty()) {
    return Box{*ws, workspaceSshHost(ctx, *ws), ""};
  }
  auto list = listMachines(ctx, *ws);
  if (!list) return std::unexpected(list.error());
  return pickMachine(*list, args.machine, *ws);
}

struct RemotePath {
  std::string onBox, shown;
};

// Returns the path in two forms, one for remote commands and one for messages. "~/notes/a.txt"
// becomes "notes/a.txt" on the box, because a shell does not expand a quoted ~ and an ssh command
// normally starts in the home folder.
Result<RemotePath> remotePath(const std::string& given) {
  std::string p = trimSpace(given);
  if (p.empty()) return fail("say which file");
  if (p.find('\n') != std::string::npos || p.find('\r') != std::string::npos) {
    return fail("that path has a line break in it");
  }
  if (p.find('\0') != std::string::npos) return fail("that path has a NUL character in it");
  // Has to come before the "~/" case, which would turn "~/" into an empty path.
  if (p == "~" || p == "~/") return fail("~ is the home folder itself — name a file in it");
  if (p.starts_with("~/")) return RemotePath{p.substr(2), p};
  if (p.starts_with("~")) {
    return fail(
        p +
        " names another account's home folder, which cannot be resolved from here — write the path out "
        "from / instead");
  }
  return RemotePath{p, p};
}

// "a.txt" gives ".", "/a.txt" gives "/" and "/etc/app/x" gives "/etc/app". Without the middle case
// the folder for "/a.txt" would be an empty string, which mkdir rejects.
std::string remoteDir(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string renderRun(const Run& run, const Box& box) {
  std::string out;
  if (run.woke) out += box.label() + " was asleep and is now running, billed from now.\n\n";
  out += run.exitCode != 0 ? fmt::format("It exited {}.\n", run.exitCode) : "It ran and exited 0.\n";
  if (run.dropped > 0) {
    // The dropped size is rounded up to whole KB, so a single dropped byte reads as 1 KB and 1025
    // bytes as 2 KB.
    out += fmt::format("\nThe last {} KB of what it printed ({} KB before this was dropped):\n{}\n", 64,
                       (run.dropped + 1023) / 1024, run.out);
  } else if (!run.out.empty()) {
    out += "\nIt printed:\n" + run.out + "\n";
  }
  if (!run.err.empty()) out += "\nOn its error output:\n" + run.err + "\n";
  if (run.out.empty() && run.err.empty()) out += "\nIt printed nothing.\n";
  return out;
}

// Used by every ending of jobLogAnswer, so the structured reply has the same keys whichever source
// the log came from; only status is left out when empty.
OJson jobLogOut(const Job& job, const std::string& tail, bool truncated, std::int64_t age, bool final,
                bool reachable) {
  OJson o;
  o["job"] = job.id;
  if (!job.status.empty()) o["status"] = job.status;
  o["tail"] = tail;
  o["truncated"] = truncated;
  o["age_seconds"] = age;
  o["final"] = final;
  o["reachable"] = reachable;
  return o;
}

// Tries a live read from the job's machine first, then the stored copy. It returns an answer even
// when both fail, so a log that can't be had is told in prose and not raised as an error.
McpAnswer jobLogAnswer(const Context& ctx, const Job& job, const Workstation& ws) {
  bool final = job.status != "running" && job.status != "queued";
  std::string header = fmt::format("Job {} on {} is {}", job.id, job.machineName, job.status);
  if (job.exitCode) header += fmt::format(" (exit {})", *job.exitCode);
  header += ".\n";
  if (job.machineName.empty()) {
    return {header + "\nIt ran on no machine, so there is nothing to read.\n",
            jobLogOut(job, "", false, 0, final, false)};
  }
  std::optional<Box> box;
  // A failed listing is not reported: box stays empty and the stored copy is used, as it is for a
  // machine that is not running.
  if (auto list = listMachines(ctx, ws)) {
    for (const auto& m : list->machines) {
      if (m.machine.name == job.machineName) {
        if (m.machine.status == "running") box = Box{ws, machineSshHost(m), job.machineName};
        break;
      }
    }
  }
  if (box) {
    auto run = runSSH(ctx, fmt::format("tail -c {} -- {}", tailBytes, shellArg(jobLogPath(job.id))),
                      std::nullopt, *box);
    // An ssh failure or a nonzero exit from tail, such as for a missing log file, also falls
    // through to the stored copy.
    if (run && run->exitCode == 0) {
      std::string prose = header;
      if (run->out.empty()) {
        prose += "\nIt has printed nothing.\n";
      } else {
        prose += run->dropped > 0
                     ? fmt::format(
                           "\nThe last {} KB of what it printed, read from the machine (`quarro job "
                           "logs {}` reads the whole of it):\n\n",
                           64, job.id)
                     : "\nWhat it printed, read from the machine:\n\n";
        prose += run->out;
        if (run->out.back() != '\n') prose += "\n";
      }
      // A live read has an age of 0 by definition.
      return {prose, jobLogOut(job, run->out, run->dropped > 0, 0, final, true)};
    }
  }
  auto stored = fetchJobLog(ctx, job.id, ws);
  if (!stored) {
    return {
        header +
            "\nIts machine could not be reached and nothing it printed is stored here. `quarro job logs " +
            job.id + "` on a computer that can reach the machine reads the whole log.\n",
        jobLogOut(job, "", false, 0, final, false)};
  }
  std::string prose = header;
  std::string age = mcpAgePhrase(stored->ageSeconds, stored->final);
  if (!stored->reachable) {
    prose += "\nNothing it printed has reached us, and its machine cannot be reached from here either.\n";
  } else if (!stored->tail.empty()) {
    prose +=
        stored->truncated
            ? fmt::format("\nThe end of what it printed, {} (there is more of it on the machine):\n\n", age)
            : fmt::format("\nWhat it printed, {}:\n\n", age);
    prose += stored->tail;
    if (stored->tail.back() != '\n') prose += "\n";
  } else {
    prose += fmt::format("\nIt had printed nothing {}.\n", age);
  }
  // Here final comes from the stored log, not from the job status worked out at the top, so it
  // describes the text being returned.
  return {prose, jobLogOut(job, stored->tail, stored->truncated, stored->ageSeconds, stored->final,
                           stored->reachable)};
}

}  // namespace

Result<McpAnswer> runMcpExecTool(const Context& ctx, const std::string& name, const McpArgs& args) {
  if (name == "quarro_exec") {
    if (trimSpace(args.command).empty()) return fail("say what to run");
    // The remote shell would stop reading at a NUL and run only what came before it.
    if (args.command.find('\0') != std::string::npos) {
      return fail("that command has a NUL character in it, which would cut it short — send it without one");
    }
    auto box = resolveBox(ctx, args);
    if (!box) return std::unexpected(box.error());
    auto run = runSSH(ctx, args.command, std::nullopt, *box);
    if (!run) return std::unexpected(run.error());
    OJson o;
    o["box"] = box->label();
    o["command"] = args.command;
    // A nonzero exit is a normal answer for this tool; only a failure to run the command at all is
    // returned as an error.
    o["exit_code"] = run->exitCode;
    o["stdout"] = run->out;
    if (!run->err.empty()) o["stderr"] = run->err;
    o["truncated"] = run->dropped > 0;
    return McpAnswer{renderRun(*run, *box), o};
  }
  if (name == "quarro_job_log") {
    if (trimSpace(args.job).empty()) return fail("name the job — quarro_jobs lists them with their ids");
    auto ws = mcpWorkspace(ctx, args.workspace);
    if (!ws) return std::unexpected(ws.error());
    auto job = getJob(ctx, args.job, *ws);
    if (!job) return std::unexpected(job.error());
    return jobLogAnswer(ctx, *job, *ws);
  }
  if (name == "quarro_read_file") {
    // The path is checked before any lookup, so a bad one fails without a network call.
    auto path = remotePath(args.path);
    if (!path) return std::unexpected(path.error());
    auto box = resolveBox(ctx, args);
    if (!box) return std::unexpected(box.error());
    auto run =
        runSSH(ctx, fmt::format("tail -c {} -- {}", tailBytes, shellArg(path->onBox)), std::nullopt, *box);
    if (!run) return std::unexpected(run.error());
    if (run->exitCode != 0) {
      return fail(fmt::format("could not read {} on {}: {}", path->shown, box->label(), failure(*run)));
    }
    std::string prose;
    if (run->dropped > 0) {
      prose =
          fmt::format("The last {} KB of {}, which is larger than that:\n\n{}", 64, path->shown, run->out);
    } else {
      // An empty file is put into words in the prose, while "content" below stays an empty string.
      prose = run->out.empty() ? path->shown + " is empty." : run->out;
    }
    OJson o;
    o["box"] = box->label();
    o["path"] = path->shown;
    o["content"] = run->out;
    o["truncated"] = run->dropped > 0;
    return McpAnswer{prose, o};
  }
  if (name == "quarro_write_file") {
    auto path = remotePath(args.path);
    if (!path) return std::unexpected(path.error());
    auto box = resolveBox(ctx, args);
    if (!box) return std::unexpected(box.error());
    // Written beside the file and renamed over it, so a write cut short leaves the old content whole.
    const std::string temp = shellArg(path->onBox + ".quarro-write");
    // A failure in any of the three steps reaches the cleanup, and exit 1 is needed because a
    // successful rm would otherwise hide it. With -T, mv treats the target as a file, so naming an
    // existing folder fails instead of moving the temporary file into it.
    std::string cmd = fmt::format("mkdir -p -- {} && cat > {} && mv -fT -- {} {} || (rm -f -- {}; exit 1)",
                                  shellArg(remoteDir(path->onBox)), temp, temp, shellArg(path->onBox), temp);
    // The content travels over standard input, so it needs no quoting and does not count towards
    // the length of the command line.
    auto run = runSSH(ctx, cmd, args.content, *box);
    if (!run) return std::unexpected(run.error());
    if (run->exitCode != 0) {
      return fail(fmt::format("could not write {} on {}: {}", path->shown, box->label(), failure(*run)));
    }
    OJson o;
    o["box"] = box->label();
    o["path"] = path->shown;
    o["bytes"] = static_cast<std::int64_t>(args.content.size());
    return McpAnswer{
        fmt::format("Wrote {} bytes to {} on {}.\n", args.content.size(), path->shown, box->label()), o};
  }
  return fail("no such tool: " + name);
}

}  // namespace quarro::cli
