// Application tools: what is installed on a workspace, and starting an install, update or removal.
#include <fmt/format.h>

#include "api/OrchestratorApi.hpp"
#include "commands/AppCommands.hpp"
#include "mcp/McpApi.hpp"
#include "mcp/McpTools.hpp"
#include "mcp/WriteTools.hpp"

namespace quarro::cli {

namespace {

// Answers two tool calls about a workspace's applications, one that reads their state and one that
// starts an operation. Reading fetches the view and the catalog, adds the log of a failed
// operation if there is one, and gives the same view twice: as prose from renderApplications and
// as JSON from applicationsData. Starting sends the request first and then words the reply with
// plannedOperation. The small helpers turn states, verbs and ids into phrases, and an id stands in
// for its name when no catalog is at hand.
struct SetupState {
  bool appsInstalled = false, snapshotSaved = false, machineStarted = false;
};

// Both halves come from one reply, so the setup line and the application rows describe the same
// moment.
struct AppsAnswerInput {
  ApplicationsView view;
  SetupState setup;
};

// The applications view with the getting-started state that rides along in the same reply.
Result<AppsAnswerInput> fetchApps(const Context& ctx, const Workstation& ws) {
  nlohmann::json out;
  if (auto r = callBody(ctx, "GET", apiBaseFor(ws.region),
                        "/v1/workspaces/" + pathSegment(ws.id) + "/applications", nullptr, &out);
      !r) {
    return fail(r.error());
  }
  AppsAnswerInput in{applicationsViewFromJson(out), {}};
  // A reply without a setup object leaves the three flags false, which renders as "not yet".
  if (out.is_object() && out.contains("setup") && out["setup"].is_object()) {
    const auto& s = out["setup"];
    in.setup = {jsonBool(s, "apps_installed"), jsonBool(s, "snapshot_saved"), jsonBool(s, "machine_started")};
  }
  return in;
}

std::string catalogName(const std::optional<AppCatalog>& catalog, const std::string& id) {
  return catalog ? catalog->name(id) : id;
}

// Any verb other than remove and update reads as an install, here and in participle.
const char* noun(const std::string& verb) {
  return verb == "remove" ? "removal" : verb == "update" ? "update" : "install";
}

const char* participle(const std::string& verb) {
  return verb == "remove" ? "Removing" : verb == "update" ? "Updating" : "Installing";
}

// Turns a row's state into words for the reader. A state not listed here is returned as it came,
// so a new one still shows up.
std::string appState(const AppRow& row, const std::optional<AppCatalog>& catalog) {
  const std::string& s = row.state;
  if (s == "saved") return fmt::format("in snapshot v{}", row.savedIn);
  if (s == "failed") return "failed";
  // With a predecessor the row names it, as in "next, after X"; without one it is only waiting to
  // start.
  if (s == "queued")
    return row.after.empty() ? "waiting to start" : "next, after " + catalogName(catalog, row.after);
  // The version and the snapshot are added only when known: latest "2.1" and savedIn 3 give "an
  // update is available (2.1), in snapshot v3".
  if (s == "update") {
    std::string out = "an update is available";
    if (!row.latest.empty()) out += " (" + row.latest + ")";
    if (row.savedIn > 0) out += fmt::format(", in snapshot v{}", row.savedIn);
    return out;
  }
  if (s == "unknown") {
    return "unknown — the workspace has not answered since it changed, which is not the same as not "
           "installed";
  }
  if (s == "unsaved") return "installed, and not in a snapshot yet";
  if (s == "installed") return "installed";
  if (s == "installing") return "installing now";
  return s;
}

// A removal downloads nothing, so its phrase is empty and the sentence closes without it.
std::string downloadPhrase(const AppOperation& op) {
  return op.verb == "remove" ? "" : ", about " + appDownloadSize(op.downloadBytes) + " to download";
}

// The last operation is looked at before the current one. The pointer leads into v, so v must
// outlive it; null means neither failed.
const AppOperation* failedOperation(const ApplicationsView& v) {
  if (v.lastOperation && v.lastOperation->status == "failed") return &*v.lastOperation;
  if (v.operation && v.operation->status == "failed") return &*v.operation;
  return nullptr;
}

// Builds the text from top to bottom: rows, current operation, queue, failure, unsaved
// applications, setup, then the catalog. Sections with nothing to say are left out.
std::string renderApplications(const std::string& label, const AppsAnswerInput& in,
                               const std::optional<AppCatalog>& catalog, const std::string& failedTail) {
  const ApplicationsView& v = in.view;
  std::string out;
  if (!v.rows.empty()) {
    out += "Applications on " + label + ":\n";
    for (const auto& row : v.rows) {
      std::string name = row.name;
      if (!row.installed.empty()) name += " " + row.installed;
      out += "  " + name + " — " + appState(row, catalog) + "\n";
    }
  } else {
    out += "Nothing from the Quarro catalog is installed on " + label + " yet.\n";
  }
  // A failed status has no branch here, because failedOperation reports it further down and it
  // would otherwise be told twice.
  if (v.operation) {
    const AppOperation& op = *v.operation;
    std::string plan = appPlanLine(op.plan, catalog);
    if (op.status == "running") {
      out += fmt::format("{} now: {}{}.", participle(op.verb), plan, downloadPhrase(op));
      if (!op.current.empty()) out += " It is on " + catalogName(catalog, op.current) + ".";
      if (op.cancelRequested) out += " Stopping it has been asked for.";
      out += "\n";
    } else if (op.status == "queued") {
      out += fmt::format("{} {}{}, as soon as the workspace picks it up.\n", participle(op.verb), plan,
                         downloadPhrase(op));
    } else if (op.status == "cancelled") {
      out += fmt::format("The last {}, of {}, was cancelled.\n", noun(op.verb), plan);
    } else if (op.status == "succeeded") {
      out += fmt::format("The last {}, of {}, finished.\n", noun(op.verb), plan);
    }
  }
  // Starts at 1, leaving out the front entry, as the sentence speaks of what is queued after it.
  // Three entries give two lines.
  for (std::size_t i = 1; i < v.operations.size(); ++i) {
    out += fmt::format("Queued after it: {}{}.\n", appPlanLine(v.operations[i].plan, catalog),
                       downloadPhrase(v.operations[i]));
  }
  if (const AppOperation* failed = failedOperation(v)) {
    out +=
        fmt::format("The last {}, of {}, failed.\n", noun(failed->verb), appPlanLine(failed->plan, catalog));
    std::string tail = failedTail;
    while (!tail.empty() && tail.back() == '\n') tail.pop_back();
    if (!tail.empty()) {
      // Trailing newlines are gone by now, so they do not use up the limit. A tail of 2500 bytes
      // keeps its last 2000 behind an ellipsis.
      if (tail.size() > 2000) tail = "…" + tail.substr(tail.size() - 2000);
      out += "The end of its output:\n" + tail + "\n";
    }
  }
  if (!v.unsaved.empty()) {
    std::vector<std::string> names;
    for (const auto& id : v.unsaved) names.push_back(catalogName(catalog, id));
    bool one = names.size() == 1;
    // A version above 0 can be named as the one that lacks these applications. Otherwise no
    // snapshot exists to compare with, and the advice is to save before starting a machine.
    if (v.currentVersion > 0) {
      out += fmt::format(
          "{} {} not in v{}. A machine starts from a snapshot, so save the workspace with "
          "quarro_promote_environment "
          "or the next machine will not have {}.\n",
          joinAppNames(names), one ? "is" : "are", v.currentVersion, one ? "it" : "them");
    } else {
      out +=
          "Nothing is saved yet. A machine starts from a snapshot, so save the workspace with "
          "quarro_promote_environment before starting one.\n";
    }
  }
  // Shown until a machine has been started, which is why its third step can be a fixed "not yet".
  if (!in.setup.machineStarted) {
    out += fmt::format(
        "Getting started: install apps — {}; save a snapshot — {}; start a machine from it — not yet.\n",
        in.setup.appsInstalled ? "done" : "not yet", in.setup.snapshotSaved ? "done" : "not yet");
  }
  if (!v.capable) {
    out +=
        "Nothing can be installed on it right now: the workspace is not running, or its system image "
        "predates "
        "installing from Quarro and gets the new one when it restarts.\n";
  }
  if (catalog && !catalog->apps.empty()) {
    std::string list;
    for (const auto& app : catalog->apps) {
      if (!list.empty()) list += ", ";
      // An entry reads "Name (id)", or "Name (id, ~size)" when the catalog gives a download size.
      list += app.download.empty() ? fmt::format("{} ({})", app.name, app.id)
                                   : fmt::format("{} ({}, ~{})", app.name, app.id, app.download);
    }
    out += "The catalog, by the ids quarro_install_applications takes: " + list + ".\n";
  }
  return out;
}

// The structured twin of the prose. It keeps raw ids and states where the text has phrases, and
// leaves out a name that is empty.
OJson applicationsData(const std::string& label, const ApplicationsView& v) {
  OJson apps = OJson::array();
  for (const auto& row : v.rows) {
    OJson a;
    a["id"] = row.id;
    if (!row.name.empty()) a["name"] = row.name;
    a["state"] = row.state;
    apps.push_back(a);
  }
  OJson unsaved = OJson::array();
  for (const auto& id : v.unsaved) unsaved.push_back(id);
  OJson out;
  out["workspace"] = label;
  out["applications"] = apps;
  out["unsaved"] = unsaved;
  out["current_version"] = v.currentVersion;
  if (v.operation) {
    std::string ids;
    for (const auto& id : v.operation->apps) ids += (ids.empty() ? "" : ", ") + id;
    // One string holds the whole operation, for example "install a, b: running". The key is absent
    // when there is no operation.
    out["operation"] = v.operation->verb + " " + ids + ": " + v.operation->status;
  }
  return out;
}

std::string plannedOperation(const std::string& label, const AppOperation& op,
                             const std::optional<AppCatalog>& catalog) {
  std::string plan = appPlanLine(op.plan, catalog);
  // Counted from the plan and not from the ids asked for, so it agrees with the list named in the
  // same sentence.
  const char* pronoun = op.plan.size() == 1 ? "it" : "them";
  if (op.verb == "remove") {
    return fmt::format(
        "Removing {} from {}. quarro_applications says when it is done; a snapshot already saved keeps {} "
        "until the "
        "workspace is saved again.\n",
        plan, label, pronoun);
  }
  std::string out = fmt::format(
      "{} {} on {}, about {} to download. It takes a few minutes and carries on whether or not this "
      "conversation "
      "does; quarro_applications says where it is.\n",
      participle(op.verb), plan, label, appDownloadSize(op.downloadBytes));
  // An update leaves new machines on the old version until a save, while an install leaves them
  // without the application, hence two endings.
  if (op.verb == "update") {
    out +=
        "A machine starts from a snapshot, so once it finishes save the workspace with "
        "quarro_promote_environment, "
        "or machines started afterwards keep the old version.\n";
  } else {
    out += fmt::format(
        "A machine starts from a snapshot, so once it finishes save the workspace with "
        "quarro_promote_environment, "
        "or machines started afterwards will not have {}.\n",
        pronoun);
  }
  return out;
}

}  // namespace

// A catalog that cannot be fetched fails this call, since the answer has to list the ids an
// install takes.
Result<McpAnswer> mcpApplications(const Context& ctx, const McpArgs& args) {
  auto ws = mcpWorkspace(ctx, args.workspace);
  if (!ws) return std::unexpected(ws.error());
  auto in = fetchApps(ctx, *ws);
  if (!in) return std::unexpected(in.error());
  auto catalog = fetchAppCatalog(ctx, ws->region);
  if (!catalog) return std::unexpected(catalog.error());
  std::string tail;
  if (const AppOperation* failed = failedOperation(in->view)) {
    // The log needs its own request. If that fails the tail stays empty, and the failure is still
    // reported without its output.
    if (auto op = getAppOperation(ctx, failed->id, *ws)) tail = op->logTail;
  }
  std::string label = mcpLabel(*ws);
  return McpAnswer{renderApplications(label, *in, *catalog, tail), applicationsData(label, in->view)};
}

Result<McpCommandResult> mcpInstallApplications(const Context& ctx, const McpArgs& args) {
  // Refused before the workspace is looked up, so an empty list costs no request.
  if (args.apps.empty()) return fail("name at least one application, by the ids quarro_applications lists");
  auto ws = mcpWorkspace(ctx, args.workspace);
  if (!ws) return std::unexpected(ws.error());
  std::string verb = args.verb.empty() ? "install" : args.verb;
  // Every call makes a new request id, so two calls count as two requests.
  auto op = startAppOperation(ctx, verb, args.apps, newAppRequestId(), *ws);
  if (!op) return std::unexpected(op.error());
  std::optional<AppCatalog> catalog;
  // The operation has been accepted by now, so a missing catalog must not turn the reply into an
  // error; the plan is then worded without it.
  if (auto c = fetchAppCatalog(ctx, ws->region)) catalog = *c;
  McpCommandResult r;
  r.workspace = mcpLabel(*ws);
  r.state = op->status;
  r.message = plannedOperation(r.workspace, *op, catalog);
  return r;
}

}  // namespace quarro::cli
