/*
 * Splits a session URL by hand into scheme, host and port, giving up when no host can be read.
 */
#include "streaming/host/LaunchResult.hpp"

#include "models/HostInteger.hpp"
#include "streaming/host/XMLNode.hpp"

namespace quarro::app {

std::optional<LaunchResult> LaunchResult::fromSessionUrl(std::string_view sessionUrl0) {
  LaunchResult result;
  result.rtspUrl = trimmedHostText(sessionUrl0);
  std::string_view rest = result.rtspUrl;
  if (rest.starts_with("rtspenc://")) {
    result.encrypted = true;
    rest.remove_prefix(10);
  } else if (rest.starts_with("rtsp://")) {
    rest.remove_prefix(7);
  } else {
    return std::nullopt;
  }
  // Without a slash, find gives npos and substr takes the whole rest.
  const std::string_view authority = rest.substr(0, rest.find('/'));
  if (authority.empty()) return std::nullopt;
  const auto colon = authority.rfind(':');
  if (colon == std::string_view::npos) {
    result.rtspHost = std::string(authority);
    return result;
  }
  if (colon == 0) return std::nullopt;
  result.rtspHost = std::string(authority.substr(0, colon));
  auto port = HostInteger::parse(authority.substr(colon + 1));
  if (port && *port >= 0 && *port <= 65535) result.rtspPort = static_cast<int>(*port);
  return result;
}

}  // namespace quarro::app
