/*
 * Makes a random verifier and the challenge derived from it, stopping the program when no random
 * bytes can be had.
 */
#include "auth/PKCE.hpp"

#include <cstdlib>

#include "quarro/platform/foundation/Base64.hpp"
#include "quarro/platform/log/Logger.hpp"
#include "quarro/platform/security/Sha256.hpp"

namespace quarro::app {

platform::security::Bytes PKCE::randomBytes(std::size_t count, platform::security::RandomSource& random) {
  auto bytes = random.bytes(count);
  if (!bytes) {
    platform::log::Logger("app.quarro.auth", "pkce").fault("the system's random source failed");
    std::abort();
  }
  return std::move(*bytes);
}

PKCE::Challenge PKCE::makeChallenge(platform::security::RandomSource& random) {
  // 64 bytes give 86 characters without padding: 21 groups of three make 84, the last byte two
  // more.
  auto verifier =
      platform::foundation::base64Encode(randomBytes(64, random), platform::foundation::Base64Style::url);
  // The hash covers the verifier's characters, not the 64 raw bytes, because the service hashes
  // the text it receives.
  auto digest = platform::security::sha256(
      platform::security::ByteView(reinterpret_cast<const std::uint8_t*>(verifier.data()), verifier.size()));
  return Challenge{verifier,
                   platform::foundation::base64Encode(digest, platform::foundation::Base64Style::url)};
}

}  // namespace quarro::app
