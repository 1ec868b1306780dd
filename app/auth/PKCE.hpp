// The proof-key pair of an authorization-code sign-in (method S256), and the random bytes behind it and
// behind the sign-in's state value.
#pragma once

#include <cstddef>
#include <string>

#include "quarro/platform/security/Bytes.hpp"
#include "quarro/platform/security/RandomSource.hpp"

namespace quarro::app {

struct PKCE {
  struct Challenge {
    std::string verifier;   // 86 base64url characters
    std::string challenge;  // 43: base64url of the verifier's SHA-256
  };

  static Challenge makeChallenge(
      platform::security::RandomSource& random = platform::security::systemRandom());
  // Without a working random source no sign-in can be safe: a failure ends the program.
  static platform::security::Bytes randomBytes(
      std::size_t count, platform::security::RandomSource& random = platform::security::systemRandom());
};

}  // namespace quarro::app
