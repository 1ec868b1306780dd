// Runs the real quarro binary in a temporary home against a TLS fake of the orchestrator and sign-in service.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/types.h>

#include <nlohmann/json.hpp>
#include "quarro/testing/FakeHttpServer.hpp"

namespace quarro::cli::testing {

struct ToolResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
  long maxResidentKb = 0;  // the process's peak resident memory
};

struct ToolOptions {
  std::string stdinText;
  std::optional<std::chrono::milliseconds> interruptAfter;  // send SIGINT then
  // Send SIGINT once this holds of what the tool wrote so far (or of anything else the test watches).
  std::function<bool(const ToolResult& soFar)> interruptWhen;
  std::chrono::seconds timeout{30};
  std::optional<std::string> runAsUser;  // for the end-to-end ssh test
  bool holdStdin = false;                // keep standard input open until the process ends
  std::optional<std::string> program;    // another program than the tool, with the tool's environment
};

// A throwaway home directory, the fake service and a bin folder of recording stand-ins.
class ToolEnv {
 public:
  ToolEnv();
  ~ToolEnv();

  quarro::testing::FakeHttpServer& fake() { return *server_; }
  const std::string& home() const { return home_; }
  const std::string& root() const { return root_; }
  const std::string& binDir() const { return bin_; }
  const std::string& caFile() const { return caFile_; }
  std::string apiBase() const;

  // Extra environment for the tool (replaces the defaults of the same name).
  std::map<std::string, std::string> env;

  ToolResult run(const std::vector<std::string>& args, const ToolOptions& options = {});
  // The tool as another user can run it: a copy in this environment's folder (runAsUser runs use it).
  std::string reachableToolPath();

  // Stores credentials whose access token lives for the given time.
  void signIn(std::chrono::seconds validFor = std::chrono::hours(1), const std::string& refresh = "refresh-1",
              const std::string& access = "access-1");
  std::optional<nlohmann::json> credentials() const;
  std::string credentialsPath() const { return home_ + "/.quarro/cli/credentials.json"; }

  // A stand-in program on PATH that records its arguments, one call per line, to <name>.calls.
  void recordingStandIn(const std::string& name);
  std::vector<std::string> calls(const std::string& name) const;

  // Replies of the orchestrator.
  void workspaces(const std::vector<nlohmann::json>& list);
  void runtime(const std::string& id, const nlohmann::json& view);
  void machines(const std::string& id, const std::vector<nlohmann::json>& list);
  std::vector<quarro::testing::RecordedRequest> requests(const std::string& method,
                                                         const std::string& path) const;

 private:
  std::string root_, home_, bin_, caFile_;
  std::unique_ptr<quarro::testing::FakeHttpServer> server_;
};

std::string toolPath();
std::string readText(const std::string& path);
unsigned fileMode(const std::string& path);
std::string idToken(const nlohmann::json& claims);
std::string makeTempDir(const std::string& tag);

// A JSON body with its content type, as the orchestrator answers.
quarro::testing::Reply jsonReply(const nlohmann::json& body, int status = 200);

// Moves the calling thread, and the threads and processes it starts, to a network of their own with only a
// loopback device, so a fixed port the tool must use is free whatever else runs on the machine; back to the
// machine's network at the end. Without the right to make one, everything stays on the machine's network.
class PrivateLoopback {
 public:
  PrivateLoopback();
  ~PrivateLoopback();
  PrivateLoopback(const PrivateLoopback&) = delete;
  PrivateLoopback& operator=(const PrivateLoopback&) = delete;
  bool isPrivate() const { return machineNetwork_ >= 0; }

 private:
  int machineNetwork_ = -1;
};

// A TCP listener on 127.0.0.1 whose thread hands each accepted connection to serve, then closes it; serve
// answers whether to wait for another.
class LoopbackServer {
 public:
  explicit LoopbackServer(std::function<bool(int fd)> serve);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// A throwaway user whose home is the tool's home, and a real sshd for it on 127.0.0.1. Needs root and
// OpenSSH; skips without them.
class LoopbackSshdTest : public ::testing::Test {
 protected:
  explicit LoopbackSshdTest(std::string userPrefix) : userPrefix_(std::move(userPrefix)) {}
  void SetUp() override;
  void TearDown() override;

  static int freePort();
  // An sshd_config in dir for the user, with the host key and authorized_keys there; extra goes before the
  // user line.
  void writeSshdConfig(const std::string& dir, int port, const std::string& extra = "") const;
  // Starts sshd with dir/sshd_config and waits until it listens on the port.
  void startSshd(const std::string& dir, int port);

  ToolEnv env_;
  std::string user_;
  bool created_ = false;
  pid_t sshd_ = -1;

 private:
  std::string userPrefix_;
};

// The names every tool test file uses: `using namespace testing::names;`.
namespace names {
using nlohmann::json;
using quarro::testing::RecordedRequest;
using quarro::testing::Reply;
using testing::jsonReply;
using testing::PrivateLoopback;
using testing::ToolEnv;
using testing::ToolOptions;
using testing::ToolResult;
}  // namespace names

}  // namespace quarro::cli::testing
