// PKCS #1 reading and writing of RSA keys through OpenSSL's encoders and decoders.
#pragma once

#include <openssl/evp.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "OpenSsl.hpp"

namespace quarro::platform::security {

// Decodes a PKCS #1 ("type-specific") RSA key in `format` ("DER" or "PEM"); `selection` says private or
// public. DER must be used up completely.
std::expected<std::shared_ptr<const detail::KeyHandle>, SecurityError> decodeRsaKey(ByteView data,
                                                                                    const char* format,
                                                                                    int selection);
std::expected<Bytes, SecurityError> encodeRsaKey(const EVP_PKEY* key, const char* format, int selection);

}  // namespace quarro::platform::security
