#include "workspaces/WorkspaceWebLinks.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "billing/WebBilling.hpp"
#include "orchestrator/PathEncoding.hpp"

namespace quarro::app {

WorkspaceWebLinks::WorkspaceWebLinks(Services services) : services_(std::move(services)) {}

std::optional<std::string> WorkspaceWebLinks::checkoutUrl(const std::string& id) const {
  // The id is one path segment, so no id can lead the browser to another page of the site.
  std::string text = services_.webBaseUrl + "/dashboard/checkout/" + segment(id);
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return std::nullopt;
  boost::urls::url url(*parsed);
  url.remove_query();
  url.params().append({"return", "app"});
  return std::string(url.buffer());
}

void WorkspaceWebLinks::openCheckout(const std::string& id) const {
  if (auto url = checkoutUrl(id)) services_.openUrl(*url);
}

void WorkspaceWebLinks::openBilling(const std::optional<std::string>& orgId) const {
  services_.openUrl(WebBilling::url(orgId, false, services_.webBaseUrl));
}

}  // namespace quarro::app
