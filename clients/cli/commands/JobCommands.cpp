// `quarro job`: list, logs, cancel and e-mails, and the child processes that run ssh for them.
#include "commands/JobCommands.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include "quarro/platform/foundation/ShellQuote.hpp"
#include "quarro/platform/foundation/Utf8.hpp"
#include "quarro/platform/net/Http.hpp"

#include "api/Auth.hpp"
#include "api/MachineCalls.hpp"
#include "api/OrchestratorApi.hpp"
#include "api/WorkspaceResolution.hpp"
#include "commands/Commands.hpp"
#include "commands/OrgCommands.hpp"
#include "commands/SshConfig.hpp"
#include "support/ChildProcess.hpp"
#include "support/Files.hpp"
#include "support/Output.hpp"

namespace quarro::cli {

namespace {

// Carries out the job commands: it turns the words typed after `quarro job` into service calls and
// prints the answers. jobCommand picks a handler, and list, logs and cancel first settle the
// workspace through workspaceArg, then stop at the first error. Logs are read over ssh from the
// machine itself, and printStoredJobLog takes over with the service's stored tail when that does
// not work. Data goes to stdout and remarks to stderr, so output can be piped.
std::string jobsPath(const Workstation& ws) {
  return "/v1/workspaces/" + pathSegment(ws.id) + "/jobs";
}

// Puts the separator before every word but the first, so an empty list gives "" and {"long",
// "all"} with ", " gives "long, all".
std::string joined(const std::vector<std::string>& words, const char* sep) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) out += (i == 0 ? "" : sep) + words[i];
  return out;
}

Status jobListCommand(const Context& ctx, const Words& args) {
  auto choice = workspaceArg(ctx, args);
  if (!choice) return std::unexpected(choice.error());
  auto jobs = listJobs(ctx, choice->workspace);
  if (!jobs) return std::unexpected(jobs.error());
  if (jobs->empty()) {
    // The remark goes to stderr, so a script reading the table sees empty output and a successful
    // exit.
    std::fprintf(stderr, "No jobs on %s yet. Start one with `quarro run --size <cell> \"<command>\"`.\n",
                 displayName(choice->workspace).c_str());
    return {};
  }
  TabWriter table;
  table.write("JOB\tMACHINE\tSTATUS\tFOR\tCOMMAND\n");
  for (const auto& job : *jobs) {
    std::string status = job.status;
    // The exit code is added only when there is one and it is not zero: a status S with code 2
    // shows as "S (2)".
    if (job.exitCode && *job.exitCode != 0) status = fmt::format("{} ({})", job.status, *job.exitCode);
    table.write(fmt::format("{}\t{}\t{}\t{}\t{}\n", shown(job.id), shown(job.machineName), shown(status),
                            jobDuration(job.runningSeconds), shown(shorten(job.command))));
  }
  if (!table.flush(stdout)) return fail("writing the table failed");
  return {};
}

Status jobCancelCommand(const Context& ctx, const Words& args) {
  if (args.empty()) return fail("usage: quarro job cancel <job> [workspace]");
  // The first word is the job, so only the words after it may name the workspace.
  auto choice = workspaceArg(ctx, Words(args.begin() + 1, args.end()));
  if (!choice) return std::unexpected(choice.error());
  // The job is read before it is cancelled because the closing message depends on the status it
  // had until then. A failed lookup also ends the command before anything is cancelled.
  auto job = getJob(ctx, args[0], choice->workspace);
  if (!job) return std::unexpected(job.error());
  if (auto r = cancelJob(ctx, args[0], choice->workspace); !r) return r;
  if (job->status == "queued") {
    std::fprintf(stderr, "%s is cancelled. It had not started, so nothing ran.\n", args[0].c_str());
  } else {
    std::fprintf(stderr, "%s is cancelled. %s stops the command on its next check, within a few seconds.\n",
                 args[0].c_str(), job->machineName.c_str());
  }
  return {};
}

Status jobLogsCommand(const Context& ctx, const Words& args) {
  if (args.empty()) return fail("usage: quarro job logs <job> [-f] [workspace]");
  const std::string& id = args[0];
  bool follow = false;
  Words kept;
  // The follow flag may stand anywhere after the job id. Whatever is not the flag is kept for
  // workspaceArg.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "-f" || args[i] == "--follow") {
      follow = true;
    } else {
      kept.push_back(args[i]);
    }
  }
  auto choice = workspaceArg(ctx, kept);
  if (!choice) return std::unexpected(choice.error());
  const Workstation& ws = choice->workspace;
  auto job = getJob(ctx, id, ws);
  if (!job) return std::unexpected(job.error());
  // Without a machine name there is no host to try, so this ends the command before the stored log
  // is considered. The missing ssh configuration below does the same.
  if (job->machineName.empty()) return fail(fmt::format("job {} has no machine to read from", id));
  auto config = generatedSshConfigPath();
  if (!config || !fileExists(*config)) return fail("no ssh config yet — run `quarro ssh setup` first");
  // ssh is only ever pointed at a host the generated configuration names for this workspace's machine,
  // never at whatever name the job record carries.
  auto machine = machineNamed(ctx, job->machineName, ws);
  // Remembers why the ssh attempt failed. It is shown only in the last error, after the stored log
  // had nothing to print either.
  std::string failure;
  if (auto known = sshConfigFor(ctx, machine ? machineSshHost(*machine) : job->machineName, job->machineName);
      !known) {
    failure = known.error().text();
  } else {
    // "tail -n +1" prints from the first line. "-f" is added only while the job is unfinished,
    // since following a finished log would wait forever. The path is quoted because ssh hands this
    // text to a shell on the machine.
    std::string remote =
        (follow && !job->done() ? "tail -n +1 -f " : "tail -n +1 ") + shellArg(jobLogPath(id));
    // "--" keeps a host name that begins with "-" from being read as an option of ssh.
    auto child =
        startChild("ssh", {"-F", *known, "--", machine ? machineSshHost(*machine) : job->machineName, remote},
                   platform::process::Stdio::inherit);
    if (child) {
      auto end = waitChild(ctx, *child);
      // The child inherits our streams, so on success the log has already been printed and nothing
      // is left to do.
      if (end.success()) return {};
      // Ctrl-C while following is how a person stops reading, not a failure.
      if (ctx.cancelled()) return {};
      failure = exitText(end);
    } else {
      failure = child.error().text();
    }
  }
  // Every ssh failure above lands here: no usable configuration, a child that did not start, or
  // one that ended with an error.
  if (printStoredJobLog(ctx, id, ws)) return {};
  // Asked only once both sources have failed, because the stored tail can still be read while the
  // machine is not running. shellWord makes the suggested command fit to paste.
  if (machine && machine->machine.status != "running") {
    return fail(fmt::format("{} is {}, so it has no address to read from — `quarro machine resume {}`",
                            shown(job->machineName), machine->machine.status, shellWord(job->machineName)));
  }
  return fail(fmt::format("could not read the log from {}: {}", job->machineName, failure));
}

// With a word it saves that setting, and without one it prints the current setting.
Status jobEmailsCommand(const Context& ctx, const Words& args) {
  const auto& settings = jobEmailSettings();
  if (!args.empty()) {
    // Checking against the local list lets a typo be answered with the valid words, without a call
    // to the service.
    if (std::find(settings.begin(), settings.end(), args[0]) == settings.end()) {
      return fail(fmt::format("unknown setting {} — one of {}", quote(args[0]), joined(settings, ", ")));
    }
    if (auto r = setJobEmailSetting(ctx, args[0]); !r) return r;
    std::fprintf(stderr, "%s\n", jobEmailSentence(args[0]).c_str());
    return {};
  }
  auto setting = jobEmailSetting(ctx);
  if (!setting) return std::unexpected(setting.error());
  // Only the bare word goes to stdout, so a script can capture it. The explanation goes to stderr.
  std::printf("%s\n", setting->c_str());
  std::fprintf(stderr, "%s\nChange it with `quarro job emails <%s>`.\n", jobEmailSentence(*setting).c_str(),
               joined(settings, "|").c_str());
  return {};
}

}  // namespace

Result<JobLogTail> fetchJobLog(const Context& ctx, const std::string& jobId, const Workstation& ws) {
  nlohmann::json out;
  if (auto r = callBody(ctx, "GET", apiBaseFor(ws.region), jobsPath(ws) + "/" + pathSegment(jobId) + "/log",
                        nullptr, &out);
      !r) {
    return fail(r.error());
  }
  // The values must stand in the order of JobLogTail's fields. Three of them are bool, so swapping
  // truncated, final and reachable would still compile.
  return JobLogTail{jsonString(out, "tail"), jsonBool(out, "truncated"), jsonInt(out, "age_seconds"),
                    jsonBool(out, "final"), jsonBool(out, "reachable")};
}

// The id goes in as it is. A caller that puts this path in a shell command must quote it, as
// jobLogsCommand does with shellArg.
std::string jobLogPath(const std::string& jobId) {
  return "/home/quarro/.quarro/jobs/" + jobId + ".log";
}

std::string shellArg(const std::string& text) {
  return platform::foundation::shellQuote(text);
}

// An unreadable file answers false, the same as a file that does not list the alias.
bool sshConfigKnows(const std::string& path, const std::string& alias) {
  // The generated file: a few lines for each workspace and machine.
  constexpr std::size_t generatedConfigLimit = 16 * 1024 * 1024;
  auto text = readFile(path, generatedConfigLimit);
  if (!text) return false;
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string first, field;
    // Only lines whose first word is exactly "Host" count, and each further word is compared
    // whole. "Host a b" knows "a" and "b", but a pattern such as "*" is matched only as that
    // literal text.
    if (!(fields >> first) || first != "Host") continue;
    while (fields >> field) {
      if (field == alias) return true;
    }
  }
  return false;
}

std::string shorten(const std::string& text) {
  std::string out = text;
  for (auto& c : out) {
    // Swapping one byte for another leaves the length unchanged, and it keeps a multi-line command
    // on a single table row.
    if (c == '\n') c = ' ';
  }
  // The limit is measured on the text itself: 48 bytes pass whole, while 49 are cut to at most 47
  // and followed by the ellipsis.
  if (out.size() <= 48) return out;
  // Back up to the start of a character so the cut never leaves half of one.
  return out.substr(0, platform::foundation::utf8CharacterStart(out, 47)) + "…";
}

// The final flag outranks the age, since a finished log no longer grows old.
std::string mcpAgePhrase(std::int64_t seconds, bool final) {
  if (final) return "which is all of it — the job has ended";
  if (seconds < 6) return "as of a moment ago";
  if (seconds < 60) return fmt::format("as of {} seconds ago", seconds);
  // Tested before the minutes because the last return takes whatever is left, 60 to 3599 seconds.
  // Both round to the nearest unit: 5400 seconds give (5400 + 1800) / 3600 = 2 hours, and 150 give
  // (150 + 30) / 60 = 3 minutes.
  if (seconds >= 3600) return fmt::format("as of {} hours ago", (seconds + 1800) / 3600);
  return fmt::format("as of {} minutes ago", (seconds + 30) / 60);
}

// The list is built on the first call and lives until the program ends, so the reference stays
// valid. A word added here also needs its sentence in jobEmailSentence, which otherwise returns an
// empty string.
const std::vector<std::string>& jobEmailSettings() {
  static const std::vector<std::string> settings = {"long", "all", "failures", "none"};
  return settings;
}

std::string jobEmailSentence(const std::string& setting) {
  if (setting == "long") return "We email you when a job over two minutes ends, and when one never starts.";
  if (setting == "all") return "We email you when any job ends, however short.";
  if (setting == "failures") return "We email you when a job fails, at any length.";
  if (setting == "none") return "We send you no mail about jobs.";
  return "";
}

bool printStoredJobLog(const Context& ctx, const std::string& jobId, const Workstation& ws) {
  auto log = fetchJobLog(ctx, jobId, ws);
  // Returning before anything is printed leaves the caller free to report its own error. The check
  // for an empty tail is also what makes back() below valid.
  if (!log || !log->reachable || log->tail.empty()) return false;
  std::fprintf(stderr, "quarro: reading what the machine last sent (%s).\n",
               mcpAgePhrase(log->ageSeconds, log->final).c_str());
  if (log->truncated) std::fputs("quarro: the machine holds more of it than this.\n", stderr);
  std::fputs(log->tail.c_str(), stdout);
  // Ends the last line when the tail does not, so the shell prompt starts on a line of its own.
  if (log->tail.back() != '\n') std::fputs("\n", stdout);
  return true;
}

// The emptiness check must come first, because words[0] and begin() + 1 both need at least one
// word.
Status jobCommand(const Context& ctx, const Words& words) {
  if (words.empty()) return fail("usage: quarro job <list|logs|cancel> …");
  const std::string& first = words[0];
  Words rest(words.begin() + 1, words.end());
  if (first == "list") return jobListCommand(ctx, rest);
  if (first == "logs" || first == "log") return jobLogsCommand(ctx, rest);
  if (first == "cancel") return jobCancelCommand(ctx, rest);
  if (first == "emails" || first == "email") return jobEmailsCommand(ctx, rest);
  return fail("unknown job command " + quote(first));
}

}  // namespace quarro::cli
