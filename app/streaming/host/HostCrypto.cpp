// Pairing's crypto helpers on the platform's security library.
#include "streaming/host/HostCrypto.hpp"

#include "quarro/platform/foundation/Hex.hpp"
#include "quarro/platform/security/AesEcb.hpp"
#include "quarro/platform/security/Sha256.hpp"

namespace quarro::app {

namespace security = platform::security;

// Neither length is checked here; an error from the platform call reaches the caller unchanged, so
// the result must be tested before its bytes are used.
std::expected<HostCrypto::Bytes, security::SecurityError> HostCrypto::cryptECB(ByteView input, ByteView key,
                                                                               Operation operation) {
  return operation == Operation::encrypt ? security::aes128EcbEncrypt(input, key)
                                         : security::aes128EcbDecrypt(input, key);
}

HostCrypto::Bytes HostCrypto::sha256(ByteView data) {
  return security::sha256(data);
}

// Callers must test the optional and not the size, since empty bytes are a good result for empty
// text.
std::optional<HostCrypto::Bytes> HostCrypto::hexDecode(std::string_view text) {
  return platform::foundation::hexDecode(text);
}

std::string HostCrypto::hexEncode(ByteView bytes) {
  return platform::foundation::hexEncode(bytes);
}

}  // namespace quarro::app
