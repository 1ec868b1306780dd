// Why a security call failed; `message` carries the library's own reason where it gave one.
#pragma once

#include <string>

namespace quarro::platform::security {

enum class SecurityErrorCode {
  keyGeneration,       // no key could be made
  invalidKey,          // bytes or text that are not a key of the expected kind and form
  invalidCertificate,  // bytes or text that are not an X.509 certificate, or a certificate we cannot use
  signing,             // making a signature failed
  encoding,            // writing a key or certificate out failed
  invalidInput,        // wrong key length, input not a whole number of blocks, a bound of zero
  cipher,              // the cipher itself failed
  randomSource,        // the system's random source gave no bytes
};

struct SecurityError {
  SecurityErrorCode code;
  std::string message;

  bool operator==(const SecurityError&) const = default;
};

}  // namespace quarro::platform::security
