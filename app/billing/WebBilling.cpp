// Billing page links on the web site's root.
#include "billing/WebBilling.hpp"

#include <cstdlib>

#include <boost/url/parse.hpp>
#include "quarro/platform/foundation/PercentEncoding.hpp"

namespace quarro::app {

namespace {

// An absolute URI needs a scheme and has no fragment, so a base such as "quarro.app" fails here.
bool validUrl(const std::string& text) {
  return boost::urls::parse_absolute_uri(text).has_value();
}

}  // namespace

std::string WebBilling::siteRoot() {
  const char* set = std::getenv("QUARRO_WEB");
  // Unset and empty both mean the default.
  std::string root = set && *set ? set : "https://quarro.app";
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

std::string WebBilling::segment(const std::string& text) {
  return platform::foundation::percentEncode(text, platform::foundation::PercentSet::pathSegment());
}

std::string WebBilling::url(const std::optional<std::string>& orgId, bool cardForm, const std::string& base) {
  if (orgId && !orgId->empty()) {
    std::string text = base + "/o/" + segment(*orgId) + "/billing" + (cardForm ? "/card" : "");
    if (validUrl(text)) return text;
  }
  // This link is not checked, so a base that failed above still comes back inside it.
  return base + "/dashboard/billing";
}

std::string WebBilling::confirm(const std::optional<std::string>& orgId, const std::string& paymentIntent,
                                const std::string& base) {
  if (orgId && !orgId->empty() && !paymentIntent.empty()) {
    std::string text = base + "/o/" + segment(*orgId) + "/billing/confirm/" + segment(paymentIntent);
    if (validUrl(text)) return text;
  }
  // url() tests the organization again, so a missing payment intent still leads to that
  // organization's billing page.
  return url(orgId, false, base);
}

}  // namespace quarro::app
