// Opening a machine's application from its card with the real tool: without an SSH host alias the card asks
// for access first and sets it up through terminal access, then the tunnel registry runs `quarro open`,
// which reaches the machine through an ssh stand-in on PATH that records its arguments.
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>
#include "quarro/testing/FakeHttpServer.hpp"
#include "quarro/testing/TempDir.hpp"

#include "apps/AppTunnels.hpp"
#include "design/Palette.hpp"
#include "machines/MachineCardView.hpp"
#include "machines/tests/MachinesTestSupport.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"
#include "terminal/TerminalAccess.hpp"

namespace quarro::app::machines_testing {
namespace {

using namespace platform::ui;
using testing::Reply;

Reply json(std::string body, int status = 200) {
  return Reply{status, {{"Content-Type", "application/json"}}, std::move(body)};
}

// A file that does not exist yields an empty string, so a missing argument record shows up as a
// failed search with its text printed.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The service as the tool sees it (over TLS with a test CA), and a home, a bin folder and the ssh stand-in:
// the helper call prints an install and a ready event; the tunnel call (-N) fails at once.
class MachineAppAccess : public MachinesModelTest {
 protected:
  // Declaration order matters here: members are initialised from top to bottom, and the folders,
  // the certificates and the service each build on those before them. The two objects that use
  // them come last and are destroyed first.
  quarro::testing::TempDir dir{"machine-apps"};
  std::filesystem::path home = dir.path() / "home";
  std::filesystem::path bin = dir.path() / "bin";
  // The lambda creates the folders as a side effect, so home and bin exist before `SetUp` writes
  // into them.
  quarro::testing::TestCertificates certs = [this] {
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(bin);
    return quarro::testing::TestCertificates::make(dir.path().string(), {"localhost"}, {"127.0.0.1"});
  }();
  quarro::testing::FakeHttpServer service{quarro::testing::FakeHttpServer::Options{true, certs}};
  std::unique_ptr<TerminalAccess> terminal;
  std::unique_ptr<AppTunnels> tunnels;

  void SetUp() override {
    service.route("POST", "/v1/events", Reply{204, {}, ""});
    // {"alg":"none"} . {"sub":"sub-9","email":"ada@example.com"} . sig
    service.route(
        "POST", "/oauth2/token",
        json(R"({"access_token":"access-new","expires_in":3600,"id_token":)"
             R"("eyJhbGciOiJub25lIn0.eyJzdWIiOiJzdWItOSIsImVtYWlsIjoiYWRhQGV4YW1wbGUuY29tIn0.c2ln"})"));
    // The account starts with no keys, so the set-up has one to register through the POST route
    // below.
    service.route("GET", "/v1/account/ssh-keys", json(R"({"keys":[]})"));
    service.route("POST", "/v1/account/ssh-keys", Reply{201, {}, "{}"});
    service.route("GET", "/v1/workstations",
                  json(R"({"workstations":[{"id":"w1","name":"Dev","slug":"dev1"}]})"));
    service.route("GET", "/v1/workstations/w1",
                  json(R"({"workstation":{"id":"w1"},"runtime":{"phase":"running","node_ip":"10.1.2.3",)"
                       R"("ssh":{"hostname":"dev1.ws.example","port":22}}})"));
    service.route("GET", "/v1/workspaces/w1/machines",
                  json(R"({"machines":[{"machine":{"id":"id-train","name":"train","status":"running"},)"
                       R"("ssh":{"hostname":"train.m.example","port":22}}],"limit":0})"));
    service.start();

    const auto stub = bin / "ssh";
    // Each call appends its arguments one per line and ends with a `--` line, which lets a test
    // match a whole call and see where arguments begin and end. The `-N` check comes after the
    // recording but before the events, so a tunnel call is recorded and then exits with 255, the
    // status ssh uses for its own errors. The temporary stream closes at the end of the statement,
    // so the script is complete before it is made executable.
    std::ofstream(stub)
        << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '"
        << (dir.path() / "ssh.args").string() << "'\necho -- >> '" << (dir.path() / "ssh.args").string()
        << "'\n"
        << "for a in \"$@\"; do [ \"$a\" = -N ] && exit 255; done\n"
        << R"(echo '{"event":"installing","id":"comfyui","name":"ComfyUI","download":"4 GB"}')"
        << "\n"
        << R"(echo '{"event":"ready","id":"comfyui","name":"ComfyUI","port":8188,"code":0}')"
        << "\n";
    ::chmod(stub.c_str(), 0755);

    auto base = service.baseUrl();
    auto port = std::to_string(service.port());
    auto environment = [=, home = home.string(), bin = bin.string(), ca = certs.caPemFile] {
      return std::map<std::string, std::string>{{"HOME", home},
                                                {"PATH", bin + ":/usr/local/bin:/usr/bin:/bin"},
                                                {"QUARRO_API", base},
                                                {"QUARRO_COGNITO_DOMAIN", "127.0.0.1:" + port},
                                                {"QUARRO_CLIENT_ID", "test-client"},
                                                {"QUARRO_WEB", "https://web.example"},
                                                {"QUARRO_TELEMETRY", "0"},
                                                {"SSL_CERT_FILE", ca},
                                                {"LANG", "C.UTF-8"}};
    };
    // Points at the tool in the build tree, so it has to be built before these tests can run.
    auto tool = [] { return std::optional(std::filesystem::path(QUARRO_BINARY_DIR) / "bin" / "quarro"); };
    // Terminal access and the tunnels get the same tool and environment. The SSH configuration and
    // session that the set-up leaves in this home are therefore the ones a later launch finds.
    terminal = std::make_unique<TerminalAccess>(
        TerminalAccess::Services{.main = h.main,
                                 .tool = tool,
                                 .toolEnvironment = environment,
                                 .computerName = [] { return std::string("Ada's laptop"); },
                                 .home = home});
    // Opening a URL reports success without starting a browser, and tracking drops what it is
    // given.
    tunnels = std::make_unique<AppTunnels>(
        AppTunnels::Services{.main = h.main,
                             .tool = tool,
                             .environment = environment,
                             .openUrl = [](const std::string&) { return true; },
                             .track = [](std::string, AnalyticsEvent::Params) {}});
  }
  // Tunnels are closed while the service and the main loop still exist, before member destruction
  // begins.
  void TearDown() override { tunnels->closeAll(); }

  // Builds the card as a view inside a headless host. The card is copied into the host's closure
  // but carries raw pointers to the model, tunnels and terminal, so the host must not outlive the
  // fixture; the tests keep it in a local variable.
  std::unique_ptr<HeadlessHost> card() {
    MachineView view;
    view.machine.id = "id-train";
    view.machine.name = "train";
    view.machine.status = "running";
    MachineCardView card{view, "w1", model.get()};
    card.main = h.main;
    card.tunnels = tunnels.get();
    card.terminal = terminal.get();
    card.refreshToken = []() -> Async<std::optional<std::string>> { co_return "refresh-1"; };
    auto host = std::make_unique<HeadlessHost>(
        h.main, h.clock, [card] { return View(card).padding(24).modifier(paletteTheme()); }, Size{640, 800});
    host->settle();
    return host;
  }
  // Returns void because the fatal assertions of GoogleTest need that. A failed one leaves this
  // helper only, and the calling test carries on.
  void choose(HeadlessHost& host, const std::string& app) {
    ASSERT_TRUE(host->click(Query::label("Open an application in my browser")));
    host.settle();
    ASSERT_TRUE(host->click(Query::text(app))) << app;
    host.settle();
  }
  // Settles the host inside the condition because new text can be found only after the view has
  // been rebuilt. The limit is 30 seconds since a real process has to run.
  bool waitFor(HeadlessHost& host, const std::string& text) {
    return h.drive(
        [&] {
          host.settle();
          return host->find(Query::text(text)).has_value();
        },
        std::chrono::seconds(30));
  }
  void sshConfig(const std::string& text) {
    std::filesystem::create_directories(home / ".quarro");
    // Opening the stream truncates the file, so a second call replaces the earlier configuration.
    std::ofstream(home / ".quarro" / "ssh_config") << text;
  }
};

TEST_F(MachineAppAccess, WithoutAHostAliasTheCardSetsUpAccessAndThenOpens) {
  auto host = card();
  choose(*host, "ComfyUI");
  EXPECT_TRUE((*host)->find(Query::text("Set up SSH access first")));
  EXPECT_TRUE((*host)->find(Query::text("Quarro can add a key for this computer in one step.")));
  EXPECT_TRUE(tunnels->tunnelsOf("w1", "train").empty());  // nothing opens without access

  // Access takes two clicks: this one opens the explanation, and the button in it starts the work.
  ASSERT_TRUE((*host)->click(Query::text("Set up")));
  host->settle();
  ASSERT_TRUE((*host)->find(Query::text(
      "This computer needs a key registered before ComfyUI can open here. Quarro can add one now — nothing "
      "to "
      "paste.\n\nThe key belongs to this computer alone, and you can remove it in Settings → SSH keys.")));
  ASSERT_TRUE((*host)->click(Query::text("Set up access")));

  // Set up with the real tool, then ComfyUI opens without a second click; the tunnel fails at the ssh step.
  ASSERT_TRUE(waitFor(*host, "the tunnel closed before it was ready"));
  EXPECT_EQ(terminal->status->kind, TerminalAccess::Status::Kind::ready) << terminal->status->message;
  // The alias must be among the known hosts now, since that is what the card looks for before it
  // opens an application.
  EXPECT_NE(std::ranges::find(*terminal->hosts, "train"), terminal->hosts->end());
  EXPECT_FALSE((*host)->find(Query::text("Set up SSH access first")));
  EXPECT_TRUE((*host)->find(Query::text("ComfyUI could not be opened")));
  const auto args = readFile(dir.path() / "ssh.args");
  EXPECT_NE(
      args.find("-F\n" + (home / ".quarro" / "ssh_config").string() +
                "\n--\ntrain.m.example\nquarro-apps serve 'comfyui' --json --timeout 420 --install\n--\n"),
      std::string::npos)
      << args;
  // Port 8188 is the one named in the ready event, forwarded under the same number on both ends.
  EXPECT_NE(args.find("-L\n8188:127.0.0.1:8188\n--\ntrain.m.example\n"), std::string::npos) << args;
}

TEST_F(MachineAppAccess, OnlyARealHostAliasCountsAsAccess) {
  // A wildcard entry applies to any host and names none, so it must not be mistaken for an alias
  // of this machine.
  sshConfig("# written by hand\nHost *\n  ServerAliveInterval 30\n");
  auto host = card();
  choose(*host, "ComfyUI");
  EXPECT_TRUE((*host)->find(Query::text("Set up SSH access first")));
  ASSERT_TRUE((*host)->click(Query::label("Dismiss")));
  host->settle();
  EXPECT_FALSE((*host)->find(Query::text("Set up SSH access first")));

  // The card is not rebuilt after this change, so the new alias has to be noticed when the next
  // application is chosen.
  sshConfig("Host train train.m.example\n  User quarro\n");
  choose(*host, "JupyterLab");
  EXPECT_FALSE((*host)->find(Query::text("Set up SSH access first")));
  // Fatal, because the next line indexes the list. The tunnel entry exists as soon as the
  // application is chosen, before the tool has answered.
  ASSERT_EQ(tunnels->tunnelsOf("w1", "train").size(), 1u);
  EXPECT_EQ(tunnels->tunnelsOf("w1", "train")[0].appId, "jupyterlab");
  // This home holds no session for the tool, so the launch fails with the tool's own line.
  ASSERT_TRUE(waitFor(*host, "JupyterLab could not be opened"));
}

TEST_F(MachineAppAccess, AFailedSetUpKeepsTheStripWithItsReasonAndTheLatestApplication) {
  // Replaces the good token reply from `SetUp`, so the set-up fails when the tool exchanges the
  // session it was handed.
  service.route("POST", "/oauth2/token", json(R"({"error":"invalid_grant"})", 400));
  auto host = card();
  choose(*host, "ComfyUI");
  choose(*host, "JupyterLab");  // the strip now waits for JupyterLab
  ASSERT_TRUE((*host)->click(Query::text("Set up")));
  host->settle();
  ASSERT_TRUE((*host)->find(Query::text(
      "This computer needs a key registered before JupyterLab can open here. Quarro can add one now — "
      "nothing "
      "to paste.\n\nThe key belongs to this computer alone, and you can remove it in Settings → SSH keys.")));
  ASSERT_TRUE((*host)->click(Query::text("Set up access")));
  // Waits on the status rather than on a text, because the message comes from the tool and is not
  // known in full beforehand.
  ASSERT_TRUE(h.drive(
      [&] {
        host->settle();
        return terminal->status->kind == TerminalAccess::Status::Kind::failed;
      },
      std::chrono::seconds(30)));
  // The status may have changed during the last settle, so the view is settled once more before
  // its texts are checked.
  host->settle();
  EXPECT_TRUE((*host)->find(Query::text("Set up SSH access first")));
  EXPECT_TRUE((*host)->find(Query::text(terminal->status->message)));
  EXPECT_TRUE(terminal->status->message.starts_with("the handed-over session was refused: "))
      << terminal->status->message;
  EXPECT_TRUE((*host)->find(Query::text("Set up")));  // it can be tried again
  // The waiting application must not open after a failed set-up.
  EXPECT_TRUE(tunnels->tunnelsOf("w1", "train").empty());
}

}  // namespace
}  // namespace quarro::app::machines_testing
