// The organization routes of the fake orchestrator, over JSON state guarded by one lock.
#include "quarro/testing/FakeOrgs.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "quarro/platform/foundation/PercentEncoding.hpp"

#include "RouteScript.hpp"

namespace quarro::testing {
namespace {

using nlohmann::json;

// The decoded segments of a path: "/v1/orgs/a%2Fb/people" gives v1, orgs, a/b, people.
std::vector<std::string> segments(std::string_view path) {
  std::vector<std::string> out;
  // Index 1 skips the leading slash.
  std::size_t start = 1;
  // The bound is inclusive, so a path ending in a slash gives a last empty segment, while an empty
  // path gives none.
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    // Decoding comes after the split; done earlier, an escaped slash inside an id would cut it in
    // two and shift the indexes the handlers use.
    out.push_back(platform::foundation::percentDecodeLoosely(path.substr(start, end - start)));
    start = end + 1;
  }
  return out;
}

Reply reply(int status, const json& body) {
  return Reply{status, {{"Content-Type", "application/json"}}, body.dump()};
}
Reply refusal(int status, std::string message) {
  return reply(status, json{{"error", std::move(message)}});
}

// Parses with exceptions off, so malformed JSON comes back as nullopt just like an array or a bare
// string. The object is the caller's own copy, which lets handlers index it freely without
// touching the recorded request.
std::optional<json> bodyObject(const RecordedRequest& r) {
  auto j = json::parse(r.body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

}  // namespace

// What the routes and the test-side methods share. The helpers below do not lock: the caller must
// already hold the mutex, and taking it again inside them would deadlock.
struct FakeOrgs::State {
  mutable std::mutex mutex;
  // Starts as an array, so that a listing with no organizations is [] and not null.
  json orgs = json::array();
  std::string defaultOrg;
  // Keyed apart from orgs: entries may exist before their organization is added, and they stay
  // when it is removed.
  std::map<std::string, json> people;       // org id -> array of people
  std::map<std::string, json> invitations;  // org id -> array of invitations
  // Workspace id to the whole reply object of the workspace people route; the PUT route expects
  // its "members" array to hold objects with a "sub".
  std::map<std::string, json> workspacePeople;
  json billing = json::object();
  RouteScript script;
  // Only ever goes up, so the id of a deleted organization is not given out again.
  int created = 0;

  // Points into the orgs array, so the result is good only until an element is added or erased.
  // The first match wins when an id was added twice; null means unknown.
  json* org(const std::string& id) {
    for (auto& o : orgs)
      if (o.value("id", "") == id) return &o;
    return nullptr;
  }
  // Creates the list on first use, even for an id that no organization has. Handlers that must
  // tell an unknown organization from an empty one call org() first.
  json& peopleOf(const std::string& id) {
    auto& list = people[id];
    // The map has just inserted a null value for a new id; it becomes an array so that it is sent
    // as [].
    if (list.is_null()) list = json::array();
    return list;
  }
  json& invitationsOf(const std::string& id) {
    auto& list = invitations[id];
    if (list.is_null()) list = json::array();
    return list;
  }
  // Points into the list of people, with the same limit on its lifetime as org(). An unknown
  // organization simply has nobody, so the result is null.
  json* person(const std::string& orgId, const std::string& sub) {
    for (auto& p : peopleOf(orgId))
      if (p.value("sub", "") == sub) return &p;
    return nullptr;
  }
  // A workspace named anywhere in the organization's people, for its name.
  json workspaceRef(const std::string& orgId, const std::string& id) {
    // The match is copied out, because the workspaces being walked are themselves a temporary
    // copy.
    for (auto& p : peopleOf(orgId))
      for (auto& w : p.value("workspaces", json::array()))
        if (w.value("id", "") == id) return w;
    // An id nobody has yet doubles as its own name: ws-9 becomes {"id":"ws-9","name":"ws-9"}.
    return json{{"id", id}, {"name", id}};
  }
};

// Registers the routes on the orchestrator. Each handler passes through the same wrapper, which
// does the lifetime check, the token check, the locking and the scripted answers, so the bodies
// below hold only the route's own rules.
FakeOrgs::FakeOrgs(FakeOrchestrator& fake) : state_(std::make_shared<State>()) {
  using Body = std::function<Reply(State&, const RecordedRequest&, const std::vector<std::string>&)>;
  // The handlers live in the orchestrator and may outlast this object. A weak pointer keeps them
  // from holding the state alive; once it is gone they answer 503.
  std::weak_ptr<State> weak = state_;
  auto on = [&fake, weak](std::string method, std::string pattern, Body body) {
    fake.route(method, pattern, [&fake, weak, method, pattern, body](const RecordedRequest& r) {
      // Keeps the state alive for the whole request. It is declared before the lock so that the
      // mutex is released before this reference is dropped.
      auto state = weak.lock();
      if (!state) return Reply{503, {}, {}};
      // Checked before the script is consulted, so a request with a bad token uses up no scripted
      // refusal or wait.
      if (!fake.acceptsToken(r)) return refusal(401, "unauthorized");
      std::lock_guard lock(state->mutex);
      // The body runs only when no refusal is scripted, so a refused request changes no state. A
      // scripted wait is just written into the reply, not slept here under the lock.
      return state->script.answer(method, pattern, [&] { return body(*state, r, segments(r.path)); });
    });
  };

  on("GET", "/v1/orgs", [](State& s, const RecordedRequest&, const auto&) {
    json out{{"orgs", s.orgs}};
    // The field is left out, not sent empty, when there is no default.
    if (!s.defaultOrg.empty()) out["default_org_id"] = s.defaultOrg;
    return reply(200, out);
  });
  on("POST", "/v1/orgs", [](State& s, const RecordedRequest& r, const auto&) {
    auto body = bodyObject(r);
    // Indexing a missing key adds a null to the local copy, so an absent name and one of the wrong
    // type fail the same check. An empty string passes.
    if (!body || !(*body)["name"].is_string()) return refusal(400, "name is required");
    // The counter is raised before use, so the first id is org-new-1. The counts are plain stored
    // fields, not computed from the people map.
    json org{{"id", "org-new-" + std::to_string(++s.created)},
             {"name", (*body)["name"]},
             {"role", "owner"},
             {"workspaces", 0},
             {"people", 1}};
    s.orgs.push_back(org);
    return reply(201, org);
  });
  on("PATCH", "/v1/orgs/*", [](State& s, const RecordedRequest& r, const auto& seg) {
    // The path /v1/orgs/org-1 splits into v1, orgs, org-1, so index 2 is the organization id in
    // all the organization routes.
    auto* org = s.org(seg[2]);
    if (!org) return refusal(404, "organization not found");
    auto body = bodyObject(r);
    if (!body || !(*body)["name"].is_string()) return refusal(400, "name is required");
    (*org)["name"] = (*body)["name"];
    return reply(200, *org);
  });
  on("DELETE", "/v1/orgs/*", [](State& s, const RecordedRequest& r, const auto& seg) {
    auto* org = s.org(seg[2]);
    if (!org) return refusal(404, "organization not found");
    auto body = bodyObject(r);
    // The body must repeat the current name as a confirmation. This is checked before the
    // workspaces, so a wrong name gets 400 even when 409 would also apply.
    if (!body || (*body).value("name", "") != org->value("name", ""))
      return refusal(400, "the name does not match");
    // An organization stored without a count is taken to have no workspaces.
    if (org->value("workspaces", 0) > 0) return refusal(409, "delete its workspaces first");
    s.orgs.erase(std::remove(s.orgs.begin(), s.orgs.end(), *org), s.orgs.end());
    return reply(200, json::object());
  });
  on("POST", "/v1/orgs/*/leave", [](State& s, const RecordedRequest&, const auto& seg) {
    auto* org = s.org(seg[2]);
    if (!org) return refusal(404, "organization not found");
    s.orgs.erase(std::remove(s.orgs.begin(), s.orgs.end(), *org), s.orgs.end());
    return reply(200, json::object());
  });
  on("POST", "/v1/orgs/*/transfer", [](State& s, const RecordedRequest& r, const auto& seg) {
    auto* org = s.org(seg[2]);
    if (!org) return refusal(404, "organization not found");
    auto body = bodyObject(r);
    // The new owner must already be among the organization's people. Looking them up before any
    // role changes means a refused transfer leaves everything as it was.
    auto* to = body ? s.person(seg[2], body->value("to", "")) : nullptr;
    if (!to) return refusal(400, "that person is not in the organization");
    (*to)["role"] = "owner";
    // The caller is the person flagged "you". That entry and the organization's own role, which
    // the people route reports as the caller's, are lowered together so that both views agree.
    for (auto& p : s.peopleOf(seg[2]))
      if (p.value("you", false)) p["role"] = "member";
    (*org)["role"] = "member";
    return reply(200, json::object());
  });
  // An organization with nobody added still answers with empty arrays, because the list helpers
  // create them.
  on("GET", "/v1/orgs/*/people", [](State& s, const RecordedRequest&, const auto& seg) {
    auto* org = s.org(seg[2]);
    if (!org) return refusal(404, "organization not found");
    return reply(200, json{{"role", org->value("role", "member")},
                           {"people", s.peopleOf(seg[2])},
                           {"invitations", s.invitationsOf(seg[2])}});
  });
  on("POST", "/v1/orgs/*/invitations", [](State& s, const RecordedRequest& r, const auto& seg) {
    if (!s.org(seg[2])) return refusal(404, "organization not found");
    auto body = bodyObject(r);
    if (!body || !(*body)["email"].is_string() || !(*body)["workspace_ids"].is_array())
      return refusal(400, "email and workspace_ids are required");
    // The request carries only ids; each is turned into an id and name pair, the form in which
    // people hold their workspaces.
    json workspaces = json::array();
    for (auto& id : (*body)["workspace_ids"])
      workspaces.push_back(s.workspaceRef(seg[2], id.get<std::string>()));
    // Stays an empty object when no person is flagged "you".
    json inviter = json::object();
    for (auto& p : s.peopleOf(seg[2]))
      if (p.value("you", false))
        inviter = json{{"sub", p["sub"]}, {"name", p["name"]}, {"email", p["email"]}};
    auto& list = s.invitationsOf(seg[2]);
    // A body without a role invites a plain member.
    json invitation{{"id", "inv-" + std::to_string(list.size() + 1)},
                    {"email", (*body)["email"]},
                    {"role", body->value("role", "member")},
                    {"workspaces", workspaces},
                    {"invited_by", inviter}};
    list.push_back(invitation);
    return reply(201, invitation);
  });
  // Changes nothing; it only confirms that the invitation exists.
  on("POST", "/v1/orgs/*/invitations/*/resend", [](State& s, const RecordedRequest&, const auto& seg) {
    // Index 4 is the item after the collection name: v1, orgs, org-1, invitations, inv-1. An
    // unknown organization has an empty list and so ends in the same 404.
    for (auto& i : s.invitationsOf(seg[2]))
      if (i.value("id", "") == seg[4]) return reply(200, json::object());
    return refusal(404, "invitation not found");
  });
  on("DELETE", "/v1/orgs/*/invitations/*", [](State& s, const RecordedRequest&, const auto& seg) {
    auto& list = s.invitationsOf(seg[2]);
    // The size before and after tells whether anything matched, since the erase itself does not.
    auto before = list.size();
    list.erase(
        std::remove_if(list.begin(), list.end(), [&](const json& i) { return i.value("id", "") == seg[4]; }),
        list.end());
    if (list.size() == before) return refusal(404, "invitation not found");
    return reply(200, json::object());
  });
  on("DELETE", "/v1/orgs/*/people/*", [](State& s, const RecordedRequest&, const auto& seg) {
    auto& list = s.peopleOf(seg[2]);
    auto before = list.size();
    list.erase(
        std::remove_if(list.begin(), list.end(), [&](const json& p) { return p.value("sub", "") == seg[4]; }),
        list.end());
    if (list.size() == before) return refusal(404, "person not found");
    return reply(200, json::object());
  });
  on("PUT", "/v1/orgs/*/people/*/role", [](State& s, const RecordedRequest& r, const auto& seg) {
    // Looked up without checking the organization, so an unknown one is reported as a person not
    // found.
    auto* p = s.person(seg[2], seg[4]);
    if (!p) return refusal(404, "person not found");
    auto body = bodyObject(r);
    // A missing body and a missing role both become an empty string, which the check below turns
    // down.
    auto role = body ? body->value("role", "") : "";
    if (role != "owner" && role != "member") return refusal(400, "role must be owner or member");
    (*p)["role"] = role;
    return reply(200, json::object());
  });
  on("PUT", "/v1/orgs/*/people/*/workspaces", [](State& s, const RecordedRequest& r, const auto& seg) {
    auto* p = s.person(seg[2], seg[4]);
    if (!p) return refusal(404, "person not found");
    auto body = bodyObject(r);
    if (!body || !(*body)["workspace_ids"].is_array()) return refusal(400, "workspace_ids is required");
    // The new list replaces the old one, so an empty array takes every workspace away. It is built
    // in full before the assignment because workspaceRef may find a name only in this person's
    // current workspaces.
    json workspaces = json::array();
    for (auto& id : (*body)["workspace_ids"])
      workspaces.push_back(s.workspaceRef(seg[2], id.get<std::string>()));
    (*p)["workspaces"] = workspaces;
    return reply(200, json::object());
  });
  on("GET", "/v1/workstations/*/people", [](State& s, const RecordedRequest&, const auto& seg) {
    // Uses find and not indexing, so that asking about an unknown workspace does not create it.
    auto it = s.workspacePeople.find(seg[2]);
    if (it == s.workspacePeople.end()) return refusal(404, "workspace not found");
    return reply(200, it->second);
  });
  on("PUT", "/v1/workstations/*/people", [](State& s, const RecordedRequest& r, const auto& seg) {
    auto it = s.workspacePeople.find(seg[2]);
    if (it == s.workspacePeople.end()) return refusal(404, "workspace not found");
    auto body = bodyObject(r);
    if (!body || !(*body)["subs"].is_array()) return refusal(400, "subs is required");
    auto subs = (*body)["subs"];
    // Recomputes every member's flag from the list. With members a and b and subs [b, c], a loses
    // access, b has it, and c is ignored because nobody is added.
    for (auto& m : it->second["members"])
      m["has_access"] = std::find(subs.begin(), subs.end(), m.value("sub", "")) != subs.end();
    return reply(200, json::object());
  });
  // An empty object until a test sets an overview.
  on("GET", "/v1/billing/overview",
     [](State& s, const RecordedRequest&, const auto&) { return reply(200, s.billing); });
}

// Dropping the state is what makes the routes still registered on the orchestrator answer 503.
FakeOrgs::~FakeOrgs() = default;

// Stored as given, with no check for a missing or repeated id.
void FakeOrgs::addOrg(nlohmann::json org) {
  std::lock_guard lock(state_->mutex);
  state_->orgs.push_back(std::move(org));
}
void FakeOrgs::removeOrg(const std::string& id) {
  std::lock_guard lock(state_->mutex);
  auto& list = state_->orgs;
  // erase returns the next element, so the iterator must not advance as well; duplicates of the id
  // all go in one pass.
  for (auto it = list.begin(); it != list.end();) it = it->value("id", "") == id ? list.erase(it) : it + 1;
  // Otherwise the listing would go on naming an organization that is no longer in it.
  if (state_->defaultOrg == id) state_->defaultOrg.clear();
}
// Not checked against the known organizations; an empty id removes the field from the listing.
void FakeOrgs::setDefaultOrg(std::string id) {
  std::lock_guard lock(state_->mutex);
  state_->defaultOrg = std::move(id);
}
// The organization need not exist yet, though its people route answers 404 until it does.
void FakeOrgs::addPerson(const std::string& orgId, nlohmann::json person) {
  std::lock_guard lock(state_->mutex);
  state_->peopleOf(orgId).push_back(std::move(person));
}
void FakeOrgs::addInvitation(const std::string& orgId, nlohmann::json invitation) {
  std::lock_guard lock(state_->mutex);
  state_->invitationsOf(orgId).push_back(std::move(invitation));
}
// Replaces the whole reply for the workspace, and is also what makes the workspace known to its
// routes.
void FakeOrgs::setWorkspacePeople(const std::string& workspaceId, nlohmann::json people) {
  std::lock_guard lock(state_->mutex);
  state_->workspacePeople[workspaceId] = std::move(people);
}
void FakeOrgs::setBillingOverview(nlohmann::json overview) {
  std::lock_guard lock(state_->mutex);
  state_->billing = std::move(overview);
}
void FakeOrgs::refuse(std::string method, std::string pattern, int status, std::string body, int times) {
  std::lock_guard lock(state_->mutex);
  state_->script.refuse(std::move(method), std::move(pattern), status, std::move(body), times);
}
// Waits are counted apart from refusals, so one request can use up one of each and get a late
// refusal.
void FakeOrgs::delay(std::string method, std::string pattern, std::chrono::milliseconds by, int times) {
  std::lock_guard lock(state_->mutex);
  state_->script.delay(std::move(method), std::move(pattern), by, times);
}
// A copy made under the lock; later requests do not change it.
nlohmann::json FakeOrgs::orgs() const {
  std::lock_guard lock(state_->mutex);
  return state_->orgs;
}
// An unknown organization gives an empty array, not null.
nlohmann::json FakeOrgs::people(const std::string& orgId) const {
  std::lock_guard lock(state_->mutex);
  return state_->peopleOf(orgId);
}
nlohmann::json FakeOrgs::invitations(const std::string& orgId) const {
  std::lock_guard lock(state_->mutex);
  return state_->invitationsOf(orgId);
}
// Null means no people were ever set for this workspace, which differs from an empty member list.
nlohmann::json FakeOrgs::workspacePeople(const std::string& workspaceId) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->workspacePeople.find(workspaceId);
  return it == state_->workspacePeople.end() ? nlohmann::json() : it->second;
}

}  // namespace quarro::testing
