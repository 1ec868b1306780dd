// The process-wide HTTP session the orchestrator requests go through, as a function a test can replace.
#include "orchestrator/UrlSession.hpp"

#include "quarro/platform/dispatch/MainExecutor.hpp"

namespace quarro::app {

UrlSession urlSession(platform::net::HttpClient& client) {
  return [&client](platform::net::HttpRequest request) { return client.send(std::move(request)); };
}

UrlSession sharedUrlSession() {
  static platform::net::HttpClient client(platform::dispatch::MainExecutor::shared().executor());
  return urlSession(client);
}

}  // namespace quarro::app
