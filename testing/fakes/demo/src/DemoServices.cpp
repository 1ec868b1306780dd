#include "quarro/testing/DemoServices.hpp"

#include <chrono>
#include <ctime>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

#include "quarro/testing/FakeApplications.hpp"
#include "quarro/testing/FakeBilling.hpp"
#include "quarro/testing/FakeMachines.hpp"
#include "quarro/testing/FakeOrgs.hpp"
#include "quarro/testing/FakeReferrals.hpp"
#include "quarro/testing/FakeStreamSessions.hpp"

namespace quarro::testing {

using nlohmann::json;

namespace {

const char* const userSub = "sub-ada";
const char* const orgId = "org-analytical";
const char* const runningId = "ws-render";
const char* const pausedId = "ws-design";

json orgRef() {
  return {{"id", orgId}, {"name", DemoServices::orgName}, {"role", "owner"}};
}

// Where a machine or workspace streams from: the fake host's two ports on this computer.
json runtime(const FakeHostApi& host) {
  return {{"phase", "running"},
          {"node_ip", "127.0.0.1"},
          {"ports",
           {{"https", host.httpsPort()},
            {"http", host.httpPort()},
            {"rtsp", 0},
            {"video_udp", 0},
            {"control_udp", 0},
            {"audio_udp", 0},
            {"mic_udp", 0}}}};
}

const std::filesystem::path& madeFolder(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  return folder;
}

// An RFC 3339 time in UTC, `hours` before now.
std::string hoursAgo(int hours) {
  auto when =
      std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - std::chrono::hours(hours));
  std::tm utc{};
  gmtime_r(&when, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

json billingOverview() {
  return {{"configured", true},
          {"payment_method", {{"brand", "visa"}, {"last4", "4242"}, {"exp_month", 8}, {"exp_year", 2030}}},
          {"usage",
           {{"line_items",
             json::array(
                 {{{"id", "ws"}, {"label", "Render farm"}, {"sublabel", "212 hours"}, {"amount", 4240}},
                  {{"id", "gpu"}, {"label", "GPU machines"}, {"sublabel", "31 hours"}, {"amount", 7010}}})},
            {"estimated_total", 11250}}},
          {"invoices", json::array()},
          {"spend_cap", {{"cap_cents", 50000}, {"spent_cents", 11250}, {"reached", false}, {"fixed", false}}},
          {"credit_balance_cents", 2500},
          {"org",
           {{"id", orgId}, {"name", DemoServices::orgName}, {"role", "owner"}, {"card_added_by_you", true}}}};
}

json workspaceBilling(const std::string& id, const std::string& name) {
  return {
      {"workspace_id", id},
      {"workspace", name},
      {"spent_cents", 11250},
      {"budget", {{"cap_cents", 40000}, {"spent_cents", 11250}}},
      {"lines",
       json::array({{{"key", "ws"}, {"label", "Workspace"}, {"sublabel", "212 hours"}, {"cents", 4240}},
                    {{"key", "m1"}, {"label", "GPU machine"}, {"sublabel", "31 hours"}, {"cents", 7010}}})},
      {"payer",
       {{"id", "payer-ae"},
        {"label", DemoServices::orgName},
        {"card", {{"brand", "visa"}, {"last4", "4242"}}},
        {"workspaces", json::array({{{"id", runningId}, {"name", DemoServices::runningWorkspace}},
                                    {{"id", pausedId}, {"name", "Design studio"}}})}}},
      {"invoices", json::array()},
      {"role", "owner"}};
}

}  // namespace

struct DemoServices::Impl {
  explicit Impl(std::filesystem::path folder)
      : certificates(TestCertificates::make(madeFolder(folder).string())),
        signIn({.certificates = certificates}),
        userPool({.certificates = certificates}) {}

  TestCertificates certificates;
  FakeOrchestrator orchestrator;
  FakeSignIn signIn;
  FakeUserPool userPool;
  FakeHostApi host;
  std::unique_ptr<FakeOrgs> orgs;
  std::unique_ptr<FakeMachines> machines;
  std::unique_ptr<FakeApplications> applications;
  std::unique_ptr<FakeStreamSessions> sessions;
  std::unique_ptr<FakeReferrals> referrals;
  std::unique_ptr<FakeBilling> billing;
  std::mutex mutex;
  std::set<std::string> known;

  void seed() {
    json running{{"id", runningId},       {"name", DemoServices::runningWorkspace},
                 {"status", "running"},   {"home_used_gb", 182},
                 {"region", "us-east-1"}, {"org", orgRef()}};
    json paused{{"id", pausedId},     {"name", "Design studio"}, {"status", "paused"},
                {"home_used_gb", 64}, {"region", "us-east-1"},   {"org", orgRef()}};
    orchestrator.addWorkstation(running.dump());
    orchestrator.addWorkstation(paused.dump());
    // The running workspace's detail says where its desktop streams from.
    orchestrator.route(
        "GET", std::string("/v1/workstations/") + runningId,
        Reply{200,
              {{"Content-Type", "application/json"}},
              json{{"workstation", running}, {"runtime", runtime(host)}, {"resolution", "1280x720"}}.dump()});

    orgs = std::make_unique<FakeOrgs>(orchestrator);
    orgs->addOrg({{"id", orgId},
                  {"name", DemoServices::orgName},
                  {"role", "owner"},
                  {"people", 2},
                  {"owners", json::array({{{"sub", userSub}, {"name", DemoServices::userName}}})}});
    orgs->setDefaultOrg(orgId);
    orgs->addPerson(orgId, {{"sub", userSub},
                            {"name", DemoServices::userName},
                            {"email", DemoServices::userEmail},
                            {"role", "owner"},
                            {"you", true}});
    orgs->addPerson(
        orgId,
        {{"sub", "sub-grace"}, {"name", "Grace Hopper"}, {"email", "grace@example.com"}, {"role", "member"}});

    // The applications' routes come first: the machine, job and environment routes added after them win.
    applications = std::make_unique<FakeApplications>(orchestrator);
    applications->setApplications(
        runningId, json::parse(R"({"rows": [{"id": "blender", "state": "saved", "saved_in": 2}],
                                   "installed": ["blender"], "operations": [], "capable": true,
                                   "current_version": 2,
                                   "setup": {"apps_installed": true, "snapshot_saved": true}})"));

    // The sizes a machine can have, so the machine cards and the attach dialog read their specs and rates.
    orchestrator.route("GET", "/v1/catalog", Reply{200, {{"Content-Type", "application/json"}}, R"({
      "base": {"id": "base", "gpu": "None"},
      "sizes": [
        {"id": "gpu-24", "vram_mb": 24576, "ram_gb": 30, "gpu": "Graphics 24G", "vram_label": "24 GB",
         "ram_label": "30 GB", "hourly_cents": 112},
        {"id": "gpu-24-60", "vram_mb": 24576, "ram_gb": 60, "gpu": "Graphics 24G", "vram_label": "24 GB",
         "ram_label": "60 GB", "hourly_cents": 140},
        {"id": "gpu-80", "vram_mb": 81920, "ram_gb": 200, "gpu": "Graphics 80G", "vram_label": "80 GB",
         "ram_label": "200 GB", "hourly_cents": 395}],
      "storage_cents_per_gb_month": 1.5})"});

    machines = std::make_unique<FakeMachines>(orchestrator);
    machines->setLimit(runningId, 3);
    machines->setCurrentEnv(runningId, 2);
    machines->setEnvironment(
        runningId, json::parse(R"({"versions": [{"version": 2, "completed": true}], "current": 2})"));
    machines->addMachine(runningId, {{"machine",
                                      {{"id", "m-train"},
                                       {"name", "train-24g"},
                                       {"size_id", "gpu-24"},
                                       {"status", "running"},
                                       {"home_used_gb", 120},
                                       {"env_version", 2},
                                       {"running_since", hoursAgo(2)}}},
                                     {"runtime", runtime(host)}});
    machines->addMachine(runningId, {{"machine",
                                      {{"id", "m-render"},
                                       {"name", "render-box"},
                                       {"size_id", "gpu-24"},
                                       {"status", "paused"},
                                       {"home_used_gb", 80},
                                       {"env_version", 2}}}});
    machines->addJob(runningId, {{"id", "job-1"},
                                 {"machine_id", "m-train"},
                                 {"machine_name", "train-24g"},
                                 {"command", "python train.py --epochs 3"},
                                 {"status", "running"},
                                 {"running_seconds", 1800}});

    // The PIN the app relays through the orchestrator is typed into the host, as a user would.
    sessions = std::make_unique<FakeStreamSessions>(orchestrator);
    sessions->onPair([this](const std::string&, const std::string& body) {
      auto pin = json::parse(body, nullptr, false);
      if (pin.is_object() && pin.contains("pin") && pin["pin"].is_string())
        host.enterPin(pin["pin"].get<std::string>());
    });

    referrals = std::make_unique<FakeReferrals>(orchestrator);
    referrals->setOverview(R"({"code": "ADA-7Q2", "link": "https://quarro.example/r/ADA-7Q2",
      "credit_balance_cents": 2500, "pending_cents": 0, "terms": {"qualified_this_year": 1},
      "referrals": [{"id": "r1", "masked_email": "g•••@navy.example", "state": "settled",
                     "cleared_cents": 25000, "earned_cents": 2500}]})");

    billing = std::make_unique<FakeBilling>(orchestrator);
    billing->setOverview(orgId, billingOverview());
    billing->setOverview("", billingOverview());
    billing->setWorkspaceBilling(runningId, workspaceBilling(runningId, DemoServices::runningWorkspace));
    billing->setWorkspaceBilling(pausedId, workspaceBilling(pausedId, "Design studio"));

    signIn.setClaims(
        {{"sub", userSub}, {"email", DemoServices::userEmail}, {"name", DemoServices::userName}});
  }
};

DemoServices::DemoServices(std::filesystem::path folder) : impl_(std::make_unique<Impl>(std::move(folder))) {}
DemoServices::~DemoServices() = default;

void DemoServices::start() {
  impl_->host.start();
  impl_->seed();
  impl_->orchestrator.start();
  impl_->signIn.start();
  impl_->userPool.start();
}

std::map<std::string, std::string> DemoServices::environment() const {
  auto api = impl_->orchestrator.baseUrl();
  return {{"QUARRO_API", api},
          {"QUARRO_API_EU", api},
          {"QUARRO_COGNITO_DOMAIN", impl_->signIn.domain()},
          {"QUARRO_CLIENT_ID", "k4w8zq2m1x7c5v0n3b9p6r2jyd"},
          {"QUARRO_USER_POOL_ENDPOINT", impl_->userPool.endpoint()},
          {"QUARRO_WEB", "https://quarro.example"},
          {"QUARRO_TELEMETRY", "0"},
          {"SSL_CERT_FILE", impl_->certificates.caPemFile}};
}

void DemoServices::learnTokens() {
  std::lock_guard lock(impl_->mutex);
  for (auto& token : impl_->signIn.accessTokens())
    if (impl_->known.insert(token).second)
      impl_->userPool.addUser(token,
                              {.sub = userSub, .email = userEmail, .name = userName, .password = "demo"});
}

FakeOrchestrator& DemoServices::orchestrator() {
  return impl_->orchestrator;
}
FakeSignIn& DemoServices::signIn() {
  return impl_->signIn;
}
FakeHostApi& DemoServices::host() {
  return impl_->host;
}

}  // namespace quarro::testing
