// A D-Bus session bus of the test's own, in a temporary folder, that starts no services by itself: a minimal
// configuration with no service folders, so nothing is activated.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace quarro::testing {

// Runs a shell command; answers its standard output when it exits with 0.
inline std::optional<std::string> capture(const std::string& command) {
  FILE* out = ::popen(command.c_str(), "r");
  if (!out) return std::nullopt;
  std::string text;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, out)) text += buffer;
  if (::pclose(out) != 0) return std::nullopt;
  return text;
}

class PrivateBus {
 public:
  // Starts dbus-daemon with sockets under `folder`; check started() before use.
  explicit PrivateBus(const std::filesystem::path& folder) {
    auto config = folder / "bus.conf";
    std::ofstream(config)
        << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=)"
        << folder.string() << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    auto out =
        capture("dbus-daemon --config-file='" + config.string() + "' --fork --print-address=1 --print-pid=1");
    if (!out) return;
    auto newline = out->find('\n');
    if (newline == std::string::npos) return;
    address_ = out->substr(0, newline);
    pid_ = std::atoi(out->c_str() + newline + 1);
  }
  ~PrivateBus() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  static bool available() { return ::access("/usr/bin/dbus-daemon", X_OK) == 0; }
  bool started() const { return pid_ > 0; }
  const std::string& address() const { return address_; }

 private:
  std::string address_;
  int pid_ = -1;
};

}  // namespace quarro::testing
