// The push-registration endpoints of this device.
#include "shell/PushEndpoints.hpp"

#include <boost/system/system_error.hpp>
#include <boost/url/parse.hpp>

#include "orchestrator/AnalyticsIdentity.hpp"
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

auto unregisterDevice(UrlSession session, std::string baseUrl, std::string accessToken, std::string token)
    -> Async<void> {
  // The URL carries the push token: it is never logged.
  platform::net::HttpRequest request;
  request.method = "DELETE";
  request.url = baseUrl + "/v1/devices?token=" + queryValue(token);
  auto url = boost::urls::parse_absolute_uri(request.url);
  if (!url || url->host().empty()) co_return;
  request.headers.emplace_back("Authorization", "Bearer " + accessToken);
  request.headers.emplace_back("X-Quarro-Client", "desktop");
  AnalyticsIdentity::apply(request);
  try {
    (void)co_await session(std::move(request));
  } catch (const boost::system::system_error&) {
    // Best effort: the answer and any failure are ignored.
  }
}

}  // namespace quarro::app::push_api
