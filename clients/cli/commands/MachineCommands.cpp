// The machine sub-commands: tables and notes over the machine calls and the price estimate.
#include "commands/MachineCommands.hpp"

#include <cstdio>
#include <ctime>

#include <fmt/format.h>

#include "api/MachineCalls.hpp"
#include "api/OrgInUse.hpp"
#include "api/WorkspaceResolution.hpp"
#include "commands/Commands.hpp"
#include "commands/RunCommand.hpp"
#include "commands/SpendCommands.hpp"
#include "commands/WorkspaceCommands.hpp"
#include "support/Output.hpp"
#include "support/TimeFormat.hpp"

namespace quarro::cli {

namespace {

// Carries out the machine commands: it lists, prices, adds, pauses, resumes and removes a
// workspace's machines and prints what came of it. machineCommand picks a handler, which settles
// its workspace through workspaceArg, makes the call and stops at the first error. The quote is
// the exception, as it is priced for the billing organization and needs no workspace. Sizes and
// storage prices come from the catalog, which several handlers fetch. Tables go to stdout, and the
// hints around them to stderr.
std::string localClock(const std::string& rfc3339) {
  auto t = parseRfc3339(rfc3339);
  // A timestamp that cannot be parsed is shown as it came, which tells the reader more than an
  // empty gap in the sentence.
  if (!t) return rfc3339;
  std::time_t secs = std::chrono::system_clock::to_time_t(*t);
  std::tm tm{};
  // Converts to the time zone of this computer, because the reader compares the result with their
  // own clock. The _r form fills our own tm instead of a shared one.
  localtime_r(&secs, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M", &tm);
  return buf;
}

Status machineListCommand(const Context& ctx, const Words& args) {
  auto choice = workspaceArg(ctx, args);
  if (!choice) return std::unexpected(choice.error());
  auto list = listMachines(ctx, choice->workspace);
  if (!list) return std::unexpected(list.error());
  if (list->machines.empty()) {
    std::fprintf(stderr,
                 "No machines attached to %s. Add one with `quarro machine add <name> --size <cell>`.\n",
                 displayName(choice->workspace).c_str());
    return {};
  }
  TabWriter table;
  table.write("NAME\tSTATUS\tSIZE\tDISK\tENV\tSSH\n");
  for (const auto& m : list->machines) {
    // A machine without ssh details and one whose hostname is still empty both show a dash.
    std::string ssh = m.ssh && !m.ssh->hostname.empty() ? m.ssh->hostname : "—";
    table.write(fmt::format("{}\t{}\t{}\t{}\t{}\t{}\n", shown(m.machine.name), shown(m.machine.status),
                            shown(m.machine.sizeId), diskColumn(m.machine.homeUsedGb), machineEnvColumn(m),
                            ssh));
  }
  if (!table.flush(stdout)) return fail("writing the table failed");
  // The count is printed only for a positive limit, so a limit of 0 never appears as "3 of 0
  // machines".
  if (list->limit > 0) {
    std::fprintf(stderr, "\n%zu of %lld machines.\n", list->machines.size(),
                 static_cast<long long>(list->limit));
  }
  // Read once, so the next tries of all waiting machines are measured from the same moment.
  auto now = std::chrono::system_clock::now();
  for (const auto& m : list->machines) {
    // Only a machine with a waitUntil gets this note. The time of the next try is optional: when
    // it is absent or cannot be parsed, nextTryIn receives an empty value.
    if (!m.waitUntil) continue;
    std::optional<SysTime> next;
    if (m.machine.nextAttemptAt) next = parseRfc3339(*m.machine.nextAttemptAt);
    const std::string& n = m.machine.name;
    std::fprintf(
        stderr,
        "\n%s is waiting for a GPU: none of its size is free right now. Quarro keeps trying\nuntil %s%s, "
        "and it bills only once it starts. `quarro machine resume %s`\ntries now; `quarro machine pause "
        "%s` stops trying.\n",
        n.c_str(), localClock(*m.waitUntil).c_str(), nextTryIn(next, now).c_str(), n.c_str(), n.c_str());
  }
  // A second pass, so the quota note comes after all the waiting notes.
  for (const auto& m : list->machines) {
    if (m.machine.status == "no_capacity" && m.machine.noCapacityReason == "quota") {
      std::fprintf(
          stderr,
          "\n%s did not start: Quarro is at its limit for machines running at once.\nNothing was started "
          "and nothing was charged. A smaller size may fit, and\npausing a machine frees room.\n",
          m.machine.name.c_str());
      // One note is enough, because the limit it explains is not particular to one machine. It
      // names the first machine in the list that was refused for this reason.
      break;
    }
  }
  return {};
}

Status machineSizesCommand(const Context& ctx, const Words& args) {
  auto choice = workspaceArg(ctx, args);
  if (!choice) return std::unexpected(choice.error());
  auto catalog = fetchCatalog(ctx, choice->workspace);
  if (!catalog) return std::unexpected(catalog.error());
  TabWriter table;
  // The heading ends in a tab to match the sixth column of the rows, which has no title and is
  // filled only for a size that is unavailable.
  table.write("SIZE\tGPU\tVRAM\tRAM\tPER HOUR\t\n");
  for (const auto& c : catalog->sizes) {
    table.write(fmt::format("{}\t{}\t{}\t{}\t{}\t{}\n", c.id, c.gpu, c.vramLabel, c.ramLabel, hourlyRate(c),
                            c.available ? "" : "no capacity just now"));
  }
  if (!table.flush(stdout)) return fail("writing the table failed");
  // The storage price comes from the catalog already fetched for the table, so the two belong to
  // the same answer.
  std::fprintf(stderr, "\nDisk: no size to choose. It grows itself, and bills %s per GB of what is on it.\n",
               moneyFine(catalog->storageCentsPerGbMonth).c_str());
  return {};
}

Status machineQuoteCommand(const Context& ctx, const Words& args) {
  std::string cell;
  std::int64_t disk = 0;
  // Taking the value with ++i keeps it from being read as the cell: in "--disk 200 48x64" the 200
  // goes to disk and 48x64 becomes the cell. Without --disk the disk stays 0.
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--disk") {
      if (i + 1 >= args.size()) return fail("--disk needs a size in GB");
      auto gb = parseDiskGb(args[++i]);
      if (!gb) return std::unexpected(gb.error());
      disk = *gb;
    } else if (cell.empty()) {
      cell = args[i];
    }
  }
  if (cell.empty()) return fail("usage: quarro machine quote <cell>; `quarro machine sizes` lists the cells");
  // The arguments are checked before this first call, so a mistyped command costs no request.
  auto org = billingOrgId(ctx);
  if (!org) return std::unexpected(org.error());
  auto estimate = fetchEstimate(ctx, cell, disk, *org);
  if (!estimate) return std::unexpected(estimate.error());
  std::printf("%s\n", renderEstimate(*estimate).c_str());
  return {};
}

Status machineAddCommand(const Context& ctx, const Words& args) {
  if (args.empty()) return fail("usage: quarro machine add <name> --size <cell> [workspace]");
  // A leading "-" means the options came before the name. Without this check "--size" itself would
  // be taken as the machine's name.
  if (args[0].starts_with("-"))
    return fail("the machine's name comes first: quarro machine add <name> --size <cell>");
  const std::string& name = args[0];
  std::string cell;
  std::int64_t disk = 0;
  Words kept;
  // Starts after the name. Each option takes the word behind it, and what remains is handed to
  // workspaceArg to name the workspace.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--disk") {
      if (i + 1 >= args.size()) return fail("--disk needs a size in GB");
      auto gb = parseDiskGb(args[++i]);
      if (!gb) return std::unexpected(gb.error());
      // The disk figure feeds only the estimate note below. attachMachine is given the name and
      // the cell, not a disk size.
      disk = *gb;
    } else if (args[i] == "--size") {
      if (i + 1 >= args.size()) return fail("--size needs a cell, e.g. --size 48x64 (quarro machine sizes)");
      cell = args[++i];
    } else {
      kept.push_back(args[i]);
    }
  }
  if (cell.empty()) return fail("--size is required; `quarro machine sizes` lists the cells");
  auto choice = workspaceArg(ctx, kept);
  if (!choice) return std::unexpected(choice.error());
  const Workstation& ws = choice->workspace;
  // The estimate is printed before the machine is attached, so the price stands on screen ahead of
  // the result. An empty note prints nothing and does not stop the command.
  if (auto note = estimateNote(ctx, cell, disk, ws); !note.empty())
    std::fprintf(stderr, "%s\n", note.c_str());
  auto machine = attachMachine(ctx, name, cell, ws);
  if (!machine) return std::unexpected(machine.error());
  // The machine is already attached, and the catalog only supplies the words to describe it. A
  // failed fetch is therefore passed over, since returning an error would read as if the add had
  // failed.
  if (auto catalog = fetchCatalog(ctx, ws)) {
    for (const auto& c : catalog->sizes) {
      // Looked up by the size the service reports for the new machine, not by the cell that was
      // typed.
      if (c.id == machine->machine.sizeId) {
        std::printf("%s is starting — %s, %s VRAM, %s RAM.\n", shown(machine->machine.name).c_str(),
                    c.gpu.c_str(), c.vramLabel.c_str(), c.ramLabel.c_str());
        break;
      }
    }
  }
  std::printf("Watch it with `quarro machine list`; it answers on SSH once it is running.\n");
  return {};
}

// Serves pause and resume alike. The action is both the word shown in the usage line and the one
// sent to machineAction.
Status machineLifecycleCommand(const Context& ctx, const std::string& action, const Words& args) {
  if (args.empty()) return fail(fmt::format("usage: quarro machine {} <name> [workspace]", action));
  auto choice = workspaceArg(ctx, Words(args.begin() + 1, args.end()));
  if (!choice) return std::unexpected(choice.error());
  if (auto r = machineAction(ctx, args[0], action, choice->workspace); !r) return r;
  if (action == "pause") {
    std::printf("%s is stopping. Its disk is kept, so what is installed on it is there tomorrow.\n",
                args[0].c_str());
  } else {
    // machineCommand passes only "pause" or "resume", so this branch stands for resume. A new
    // action would need its own sentence here.
    std::printf("%s is starting again.\n", args[0].c_str());
  }
  return {};
}

Status machineDiskCommand(const Context& ctx, const Words& args) {
  if (args.empty()) return fail("usage: quarro machine disk <name> [workspace]");
  auto choice = workspaceArg(ctx, Words(args.begin() + 1, args.end()));
  if (!choice) return std::unexpected(choice.error());
  auto m = machineNamed(ctx, args[0], choice->workspace);
  if (!m) return fail(fmt::format("no machine called {} in this workspace", quote(args[0])));
  // The catalog is required here, unlike in the add command: it goes into printDiskUsage with the
  // machine's figures, so a failed fetch ends the command.
  auto catalog = fetchCatalog(ctx, choice->workspace);
  if (!catalog) return std::unexpected(catalog.error());
  printDiskUsage(m->machine.name, m->machine.homeUsedGb, m->machine.homeFilesystemGb, m->machine.storageGb,
                 m->machine.homeUsageAt, *catalog);
  return {};
}

Status machineRemoveCommand(const Context& ctx, const Words& args) {
  if (args.empty()) return fail("usage: quarro machine rm <name> [workspace]");
  auto choice = workspaceArg(ctx, Words(args.begin() + 1, args.end()));
  if (!choice) return std::unexpected(choice.error());
  // The delete is sent as soon as the workspace is settled, and the message below is printed only
  // once it has succeeded.
  if (auto r = deleteMachine(ctx, args[0], choice->workspace); !r) return r;
  std::printf(
      "%s is gone, and so is its disk — anything installed on it that was never promoted went with it.\n",
      args[0].c_str());
  return {};
}

}  // namespace

std::string machineEnvColumn(const MachineView& m) {
  // A version of 0 or less counts as nothing saved, even if envState carries text.
  if (m.machine.envVersion <= 0) return "—";
  std::string out = fmt::format("v{}", m.machine.envVersion);
  if (!m.envState.empty()) out += " (" + m.envState + ")";
  return out;
}

Status machineCommand(const Context& ctx, const Words& words) {
  if (words.empty()) return fail("usage: quarro machine <list|sizes|quote|add|disk|pause|resume|rm> …");
  const std::string& first = words[0];
  Words rest(words.begin() + 1, words.end());
  if (first == "list") return machineListCommand(ctx, rest);
  if (first == "sizes") return machineSizesCommand(ctx, rest);
  if (first == "quote") return machineQuoteCommand(ctx, rest);
  if (first == "add") return machineAddCommand(ctx, rest);
  if (first == "disk") return machineDiskCommand(ctx, rest);
  // The command word itself is passed on as the action, which is why these two share a handler.
  if (first == "pause" || first == "resume") return machineLifecycleCommand(ctx, first, rest);
  if (first == "rm") return machineRemoveCommand(ctx, rest);
  return fail("unknown machine command " + quote(first));
}

}  // namespace quarro::cli
