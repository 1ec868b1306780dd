// The "Connect an assistant" card: what an assistant can do with the account, and the two ways to connect
// one, the hosted connector's address and the local MCP server entry, each with its copy button. The page
// owns the copied flags and the copying.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct AssistantCard {
  std::string connectorUrl;  // the hosted MCP endpoint
  std::string directoryUrl;  // this product's page in the connector directory
  bool copiedConnector = false;
  bool copiedAssistantConfig = false;
  std::function<void()> onCopyConnector;
  std::function<void()> onCopyConfig;
  std::function<void(const std::string& url)> openLink;

  // The local server entry, exactly as copied.
  static constexpr const char* localServerEntry =
      R"({ "mcpServers": { "quarro": { "command": "quarro", "args": ["mcp"] } } })";

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }

  // A titled value with its copy button, an optional link beside it and a hint under it.
  static platform::ui::View assistantBlock(std::string title, std::string value, bool copied,
                                           std::string hint,
                                           std::optional<std::pair<std::string, std::string>> link,
                                           std::function<void(const std::string&)> openLink,
                                           std::function<void()> onCopy);
};

}  // namespace quarro::app
