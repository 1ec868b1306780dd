// Only https pages with a host go to a browser: no local files, no scripts, no other handlers.
#include "quarro/platform/webauth/BrowserOpener.hpp"

#include <boost/url/parse.hpp>

namespace quarro::platform::webauth {

bool isOpenableWebPage(std::string_view url) {
  auto parsed = boost::urls::parse_absolute_uri(url);
  return parsed && parsed->scheme_id() == boost::urls::scheme::https && parsed->has_authority() &&
         !parsed->encoded_host().empty();
}

}  // namespace quarro::platform::webauth
