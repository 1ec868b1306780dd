// A D-Bus session bus of the test's own, in a temporary folder, that starts no services by itself.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quarro::platform::keychain::testing {

class PrivateBus {
 public:
  // Starts dbus-daemon with sockets under `folder`; check started() before use.
  explicit PrivateBus(const std::filesystem::path& folder);
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  static bool available();
  bool started() const { return pid_ > 0; }
  const std::string& address() const { return address_; }

 private:
  std::string address_;
  int pid_ = -1;
};

// Runs a shell command; answers its standard output when it exits with 0.
std::optional<std::string> capture(const std::string& command);

}  // namespace quarro::platform::keychain::testing
