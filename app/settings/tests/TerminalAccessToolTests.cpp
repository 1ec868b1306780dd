// Terminal access with the real tool: it takes the session, makes and registers this computer's key and
// writes the ssh configuration whose host aliases the app reads back; its refusals reach the status.
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include <gtest/gtest.h>
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/testing/FakeHttpServer.hpp"
#include "quarro/testing/TempDir.hpp"

#include "terminal/TerminalAccess.hpp"

namespace quarro::app {
namespace {

using platform::dispatch::Async;
using testing::Reply;

// The body is sent as given, so callers pass finished JSON; the status is 200 unless they name
// another.
Reply json(std::string body, int status = 200) {
  return Reply{status, {{"Content-Type", "application/json"}}, std::move(body)};
}

// A fake server and an empty home folder for the real tool. Members are built in the order they
// are declared, and each needs an earlier one: the certificates need the folder, the server needs
// the certificates.
struct ToolPeer {
  testing::TempDir dir{"terminal-tool"};
  std::filesystem::path home = dir.path() / "home";
  testing::TestCertificates certs = [this] {
    std::filesystem::create_directories(home);
    return testing::TestCertificates::make(dir.path().string(), {"localhost"}, {"127.0.0.1"});
  }();
  testing::FakeHttpServer server{testing::FakeHttpServer::Options{true, certs}};
  platform::dispatch::MainExecutor main;

  // Answers for the whole path of a successful set-up, registered before the server starts. A test
  // may replace one afterwards, as the refused session does with the token route.
  ToolPeer() {
    server.route("POST", "/v1/events", Reply{204, {}, ""});
    // {"alg":"none"} . {"sub":"sub-9","email":"ada@example.com"} . sig
    server.route(
        "POST", "/oauth2/token",
        json(R"({"access_token":"access-new","expires_in":3600,"id_token":)"
             R"("eyJhbGciOiJub25lIn0.eyJzdWIiOiJzdWItOSIsImVtYWlsIjoiYWRhQGV4YW1wbGUuY29tIn0.c2ln"})"));
    // An empty list means the account does not know this computer's key yet, so the tool goes on
    // to register it.
    server.route("GET", "/v1/account/ssh-keys", json(R"({"keys":[]})"));
    server.route("POST", "/v1/account/ssh-keys", Reply{201, {}, "{}"});
    // Name and slug differ, Dev and dev1, so the alias "dev" expected later cannot have come from
    // the slug.
    server.route("GET", "/v1/workstations",
                 json(R"({"workstations":[{"id":"w1","name":"Dev","slug":"dev1"}]})"));
    server.route("GET", "/v1/workstations/w1",
                 json(R"({"workstation":{"id":"w1"},"runtime":{"phase":"running","node_ip":"10.1.2.3",)"
                      R"("ssh":{"hostname":"dev1.ws.example","port":22}}})"));
    // With no machines to add, the workstation is the one source of aliases and the list can be
    // compared exactly.
    server.route("GET", "/v1/workspaces/w1/machines", json(R"({"machines":[],"limit":0})"));
    server.start();
  }

  // The values are copied into locals first, so the environment callback holds its own copies and
  // no pointer to the peer.
  TerminalAccess make() {
    auto base = server.baseUrl();
    auto port = std::to_string(server.port());
    auto homePath = home.string();
    auto ca = certs.caPemFile;
    return TerminalAccess(
        {.main = main,
         .tool = [] { return std::optional(std::filesystem::path(QUARRO_BINARY_DIR) / "bin" / "quarro"); },
         .toolEnvironment =
             [=] {
               // HOME keeps the keys and credentials the tool writes inside the temporary folder.
               // QUARRO_API and QUARRO_COGNITO_DOMAIN lead to the fake server, and SSL_CERT_FILE
               // makes the tool accept its test certificate.
               return std::map<std::string, std::string>{{"HOME", homePath},
                                                         {"PATH", "/usr/local/bin:/usr/bin:/bin"},
                                                         {"QUARRO_API", base},
                                                         {"QUARRO_COGNITO_DOMAIN", "127.0.0.1:" + port},
                                                         {"QUARRO_CLIENT_ID", "test-client"},
                                                         {"QUARRO_WEB", "https://web.example"},
                                                         {"QUARRO_TELEMETRY", "0"},
                                                         {"SSL_CERT_FILE", ca},
                                                         {"LANG", "C.UTF-8"}};
             },
         .computerName = [] { return std::string("Ada's laptop"); },
         .home = home});
  }

  // Starts the set-up with the token "handed" and turns the main loop until it ends. The token
  // lambda captures nothing, so its coroutine does not depend on how long the lambda lives.
  void run(TerminalAccess& access) {
    auto task = platform::dispatch::spawn(
        main.executor(), access.run([]() -> Async<std::optional<std::string>> { co_return "handed"; }));
    // Up to 30 seconds, since real processes and several requests run one after another here.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!task.isFinished() && std::chrono::steady_clock::now() < end)
      main.runUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
    ASSERT_TRUE(task.isFinished());
  }
};

TEST(TerminalAccessTool, SetsUpSSHAndReadsBackTheHosts) {
  ToolPeer peer;
  auto access = peer.make();
  peer.run(access);
  ASSERT_EQ(access.status->kind, TerminalAccess::Status::Kind::ready) << access.status->message;
  // The credentials come from the import and the key file from the setup, so the two checks cover
  // one step each.
  EXPECT_TRUE(std::filesystem::exists(peer.home / ".quarro" / "cli" / "credentials.json"));
  EXPECT_TRUE(std::filesystem::exists(peer.home / ".quarro" / "id_ed25519"));
  // Kept in a local, because the search result points into this list and is used below.
  auto posts = peer.server.requests();
  auto registered = std::find_if(posts.begin(), posts.end(), [](const auto& r) {
    return r.method == "POST" && r.path == "/v1/account/ssh-keys";
  });
  // Has to stop the test here: the next line reads through the iterator, which must not be the
  // end.
  ASSERT_NE(registered, posts.end());
  EXPECT_NE(registered->body.find("Ada's laptop"), std::string::npos) << registered->body;
  EXPECT_EQ(*access.hosts, std::vector<std::string>{"dev"});
}

TEST(TerminalAccessTool, ARefusedSessionStopsBeforeSetUp) {
  ToolPeer peer;
  // Replaces the route before the tool runs, so the exchange of the handed-over token is what
  // fails.
  peer.server.route("POST", "/oauth2/token", json(R"({"error":"invalid_grant"})", 400));
  auto access = peer.make();
  peer.run(access);
  EXPECT_EQ(access.status->kind, TerminalAccess::Status::Kind::failed);
  // Only the beginning is fixed; what follows is the reason given for the refusal.
  EXPECT_TRUE(access.status->message.starts_with("the handed-over session was refused: "))
      << access.status->message;
  // Compares the path alone, so neither listing the keys nor registering one may have happened.
  for (const auto& r : peer.server.requests()) EXPECT_NE(r.path, "/v1/account/ssh-keys");
  EXPECT_FALSE(std::filesystem::exists(peer.home / ".quarro" / "id_ed25519"));
}

}  // namespace
}  // namespace quarro::app
