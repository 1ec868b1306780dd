// One usage event and the short in-memory queue of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace quarro::app {

struct AnalyticsEvent {
  // A bare JSON string or integer.
  using Value = std::variant<std::string, std::int64_t>;
  using Params = std::map<std::string, Value>;

  std::string name;
  Params params;
  std::int64_t atMs = 0;  // milliseconds since 1970-01-01 UTC

  // {"name":...,"params":{...},"at_ms":...}, compact, keys in that order.
  std::string toJson() const;
  // {"events":[...]}, oldest first.
  static std::string batchJson(const std::vector<AnalyticsEvent>& events);

  bool operator==(const AnalyticsEvent&) const = default;
};

// Oldest first; keeps the newest `capacity` events.
struct AnalyticsQueue {
  static constexpr std::size_t capacity = 100;
  std::vector<AnalyticsEvent> events;

  void append(AnalyticsEvent event);
};

}  // namespace quarro::app
