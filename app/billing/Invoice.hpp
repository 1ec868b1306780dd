// One invoice of an account or organization.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/JsonValue.hpp"
#include "models/RandomUUID.hpp"

namespace quarro::app {

// Carries one invoice's amount, status and optional links between JSON and the invoice cards,
// which show a dash or leave out the part when an optional value is absent.
struct Invoice {
  std::string id;
  std::optional<std::string> number;
  std::optional<std::int64_t> periodLabel;  // seconds since 1970
  std::int64_t amountDue = 0;
  std::optional<std::string> currency;
  // Same fallback as in the decoder.
  std::string status = "draft";
  std::optional<std::string> summary;
  std::optional<std::string> hostedInvoiceUrl;
  std::optional<std::string> pdfUrl;

  static json::Decoded<Invoice> fromJson(const json::Json& j);
  json::Json toJson() const;
};

}  // namespace quarro::app
