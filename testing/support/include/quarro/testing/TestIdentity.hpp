// A self-signed certificate and its private key, made at test time, as PEM and DER.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quarro::testing {

struct TestIdentity {
  enum class Key { rsa2048, ecP256 };

  std::string certPem;
  std::string keyPem;  // RSA keys in PKCS#1 ("RSA PRIVATE KEY"), EC keys in their own form
  std::vector<std::uint8_t> certDer;

  static TestIdentity make(const std::string& commonName, Key key = Key::ecP256);
  // curl's --pinnedpubkey value for the certificate: "sha256//" and the SHA-256 of its public key in base64.
  std::string curlPin() const;
};

}  // namespace quarro::testing
