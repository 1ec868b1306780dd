/*
 * Asks for one workstation's details and fills a pairing target from them, keeping the target's
 * defaults for whatever the reply lacks.
 */
#include "workspaces/WorkspaceStreamTarget.hpp"

#include <utility>

#include "workspaces/WorkspaceEndpoints.hpp"

namespace quarro::app {

platform::dispatch::Async<PairingTarget> workspaceStreamTarget(OrchestratorClient client, std::string id,
                                                               std::optional<std::string> region) {
  PairingTarget target;
  target.workstationId = id;
  target.region = std::move(region);
  auto detail = co_await workspace_api::workstation(client, id);
  // Without a node address the caller still gets a target, holding only the id and region, so it
  // must check the address.
  if (!detail || !detail->runtime || !detail->runtime->nodeIp || detail->runtime->nodeIp->empty())
    co_return target;
  std::optional<std::string> resolution = detail->resolution;
  if (detail->streamProfile) {
    target.bitrateKbps = static_cast<int>(detail->streamProfile->bitrateKbps);
    // A stream profile replaces the workstation's own resolution, even when the profile has none.
    resolution = detail->streamProfile->resolution;
  }
  const auto& runtime = *detail->runtime;
  target.address = *runtime.nodeIp;
  if (runtime.ports) {
    target.httpPort = static_cast<int>(runtime.ports->http);
    target.httpsPort = static_cast<int>(runtime.ports->https);
  }
  auto [width, height] = PairingTarget::parseResolution(resolution);
  target.width = width;
  target.height = height;
  co_return target;
}

}  // namespace quarro::app
