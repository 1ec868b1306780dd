// SHA-256 and cryptographic random bytes.
#pragma once

#include "quarro/client/Bytes.hpp"

namespace quarro::client::crypto {

Bytes sha256(const Bytes& data);
// Empty when n < 1 or the generator fails.
Bytes randomBytes(int n);

}  // namespace quarro::client::crypto
