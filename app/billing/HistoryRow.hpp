// One line of the billing history: a prepaid top-up or an invoice, with its status chip.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarro::app {

struct HistoryRow {
  using Date = std::chrono::system_clock::time_point;
  enum class Kind { topUp, invoice };
  enum class Tone { success, warning, error, neutral };
  struct Chip {
    std::string label;
    Tone tone = Tone::neutral;
    bool operator==(const Chip&) const = default;
  };

  std::string id;
  std::optional<Date> at;  // rows without one sort last
  Kind kind = Kind::invoice;
  std::string details;  // facts joined by " · "
  std::string status;   // the invoice's status, "paid" for a top-up
  std::int64_t totalCents = 0;
  std::int64_t amountCents = 0;  // what the row shows
  std::optional<std::string> url;

  // "Top-up" or "Invoice".
  static std::string_view label(Kind kind);
  Chip chip() const;
  bool operator==(const HistoryRow&) const = default;
};

}  // namespace quarro::app
