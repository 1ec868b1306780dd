// list, pause, resume and disk: what each says, and the warning about machines that keep billing.
#include "commands/WorkspaceCommands.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include "quarro/platform/net/Http.hpp"

#include "api/MachineCalls.hpp"
#include "api/OrchestratorApi.hpp"
#include "api/OrgInUse.hpp"
#include "api/WorkspaceResolution.hpp"
#include "commands/CreditCommands.hpp"
#include "support/Output.hpp"
#include "support/Settings.hpp"

namespace quarro::cli {

// Each command turns its words into one workspace, tests that workspace's status here, and only
// then calls the API and prints a sentence about the outcome. Pause, resume and disk find their
// target through workspaceArg, while list starts from every workstation the account returns. The
// status tests come first so that a state the command cannot act on gets its own message. Pause
// ends by naming the machines that go on billing. Outcomes go to stdout, the empty-list and
// billing notices to stderr, and failures travel back as an error Status.
Status listCommand(const Context& ctx) {
  auto all = listWorkstations(ctx);
  if (!all) return std::unexpected(all.error());
  // Narrowed to one organization only when the org flag is set. The local name hides the function
  // shown(), which is why the calls below spell out cli::shown.
  std::vector<Workstation> shown = *all;
  if (!orgFlag().empty()) shown = scopeWorkspaces(*all).workspaces;
  if (shown.empty()) {
    if (!orgFlag().empty()) {
      std::fprintf(stderr, "No workspace in %s that you can use.\n", orgFlag().c_str());
    } else {
      std::fprintf(stderr, "No workspaces yet. Create one at %s\n", dashboardUrl().c_str());
    }
    return {};
  }
  TabWriter table;
  table.write("NAME\tORG\tSTATUS\tSIZE\tSSH\n");
  for (const auto& w : shown) {
    std::string org = "—";
    if (w.org && !w.org->name.empty()) org = w.org->name + (w.org->role == "member" ? " (member)" : "");
    std::string status = w.status;
    // A paused workspace that carries a stop reason was not simply paused, so it reads "stopped
    // (reason)"; with no reason it stays "paused".
    if (status == "paused" && !w.stopReason.empty()) status = "stopped (" + w.stopReason + ")";
    std::string ssh = "—";
    // One more request per row, since the hostname is taken from the single-workspace view. A
    // failed request or an absent runtime leaves the dash and does not fail the list.
    if (auto view = getWorkstation(ctx, w);
        view && view->runtime && view->runtime->ssh && !view->runtime->ssh->hostname.empty()) {
      ssh = view->runtime->ssh->hostname;
    }
    table.write(fmt::format("{}\t{}\t{}\t{}\t{}\n", cli::shown(displayName(w)), cli::shown(org),
                            cli::shown(status), cli::shown(w.sizeId), cli::shown(ssh)));
  }
  if (!table.flush(stdout)) return fail("write /dev/stdout: the output could not be written");
  return {};
}

// Machines still provisioning count as running. A failed listing gives the same empty result as
// having none, so callers cannot tell the two apart.
std::vector<std::string> runningMachineNames(const Context& ctx, const Workstation& ws) {
  std::vector<std::string> names;
  auto list = listMachines(ctx, ws);
  if (!list) return names;
  for (const auto& m : list->machines) {
    if (m.machine.status == "running" || m.machine.status == "provisioning") names.push_back(m.machine.name);
  }
  return names;
}

// Prints nothing when no machine is up. One machine gets a command ready to paste, and several are
// joined as "a, b" with a general hint.
void reportRunningMachines(const Context& ctx, const Workstation& ws) {
  auto names = runningMachineNames(ctx, ws);
  if (names.empty()) return;
  if (names.size() == 1) {
    std::fprintf(stderr,
                 "\n%s is still running and still billing. Pausing the workspace does not stop a machine:\n"
                 "  quarro machine pause %s\n",
                 names[0].c_str(), names[0].c_str());
    return;
  }
  std::string joined;
  for (const auto& n : names) joined += (joined.empty() ? "" : ", ") + n;
  std::fprintf(
      stderr,
      "\nStill running and still billing: %s.\nPausing the workspace does not stop a machine — `quarro "
      "machine pause <name>` does.\n",
      joined.c_str());
}

// A deleted or unpaid workspace is an error, but one that is already paused is a success and sends
// no second pause.
Status pauseWorkspaceCommand(const Context& ctx, const std::vector<std::string>& words) {
  auto choice = workspaceArg(ctx, words);
  if (!choice) return std::unexpected(choice.error());
  // Refers into choice, so choice has to outlive every use of ws.
  const Workstation& ws = choice->workspace;
  std::string label = displayName(ws);
  if (ws.status == "deleted") return fail(label + " has been deleted");
  if (ws.status == "pending_payment") {
    return fail(label + " has never started — it is waiting for payment, which is finished at " +
                dashboardUrl());
  }
  if (ws.status == "paused") {
    std::printf("%s is already paused.\n", shown(label).c_str());
    // stdout is flushed before the report goes to stderr, or the two could appear in the wrong
    // order on a terminal.
    std::fflush(stdout);
    reportRunningMachines(ctx, ws);
    return {};
  }
  // Taken before the call, because the closing message depends on the state the pause started
  // from.
  bool waitingForGpu = ws.status == "no_capacity";
  if (auto r = pauseWorkspace(ctx, ws); !r) return r;
  if (waitingForGpu) {
    std::printf(
        "%s has stopped waiting for a GPU. Its disk is kept; `quarro resume` starts the wait again.\n",
        label.c_str());
  } else {
    std::printf("%s is paused. Its disk is kept, so what is installed on it is there tomorrow.\n",
                label.c_str());
  }
  std::fflush(stdout);
  reportRunningMachines(ctx, ws);
  return {};
}

// Running and provisioning end as successes without a call, so repeating the command does no harm.
Status resumeWorkspaceCommand(const Context& ctx, const std::vector<std::string>& words) {
  auto choice = workspaceArg(ctx, words);
  if (!choice) return std::unexpected(choice.error());
  const Workstation& ws = choice->workspace;
  std::string label = displayName(ws);
  if (ws.status == "deleted") return fail(label + " has been deleted");
  if (ws.status == "running") {
    std::printf("%s is already running.\n", shown(label).c_str());
    return {};
  }
  if (ws.status == "provisioning") {
    std::printf("%s is already starting. `quarro list` says when it is up.\n", shown(label).c_str());
    return {};
  }
  if (ws.status == "pending_payment")
    return fail(label + " is waiting for payment — finish it at " + dashboardUrl());
  // Tested before wake, so a workspace with a stop reason is answered with that reason and no
  // start is attempted.
  if (!ws.stopReason.empty()) return fail(workspaceStoppedErrorFor(ctx, label, ws.stopReason, ws));
  if (auto r = wake(ctx, ws); !r) return r;
  std::printf(
      "%s is starting, and bills from the minute it runs. It takes a couple of minutes; `quarro list` says "
      "when it "
      "is up.\n",
      label.c_str());
  return {};
}

// Reads the workspace again by id, so the caller gets current disk figures and not those of the
// earlier lookup.
Result<Workstation> showWorkspace(const Context& ctx, const Workstation& ws) {
  nlohmann::json out;
  if (auto r = callBody(ctx, "GET", apiBaseFor(ws.region),
                        "/v1/workspaces/" + platform::net::percentEncodePathSegment(ws.id), nullptr, &out);
      !r) {
    return fail(r.error());
  }
  Workstation fresh;
  if (out.is_object() && out.contains("workstation")) fresh = workstationFromJson(out["workstation"]);
  // An empty id stands for a reply with no usable "workstation" object, which would otherwise pass
  // as a blank record.
  if (fresh.id.empty()) return fail("the workspace did not come back");
  return fresh;
}

void printDiskUsage(const std::string& label, std::int64_t usedGb, std::int64_t volumeGb,
                    std::int64_t storageGb, const std::optional<std::string>& measuredAt,
                    const CatalogResponse& catalog) {
  // A measurement time counts even at 0 GB: a disk measured as empty reads as an amount written,
  // and one never measured as nothing written yet.
  if (usedGb > 0 || measuredAt) {
    double gb = usedGb < 0 ? 0 : static_cast<double>(usedGb);
    // Part cents are dropped: 3 GB at 2.5 cents is 7.5, which becomes 7.
    double exact = std::trunc(gb * catalog.storageCentsPerGbMonth);
    // Held inside what cents can count, so an absurd size reads as a huge sum and never as a negative one.
    std::int64_t cents = !(exact > 0)      ? 0
                         : exact >= 9.2e18 ? std::numeric_limits<std::int64_t>::max()
                                           : static_cast<std::int64_t>(exact);
    std::printf("%s: %s written, %s a month.\n", shown(label).c_str(), diskSize(usedGb).c_str(),
                money(cents).c_str());
  } else {
    std::printf(
        "%s: nothing written yet, so it costs nothing. Once it holds files, it bills %s a month per GB.\n",
        label.c_str(), moneyFine(catalog.storageCentsPerGbMonth).c_str());
  }
  // The volume size wins over the storage size; with neither, this line is left out.
  if (volumeGb > 0) {
    std::printf("It sits on a %s volume that grows itself — there is no size to choose.\n",
                diskSize(volumeGb).c_str());
  } else if (storageGb >= 1) {
    std::printf("It sits on a %s volume that grows itself — there is no size to choose.\n",
                diskSize(storageGb).c_str());
  }
}

Status diskCommand(const Context& ctx, const std::vector<std::string>& words) {
  auto choice = workspaceArg(ctx, words);
  if (!choice) return std::unexpected(choice.error());
  auto fresh = showWorkspace(ctx, choice->workspace);
  if (!fresh) return std::unexpected(fresh.error());
  auto catalog = fetchCatalog(ctx, choice->workspace);
  if (!catalog) return std::unexpected(catalog.error());
  // The first of name, slug and id that is not empty.
  std::string label = !fresh->name.empty() ? fresh->name : !fresh->slug.empty() ? fresh->slug : fresh->id;
  printDiskUsage(label, fresh->homeUsedGb, fresh->homeFilesystemGb, fresh->storageGb, fresh->homeUsageAt,
                 *catalog);
  return {};
}

}  // namespace quarro::cli
