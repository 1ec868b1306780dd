// The WebSocket addresses of the workspace watches on one orchestrator region.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarro::app {

struct WorkstationsWatchEndpoint {
  WorkstationsWatchEndpoint() = delete;

  // "https://" becomes "wss://", "http://" becomes "ws://", then "/v1/workstations/watch?access_token=" and
  // the encoded token. None when the result is no URL, or when it would send the token in the clear to a
  // host other than this computer.
  static std::optional<std::string> url(std::string_view baseUrl, std::string_view accessToken);
  // The same for one workspace: "/v1/workstations/", the id as one path segment, "/watch?access_token=".
  static std::optional<std::string> url(std::string_view baseUrl, std::string_view workspaceId,
                                        std::string_view accessToken);
};

}  // namespace quarro::app
