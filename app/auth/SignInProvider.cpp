/*
 * Maps a provider's name to its kind by comparing a lower-cased copy.
 */
#include "auth/SignInProvider.hpp"

#include <algorithm>
#include <cctype>

namespace quarro::app {

SignInProvider SignInProvider::fromProviderName(std::string_view name) {
  std::string lower(name);
  std::ranges::transform(lower, lower.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "google") return google();
  if (lower == "signinwithapple" || lower == "apple") return apple();
  if (lower == "github") return github();
  // The original `name` goes in here, not `lower`, so its letter case survives.
  return other(std::string(name));
}

}  // namespace quarro::app
