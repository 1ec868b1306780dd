// Small pieces the features' endpoints share: requests, error values and answer decoding.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "models/JsonCodec.hpp"

#include "orchestrator/ClientError.hpp"
#include "orchestrator/OrchestratorClient.hpp"
#include "orchestrator/PathEncoding.hpp"

namespace quarro::app {

struct OrchestratorClient::Request {
  std::string method = "GET";
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;  // after the identity headers
  std::optional<json::Json> body;
  std::chrono::milliseconds timeout{60'000};
};

}  // namespace quarro::app

namespace quarro::app::client_support {

inline std::unexpected<ClientError> fail(OrchestratorError e) {
  return std::unexpected(ClientError(std::move(e)));
}
inline std::unexpected<ClientError> badStatus(int status) {
  return fail(OrchestratorError::badStatus(status));
}
inline std::unexpected<ClientError> unauthorized() {
  return fail(OrchestratorError::unauthorized());
}

// Header lists and JSON objects are made outside the coroutines: g++ 12 cannot compile braced
// lists of string literals inside one, and mishandles explicit temporaries there.
using HeaderList = std::vector<std::pair<std::string, std::string>>;
inline HeaderList acceptJson() {
  return {{"Accept", "application/json"}};
}
inline HeaderList contentTypeJson() {
  return {{"Content-Type", "application/json"}};
}
inline HeaderList contentTypeThenAccept() {
  return {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
}

inline void addMembers(json::Json&) {}
template <class V, class... Rest>
void addMembers(json::Json& object, const char* key, V&& value, Rest&&... rest) {
  object[key] = std::forward<V>(value);
  addMembers(object, std::forward<Rest>(rest)...);
}
// {"key": value, ...}
template <class... KeyValues>
json::Json object(KeyValues&&... keyValues) {
  json::Json out = json::Json::object();
  addMembers(out, std::forward<KeyValues>(keyValues)...);
  return out;
}

inline constexpr std::chrono::milliseconds kDefaultTimeout{60'000};

// g++ 12 destroys an explicitly built temporary inside a co_await expression twice; requests are
// therefore made by this plain function, whose result is safe to pass.
inline OrchestratorClient::Request makeRequest(std::string method, std::string path, HeaderList headers = {},
                                               std::optional<json::Json> body = std::nullopt,
                                               std::chrono::milliseconds timeout = kDefaultTimeout) {
  return {std::move(method), std::move(path), std::move(headers), std::move(body), timeout};
}

// GET with "Accept".
inline OrchestratorClient::Request reading(std::string path) {
  return makeRequest("GET", std::move(path), acceptJson());
}
// "Accept", then "Content-Type" when there is a body.
inline OrchestratorClient::Request acceptingJson(std::string method, std::string path,
                                                 std::optional<json::Json> body = std::nullopt,
                                                 std::chrono::milliseconds timeout = kDefaultTimeout) {
  HeaderList headers = acceptJson();
  if (body) headers.emplace_back("Content-Type", "application/json");
  return makeRequest(std::move(method), std::move(path), std::move(headers), std::move(body), timeout);
}

// A wait that ended by throwing: a cancelled task, or a failure of the transport.
inline platform::net::NetError thrown(const boost::system::system_error& e) {
  bool cancelled = e.code() == boost::asio::error::operation_aborted;
  return {cancelled ? platform::net::NetErrorCode::cancelled : platform::net::NetErrorCode::connectionLost,
          e.code().message()};
}

inline bool success(int status) {
  return status >= 200 && status <= 299;
}

// Reads a successful answer as T; a mismatch is the decoder's error, unchanged.
template <class T>
std::expected<T, ClientError> decoded(std::string_view body) {
  auto d = json::decode<T>(body);
  if (!d) return std::unexpected(ClientError(std::move(d.error())));
  return std::move(*d);
}

// The body of an answer read as T, or its failure.
template <class T>
std::expected<T, ClientError> decodedFrom(std::expected<std::string, ClientError> body) {
  if (!body) return std::unexpected(std::move(body.error()));
  return decoded<T>(*body);
}

// Only whether it succeeded.
inline std::expected<void, ClientError> dropped(const std::expected<std::string, ClientError>& body) {
  if (!body) return std::unexpected(body.error());
  return {};
}

}  // namespace quarro::app::client_support
