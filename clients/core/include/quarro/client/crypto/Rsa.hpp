// RSA-SHA256 signatures with PEM keys and certificates.
#pragma once

#include <string>

#include "quarro/client/Bytes.hpp"

namespace quarro::client::crypto {

// SHA-256 signature (PKCS#1 v1.5 for RSA keys); empty on failure.
Bytes rsaSha256Sign(const Bytes& data, const std::string& privateKeyPem);
// True when the signature over data verifies with the certificate's public key.
bool rsaSha256Verify(const Bytes& data, const Bytes& signature, const std::string& certificatePem);
// The bytes of the certificate's own signature value; empty on failure.
Bytes certSignature(const std::string& certificatePem);

}  // namespace quarro::client::crypto
