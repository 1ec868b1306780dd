// The write tools: dispatch by name, and the workspace, machine, job and environment actions.
#include <fmt/format.h>

#include "api/EnvCalls.hpp"
#include "api/MachineCalls.hpp"
#include "api/OrchestratorApi.hpp"
#include "commands/CreditCommands.hpp"
#include "commands/JobCommands.hpp"
#include "commands/SpendCommands.hpp"
#include "commands/WorkspaceCommands.hpp"
#include "mcp/McpApi.hpp"
#include "mcp/McpTools.hpp"
#include "mcp/WriteTools.hpp"
#include "support/Files.hpp"
#include "support/Output.hpp"
#include "support/Settings.hpp"
#include "support/Unicode.hpp"

namespace quarro::cli {

namespace {

using Action = Result<McpCommandResult> (*)(const Context&, const McpArgs&);

// Builds the browser address for paying from webSite() and the workspace id. createWorkspace and
// notUnderThePaywall both use it, so a new workspace and a refused pause or resume point the
// customer to the same page.
std::string checkoutUrl(const Workstation& ws) {
  return webSite() + "/dashboard/checkout/" + ws.id;
}

// Joins the slug to the domain with a dot and does not test for an empty slug, which would leave a
// leading dot. renameWorkspace checks the slug before calling.
std::string hostName(const Workstation& ws) {
  return ws.slug + "." + workspaceDomain();
}

std::string shortened(const std::string& command) {
  return shorten(command);
}

// Writes the names together with their verb, so the caller's sentence can go on with "still
// running". One name gives "a is"; for a, b and c the loop joins the first two as "a, b" and the
// return adds " and c are". The list must not be empty, because names.back() needs an element;
// machinesLeftRunning handles that case before calling.
std::string machineList(const std::vector<std::string>& names) {
  if (names.size() == 1) return names[0] + " is";
  std::string out;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) out += (i == 0 ? "" : ", ") + names[i];
  return out + " and " + names.back() + " are";
}

// Pausing a workspace leaves its attached machines alone, so both answers of pauseWorkspaceTool
// end with this text. It says what still bills and names the tool that stops it, or says that no
// machine is running.
std::string machinesLeftRunning(const std::vector<std::string>& names) {
  if (names.empty()) return "No machine of it is running, so it costs its disks and nothing else.\n";
  return "Its machines were not touched: " + machineList(names) +
         " still running and still billing. Stopping one is quarro_pause_machine.\n";
}

// Returns an error when the workspace is still in pending_payment and nullopt when the caller may
// go on. A value here therefore means "refuse", the reverse of the Result checks around it.
std::optional<Error> notUnderThePaywall(const Workstation& ws) {
  if (ws.status != "pending_payment") return std::nullopt;
  return Error(mcpLabel(ws) +
               " has never started: it is waiting for payment, which is finished in a browser at " +
               checkoutUrl(ws));
}

// The workspace of the arguments, with a machine named.
Result<Workstation> machineTarget(const Context& ctx, const McpArgs& args) {
  auto ws = mcpWorkspace(ctx, args.workspace);
  if (!ws) return ws;
  // A machine name that was given is not looked up here, so one the workspace lacks is left to the
  // machine call that follows. The list below is fetched just to word the refusal when no name was
  // given.
  if (!args.machine.empty()) return ws;
  auto list = listMachines(ctx, *ws);
  if (!list || list->machines.empty()) return fail(mcpLabel(*ws) + " has no machines attached");
  std::string names;
  for (const auto& m : list->machines) names += (names.empty() ? "" : ", ") + m.machine.name;
  return fail(fmt::format("name the machine: {} has {}", mcpLabel(*ws), names));
}

// Gives the price note in a form that can be appended to a message. An empty size asks for no
// estimate and adds nothing, an empty note stays empty, and any other note is made to end in
// exactly the newline it may lack, so the next sentence starts on its own line.
std::string quoteFor(const Context& ctx, const std::string& sizeId, std::int64_t diskGb,
                     const Workstation& ws) {
  if (sizeId.empty()) return "";
  std::string note = estimateNote(ctx, sizeId, diskGb, ws);
  if (!note.empty() && note.back() != '\n') note += "\n";
  return note;
}

// Resolves the organization first, with McpOrgNeed::owned, then creates the workspace in it. The
// status that comes back decides the message: pending_payment leads to the checkout page, and any
// other status is reported as starting. The same status goes into the answer's state unchanged.
Result<McpCommandResult> createWorkspace(const Context& ctx, const McpArgs& args) {
  auto org = mcpOrg(ctx, args.organization, McpOrgNeed::owned);
  if (!org) return std::unexpected(org.error());
  auto ws = createWorkstation(ctx, trimSpace(args.name), org->id);
  if (!ws) return std::unexpected(ws.error());
  std::string label = mcpLabel(*ws);
  std::string msg;
  if (ws->status == "pending_payment") {
    msg = label + " exists and is not running: nothing has started and nothing is billing yet.\n" +
          "Payment is set up in a browser, at " + checkoutUrl(*ws) +
          " — opening it is the whole of it for an account that already pays.\n";
  } else {
    msg = label + " is starting. It takes about a minute.\n";
    // The hourly rate is an extra: the workspace exists by now, so when the catalog cannot be
    // fetched the sentence is left out and the call still succeeds.
    if (auto catalog = fetchCatalog(ctx, *ws)) {
      msg += "It bills " + hourlyRate(catalog->base) +
             " an hour while it runs, and it pauses itself when nobody is using it. Machines attached to it "
             "bill "
             "separately, while they run.\n";
    }
  }
  McpCommandResult r;
  r.workspace = label;
  r.organization = org->name;
  r.state = ws->status;
  r.message = msg;
  return r;
}

// The name is trimmed and tested before the workspace is looked up, so a blank one is refused
// without any call. The label is read before the rename, because the message needs the old name
// beside the new one.
Result<McpCommandResult> renameWorkspace(const Context& ctx, const McpArgs& args) {
  std::string name = trimSpace(args.name);
  if (name.empty()) return fail("say what to call it");
  auto ws = mcpWorkspace(ctx, args.workspace);
  if (!ws) return std::unexpected(ws.error());
  std::string old = mcpLabel(*ws);
  if (auto r = renameWorkstation(ctx, name, *ws); !r) return std::unexpected(r.error());
  std::string msg = old + " is called " + name + " now.";
  // A workspace with no slug has no address to report, so the sentence is skipped. Otherwise the
  // slug read before the rename still serves, as the address stays the same.
  if (!ws->slug.empty()) msg += " Its address is still " + hostName(*ws) + " — a rename never moves it.";
  McpCommandResult r;
  r.workspace = name;
  r.state = ws->status;
  r.message = msg + "\n";
  return r;
}

// Works in two calls. The first, without a matching confirm, deletes nothing and returns an error
// that spells out the loss and the exact text to send back; the second carries that text and
// deletes. The workspace is resolved before the check because its label is what confirm is
// compared with.
Result<McpCommandResult> deleteWorkspace(const Context& ctx, const McpArgs& args) {
  auto ws = mcpWorkspace(ctx, args.workspace);
  if (!ws) return std::unexpected(ws.error());
  std::string label = mcpLabel(*ws);
  // Surrounding spaces in confirm are dropped and the comparison goes through equalFold, which is
  // looser than the exact match that deleteMachineTool asks for.
  if (!equalFold(trimSpace(args.confirm), label)) {
    return fail(fmt::format(
        "deleting {} ends its desktop, its disk, every machine attached to it and its shared folder, and its "
        "address never comes back. Ask the customer, then call again with confirm: {}",
        label, quote(label)));
  }
  if (auto r = deleteWorkstation(ctx, *ws); !r) return std::unexpected(r.error());
  McpCommandResult r;
  r.workspace = label;
  r.state = "deleted";
  r.message =
      label +
      " is gone: its desktop, its disk, every machine that was attached to it and its shared folder. Its "
      "address does not come back.\n";
  return r;
}

// A pause or resume of a workspace: the workspace, refused while it waits for payment, and the answer
// naming it and the state it ends in.
struct WorkspaceSwitch {
  Workstation ws;
  McpCommandResult answer;
  // Compares the status read at lookup with the state the switch aims for, which works because
  // workspaceSwitch fills answer.state before anything is changed. After the pause or resume call
  // it still tells the old status, so it has to be asked first.
  bool already() const { return ws.status == answer.state; }
};

// Shared first half of the pause and resume tools: it finds the workspace, refuses one waiting for
// payment, and prepares the answer with its target state. It changes nothing on the server; the
// caller checks already() and then makes the call itself.
Result<WorkspaceSwitch> workspaceSwitch(const Context& ctx, const McpArgs& args, std::string state) {
  auto ws = mcpWorkspace(ctx, args.workspace);
  if (!ws) return std::unexpected(ws.error());
  if (auto e = notUnderThePaywall(*ws)) return std::unexpected(*e);
  // The workspace is moved into the switch here, so the label below must be taken from s.ws and no
  // longer from ws.
  WorkspaceSwitch s{std::move(*ws), {}};
  s.answer.workspace = mcpLabel(s.ws);
  s.answer.state = std::move(state);
  return s;
}

// An already paused workspace is answered as a success without a second pause call, which makes
// repeating the tool harmless. Both paths still list the running machines, since those bill
// whether or not the workspace is paused.
Result<McpCommandResult> pauseWorkspaceTool(const Context& ctx, const McpArgs& args) {
  auto s = workspaceSwitch(ctx, args, "paused");
  if (!s) return std::unexpected(s.error());
  const Workstation& ws = s->ws;
  McpCommandResult& r = s->answer;
  // This is a reference into the answer held by s, not a copy, so it stays valid only while s
  // lives and would change with r.workspace.
  const std::string& label = r.workspace;
  if (s->already()) {
    r.message = label + " is already paused.\n" + machinesLeftRunning(runningMachineNames(ctx, ws));
    return r;
  }
  if (auto p = pauseWorkspace(ctx, ws); !p) return std::unexpected(p.error());
  r.message = label + " is paused. Its disk is kept, so what is installed on it is there tomorrow.\n" +
              machinesLeftRunning(runningMachineNames(ctx, ws));
  return r;
}

// The checks go from cheapest outcome to real work: already running ends in a success with nothing
// started, a recorded stop reason ends in an error, and just a workspace past both is woken.
Result<McpCommandResult> resumeWorkspaceTool(const Context& ctx, const McpArgs& args) {
  auto s = workspaceSwitch(ctx, args, "running");
  if (!s) return std::unexpected(s.error());
  const Workstation& ws = s->ws;
  McpCommandResult& r = s->answer;
  const std::string& label = r.workspace;
  if (s->already()) {
    r.message = label + " is already running, so nothing was started and nothing new is being charged.\n";
    return r;
  }
  // A workspace with a stop reason is not woken; the reason is turned into an error for the
  // caller. This must stay ahead of wake, or the start would be requested regardless of why the
  // workspace was stopped.
  if (!ws.stopReason.empty()) return std::unexpected(workspaceStoppedErrorFor(ctx, label, ws.stopReason, ws));
  if (auto w = wake(ctx, ws); !w) return std::unexpected(w.error());
  r.message =
      label + " is starting, and bills from the minute it runs. It takes a couple of minutes to come up.\n";
  return r;
}

// The new machine's name comes from args.name, not args.machine as in the other machine tools. The
// answer takes name, size and disk from the returned record instead of the arguments, so it
// describes what was really created, and the price note is worked out from those same values.
Result<McpCommandResult> attachMachineTool(const Context& ctx, const McpArgs& args) {
  auto ws = mcpWorkspace(ctx, args.workspace);
  if (!ws) return std::unexpected(ws.error());
  auto m = attachMachine(ctx, args.name, args.size, *ws);
  if (!m) return std::unexpected(m.error());
  McpCommandResult r;
  r.workspace = mcpLabel(*ws);
  r.machine = m->machine.name;
  r.state = "provisioning";
  r.message = fmt::format("{} is starting on {} in {}. It takes a couple of minutes to come up.\n",
                          m->machine.name, m->machine.sizeId, r.workspace) +
              quoteFor(ctx, m->machine.sizeId, m->machine.storageGb, *ws);
  return r;
}

// The answer about one machine of a workspace.
McpCommandResult machineAnswer(const Workstation& ws, const std::string& machine, std::string state) {
  McpCommandResult r;
  r.workspace = mcpLabel(ws);
  r.machine = machine;
  r.state = std::move(state);
  return r;
}

// Runs `action` ("pause", "resume") on the named machine; the workspace and the answer about the machine.
Result<std::pair<Workstation, McpCommandResult>> switchMachine(const Context& ctx, const McpArgs& args,
                                                               const std::string& action, std::string state) {
  auto ws = machineTarget(ctx, args);
  if (!ws) return std::unexpected(ws.error());
  // An error from the action returns before any answer is built, so the target state is reported
  // only after the call was accepted.
  if (auto a = machineAction(ctx, args.machine, action, *ws); !a) return std::unexpected(a.error());
  // The answer has to be built before the next line moves the workspace away, because
  // machineAnswer reads its label.
  McpCommandResult r = machineAnswer(*ws, args.machine, std::move(state));
  return std::pair{std::move(*ws), std::move(r)};
}

Result<McpCommandResult> pauseMachineTool(const Context& ctx, const McpArgs& args) {
  auto s = switchMachine(ctx, args, "pause", "paused");
  if (!s) return std::unexpected(s.error());
  McpCommandResult& r = s->second;
  r.message =
      args.machine +
      " is paused. What is installed on it is kept, and its disk still bills — deleting the machine is what "
      "ends that.\n";
  return r;
}

// The state is given as provisioning, not running, because the action has just started the
// machine. The machine is looked up afterwards for the price note; if that lookup yields nothing,
// the answer goes out without a price and is still a success.
Result<McpCommandResult> resumeMachineTool(const Context& ctx, const McpArgs& args) {
  auto s = switchMachine(ctx, args, "resume", "provisioning");
  if (!s) return std::unexpected(s.error());
  const Workstation& ws = s->first;
  McpCommandResult& r = s->second;
  r.message = args.machine + " is starting again. It takes a couple of minutes.\n";
  if (auto m = machineNamed(ctx, args.machine, ws)) {
    r.message += quoteFor(ctx, m->machine.sizeId, m->machine.homeUsedGb, ws);
  }
  return r;
}

Result<McpCommandResult> deleteMachineTool(const Context& ctx, const McpArgs& args) {
  // With a machine named, confirm must equal that name exactly once its outer spaces are trimmed:
  // for "gpu-1", " gpu-1 " passes and "GPU-1" does not. An empty machine name skips this test and
  // reaches machineTarget, which refuses it with the list of names to choose from.
  if (!args.machine.empty() && trimSpace(args.confirm) != args.machine) {
    return fail(
        fmt::format("deleting {} ends its disk and everything on it that was never saved to the workspace's "
                    "environment. The "
                    "shared folder is untouched. Ask the customer, then call again with confirm: {}",
                    args.machine, quote(args.machine)));
  }
  auto ws = machineTarget(ctx, args);
  if (!ws) return std::unexpected(ws.error());
  if (auto d = deleteMachine(ctx, args.machine, *ws); !d) return std::unexpected(d.error());
  McpCommandResult r = machineAnswer(*ws, args.machine, "deleted");
  r.message = args.machine + " is gone, and so is its disk. Anything in the shared folder is untouched.\n";
  return r;
}

// Submits the command, with optional input and an optional job to wait for, to the named machine.
// The answer's state is the job's status, not the machine's, and its id is returned so that a
// later job can be chained to it.
Result<McpCommandResult> submitJobTool(const Context& ctx, const McpArgs& args) {
  auto ws = machineTarget(ctx, args);
  if (!ws) return std::unexpected(ws.error());
  auto job = submitJob(ctx, args.machine, args.command, args.stdinText, trimSpace(args.after), *ws);
  if (!job) return std::unexpected(job.error());
  McpCommandResult r = machineAnswer(*ws, args.machine, job->status);
  r.job = job->id;
  r.message = mcpSubmittedJob(job->id, job->status, args.machine, job->after);
  // A job is accepted even when its machine is not running, so the answer then adds that the job
  // waits and names the tool that resumes the machine. The extra lookup is best effort: if it
  // finds nothing, the note is dropped and the submitted job is still reported.
  if (auto m = machineNamed(ctx, args.machine, *ws); m && m->machine.status != "running") {
    r.message += fmt::format(
        "{} is {}, so nothing is running it yet: it waits until the machine is resumed, which is "
        "quarro_resume_machine and bills from the minute it runs.\n",
        args.machine, m->machine.status);
  }
  return r;
}

// Cancelling ends the job and leaves its machine as it was, which is why the message reminds the
// caller that the machine keeps running. The job id is echoed from the arguments.
Result<McpCommandResult> cancelJobTool(const Context& ctx, const McpArgs& args) {
  auto ws = mcpWorkspace(ctx, args.workspace);
  if (!ws) return std::unexpected(ws.error());
  if (auto c = cancelJob(ctx, args.job, *ws); !c) return std::unexpected(c.error());
  McpCommandResult r;
  r.workspace = mcpLabel(*ws);
  r.job = args.job;
  r.state = "cancelled";
  r.message = "Job " + args.job +
              " is cancelled. The machine it was on is still running — pause it if nothing else needs it.\n";
  return r;
}

// Reports the version number that the server assigned. The snapshot is still being taken when this
// returns, so the wording speaks of machines attached after it finishes; state is left empty and
// so does not appear in the record.
Result<McpCommandResult> promoteEnvironment(const Context& ctx, const McpArgs& args) {
  auto ws = mcpWorkspace(ctx, args.workspace);
  if (!ws) return std::unexpected(ws.error());
  auto v = promoteEnv(ctx, args.description, *ws);
  if (!v) return std::unexpected(v.error());
  McpCommandResult r;
  r.workspace = mcpLabel(*ws);
  r.message = fmt::format(
      "Saving what is installed on {} as environment v{}. Machines attached after the snapshot finishes "
      "start from "
      "it; ones already running keep the version they started with.\n",
      r.workspace, v->version);
  if (!v->description.empty()) r.message += "It is saved with the description: " + v->description + "\n";
  return r;
}

Result<McpCommandResult> describeEnvironment(const Context& ctx, const McpArgs& args) {
  // Version numbers start at 1, so a zero or negative number is refused before the workspace is
  // looked up.
  if (args.version < 1) return fail("say which environment version to describe, by its number");
  auto ws = mcpWorkspace(ctx, args.workspace);
  if (!ws) return std::unexpected(ws.error());
  auto v = describeEnv(ctx, args.version, args.description, *ws);
  if (!v) return std::unexpected(v.error());
  McpCommandResult r;
  r.workspace = mcpLabel(*ws);
  // The wording follows the description that came back, not the one sent, so an emptied
  // description is reported as having none.
  r.message = v->description.empty()
                  ? fmt::format("Environment v{} of {} has no description now.\n", v->version, r.workspace)
                  : fmt::format("Environment v{} of {} is described as: {}\n", v->version, r.workspace,
                                v->description);
  return r;
}

// Maps each tool name to the function that carries it out. The table is built once, on the first
// call, and later calls share it by reference. A new write tool needs a row here, or
// dispatchMcpWrite answers that it does not exist.
const std::vector<std::pair<std::string, Action>>& actions() {
  static const std::vector<std::pair<std::string, Action>> table = {
      {"quarro_create_workspace", createWorkspace},
      {"quarro_rename_workspace", renameWorkspace},
      {"quarro_delete_workspace", deleteWorkspace},
      {"quarro_pause_workspace", pauseWorkspaceTool},
      {"quarro_resume_workspace", resumeWorkspaceTool},
      {"quarro_attach_machine", attachMachineTool},
      {"quarro_pause_machine", pauseMachineTool},
      {"quarro_resume_machine", resumeMachineTool},
      {"quarro_delete_machine", deleteMachineTool},
      {"quarro_submit_job", submitJobTool},
      {"quarro_cancel_job", cancelJobTool},
      {"quarro_promote_environment", promoteEnvironment},
      {"quarro_describe_environment", describeEnvironment},
      {"quarro_install_applications", mcpInstallApplications},
      {"quarro_set_budget", mcpSetBudget},
      {"quarro_invite", mcpInvite},
      {"quarro_remove_person", mcpRemovePerson},
      {"quarro_set_role", mcpSetRole},
      {"quarro_set_workspace_access", mcpSetWorkspaceAccess},
      {"quarro_transfer_ownership", mcpTransferOwnership},
  };
  return table;
}

}  // namespace

OJson McpCommandResult::toJson() const {
  OJson o;
  o["action"] = action;
  // The table points at this object's own strings, so nothing is copied until a value is written.
  // The order of its rows is the order of the keys in the record, between action and message,
  // which are written even when empty.
  const std::pair<const char*, const std::string*> optional[] = {
      {"workspace", &workspace},       {"machine", &machine}, {"job", &job},
      {"organization", &organization}, {"person", &person},   {"state", &state}};
  for (const auto& [key, value] : optional) {
    if (!value->empty()) o[key] = *value;
  }
  o["message"] = message;
  return o;
}

std::string mcpSubmittedJob(const std::string& id, const std::string& status, const std::string& machine,
                            const std::string& after) {
  std::string out = fmt::format("Job {} is {} on {}.", id, status, machine);
  if (!after.empty()) {
    out += fmt::format(" It starts only once job {} succeeds, and ends without running if that one does not.",
                       after);
  }
  out +=
      " It runs whether or not this conversation does, and nothing brings this conversation back when it "
      "ends, so "
      "do not promise to check on it later. ";
  out += fmt::format(
      "If the next step depends on its result, submit that step now with after: {}, or wait for it here with "
      "quarro_wait. The customer is emailed when it ends, as their notification setting allows; "
      "quarro_job_log says "
      "what it has printed.\n",
      id);
  return out;
}

// Looks for an exact match of the full tool name, prefix included, and hands the arguments on
// untouched. An unknown name is an error, not an empty answer.
Result<McpCommandResult> dispatchMcpWrite(const Context& ctx, const std::string& name, const McpArgs& args) {
  for (const auto& [tool, action] : actions()) {
    if (tool == name) return action(ctx, args);
  }
  return fail("no such tool: " + name);
}

Result<McpAnswer> runMcpWriteTool(const Context& ctx, const std::string& name, const McpArgs& args) {
  auto result = dispatchMcpWrite(ctx, name, args);
  if (!result) return std::unexpected(result.error());
  // The actions leave this field unset, so it is filled here for all of them alike. The seven
  // characters of "quarro_" are cut off: quarro_pause_machine becomes pause_machine, and a name
  // without the prefix is kept whole.
  result->action = name.size() > 6 && name.starts_with("quarro_") ? name.substr(7) : name;
  return McpAnswer{result->message, result->toJson()};
}

// Walks the jobs twice, once for the structured record and once for the prose, keeping the order
// in which they were listed. The record carries the full command, while the prose shortens it to
// keep one line per job.
Result<McpAnswer> mcpJobs(const Context& ctx, const McpArgs& args) {
  auto ws = mcpWorkspace(ctx, args.workspace);
  if (!ws) return std::unexpected(ws.error());
  auto jobs = listJobs(ctx, *ws);
  if (!jobs) return std::unexpected(jobs.error());
  std::string label = mcpLabel(*ws);
  // Starting from an explicit array makes a workspace without jobs come out as an empty list
  // instead of null.
  OJson list = OJson::array();
  for (const auto& j : *jobs) {
    OJson o;
    o["id"] = j.id;
    o["command"] = j.command;
    if (!j.machineName.empty()) o["machine"] = j.machineName;
    o["status"] = j.status;
    // The exit code is optional, so it is tested for presence and not for value: a job that ended
    // with 0 still gets its exit_code.
    if (j.exitCode) o["exit_code"] = *j.exitCode;
    if (j.runningSeconds != 0) o["running_seconds"] = j.runningSeconds;
    if (!j.after.empty()) o["after"] = j.after;
    list.push_back(o);
  }
  OJson out;
  out["workspace"] = label;
  out["jobs"] = list;
  if (jobs->empty()) return McpAnswer{label + " has no jobs.", out};
  std::string prose = fmt::format("{} has {} job(s):\n", label, jobs->size());
  for (const auto& j : *jobs) {
    prose += fmt::format("  {} — {} on {}, {}", j.id, shortened(j.command), j.machineName, j.status);
    if (j.exitCode) prose += fmt::format(" (exit {})", *j.exitCode);
    // Adding 30 before the division rounds seconds to the nearest minute: 89 gives 119 / 60 = 1,
    // and 90 gives 120 / 60 = 2.
    if (j.runningSeconds > 0) prose += ", " + roughDuration((j.runningSeconds + 30) / 60);
    // The prose names the earlier job only while this one is queued, when the dependency still
    // explains the wait. The record above keeps it for any status.
    if (j.status == "queued" && !j.after.empty()) prose += ", after " + j.after;
    prose += "\n";
  }
  return McpAnswer{prose, out};
}

}  // namespace quarro::cli
