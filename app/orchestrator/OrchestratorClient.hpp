// The app's typed client of the orchestrator REST API: one HTTPS request per operation, answers
// decoded into records, every failed answer turned into an OrchestratorError. A page makes a fresh
// value per operation with the base URL of the region it needs and an access-token provider.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <quarro/platform/dispatch/Async.hpp>

#include "models/JsonValue.hpp"
#include "orchestrator/ClientError.hpp"
#include "orchestrator/UrlSession.hpp"

namespace quarro::app {

// The records the operations answer with are only declared here: a caller includes the header of
// the endpoint group it uses (WorkspaceEndpoints.hpp, ScopedEndpoints.hpp, AccountEndpoints.hpp,
// OrgEndpoints.hpp, CreditEndpoints.hpp), which brings the operations' records with it.
struct AppCatalog;
struct AppOperation;
struct AvatarUploadTarget;
struct BillingOverview;
struct Catalog;
struct DeviceSession;
struct EnvList;
struct Job;
struct JobEmailSetting;
struct MachineList;
struct MachineView;
struct Org;
struct OrgList;
struct OrgPeople;
enum class OrgRole;
struct PayerDetails;
struct PrepaidCredit;
struct Promotion;
struct ReferralsOverview;
struct RegionCapacity;
struct SSHKey;
struct StreamProfile;
struct WorkspaceApplications;
struct WorkspaceBilling;
struct WorkspacePeople;
struct Workstation;
struct WorkstationDetail;
struct WorkstationList;

// The name of the notification posted when a failed answer says the user has no organization.
inline constexpr const char* quarroNoOrganization = "quarro.noOrganization";

// An operation's awaitable refers to the client value it was called on: keep that value alive
// until the operation completes (await it in the same expression, or hold the client in the task).
class OrchestratorClient {
 public:
  template <class T>
  using Async = platform::dispatch::Async<T>;
  template <class T>
  using Result = std::expected<T, ClientError>;
  using Done = std::expected<void, ClientError>;
  // Awaited once per request; nothing means nobody is signed in.
  using TokenProvider = std::function<Async<std::optional<std::string>>()>;
  using RegionCapacity = app::RegionCapacity;
  using AvatarUploadTarget = app::AvatarUploadTarget;

  std::string baseUrl;  // scheme and host, no trailing "/"
  TokenProvider accessToken;
  UrlSession session;

  OrchestratorClient(std::string baseUrl, TokenProvider accessToken, UrlSession session = sharedUrlSession());

  // Workspaces.
  Async<Result<WorkstationList>> workstations() const;
  Async<Result<WorkstationDetail>> workstation(std::string id) const;
  Async<Result<Workstation>> create(std::optional<std::string> name, std::string streamQuality,
                                    std::optional<std::string> orgId, std::vector<std::string> access,
                                    bool requireCheckout) const;
  Async<Done> rename(std::string id, std::string name) const;
  Async<Done> deleteWorkstation(std::string id) const;
  Async<Done> pause(std::string id) const;
  Async<Done> wake(std::string id) const;
  Async<Done> pair(std::string id, std::string pin, std::string name, std::optional<std::string> machine,
                   std::optional<std::string> deviceId) const;
  Async<Result<std::optional<StreamProfile>>> claimSession(std::string id, std::string deviceId,
                                                           std::optional<std::string> machine) const;
  // The stream-session lock's heartbeat; a 409 is an ordinary failure here.
  Async<Done> sessionHeartbeat(std::string id, std::string deviceId,
                               std::optional<std::string> machine) const;
  Async<Done> releaseSession(std::string id, std::string deviceId, std::optional<std::string> machine) const;
  Async<Result<WorkspacePeople>> workspacePeople(std::string id) const;
  Async<Done> setWorkspacePeople(std::string id, std::vector<std::string> subs) const;
  Async<Result<RegionCapacity>> capacity() const;

  // Inside one workspace: applications, environment, machines, jobs.
  Async<Result<WorkspaceApplications>> applications(std::string workspace) const;
  Async<Done> probeApplications(std::string workspace) const;
  Async<Result<AppOperation>> startAppOperation(std::string workspace, std::string verb,
                                                std::vector<std::string> apps, std::string requestId) const;
  Async<Result<AppOperation>> appOperation(std::string workspace, std::string id) const;
  Async<Done> cancelAppOperation(std::string workspace, std::string id) const;
  Async<Result<bool>> setApplicationsSetupHidden(std::string workspace, bool hidden) const;
  Async<Result<EnvList>> environment(std::string workspace) const;
  Async<Result<Promotion>> promoteEnvironment(std::string workspace, std::string description) const;
  Async<Done> describeVersion(std::string workspace, std::int64_t version, std::string description) const;
  Async<Result<MachineList>> machines(std::string workspace) const;
  Async<Result<MachineView>> machine(std::string workspace, std::string name) const;
  Async<Result<MachineView>> attachMachine(std::string workspace, std::string name, std::string sizeId,
                                           std::optional<std::int64_t> envVersion) const;
  Async<Result<MachineView>> pauseMachine(std::string workspace, std::string machine) const;
  Async<Result<MachineView>> resumeMachine(std::string workspace, std::string machine) const;
  Async<Done> deleteMachine(std::string workspace, std::string machine) const;
  Async<Result<std::vector<Job>>> jobs(std::string workspace) const;
  Async<Result<Job>> submitJob(std::string workspace, std::string machine, std::string command) const;
  Async<Result<Job>> cancelJob(std::string workspace, std::string job) const;
  Async<Result<AppCatalog>> appCatalog() const;

  // Catalogue.
  Async<Result<Catalog>> catalog() const;

  // Account, billing and devices.
  Async<Result<BillingOverview>> billingOverview(std::optional<std::string> org) const;
  Async<Result<std::optional<WorkspaceBilling>>> workspaceBilling(std::string id) const;
  Async<Done> setWorkspaceBudget(std::string id, std::int64_t capCents) const;
  Async<Done> setSpendCap(std::int64_t capCents, std::optional<std::string> org) const;
  Async<Done> setPayerDetails(std::string id, PayerDetails details) const;
  Async<Result<bool>> workspaceInvoicesEnabled() const;
  Async<Result<JobEmailSetting>> jobEmailSetting() const;
  Async<Done> setJobEmailSetting(JobEmailSetting setting) const;
  Async<Result<std::vector<SSHKey>>> sshKeys() const;
  Async<Done> addSshKey(std::string label, std::string publicKey) const;
  Async<Done> deleteSshKey(std::string id) const;
  Async<Result<std::vector<DeviceSession>>> sessions() const;
  Async<Done> revokeSession(std::string id) const;
  Async<Done> signOutAll() const;
  Async<Result<ReferralsOverview>> referrals() const;
  // Nothing when the organization has no readable credit (403, 404) or the body is no credit record.
  Async<Result<std::optional<PrepaidCredit>>> prepaidCredit(std::string orgId) const;
  Async<Done> registerDevice(std::string platform, std::string token) const;
  // Best effort at sign-out: never fails, whatever the answer.
  static Async<void> unregisterDevice(UrlSession session, std::string baseUrl, std::string accessToken,
                                      std::string token);
  Async<Result<AvatarUploadTarget>> avatarUploadUrl(std::string contentType) const;
  // Uploads to the storage link with only a "Content-Type" header; the link must be https.
  static Async<Done> putAvatarBytes(UrlSession session, std::string bytes, std::string uploadUrl,
                                    std::string contentType);

  // Organizations and the account.
  Async<Result<OrgList>> orgs() const;
  Async<Result<Org>> createOrg(std::string name) const;
  Async<Done> renameOrg(std::string id, std::string name) const;
  Async<Done> deleteOrg(std::string id, std::string typedName) const;
  Async<Done> leaveOrg(std::string id) const;
  Async<Done> transferOrg(std::string id, std::string to) const;
  Async<Result<OrgPeople>> people(std::string orgId) const;
  Async<Done> invite(std::string orgId, std::string email, OrgRole role,
                     std::vector<std::string> workspaceIDs) const;
  Async<Done> resendInvitation(std::string orgId, std::string invitationId) const;
  Async<Done> revokeInvitation(std::string orgId, std::string invitationId) const;
  Async<Done> removePerson(std::string orgId, std::string sub) const;
  Async<Done> setRole(std::string orgId, std::string sub, OrgRole role) const;
  Async<Done> setPersonWorkspaces(std::string orgId, std::string sub,
                                  std::vector<std::string> workspaceIDs) const;
  Async<Done> deleteAccount() const;

  // The refusal of a failed answer: `rejected` when the body has a non-empty "error".
  // Posts the no-organization notification first when the body says so.
  static std::optional<OrchestratorError> refusal(std::string_view body);
  // Posts "quarro.noOrganization" when the body's "code" is "no_org".
  static void noteNoOrganization(std::string_view body);
  // The message and code of a workspace-scoped refusal body.
  struct V3Refusal {
    std::string message;
    std::optional<std::string> code;
  };
  static std::optional<V3Refusal> v3Refusal(std::string_view body);
  static std::string environmentVersionPath(std::string_view workspace, std::int64_t version);

  // One request before its token and identity headers are added (ClientSupport.hpp).
  struct Request;

 private:
  // Token, URL, headers in order, body, one send. The answer whatever its status.
  Async<Result<platform::net::HttpResponse>> perform(Request request) const;
  Async<Result<std::string>> get(std::string path) const;
  Async<Done> send(std::string method, std::string path) const;
  Async<Done> control(std::string path, std::optional<std::chrono::milliseconds> timeout) const;
  Async<Done> patch(std::string id, json::Json body) const;
  Async<Result<std::string>> sendSession(std::string method, std::string path, json::Json body,
                                         bool allow409) const;
  // The overloads without a body keep the JSON type out of this header's default arguments.
  Async<Result<std::string>> orgRequest(std::string method, std::string path) const;
  Async<Result<std::string>> orgRequest(std::string method, std::string path,
                                        std::optional<json::Json> body) const;
  Async<Result<std::string>> v3Data(std::string method, std::string path) const;
  Async<Result<std::string>> v3Data(std::string method, std::string path, std::optional<json::Json> body,
                                    std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                                    std::set<int> statusOnly = noStatuses()) const;
  static std::set<int> noStatuses() { return {}; }
  Async<Done> plain(std::string method, std::string path, json::Json body, bool accept) const;
};

}  // namespace quarro::app
