// `quarro org`: the organizations you are in, the one in use, and an owner's management of its people.
#include "commands/OrgCommands.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <set>

#include <fmt/format.h>
#include "quarro/platform/foundation/ShellQuote.hpp"
#include "quarro/platform/net/Http.hpp"

#include "api/OrchestratorApi.hpp"
#include "api/WorkspaceResolution.hpp"
#include "commands/Commands.hpp"
#include "support/Files.hpp"
#include "support/Output.hpp"
#include "support/TimeFormat.hpp"
#include "support/Unicode.hpp"

namespace quarro::cli {

namespace {

// Carries out the organization commands: it shows the organizations a person belongs to, switches
// between them, and lets an owner manage who is in one and what they can use. orgCommand picks a
// handler, which usually settles the organization through currentOrg, looks people up by email,
// sends the change and then describes it. Invitations and access changes turn typed workspace
// names into ids through orgWorkspaceIDs before anything is sent. The choice kept between runs is
// a saved preference, written or cleared by the use command and consulted when a transfer looks
// for its organization.
constexpr const char* inviteUsage = "usage: quarro org invite <email> [--owner] [--workspace <name>]...";
// Shared by each argument error in orgAccessCommand, so its messages show the same form.
constexpr const char* accessUsage = "usage: quarro org access <email> --add|--remove <workspace>";

// Gives the date in UTC, so it reads the same on every computer: "2031-01-01T01:30:00+02:00" is
// 23:30 the day before in UTC and becomes "2030-12-31". Text that cannot be parsed is returned
// unchanged.
std::string utcDate(const std::string& rfc3339) {
  auto t = parseRfc3339(rfc3339);
  if (!t) return rfc3339;
  std::time_t secs = std::chrono::system_clock::to_time_t(*t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// An empty list gives an empty string, which lets orgCreateCommand treat "no words" and "only
// blanks" alike after trimming.
std::string joined(const std::vector<std::string>& words, const char* sep) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) out += (i == 0 ? "" : sep) + words[i];
  return out;
}

// For the result of a command. It goes to stdout, with the text passed through shownProse first.
void say(const std::string& text) {
  std::fprintf(stdout, "%s\n", shownProse(text).c_str());
}

// For advice around the result. It goes to stderr, so redirecting stdout captures the result
// alone.
void note(const std::string& text) {
  std::fprintf(stderr, "%s\n", shownProse(text).c_str());
}

Status orgListCommand(const Context& ctx) {
  auto current = currentOrg(ctx);
  if (!current) return std::unexpected(current.error());
  TabWriter table;
  // The two leading spaces line the heading up with the names, which stand behind a star or a
  // space and one more space.
  table.write("  NAME\tROLE\tWORKSPACES\tPEOPLE\n");
  // The rows come from the same answer that settled the current organization, so the star cannot
  // refer to a different list. It is placed by id, not by name.
  for (const auto& o : current->list.orgs) {
    table.write(fmt::format("{} {}\t{}\t{}\t{}\n", o.id == current->org.id ? "*" : " ",
                            shown(o.signup ? o.name + " (yours)" : o.name), shown(o.role), o.workspaces,
                            o.people));
  }
  if (!table.flush(stdout)) return fail("writing the table failed");
  note(
      "\n* is the organization in use. `quarro org use <name>` changes it; --org picks another for one "
      "command.");
  return {};
}

Status orgUseCommand(const Context& ctx, const Words& args) {
  if (args.size() != 1) return fail("usage: quarro org use <name>");
  auto list = listOrgs(ctx);
  if (!list) return std::unexpected(list.error());
  auto picked = pickOrg(*list, args[0]);
  if (!picked) return std::unexpected(picked.error());
  // The picked value is a pointer that pickOrg chose from the list, hence the double dereference.
  // The list has to stay alive for as long as org is used.
  const OrgView& org = **picked;
  // Choosing the default organization clears the saved preference instead of storing its id. If
  // the default is A, "use A" leaves nothing saved, while "use B" saves B's id and name.
  Status saved = org.id == list->defaultOrgId ? clearOrgPreference() : saveOrgPreference(org.id, org.name);
  if (!saved) return saved;
  say(
      fmt::format("Using {}. People, spend and the budget start from it now, and so does the workspace a "
                  "command picks when you "
                  "name none.",
                  org.name));
  return {};
}

Status orgCreateCommand(const Context& ctx, const Words& args) {
  // The words are joined with spaces, so a name needs no quotes: `quarro org create Blue Lab`
  // makes "Blue Lab". Blank input ends up empty and gets the usage line.
  std::string name = trimSpace(joined(args, " "));
  if (name.empty()) return fail("usage: quarro org create <name>");
  auto org = createOrg(ctx, name);
  if (!org) return std::unexpected(org.error());
  say(fmt::format(
      "{} is made, and you own it. It costs nothing until its first workspace, which asks for a card.",
      shown(org->name)));
  // Creating an organization does not switch to it, so the note gives the command that does, with
  // the name quoted for pasting.
  note(fmt::format("Work in it with `quarro org use {}`.", shellWord(org->name)));
  return {};
}

Status orgPeopleCommand(const Context& ctx, const Words& args) {
  if (!args.empty()) return fail("usage: quarro org people [--org <name>]");
  auto current = currentOrg(ctx);
  if (!current) return std::unexpected(current.error());
  auto people = listPeople(ctx, current->org.id);
  if (!people) return std::unexpected(people.error());
  TabWriter table;
  table.write("NAME\tEMAIL\tROLE\tWORKSPACES\n");
  for (const auto& p : people->people) {
    std::string name = p.name.empty() ? "—" : p.name;
    if (p.you) name += " (you)";
    // Trimming is used only to decide whether the email is blank. What is shown is the email as it
    // came.
    std::string email = trimSpace(p.email).empty() ? "—" : p.email;
    table.write(fmt::format("{}\t{}\t{}\t{}\n", shown(name), shown(email), shown(p.role),
                            p.everyWorkspace ? "every workspace" : shown(refNames(p.workspaces, p.role))));
  }
  // The first table has to be flushed before the blank line and the invitations are written, or
  // they could appear ahead of it.
  if (!table.flush(stdout)) return fail("writing the table failed");
  // This is the caller's own role in the organization. Anyone but an owner gets the note and stops
  // here, before the invitations.
  if (people->role != "owner") {
    note(fmt::format("\nOnly an owner of {} can invite people or change what they can use.",
                     current->org.name));
    return {};
  }
  // Without open invitations there is no second table, not even its heading.
  if (people->invitations.empty()) return {};
  std::fputs("\n", stdout);
  TabWriter invites;
  invites.write("INVITED\tROLE\tWORKSPACES\tSENT BY\tUNTIL\n");
  for (const auto& inv : people->invitations) {
    // The sender's name is preferred and the email stands in for it. If nothing readable remains
    // after the "through" part is added, a dash is shown.
    std::string by = inv.invitedBy.name.empty() ? inv.invitedBy.email : inv.invitedBy.name;
    if (!inv.invitedVia.empty()) by += " through " + inv.invitedVia;
    if (trimSpace(by).empty()) by = "—";
    invites.write(fmt::format("{}\t{}\t{}\t{}\t{}\n", shown(inv.email), shown(inv.role),
                              shown(refNames(inv.workspaces, inv.role)), shown(by), utcDate(inv.expiresAt)));
  }
  if (!invites.flush(stdout)) return fail("writing the table failed");
  return {};
}

Status orgInviteCommand(const Context& ctx, const Words& args) {
  // An invitation is for a member unless --owner is given.
  std::string role = "member", email;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--owner") {
      role = "owner";
    } else if (a == "--workspace" || a == "-w") {
      if (i + 1 >= args.size()) return fail("--workspace needs a workspace's name");
      // The flag may be repeated, and each use adds one more workspace.
      names.push_back(args[++i]);
    } else if (a.starts_with("--workspace=")) {
      // 12 is the length of "--workspace=", so "--workspace=lab" yields "lab".
      names.push_back(a.substr(12));
    } else if (!a.empty() && a.starts_with("-")) {
      return fail(fmt::format("unknown flag {}\n{}", quote(a), inviteUsage));
    } else if (!email.empty()) {
      return fail(inviteUsage);
    } else {
      email = a;
    }
  }
  if (email.empty()) return fail(inviteUsage);
  // An owner already reaches every workspace, so a list would mean nothing. The contradiction is
  // refused before any call is made.
  if (role == "owner" && !names.empty())
    return fail("an owner can use every workspace; --workspace is for a member");
  auto current = currentOrg(ctx);
  if (!current) return std::unexpected(current.error());
  // Names are resolved before the invitation goes out, so a misspelled workspace ends the command
  // with nobody invited. With no names given the id list is empty.
  auto ids = orgWorkspaceIDs(ctx, current->org, names);
  if (!ids) return std::unexpected(ids.error());
  auto inv = inviteToOrg(ctx, current->org.id, email, role, ids->ids);
  if (!inv) return std::unexpected(inv.error());
  // From here on the role, email and workspaces come from the service's answer, so the message
  // tells what was granted and not merely what was asked for.
  if (inv->role == "owner") {
    say(fmt::format(
        "Invited {} to {} as an owner: once they accept, they run its money, its people and every workspace.",
        inv->email, current->org.name));
  } else {
    std::vector<std::string> wsNames;
    for (const auto& w : inv->workspaces) wsNames.push_back(w.name);
    say(fmt::format("Invited {} to {} as a member, with {}.", inv->email, current->org.name,
                    wsNames.empty() ? "no workspace yet" : joined(wsNames, ", ")));
  }
  note(fmt::format("The link in their mail works until {}, and only for a sign-in with that email.",
                   utcDate(inv->expiresAt)));
  return {};
}

// Keeps a person together with the organization they were found in, so a later change is sent to
// that same organization without settling it again.
struct OrgPerson {
  CurrentOrg current;
  PersonView person;
};

// Turns a typed email into a person of the organization in use. Remove, role and access start here
// because their calls identify a person by sub, not by email.
Result<OrgPerson> findPerson(const Context& ctx, const std::string& email) {
  auto current = currentOrg(ctx);
  if (!current) return std::unexpected(current.error());
  auto people = listPeople(ctx, current->org.id);
  if (!people) return std::unexpected(people.error());
  auto person = personByEmail(people->people, current->org, email);
  if (!person) return std::unexpected(person.error());
  // Both parts are copied, so the result outlives the lists read in this function.
  return OrgPerson{*current, *person};
}

Status orgRemoveCommand(const Context& ctx, const Words& args) {
  if (args.size() != 1) return fail("usage: quarro org remove <email>");
  auto found = findPerson(ctx, args[0]);
  if (!found) return std::unexpected(found.error());
  if (auto r = removeFromOrg(ctx, found->current.org.id, found->person.sub); !r) return r;
  say(fmt::format("{} is no longer in {}.", personName(found->person), found->current.org.name));
  note(
      "Their SSH keys leave its machines on the next check and the devices they paired stop connecting. What "
      "they "
      "started keeps running, and what they already copied off a machine cannot be taken back.");
  return {};
}

Status orgRoleCommand(const Context& ctx, const Words& args) {
  // Only the exact words "owner" and "member" pass, so anything else gets the usage line before a
  // call is made.
  if (args.size() != 2 || (args[1] != "owner" && args[1] != "member")) {
    return fail("usage: quarro org role <email> owner|member");
  }
  auto found = findPerson(ctx, args[0]);
  if (!found) return std::unexpected(found.error());
  if (auto r = setOrgRole(ctx, found->current.org.id, found->person.sub, args[1]); !r) return r;
  std::string who = personName(found->person);
  if (args[1] == "owner") {
    say(fmt::format("{} is an owner of {} now: its money, its people and every workspace.", who,
                    found->current.org.name));
  } else {
    say(fmt::format("{} is a member of {} now, and keeps every workspace they could use.", who,
                    found->current.org.name));
    // Uses the email from the person's record, quoted by shellWord so the command can be pasted.
    note(fmt::format("Take one away with `quarro org access {} --remove <workspace>`.",
                     shellWord(found->person.email)));
  }
  return {};
}

Status orgAccessCommand(const Context& ctx, const Words& args) {
  std::vector<std::string> add, remove;
  std::string email;
  bool emailSeen = false;
  // --add and --remove each take the next word, and may be repeated and mixed in any order. The
  // one word left over is the email.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--add" || a == "--remove") {
      if (i + 1 >= args.size()) return fail(fmt::format("{} needs a workspace's name\n{}", a, accessUsage));
      (a == "--add" ? add : remove).push_back(args[++i]);
    } else if (a.starts_with("-") || (emailSeen && !email.empty())) {
      return fail(accessUsage);
    } else {
      email = a;
      emailSeen = true;
    }
  }
  if (email.empty() || (add.empty() && remove.empty())) return fail(accessUsage);
  auto found = findPerson(ctx, email);
  if (!found) return std::unexpected(found.error());
  // These are references into found, which must stay in place until the function ends.
  const auto& person = found->person;
  const auto& org = found->current.org;
  // Someone who can use every workspace has no list to edit, so the command stops and names the
  // role change that has to come first.
  if (person.everyWorkspace) {
    return fail(
        fmt::format("{} is an owner of {} and can use every workspace; `quarro org role {} member` makes "
                    "them a member first",
                    personName(person), org.name, email));
  }
  // Both lists are resolved before anything is written, so one unknown name leaves the person's
  // access as it was.
  auto added = orgWorkspaceIDs(ctx, org, add);
  if (!added) return std::unexpected(added.error());
  auto removed = orgWorkspaceIDs(ctx, org, remove);
  if (!removed) return std::unexpected(removed.error());
  auto after = accessAfter(person.workspaces, added->ids, removed->ids);
  // The call is given the full list as it should stand afterwards, not the differences. Workspaces
  // missing from it are the ones taken away.
  if (auto r = setPersonWorkspaces(ctx, org.id, person.sub, after); !r) return r;
  // orgWorkspaceIDs fills names for every workspace it finds in the organization, not just those
  // typed, so the map from the first call is enough. The person's own entries are laid over it and
  // cover workspaces the listing did not include.
  std::map<std::string, std::string> names = added->names;
  for (const auto& w : person.workspaces) names[w.id] = w.name;
  // This vector hides the shown() helper for the rest of the function.
  std::vector<std::string> shown;
  // The contains check comes first because names[id] would add an empty name for an unknown id.
  // Such a workspace is listed by its id.
  for (const auto& id : after) shown.push_back(names.contains(id) ? names[id] : id);
  std::sort(shown.begin(), shown.end());
  if (!shown.empty()) {
    say(fmt::format("{} can use {} in {} now.", personName(person), joined(shown, ", "), org.name));
  } else {
    say(fmt::format("{} can use no workspace in {} now.", personName(person), org.name));
  }
  // Depends on what was asked for, so a command with only --add says nothing about keys or
  // devices.
  if (!remove.empty()) {
    note(
        "From a workspace taken away, their SSH keys leave its machines on the next check and the devices "
        "they "
        "paired stop connecting.");
  }
  return {};
}

// Settles which organization to give away. An explicit --org or a saved preference decides;
// otherwise the choice is made only if it is unmistakable. Owning one and being a member of two
// others picks the owned one, while owning two asks for a name.
Result<OrgView> transferTarget(const Context& ctx) {
  if (!orgFlag().empty() || loadOrgPreference()) {
    auto current = currentOrg(ctx);
    if (!current) return std::unexpected(current.error());
    return current->org;
  }
  auto list = listOrgs(ctx);
  if (!list) return std::unexpected(list.error());
  // The pointers refer to entries of list->orgs and hold only while the list lives. The return
  // below copies the organization out.
  std::vector<const OrgView*> owned;
  for (const auto& o : list->orgs) {
    if (o.role == "owner") owned.push_back(&o);
  }
  if (owned.size() == 1) return *owned[0];
  if (owned.empty()) return fail("you own no organization — only an owner can transfer one");
  std::vector<std::string> names;
  for (auto* o : owned) names.push_back(o->name);
  return fail(fmt::format("you own several organizations ({}) — name the one to transfer with --org <name>",
                          joined(names, ", ")));
}

Status orgTransferCommand(const Context& ctx, const Words& args) {
  if (args.size() != 1) return fail("usage: quarro org transfer <email>");
  auto target = transferTarget(ctx);
  if (!target) return std::unexpected(target.error());
  auto people = listPeople(ctx, target->id);
  if (!people) return std::unexpected(people.error());
  // The person is looked up in the organization being transferred, which need not be the one
  // currentOrg would give.
  auto person = personByEmail(people->people, *target, args[0]);
  if (!person) return std::unexpected(person.error());
  if (auto r = transferOrg(ctx, target->id, person->sub); !r) return r;
  // Runs only after the transfer has gone through, so a refused transfer does not reach it.
  forgetTransferredOwnOrg(*target);
  say(fmt::format("{} owns {} now. You are a member and keep every workspace it has.", personName(*person),
                  target->name));
  note("The card it pays with stays until the new owner replaces it, and only an owner can give it back.");
  // After giving away the organization marked signup, the list is read again to name the new
  // default. The transfer already stands, so a failed read only leaves this sentence out.
  if (target->signup) {
    if (auto list = listOrgs(ctx)) {
      for (const auto& o : list->orgs) {
        // The id must differ from the one just transferred, so that one is never announced as the
        // new default.
        if (o.id != target->id && o.id == list->defaultOrgId) {
          say(fmt::format("Your own organization is {} now, new and empty, and this computer uses it.",
                          o.name));
          break;
        }
      }
    }
  }
  return {};
}

}  // namespace

Result<PersonView> personByEmail(const std::vector<PersonView>& people, const OrgView& org,
                                 const std::string& email) {
  // Blanks around the typed email are dropped, and equalFold does the comparing instead of a plain
  // ==. The first match wins.
  std::string wanted = trimSpace(email);
  for (const auto& p : people) {
    if (equalFold(p.email, wanted)) return p;
  }
  return fail(
      fmt::format("nobody in {} has the email {} — `quarro org people` lists who is", org.name, email));
}

// Turns typed names into workspace ids, looking only inside the given organization. The ids follow
// the order of the names and may repeat, which accessAfter later evens out.
Result<OrgWorkspaceIDs> orgWorkspaceIDs(const Context& ctx, const OrgView& org,
                                        const std::vector<std::string>& names) {
  auto all = listWorkstations(ctx);
  if (!all) return std::unexpected(all.error());
  std::vector<Workstation> kept;
  for (const auto& ws : *all) {
    // A workspace without an organization is left out too, so a name can never reach outside this
    // one.
    if (ws.org && ws.org->id == org.id) kept.push_back(ws);
  }
  OrgWorkspaceIDs out;
  // Filled for each workspace kept, whatever was typed, because orgAccessCommand uses it to name
  // the others as well. A workspace without a name is listed under its id.
  for (const auto& ws : kept) out.names[ws.id] = ws.name.empty() ? ws.id : ws.name;
  for (const auto& text : names) {
    // matchWorkspace has the first say, and namedWorkspaces is asked only when it finds nothing.
    // There exactly one hit is needed, so the code never chooses among several.
    if (auto m = matchWorkspace(kept, text)) {
      out.ids.push_back(m->id);
      continue;
    }
    auto named = namedWorkspaces(kept, text);
    if (named.size() != 1) return fail(fmt::format("{} has no workspace called {}", org.name, quote(text)));
    out.ids.push_back(named[0].id);
  }
  return out;
}

std::string refNames(const std::vector<WorkspaceRef>& workspaces, const std::string& role) {
  // The role is tested before the list, so an owner with an empty list still reads as "every
  // workspace" and not as "none yet".
  if (role == "owner") return "every workspace";
  if (workspaces.empty()) return "none yet";
  std::vector<std::string> names;
  for (const auto& w : workspaces) names.push_back(w.name);
  return joined(names, ", ");
}

// Works out the list a person should end up with: what they have, then what is added, without the
// removed ids and without repeats. With current {a, b}, add {c, a} and remove {b} the result is
// {a, c}.
std::vector<std::string> accessAfter(const std::vector<WorkspaceRef>& current,
                                     const std::vector<std::string>& add,
                                     const std::vector<std::string>& remove) {
  std::set<std::string> removed(remove.begin(), remove.end()), taken;
  std::vector<std::string> out;
  auto take = [&](const std::string& id) {
    // Removal beats both other lists, so an id that is added and removed in one command ends up
    // removed.
    if (removed.contains(id) || taken.contains(id)) return;
    taken.insert(id);
    out.push_back(id);
  };
  for (const auto& w : current) take(w.id);
  for (const auto& id : add) take(id);
  return out;
}

// Makes text fit to paste as one word of a shell command, in the plainest form that works: "lab"
// stays as it is, "blue lab" is quoted, and text with control characters takes the $'...' form.
std::string shellWord(const std::string& text) {
  static constexpr std::string_view special = " \t'\"$`\\!*?&;|<>()[]{}#~";
  bool control = false;
  // Reading the bytes as unsigned keeps those of non-ASCII characters at 0x80 and above. As signed
  // values they could be negative and would count as control characters.
  for (unsigned char c : text) control = control || c < 0x20 || c == 0x7f;
  if (control) {
    // A line break or another control character cannot stand in a pasted line: the shell's $'...' form
    // writes it as an escape.
    std::string out = "$'";
    for (unsigned char c : text) {
      if (c == '\n') {
        out += "\\n";
      } else if (c == '\t') {
        out += "\\t";
      } else if (c == '\'' || c == '\\') {
        // Inside $'...' a quote would end the word and a backslash would begin an escape, so both
        // get a backslash in front.
        out += '\\';
        out += static_cast<char>(c);
      } else if (c < 0x20 || c == 0x7f) {
        // Always two hex digits, so a digit that follows in the text is not drawn into the escape:
        // byte 0x1b and then "5" becomes \x1b5.
        out += fmt::format("\\x{:02x}", c);
      } else {
        out += static_cast<char>(c);
      }
    }
    return out + "'";
  }
  // Empty text must not be returned bare, since it would vanish from the command line. It goes on
  // to shellQuote and stays a word of its own.
  if (!text.empty() && text.find_first_of(special) == std::string::npos) return text;
  return platform::foundation::shellQuote(text);
}

// A person may have no name on record, so the email stands in for it.
std::string personName(const PersonView& p) {
  return p.name.empty() ? p.email : p.name;
}

std::string orgUsage() {
  struct Line {
    const char* form;
    const char* what;
  };
  static constexpr Line lines[] = {
      {"quarro org", "the organizations you are in, and the one in use"},
      {"quarro org use <name>", "work in that one from now on, on this computer"},
      {"quarro org create <name>", "a new organization, which you own"},
      {"quarro org people", "who is in the organization, and what each can use"},
      {"quarro org invite <email> [--owner] [--workspace <name>]...", ""},
      {"quarro org remove <email>", "take someone out of it"},
      {"quarro org role <email> owner|member", ""},
      {"quarro org access <email> --add|--remove <workspace>", ""},
      {"quarro org transfer <email>", "make them the owner in your place"},
  };
  std::string out = "usage:";
  // The forms are padded to 36 columns to line up their descriptions. A form with an empty
  // description is printed alone; "quarro org role <email> owner|member" fills all 36 and would
  // leave no gap before one.
  for (const auto& l : lines)
    out += "\n  " + (*l.what ? fmt::format("{:<36}{}", l.form, l.what) : std::string(l.form));
  return out + "\nEvery command takes --org <name> to act on another organization once.";
}

Status orgCommand(const Context& ctx, const Words& words) {
  // With no words this lists the organizations, where the job and machine commands answer with
  // their usage.
  if (words.empty()) return orgListCommand(ctx);
  const std::string& first = words[0];
  Words rest(words.begin() + 1, words.end());
  if (first == "list" || first == "ls") return orgListCommand(ctx);
  if (first == "use") return orgUseCommand(ctx, rest);
  if (first == "create" || first == "new") return orgCreateCommand(ctx, rest);
  if (first == "people") return orgPeopleCommand(ctx, rest);
  if (first == "invite") return orgInviteCommand(ctx, rest);
  if (first == "remove" || first == "rm") return orgRemoveCommand(ctx, rest);
  if (first == "role") return orgRoleCommand(ctx, rest);
  if (first == "access") return orgAccessCommand(ctx, rest);
  if (first == "transfer") return orgTransferCommand(ctx, rest);
  // Help that was asked for counts as success. The unknown command below prints the same usage but
  // fails.
  if (first == "help" || first == "-h" || first == "--help") {
    std::fprintf(stderr, "%s\n", orgUsage().c_str());
    return {};
  }
  return fail(fmt::format("unknown org command {}\n{}", quote(first), orgUsage()));
}

}  // namespace quarro::cli
