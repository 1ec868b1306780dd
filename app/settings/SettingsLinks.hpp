// The outside addresses the settings page names: the service's web domain, its hosted MCP endpoint and the
// assistant connector directory's page of this product. Each is a setting of the environment.
#pragma once

#include <string>

namespace quarro::app {

struct SettingsLinks {
  // The host of the web site (QUARRO_WEB), e.g. "quarro.app".
  static std::string webDomain();
  // QUARRO_MCP_URL when it is an https address, else "https://mcp.quarro.app"; never with a path.
  static std::string hostedConnector();
  // The directory's host (QUARRO_ASSISTANT_DIRECTORY, an https root, else "https://claude.ai") followed by
  // "/directory/quarro".
  static std::string directoryUrl();
};

}  // namespace quarro::app
