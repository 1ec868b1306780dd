// What one AES-128-GCM encryption yields; on failure ok is false and both vectors are empty.
#pragma once

#include "quarro/client/Bytes.hpp"

namespace quarro::client::crypto {

struct GcmResult {
  Bytes ciphertext;
  Bytes tag;
  bool ok = false;
};

}  // namespace quarro::client::crypto
