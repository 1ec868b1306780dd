// The signed-in user's tokens as the keychain keeps them: one compact JSON object.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quarro::app {

struct TokenBundle {
  std::string access;   // the bearer token
  std::string refresh;  // may be empty
  std::string id;       // the ID token, source of the claims
  std::chrono::system_clock::time_point expiresAt;
  std::string subject;

  // {"access","refresh","id","expiresAt","subject"}; expiresAt in seconds since 2001-01-01 00:00:00 UTC.
  // Nothing when a token cannot be written as JSON text.
  std::optional<std::string> toJson() const;
  // All five keys with their types are required; other keys are ignored.
  static std::optional<TokenBundle> fromJson(std::string_view text);

  bool operator==(const TokenBundle&) const = default;
};

}  // namespace quarro::app
