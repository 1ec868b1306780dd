// Reads the claims of the sign-in service's ID token. The token arrives from the token endpoint over TLS and
// is trusted as it is: its signature, issuer, audience and expiry are not checked here.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "auth/SignInProvider.hpp"

namespace quarro::app {

struct JWT {
  // The payload's members; an empty object when the token cannot be read.
  static nlohmann::json claims(std::string_view token);
  // Each of these is the claim when it is a text, else empty.
  static std::string subject(std::string_view token);
  static std::string email(std::string_view token);
  static std::string picture(std::string_view token);
  // "name", else "given_name" and "family_name" joined by a space, else the e-mail address before its "@".
  static std::string name(std::string_view token);
  // From the "identities" claim, else from the user name's prefix; e-mail and password otherwise.
  static SignInProvider provider(std::string_view token);
};

}  // namespace quarro::app
