// Every fake the app talks to, on loopback with demo data, so the real app can be clicked through: the
// orchestrator with one organization (Ada owns it) holding a running workspace with machines, a job,
// installed applications and saved versions, and a paused one; the size and application catalogues; Ada's
// signed-in devices, SSH key and job e-mail setting; the sign-in service that signs Ada in, with her profile
// photo on a storage server that also takes uploads; the user pool, which learns each access token the
// sign-in issues; and a streaming host that the running workspace and
// its machine point at, whose shared folder Apache serves when asked.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "quarro/testing/ApacheDavServer.hpp"
#include "quarro/testing/FakeHostApi.hpp"
#include "quarro/testing/FakeOrchestrator.hpp"
#include "quarro/testing/FakeSignIn.hpp"
#include "quarro/testing/FakeUserPool.hpp"

namespace quarro::testing {

class DemoServices {
 public:
  // The test CA and the certificates go into `folder`.
  explicit DemoServices(std::filesystem::path folder);
  ~DemoServices();
  DemoServices(const DemoServices&) = delete;
  DemoServices& operator=(const DemoServices&) = delete;

  void start();
  // Serves the running workspace's shared folder, seeded with a few files, from Apache's mod_dav over
  // mutual TLS with the host's certificate, and trusts each client the host pairs with from then on. Where
  // Apache is missing or does not start the host names no files port, and the error says why.
  std::expected<void, std::string> startSharedFolder();
  // The shared folder's server, once started.
  ApacheDavServer* sharedFolder();
  // Lets a client certificate (DER) into the shared folder; the host's pairing calls it for each client.
  void trustClient(const std::string& certificateDer);
  // The variables that point the app and the tool at the fakes, with SSL_CERT_FILE trusting the test CA.
  std::map<std::string, std::string> environment() const;
  // Makes the access tokens the sign-in issued since the last call known to the user pool.
  void learnTokens();
  // Adds paused workspaces of Ada's organization, "Workspace 1" to "Workspace N", listed after the demo ones.
  void addPausedWorkspaces(int count);

  static constexpr const char* userName = "Ada Lovelace";
  static constexpr const char* userEmail = "ada@example.com";
  static constexpr const char* orgName = "Analytical Engines";
  static constexpr const char* runningWorkspace = "Render farm";

  FakeOrchestrator& orchestrator();
  FakeSignIn& signIn();
  FakeHostApi& host();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarro::testing
