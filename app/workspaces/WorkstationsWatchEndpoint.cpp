// The WebSocket addresses of the workspace watches. The token rides in the query (the orchestrator reads it
// there), so a plain ws:// address is only allowed to this computer.
#include "workspaces/WorkstationsWatchEndpoint.hpp"

#include <boost/url/parse.hpp>
#include "quarro/platform/net/Http.hpp"

#include "orchestrator/PathEncoding.hpp"

namespace quarro::app {
namespace {

std::optional<std::string> form(std::string_view baseUrl, const std::string& path, std::string_view token) {
  std::string base(baseUrl);
  if (base.starts_with("https://"))
    base = "wss://" + base.substr(8);
  else if (base.starts_with("http://"))
    base = "ws://" + base.substr(7);
  // "&", "=" and "+" are encoded too, so no token can end the parameter early or change its value.
  std::string text = base + path + platform::net::percentEncodeQueryComponent(token);
  auto parsed = boost::urls::parse_absolute_uri(text);
  if (!parsed) return std::nullopt;
  auto scheme = parsed->scheme();
  if (scheme == "wss") return text;
  if (scheme != "ws") return std::nullopt;
  auto host = parsed->encoded_host();
  if (host == "127.0.0.1" || host == "localhost" || host == "[::1]") return text;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> WorkstationsWatchEndpoint::url(std::string_view baseUrl,
                                                          std::string_view accessToken) {
  return form(baseUrl, "/v1/workstations/watch?access_token=", accessToken);
}

std::optional<std::string> WorkstationsWatchEndpoint::url(std::string_view baseUrl,
                                                          std::string_view workspaceId,
                                                          std::string_view accessToken) {
  return form(baseUrl, "/v1/workstations/" + segment(workspaceId) + "/watch?access_token=", accessToken);
}

}  // namespace quarro::app
