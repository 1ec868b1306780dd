// AES-128 in GCM, CBC and ECB modes over byte vectors; every failure gives an empty result. Per-datagram
// decryption into a reused buffer lives in AesContext.
#pragma once

#include "quarro/client/Bytes.hpp"
#include "quarro/client/crypto/GcmResult.hpp"

namespace quarro::client::crypto {

// Key 16 bytes, iv 12 bytes, no additional authenticated data, 16-byte tag.
GcmResult aesGcmEncrypt(const Bytes& plaintext, const Bytes& key, const Bytes& iv);
// Empty on wrong sizes, tag mismatch or any library error.
Bytes aesGcmDecrypt(const Bytes& ciphertext, const Bytes& tag, const Bytes& key, const Bytes& iv);

// Key 16, iv 16; PKCS#7 padding.
Bytes aes128CbcEncrypt(const Bytes& plaintext, const Bytes& key, const Bytes& iv);
Bytes aes128CbcDecrypt(const Bytes& ciphertext, const Bytes& key, const Bytes& iv);

// Key 16, data a non-empty multiple of 16 bytes, no padding.
Bytes aesEcbEncrypt(const Bytes& data, const Bytes& key);
Bytes aesEcbDecrypt(const Bytes& data, const Bytes& key);

}  // namespace quarro::client::crypto
