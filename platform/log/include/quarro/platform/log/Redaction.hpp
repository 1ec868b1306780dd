// Keeps secrets out of log lines: a short non-reversible hint for one secret, and a masker for free text.
#pragma once

#include <string>
#include <string_view>

namespace quarro::platform::log {

// "<redacted:1a2b3c4d>": a keyed hash that is stable within this process (so two lines about the same
// token can be matched) but reveals nothing about the secret; "<empty>" for an empty one.
std::string redact(std::string_view secret);

// The text with the values of known secret fields replaced by redact(): JSON members, query and form
// parameters and "name: value" pairs named like tokens, keys, passwords and secrets, the values of
// "Authorization"-style headers (the scheme word is kept), JSON Web Tokens and PEM private-key blocks.
std::string maskSecrets(std::string_view text);

}  // namespace quarro::platform::log
