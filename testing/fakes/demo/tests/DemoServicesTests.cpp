// The demo data hangs together as the pages read it: every id a page looks up is in the catalogue it is
// looked up in, the settings page's routes answer, an install, a save, an attach and a job started from
// the app move on, and the running workspace's shared folder is served as its host would serve it.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "quarro/client/files/DavClient.hpp"
#include "quarro/platform/net/Http.hpp"
#include "quarro/testing/DemoServices.hpp"
#include "quarro/testing/TempDir.hpp"

namespace quarro::testing {
namespace {

using nlohmann::json;

// Checks the demo services from the outside, through HTTP calls like those a client makes. Demo
// starts a set of them in its own temporary folder and turns each answer into JSON, failing the
// test when the transport, the status or the body is wrong; the tests then compare the answers of
// different routes with each other. Work started in the fakes moves on as it is read, so the
// number and order of GET calls is part of what a test checks. The shared folder test builds
// DemoServices directly, because it also needs the host and the folder's server.
class Demo {
 public:
  Demo() : services_(dir_.path() / "fakes") { services_.start(); }

  // The JSON body of a request that must succeed (null when it has none).
  json call(const std::string& method, const std::string& path, std::string body = {}) {
    platform::net::HttpRequest request;
    request.method = method;
    request.url = services_.orchestrator().baseUrl() + path;
    request.body = std::move(body);
    if (!request.body.empty()) request.headers = {{"Content-Type", "application/json"}};
    request.timeout = std::chrono::seconds(10);
    auto result = platform::net::sendBlocking(request);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this method has to
    // return JSON. The error is read only on failure, since a successful result holds none.
    EXPECT_TRUE(result) << method << " " << path << ": " << (result ? "" : result.error().message);
    if (!result) return json();
    // Integer division keeps the class of the status, so 200 and 204 both give 2. A wrong status
    // is recorded and the body is still parsed and returned.
    EXPECT_EQ(result->status / 100, 2) << method << " " << path << ": " << result->body;
    if (result->body.empty()) return json();
    // With exceptions turned off, a body that is not JSON comes back as a discarded value, which
    // the next check reports together with the request.
    auto parsed = json::parse(result->body, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << method << " " << path << ": " << result->body;
    return parsed;
  }

 private:
  // Declared before the services so that the folder exists when they are built and is removed only
  // after they are destroyed.
  TempDir dir_{"quarro-demo"};
  DemoServices services_;
};

// Throws, and so fails the test, when an item has no "id". Duplicate ids collapse into one.
std::set<std::string> ids(const json& list) {
  std::set<std::string> out;
  for (const auto& item : list) out.insert(item.at("id").get<std::string>());
  return out;
}

TEST(DemoServices, EveryIdThePagesLookUpIsInItsCatalogue) {
  Demo demo;
  auto sizes = demo.call("GET", "/v1/catalog");
  // Stops here when there is no base size, because reading its "id" below would throw on a null
  // value.
  ASSERT_TRUE(sizes.contains("base"));
  auto sizeIds = ids(sizes["sizes"]);
  // The base size stands outside the "sizes" list, yet a machine may name it, so its id has to
  // count as known.
  sizeIds.insert(sizes["base"].at("id").get<std::string>());
  for (const auto& size : sizes["sizes"]) {
    EXPECT_FALSE(size.value("gpu", "").empty()) << size;
    EXPECT_FALSE(size.value("vram_label", "").empty()) << size;
    EXPECT_FALSE(size.value("ram_label", "").empty()) << size;
    EXPECT_GT(size.value("hourly_cents", 0), 0) << size;
  }
  EXPECT_GT(sizes.value("storage_cents_per_gb_month", 0.0), 0.0);

  auto apps = demo.call("GET", "/v1/catalog/apps");
  auto appIds = ids(apps["apps"]);
  auto categories = ids(apps["categories"]);
  for (const auto& app : apps["apps"]) {
    // An app without a category looks up the empty string, so it fails unless a category has that
    // very id.
    EXPECT_TRUE(categories.contains(app.value("category", ""))) << app;
    // Logos would be fetched from wherever they point; the demo stays on this computer.
    EXPECT_FALSE(app.contains("logo")) << app;
  }

  auto workspaces = demo.call("GET", "/v1/workstations")["workstations"];
  ASSERT_EQ(workspaces.size(), 2u);
  int withMachines = 0, withVersions = 0;
  for (const auto& workspace : workspaces) {
    const std::string base = "/v1/workspaces/" + workspace.at("id").get<std::string>();
    auto machines = demo.call("GET", base + "/machines")["machines"];
    // Adds 0 or 1, so this counts workspaces that have machines, not the machines themselves.
    withMachines += !machines.empty();
    for (const auto& view : machines)
      EXPECT_TRUE(sizeIds.contains(view["machine"].value("size_id", ""))) << view;
    auto installed = demo.call("GET", base + "/applications");
    // The installed ids and the rows are separate lists in the same answer, and both have to name
    // apps from the catalogue.
    for (const auto& id : installed["installed"]) EXPECT_TRUE(appIds.contains(id.get<std::string>())) << id;
    for (const auto& row : installed["rows"]) EXPECT_TRUE(appIds.contains(row.value("id", ""))) << row;
    auto environment = demo.call("GET", base + "/environment");
    // A workspace that has saved nothing has no current version to check. The count at the end
    // makes sure that not both are skipped here.
    if (environment["versions"].empty()) continue;
    ++withVersions;
    // Only completed versions are collected, so a current version or a machine that points at an
    // unfinished save fails.
    std::set<std::int64_t> finished;
    for (const auto& v : environment["versions"])
      if (v.value("completed", false)) finished.insert(v.value("version", std::int64_t{0}));
    // The default is -1 while a version without a number was collected as 0, so two missing fields
    // cannot match each other.
    EXPECT_TRUE(finished.contains(environment.value("current", std::int64_t{-1}))) << environment;
    for (const auto& view : machines)
      EXPECT_TRUE(finished.contains(view["machine"].value("env_version", std::int64_t{-1}))) << view;
  }
  // Exactly one of the two workspaces has machines and exactly one has versions. This also proves
  // that the checks inside the loop ran, as empty lists would pass them unnoticed.
  EXPECT_EQ(withMachines, 1);
  EXPECT_EQ(withVersions, 1);
}

TEST(DemoServices, TheSettingsPageFindsThisDeviceAnotherOneAKeyAndTheJobMailSetting) {
  Demo demo;
  auto devices = demo.call("GET", "/v1/sessions")["sessions"];
  // Asserted because both devices are read by index below.
  ASSERT_EQ(devices.size(), 2u);
  // Two booleans that differ mean exactly one session is the current one; none or both would fail.
  EXPECT_NE(devices[0].value("current", false), devices[1].value("current", false));
  for (const auto& device : devices) EXPECT_FALSE(device.value("label", "").empty()) << device;

  auto keys = demo.call("GET", "/v1/account/ssh-keys")["keys"];
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_TRUE(keys[0].value("fingerprint", "").starts_with("SHA256:"));

  auto setting = demo.call("GET", "/v1/account/job-emails").value("setting", "");
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  // A missing setting reads as an empty string, which is not in the set.
  EXPECT_TRUE((std::set<std::string>{"long", "all", "failures", "none"}.contains(setting))) << setting;
  demo.call("PUT", "/v1/account/job-emails", R"({"setting":"failures"})");
  EXPECT_EQ(demo.call("GET", "/v1/account/job-emails").value("setting", ""), "failures");
}

// Each stage is seen by one particular read, so an extra GET of a route between two steps can move
// the work on early and break the expectations that follow. The stages build on each other: the
// install is saved, the saved version starts the machines, and a machine runs the job.
TEST(DemoServices, WhatTheAppStartsMovesOnByTheNextRead) {
  Demo demo;
  const std::string base = "/v1/workspaces/ws-render";
  // Answers null when there is no such row. Calling value() on null throws, so a missing row still
  // fails the test.
  auto row = [](const json& apps, const std::string& id) {
    for (const auto& r : apps["rows"])
      if (r.value("id", "") == id) return r;
    return json();
  };
  auto listed = [](const json& list, const std::string& id) {
    return std::find(list.begin(), list.end(), json(id)) != list.end();
  };

  // The operation is listed by the first read and done by the next.
  auto started =
      demo.call("POST", base + "/applications/operations", R"({"verb":"install","apps":["houdini"]})");
  auto installing = demo.call("GET", base + "/applications");
  ASSERT_EQ(installing["operations"].size(), 1u) << installing;
  EXPECT_FALSE(listed(installing["installed"], "houdini"));
  auto installed = demo.call("GET", base + "/applications");
  EXPECT_TRUE(installed["operations"].empty()) << installed;
  EXPECT_EQ(installed["last_operation"].value("status", ""), "done");
  // A finished operation has left the "operations" list but can still be fetched by its id.
  EXPECT_EQ(
      demo.call("GET", base + "/applications/operations/" + started.value("id", "")).value("status", ""),
      "done");
  EXPECT_TRUE(listed(installed["installed"], "houdini"));
  EXPECT_TRUE(listed(installed["unsaved"], "houdini"));
  EXPECT_EQ(row(installed, "houdini").value("state", ""), "unsaved");

  // The save is unfinished on the first read and current, holding the install, on the next.
  auto before = demo.call("GET", base + "/environment");
  auto saved = demo.call("POST", base + "/environment", R"({"description":"Houdini added"})");
  auto version = saved.value("version", std::int64_t{0});
  // A reply without a version reads as 0 and fails here, before the number is used to find the
  // entry.
  ASSERT_GT(version, before.value("current", std::int64_t{0}));
  auto entry = [&](const json& environment) {
    for (const auto& v : environment["versions"])
      if (v.value("version", std::int64_t{0}) == version) return v;
    return json();
  };
  auto saving = demo.call("GET", base + "/environment");
  // Asserted first, because entry() answers null for an unknown version and value() would throw on
  // it.
  ASSERT_TRUE(entry(saving).is_object()) << saving;
  // The default is the opposite of what is expected, true here and false after the next read, so a
  // missing "completed" fails both times.
  EXPECT_FALSE(entry(saving).value("completed", true));
  EXPECT_EQ(saving["current"], before["current"]);

  auto done = demo.call("GET", base + "/environment");
  EXPECT_TRUE(entry(done).value("completed", false)) << done;
  EXPECT_EQ(done.value("current", std::int64_t{0}), version);
  // Finishing a save must not change the time at which it was made.
  EXPECT_EQ(entry(done)["created_at"], entry(saving)["created_at"]);
  EXPECT_EQ(entry(done).value("description", ""), "Houdini added");
  // The machines and applications routes report the current version too, and both have to agree
  // with the environment route.
  EXPECT_EQ(demo.call("GET", base + "/machines").value("current_env", std::int64_t{0}), version);
  auto after = demo.call("GET", base + "/applications");
  EXPECT_TRUE(after["unsaved"].empty()) << after;
  EXPECT_EQ(after.value("current_version", std::int64_t{0}), version);
  EXPECT_EQ(row(after, "houdini").value("state", ""), "saved");
  EXPECT_EQ(row(after, "houdini").value("saved_in", std::int64_t{0}), version);

  // A machine attached on the new version is starting on the first read and running, with a place to
  // stream from, on the next.
  demo.call("POST", base + "/machines",
            json{{"name", "train-2"}, {"size_id", "gpu-24"}, {"env_version", version}}.dump());
  auto machine = [&](const json& list, const std::string& name = "train-2") {
    for (const auto& view : list["machines"])
      if (view["machine"].value("name", "") == name) return view;
    return json();
  };
  auto starting = machine(demo.call("GET", base + "/machines"));
  EXPECT_EQ(starting["machine"].value("status", ""), "provisioning") << starting;
  auto running = machine(demo.call("GET", base + "/machines"));
  EXPECT_EQ(running["machine"].value("status", ""), "running") << running;
  EXPECT_EQ(running["machine"].value("env_version", std::int64_t{0}), version);
  EXPECT_EQ(running["runtime"].value("node_ip", ""), "127.0.0.1") << running;

  // One attached without a version starts from the current one.
  demo.call("POST", base + "/machines", R"({"name":"train-3","size_id":"gpu-24"})");
  // The answer is dropped on purpose: this is the read that finds the machine starting, so the
  // next one finds it running.
  demo.call("GET", base + "/machines");
  auto current = machine(demo.call("GET", base + "/machines"), "train-3");
  EXPECT_EQ(current["machine"].value("status", ""), "running") << current;
  EXPECT_EQ(current["machine"].value("env_version", std::int64_t{0}), version) << current;

  // A job run on it is queued on the first read and running on the next.
  auto job = demo.call("POST", base + "/machines/train-2/jobs", R"({"command":"python eval.py"})");
  // Every call sends a new GET, so calling this is itself what moves the job on.
  auto status = [&] {
    auto jobs = demo.call("GET", base + "/jobs")["jobs"];
    for (const auto& j : jobs)
      if (j.value("id", "") == job.value("id", "")) return j.value("status", "");
    return std::string("missing");
  };
  EXPECT_EQ(status(), "queued");
  EXPECT_EQ(status(), "running");
  // A third read shows that the job stays running and does not move on again.
  EXPECT_EQ(status(), "running");
}

TEST(DemoServices, ServesTheSharedFolderWithTheHostsCertificateToPairedClientsOnly) {
  // Without Apache and its modules there is no server to test, so the test is skipped instead of
  // failing.
  if (!ApacheDavServer::available()) GTEST_SKIP() << "apache2 with mod_dav and mod_ssl is not installed";
  TempDir dir{"quarro-demo"};
  DemoServices services(dir.path() / "fakes");
  services.start();
  // sharedFolder() is dereferenced below, so the test stops here if the folder did not start.
  auto shared = services.startSharedFolder();
  ASSERT_TRUE(shared) << shared.error();
  const std::uint16_t port = services.sharedFolder()->port();

  platform::net::HttpRequest info;
  info.url = "http://127.0.0.1:" + std::to_string(services.host().httpPort()) + "/serverinfo";
  info.timeout = std::chrono::seconds(10);
  auto reply = platform::net::sendBlocking(info);
  ASSERT_TRUE(reply);
  // The port that the host announces has to be the one the folder is really served on, since a
  // client learns it from this answer.
  EXPECT_NE(reply->body.find("<FilesPort>" + std::to_string(port) + "</FilesPort>"), std::string::npos)
      << reply->body;

  // This computer's identity, as the app presents it, with the host's certificate pinned as pairing left it.
  const TestIdentity computer = TestIdentity::make("this-computer", TestIdentity::Key::rsa2048);
  client::files::TDavConfig config;
  config.host = "127.0.0.1";
  config.port = port;
  config.clientCertPEM = computer.certPem;
  config.clientKeyPEM = computer.keyPem;
  // The folder's server has to present the host's own certificate, as this is the one the client
  // is told to expect.
  config.pinnedServerCertPEM = services.host().certificatePem();
  config.timeoutSeconds = 10;
  std::vector<client::files::TDavEntry> rows;
  {
    client::files::DavClient dav(config);
    EXPECT_FALSE(dav.propfind("/", 1, rows).succeeded()) << "a client the host never paired with is refused";
  }

  // Certificates are handed over as DER bytes in a string, the form in which the fake host keeps
  // its paired clients. A new client follows, so the listing does not depend on the refused one.
  services.trustClient(std::string(computer.certDer.begin(), computer.certDer.end()));
  client::files::DavClient dav(config);
  auto listed = dav.propfind("/", 1, rows);
  ASSERT_TRUE(listed.succeeded()) << listed.status << " " << listed.message;
  std::set<std::string> names;
  for (const auto& row : rows) names.insert(row.name);
  // Compared as a set, so the order of the rows does not matter, but a missing or additional name
  // fails.
  EXPECT_EQ(names, (std::set<std::string>{"Welcome.txt", "renders", "scenes", "scripts"}));
  std::string picture;
  auto read = dav.getRange("/renders/frame-0001.ppm", 0, client::files::DavClient::kToEnd,
                           [&](const std::uint8_t* bytes, std::size_t n) {
                             // The body may arrive in several pieces, so each one is appended.
                             picture.append(reinterpret_cast<const char*>(bytes), n);
                             return true;
                           });
  ASSERT_TRUE(read.succeeded()) << read.message;
  EXPECT_TRUE(picture.starts_with("P6\n64 36\n255\n"));
  // The header is 3 + 6 + 4 = 13 bytes, and 64 x 36 pixels of 3 bytes each are 6912, so the whole
  // file is 6925 bytes. A shortened read would still pass the check of the header alone.
  EXPECT_EQ(picture.size(), std::string("P6\n64 36\n255\n").size() + 64 * 36 * 3);
}

}  // namespace
}  // namespace quarro::testing
