/*
 * Turns usage events into compact JSON, singly or as one batch body, and bounds the queue they
 * wait in. Ordered JSON objects keep the keys in the order they are assigned.
 */
#include "auth/AnalyticsEvent.hpp"

#include <nlohmann/json.hpp>

namespace quarro::app {
namespace {

nlohmann::ordered_json eventJson(const AnalyticsEvent& e) {
  // Starts as an object so that an event without parameters gives {} and not null.
  nlohmann::ordered_json params = nlohmann::ordered_json::object();
  for (const auto& [key, value] : e.params) {
    std::visit([&](const auto& v) { params[key] = v; }, value);
  }
  nlohmann::ordered_json j;
  j["name"] = e.name;
  j["params"] = std::move(params);
  j["at_ms"] = e.atMs;
  return j;
}

std::string dump(const nlohmann::ordered_json& j) {
  // A name or text that is not UTF-8 is sent with replacement characters rather than dropping the batch.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

std::string AnalyticsEvent::toJson() const {
  return dump(eventJson(*this));
}

std::string AnalyticsEvent::batchJson(const std::vector<AnalyticsEvent>& events) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& e : events) list.push_back(eventJson(e));
  nlohmann::ordered_json body;
  body["events"] = std::move(list);
  return dump(body);
}

void AnalyticsQueue::append(AnalyticsEvent event) {
  events.push_back(std::move(event));
  // Drops from the front: with 101 events and a capacity of 100, only the oldest goes.
  if (events.size() > capacity) events.erase(events.begin(), events.end() - capacity);
}

}  // namespace quarro::app
