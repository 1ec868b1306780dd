// Ed25519 signatures made by the openssl command are accepted; a changed message, a changed or cut
// signature and another key's signature are not; keys of the wrong length are refused.
#include <gtest/gtest.h>

#include "OpenSslTool.hpp"
#include "quarro/platform/security/Ed25519PublicKey.hpp"

namespace quarro::platform::security {
namespace {

using testing::OpenSslTool;

struct SigningKey {
  OpenSslTool& tool;
  std::string name;
  Bytes raw;

  SigningKey(OpenSslTool& t, std::string n) : tool(t), name(std::move(n)) {
    EXPECT_EQ(tool.run({"genpkey", "-algorithm", "ed25519", "-out", name + ".pem"}).exitCode, 0);
    EXPECT_EQ(tool.run({"pkey", "-in", name + ".pem", "-pubout", "-outform", "DER", "-out", name + ".pub"})
                  .exitCode,
              0);
    auto der = tool.readBytes(name + ".pub");
    // The SubjectPublicKeyInfo ends with the raw key.
    raw.assign(der.end() - 32, der.end());
  }
  Bytes sign(const std::string& message) {
    tool.write("message", message);
    EXPECT_EQ(
        tool.run({"pkeyutl", "-sign", "-inkey", name + ".pem", "-rawin", "-in", "message", "-out", "sig"})
            .exitCode,
        0);
    return tool.readBytes("sig");
  }
};

TEST(Ed25519PublicKey, AcceptsOnlyTheSignatureOfTheSameMessageAndKey) {
  OpenSslTool tool;
  SigningKey signer(tool, "signer"), other(tool, "other");
  auto key = Ed25519PublicKey::fromRaw(signer.raw);
  ASSERT_TRUE(key);
  std::string message = "Quarro 0.2.0 for linux";
  auto good = signer.sign(message);
  ASSERT_EQ(good.size(), 64u);
  auto flipped = good;
  flipped[10] ^= 1;
  struct Case {
    const char* what;
    std::string message;
    Bytes signature;
    bool valid;
  };
  for (auto& c : std::vector<Case>{
           {"its own signature", message, good, true},
           {"a changed message", message + " ", good, false},
           {"a changed signature", message, flipped, false},
           {"a cut signature", message, Bytes(good.begin(), good.end() - 1), false},
           {"no signature", message, {}, false},
           {"another key's signature", message, other.sign(message), false},
       })
    EXPECT_EQ(key->verify(asBytes(c.message), c.signature), c.valid) << c.what;
}

TEST(Ed25519PublicKey, RefusesKeysOfTheWrongLength) {
  for (std::size_t n : {0u, 31u, 33u, 64u}) {
    auto key = Ed25519PublicKey::fromRaw(Bytes(n, 7));
    ASSERT_FALSE(key) << n;
    EXPECT_EQ(key.error().code, SecurityErrorCode::invalidKey) << n;
  }
}

}  // namespace
}  // namespace quarro::platform::security
