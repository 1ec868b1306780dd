// Matching a typed word to a workspace by id, slug, host name or display name.
#include "api/WorkspaceResolution.hpp"

#include <fmt/format.h>

#include "api/OrchestratorApi.hpp"
#include "api/OrgInUse.hpp"
#include "support/Files.hpp"
#include "support/Output.hpp"
#include "support/Settings.hpp"
#include "support/Unicode.hpp"

namespace quarro::cli {

// Turns the word a user types into one workspace, or into an error that says how to be clearer.
// resolve fetches the workspaces, narrows them with scopeWorkspaces, and tries ids and slugs
// before display names, so a name cannot hide an id or slug within the same scope. workspaceArg
// resolves a leading argument this way, or without one accepts the only workspace in scope.
std::string displayName(const Workstation& ws) {
  return ws.name.empty() ? ws.id : ws.name;
}

std::optional<Workstation> matchWorkspace(const std::vector<Workstation>& list, const std::string& text) {
  std::string key = toLower(trimSpace(text));
  // Only the part before the first dot is compared with slugs, which lets a host name match:
  // "Box1.lan" becomes "box1".
  if (auto dot = key.find('.'); dot != std::string::npos) key.resize(dot);
  for (const auto& w : list) {
    // Text such as ".lan" or blanks leaves an empty key, which would match the first workspace
    // without a slug if empty slugs were not ruled out.
    if (w.id == text || (!w.slug.empty() && w.slug == key)) return w;
  }
  return std::nullopt;
}

// Returns all matches, since display names may repeat; the caller decides what more than one
// means.
std::vector<Workstation> namedWorkspaces(const std::vector<Workstation>& list, const std::string& text) {
  std::string t = trimSpace(text);
  std::vector<Workstation> out;
  for (const auto& w : list) {
    if (equalFold(w.name, t)) out.push_back(w);
  }
  return out;
}

Result<Workstation> resolve(const Context& ctx, const std::string& text) {
  auto all = listWorkstations(ctx);
  if (!all) return std::unexpected(all.error());
  auto scope = scopeWorkspaces(*all);
  if (auto m = matchWorkspace(scope.workspaces, text)) return *m;
  auto named = namedWorkspaces(scope.workspaces, text);
  // A saved preference is only a default, so a miss there is tried again over all workspaces. An
  // explicit --org gets no such second look.
  if (named.empty() && scope.fromPreference) {
    if (auto m = matchWorkspace(*all, text)) return *m;
    named = namedWorkspaces(*all, text);
  }
  if (named.size() == 1) return named.front();
  if (named.size() > 1) {
    std::string list;
    for (const auto& w : named) {
      if (!list.empty()) list += ", ";
      list += displayName(w);
      if (w.org && !w.org->name.empty()) list += " in " + w.org->name;
    }
    return fail(fmt::format(
        "{} names a workspace in more than one organization ({}) — add --org <organization>, or use its id",
        quote(text), list));
  }
  if (!scope.orgAsked.empty()) {
    return fail(fmt::format("no workspace called {} in {} — `quarro list` shows what you have", quote(text),
                            scope.orgAsked));
  }
  return fail(
      fmt::format("no workspace called {} — run `quarro ssh config` to refresh your ssh config, or `quarro "
                  "list` to see what "
                  "you have",
                  quote(text)));
}

Result<WorkspaceChoice> workspaceArg(const Context& ctx, const std::vector<std::string>& args) {
  // A first argument with a leading dash is an option, not a workspace, and stays in the arguments
  // handed back.
  if (!args.empty() && !args[0].starts_with("-")) {
    auto ws = resolve(ctx, args[0]);
    if (!ws) return std::unexpected(ws.error());
    // The workspace word is removed here; the path without one returns args whole.
    return WorkspaceChoice{std::vector<std::string>(args.begin() + 1, args.end()), *ws};
  }
  auto all = listWorkstations(ctx);
  if (!all) return std::unexpected(all.error());
  auto scope = scopeWorkspaces(*all);
  if (scope.workspaces.size() == 1) return WorkspaceChoice{args, scope.workspaces.front()};
  if (scope.workspaces.size() > 1) {
    // scopeName is filled by --org or by a preference that narrowed the list; otherwise there is
    // no organization to name.
    if (!scope.scopeName.empty()) {
      return fail(fmt::format("several workspaces in {} — name the one you mean", scope.scopeName));
    }
    return fail("several workspaces — name the one you mean");
  }
  if (!scope.orgAsked.empty())
    return fail(fmt::format("no workspace in {} that you can use", scope.orgAsked));
  // A preference cannot empty the scope, so without --org this point means that the account's
  // whole list is empty.
  return fail("no workspaces yet — create one at " + dashboardUrl());
}

}  // namespace quarro::cli
