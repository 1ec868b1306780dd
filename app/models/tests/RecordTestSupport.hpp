// Helpers of the record-reading tests: a table of texts a record reads or refuses, and deeply nested text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "models/JsonCodec.hpp"

namespace quarro::app::testing_support {

// One JSON text and whether the record reads it.
struct ReadCase {
  const char* name;
  const char* body;
  bool reads;
};

template <class T>
void expectReads(const std::vector<ReadCase>& cases) {
  for (const auto& c : cases) {
    auto r = json::decode<T>(c.body);
    EXPECT_EQ(r.has_value(), c.reads) << c.name << ": " << (r ? "" : r.error().message);
  }
}

// Arrays or objects nested `depth` deep under the key "a" of an object.
inline std::string nestedUnderA(std::size_t depth) {
  return R"({"a":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

}  // namespace quarro::app::testing_support
