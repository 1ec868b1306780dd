// One request as the fake change-feed server received it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarro::testing {

using FakeHeaders = std::vector<std::pair<std::string, std::string>>;

struct FakeDavRequest {
  std::string method;
  std::string target;
  FakeHeaders headers;  // in the order received
  std::string body;
  std::size_t connection = 0;  // 0-based index of the connection it came on
  std::optional<std::string> header(const std::string& name) const;
};

}  // namespace quarro::testing
