// The pages of the service's web site that the workspace pages open in the user's browser: a workspace's
// checkout and an organization's billing.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quarro::app {

class WorkspaceWebLinks {
 public:
  struct Services {
    // Opens a page in the user's browser.
    std::function<void(const std::string& url)> openUrl;
    // The service's web site (scheme and host).
    std::string webBaseUrl;
  };

  explicit WorkspaceWebLinks(Services services);

  // The web checkout address of a workspace; none when it is no URL.
  std::optional<std::string> checkoutUrl(const std::string& id) const;
  // Opens the web checkout of a workspace that waits for payment.
  void openCheckout(const std::string& id) const;
  // Opens the billing page of the organization (the account's without one).
  void openBilling(const std::optional<std::string>& orgId) const;

 private:
  Services services_;
};

}  // namespace quarro::app
