// The wait tool: looks again every two seconds until a thing is done or the call's time is up.
#include <chrono>
#include <cmath>
#include <functional>

#include <fmt/format.h>

#include "api/EnvCalls.hpp"
#include "api/MachineCalls.hpp"
#include "api/OrchestratorApi.hpp"
#include "commands/AppCommands.hpp"
#include "commands/SpendCommands.hpp"
#include "mcp/McpApi.hpp"
#include "mcp/McpTools.hpp"
#include "support/Files.hpp"

namespace quarro::cli {

namespace {

// The gap between two looks. waitLoop shortens the last one so that a wait does not sleep past its
// deadline.
constexpr auto pollInterval = std::chrono::seconds(2);
// Seconds. It is both the upper bound and the value used when the caller's own is out of range.
// The closing text in waitLoop says 45 in words, so the two must change together.
constexpr std::int64_t longestWait = 45;

// What one look found. done means that more waiting would change nothing, not that things went
// well: a failed job is done too. text is a finished sentence ending in a newline, as it can be
// the whole answer.
struct Look {
  bool done = false;
  std::string text;
};
using Check = std::function<Result<Look>()>;

// Rounds to the nearest minute before handing minutes to roughDuration: 89 seconds give (89 + 30)
// / 60 = 1, and 90 give 2. Below 60 it avoids a precise figure.
std::string runningTime(std::int64_t seconds) {
  if (seconds < 60) return "under a minute";
  return roughDuration((seconds + 30) / 60);
}

std::int64_t roundSeconds(Clock::duration d) {
  double s = std::chrono::duration<double>(d).count();
  return static_cast<std::int64_t>(std::floor(s + 0.5));
}

// The structured half of the answer, with keys that must match the quarro_wait table in
// ToolSchemas.cpp.
OJson waitOut(const std::string& kind, bool done, std::int64_t waited, const std::string& message) {
  OJson o;
  o["for"] = kind;
  o["done"] = done;
  o["waited_seconds"] = waited;
  o["message"] = message;
  return o;
}

// Runs check until it reports done, fails, or the time is up. With quick checks and a limit of 45,
// it looks at 0, 2, 4 and so on to 44, then once more at 45. A slow check is not cut short, so the
// call can last longer than limit. Running out of time is returned as an ordinary answer with done
// false.
Result<McpAnswer> waitLoop(const Context& ctx, const std::string& kind, std::int64_t limit,
                           const Check& check) {
  auto start = Clock::now();
  auto deadline = start + std::chrono::seconds(limit);
  std::string last;
  for (;;) {
    auto look = check();
    // A failed look ends the wait at once; there is no retry.
    if (!look) return std::unexpected(look.error());
    if (look->done)
      return McpAnswer{look->text, waitOut(kind, true, roundSeconds(Clock::now() - start), look->text)};
    last = look->text;
    auto now = Clock::now();
    // Tested after the look, not before, so there is at least one look and a last one at the
    // deadline.
    if (now >= deadline) break;
    mcpReportProgress(trimSpace(look->text), std::chrono::duration<double>(now - start).count(),
                      static_cast<double>(limit));
    // The template argument is spelled out because the two durations may have different types. At
    // 44 of 45 seconds, this gives a pause of one second instead of two.
    auto pause = std::min<Clock::duration>(pollInterval, deadline - now);
    // A false return cuts the wait short, and the last look is still reported, as not done.
    if (!ctx.sleepFor(pause)) break;
  }
  std::string prose =
      last +
      "To keep waiting, call quarro_wait again; each call waits up to 45 seconds. Nothing brings this "
      "conversation "
      "back later, so do not promise to check on it afterwards — for something that takes longer than a few "
      "minutes, queue the next step with after and tell the customer they are emailed when a job ends.\n";
  return McpAnswer{prose, waitOut(kind, false, roundSeconds(Clock::now() - start), prose)};
}

// Words a job's state and decides whether waiting can help. Statuses not matched by name fall
// through to the queued wording at the end. machineStatus is empty when it was not looked up or
// could not be found, which skips the machine branch.
Look jobText(const Job& job, const std::optional<std::string>& machineStatus) {
  const std::string& id = job.id;
  const std::string& m = job.machineName;
  if (job.status == "failed") {
    // An exit code means the command itself ended, so its log is worth reading. Without one, the
    // job's reason is given, or a general phrase if that is empty.
    if (job.exitCode) {
      return {true, fmt::format("Job {} exited {} on {} after {}. quarro_job_log has what it printed.\n", id,
                                *job.exitCode, m, runningTime(job.runningSeconds))};
    }
    return {true, fmt::format("Job {} on {} failed without exiting on its own: {}.\n", id, m,
                              job.reason.empty() ? "it did not finish" : job.reason)};
  }
  if (job.status == "running") {
    return {false, fmt::format("Job {} is still running on {}, {} so far.\n", id, m,
                               runningTime(job.runningSeconds))};
  }
  if (job.status == "canceled") return {true, fmt::format("Job {} was cancelled.\n", id)};
  if (job.status == "succeeded") {
    return {true, fmt::format("Job {} finished on {} after {}. quarro_job_log has what it printed.\n", id, m,
                              runningTime(job.runningSeconds))};
  }
  // Done although the job has not started, because waiting would not move it. This comes before
  // the test of after, since a stopped machine holds the job back even once the earlier job
  // succeeds.
  if (machineStatus && *machineStatus != "running" && *machineStatus != "provisioning") {
    return {true,
            fmt::format("Job {} is queued on {}, which is {}, so it does not start until the machine is "
                        "resumed with quarro_resume_machine.\n",
                        id, m, *machineStatus)};
  }
  if (!job.after.empty()) {
    return {false,
            fmt::format("Job {} is queued on {} and starts once job {} succeeds.\n", id, m, job.after)};
  }
  return {false, fmt::format("Job {} is queued on {} and has not started yet.\n", id, m)};
}

// Only provisioning keeps the wait going. Other statuses, unfamiliar ones included, end it and are
// named as they are.
Look machineText(const std::string& name, const std::string& status) {
  if (status == "running") return {true, name + " is running.\n"};
  if (status == "no_capacity")
    return {true, name + " could not start: there is no capacity for its size right now.\n"};
  if (status == "provisioning") return {false, name + " is still starting.\n"};
  return {true, name + " is " + status + ".\n"};
}

// status picks the branch; state is the readable wording, used only in the last sentence.
Look workspaceText(const std::string& label, const std::string& status, const std::string& state) {
  if (status == "running") return {true, label + " is running.\n"};
  if (status == "provisioning") return {false, label + " is still starting.\n"};
  if (status == "pending_payment") {
    return {true, label + " has never started: it is waiting for payment, which is finished in a browser.\n"};
  }
  return {true, label + " is " + state + ".\n"};
}

// Without a catalog, the application in progress is named by its id. A verb other than remove or
// update reads as installing.
std::string appsStill(const std::string& label, const AppOperation& op,
                      const std::optional<AppCatalog>& catalog) {
  std::string word = op.verb == "remove" ? "removing" : op.verb == "update" ? "updating" : "installing";
  std::string out = fmt::format("Still {} {} on {}", word, appPlanLine(op.plan, catalog), label);
  if (!op.current.empty()) out += ", on " + (catalog ? catalog->name(op.current) : op.current) + " now";
  return out + ".\n";
}

}  // namespace

// Picks the look for the kind of thing waited for and hands it to waitLoop. A seconds value of 10
// is kept, while 0, -5 and 60 all become 45. The workspace is resolved once, before the loop, so a
// bad name fails without waiting. The lambdas capture locals by reference, which holds because
// waitLoop finishes before this function returns.
Result<McpAnswer> mcpWait(const Context& ctx, const McpArgs& args) {
  std::int64_t limit = args.seconds >= 1 && args.seconds <= longestWait ? args.seconds : longestWait;
  const std::string& kind = args.waitFor;
  if (kind == "job") {
    if (args.job.empty()) return fail("say which job to wait for, by the id quarro_jobs lists");
    auto ws = mcpWorkspace(ctx, args.workspace);
    if (!ws) return std::unexpected(ws.error());
    return waitLoop(ctx, kind, limit, [&]() -> Result<Look> {
      auto job = getJob(ctx, args.job, *ws);
      if (!job) return std::unexpected(job.error());
      std::optional<std::string> machineStatus;
      if (job->status == "queued") {
        // Asked only for a queued job, where the machine may be the obstacle. A failed lookup is
        // ignored and leaves the plain queued wording.
        if (auto m = machineNamed(ctx, job->machineName, *ws)) machineStatus = m->machine.status;
      }
      return jobText(*job, machineStatus);
    });
  }
  if (kind == "machine") {
    auto ws = mcpWorkspace(ctx, args.workspace);
    if (!ws) return std::unexpected(ws.error());
    if (args.machine.empty()) {
      auto list = listMachines(ctx, *ws);
      if (!list || list->machines.empty()) return fail(mcpLabel(*ws) + " has no machines attached");
      std::string names;
      for (const auto& m : list->machines) names += (names.empty() ? "" : ", ") + m.machine.name;
      return fail(fmt::format("name the machine: {} has {}", mcpLabel(*ws), names));
    }
    return waitLoop(ctx, kind, limit, [&]() -> Result<Look> {
      auto list = listMachines(ctx, *ws);
      if (!list) return std::unexpected(list.error());
      // The list is fetched anew for each look, so a machine that disappears during the wait ends
      // it with the error below.
      for (const auto& m : list->machines) {
        if (m.machine.name == args.machine) return machineText(args.machine, m.machine.status);
      }
      return fail(fmt::format("{} has no machine called {}", mcpLabel(*ws), args.machine));
    });
  }
  if (kind == "workspace") {
    auto ws = mcpWorkspace(ctx, args.workspace);
    if (!ws) return std::unexpected(ws.error());
    std::string label = mcpLabel(*ws);
    return waitLoop(ctx, kind, limit, [&]() -> Result<Look> {
      auto view = getWorkstation(ctx, *ws);
      if (!view) return std::unexpected(view.error());
      const auto& w = view->workstation;
      return workspaceText(label, w.status, mcpStateText(w.status, w.stopReason));
    });
  }
  if (kind == "applications") {
    auto ws = mcpWorkspace(ctx, args.workspace);
    if (!ws) return std::unexpected(ws.error());
    std::optional<AppCatalog> catalog;
    // Fetched once, as it serves only to give names; the wait goes on without it if this fails.
    if (auto c = fetchAppCatalog(ctx, ws->region)) catalog = *c;
    std::string label = mcpLabel(*ws);
    return waitLoop(ctx, kind, limit, [&]() -> Result<Look> {
      auto view = listApplications(ctx, *ws);
      if (!view) return std::unexpected(view.error());
      // Any operation in the list means not done, and the first one is described.
      if (!view->operations.empty()) return Look{false, appsStill(label, view->operations.front(), catalog)};
      // Once nothing is running, the applications tool's own prose becomes the answer, so the
      // result of the install is told and not just that it ended.
      auto answer = mcpApplications(ctx, args);
      if (!answer) return std::unexpected(answer.error());
      return Look{true, answer->prose};
    });
  }
  if (kind == "snapshot") {
    auto ws = mcpWorkspace(ctx, args.workspace);
    if (!ws) return std::unexpected(ws.error());
    std::string label = mcpLabel(*ws);
    return waitLoop(ctx, kind, limit, [&]() -> Result<Look> {
      auto list = listEnvs(ctx, *ws);
      if (!list) return std::unexpected(list.error());
      const EnvVersion* newest = nullptr;
      for (const auto& v : list->versions) {
        // Takes the highest version, so the order of the list does not matter. The pointer refers
        // into list, which outlives its use here.
        if (newest == nullptr || v.version > newest->version) newest = &v;
      }
      // Version 0 counts as no snapshot, the same as an empty list, and ends the wait because
      // there is nothing to wait for.
      if (newest == nullptr || newest->version == 0) {
        return Look{true, label + " has no saved snapshot, and none is being saved.\n"};
      }
      if (newest->completed) {
        return Look{true,
                    fmt::format("Snapshot v{} of {} is saved. Machines attached from now on start from it.\n",
                                newest->version, label)};
      }
      return Look{false, fmt::format("Snapshot v{} of {} is still being saved.\n", newest->version, label)};
    });
  }
  return fail("say what to wait for: one of job, machine, workspace, applications, snapshot");
}

}  // namespace quarro::cli
