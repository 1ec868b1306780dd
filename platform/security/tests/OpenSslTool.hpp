// Test helper: runs the `openssl` command in a folder of the test's own, and writes and reads files there.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quarro/platform/process/Run.hpp"
#include "quarro/platform/security/Bytes.hpp"
#include "quarro/testing/TempDir.hpp"

namespace quarro::platform::security::testing {

class OpenSslTool {
 public:
  struct Result {
    int exitCode = -1;
    std::string output;  // standard output and standard error together
  };

  Result run(std::vector<std::string> arguments) const {
    process::LaunchOptions options{.program = "openssl", .arguments = std::move(arguments)};
    options.workingDirectory = folder_.path();
    auto ran = process::run(options);
    if (!ran) return {-1, ran.error().message};
    return {ran->status.success() ? 0 : (ran->status.number == 0 ? -1 : ran->status.number),
            ran->standardOutput + ran->standardError};
  }

  std::filesystem::path path(const std::string& name) const { return folder_.path() / name; }

  void write(const std::string& name, ByteView bytes) const {
    std::ofstream(path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  void write(const std::string& name, const std::string& text) const { write(name, asBytes(text)); }

  Bytes readBytes(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  std::string readText(const std::string& name) const {
    Bytes bytes = readBytes(name);
    return std::string(bytes.begin(), bytes.end());
  }

 private:
  quarro::testing::TempDir folder_{"quarro-security"};
};

}  // namespace quarro::platform::security::testing
