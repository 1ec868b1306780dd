// `quarro run`: submits one command to a machine, attaching one first when asked, and waits for its end.
#include "commands/RunCommand.hpp"

#include <cstdio>
#include <random>

#include <fmt/format.h>
#include "quarro/platform/net/Http.hpp"

#include "api/MachineCalls.hpp"
#include "api/OrchestratorApi.hpp"
#include "api/WorkspaceResolution.hpp"
#include "commands/Commands.hpp"
#include "commands/SpendCommands.hpp"
#include "support/Output.hpp"

namespace quarro::cli {

namespace {

// Turns the words of a run command into a submitted job and, unless detached, follows that job to
// its end. runCommand parses the arguments, picks the workspace, attaches a new machine if none
// was named, submits the job and passes it to waitForJob, which polls until the job is done and
// lets reportJobOutcome turn its final state into the result. Parsing comes first, so a malformed
// command line fails before a machine is attached. Notes and progress go to standard error.
Result<Workstation> runWorkspace(const Context& ctx, const std::string& value) {
  if (!value.empty()) return resolve(ctx, value);
  auto choice = workspaceArg(ctx, {});
  if (!choice) return std::unexpected(choice.error());
  return choice->workspace;
}

// Returns the name from the service's reply and not the requested one, so the job is submitted to
// the machine as the service knows it. The cost estimate is printed before the attach request, and
// an empty note prints nothing.
Result<std::string> attachForRun(const Context& ctx, const RunArgs& args, const Workstation& ws) {
  std::string name = args.name.empty() ? generatedMachineName() : args.name;
  if (auto note = estimateNote(ctx, args.size, args.disk, ws); !note.empty()) {
    std::fprintf(stderr, "%s\n", note.c_str());
  }
  auto machine = attachMachine(ctx, name, args.size, ws);
  if (!machine) return std::unexpected(machine.error());
  std::string suffix;
  // The catalog only adds the GPU and memory to the message. If it cannot be fetched or has no
  // matching size, the suffix stays empty and the run goes on, as the machine is already attached.
  if (auto catalog = fetchCatalog(ctx, ws)) {
    for (const auto& cell : catalog->sizes) {
      if (cell.id == machine->machine.sizeId) {
        suffix = fmt::format(" — {}, {} VRAM", cell.gpu, cell.vramLabel);
        break;
      }
    }
  }
  std::fprintf(stderr, "%s is starting%s\n", shown(machine->machine.name).c_str(), suffix.c_str());
  return machine->machine.name;
}

// Polls every two seconds with no time limit, so the loop ends only on a finished job, a final
// refusal or an interrupted sleep. Other fetch errors are printed and polling continues.
Status waitForJob(const Context& ctx, const Job& submitted, const Workstation& ws) {
  if (submitted.status == "queued") {
    std::fprintf(stderr, "Waiting for %s to pick it up…\n", shown(submitted.machineName).c_str());
  }
  std::string lastStatus = submitted.status;
  for (;;) {
    // Interrupting the wait does not cancel the job, so the user is told how to follow or stop it
    // before the cancellation is returned.
    if (auto slept = ctx.sleepFor(std::chrono::seconds(2)); !slept) {
      std::fprintf(stderr,
                   "\nLeft running. `quarro job logs %s -f` follows it; `quarro job cancel %s` stops it.\n",
                   submitted.id.c_str(), submitted.id.c_str());
      return fail(cancelledError());
    }
    auto job = getJob(ctx, submitted.id, ws);
    if (!job) {
      // A fetch cut short by cancellation prints no error of its own; the loop returns to the
      // sleep, where the hint above is given.
      if (ctx.cancelled()) continue;
      // Signed out or the job is gone: asking again would only print the same refusal forever.
      if (refusalIsFinal(job.error())) return std::unexpected(job.error());
      std::fprintf(stderr, "quarro: %s\n", job.error().text().c_str());
      continue;
    }
    // Comparing with the last status prints the running line once per change and not at each poll.
    // A job already running when submitted prints none.
    if (job->status != lastStatus) {
      lastStatus = job->status;
      if (job->status == "running") std::fprintf(stderr, "Running on %s.\n", shown(job->machineName).c_str());
    }
    if (job->done()) return reportJobOutcome(*job);
  }
}

}  // namespace

// Accepts one optional sign and then digits only, so "+50" gives 50 and "-5" gives -5; no range is
// enforced here. The digits are checked first because stoll alone would read "20GB" as 20.
Result<std::int64_t> parseDiskGb(const std::string& text) {
  std::size_t i = 0;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) i = 1;
  bool digits = i < text.size();
  for (std::size_t k = i; k < text.size(); ++k) digits = digits && text[k] >= '0' && text[k] <= '9';
  std::int64_t value = 0;
  if (digits) {
    // Text made only of digits can still exceed 64 bits, for example twenty nines; stoll then
    // throws, and the value is refused with the same message as other bad input.
    try {
      value = std::stoll(text);
    } catch (...) {
      digits = false;
    }
  }
  if (!digits) return fail("--disk takes a whole number of GB, not " + quote(text));
  return value;
}

// Options are recognized at any position, even after the command has begun, and all other words
// form the command in their given order. A repeated option keeps its last value.
Result<RunArgs> parseRunArgs(const std::vector<std::string>& args) {
  RunArgs out;
  std::vector<std::string> words;
  struct ValueOption {
    const char* a;
    const char* b;
    const char* missing;
    std::string* into;
  };
  std::string diskText;
  bool diskGiven = false;
  // Each row points at the string that receives its value, so a new text option needs only a row
  // here. The disk size goes through a local string because it must be parsed into a number.
  const ValueOption options[] = {
      {"-m", "--machine", "--machine needs the name of a machine", &out.machine},
      {"-w", "--workspace", "--workspace needs a workspace", &out.workspace},
      {"--size", nullptr, "--size needs a cell, e.g. --size 24x32 (quarro machine sizes)", &out.size},
      {"--name", nullptr, "--name needs a name for the machine", &out.name},
      {"--disk", nullptr, "--disk needs a size in GB", &diskText},
      {"--after", nullptr, "--after needs the id of a job (quarro job list)", &out.after},
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-d" || a == "--detach") {
      out.detach = true;
      continue;
    }
    const ValueOption* hit = nullptr;
    for (const auto& o : options) {
      if (a == o.a || (o.b != nullptr && a == o.b)) hit = &o;
    }
    if (hit == nullptr) {
      words.push_back(a);
      continue;
    }
    // The next argument is taken as the value whatever it looks like, so "--name -d" names the
    // machine "-d" and does not detach.
    if (i + 1 >= args.size()) return fail(hit->missing);
    *hit->into = args[++i];
    if (hit->into == &diskText) {
      auto gb = parseDiskGb(diskText);
      if (!gb) return std::unexpected(gb.error());
      out.disk = *gb;
      diskGiven = true;
    }
  }
  (void)diskGiven;
  // Words are joined by single spaces, so "python" and "train.py" become "python train.py".
  for (const auto& w : words) out.command += (out.command.empty() ? "" : " ") + w;
  if (words.empty()) return fail("usage: quarro run --size <cell> \"<command>\"   (or --machine <name>)");
  // Together with the next test this leaves exactly one of machine and size set, and runCommand
  // relies on it: an empty machine means that a size is there to attach. An option given an empty
  // value counts as absent.
  if (!out.machine.empty() && !out.size.empty()) {
    return fail("--machine runs on a machine that exists; --size attaches a new one — not both");
  }
  if (out.machine.empty() && out.size.empty()) {
    return fail("--size is required; `quarro machine sizes` lists the cells");
  }
  return out;
}

std::string generatedMachineName() {
  static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937 gen(seed());
  // Both bounds are inclusive, so 0 to 35 covers the 36 letters and digits and leaves out the
  // terminating zero of the array. Six picks allow about 2.2 billion names; nothing here checks
  // whether one is already taken.
  std::uniform_int_distribution<int> pick(0, 35);
  std::string name = "run-";
  for (int i = 0; i < 6; ++i) name += alphabet[pick(gen)];
  return name;
}

std::string jobDuration(std::int64_t seconds) {
  std::string sign = seconds < 0 ? "-" : "";
  // Negate in unsigned arithmetic so the most negative value stays exact.
  std::uint64_t s = seconds < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(seconds)
                                : static_cast<std::uint64_t>(seconds);
  // Larger units appear only when needed, but smaller ones are kept even at zero: 59 gives "59s",
  // 125 gives "2m5s", 3600 gives "1h0m0s" and -75 gives "-1m15s". Hours are not split into days.
  if (s < 60) return fmt::format("{}{}s", sign, s);
  if (s < 3600) return fmt::format("{}{}m{}s", sign, s / 60, s % 60);
  return fmt::format("{}{}h{}m{}s", sign, s / 3600, (s / 60) % 60, s % 60);
}

// Expects a finished job. The status decides success; otherwise an exit code is preferred to the
// reason text, and the bare status is the last resort, as for a job that ended without running.
Status reportJobOutcome(const Job& job) {
  std::string took = jobDuration(job.runningSeconds);
  if (job.status == "succeeded") {
    std::fprintf(stderr, "Finished in %s. `quarro job logs %s` has the output.\n", took.c_str(),
                 job.id.c_str());
    return {};
  }
  if (job.exitCode) {
    std::fprintf(stderr, "Exited %lld after %s. `quarro job logs %s` has the output.\n",
                 static_cast<long long>(*job.exitCode), took.c_str(), job.id.c_str());
    // Codes beyond an int still end the tool with 1, never with a wrapped-around status.
    int code = *job.exitCode >= 1 && *job.exitCode <= 255 ? static_cast<int>(*job.exitCode) : 256;
    return fail(Error::jobExit(code, fmt::format("the job exited {}", *job.exitCode)));
  }
  if (!job.reason.empty()) return fail(job.reason);
  return fail("the job " + job.status);
}

// Separates errors that another poll cannot cure from passing ones such as a network failure or a
// server error, which waitForJob keeps retrying. An error without an API status is final only when
// it means not signed in.
bool refusalIsFinal(const Error& err) {
  if (err.is(ErrorKind::notSignedIn)) return true;
  const ApiError* api = err.apiError();
  return api != nullptr && (api->status == 401 || api->status == 404);
}

Status runCommand(const Context& ctx, const Words& words) {
  auto args = parseRunArgs(words);
  if (!args) return std::unexpected(args.error());
  auto ws = runWorkspace(ctx, args->workspace);
  if (!ws) return std::unexpected(ws.error());
  std::string machine = args->machine;
  // No machine name means that a size was given, so one is attached now. If submitting then fails,
  // the error is returned and the new machine stays attached.
  if (machine.empty()) {
    auto attached = attachForRun(ctx, *args, *ws);
    if (!attached) return std::unexpected(attached.error());
    machine = *attached;
  }
  auto job = submitJob(ctx, machine, args->command, "", args->after, *ws);
  if (!job) return std::unexpected(job.error());
  std::fprintf(stderr, "Job %s queued on %s.\n", shown(job->id).c_str(), shown(machine).c_str());
  if (!job->after.empty()) {
    std::fprintf(stderr, "It starts once job %s succeeds, and ends without running if that one does not.\n",
                 job->after.c_str());
  }
  if (auto note = rateNote(ctx, machine, *ws); !note.empty()) std::fprintf(stderr, "%s\n", note.c_str());
  // Detaching skips only the wait: success here means that the job was accepted, not that it ran
  // or succeeded.
  if (args->detach) {
    std::fprintf(stderr, "Follow it with `quarro job logs %s -f`.\n", job->id.c_str());
    return {};
  }
  return waitForJob(ctx, *job, *ws);
}

}  // namespace quarro::cli
