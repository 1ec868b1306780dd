// The private bus: a minimal session configuration with no service folders, so nothing is activated.
#include "PrivateBus.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace quarro::platform::keychain::testing {

std::optional<std::string> capture(const std::string& command) {
  FILE* out = ::popen(command.c_str(), "r");
  if (!out) return std::nullopt;
  std::string text;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, out)) text += buffer;
  if (::pclose(out) != 0) return std::nullopt;
  return text;
}

bool PrivateBus::available() {
  return ::access("/usr/bin/dbus-daemon", X_OK) == 0;
}

PrivateBus::PrivateBus(const std::filesystem::path& folder) {
  auto config = folder / "bus.conf";
  std::ofstream(config) << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=)" << folder.string()
                        << R"(</listen>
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

PrivateBus::~PrivateBus() {
  if (pid_ > 0) ::kill(pid_, SIGTERM);
}

}  // namespace quarro::platform::keychain::testing
