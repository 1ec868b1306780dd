// Organization and people tools, and the spend read tool: choosing the organization and the person.
#include <algorithm>
#include <chrono>
#include <map>

#include <fmt/format.h>

#include "api/OrchestratorApi.hpp"
#include "commands/SpendCommands.hpp"
#include "mcp/McpApi.hpp"
#include "mcp/McpTools.hpp"
#include "mcp/WriteTools.hpp"
#include "support/Files.hpp"
#include "support/Output.hpp"
#include "support/Settings.hpp"
#include "support/TimeFormat.hpp"
#include "support/Unicode.hpp"

namespace quarro::cli {

namespace {

// Chooses the organization and the person a tool call is about, then reads or changes membership,
// roles, workspace access, ownership and spend through API calls. An organization named in the
// arguments is resolved by mcpOrg and mcpPickOrg; with none named, the saved preference is tried
// as the default. Tools that act on an existing person go through ownedOrgPerson, which adds the
// people list and the email match. Removal and transfer return a warning as an error until the
// call repeats that person's email in confirm. Read tools answer with prose and an ordered record,
// the changing ones with an McpCommandResult built by orgResult.
bool fits(const OrgView& o, McpOrgNeed need) {
  return need == McpOrgNeed::any || o.role == "owner";
}

// Gives an empty string when both name and email are empty; mcpPeople tests for that before it
// says who sent an invitation.
std::string refName(const PersonRef& p) {
  return p.name.empty() ? p.email : p.name;
}

// Same fallback as refName, for a PersonView. It is for sentences only: confirmation compares the
// email itself, not this label.
std::string personLabel(const PersonView& p) {
  return p.name.empty() ? p.email : p.name;
}

// Any role other than "owner" reads as a member here, so the sentence in mcpPeople stays whole
// whatever role comes back.
std::string articleRole(const std::string& role) {
  return role == "owner" ? "an owner" : "a member";
}

// The empty case is a phrase because callers put the result straight after "with", a comma or a
// colon. The separator goes in only once out has text, so lab and demo give "lab, demo".
std::string listOrNone(const std::vector<WorkspaceRef>& refs) {
  if (refs.empty()) return "no workspace yet";
  std::string out;
  for (const auto& r : refs) out += (out.empty() ? "" : ", ") + r.name;
  return out;
}

// Keeps only the calendar day: "2025-03-01T23:59:59Z" gives "2025-03-01". A text that does not
// parse is returned as it came, so the reader still sees what the server sent.
std::string dateOf(const std::string& rfc3339) {
  auto t = parseRfc3339(rfc3339);
  if (!t) return rfc3339;
  // floor rounds towards the earlier day, also for times before 1970, where a plain cast would
  // round towards zero and land a day late.
  auto days = std::chrono::floor<std::chrono::days>(*t);
  std::chrono::year_month_day ymd{days};
  return fmt::format("{:04d}-{:02d}-{:02d}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()));
}

// Gives the customer's choices inside an error, so the assistant can call again with one of these
// names.
std::string orgNames(const std::vector<OrgView>& orgs) {
  std::string out;
  for (const auto& o : orgs) out += (out.empty() ? "" : ", ") + o.name;
  return out;
}

// Matches the trimmed email without regard to case and returns a copy of the first match. Both
// failures point at the tool that lists people, since the assistant can recover by looking the
// email up there.
Result<PersonView> personIn(const PeopleView& people, const std::string& orgName, const std::string& email) {
  std::string e = trimSpace(email);
  if (e.empty()) return fail("say whose, by their email: quarro_people lists who is in the organization");
  for (const auto& p : people.people) {
    if (equalFold(p.email, e)) return p;
  }
  return fail(fmt::format("nobody in {} has the email {} — quarro_people lists who is", orgName, e));
}

// Returns nothing when the call may go on, and otherwise an error carrying the warning plus the
// exact confirm value to send. Callers must run it before the API call that makes the change,
// because it is the only step here that stops an unconfirmed one.
std::optional<Error> confirmedPerson(const std::string& email, const std::string& confirm,
                                     const std::string& warning) {
  // A person without an email can't be confirmed: without the first test, a missing confirm would
  // equal the empty email and pass.
  if (!email.empty() && equalFold(trimSpace(confirm), email)) return std::nullopt;
  return Error(warning + " Ask the customer, then call again with confirm: " + quote(email));
}

// What orgWorkspaceIDs finds. ids holds only the workspaces asked for, while labels covers every
// listed workspace of the organization.
struct OrgWorkspaces {
  // In the order the names were given. Two names for one workspace put its id in twice, which
  // mcpSetWorkspaceAccess filters out later.
  std::vector<std::string> ids;
  // Keyed by workspace id, and filled even when no names were asked for, so a caller can label ids
  // it got elsewhere.
  std::map<std::string, std::string> labels;
};

// Turns ids, slugs, hostnames or names into workspace ids, looking only inside org. The first name
// that matches nothing fails the whole call, so callers never act on part of a list.
Result<OrgWorkspaces> orgWorkspaceIDs(const Context& ctx, const OrgView& org,
                                      const std::vector<std::string>& names) {
  auto all = listWorkstations(ctx);
  if (!all) return std::unexpected(all.error());
  std::vector<Workstation> mine;
  OrgWorkspaces out;
  for (const auto& w : *all) {
    // A workspace with no organization attached is skipped, and one from another organization
    // can't be matched below even if its name is the same.
    if (w.org && w.org->id == org.id) {
      mine.push_back(w);
      out.labels[w.id] = mcpLabel(w);
    }
  }
  std::string suffix = "." + workspaceDomain();
  for (const auto& name : names) {
    std::string key = toLower(trimSpace(name));
    // Lets a full hostname stand for its slug: "Lab" followed by the suffix is lowered and cut to
    // "lab".
    if (key.ends_with(suffix)) key.resize(key.size() - suffix.size());
    // Blank entries are dropped without an error, so a list of blanks gives no ids.
    if (key.empty()) continue;
    const Workstation* found = nullptr;
    for (const auto& w : mine) {
      // The name is compared with the trimmed input, not with key, so a workspace whose own name
      // ends in the domain can still be found. An empty slug is ruled out first. The first
      // workspace in list order that fits any of the three tests wins.
      if (equalFold(w.id, key) || (!w.slug.empty() && equalFold(w.slug, key)) ||
          equalFold(w.name, trimSpace(name))) {
        found = &w;
        break;
      }
    }
    if (found == nullptr) return fail(fmt::format("{} has no workspace called {}", org.name, quote(name)));
    // found points into mine, which is no longer changed once the names are being matched, so the
    // pointer stays valid.
    out.ids.push_back(found->id);
  }
  return out;
}

// The chosen organization with its people.
struct OrgPeople {
  OrgView org;
  PeopleView people;
  PersonView person;
};

// The common first step of the tools that change an existing person: organization, then its
// people, then the email match. Each step needs the one before it, and the first error is returned
// unchanged. Nothing is modified here, so a caller can still refuse afterwards.
Result<OrgPeople> ownedOrgPerson(const Context& ctx, const McpArgs& args) {
  auto org = mcpOrg(ctx, args.organization, McpOrgNeed::owned);
  if (!org) return std::unexpected(org.error());
  auto people = listPeople(ctx, org->id);
  if (!people) return std::unexpected(people.error());
  auto person = personIn(*people, org->name, args.email);
  if (!person) return std::unexpected(person.error());
  return OrgPeople{*org, *people, *person};
}

// Callers pass the person's email as person, not their label, so the assistant gets a value it can
// use in the next call. state may be empty, as mcpSetWorkspaceAccess leaves it.
McpCommandResult orgResult(const OrgView& org, const std::string& person, const std::string& state,
                           const std::string& message) {
  McpCommandResult r;
  r.organization = org.name;
  r.person = person;
  r.state = state;
  r.message = message;
  return r;
}

std::string personLine(const PersonView& p) {
  std::string out;
  // The form with angle brackets needs both parts; with one missing, the other stands alone.
  if (!p.name.empty() && !p.email.empty()) {
    out = p.name + " <" + p.email + ">";
  } else {
    out = p.name.empty() ? p.email : p.name;
  }
  out += " — " + p.role;
  // Someone with every workspace gets that phrase and their workspace list is not read. For the
  // others, an empty list becomes the phrase from listOrNone.
  out += p.everyWorkspace ? ", every workspace" : ": " + listOrNone(p.workspaces);
  if (p.you) out += " (you)";
  return out;
}

// Turns status into words for people, for example "no_capacity" into "no capacity" and
// "provisioning" into "starting".
std::string spendUnitState(const SpendUnit& u) {
  if (u.status == "paused") return "paused";
  if (u.status == "running") return "running";
  if (u.status == "no_capacity") return "no capacity";
  if (u.status == "provisioning") return "starting";
  // An empty or unknown status falls back on the running flag, so each unit gets some state.
  return u.running ? "running" : "paused";
}

}  // namespace

// Decides from the list alone, without a request. A given text is tried as an exact id, then as a
// name without regard to case. need plays a part only when text is blank: it narrows the
// candidates, and one must be left.
Result<OrgView> mcpPickOrg(const std::vector<OrgView>& orgs, const std::string& text, McpOrgNeed need) {
  std::string t = trimSpace(text);
  if (!t.empty()) {
    // Ids go first over the whole list, so an organization that happens to be named like another
    // one's id can't hide it.
    for (const auto& o : orgs) {
      if (o.id == t) return o;
    }
    std::vector<const OrgView*> named;
    for (const auto& o : orgs) {
      if (equalFold(o.name, t)) named.push_back(&o);
    }
    if (named.size() == 1) return *named[0];
    if (named.size() > 1) {
      // Names can repeat, so the error lists ids: repeating the name would only fail the same way
      // again.
      std::string ids;
      for (auto* o : named) ids += (ids.empty() ? "" : ", ") + o->id;
      return fail(
          fmt::format("more than one organization is called {} (ids {}) — name it by its id", quote(t), ids));
    }
    return fail(fmt::format("the customer is in no organization called {}; they are in {}", quote(t),
                            orgNames(orgs)));
  }
  std::vector<OrgView> fitting;
  for (const auto& o : orgs) {
    if (fits(o, need)) fitting.push_back(o);
  }
  if (fitting.size() == 1) return fitting[0];
  if (fitting.empty()) return fail("the customer is in no organization they own");
  // Lists only the organizations that fit. A customer who owns two and is a member in a third is
  // offered the two when need is owned.
  return fail(
      fmt::format("the customer {} ({}) — name the one you mean",
                  need == McpOrgNeed::owned ? "owns several organizations" : "is in several organizations",
                  orgNames(fitting)));
}

// Fetches the list anew on each call, then lets the saved preference settle a blank text before
// mcpPickOrg does.
Result<OrgView> mcpOrg(const Context& ctx, const std::string& text, McpOrgNeed need) {
  auto list = listOrgs(ctx);
  if (!list) return std::unexpected(list.error());
  if (trimSpace(text).empty()) {
    if (auto pref = loadOrgPreference()) {
      for (const auto& o : list->orgs) {
        // The preference counts only if the customer is still in that organization and it meets
        // need. Otherwise it is passed over silently and the choice goes on as if nothing were
        // saved.
        if (o.id == pref->id && fits(o, need)) return o;
      }
    }
  }
  return mcpPickOrg(list->orgs, text, need);
}

// Builds the prose and the structured record in one pass, so both list the organizations in the
// same order.
Result<McpAnswer> mcpOrganizations(const Context& ctx) {
  auto list = listOrgs(ctx);
  if (!list) return std::unexpected(list.error());
  OJson orgs = OJson::array();
  std::string prose = fmt::format("You are in {} organization(s):\n", list->orgs.size());
  for (const auto& o : list->orgs) {
    OJson owners = OJson::array();
    std::string ownerNames;
    for (const auto& p : o.owners) {
      owners.push_back(refName(p));
      ownerNames += (ownerNames.empty() ? "" : ", ") + refName(p);
    }
    // OJson keeps keys in the order they are set, so moving these lines changes the order in the
    // output.
    OJson e;
    e["id"] = o.id;
    e["name"] = o.name;
    e["role"] = o.role;
    e["signup"] = o.signup;
    e["workspaces"] = o.workspaces;
    e["people"] = o.people;
    e["owners"] = owners;
    orgs.push_back(e);
    prose += fmt::format("  {} — {}", o.name, o.role);
    if (o.signup) prose += ", your own (made when you signed up)";
    prose += o.role == "owner" ? fmt::format(", {} workspace(s)", o.workspaces)
                               : fmt::format(", {} workspace(s) shared with you", o.workspaces);
    prose += fmt::format(", {} people", o.people);
    // Owners are named in the prose only where the customer isn't one; the record has them in
    // either case.
    if (o.role != "owner" && !o.owners.empty()) prose += "; owned by " + ownerNames;
    prose += "\n";
  }
  prose +=
      "An owner runs an organization's money, its people and every workspace; a member uses the workspaces "
      "an owner "
      "gave them.\n";
  OJson out;
  out["organizations"] = orgs;
  out["default_organization"] = list->defaultOrgId;
  return McpAnswer{prose, out};
}

// Membership is enough here, hence McpOrgNeed::any. The role in the answer is the customer's own,
// taken from the people list, and it decides what the prose says about invitations.
Result<McpAnswer> mcpPeople(const Context& ctx, const McpArgs& args) {
  auto org = mcpOrg(ctx, args.organization, McpOrgNeed::any);
  if (!org) return std::unexpected(org.error());
  auto people = listPeople(ctx, org->id);
  if (!people) return std::unexpected(people.error());
  OJson persons = OJson::array();
  std::string prose = fmt::format("{} has {} people; you are {} there:\n", org->name, people->people.size(),
                                  articleRole(people->role));
  for (const auto& p : people->people) {
    OJson e;
    // Missing names and emails are left out of the record and not sent as empty strings.
    if (!p.name.empty()) e["name"] = p.name;
    if (!p.email.empty()) e["email"] = p.email;
    e["role"] = p.role;
    e["you"] = p.you;
    e["every_workspace"] = p.everyWorkspace;
    OJson names = OJson::array();
    for (const auto& w : p.workspaces) names.push_back(w.name);
    e["workspaces"] = names;
    persons.push_back(e);
    prose += "  " + personLine(p) + "\n";
  }
  OJson invites = OJson::array();
  // The record takes every invitation in the server's answer, whatever the customer's role; the
  // prose below lists them only for an owner.
  for (const auto& inv : people->invitations) {
    OJson e;
    e["email"] = inv.email;
    e["role"] = inv.role;
    OJson names = OJson::array();
    for (const auto& w : inv.workspaces) names.push_back(w.name);
    e["workspaces"] = names;
    if (auto by = refName(inv.invitedBy); !by.empty()) e["invited_by"] = by;
    if (!inv.invitedVia.empty()) e["invited_via"] = inv.invitedVia;
    e["expires_at"] = dateOf(inv.expiresAt);
    invites.push_back(e);
  }
  if (people->role != "owner") {
    prose += "Only an owner can invite people or change what they can use.\n";
  } else if (people->invitations.empty()) {
    prose += "No invitation is waiting.\n";
  } else {
    prose += "Invitations waiting:\n";
    for (const auto& inv : people->invitations) {
      prose += fmt::format("  {} — {}", inv.email, inv.role);
      // Workspaces are spelled out for a member only, since an owner has all of them.
      if (inv.role == "member") prose += ", " + listOrNone(inv.workspaces);
      if (auto by = refName(inv.invitedBy); !by.empty()) {
        prose += "; sent by " + by;
        if (!inv.invitedVia.empty()) prose += " through " + inv.invitedVia;
      }
      prose += "; the link works until " + dateOf(inv.expiresAt) + "\n";
    }
  }
  OJson out;
  out["organization"] = org->name;
  out["role"] = people->role;
  out["people"] = persons;
  out["invitations"] = invites;
  return McpAnswer{prose, out};
}

// A blank organization uses the saved preference as it stands, without checking it against the
// list as mcpOrg does. With no preference either, fetchSpend gets an empty id and the prose has no
// "For" line.
Result<McpAnswer> mcpSpend(const Context& ctx, const McpArgs& args) {
  std::string id, name;
  if (!trimSpace(args.organization).empty()) {
    auto org = mcpOrg(ctx, args.organization, McpOrgNeed::any);
    if (!org) return std::unexpected(org.error());
    id = org->id;
    name = org->name;
  } else if (auto pref = loadOrgPreference()) {
    id = pref->id;
    name = pref->name;
  }
  auto spend = fetchSpend(ctx, id);
  if (!spend) return std::unexpected(spend.error());
  const SpendView& v = *spend;
  std::string prose = name.empty() ? "" : "For " + name + ":\n";
  prose += "Running now: " + mcpDollars(v.hourlyCents) + " an hour.\n";
  OJson units = OJson::array();
  for (const auto& u : v.units) {
    // A unit without a name is worded as the workspace itself; the record leaves the name out
    // instead.
    prose += fmt::format("  {} — {} an hour ({})\n", u.name.empty() ? "the workspace itself" : u.name,
                         mcpDollars(u.hourlyCents), spendUnitState(u));
    OJson e;
    e["kind"] = u.kind;
    if (!u.name.empty()) e["name"] = u.name;
    if (!u.sizeId.empty()) e["size"] = u.sizeId;
    e["hourly_cents"] = u.hourlyCents;
    e["state"] = spendUnitState(u);
    units.push_back(e);
  }
  // The plain total is skipped only while a budget is set and not yet reached. With a cap of 10000
  // cents, 4000 spent skips it and 10000 spent prints it; with a cap of 0 it is printed.
  if (!(v.capCents > 0 && v.periodToDateCents < v.capCents)) {
    prose += "This month so far: " + mcpDollars(v.periodToDateCents) + ".\n";
  }
  if (auto line = budgetLine(v); !line.empty()) {
    prose += line;
    // Ends the budget text with exactly one added newline if it has none, so the prose always
    // closes on a full line.
    if (line.back() != '\n') prose += "\n";
  }
  OJson out;
  out["hourly_cents"] = v.hourlyCents;
  out["daily_cents"] = v.dailyCents;
  out["units"] = units;
  out["period_to_date_cents"] = v.periodToDateCents;
  if (v.capCents != 0) out["budget_cents"] = v.capCents;
  out["budget_enforced"] = v.capFixed;
  return McpAnswer{prose, out};
}

// Checks the email before any request and sends the invitation last, so an unknown organization or
// workspace stops the call with nobody invited.
Result<McpCommandResult> mcpInvite(const Context& ctx, const McpArgs& args) {
  std::string email = trimSpace(args.email);
  if (email.empty()) return fail("say who to invite, by the email the customer gave");
  auto org = mcpOrg(ctx, args.organization, McpOrgNeed::owned);
  if (!org) return std::unexpected(org.error());
  std::string role = trimSpace(args.role);
  if (role.empty()) role = "member";
  std::vector<std::string> ids;
  // Workspace names are looked up for a member only; with any other role they are ignored and the
  // list sent is empty.
  if (role == "member") {
    auto found = orgWorkspaceIDs(ctx, *org, args.workspaces);
    if (!found) return std::unexpected(found.error());
    ids = found->ids;
  }
  auto inv = inviteToOrg(ctx, org->id, email, role, ids);
  if (!inv) return std::unexpected(inv.error());
  // Worded from the server's answer and not from the arguments, so the message shows the role and
  // workspaces actually recorded.
  std::string msg =
      inv->role == "owner"
          ? fmt::format(
                "Invited {} to {} as an owner: once they accept, they run its money, its people "
                "and every workspace.\n",
                inv->email, org->name)
          : fmt::format("Invited {} to {} as a member, with {}.\n", inv->email, org->name,
                        listOrNone(inv->workspaces));
  msg += fmt::format(
      "The link in their mail works until {}, and only for a sign-in with that email. Every other owner is "
      "told who "
      "sent it.\n",
      dateOf(inv->expiresAt));
  return orgResult(*org, inv->email, "invited", msg);
}

// Normally takes two calls: the first comes back with the warning, the second carries the email in
// confirm and does the removal. The person is looked up again each time, so the second call works
// on the current list.
Result<McpCommandResult> mcpRemovePerson(const Context& ctx, const McpArgs& args) {
  auto op = ownedOrgPerson(ctx, args);
  if (!op) return std::unexpected(op.error());
  std::string who = personLabel(op->person);
  std::string warning = fmt::format(
      "removing {} from {} takes away every workspace of it they can use, their SSH keys and their paired "
      "devices, "
      "and what they already copied off a machine does not come back.",
      who, op->org.name);
  if (auto e = confirmedPerson(op->person.email, args.confirm, warning)) return std::unexpected(*e);
  if (auto r = removeFromOrg(ctx, op->org.id, op->person.sub); !r) return std::unexpected(r.error());
  return orgResult(
      op->org, op->person.email, "removed",
      fmt::format("{} is no longer in {}. Their SSH keys leave its machines on the next check and the "
                  "devices they paired stop connecting. What they started keeps running, and what they "
                  "already copied off a machine cannot be taken back.\n",
                  who, op->org.name));
}

// The role must be exactly "owner" or "member" after trimming; "Owner" is refused, and before any
// request is made. No confirm is asked for here.
Result<McpCommandResult> mcpSetRole(const Context& ctx, const McpArgs& args) {
  std::string role = trimSpace(args.role);
  if (role != "owner" && role != "member") return fail("role is owner or member");
  auto op = ownedOrgPerson(ctx, args);
  if (!op) return std::unexpected(op.error());
  if (auto r = setOrgRole(ctx, op->org.id, op->person.sub, role); !r) return std::unexpected(r.error());
  std::string who = personLabel(op->person);
  std::string msg =
      role == "owner" ? fmt::format("{} is an owner of {} now: its money, its people and every workspace.\n",
                                    who, op->org.name)
                      : fmt::format(
                            "{} is a member of {} now, and keeps every workspace they could use. "
                            "quarro_set_workspace_access takes one away.\n",
                            who, op->org.name);
  return orgResult(op->org, op->person.email, role, msg);
}

// Works out the person's complete new list from what they have, add and remove, and sends that
// list instead of the differences. Someone who had lab and demo, with add demo and test and remove
// lab, ends with demo and test.
Result<McpCommandResult> mcpSetWorkspaceAccess(const Context& ctx, const McpArgs& args) {
  if (args.add.empty() && args.remove.empty()) {
    return fail("say which workspaces to give them (add) or take away (remove)");
  }
  auto op = ownedOrgPerson(ctx, args);
  if (!op) return std::unexpected(op.error());
  std::string who = personLabel(op->person);
  // Stops before any lookup, because a list of single workspaces means nothing for someone who can
  // use them all.
  if (op->person.everyWorkspace) {
    return fail(fmt::format(
        "{} is an owner of {} and can use every workspace; quarro_set_role makes them a member first", who,
        op->org.name));
  }
  // Both lists are resolved before anything is changed, so a wrong name in either one leaves the
  // access as it was.
  auto added = orgWorkspaceIDs(ctx, op->org, args.add);
  if (!added) return std::unexpected(added.error());
  auto removed = orgWorkspaceIDs(ctx, op->org, args.remove);
  if (!removed) return std::unexpected(removed.error());
  std::vector<std::string> next;
  // Adds an id unless it is being removed or is already in next. The removal test comes first, so
  // a workspace named in both add and remove ends up taken away.
  auto take = [&](const std::string& id) {
    if (std::find(removed->ids.begin(), removed->ids.end(), id) != removed->ids.end()) return;
    if (std::find(next.begin(), next.end(), id) != next.end()) return;
    next.push_back(id);
  };
  // Current workspaces go in first; leaving this loop out would drop each one not repeated in add.
  for (const auto& w : op->person.workspaces) take(w.id);
  for (const auto& id : added->ids) take(id);
  if (auto r = setPersonWorkspaces(ctx, op->org.id, op->person.sub, next); !r)
    return std::unexpected(r.error());
  auto labels = added->labels;
  // Names from the person's own entry replace the labels and also cover workspaces the listing did
  // not return; an id with no label is shown as it is.
  for (const auto& w : op->person.workspaces) labels[w.id] = w.name;
  std::vector<std::string> names;
  for (const auto& id : next) names.push_back(labels.count(id) ? labels[id] : id);
  std::sort(names.begin(), names.end());
  std::string msg;
  if (names.empty()) {
    msg = fmt::format("{} can use no workspace in {} now.\n", who, op->org.name);
  } else {
    std::string joined;
    for (const auto& n : names) joined += (joined.empty() ? "" : ", ") + n;
    msg = fmt::format("{} can use {} in {} now.\n", who, joined, op->org.name);
  }
  // Tests what was asked to be removed, not whether the person had it, so the note also appears
  // when the removal changed nothing.
  if (!removed->ids.empty()) {
    msg +=
        "From a workspace taken away, their SSH keys leave its machines on the next check and the devices "
        "they "
        "paired stop connecting.\n";
  }
  return orgResult(op->org, op->person.email, "", msg);
}

// Follows the same two-call confirmation as mcpRemovePerson. The warning matters more here, as the
// customer becomes a member and can't reverse the change alone.
Result<McpCommandResult> mcpTransferOwnership(const Context& ctx, const McpArgs& args) {
  auto op = ownedOrgPerson(ctx, args);
  if (!op) return std::unexpected(op.error());
  std::string who = personLabel(op->person);
  std::string warning = fmt::format(
      "transferring {} to {} makes them its owner — the card, the invoices, the people and every workspace — "
      "and "
      "makes the customer a member, and only an owner can give it back.",
      op->org.name, who);
  if (auto e = confirmedPerson(op->person.email, args.confirm, warning)) return std::unexpected(*e);
  if (auto r = transferOrg(ctx, op->org.id, op->person.sub); !r) return std::unexpected(r.error());
  // Runs only after the transfer succeeded, so a failed one leaves the local settings untouched.
  forgetTransferredOwnOrg(op->org);
  return orgResult(
      op->org, op->person.email, "transferred",
      fmt::format("{} owns {} now. You are a member and keep every workspace it has. The card it pays "
                  "with stays until the new owner replaces it.\n",
                  who, op->org.name));
}

}  // namespace quarro::cli
