// The WebSocket side of a fake orchestrator region.
#include "quarro/testing/FakeWorkspaceWatch.hpp"

namespace quarro::testing {

// Only the list endpoint is registered here; each workspace needs its own watchWorkspace call. The
// orchestrator is held by reference and must outlive this object.
FakeWorkspaceWatch::FakeWorkspaceWatch(FakeOrchestrator& fake) : fake_(fake) {
  fake_.server().webSocket(listPath, WebSocketScript{});
}

// The segment is inserted as given, so the caller does any escaping.
std::string FakeWorkspaceWatch::workspacePath(const std::string& pathSegment) {
  return "/v1/workstations/" + pathSegment + "/watch";
}

void FakeWorkspaceWatch::watchWorkspace(const std::string& pathSegment) {
  fake_.server().webSocket(workspacePath(pathSegment), WebSocketScript{});
}

void FakeWorkspaceWatch::pushList(const std::string& json) {
  fake_.server().push(listPath, json);
}

void FakeWorkspaceWatch::pushStage(const std::string& pathSegment, const std::string& json) {
  fake_.server().push(workspacePath(pathSegment), json);
}

void FakeWorkspaceWatch::pushBinary(const std::string& path, const std::string& bytes) {
  fake_.server().pushBinary(path, bytes);
}

void FakeWorkspaceWatch::close(const std::string& path, std::uint16_t code) {
  fake_.server().closeWebSockets(path, code);
}

// Picks from everything the server recorded by exact path; the query is held apart and plays no
// part in the match.
std::vector<RecordedRequest> FakeWorkspaceWatch::connections(const std::string& path) const {
  std::vector<RecordedRequest> out;
  for (auto& r : fake_.server().requests())
    if (r.path == path) out.push_back(r);
  return out;
}

// The value is returned still escaped, so a test can check the encoding:
// "a=1&access_token=x%2By&b=2" gives "x%2By". Nullopt means the parameter is absent, while an
// empty value gives an empty string.
std::optional<std::string> FakeWorkspaceWatch::rawToken(const RecordedRequest& request) {
  const std::string key = "access_token=";
  auto at = request.query.find(key);
  if (at == std::string::npos) return std::nullopt;
  auto end = request.query.find('&', at);
  return request.query.substr(at + key.size(),
                              end == std::string::npos ? std::string::npos : end - at - key.size());
}

}  // namespace quarro::testing
