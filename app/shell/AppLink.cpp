#include "shell/AppLink.hpp"

#include <boost/url/parse.hpp>
#include "quarro/platform/foundation/NotificationCenter.hpp"
#include "quarro/platform/webauth/WebAuthenticator.hpp"

#include "workspaces/WorkspaceScreen.hpp"

namespace quarro::app {

AppLink classifyAppLink(std::string_view url) {
  // A full URI: a checkout return with a fragment still acts (only scheme and host count there).
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed || parsed->scheme() != "app.quarro" || !parsed->has_authority()) return AppLink::none;
  if (parsed->has_userinfo() || parsed->has_port()) return AppLink::none;
  auto host = parsed->encoded_host();
  if (host == "checkout") return AppLink::checkoutReturned;
  if (host == "oauth" && parsed->encoded_path() == "/callback" && !parsed->has_fragment())
    return AppLink::signInCallback;
  return AppLink::none;
}

AppLink routeAppLink(std::string_view url, platform::webauth::WebAuthenticator& signIn) {
  auto kind = classifyAppLink(url);
  if (kind == AppLink::signInCallback) signIn.handleCallbackUrl(url);
  // The pages that show what a payment changes read it again.
  if (kind == AppLink::checkoutReturned)
    platform::foundation::NotificationCenter::defaultCenter().post(WorkspaceScreen::checkoutReturned);
  return kind;
}

}  // namespace quarro::app
