/*
 * Turns a parsed reply tree into plain values, taking for each name the first matching element
 * anywhere below the root. Only the hostname is required, and an empty one is accepted; other
 * missing facts become an empty optional, an empty string or 0.
 */
#include "streaming/host/ServerInfo.hpp"

#include "models/HostInteger.hpp"

namespace quarro::app {

namespace {
// An absent element gives nothing, so each caller chooses its own fallback.
std::optional<std::int64_t> integerOf(const XMLNode& node, std::string_view name) {
  auto text = node.firstText(name);
  return text ? HostInteger::parse(*text) : std::nullopt;
}
}  // namespace

std::optional<ServerInfo> ServerInfo::fromXML(const XMLNode& root) {
  auto hostname = root.firstText("hostname");
  if (!hostname) return std::nullopt;
  ServerInfo info;
  info.hostname = std::move(*hostname);
  info.appVersion = root.firstText("appversion").value_or("");
  info.gfeVersion = root.firstText("GfeVersion");
  info.pairStatus = integerOf(root, "PairStatus").value_or(0);
  info.httpsPort = integerOf(root, "HttpsPort");
  info.filesPort = integerOf(root, "FilesPort");
  info.state = root.firstText("state");
  info.codecModeSupport = integerOf(root, "ServerCodecModeSupport");
  for (const auto* mode : root.all("DisplayMode")) {
    auto width = integerOf(*mode, "Width");
    auto height = integerOf(*mode, "Height");
    // A mode needs both dimensions to be listed; a missing refresh rate is stored as 0.
    if (!width || !height) continue;
    info.displayModes.push_back({*width, *height, integerOf(*mode, "RefreshRate").value_or(0)});
  }
  return info;
}

}  // namespace quarro::app
