// `quarro open`: serves an application on a machine, tunnels it to a local port and holds the tunnel open.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/Records.hpp"
#include "support/Context.hpp"

namespace quarro::cli {

// One JSON line of the machine's application helper.
struct ServeEvent {
  std::string event;
  std::string id;
  std::string name;
  std::string installing;
  std::string download;
  std::int64_t port = 0;
  bool ready = false;
  bool started = false;
  std::int64_t code = 0;
  std::string error;
};

struct OpenArgs {
  std::string application;
  std::string workspace;
  std::string machine;
  int localPort = 0;
  bool noBrowser = false;
  bool install = false;
};

Result<OpenArgs> parseOpenArgs(const std::vector<std::string>& args);
// A helper line as an event; nullopt for a line that is not one.
std::optional<ServeEvent> parseServeEvent(const std::string& line);
// The event as the JSON line the app reads: all ten keys, in order.
std::string serveEventLine(const ServeEvent& e);
std::string openLine(const ServeEvent& final, int localPort);
Result<std::string> machineForOpen(const std::vector<MachineView>& machines, const std::string& machineArg,
                                   const std::string& application, const Workstation& ws);
// The remote command that asks the helper to serve the application.
std::string serveCommand(const std::string& application, bool install);
// The first port from first to first + 19 that can be listened on at 127.0.0.1.
Result<int> pickLocalPort(int first);

}  // namespace quarro::cli
