// One line of the MCP server's input: the JSON-RPC reader, the method dispatch, the tool arguments and
// the tools themselves, run with an empty home folder (nobody signed in) and the web site pointed at a
// closed local port, so that no call leaves this computer. Every answer must be one line of JSON.
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "FuzzTarget.hpp"
#include "mcp/McpServer.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char home[] = "/tmp/quarro-mcp-fuzz-XXXXXX";
  if (mkdtemp(home) == nullptr) std::abort();
  setenv("HOME", home, 1);
  setenv("QUARRO_WEB", "http://127.0.0.1:9", 1);
  setenv("QUARRO_API", "http://127.0.0.1:9", 1);
  setenv("QUARRO_COGNITO_DOMAIN", "127.0.0.1:9", 1);
  setenv("QUARRO_TELEMETRY", "0", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  const auto ctx = quarro::cli::Context::background().withTimeout(std::chrono::seconds(2));
  const auto answer = quarro::cli::handleMcpMessage(ctx, line);
  if (answer) {
    if (answer->find('\n') != std::string::npos) std::abort();
    if (nlohmann::json::parse(*answer, nullptr, false).is_discarded()) std::abort();
  }
  return 0;
}
