// Deciding the organization in use and which workspaces a command considers.
#include "api/OrgInUse.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "api/Auth.hpp"
#include "api/OrchestratorApi.hpp"
#include "support/Files.hpp"
#include "support/Output.hpp"
#include "support/Unicode.hpp"

namespace quarro::cli {

namespace {

// Decides which organization a command works in. The --org value, kept in one process-wide string,
// comes first, then the preference saved in cli/org.json, then the default the orchestrator names.
// currentOrg checks these against a freshly fetched list, billingOrgId returns a saved id without
// fetching, and scopeWorkspaces only filters workspaces its caller already has. setOrgFlag must
// run before them, since they read the string when called, and an empty value counts as not given.
std::string& orgFlagStorage() {
  static std::string value;
  return value;
}

}  // namespace

const std::string& orgFlag() {
  return orgFlagStorage();
}
void setOrgFlag(std::string value) {
  orgFlagStorage() = std::move(value);
}

Result<ExtractedOrg> extractOrgFlag(const std::vector<std::string>& args) {
  ExtractedOrg out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto& a = args[i];
    if (a == "--org") {
      // A next word that begins with a dash is taken for another option, so "--org --all" is
      // refused. An empty word is accepted and means no organization.
      if (i + 1 >= args.size() || (!args[i + 1].empty() && args[i + 1][0] == '-')) {
        return fail("--org needs an organization's name or id (`quarro org` lists them)");
      }
      // Stepping i over the value keeps it out of the remaining arguments.
      out.value = args[++i];
    } else if (a.starts_with("--org=")) {
      // Six is the length of "--org=", so "--org=acme" gives "acme". When the option is repeated,
      // the last value wins.
      out.value = a.substr(6);
    } else {
      out.args.push_back(a);
    }
  }
  out.value = trimSpace(out.value);
  return out;
}

Result<std::string> orgPreferencePath() {
  auto dir = quarroDir();
  if (!dir) return dir;
  return *dir + "/cli/org.json";
}

// A missing, unreadable or malformed file counts as no preference, and so does one without an id;
// callers then go on to their next choice.
std::optional<OrgPreference> loadOrgPreference() {
  auto path = orgPreferencePath();
  if (!path) return std::nullopt;
  constexpr std::size_t preferenceLimit = 16 * 1024;  // an id and a name
  auto text = readFile(*path, preferenceLimit);
  if (!text) return std::nullopt;
  // With exceptions turned off, malformed text comes back as a discarded value instead of
  // throwing.
  auto j = nlohmann::json::parse(*text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  OrgPreference p{jsonString(j, "id"), jsonString(j, "name")};
  if (p.id.empty()) return std::nullopt;
  return p;
}

Status saveOrgPreference(const std::string& id, const std::string& name) {
  auto path = orgPreferencePath();
  if (!path) return std::unexpected(path.error());
  if (auto r = makeDirs(dirName(*path)); !r) return r;
  nlohmann::ordered_json j;
  j["id"] = id;
  j["name"] = name;
  // Mode 0600 lets only the file's owner read and write it.
  return replaceFile(*path, jsonText(j), 0600);
}

Status clearOrgPreference() {
  auto path = orgPreferencePath();
  if (!path) return std::unexpected(path.error());
  // A file that is already gone counts as cleared, so clearing twice succeeds.
  if (::unlink(path->c_str()) != 0 && errno != ENOENT) {
    return fail(fmt::format("remove {}: {}", *path, errnoText(errno)));
  }
  return {};
}

// Only a signup organization that is also the saved one clears the preference. A failure to remove
// the file is ignored.
void forgetTransferredOwnOrg(const OrgView& org) {
  if (!org.signup) return;
  if (auto p = loadOrgPreference(); p && p->id == org.id) (void)clearOrgPreference();
}

OrgView orgViewFromJson(const nlohmann::json& j) {
  // The {} holds the place of owners, which the loop below fills; the other values must keep the
  // order of OrgView's fields.
  OrgView v{jsonString(j, "id"),      jsonString(j, "name"), jsonString(j, "role"), jsonBool(j, "signup"), {},
            jsonInt(j, "workspaces"), jsonInt(j, "people")};
  if (j.is_object() && j.contains("owners") && j["owners"].is_array()) {
    for (const auto& p : j["owners"]) {
      v.owners.push_back({jsonString(p, "sub"), jsonString(p, "name"), jsonString(p, "email")});
    }
  }
  return v;
}

Result<OrgList> listOrgs(const Context& ctx) {
  nlohmann::json out;
  if (auto r = callBody(ctx, "GET", apiBase(), "/v1/orgs", nullptr, &out); !r) return fail(r.error());
  OrgList list;
  list.defaultOrgId = jsonString(out, "default_org_id");
  if (out.is_object() && out.contains("orgs") && out["orgs"].is_array()) {
    for (const auto& o : out["orgs"]) list.orgs.push_back(orgViewFromJson(o));
  }
  return list;
}

// The returned pointer points into list, so list must outlive it and stay unchanged. Ids are tried
// first and must match exactly, so an organization whose name equals another's id cannot hide that
// other one.
Result<const OrgView*> pickOrg(const OrgList& list, const std::string& text) {
  std::string t = trimSpace(text);
  for (const auto& o : list.orgs) {
    if (o.id == t) return &o;
  }
  std::vector<const OrgView*> named;
  for (const auto& o : list.orgs) {
    if (equalFold(o.name, t)) named.push_back(&o);
  }
  if (named.size() == 1) return named[0];
  // Names are compared without regard to case, so "Acme" and "ACME" both answer to "acme"; the
  // error then lists both ids.
  if (named.size() > 1) {
    std::string ids;
    for (auto* o : named) ids += (ids.empty() ? "" : ", ") + o->id;
    return fail(fmt::format("more than one organization is called {} ({}) — use its id", quote(t), ids));
  }
  return fail(fmt::format("you are in no organization called {} — `quarro org` lists yours", quote(t)));
}

Result<CurrentOrg> currentOrg(const Context& ctx) {
  auto list = listOrgs(ctx);
  if (!list) return std::unexpected(list.error());
  if (!orgFlag().empty()) {
    auto picked = pickOrg(*list, orgFlag());
    if (!picked) return std::unexpected(picked.error());
    // The first star unwraps the result and the second follows the pointer into the local list;
    // both are copied, since that list ends with this function.
    return CurrentOrg{**picked, *list};
  }
  if (auto pref = loadOrgPreference()) {
    for (const auto& o : list->orgs) {
      if (o.id == pref->id) return CurrentOrg{o, *list};
    }
    // The notice goes to stderr and so stays out of the command's regular output. The saved file
    // is left as it is.
    std::fprintf(stderr, "You are no longer in %s; using your own organization.\n",
                 shown(pref->name).c_str());
  }
  for (const auto& o : list->orgs) {
    if (o.id == list->defaultOrgId) return CurrentOrg{o, *list};
  }
  // Reached when the default id is empty or not in the list; the first organization listed then
  // serves.
  if (!list->orgs.empty()) return CurrentOrg{list->orgs.front(), *list};
  return fail("this account is in no organization");
}

// The list is fetched only to turn a --org value into an id. A saved id is returned without a
// call, and an empty string means that neither was given.
Result<std::string> billingOrgId(const Context& ctx) {
  if (!orgFlag().empty()) {
    auto list = listOrgs(ctx);
    if (!list) return std::unexpected(list.error());
    auto picked = pickOrg(*list, orgFlag());
    if (!picked) return std::unexpected(picked.error());
    return (*picked)->id;
  }
  if (auto pref = loadOrgPreference()) return pref->id;
  return std::string();
}

Scope scopeWorkspaces(const std::vector<Workstation>& all) {
  Scope s;
  if (!orgFlag().empty()) {
    const std::string& flag = orgFlag();
    for (const auto& w : all) {
      // Workspaces without an organization never match. If two organizations share the name, the
      // workspaces of both are kept.
      if (w.org && (w.org->id == flag || equalFold(w.org->name, flag))) {
        s.workspaces.push_back(w);
        s.scopeName = w.org->name;
      }
    }
    s.orgAsked = flag;
    // With no match there is no stored spelling of the name, so messages show what was typed.
    if (s.workspaces.empty()) s.scopeName = flag;
    return s;
  }
  if (auto pref = loadOrgPreference()) {
    std::vector<Workstation> in;
    for (const auto& w : all) {
      if (w.org && w.org->id == pref->id) in.push_back(w);
    }
    // The preference narrows the list only if it keeps something and drops something. Of five
    // workspaces with two in the saved organization, two remain; with none or all five there, the
    // whole list is returned and fromPreference stays false.
    if (!in.empty() && in.size() < all.size()) {
      s.workspaces = std::move(in);
      s.scopeName = pref->name;
      s.fromPreference = true;
      return s;
    }
  }
  s.workspaces = all;
  return s;
}

}  // namespace quarro::cli
