// The name hash that keys state files and per-domain folders.
#include <gtest/gtest.h>

#include "quarro/platform/fileprovider/NameHash.hpp"

namespace quarro::platform::fileprovider {
namespace {

TEST(NameHash, MatchesTheKnownValues) {
  EXPECT_EQ(nameHashHex(""), "14650fb0739d0383");
  EXPECT_EQ(nameHashHex("/"), "44bd54d473cd3d44");
  EXPECT_EQ(nameHashHex("/docs"), "3e44306529487ecb");
  EXPECT_NE(nameHashHex("/docs"), nameHashHex("/docs/"));
}

}  // namespace
}  // namespace quarro::platform::fileprovider
