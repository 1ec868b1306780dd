// AES-128-ECB through EVP with padding off, so the output is exactly as long as the input.
#include "quarro/platform/security/AesEcb.hpp"

#include <climits>

#include "OpenSsl.hpp"

namespace quarro::platform::security {

namespace {

std::expected<Bytes, SecurityError> crypt(ByteView input, ByteView key, bool encrypt) {
  if (key.size() != 16)
    return std::unexpected(SecurityError{SecurityErrorCode::invalidInput, "AES-128 needs a 16-byte key"});
  if (input.size() % 16 != 0 || input.size() > INT_MAX - 16) {
    return std::unexpected(SecurityError{SecurityErrorCode::invalidInput,
                                         "AES-ECB input must be a whole number of 16-byte blocks"});
  }
  CipherContextPtr context(EVP_CIPHER_CTX_new());
  if (!context ||
      EVP_CipherInit_ex(context.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0) !=
          1 ||
      EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1) {
    return std::unexpected(openSslFailure(SecurityErrorCode::cipher, "AES-128-ECB set-up failed"));
  }
  // One block more than the input, as the cipher may write up to a block beyond it.
  Bytes output(input.size() + 16);
  int written = 0, last = 0;
  if (EVP_CipherUpdate(context.get(), output.data(), &written, input.data(),
                       static_cast<int>(input.size())) != 1 ||
      EVP_CipherFinal_ex(context.get(), output.data() + written, &last) != 1) {
    return std::unexpected(openSslFailure(SecurityErrorCode::cipher, "AES-128-ECB failed"));
  }
  output.resize(static_cast<std::size_t>(written + last));
  return output;
}

}  // namespace

std::expected<Bytes, SecurityError> aes128EcbEncrypt(ByteView input, ByteView key) {
  return crypt(input, key, true);
}

std::expected<Bytes, SecurityError> aes128EcbDecrypt(ByteView input, ByteView key) {
  return crypt(input, key, false);
}

}  // namespace quarro::platform::security
