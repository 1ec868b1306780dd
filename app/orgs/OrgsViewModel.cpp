// The organizations model: loading, the default organization, the kept choice and the people of one
// organization, then every action with its sentence and its reloads.
#include "orgs/OrgsViewModel.hpp"

#include "models/TextTrim.hpp"
#include "orchestrator/RegionRegistry.hpp"
#include "orgs/OrgEndpoints.hpp"
#include "orgs/OrgText.hpp"
#include "quarro/platform/foundation/UnicodeText.hpp"

namespace quarro::app {
namespace {

using platform::dispatch::Async;

constexpr const char* kSessionExpired = "Session expired \u2014 please sign in again.";
constexpr auto kNoOrganizationPause = std::chrono::seconds{10};

// Null when the failure is of another kind, so callers test the pointer before they quote the
// server's own message.
const OrchestratorError::Rejected* rejectedOf(const ClientError& e) {
  return e.orchestrator<OrchestratorError::Rejected>();
}
bool unauthorizedOf(const ClientError& e) {
  return e.orchestrator<OrchestratorError::Unauthorized>() != nullptr;
}

}  // namespace

OrgsViewModel::OrgsViewModel() : OrgsViewModel(Services{}) {}

OrgsViewModel::OrgsViewModel(Services services) : services_(std::move(services)) {
  // Goes through the setter, so a stored choice is written straight back under the same key; with
  // nothing stored, old and new are both empty and the setter returns early.
  setSelectedOrgId(services_.defaults->string(currentOrgKey));
}

OrgsViewModel::~OrgsViewModel() = default;

const std::optional<std::string>& OrgsViewModel::selectedOrgId() const {
  return selectedOrgId_.get();
}

// The new value is published first, whatever persistsSelection says; the flag decides just whether
// the store follows. An empty id removes the key instead of storing an empty string, so the next
// start reads no choice.
void OrgsViewModel::setSelectedOrgId(std::optional<std::string> id) {
  auto old = selectedOrgId_.get();
  selectedOrgId_ = id;
  if (old == id) return;
  if (!persistsSelection) return;
  if (id)
    (void)services_.defaults->setString(currentOrgKey, *id);
  else
    (void)services_.defaults->remove(currentOrgKey);
}

OrchestratorClient OrgsViewModel::client(std::optional<std::string> region) const {
  return client(std::move(region), auth);
}

OrchestratorClient OrgsViewModel::client(std::optional<std::string> region,
                                         std::shared_ptr<SignedInSession> session) const {
  return services_.clients.client(std::move(session), region);
}

// A plain function, not a coroutine: the session is in place as soon as the call returns, even
// before the result is awaited.
Async<void> OrgsViewModel::load(std::shared_ptr<SignedInSession> session) {
  auth = std::move(session);
  return loadList();
}

// Loads may overlap, so each takes the next number and listApplied_ keeps the highest one taken
// in. With loads 1 and 2 running, if 2 answers first listApplied_ becomes 2 and reply 1 is
// dropped, as 1 > 2 is false; if 1 answers first, both are applied in turn. A failure does not
// raise listApplied_, so an older good reply can still count.
Async<void> OrgsViewModel::loadList() {
  auto ticket = ++listTickets_;
  ++listLoadsInFlight_;
  auto c = client();
  auto reply = co_await org_api::orgs(c);
  // Lowered on success and failure alike, before the reply is handled; a count left too high would
  // make reloadForNoOrganization return early for good.
  --listLoadsInFlight_;
  // A reply older than one already taken in is dropped: the newest request wins.
  if (reply && ticket > listApplied_) {
    listApplied_ = ticket;
    apply(*reply);
  }
  // A failure is published just while no list has been loaded; later ones leave the old
  // organizations and the loaded state alone.
  if (!reply && !listState->isLoaded()) listState = ListState::failed({});
}

Async<void> OrgsViewModel::reloadForNoOrganization() {
  if (!auth || listLoadsInFlight_ > 0) co_return;
  auto now = services_.clock->now();
  if (lastNoOrganizationReload_ && now - *lastNoOrganizationReload_ < kNoOrganizationPause) co_return;
  // Stamped before the request goes out, so a reload that fails uses up the pause too. A call 9
  // seconds later returns at once, one exactly 10 seconds later goes through.
  lastNoOrganizationReload_ = now;
  co_await loadList();
}

// The server's default wins; without one the first organization marked signup stands in, and with
// neither defaultOrgId becomes empty. For a list of A and B with no default and B alone marked
// signup, it becomes B. The kept choice is not touched here, so it may name an organization that
// is not in the list, for which org() returns nothing.
void OrgsViewModel::apply(const OrgList& list) {
  orgs = list.orgs;
  std::optional<std::string> fallback;
  if (!list.defaultOrgId.empty()) {
    fallback = list.defaultOrgId;
  } else {
    for (const auto& o : list.orgs)
      if (o.signup) {
        fallback = o.id;
        break;
      }
  }
  defaultOrgId = fallback;
  noOrganization = list.orgs.empty();
  listState = ListState::loaded({});
}

std::optional<Org> OrgsViewModel::org(const std::optional<std::string>& id) const {
  if (!id) return std::nullopt;
  for (const auto& o : orgs.get())
    if (o.id == *id) return o;
  return std::nullopt;
}

Async<void> OrgsViewModel::loadPeople(std::string orgId) {
  if (!auth) co_return;
  // peopleOrgId changes just on success, so it names the organization last loaded, not the one
  // being asked for. Going from A to B empties people and shows loading at once; reloading A keeps
  // its people during the request and after a failure.
  if (peopleOrgId.get() != orgId) {
    people = std::nullopt;
    peopleState = PeopleState::loading();
  }
  auto ticket = ++peopleTickets_;
  auto c = client();
  auto reply = co_await org_api::people(c, orgId);
  // A cancelled load (the page moved on) says nothing about the organization.
  if (ticket < peopleApplied_ || (!reply && reply.error().isCancellation())) co_return;
  // Failures count here too, unlike in loadList: a failed newer load raises peopleApplied_, and an
  // older reply that arrives after it is dropped. A cancelled load raises nothing.
  peopleApplied_ = ticket;
  if (reply) {
    people = std::move(*reply);
    peopleOrgId = orgId;
    peopleState = PeopleState::loaded({});
    co_return;
  }
  std::string sentence = "Couldn't load the people in this organization.";
  if (unauthorizedOf(reply.error()))
    sentence = kSessionExpired;
  else if (auto* r = rejectedOf(reply.error()))
    sentence = OrgText::sentence(r->message);
  peopleState = PeopleState::failed(sentence);
}

bool OrgsViewModel::isRunning(const std::string& key) const {
  return runningActions.get().contains(key);
}

void OrgsViewModel::started(const std::string& key) {
  auto running = runningActions.get();
  running.insert(key);
  runningActions = std::move(running);
  if (!busy.get()) busy = true;
}

void OrgsViewModel::finished(const std::string& key) {
  auto running = runningActions.get();
  // Erases one copy through the iterator; erasing by key would remove the equal ones as well. If
  // the same key was started twice, the first finish leaves one copy, so isRunning and busy stay
  // true until the second.
  if (auto it = running.find(key); it != running.end()) running.erase(it);
  bool any = !running.empty();
  runningActions = std::move(running);
  // Stays true while another action still runs.
  if (busy.get() != any) busy = any;
}

// The session is checked again because it may have been cleared while the action was under way.
Async<void> OrgsViewModel::reloadList() {
  if (auth) co_await loadList();
}

// Length is counted in graphemes, so a letter with a combining accent counts once: 80 of them
// pass, 81 do not. The caller trims first; a name of blanks alone then arrives empty and gets the
// first sentence.
std::optional<std::string> OrgsViewModel::nameProblem(const std::string& trimmed) {
  if (trimmed.empty()) return "Give the organization a name.";
  if (platform::foundation::UnicodeText::graphemeCount(trimmed) > nameLimit)
    return "Use " + std::to_string(nameLimit) + " characters or fewer.";
  return std::nullopt;
}

// Keeps the callables for the whole run: a lambda coroutine reads its captures from the closure,
// so runJob holds the job in its frame until after() has finished.
struct OrgsViewModel::Job {
  std::string key;
  std::string failure;
  Action action;
  std::function<Async<void>()> after;
};

// Not a coroutine: g++ 12 destroys callables converted inside a co_await expression twice, so the job is
// built here and handed over as one pointer.
Async<bool> OrgsViewModel::perform(std::string key, std::string failure, Action action,
                                   std::function<Async<void>()> after) {
  return runJob(
      std::make_shared<Job>(Job{std::move(key), std::move(failure), std::move(action), std::move(after)}));
}

Async<bool> OrgsViewModel::runJob(std::shared_ptr<Job> job) {
  // Without a session nothing starts and no sentence is set; the caller gets a bare false.
  if (!auth) co_return false;
  started(job->key);
  auto c = client();
  auto done = co_await job->action(c);
  if (done) {
    // The follow-up reloads run while the key still counts as running, so a dialog stays busy
    // until they are over. Their own failures do not change the result: the action itself
    // succeeded, and true is returned.
    co_await job->after();
    finished(job->key);
    co_return true;
  }
  // The kinds are tried in order: an expired session, then the server's own message, then the
  // action's sentence with a request to retry, such as "Couldn't send the invitation. Try again."
  if (unauthorizedOf(done.error()))
    actionError = std::string(kSessionExpired);
  else if (auto* r = rejectedOf(done.error()))
    actionError = OrgText::sentence(r->message);
  else
    actionError = job->failure + " Try again.";
  finished(job->key);
  co_return false;
}

Async<bool> OrgsViewModel::answer(bool value) {
  co_return value;
}

// For actions whose caller has no use for the result; a failed request has already left its
// sentence in actionError.
Async<void> OrgsViewModel::discard(Async<bool> op) {
  co_await std::move(op);
}

Async<bool> OrgsViewModel::createOrg(std::string name) {
  auto trimmed = trimWhitespaceAndNewlines(name);
  createError = std::nullopt;
  // A bad name is refused before create is called, so no request goes out and creating is not
  // touched. The problem goes into createError, while renameOrg puts it into actionError.
  if (auto problem = nameProblem(trimmed)) {
    createError = *problem;
    return answer(false);
  }
  return create(std::move(trimmed));
}

Async<bool> OrgsViewModel::create(std::string trimmed) {
  if (!auth) co_return false;
  creating = true;
  auto c = client();
  auto made = co_await org_api::createOrg(c, trimmed);
  if (!made) {
    auto* r = rejectedOf(made.error());
    createError =
        r ? OrgText::sentence(r->message) : std::string("Couldn't create the organization. Try again.");
    creating = false;
    co_return false;
  }
  // Loaded before the selection changes, so org() can normally find the new organization by the
  // time its id is published. If this reload fails, the id is selected all the same. creating
  // stays true through both steps.
  co_await loadList();
  setSelectedOrgId(made->id);
  creating = false;
  co_return true;
}

Async<bool> OrgsViewModel::renameOrg(Org org, std::string name) {
  auto trimmed = trimWhitespaceAndNewlines(name);
  if (auto problem = nameProblem(trimmed)) {
    actionError = *problem;
    return answer(false);
  }
  return perform(
      ActionKey::rename(org.id), "Couldn't rename the organization.",
      [id = org.id, trimmed](const OrchestratorClient& c) { return org_api::renameOrg(c, id, trimmed); },
      [this] { return reloadList(); });
}

Async<bool> OrgsViewModel::leave(Org org) {
  return perform(
      ActionKey::leave(org.id), "Couldn't leave the organization.",
      [id = org.id](const OrchestratorClient& c) { return org_api::leaveOrg(c, id); },
      [this, id = org.id]() -> Async<void> {
        if (selectedOrgId() == id) setSelectedOrgId(defaultOrgId.get());
        co_await reloadList();
        // The callback may be unset, and calling an empty std::function throws, hence the test.
        if (onAccessChanged) co_await onAccessChanged();
      });
}

Async<bool> OrgsViewModel::deleteOrg(Org org, std::string typedName) {
  return perform(
      ActionKey::deleteOrg(org.id), "Couldn't delete the organization.",
      [id = org.id, typedName](const OrchestratorClient& c) { return org_api::deleteOrg(c, id, typedName); },
      [this, id = org.id]() -> Async<void> {
        if (selectedOrgId() == id) setSelectedOrgId(defaultOrgId.get());
        co_await reloadList();
        if (onAccessChanged) co_await onAccessChanged();
      });
}

Async<bool> OrgsViewModel::transfer(Org org, std::string sub) {
  return perform(
      ActionKey::transfer(org.id), "Couldn't transfer the organization.",
      [id = org.id, sub](const OrchestratorClient& c) { return org_api::transferOrg(c, id, sub); },
      [this, id = org.id]() -> Async<void> {
        // The list comes first because it carries the caller's own role, which a transfer changes;
        // the people follow, and the access callback runs last, once both reloads are over.
        co_await reloadList();
        co_await loadPeople(id);
        if (onAccessChanged) co_await onAccessChanged();
      });
}

Async<bool> OrgsViewModel::invite(std::string orgId, std::string email, OrgRole role,
                                  std::vector<std::string> workspaceIds) {
  // An owner sees every workspace: the invitation names none.
  if (role == OrgRole::owner) workspaceIds.clear();
  return perform(
      ActionKey::invite(orgId), "Couldn't send the invitation.",
      [orgId, email, role, workspaceIds](const OrchestratorClient& c) {
        return org_api::invite(c, orgId, email, role, workspaceIds);
      },
      [this, orgId] { return loadPeople(orgId); });
}

Async<void> OrgsViewModel::resend(std::string orgId, OrgInvitation invitation) {
  return discard(perform(
      ActionKey::resend(invitation.id), "Couldn't resend the invitation.",
      [orgId, id = invitation.id](const OrchestratorClient& c) {
        return org_api::resendInvitation(c, orgId, id);
      },
      [this, orgId] { return loadPeople(orgId); }));
}

Async<void> OrgsViewModel::revoke(std::string orgId, OrgInvitation invitation) {
  return discard(perform(
      ActionKey::revoke(invitation.id), "Couldn't revoke the invitation.",
      [orgId, id = invitation.id](const OrchestratorClient& c) {
        return org_api::revokeInvitation(c, orgId, id);
      },
      [this, orgId] { return loadPeople(orgId); }));
}

Async<bool> OrgsViewModel::remove(std::string orgId, OrgPerson person) {
  PersonRef ref{person.sub, person.name, person.email};
  return perform(
      ActionKey::removePerson(person.sub), "Couldn't remove " + ref.displayName() + ".",
      [orgId, sub = person.sub](const OrchestratorClient& c) { return org_api::removePerson(c, orgId, sub); },
      [this, orgId]() -> Async<void> {
        co_await loadPeople(orgId);
        co_await reloadList();
      });
}

Async<void> OrgsViewModel::setRole(std::string orgId, OrgPerson person, OrgRole role) {
  return discard(perform(
      ActionKey::role(person.sub), "Couldn't change the role.",
      [orgId, sub = person.sub, role](const OrchestratorClient& c) {
        return org_api::setRole(c, orgId, sub, role);
      },
      [this, orgId]() -> Async<void> {
        co_await loadPeople(orgId);
        co_await reloadList();
      }));
}

Async<bool> OrgsViewModel::setWorkspaces(std::string orgId, OrgPerson person,
                                         std::vector<std::string> workspaceIds) {
  PersonRef ref{person.sub, person.name, person.email};
  return perform(
      ActionKey::workspaces(person.sub), "Couldn't change what " + ref.displayName() + " can use.",
      [orgId, sub = person.sub, workspaceIds](const OrchestratorClient& c) {
        return org_api::setPersonWorkspaces(c, orgId, sub, workspaceIds);
      },
      [this, orgId] { return loadPeople(orgId); });
}

// Runs its own form of runJob's steps because the request must go to the workspace's region, while
// runJob builds its client without one. started and finished still pair on both paths.
Async<bool> OrgsViewModel::setWorkspacePeople(std::string id, std::optional<std::string> region,
                                              std::vector<std::string> subs,
                                              std::optional<std::string> orgId) {
  if (!auth) co_return false;
  auto key = ActionKey::workspacePeople(id);
  started(key);
  auto c = client(region);
  auto done = co_await org_api::setWorkspacePeople(c, id, subs);
  if (!done) {
    auto* r = rejectedOf(done.error());
    actionError = r ? OrgText::sentence(r->message)
                    : std::string("Couldn't change who can use this workspace. Try again.");
    finished(key);
    co_return false;
  }
  // Reloaded just when the organization given is the one whose people are on hand; loading another
  // would replace the people now shown.
  if (orgId && orgId == peopleOrgId.get()) co_await loadPeople(*orgId);
  finished(key);
  co_return true;
}

}  // namespace quarro::app
