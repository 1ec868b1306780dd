// Reading and writing of Invoice as JSON.
#include "billing/Invoice.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

namespace {
// One field table serves both reading and writing of an invoice, so the two directions cannot
// drift apart in their keys.
auto invoiceFields() {
  using json::optional;
  using I = Invoice;
  // An invoice without an id gets a random one, because the cards use it to identify rows;
  // decoding the same JSON again gives a different id. A missing amount reads as 0 and a missing
  // status as "draft".
  return std::tuple{json::defaultedBy<I, std::string>("id", &I::id, newRandomUuid),
                    optional("number", &I::number),
                    optional("period_label", &I::periodLabel),
                    json::defaulted("amount_due", &I::amountDue, std::int64_t{0}),
                    optional("currency", &I::currency),
                    json::defaulted("status", &I::status, "draft"),
                    optional("summary", &I::summary),
                    optional("hosted_invoice_url", &I::hostedInvoiceUrl),
                    optional("pdf_url", &I::pdfUrl)};
}
}  // namespace

json::Decoded<Invoice> Invoice::fromJson(const json::Json& j) {
  return json::decodeRecord<Invoice>(j, invoiceFields());
}
json::Json Invoice::toJson() const {
  return json::encodeRecord(*this, invoiceFields());
}

}  // namespace quarro::app
