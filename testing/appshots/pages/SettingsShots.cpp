// The settings page for an e-mail account and for an outside provider's, with failed loads, and the
// account-deletion dialog over it.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "quarro/testing/FakeDeviceSessions.hpp"
#include "quarro/testing/FakeJobEmails.hpp"
#include "quarro/testing/FakeSSHKeys.hpp"
#include "quarro/testing/FakeUserPool.hpp"

#include "AppShotFeatures.hpp"
#include "settings/SettingsScreen.hpp"
#include "settings/tests/StoredSession.hpp"
#include "terminal/TerminalAccess.hpp"

namespace quarro::testing::appshots {
namespace {

using nlohmann::json;

// A folder of the shots' own (the user pool's certificates, the home the terminal access reads), removed
// when the tool ends.
struct ScratchFolder {
  // `mkdtemp` replaces the X's in place, so it needs a writable string, and `pattern` holds the
  // real name only after it succeeds. On failure `path` stays empty.
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quarro-settings-shots-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path = pattern;
  }
  // The `error_code` overload keeps a failed removal from throwing out of the destructor. The
  // check for an empty path skips the removal when no folder was made.
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

// One set serves all the settings shots: the user pool stands on its own with its own
// certificates, while the devices, keys and job e-mails answer through the shared orchestrator.
struct SettingsFakes {
  explicit SettingsFakes(FakeOrchestrator& orchestrator)
      : certs(TestCertificates::make(folder.path.string())),
        pool({.certificates = certs}),
        devices(orchestrator),
        keys(orchestrator),
        jobEmails(orchestrator) {}

  // Must stay the first member. Members are made in declaration order and destroyed in reverse, so
  // the folder exists before the certificates are written into it and is removed only after the
  // pool that uses them is gone.
  ScratchFolder folder;
  TestCertificates certs;
  FakeUserPool pool;
  FakeDeviceSessions devices;
  FakeSSHKeys keys;
  FakeJobEmails jobEmails;
};

// How one rendering of the page is set up.
struct SettingsShot {
  json claims;
  app::TerminalAccess::Status terminal;
  // Makes the reads of devices, SSH keys and job e-mails fail; the rest of the page is served as
  // usual.
  bool failLoads = false;
};

// One rendering's session, terminal access and services.
struct SettingsPage {
  // Declared first so that it is destroyed last: the session and the services hold a URL session
  // made from this client.
  std::unique_ptr<platform::net::HttpClient> http;
  std::unique_ptr<app::settings_testing::StoredSession> session;
  std::unique_ptr<app::TerminalAccess> terminal;
  app::AccountServices services;
};

// Has no `identities` entry, and that is the one difference from the claims of the provider shot.
const json kEmailAccount = {{"sub", "user-ada"}, {"email", "ada@example.com"}, {"name", "Ada Lovelace"}};

// The fakes are captured by reference and must outlive every opening of the shot; the description
// of the shot is copied.
std::function<std::function<ui::View()>(ShotContext&)> settingsPage(SettingsFakes& fakes, SettingsShot shot) {
  return [&fakes, shot](ShotContext& c) -> std::function<ui::View()> {
    // Only GET is refused, and only once the shot is opened. The fakes are shared, so refusing at
    // registration would also hit the settings shots opened before this one.
    if (shot.failLoads) {
      fakes.devices.refuse("GET", 500);
      fakes.keys.refuse("GET", 500);
      fakes.jobEmails.refuse("GET", 503);
    }
    auto m = std::make_shared<SettingsPage>();
    // The pool's certificates are made for these shots and chain to no authority the system knows,
    // so the client is given their CA file; without it the HTTPS connection to the pool would be
    // rejected.
    m->http = std::make_unique<platform::net::HttpClient>(
        c.main.executor(), platform::net::HttpClientOptions{.extraCaFile = fakes.certs.caPemFile});
    m->services.clients.session = app::urlSession(*m->http);
    auto base = c.fakes.orchestrator.baseUrl();
    m->services.clients.baseUrl = [base](std::optional<std::string_view>) { return base; };
    m->services.userPoolEndpoint = fakes.pool.endpoint();
    // The session gets the same base address and URL session as the page's services, so its
    // requests and theirs go through one client to one fake.
    m->session = std::make_unique<app::settings_testing::StoredSession>(
        c.main, c.clock, c.account().token, shot.claims, base, m->services.clients.session);
    // The surroundings are fixed so that the picture does not depend on the computer it is taken
    // on: no tool is found, its environment is empty, the computer name is constant and the home
    // is the scratch folder with the prepared SSH configuration.
    m->terminal = std::make_unique<app::TerminalAccess>(
        app::TerminalAccess::Services{.main = c.main,
                                      .tool = [] { return std::optional<std::filesystem::path>(); },
                                      .toolEnvironment = [] { return std::map<std::string, std::string>(); },
                                      .computerName = [] { return std::string("desk"); },
                                      .home = fakes.folder.path});
    // The status is put in place after construction instead of being reached by running the
    // set-up, which could not succeed without a tool.
    m->terminal->status = shot.terminal;
    auto* main = &c.main;
    // The screen is given a raw pointer and references into `m`, so the view function has to hold
    // `m` for as long as the view is shown.
    return [m, main] {
      return ui::View(app::SettingsScreen{.auth = m->session->session.get(),
                                          .orgName = "Analytical Engines",
                                          .services = m->services,
                                          .main = *main,
                                          .terminal = *m->terminal,
                                          .defaults = m->session->defaults,
                                          .analytics = m->session->analytics});
    };
  };
}

}  // namespace

void addSettingsShots(ShotRegistry& shots, ShotFakes& fakes) {
  auto& f = fakes.add<SettingsFakes>(fakes.orchestrator);
  // Has to run before a shot is opened, because the opener asks the pool for its endpoint.
  f.pool.start();
  // The `sub` is the same as in the claims of `kEmailAccount`, so the token and the claims name
  // one user.
  f.pool.addUser(
      fakes.account.token,
      {.sub = "user-ada", .email = fakes.account.email, .name = fakes.account.name, .password = "x"});
  // The current device carries no `last_seen`, while the two others do, so the list shows both
  // kinds of row.
  f.devices.add({{"id", "d-desk"}, {"label", "Ada's desk"}, {"platform", "linux"}, {"current", true}});
  f.devices.add({{"id", "d-phone"},
                 {"label", "Pixel 8"},
                 {"platform", "android"},
                 {"last_seen", "2025-03-05T12:00:00Z"}});
  f.devices.add({{"id", "d-assistant"},
                 {"label", "Claude"},
                 {"platform", "assistant"},
                 {"last_seen", "2025-02-11T09:30:00Z"}});
  f.keys.add({{"id", "k-desk"},
              {"label", "Ada's desk"},
              {"fingerprint", "SHA256:Zq3x7v0V4YbEoGk2Jp9cW1mT8r"},
              {"key_type", "ssh-ed25519"},
              {"created_at", "2025-03-05T12:00:00Z"}});
  // Covers two edge cases at once: a key with an empty label, and a creation time with fractions
  // of a second.
  f.keys.add({{"id", "k-old"},
              {"label", ""},
              {"fingerprint", "SHA256:u9PzB4aQh2LkV7sXe1RcN3oYw6"},
              {"key_type", "ssh-rsa"},
              {"created_at", "2024-11-20T08:15:00.250Z"}});
  f.jobEmails.set("failures");
  // The folder must be made first, since opening an `ofstream` does not create missing
  // directories.
  std::filesystem::create_directories(f.folder.path / ".quarro");
  // The five Host lines are the five names the first shot's summary speaks of. The stream is a
  // temporary, so the file is flushed and closed at the end of this statement, before any page
  // reads it.
  std::ofstream(f.folder.path / ".quarro" / "ssh_config")
      << "# Written by quarro\nHost render-box render.ws.example\nHost notebook nb.ws.example\n"
         "Host lab-gpu lab.ws.example\nHost archive ar.ws.example\nHost scratch sc.ws.example\n";

  using Kind = app::TerminalAccess::Status::Kind;
  // A copy, so the entry added next does not reach the shots that use `kEmailAccount`.
  auto google = kEmailAccount;
  // `json::array` with the nested braces gives a list holding one object, whose single field is
  // the provider's name.
  google["identities"] = json::array({{{"providerName", "Google"}}});
  shots.add({.name = "settings",
             .summary = "the settings page of an e-mail account, terminal access set up with five host names",
             .open = settingsPage(f, {kEmailAccount, {Kind::ready}}),
             .height = ShotPage::Height::content});
  shots.add({.name = "settings-provider",
             .summary = "the settings page of a Google account whose terminal set-up failed",
             .open = settingsPage(f, {google, app::TerminalAccess::Status::failed(
                                                  "the handed-over session was refused: invalid_grant")}),
             .height = ShotPage::Height::content});
  // The trailing `true` is `failLoads`.
  shots.add({.name = "settings-failed-loads",
             .summary = "the devices, SSH keys and job e-mails that could not be read, without the tool",
             .open = settingsPage(f, {kEmailAccount, {Kind::unavailable}, true}),
             .height = ShotPage::Height::content});
  shots.add({.name = "settings-sign-out-all",
             .summary = "the confirmation that signs every device out, over the settings page",
             .open = settingsPage(f, {kEmailAccount, {Kind::ready}}),
             .prepare = [](ShotContext&, ui::HeadlessHost& h) {
               // The negative distance moves on towards the end of the page. `settle` then lets
               // the scroll take effect, so that the click looks for the button where it has ended
               // up.
               h->scroll(ui::Query::text("Profile and account"), -480);
               h.settle();
               h->click(ui::Query::text("Sign out all"));
             }});
  shots.add({.name = "settings-delete-dialog",
             .summary = "the account-deletion dialog over the end of the settings page",
             .open = settingsPage(f, {kEmailAccount, {Kind::ready}}),
             .prepare = [](ShotContext&, ui::HeadlessHost& h) {
               // The card ends the page: bring it into the window first.
               h->scroll(ui::Query::text("Profile and account"), -4000);
               // Needed before the click, as the button is found at its place after the scroll.
               h.settle();
               h->click(ui::Query::label("Delete account"));
             }});
}

}  // namespace quarro::testing::appshots
