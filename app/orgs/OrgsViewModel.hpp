// The signed-in user's organizations for one window: the list, its default, the persisted choice, the people
// of one organization, and every organization and membership action with its sentence. Main thread only;
// the asynchronous members are awaited by tasks spawned with the model's lifetime().
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "quarro/platform/defaults/DefaultsStore.hpp"
#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/dispatch/Clock.hpp"
#include "quarro/platform/dispatch/Lifetime.hpp"
#include "quarro/platform/ui/ObservableObject.hpp"
#include "quarro/platform/ui/Published.hpp"

#include "models/LoadState.hpp"
#include "models/OrgRole.hpp"
#include "models/ServiceRef.hpp"
#include "orchestrator/OrchestratorClient.hpp"
#include "orchestrator/OrchestratorClients.hpp"
#include "orchestrator/RegionRegistry.hpp"
#include "orchestrator/SignedInSession.hpp"
#include "orchestrator/UrlSession.hpp"
#include "orgs/Org.hpp"
#include "orgs/OrgList.hpp"
#include "orgs/OrgPeople.hpp"

namespace quarro::app {

class OrgsViewModel : public platform::ui::ObservableObject {
 public:
  template <class T>
  using Async = platform::dispatch::Async<T>;

  // The people themselves are in `people`, which a failed reload of the same organization keeps on screen.
  using PeopleState = LoadState<std::monostate>;
  // The organizations themselves are in `orgs`: loaded once a list came, failed while none has (a failure
  // shows nothing and leaves the last list).
  using ListState = LoadState<std::monostate, std::monostate>;

  // Where requests go and where the choice of organization is kept.
  struct Services {
    ServiceRef<platform::defaults::DefaultsStore> defaults = platform::defaults::DefaultsStore::standard();
    ServiceRef<platform::dispatch::Clock> clock = platform::dispatch::Clock::system();
    OrchestratorClients clients;
  };

  static constexpr const char* currentOrgKey = "quarro.currentOrg";
  static constexpr std::size_t nameLimit = 80;

  OrgsViewModel();
  explicit OrgsViewModel(Services services);
  ~OrgsViewModel() override;

  // What tasks awaiting the model's asynchronous members are spawned with.
  const platform::dispatch::Lifetime& lifetime() const { return life_; }

  platform::ui::Published<std::vector<Org>> orgs{*this};
  platform::ui::Published<std::optional<std::string>> defaultOrgId{*this};
  platform::ui::Published<ListState> listState{*this};
  platform::ui::Published<bool> noOrganization{*this, false};
  platform::ui::Published<bool> creating{*this, false};
  platform::ui::Published<std::optional<std::string>> createError{*this};
  platform::ui::Published<PeopleState> peopleState{*this, PeopleState::loading()};
  platform::ui::Published<std::optional<OrgPeople>> people{*this};
  platform::ui::Published<std::optional<std::string>> peopleOrgId{*this};
  platform::ui::Published<std::optional<std::string>> actionError{*this};
  // True while any action runs; each action's own state is isRunning(its key).
  platform::ui::Published<bool> busy{*this, false};
  platform::ui::Published<std::multiset<std::string>> runningActions{*this};

  // Awaited after leaving, deleting or transferring an organization.
  std::function<Async<void>()> onAccessChanged;
  bool persistsSelection = true;
  std::shared_ptr<SignedInSession> auth;

  const std::optional<std::string>& selectedOrgId() const;
  void setSelectedOrgId(std::optional<std::string> id);

  Async<void> load(std::shared_ptr<SignedInSession> auth);
  // The reload the no-organization notice asks for: skipped while a load runs and within 10 seconds of the
  // previous one, so a reply that itself says "no organization" cannot start an endless reload.
  Async<void> reloadForNoOrganization();
  std::optional<Org> org(const std::optional<std::string>& id) const;
  Async<void> loadPeople(std::string orgId);

  Async<bool> createOrg(std::string name);
  Async<bool> renameOrg(Org org, std::string name);
  Async<bool> leave(Org org);
  Async<bool> deleteOrg(Org org, std::string typedName);
  Async<bool> transfer(Org org, std::string sub);
  Async<bool> invite(std::string orgId, std::string email, OrgRole role,
                     std::vector<std::string> workspaceIds);
  Async<void> resend(std::string orgId, OrgInvitation invitation);
  Async<void> revoke(std::string orgId, OrgInvitation invitation);
  Async<bool> remove(std::string orgId, OrgPerson person);
  Async<void> setRole(std::string orgId, OrgPerson person, OrgRole role);
  Async<bool> setWorkspaces(std::string orgId, OrgPerson person, std::vector<std::string> workspaceIds);
  Async<bool> setWorkspacePeople(std::string id, std::optional<std::string> region,
                                 std::vector<std::string> subs, std::optional<std::string> orgId);

  // The key of each action, for isRunning().
  struct ActionKey {
    static std::string rename(const std::string& orgId) { return "rename:" + orgId; }
    static std::string leave(const std::string& orgId) { return "leave:" + orgId; }
    static std::string deleteOrg(const std::string& orgId) { return "delete:" + orgId; }
    static std::string transfer(const std::string& orgId) { return "transfer:" + orgId; }
    static std::string invite(const std::string& orgId) { return "invite:" + orgId; }
    static std::string resend(const std::string& invitationId) { return "resend:" + invitationId; }
    static std::string revoke(const std::string& invitationId) { return "revoke:" + invitationId; }
    static std::string removePerson(const std::string& sub) { return "remove:" + sub; }
    static std::string role(const std::string& sub) { return "role:" + sub; }
    static std::string workspaces(const std::string& sub) { return "workspaces:" + sub; }
    static std::string workspacePeople(const std::string& id) { return "workspacePeople:" + id; }
  };
  bool isRunning(const std::string& key) const;

  // The orchestrator client of the workspace's region (the default region for any other).
  OrchestratorClient client(std::optional<std::string> region = std::nullopt) const;
  // The same, with the token of `session` instead of the stored one.
  OrchestratorClient client(std::optional<std::string> region,
                            std::shared_ptr<SignedInSession> session) const;
  // The sentence of a name that breaks the name rule, none for a good (trimmed) name.
  static std::optional<std::string> nameProblem(const std::string& trimmed);

 private:
  using Action = std::function<Async<OrchestratorClient::Done>(const OrchestratorClient&)>;
  struct Job;
  Async<bool> perform(std::string key, std::string failure, Action action,
                      std::function<Async<void>()> after);
  Async<bool> runJob(std::shared_ptr<Job> job);
  static Async<bool> answer(bool value);
  static Async<void> discard(Async<bool> op);
  Async<bool> create(std::string trimmed);
  Async<void> loadList();
  void apply(const OrgList& list);
  void started(const std::string& key);
  void finished(const std::string& key);
  Async<void> reloadList();

  Services services_;
  platform::ui::Published<std::optional<std::string>> selectedOrgId_{*this};
  platform::dispatch::Lifetime life_;
  std::uint64_t listTickets_ = 0, listApplied_ = 0;
  std::uint64_t peopleTickets_ = 0, peopleApplied_ = 0;
  int listLoadsInFlight_ = 0;
  std::optional<platform::dispatch::Clock::TimePoint> lastNoOrganizationReload_;
};

}  // namespace quarro::app
