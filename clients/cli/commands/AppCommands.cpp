// `quarro apps`: lists, installs, updates and removes catalogue applications and follows the operation.
#include "commands/AppCommands.hpp"

#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include <fmt/format.h>
#include "quarro/platform/net/Http.hpp"

#include "api/OrchestratorApi.hpp"
#include "api/WorkspaceResolution.hpp"
#include "commands/Commands.hpp"
#include "commands/RunCommand.hpp"
#include "support/Output.hpp"
#include "support/TimeFormat.hpp"

namespace quarro::cli {

namespace {

// Carries out `quarro apps`: appsCommand picks a subcommand, appsFlags splits its words, and the
// workspace is resolved before any call about its applications. Results go to stdout, while notes
// and progress go to stderr, so piped output holds just the table, catalog or log. Install, update
// and remove share one path: start the operation, poll it while Progress remembers what was told,
// then turn its end state into the command's Status. Errors travel up as Status values, except
// that a failed catalog fetch merely costs display names in the commands that use it for wording.
std::string wsName(const Workstation& ws) {
  return ws.name.empty() ? ws.id : ws.name;
}

void line(std::FILE* f, const std::string& text) {
  std::fprintf(f, "%s\n", text.c_str());
}

// Gives one name per id, in the same order and with duplicates kept, so reportAppOutcome can use
// the size to choose between "is" and "are".
std::vector<std::string> namesOf(const std::vector<std::string>& ids,
                                 const std::optional<AppCatalog>& catalog) {
  std::vector<std::string> names;
  for (const auto& id : ids) names.push_back(appName(catalog, id));
  return names;
}

// Goes through ICU because category names are UTF-8: bytewise toupper would miss letters outside
// ASCII, and some results are longer than their source, such as ß becoming SS.
std::string upperCase(const std::string& text) {
  std::string out;
  icu::UnicodeString::fromUTF8(text).toUpper().toUTF8String(out);
  return out;
}

// For the subcommands that take nothing but a workspace. It may be given as a word or with
// --workspace but not both, and two words are refused with the usage text, since choosing one
// silently could act on the wrong workspace.
Result<Workstation> appsWorkspaceOnly(const Context& ctx, const std::vector<std::string>& args) {
  auto flags = appsFlags(args);
  if (!flags) return std::unexpected(flags.error());
  if (flags->positional.size() > 1 || (!flags->workspace.empty() && !flags->positional.empty())) {
    return fail(appsUsage());
  }
  return appsWorkspace(ctx, flags->positional.empty() ? flags->workspace : flags->positional[0]);
}

// What one follow has already said, so each step is told once.
struct Progress {
  // Ids whose closing line (done, failed or skipped) is printed; later polls pass over them.
  std::set<std::string> finished;
  // Ids whose opening "…" line is printed. An id can be here and not in finished while it is being
  // worked on.
  std::set<std::string> announced;
  bool waitingShown = false;
};

// Prints what changed since the last call, by comparing op with p. With plan {a, b}, a poll with
// current a opens a; the next, with a result of 0 for a and current b, closes a and opens b. A
// poll that brings nothing new prints nothing.
void reportProgress(std::FILE* m, Progress& p, const AppOperation& op,
                    const std::optional<AppCatalog>& catalog, const Workstation& ws) {
  auto words = appVerbWords(op.verb);
  if (op.status == "queued" && !p.waitingShown) {
    std::fprintf(m, "Waiting for %s to pick it up…\n", shown(wsName(ws)).c_str());
    p.waitingShown = true;
  }
  for (const auto& id : op.plan) {
    if (p.finished.contains(id)) continue;
    std::string name = shown(appName(catalog, id));
    // The result is looked at before current, because an application can start and end between two
    // polls. Its opening line is then printed late, so the closing line never stands alone.
    if (auto result = op.result(id)) {
      if (!p.announced.contains(id)) {
        std::fprintf(m, "%s %s…\n", words.gerund, name.c_str());
        p.announced.insert(id);
      }
      p.finished.insert(id);
      if (*result == 0) {
        std::fprintf(m, "%s %s.\n", name.c_str(), words.participle);
      } else {
        std::fprintf(m, "%s failed (exit %lld).\n", name.c_str(), static_cast<long long>(*result));
      }
    } else if (id == op.current && !p.announced.contains(id)) {
      std::fprintf(m, "%s %s…\n", words.gerund, name.c_str());
      p.announced.insert(id);
    } else if (std::find(op.skipped.begin(), op.skipped.end(), id) != op.skipped.end()) {
      p.finished.insert(id);
      std::fprintf(m, "%s skipped.\n", name.c_str());
    }
  }
}

// Needs the workspace and its view to succeed, but not the catalog, which is fetched last for the
// workspace's region.
Status appsListCommand(const Context& ctx, const Words& args) {
  auto ws = appsWorkspaceOnly(ctx, args);
  if (!ws) return std::unexpected(ws.error());
  auto view = listApplications(ctx, *ws);
  if (!view) return std::unexpected(view.error());
  std::optional<AppCatalog> catalog;
  // On failure catalog stays empty and the table is still printed.
  if (auto c = fetchAppCatalog(ctx, ws->region)) catalog = *c;
  printApplications(stdout, stderr, wsName(*ws), *view, catalog);
  return {};
}

// Works without a workspace: one is resolved only when named, and then just for its region. Unlike
// the other subcommands it does not fall back to the only workspace, so the catalog can be read by
// someone who has none.
Status appsCatalogCommand(const Context& ctx, const Words& args) {
  auto flags = appsFlags(args);
  if (!flags) return std::unexpected(flags.error());
  // When both are given, the bare word wins over --workspace.
  std::string named = flags->positional.empty() ? flags->workspace : flags->positional[0];
  std::string region;
  if (!named.empty()) {
    auto ws = resolve(ctx, named);
    if (!ws) return std::unexpected(ws.error());
    region = ws->region;
  }
  auto catalog = fetchAppCatalog(ctx, region);
  if (!catalog) return std::unexpected(catalog.error());
  // Each category aligns on its own: a line without tabs ends a block of aligned rows.
  std::string text;
  bool first = true;
  for (const auto& category : catalog->categories) {
    if (!first) text += "\n";
    first = false;
    text += upperCase(category.name) + "\n";
    TabWriter rows;
    for (const auto& app : catalog->apps) {
      // Scans all applications once per category, which keeps the catalog's own order within each
      // block and needs no grouping beforehand.
      if (app.category != category.id) continue;
      rows.write(fmt::format("  {}\t{}\t{}\t{}\n", shown(app.id), shown(app.name),
                             shown(app.download.empty() ? "-" : "~" + app.download), shown(app.summary)));
    }
    text += rows.render();
  }
  // fputs may do no more than fill the buffer, so an error such as a full disk can first show at
  // fflush; both are checked so a cut-off catalog is not reported as success.
  if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0)
    return fail("writing the catalog failed");
  std::fputs(
      "\nThey install on the workspace: `quarro apps install <id>…`. What an application needs is installed "
      "first, without being named.\n",
      stderr);
  return {};
}

// Shared by install, update and remove. Bare words are application ids here, so the workspace can
// be named only with --workspace.
Status appsOperationCommand(const Context& ctx, const std::string& verb, const Words& args) {
  auto flags = appsFlags(args);
  if (!flags) return std::unexpected(flags.error());
  // Checked before the workspace is resolved, so a command without ids fails without asking the
  // orchestrator anything.
  if (flags->positional.empty()) {
    return fail(fmt::format(
        "name what to {}, by the ids `quarro apps catalog` lists — for example: quarro apps {} comfyui", verb,
        verb));
  }
  auto ws = appsWorkspace(ctx, flags->workspace);
  if (!ws) return std::unexpected(ws.error());
  std::optional<AppCatalog> catalog;
  // The catalog only supplies names for the messages; the operation starts with or without it.
  if (auto c = fetchAppCatalog(ctx, ws->region)) catalog = *c;
  auto op = startAppOperation(ctx, verb, flags->positional, newAppRequestId(), *ws);
  if (!op) return std::unexpected(op.error());
  auto words = appVerbWords(op->verb);
  // Worded from the reply, not from the typed ids, so the user sees the whole plan, including
  // applications added because others need them.
  std::string text = fmt::format("{} {} {} {}", words.gerund, appPlanLine(op->plan, catalog),
                                 words.preposition, wsName(*ws));
  // Removing downloads nothing, so the size and the hint about waiting are left out for it.
  if (op->verb != "remove") text += " · about " + appDownloadSize(op->downloadBytes) + " to download";
  std::fprintf(stderr, "%s.\n", text.c_str());
  if (op->verb != "remove")
    std::fputs("It takes a few minutes. Ctrl-C stops following, not the install.\n", stderr);
  // The command's exit status is that of the follow: a failed or cancelled operation makes the
  // command fail, while interrupting the follow does not.
  return followAppOperation(ctx, stderr, *op, catalog, *ws);
}

// Takes no operation id: it reads the workspace's view to find the current operation and cancels
// that one.
Status appsCancelCommand(const Context& ctx, const Words& args) {
  auto ws = appsWorkspaceOnly(ctx, args);
  if (!ws) return std::unexpected(ws.error());
  auto view = listApplications(ctx, *ws);
  if (!view) return std::unexpected(view.error());
  // An operation that has already ended is treated like none at all, and having nothing to stop
  // counts as success.
  if (!view->operation || !view->operation->active()) {
    std::fprintf(stderr, "Nothing is installing on %s.\n", shown(wsName(*ws)).c_str());
    return {};
  }
  auto op = cancelAppOperation(ctx, view->operation->id, *ws);
  if (!op) return std::unexpected(op.error());
  auto words = appVerbWords(op->verb);
  // The reply tells which case applies. Still active means the workspace has the work in hand and
  // must stop it itself, so this is only a request; otherwise it ended while waiting and nothing
  // was changed.
  if (op->active()) {
    std::fprintf(stderr,
                 "Asked %s to stop the %s. It ends when the workspace reports it has stopped; `quarro apps` "
                 "shows when.\n",
                 wsName(*ws).c_str(), words.noun);
  } else {
    std::fprintf(stderr, "Cancelled. The %s had not started, so nothing changed on %s.\n", words.noun,
                 wsName(*ws).c_str());
  }
  return {};
}

// Succeeds whenever the log could be fetched, even if the operation it describes failed. The
// heading goes to stderr and the output itself to stdout, so it can be redirected alone.
Status appsLogCommand(const Context& ctx, const Words& args) {
  auto ws = appsWorkspaceOnly(ctx, args);
  if (!ws) return std::unexpected(ws.error());
  auto view = listApplications(ctx, *ws);
  if (!view) return std::unexpected(view.error());
  if (!view->operation) {
    std::fprintf(stderr, "Nothing has been installed on %s from here yet.\n", shown(wsName(*ws)).c_str());
    return {};
  }
  // The view serves to find the id; the status and log printed below come from this newer answer.
  auto op = getAppOperation(ctx, view->operation->id, *ws);
  if (!op) return std::unexpected(op.error());
  std::optional<AppCatalog> catalog;
  if (auto c = fetchAppCatalog(ctx, ws->region)) catalog = *c;
  std::fprintf(stderr, "The %s of %s, started %s: %s.\n", appVerbWords(op->verb).noun,
               appPlanLine(op->plan, catalog).c_str(), localMinute(op->createdAt).c_str(),
               op->status.c_str());
  if (op->logTail.empty()) {
    std::fputs("The workspace has sent no output for it yet.\n", stderr);
    return {};
  }
  if (op->logTruncated) std::fputs("Only the end of the output is kept; this is it.\n", stderr);
  std::fputs(op->logTail.c_str(), stdout);
  // back() needs a non-empty string, which the return above ensures. The added newline keeps the
  // shell prompt off the last line of output.
  if (op->logTail.back() != '\n') std::fputs("\n", stdout);
  return {};
}

}  // namespace

// Also used as the error text for bad arguments, so it is returned without a final newline and the
// caller adds one.
std::string appsUsage() {
  struct Form {
    const char* form;
    const char* what;
  };
  static constexpr Form forms[] = {
      {"quarro apps [workspace]", "what is installed on the workspace"},
      {"quarro apps catalog", "what there is to install, by id"},
      {"quarro apps install <id>... [--workspace ws]", ""},
      {"quarro apps update <id>... [--workspace ws]", ""},
      {"quarro apps remove <id>... [--workspace ws]", ""},
      {"quarro apps cancel [workspace]", "stop the install that is running"},
      {"quarro apps log [workspace]", "the end of the latest install's output"},
  };
  std::string out = "usage: quarro apps <list|catalog|install|update|remove|cancel|log> …";
  for (const auto& f : forms) {
    out += "\n  ";
    // Forms with a description are padded to 44 columns so the descriptions line up; `quarro apps
    // [workspace]` has 23 characters and gets 21 spaces. An empty description leaves the form
    // bare, without trailing blanks.
    out += *f.what ? fmt::format("{:<44}{}", f.form, f.what) : f.form;
  }
  return out;
}

// Flags and bare words may be mixed in any order, and a repeated --workspace keeps the last value.
// Whether the count of bare words fits is left to each subcommand.
Result<AppsFlags> appsFlags(const std::vector<std::string>& args) {
  AppsFlags out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--workspace" || a == "-w") {
      if (i + 1 >= args.size()) return fail("--workspace needs the workspace's name");
      // The increment consumes the value, so it is not read again as a bare word; a value that
      // begins with a dash is accepted as it is.
      out.workspace = args[++i];
    } else if (a.starts_with("--workspace=")) {
      // 12 is the length of `--workspace=`. With nothing after it the workspace stays empty, which
      // callers treat as not given.
      out.workspace = a.substr(12);
    } else if (a.starts_with("-")) {
      return fail(fmt::format("unknown flag {}\n{}", quote(a), appsUsage()));
    } else {
      out.positional.push_back(a);
    }
  }
  return out;
}

// Without text, workspaceArg gets no words and has to settle on a workspace by itself; its error
// is passed on when it cannot.
Result<Workstation> appsWorkspace(const Context& ctx, const std::string& text) {
  if (!text.empty()) return resolve(ctx, text);
  auto choice = workspaceArg(ctx, {});
  if (!choice) return std::unexpected(choice.error());
  return choice->workspace;
}

void printApplications(std::FILE* out, std::FILE* m, const std::string& workspace,
                       const ApplicationsView& view, const std::optional<AppCatalog>& catalog) {
  // With an operation on record this message is held back even if there are no rows, because the
  // section about the operation explains the state better.
  if (view.rows.empty() && !view.operation) {
    std::fprintf(
        m,
        "Nothing from the catalog is installed on %s yet. `quarro apps catalog` lists what there is; "
        "`quarro apps install comfyui` installs one.\n",
        workspace.c_str());
  }
  bool unknown = false;
  if (!view.rows.empty()) {
    TabWriter table;
    table.write("NAME\tSTATE\tVERSION\n");
    for (const auto& row : view.rows) {
      std::string version = row.installed;
      // Both versions appear only when they differ: installed 1.2 with latest 1.3 gives "1.2 →
      // 1.3", while equal versions or an empty latest leave the installed one alone.
      if (row.state == "update" && !row.latest.empty() && row.latest != row.installed) {
        version = row.installed + " → " + row.latest;
      }
      if (version.empty()) version = "-";
      table.write(
          fmt::format("{}\t{}\t{}\n", shown(row.name), shown(appStateLabel(row, catalog)), shown(version)));
      // Collected across the rows so the explanation is printed once, after the table, however
      // many rows are unknown.
      unknown = unknown || row.state == "unknown";
    }
    table.flush(out);
  }
  if (unknown) {
    line(m,
         "\nUnknown: the workspace did not answer, so this is not known yet. It is not the same as not "
         "installed.");
  }
  if (view.probeFailed)
    line(m, "\nThe workspace could not list its applications the last time it was asked.");
  // A succeeded operation adds no line here, since the rows already show its effect; the other
  // known end states and both active ones do.
  if (view.operation) {
    const auto& op = *view.operation;
    auto words = appVerbWords(op.verb);
    std::string plan = appPlanLine(op.plan, catalog);
    if (op.status == "failed") {
      std::fprintf(m, "\nThe last %s of %s failed. `quarro apps log` has its output.\n", words.noun,
                   plan.c_str());
    } else if (op.status == "queued") {
      std::fprintf(m, "\n%s %s waits for the workspace to pick it up. `quarro apps cancel` stops it.\n",
                   words.gerund, plan.c_str());
    } else if (op.status == "running") {
      std::string text = fmt::format("\n{} {}", words.gerund, plan);
      if (!op.current.empty()) text += ", now on " + appName(catalog, op.current);
      std::fprintf(m, "%s. `quarro apps cancel` stops it.\n", text.c_str());
      if (op.cancelRequested)
        line(m, "Stopping it has been asked for; the workspace ends it at its next report.");
    } else if (op.status == "cancelled") {
      std::fprintf(m, "\nThe last %s of %s was cancelled.\n", words.noun, plan.c_str());
    }
  }
  // Two cases: with a saved version 3, one unsaved application reads "is not in v3" and several
  // read "are not in v3"; with no saved version there is no number to compare against, so the
  // names are dropped.
  if (!view.unsaved.empty()) {
    bool one = view.unsaved.size() == 1;
    if (view.currentVersion > 0) {
      std::fprintf(
          m,
          "\n%s %s not in v%lld. Save the workspace so the next machine you start has %s: `quarro env "
          "promote`.\n",
          joinAppNames(namesOf(view.unsaved, catalog)).c_str(), one ? "is" : "are",
          static_cast<long long>(view.currentVersion), one ? "it" : "them");
    } else {
      line(m,
           "\nNothing is saved yet. A machine starts from a snapshot, so save the workspace before you start "
           "one: "
           "`quarro env promote`.");
    }
  }
  if (!view.capable) {
    line(m,
         "\nThis workspace cannot take an install right now: it is not running, or its system image predates "
         "installing from here and gets the new one when it restarts.");
  }
}

// Polls until the operation ends, then returns its outcome. An operation that is already over on
// entry skips the loop but still gets its steps and outcome printed.
Status followAppOperation(const Context& ctx, std::FILE* m, const AppOperation& start,
                          const std::optional<AppCatalog>& catalog, const Workstation& ws) {
  Progress progress;
  AppOperation op = start;
  reportProgress(m, progress, op, catalog, ws);
  while (op.active()) {
    // The wait comes before the poll because the state in hand was just reported. A wait that is
    // cut short ends only the following, not the operation, so this returns success.
    if (auto slept = ctx.sleepFor(std::chrono::seconds(3)); !slept) {
      std::fprintf(
          m,
          "\nStopped following. The %s carries on on %s: `quarro apps` shows where it is, `quarro apps "
          "cancel` stops it.\n",
          appVerbWords(op.verb).noun, wsName(ws).c_str());
      return {};
    }
    auto next = getAppOperation(ctx, op.id, ws);
    if (!next) {
      // A request that failed because the user interrupted is not shown as an error; going round
      // again leaves the farewell to the wait above.
      if (ctx.cancelled()) continue;
      // Signed out or the operation is gone: polling again cannot change that.
      if (refusalIsFinal(next.error())) return std::unexpected(next.error());
      std::fprintf(m, "quarro: %s\n", next.error().text().c_str());
      // Other failures may pass, so the old op is kept. It is still active, and the next round
      // waits before trying again.
      continue;
    }
    op = *next;
    reportProgress(m, progress, op, catalog, ws);
  }
  return reportAppOutcome(m, op, catalog, ws);
}

// Expects an operation that is no longer active. Only "succeeded" returns success; "cancelled" and
// everything else, an unfamiliar status included, become errors and so decide the exit status.
Status reportAppOutcome(std::FILE* m, const AppOperation& op, const std::optional<AppCatalog>& catalog,
                        const Workstation& ws) {
  auto words = appVerbWords(op.verb);
  if (op.status == "cancelled") return fail(fmt::format("the {} was cancelled", words.noun));
  if (op.status == "succeeded") {
    // Names the whole plan, so applications that came along as requirements are listed as well.
    auto names = namesOf(op.plan, catalog);
    bool one = names.size() == 1;
    if (op.verb == "remove") {
      std::fprintf(m, "Done. %s %s removed from %s.\n", joinAppNames(names).c_str(), one ? "is" : "are",
                   wsName(ws).c_str());
    } else {
      std::fprintf(
          m,
          "Done. %s %s %s on %s. A machine starts from a snapshot, so save the workspace to give the next "
          "one %s: `quarro env promote`.\n",
          joinAppNames(names).c_str(), one ? "is" : "are", words.participle, wsName(ws).c_str(),
          one ? "it" : "them");
    }
    return {};
  }
  // Works on a copy whose trailing line ends are cut, so "error\n\n" prints as "error" and output
  // made of nothing but newlines gets no heading.
  std::string tail = op.logTail;
  while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r')) tail.pop_back();
  if (!tail.empty()) std::fprintf(m, "\nThe end of its output:\n%s\n", tail.c_str());
  // An operation can fail without an exit code, so the number is mentioned only when there is one;
  // an explicit 0 would still be printed.
  if (op.exitCode) {
    return fail(fmt::format("the {} failed (exit {}). `quarro apps log` prints the output again", words.noun,
                            *op.exitCode));
  }
  return fail(fmt::format("the {} failed. `quarro apps log` prints the output again", words.noun));
}

// The first word is matched against the subcommands before it can be a workspace name. A workspace
// called "log" is therefore reached with `quarro apps list log` or --workspace.
Status appsCommand(const Context& ctx, const Words& words) {
  if (words.empty()) return appsListCommand(ctx, {});
  const std::string& first = words[0];
  Words rest(words.begin() + 1, words.end());
  if (first == "list") return appsListCommand(ctx, rest);
  if (first == "catalog") return appsCatalogCommand(ctx, rest);
  if (first == "install" || first == "update" || first == "remove")
    return appsOperationCommand(ctx, first, rest);
  if (first == "cancel") return appsCancelCommand(ctx, rest);
  if (first == "log" || first == "logs") return appsLogCommand(ctx, rest);
  if (first == "-h" || first == "help" || first == "--help") {
    std::fprintf(stderr, "%s\n", appsUsage().c_str());
    return {};
  }
  // Anything else is the short form of list, so all words are passed on, the first included:
  // `quarro apps demo` lists demo, and a leading --workspace works too.
  return appsListCommand(ctx, words);
}

}  // namespace quarro::cli
