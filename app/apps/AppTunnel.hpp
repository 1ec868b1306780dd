// One web application opened from a machine through the command-line tool, as the machine card shows it,
// and what the caller asks to open.
#pragma once

#include <string>
#include <variant>

namespace quarro::app {

struct WorkstationApp {
  std::string id;  // the application id the tool understands
  std::string name;
  bool operator==(const WorkstationApp&) const = default;
};

struct AppTunnel {
  struct Installing {
    std::string what;
    std::string download;  // the tool's size text; may be empty
    bool operator==(const Installing&) const = default;
  };
  struct Open {
    std::string url;
    std::string address;  // host:port, for display
    bool operator==(const Open&) const = default;
  };
  struct Failed {
    std::string message;
    bool operator==(const Failed&) const = default;
  };
  struct Starting {
    bool operator==(const Starting&) const = default;
  };
  using Phase = std::variant<Installing, Open, Failed, Starting>;

  std::string appId;
  std::string appName;
  Phase phase;

  bool operator==(const AppTunnel&) const = default;
};

}  // namespace quarro::app
