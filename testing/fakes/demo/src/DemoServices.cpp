/*
 * Stands up a set of loopback fakes that agree on one demo account, and lets work started from the
 * app progress without timers. Starting brings up the host first, because its ports are copied
 * into the seeded JSON, then seeds data and routes, and only then starts the orchestrator, the
 * sign-in and the user pool. Saves, installs, machine starts and job starts advance when the app
 * reads the matching list: one read shows the pending item, the next completes it. That
 * bookkeeping sits behind one mutex, while the shared folder's server and its trusted clients have
 * another.
 */
#include "quarro/testing/DemoServices.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include <png.h>

#include <nlohmann/json.hpp>

#include "quarro/platform/security/Certificate.hpp"
#include "quarro/testing/ApacheDavServer.hpp"
#include "quarro/testing/FakeApplications.hpp"
#include "quarro/testing/FakeAvatarStorage.hpp"
#include "quarro/testing/FakeBilling.hpp"
#include "quarro/testing/FakeDeviceSessions.hpp"
#include "quarro/testing/FakeJobEmails.hpp"
#include "quarro/testing/FakeMachines.hpp"
#include "quarro/testing/FakeOrgs.hpp"
#include "quarro/testing/FakeReferrals.hpp"
#include "quarro/testing/FakeSSHKeys.hpp"
#include "quarro/testing/FakeStreamSessions.hpp"

namespace quarro::testing {

using nlohmann::json;

namespace {

// The same ids appear in the orchestrator's data, the sign-in claims and the user pool entries, so
// that whoever signs in is the person the organization lists as its owner.
const char* const userSub = "sub-ada";
const char* const orgId = "org-analytical";
const char* const runningId = "ws-render";
const char* const pausedId = "ws-design";

json orgRef() {
  return {{"id", orgId}, {"name", DemoServices::orgName}, {"role", "owner"}};
}

// Where a machine or workspace streams from: the fake host's two ports on this computer.
json runtime(const FakeHostApi& host) {
  // The ports are copied when this is called, so the host must have started by then. The result
  // does not follow a later change.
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

// Creates the folder and any missing parents, then hands back the same reference, so that it can
// be used inside a member initializer, before the constructor's body runs. An existing folder is
// left as it is; a failure throws.
const std::filesystem::path& madeFolder(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  return folder;
}

// An RFC 3339 time in UTC, `hours` before now.
std::string hoursAgo(int hours) {
  // Called at 10:30 UTC with 27, this gives 07:30 of the day before; with 0 it gives the present
  // time.
  auto when =
      std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - std::chrono::hours(hours));
  std::tm utc{};
  // The reentrant form fills the caller's own buffer, which matters because route handlers call
  // this too.
  gmtime_r(&when, &utc);
  // The text takes 20 characters and a terminator, so 32 leaves room.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The sizes a workspace or machine can have, with their prices; workspaces run on the base.
json machineCatalog() {
  // Kept apart because it is sent twice: as the base and as the first of the sizes. The memory in
  // MB is the labelled GB times 1024, so 16 GB is 16384.
  json base{{"id", "gpu-16"},        {"vram_mb", 16384},     {"ram_gb", 32},      {"gpu", "Graphics 16G"},
            {"vram_label", "16 GB"}, {"ram_label", "32 GB"}, {"hourly_cents", 98}};
  // The seeded machines name "gpu-24" and "gpu-48" as their sizes, so those ids have to stay in
  // this list. Only the largest size carries an availability flag; the others leave the key out.
  json sizes = json::array({base,
                            {{"id", "gpu-24"},
                             {"vram_mb", 24576},
                             {"ram_gb", 30},
                             {"gpu", "Graphics 24G"},
                             {"vram_label", "24 GB"},
                             {"ram_label", "30 GB"},
                             {"hourly_cents", 112}},
                            {{"id", "gpu-24-60"},
                             {"vram_mb", 24576},
                             {"ram_gb", 60},
                             {"gpu", "Graphics 24G"},
                             {"vram_label", "24 GB"},
                             {"ram_label", "60 GB"},
                             {"hourly_cents", 140}},
                            {{"id", "gpu-48"},
                             {"vram_mb", 49152},
                             {"ram_gb", 60},
                             {"gpu", "Graphics 48G"},
                             {"vram_label", "48 GB"},
                             {"ram_label", "60 GB"},
                             {"hourly_cents", 189}},
                            {{"id", "gpu-80"},
                             {"vram_mb", 81920},
                             {"ram_gb", 200},
                             {"gpu", "Graphics 80G"},
                             {"vram_label", "80 GB"},
                             {"ram_label", "200 GB"},
                             {"hourly_cents", 395},
                             {"available", false}}});
  // Builds one streaming quality. The default named at the end of the catalogue must be the id of
  // one of these; here it is the one with a price of 0.
  auto quality = [](const char* id, const char* label, const char* shortLabel, const char* bitrate,
                    int cents) {
    return json{{"id", id},
                {"label", label},
                {"short_label", shortLabel},
                {"bitrate_label", bitrate},
                {"price_cents_per_stream_hour", cents}};
  };
  return {{"base", base},
          {"sizes", sizes},
          {"storage_cents_per_gb_month", 8},
          {"egress_cents_per_gb", 9},
          {"shared_cents_per_gb_month", 11},
          {"min_disk_gb", 64},
          {"stream_qualities", json::array({quality("1080p60", "1080p at 60 fps", "1080p", "20 Mbps", 0),
                                            quality("1440p60", "1440p at 60 fps", "1440p", "35 Mbps", 5),
                                            quality("4k60", "4K at 60 fps", "4K", "60 Mbps", 12)})},
          {"stream_quality_default", "1080p60"}};
}

// The application catalogue the workspace page browses; the running workspace has some of it installed.
json appCatalog() {
  // Parsed on each call, and malformed text would throw while the demo is being seeded. The
  // running workspace's seeded applications refer to "blender", "cuda" and "ffmpeg", so renaming
  // an id here means renaming it there.
  return json::parse(R"({
    "categories": [{"id": "3d", "name": "3D"}, {"id": "ml", "name": "Machine learning"},
                   {"id": "tools", "name": "Tools"}],
    "apps": [
      {"id": "blender", "name": "Blender", "category": "3d", "summary": "3D creation suite",
       "download": "1.1 GB"},
      {"id": "houdini", "name": "Houdini", "category": "3d", "summary": "Procedural effects",
       "download": "3.4 GB"},
      {"id": "cuda", "name": "CUDA toolkit", "category": "ml", "summary": "GPU compilers and libraries",
       "download": "4.0 GB"},
      {"id": "comfyui", "name": "ComfyUI", "category": "ml", "summary": "Node graphs for image diffusion",
       "requires": ["cuda"]},
      {"id": "jupyterlab", "name": "JupyterLab", "category": "ml", "summary": "Notebooks in the browser"},
      {"id": "ffmpeg", "name": "FFmpeg", "category": "tools", "summary": "Record and convert video"},
      {"id": "vscode", "name": "Code editor", "category": "tools", "summary": "Edit code on the box"}],
    "revision": "demo-1"})");
}

// The running workspace's saved versions: the newest is the current one.
json savedVersions() {
  json versions = json::array();
  // A plain row for the table below, so that each version is one short line and the JSON keys are
  // written once.
  struct Saved {
    int version, daysAgo, usedGb;
    const char* description;
  };
  // Ages are given in days and turned into hours: version 1, at 20 days, is dated 480 hours back.
  for (auto [version, daysAgo, usedGb, description] :
       {Saved{1, 20, 38, ""}, Saved{2, 9, 41, "CUDA 12.4 and the render scripts"},
        Saved{3, 1, 44, "Blender with the studio add-ons and FFmpeg"}})
    versions.push_back({{"version", version},
                        {"snapshot_id", "snap-" + std::to_string(version)},
                        {"size_gb", 64},
                        {"created_at", hoursAgo(24 * daysAgo)},
                        {"completed", true},
                        {"description", description},
                        {"used_gb", usedGb}});
  // The current version has to match what seed() tells the machines and the applications, which is
  // also 3.
  return {{"versions", versions}, {"retention", 5}, {"current", 3}};
}

// The start of the month `back` months before this one, in seconds since the epoch (UTC).
std::int64_t monthStart(int back) {
  // Works on broken-down UTC time and lets timegm put an out-of-range month right. In January with
  // `back` at 2, the month becomes -2, which timegm turns into November of the year before.
  auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  // Setting the day to 1 before converting keeps the month exact: with the 31st left in place,
  // going back to a shorter month would spill over into the next one.
  utc.tm_mday = 1;
  utc.tm_hour = utc.tm_min = utc.tm_sec = 0;
  utc.tm_mon -= back;
  // timegm reads the fields as UTC, matching gmtime_r above; mktime would read them as local time
  // and shift the result.
  return std::int64_t(timegm(&utc));
}

// The workspace's part of the last two monthly invoices, one still open.
json workspaceInvoices() {
  // Newest first. Each invoice has its full total and the part due to this workspace, such as 9100
  // of 21400 cents. The older one is paid three days into the month after its period, which is
  // 259200 seconds after that month's start.
  return json::array({{{"id", "wi-2"},
                       {"number", "AE-0004"},
                       {"period_start", monthStart(1)},
                       {"total_cents", 21400},
                       {"part_cents", 9100},
                       {"currency", "usd"},
                       {"status", "open"}},
                      {{"id", "wi-1"},
                       {"number", "AE-0003"},
                       {"period_start", monthStart(2)},
                       {"total_cents", 18250},
                       {"part_cents", 6400},
                       {"currency", "usd"},
                       {"status", "paid"},
                       {"paid_at", monthStart(1) + 3 * 86400}}});
}

// The amounts are written by hand and have to add up: 4240 and 7010 make 11250, which is both the
// estimated total and the amount spent under the cap. The credit balance of 2500 is also the one
// the referrals overview gives.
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

// Only the id and the name vary; every workspace passed in gets the same spending, lines, payer
// and invoices. The two lines add up to the 11250 cents spent, which is below the budget of 40000.
// The payer's list names both demo workspaces, so it has to follow any change to their names.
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
      {"invoices", workspaceInvoices()},
      {"role", "owner"}};
}

// What the running workspace's shared folder holds at the start.
const std::pair<const char*, std::string_view> sharedFiles[] = {
    {"Welcome.txt",
     "This is the shared folder of the Render farm workspace: what you put here is on the workspace's\n"
     "desktop in ~/shared, and the other way round.\n"},
    {"scenes/city block.txt", "Scene: city block at dusk\nCamera: 35 mm, f/2.8\nLights: 3 area, 1 sun\n"},
    {"scenes/notes on lighting.md", "# Lighting\n\n- Key light from the west, warm.\n- Fill at a quarter.\n"},
    {"renders/frame-0001.ppm", ""},  // a small picture, made below
    {"scripts/render.sh",
     "#!/bin/sh\n# Renders every frame of a scene.\nexec render --scene \"$1\" --out renders/\n"},
};

// A 64 by 36 gradient, as a plain picture any viewer opens.
std::string smallPicture() {
  // The header of a binary PPM: the format, width and height, and the largest channel value. It
  // takes 13 bytes, and 64 by 36 pixels of three bytes add 6912, so the file has 6925.
  std::string out = "P6\n64 36\n255\n";
  for (int y = 0; y < 36; ++y)
    for (int x = 0; x < 64; ++x) {
      // The factors keep each channel within a byte over the whole picture: red reaches 63 * 4 =
      // 252 and green 35 * 7 = 245. A larger picture needs smaller factors, or the colours wrap
      // round.
      out += static_cast<char>(x * 4);
      out += static_cast<char>(y * 7);
      out += static_cast<char>(160);
    }
  return out;
}

// The demo user's profile photo: a 96 by 96 PNG, a warm disc on a cool ground.
std::string profilePhoto() {
  // Pixels are computed as packed RGB rows and then encoded in memory with libpng's simplified
  // API, so no picture file has to ship with the demo.
  constexpr int side = 96;
  std::vector<std::uint8_t> rgb;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      // The 8 added to `dy` moves the disc's centre up from the middle, to x = 48 and y = 40.
      int dx = x - side / 2, dy = y - side / 2 + 8;
      // Compares squared distances, which avoids a square root. A pixel exactly 26 away belongs to
      // the ground.
      bool disc = dx * dx + dy * dy < 26 * 26;
      // The ground's gradients stay within a byte: red ends at 40 + 95 = 135 and green at 90 + 47
      // = 137.
      rgb.push_back(disc ? 214 : static_cast<std::uint8_t>(40 + x));
      rgb.push_back(disc ? 132 : static_cast<std::uint8_t>(90 + y / 2));
      rgb.push_back(disc ? 72 : 170);
    }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = side;
  image.height = side;
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // With no buffer given, libpng only works out how many bytes the PNG needs. The row stride of 0
  // stands for tightly packed rows, which is how `rgb` was filled.
  png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr);
  std::string out(size, '\0');
  // The second call does the writing and sets `size` to the bytes used, to which the string is
  // then trimmed.
  png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr);
  out.resize(size);
  return out;
}

}  // namespace

// Owns the fakes and the state that ties them together. The order of the members matters: they are
// built from top to bottom and destroyed in reverse, and later ones are given earlier ones.
struct DemoServices::Impl {
  // The certificates are made first, since the sign-in, the user pool and the avatar storage are
  // built with them. The host's pairing callback captures `this`, so an Impl must stay where it
  // was made; DemoServices holds it by pointer.
  explicit Impl(std::filesystem::path folder)
      : certificates(TestCertificates::make(madeFolder(folder).string())),
        signIn({.certificates = certificates}),
        userPool({.certificates = certificates}),
        avatars(orchestrator, {certificates}),
        host(FakeHostApi::Options{.onPaired = [this](const std::string& der) { trustPaired(der); }}) {}

  TestCertificates certificates;
  // Declared ahead of the fakes that are given a reference to it, so it is destroyed after them.
  FakeOrchestrator orchestrator;
  FakeSignIn signIn;
  FakeUserPool userPool;
  FakeAvatarStorage avatars;
  // The shared folder's server outlives the host, whose pairing tells it whom to trust.
  std::mutex filesMutex;
  // Null until startFiles() succeeds. Guarded by `filesMutex`, because the host's pairing and the
  // public calls reach it from different threads.
  std::unique_ptr<ApacheDavServer> files;
  // PEM text of each client accepted so far, also guarded by `filesMutex`. The list only grows,
  // because the server is handed the whole of it each time.
  std::vector<std::string> trustedClients;
  FakeHostApi host;
  // This fake and the ones down to the job e-mails are made by seed() on top of the orchestrator,
  // and are null before that.
  std::unique_ptr<FakeOrgs> orgs;
  std::unique_ptr<FakeMachines> machines;
  std::unique_ptr<FakeApplications> applications;
  std::unique_ptr<FakeStreamSessions> sessions;
  std::unique_ptr<FakeReferrals> referrals;
  std::unique_ptr<FakeBilling> billing;
  std::unique_ptr<FakeDeviceSessions> devices;
  std::unique_ptr<FakeSSHKeys> sshKeys;
  std::unique_ptr<FakeJobEmails> jobEmails;
  // Guards the members below it. The read handlers hold it from start to end, so two reads at once
  // cannot both complete the same item.
  std::mutex mutex;
  // Access tokens already passed on to the user pool.
  std::set<std::string> known;
  // Versions saved through the app, per workspace: when each was saved and which is current now.
  struct Saves {
    // Version number to the time it was first listed. An entry waits in `unfinished` for one read
    // and then moves to `finished`, which keeps the date for later reads.
    std::map<std::int64_t, std::string> unfinished, finished;
    // Empty until a version saved through the app has finished; until then the seeded current
    // version stands.
    std::optional<std::int64_t> current;
  };
  std::map<std::string, Saves> saving;
  // The ids of each workspace's operations the last applications read listed.
  std::map<std::string, std::set<std::string>> operationsSeen;
  // The names of each workspace's machines the last machine-list read listed as starting.
  std::map<std::string, std::set<std::string>> machinesStarting;
  // Each workspace's jobs the last jobs read listed as queued, and when those run from the app started.
  std::map<std::string, std::set<std::string>> jobsQueued;
  // Job id to its start time, per workspace, from which the running seconds are worked out. Seeded
  // jobs are not in here.
  std::map<std::string, std::map<std::string, std::chrono::system_clock::time_point>> jobsStarted;

  // An application the demo installed: listed as installed and not in a saved version.
  static void install(json& apps, const std::string& id) {
    // Creates the list if it is missing and adds the id once, so updating an application that is
    // already installed does not list it twice.
    auto add = [&](const char* list) {
      auto& ids = apps[list];
      if (!ids.is_array()) ids = json::array();
      if (std::find(ids.begin(), ids.end(), json(id)) == ids.end()) ids.push_back(id);
    };
    add("installed");
    add("unsaved");
    auto& rows = apps["rows"];
    if (!rows.is_array()) rows = json::array();
    auto row = std::find_if(rows.begin(), rows.end(), [&](const json& r) { return r.value("id", "") == id; });
    // A new row is appended, and the iterator is taken from the insert because the old one is no
    // longer valid. An application that was already saved goes back to unsaved, as an update
    // changes what is installed.
    if (row == rows.end()) row = rows.insert(rows.end(), json{{"id", id}});
    (*row)["state"] = "unsaved";
    apps["setup"]["apps_installed"] = true;
  }

  // A finished version holds what was installed and not yet saved; it is what machines start from now.
  void saveInstalled(const std::string& workspace, std::int64_t version) {
    // Edits a copy and writes it back whole at the end. The environment route calls this with
    // `mutex` held, so it must not take that lock itself.
    auto apps = applications->applications(workspace);
    for (auto& row : apps["rows"])
      if (row.value("state", "") == "unsaved") {
        // Only rows marked unsaved take the new version number; one saved earlier keeps its own.
        // With "cuda" saved in 2 and "houdini" newly installed, finishing version 4 changes only
        // "houdini".
        row["state"] = "saved";
        row["saved_in"] = version;
      }
    apps["unsaved"] = json::array();
    apps["current_version"] = version;
    apps["setup"]["snapshot_saved"] = true;
    applications->setApplications(workspace, apps);
  }

  // Builds, starts and fills the server before taking the lock, and stores it only when all of
  // that has worked. When Apache is missing or fails to start, the host's files port is cleared
  // and the error is returned.
  std::expected<void, std::string> startFiles() {
    if (!ApacheDavServer::available()) {
      host.setFilesPort(std::nullopt);
      return std::unexpected("apache2 with mod_dav and mod_ssl is not installed");
    }
    // The folder is served as the host would serve it: with the host's own certificate, which the app pins
    // when it pairs.
    const std::string der = host.certificateDer();
    ApacheDavServer::Options options;
    // The identity takes the certificate twice, as PEM text and as DER bytes, with the key as PEM.
    options.serverIdentity = TestIdentity{host.certificatePem(), host.keyPem(), {der.begin(), der.end()}};
    auto server = std::make_unique<ApacheDavServer>(options);
    if (auto started = server->start(); !started) {
      host.setFilesPort(std::nullopt);
      return started;
    }
    // An entry without content of its own gets the generated picture instead.
    for (const auto& [path, content] : sharedFiles)
      server->put(path, content.empty() ? smallPicture() : std::string(content));
    // The port is named only after the files are in place, so a client that learns it does not
    // find a half-filled folder.
    host.setFilesPort(server->port());
    std::lock_guard lock(filesMutex);
    files = std::move(server);
    return {};
  }

  // Runs on the host's thread before the pairing's last answer, so the client is trusted before it asks.
  void trustPaired(const std::string& der) {
    // A certificate that does not parse is ignored, since the callback has no way to report an
    // error.
    auto certificate = platform::security::Certificate::fromDer(platform::security::asBytes(der));
    if (!certificate) return;
    std::lock_guard lock(filesMutex);
    // Without a server there is nothing to tell. The client is not remembered either, so one
    // paired before the folder started has to pair again to get in.
    if (!files) return;
    trustedClients.push_back(certificate->pem());
    // Passes the whole list, not just the newcomer, so that earlier clients stay trusted. A
    // refusal is printed rather than thrown, and the pairing goes on.
    if (auto trusted = files->trustClients(trustedClients); !trusted)
      std::fprintf(stderr, "demo: the shared folder does not take the paired client: %s\n",
                   trusted.error().c_str());
  }

  // Fills the fakes and adds the routes. It needs the host's ports, so it runs after the host has
  // started, and before the orchestrator starts, so that no request meets half the data.
  void seed() {
    // The same object is used for the list entry and for the detail reply, so the two agree at the
    // start.
    json running{{"id", runningId},       {"name", DemoServices::runningWorkspace},
                 {"status", "running"},   {"home_used_gb", 182},
                 {"region", "us-east-1"}, {"org", orgRef()}};
    json paused{{"id", pausedId},     {"name", "Design studio"}, {"status", "paused"},
                {"home_used_gb", 64}, {"region", "us-east-1"},   {"org", orgRef()}};
    orchestrator.addWorkstation(running.dump());
    orchestrator.addWorkstation(paused.dump());
    // The running workspace's detail says where its desktop streams from.
    orchestrator.route("GET", std::string("/v1/workstations/") + runningId,
                       Reply{200,
                             {{"Content-Type", "application/json"}},
                             json{{"workstation", running},
                                  {"runtime", runtime(host)},
                                  {"resolution", "1280x720"},
                                  {"shared_bytes", 23'400'000'000}}
                                 .dump()});
    // The paused workspace's detail has no runtime, as there is no desktop to stream from.
    orchestrator.route("GET", std::string("/v1/workstations/") + pausedId,
                       Reply{200,
                             {{"Content-Type", "application/json"}},
                             json{{"workstation", paused}, {"shared_bytes", 4'700'000'000}}.dump()});

    orgs = std::make_unique<FakeOrgs>(orchestrator);
    // The count of people has to match the two added below, Ada and Grace.
    orgs->addOrg({{"id", orgId},
                  {"name", DemoServices::orgName},
                  {"role", "owner"},
                  {"people", 2},
                  {"owners", json::array({{{"sub", userSub}, {"name", DemoServices::userName}}})}});
    orgs->setDefaultOrg(orgId);
    // Marks Ada as the person who is signed in; her sub is the one in the sign-in claims.
    orgs->addPerson(orgId, {{"sub", userSub},
                            {"name", DemoServices::userName},
                            {"email", DemoServices::userEmail},
                            {"role", "owner"},
                            {"you", true}});
    orgs->addPerson(
        orgId,
        {{"sub", "sub-grace"}, {"name", "Grace Hopper"}, {"email", "grace@example.com"}, {"role", "member"}});
    // Who can use each workspace: Grace may.
    for (std::string id : {runningId, pausedId})
      orgs->setWorkspacePeople(id, {{"owners", json::array({{{"sub", userSub},
                                                             {"name", DemoServices::userName},
                                                             {"email", DemoServices::userEmail},
                                                             {"role", "owner"},
                                                             {"you", true}}})},
                                    {"members", json::array({{{"sub", "sub-grace"},
                                                              {"name", "Grace Hopper"},
                                                              {"email", "grace@example.com"},
                                                              {"role", "member"},
                                                              {"has_access", true}}})}});

    // The size catalogue: the workspace list, machine cards and attach dialog price from it.
    orchestrator.route("GET", "/v1/catalog",
                       Reply{200, {{"Content-Type", "application/json"}}, machineCatalog().dump()});

    // The applications' routes come first: the machine, job and environment routes added after them win.
    applications = std::make_unique<FakeApplications>(orchestrator);
    applications->setCatalog(appCatalog());
    // The rows and the installed list must name the same applications, and each `saved_in` must be
    // a version that savedVersions() lists.
    applications->setApplications(runningId, json::parse(R"({
        "rows": [{"id": "blender", "state": "saved", "saved_in": 3}, {"id": "cuda", "state": "saved", "saved_in": 2},
                 {"id": "ffmpeg", "state": "saved", "saved_in": 3}],
        "installed": ["blender", "cuda", "ffmpeg"], "operations": [], "capable": true, "current_version": 3,
        "setup": {"apps_installed": true, "snapshot_saved": true, "machine_started": true}})"));
    applications->setApplications(pausedId, json::parse(R"({"rows": [], "installed": [], "operations": [],
        "capable": true, "setup": {"apps_installed": false, "snapshot_saved": false}})"));
    // The first read of the environment route starts from this state; the paused workspace has no
    // versions and so no current one.
    applications->setEnvironment(runningId, savedVersions());
    applications->setEnvironment(pausedId, json{{"versions", json::array()}, {"retention", 5}});

    machines = std::make_unique<FakeMachines>(orchestrator);
    machines->setLimit(runningId, 3);
    // Has to agree with the current version in savedVersions().
    machines->setCurrentEnv(runningId, 3);
    machines->setLimit(pausedId, 3);
    // A running machine carries a runtime, which points at the same fake host as the workspace;
    // the paused one below has none.
    machines->addMachine(runningId, {{"machine",
                                      {{"id", "m-train"},
                                       {"name", "train-24g"},
                                       {"size_id", "gpu-24"},
                                       {"status", "running"},
                                       {"home_used_gb", 120},
                                       {"env_version", 3},
                                       {"running_since", hoursAgo(2)}}},
                                     {"runtime", runtime(host)}});
    // Left on version 2 while the current one is 3, so the demo includes a machine on an older
    // version.
    machines->addMachine(runningId, {{"machine",
                                      {{"id", "m-render"},
                                       {"name", "render-box"},
                                       {"size_id", "gpu-48"},
                                       {"status", "paused"},
                                       {"home_used_gb", 80},
                                       {"env_version", 2}}}});
    // This job stays at 3600 seconds however long the demo runs: the jobs hook below counts time
    // only for jobs it started itself. The machine's id and name have to match the machine added
    // above.
    machines->addJob(runningId, {{"id", "job-train"},
                                 {"machine_id", "m-train"},
                                 {"machine_name", "train-24g"},
                                 {"command", "python train.py --epochs 3"},
                                 {"status", "running"},
                                 {"queued_at", hoursAgo(1)},
                                 {"started_at", hoursAgo(1)},
                                 {"running_seconds", 3600}});
    // Earlier jobs, one that worked and one that did not.
    machines->addJob(runningId, {{"id", "job-render"},
                                 {"machine_id", "m-render"},
                                 {"machine_name", "render-box"},
                                 {"command", "blender -b scene.blend -a"},
                                 {"status", "succeeded"},
                                 {"exit_code", 0},
                                 {"queued_at", hoursAgo(27)},
                                 {"started_at", hoursAgo(27)},
                                 {"ended_at", hoursAgo(24)},
                                 {"running_seconds", 3 * 3600 + 12 * 60}});
    machines->addJob(runningId, {{"id", "job-long-train"},
                                 {"machine_id", "m-train"},
                                 {"machine_name", "train-24g"},
                                 {"command", "python train.py --epochs 50 --batch 512"},
                                 {"status", "failed"},
                                 {"exit_code", 137},
                                 {"queued_at", hoursAgo(50)},
                                 {"started_at", hoursAgo(50)},
                                 {"ended_at", hoursAgo(49)},
                                 {"running_seconds", 41 * 60}});
    // Saved versions are read from the applications' state, where saving from the workspace page adds them.
    // A new version is dated when it is first listed and finishes, becoming the current one, by the next
    // read.
    orchestrator.route("GET", "/v1/workspaces/*/environment", [this](const RecordedRequest& r) {
      // From "/v1/workspaces/ws-render/environment" this cuts the prefix and then everything from
      // the next slash, leaving "ws-render".
      auto parts = r.path.substr(std::string_view("/v1/workspaces/").size());
      auto workspace = parts.substr(0, parts.find('/'));
      std::lock_guard lock(mutex);
      auto& saves = saving[workspace];
      // Finishes what an earlier read listed, before this read looks for anything new. Saving
      // version 4 thus takes two reads: the first lists it unfinished and dates it, the second
      // completes it and makes it current. Done the other way round, a version would finish in the
      // same read that first showed it.
      for (auto& [version, savedAt] : saves.unfinished) {
        applications->completeVersion(workspace, version);
        saves.finished[version] = savedAt;
        // Taking the larger number keeps the current version from going backwards when several
        // finish in one read.
        saves.current = std::max(saves.current.value_or(0), version);
        // The machines and the applications hold their own idea of the current version, so both
        // are brought along here.
        machines->setCurrentEnv(workspace, int(version));
        saveInstalled(workspace, version);
      }
      saves.unfinished.clear();
      // Read after the loop above, so that versions just completed already show as such.
      auto environment = applications->environment(workspace);
      for (auto& v : environment["versions"]) {
        auto version = v.value("version", std::int64_t{0});
        // The date is set only in this reply, not in the stored state, so it is put back on each
        // read. Seeded versions are complete and not in `finished`, so they keep their own dates.
        if (auto done = saves.finished.find(version); done != saves.finished.end()) {
          v["created_at"] = done->second;
        } else if (!v.value("completed", false)) {
          // First sight of a version that is still being saved: it is dated now and noted for the
          // next read to finish.
          v["created_at"] = hoursAgo(0);
          saves.unfinished[version] = v["created_at"];
        }
      }
      // Overrides the seeded number in the reply only. The stored environment keeps the old one,
      // which is why the machines hook looks at `saving` first.
      if (saves.current) environment["current"] = *saves.current;
      return Reply{200, {{"Content-Type", "application/json"}}, environment.dump()};
    });

    // An install or update started from the app is done by the read after the one that first listed it: its
    // applications are installed and not yet saved.
    orchestrator.route("GET", "/v1/workspaces/*/applications", [this](const RecordedRequest& r) {
      auto parts = r.path.substr(std::string_view("/v1/workspaces/").size());
      auto workspace = parts.substr(0, parts.find('/'));
      std::lock_guard lock(mutex);
      // A copy, which is changed below and stored again only if an operation finished.
      auto apps = applications->applications(workspace);
      auto& seen = operationsSeen[workspace];
      json kept = json::array();
      bool finished = false;
      // Walks a separate copy of the list, so that the changes made to `apps` along the way do not
      // disturb the loop.
      for (auto op : apps.value("operations", json::array())) {
        auto id = op.value("id", "");
        // An operation not listed before stays pending for this read. One with the id "op-1" is
        // shown and remembered by the first read, and installed by the second.
        if (!seen.contains(id)) {
          kept.push_back(op);
          continue;
        }
        // The plan names the application ids the operation covers, and each is marked installed.
        // An operation without a plan finishes without installing anything.
        for (const auto& app : op.value("plan", json::array())) install(apps, app.get<std::string>());
        op["status"] = "done";
        apps["last_operation"] = op;
        applications->addOperation(workspace, op);
        finished = true;
      }
      // Rebuilt from what is still pending, so ids of finished operations do not pile up.
      seen.clear();
      for (const auto& op : kept) seen.insert(op.value("id", ""));
      // With nothing finished, the stored state is left alone and the reply is what was read.
      if (finished) {
        apps["operations"] = kept;
        applications->setApplications(workspace, apps);
      }
      return Reply{200, {{"Content-Type", "application/json"}}, apps.dump()};
    });

    // A machine attached from the app is running by the read after the one that first listed it starting.
    machines->onMachinesRead([this](const std::string& workspace) {
      std::lock_guard lock(mutex);
      auto& starting = machinesStarting[workspace];
      std::set<std::string> still;
      // Each view is a copy, so a change counts only once replaceMachine() has stored it.
      for (auto view : machines->machines(workspace)) {
        auto name = view["machine"].value("name", "");
        // Machines in any other state, such as the two seeded ones, are left as they are.
        if (view["machine"].value("status", "") != "provisioning") continue;
        // Listed as starting for the first time, so it stays that way until the next read.
        // Machines are told apart by name within their workspace.
        if (!starting.contains(name)) {
          still.insert(name);
          continue;
        }
        // Attached without a version, it started from the current one.
        if (!view["machine"].contains("env_version")) {
          // Falls back to the stored environment's current version, or 0 where it has none. A
          // version saved through the app takes precedence: after saving version 4, a new machine
          // gets 4 although the stored number is still 3.
          auto current = applications->environment(workspace).value("current", std::int64_t{0});
          view["machine"]["env_version"] = saving[workspace].current.value_or(current);
        }
        view["machine"]["status"] = "running";
        view["machine"]["running_since"] = hoursAgo(0);
        view["runtime"] = runtime(host);
        machines->replaceMachine(workspace, name, view);
      }
      // Replaced rather than added to, so machines that are running by now or gone drop out.
      starting = std::move(still);
    });

    // A job run from the app starts by the read after the one that first listed it queued, and then runs on.
    machines->onJobsRead([this](const std::string& workspace) {
      std::lock_guard lock(mutex);
      auto& started = jobsStarted[workspace];
      auto& queued = jobsQueued[workspace];
      std::set<std::string> still;
      // Taken once, so that all jobs in one read are measured against the same moment.
      auto now = std::chrono::system_clock::now();
      for (auto job : machines->jobs(workspace)) {
        auto id = job.value("id", "");
        // A job this hook started gets its running time afresh on each read: one read 40 seconds
        // after the start shows 40. If it has since left the running state, its last figure stays.
        if (auto begun = started.find(id); begun != started.end()) {
          if (job.value("status", "") != "running") continue;
          job["running_seconds"] =
              std::chrono::duration_cast<std::chrono::seconds>(now - begun->second).count();
        } else if (job.value("status", "") != "queued") {
          continue;
        } else if (!queued.contains(id)) {
          // First seen queued, so it waits for the next read to start.
          still.insert(id);
          continue;
        } else {
          // The start is kept on the clock rather than parsed back from the job's text, which is
          // only exact to the second.
          started[id] = now;
          job["status"] = "running";
          // The queued time is moved up to the start as well, so the job shows no wait.
          job["queued_at"] = job["started_at"] = hoursAgo(0);
        }
        // Reached only by jobs changed in this read; the other branches have already gone on to
        // the next job.
        machines->replaceJob(workspace, job);
      }
      queued = std::move(still);
    });

    // The settings page: this computer and a laptop signed in, one SSH key, and mails about long jobs.
    devices = std::make_unique<FakeDeviceSessions>(orchestrator);
    // Of the two devices, only this one is marked as the current one.
    devices->add({{"id", "dev-this"},
                  {"label", "This computer"},
                  {"platform", "linux"},
                  {"last_seen", hoursAgo(0)},
                  {"current", true}});
    devices->add({{"id", "dev-laptop"},
                  {"label", "Ada's laptop"},
                  {"platform", "linux"},
                  {"last_seen", hoursAgo(26)},
                  {"current", false}});
    sshKeys = std::make_unique<FakeSSHKeys>(orchestrator);
    sshKeys->setNow(hoursAgo(0));
    sshKeys->add({{"id", "key-desk"},
                  {"label", "Desk"},
                  {"fingerprint", "SHA256:Zq3x7v0V4YbEoGk2Jp9cLw8uTn5sRd1aHf6eMk0QyXo"},
                  {"key_type", "ssh-ed25519"},
                  {"created_at", hoursAgo(24 * 40)}});
    jobEmails = std::make_unique<FakeJobEmails>(orchestrator);
    jobEmails->set("long");

    // The PIN the app relays through the orchestrator is typed into the host, as a user would.
    sessions = std::make_unique<FakeStreamSessions>(orchestrator);
    sessions->onPair([this](const std::string&, const std::string& body) {
      // Parsing with exceptions turned off gives a discarded value for a malformed body. That is
      // not an object, so the check below drops it, along with a PIN that is missing or not a
      // string.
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
    // Both workspaces show the same amounts, because only the id and the name differ between these
    // calls.
    billing->setWorkspaceBilling(runningId, workspaceBilling(runningId, DemoServices::runningWorkspace));
    billing->setWorkspaceBilling(pausedId, workspaceBilling(pausedId, "Design studio"));

    // The storage is started first because the claims below need its URL. The name the photo is
    // placed under must match the end of the picture's address.
    avatars.start();
    avatars.place("ada", profilePhoto());
    signIn.setClaims({{"sub", userSub},
                      {"email", DemoServices::userEmail},
                      {"name", DemoServices::userName},
                      {"picture", avatars.storageUrl() + "/avatars/ada"}});
  }
};

DemoServices::DemoServices(std::filesystem::path folder) : impl_(std::make_unique<Impl>(std::move(folder))) {}
DemoServices::~DemoServices() {
  // Routes added here use the demo's own state, which goes before the orchestrator would stop.
  impl_->orchestrator.stop();
}

// The order matters: seed() copies the host's ports, and the orchestrator must not answer before
// its data and routes exist. The shared folder is not part of this; startSharedFolder() brings it
// up separately.
void DemoServices::start() {
  impl_->host.start();
  impl_->seed();
  impl_->orchestrator.start();
  impl_->signIn.start();
  impl_->userPool.start();
}

// To be read after start(), as the addresses come from the servers. Both API variables point at
// the one orchestrator.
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

// Safe to call over and over: only a token not seen before is added to the user pool, and each is
// tied to Ada. A token issued after a call stays unknown to the pool until the next one.
void DemoServices::learnTokens() {
  std::lock_guard lock(impl_->mutex);
  for (auto& token : impl_->signIn.accessTokens())
    if (impl_->known.insert(token).second)
      impl_->userPool.addUser(token,
                              {.sub = userSub, .email = userEmail, .name = userName, .password = "demo"});
}

// Adds list entries only; these workspaces get no detail route, machines or applications of their
// own. Numbering starts at 1 on every call, and a count of 0 or less adds nothing.
void DemoServices::addPausedWorkspaces(int count) {
  for (int i = 1; i <= count; ++i) {
    json w{{"id", "ws-more-" + std::to_string(i)},
           {"name", "Workspace " + std::to_string(i)},
           {"status", "paused"},
           {"home_used_gb", 10},
           {"region", "us-east-1"},
           {"org", orgRef()}};
    impl_->orchestrator.addWorkstation(w.dump());
  }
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

std::expected<void, std::string> DemoServices::startSharedFolder() {
  return impl_->startFiles();
}

// Null until startSharedFolder() has succeeded. The lock covers only reading the pointer; the
// server still belongs to this object, so the caller must not delete it or keep it longer than the
// demo.
ApacheDavServer* DemoServices::sharedFolder() {
  std::lock_guard lock(impl_->filesMutex);
  return impl_->files.get();
}

// Takes the same path as a pairing on the host, so it likewise does nothing before the shared
// folder has started or when the certificate does not parse.
void DemoServices::trustClient(const std::string& certificateDer) {
  impl_->trustPaired(certificateDer);
}

}  // namespace quarro::testing
