// The push-registration endpoints of this device.
#include "shell/PushEndpoints.hpp"

#include "orchestrator/ClientSupport.hpp"
#include "orchestrator/Refusals.hpp"

namespace quarro::app::push_api {
namespace {

using namespace client_support;

}  // namespace

auto registerDevice(const OrchestratorClient& client, std::string platform, std::string token)
    -> Async<Done> {
  co_return dropped(co_await client.request(
      makeRequest("POST", "/v1/devices", contentTypeJson(), object("platform", platform, "token", token)),
      refusals::none()));
}

auto unregisterDevice(OrchestratorClient client, std::string token) -> Async<void> {
  // The URL carries the push token: it is never logged.
  (void)co_await client.request(makeRequest("DELETE", "/v1/devices?token=" + queryValue(token)),
                                refusals::none());
}

}  // namespace quarro::app::push_api
