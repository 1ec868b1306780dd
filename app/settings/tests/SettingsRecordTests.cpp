// Reading an SSH key of the account.
#include <gtest/gtest.h>

#include "models/JsonCodec.hpp"
#include "settings/SSHKey.hpp"

namespace quarro::app {
namespace {

using json::decode;

TEST(SettingsRecords, SSHKeyDefaults) {
  auto key = decode<SSHKey>(R"({"id":"k"})");
  EXPECT_EQ(key->id, "k");
  EXPECT_EQ(key->label, "");
  EXPECT_FALSE(key->createdAt);
}

}  // namespace
}  // namespace quarro::app
