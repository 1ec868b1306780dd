// Reading a signed-in device.
#include <gtest/gtest.h>

#include "account/DeviceSession.hpp"
#include "models/JsonCodec.hpp"

namespace quarro::app {
namespace {

using json::decode;

TEST(AccountRecords, DeviceDefaults) {
  auto device = decode<DeviceSession>("{}");
  EXPECT_EQ(device->label, "Unknown device");
  EXPECT_FALSE(device->current);
}

}  // namespace
}  // namespace quarro::app
