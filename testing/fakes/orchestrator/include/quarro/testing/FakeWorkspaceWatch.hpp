// The WebSocket side of a fake orchestrator region: the workspace-list watch and the watch of each
// workspace a test names, with whole lists, stage messages, binary frames and closes pushed by the test.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quarro/testing/FakeOrchestrator.hpp"

namespace quarro::testing {

class FakeWorkspaceWatch {
 public:
  static constexpr const char* listPath = "/v1/workstations/watch";

  // Installs the list watch on `fake`, which must outlive this object.
  explicit FakeWorkspaceWatch(FakeOrchestrator& fake);

  // Accepts the watch of one workspace at "/v1/workstations/<segment>/watch".
  void watchWorkspace(const std::string& pathSegment);
  static std::string workspacePath(const std::string& pathSegment);

  // To every open list watch.
  void pushList(const std::string& json);
  // To every open watch of that workspace.
  void pushStage(const std::string& pathSegment, const std::string& json);
  void pushBinary(const std::string& path, const std::string& bytes);
  void close(const std::string& path, std::uint16_t code);

  // Upgrade requests that reached a watch path, in order.
  std::vector<RecordedRequest> connections(const std::string& path) const;
  // The access token of a recorded connection's query, as sent (still encoded).
  static std::optional<std::string> rawToken(const RecordedRequest& request);

 private:
  FakeOrchestrator& fake_;
};

}  // namespace quarro::testing
