// Reading the application catalogue nested too deep.
#include <gtest/gtest.h>

#include "apps/AppCatalog.hpp"
#include "models/JsonCodec.hpp"
#include "models/tests/RecordTestSupport.hpp"

namespace quarro::app {
namespace {

using json::decode;

using testing_support::nestedUnderA;

TEST(AppRecords, DeepNestingIsRefusedNotACrash) {
  // The catalogue keeps the answer whole; a reply nested this deep used to overflow the stack.
  EXPECT_FALSE(decode<AppCatalog>(nestedUnderA(200'000)));
}

}  // namespace
}  // namespace quarro::app
