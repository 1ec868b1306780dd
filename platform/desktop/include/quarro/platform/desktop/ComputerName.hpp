// This computer's name as people know it: the pretty host name the system settings show ("Ann's
// laptop"), else the network host name. Used to label what the computer registers with the service.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quarro::platform::desktop {

// Where the name comes from, in the order asked; each source gives nothing when it has no answer.
struct ComputerNameSources {
  // `hostnamectl --pretty`.
  std::function<std::optional<std::string>()> hostnamectl;
  // PRETTY_HOSTNAME of this file.
  std::filesystem::path machineInfo = "/etc/machine-info";
  // gethostname().
  std::function<std::optional<std::string>()> hostName;

  static ComputerNameSources system();
};

// Trimmed of white space; empty when no source has a name. Starts a short-lived process, so call it off
// the main thread.
std::string computerName(const ComputerNameSources& sources = ComputerNameSources::system());

// The value of PRETTY_HOSTNAME in machine-info text (an environment-style file, possibly quoted).
std::optional<std::string> prettyHostNameOf(std::string_view machineInfo);

}  // namespace quarro::platform::desktop
