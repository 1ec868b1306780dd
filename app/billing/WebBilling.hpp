// Links to the billing pages of the web site: an organization's billing, its card form and the page that
// confirms a payment the bank held back.
#pragma once

#include <optional>
#include <string>

namespace quarro::app {

struct WebBilling {
  // The web site's root without a trailing slash; the setting QUARRO_WEB overrides it.
  static std::string siteRoot();
  // base + "/o/" + id + "/billing" (+ "/card"), else base + "/dashboard/billing".
  static std::string url(const std::optional<std::string>& orgId, bool cardForm, const std::string& base);
  // base + "/o/" + id + "/billing/confirm/" + intent, else url(orgId, false, base).
  static std::string confirm(const std::optional<std::string>& orgId, const std::string& paymentIntent,
                             const std::string& base);
  // The id as one path segment: a slash and everything not allowed in a path is percent-encoded.
  static std::string segment(const std::string& text);
};

}  // namespace quarro::app
