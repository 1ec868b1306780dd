// One invoice of an account or organization.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/JsonCodec.hpp"
#include "models/RandomUUID.hpp"

namespace quarro::app {

struct Invoice {
  std::string id;
  std::optional<std::string> number;
  std::optional<std::int64_t> periodLabel;  // seconds since 1970
  std::int64_t amountDue = 0;
  std::optional<std::string> currency;
  std::string status = "draft";
  std::optional<std::string> summary;
  std::optional<std::string> hostedInvoiceUrl;
  std::optional<std::string> pdfUrl;

  static auto fields() {
    using json::optional;
    using I = Invoice;
    return std::tuple{json::defaultedBy<I, std::string>("id", &I::id, newRandomUUID),
                      optional("number", &I::number),
                      optional("period_label", &I::periodLabel),
                      json::defaulted("amount_due", &I::amountDue, std::int64_t{0}),
                      optional("currency", &I::currency),
                      json::defaulted("status", &I::status, "draft"),
                      optional("summary", &I::summary),
                      optional("hosted_invoice_url", &I::hostedInvoiceUrl),
                      optional("pdf_url", &I::pdfUrl)};
  }
};

}  // namespace quarro::app
