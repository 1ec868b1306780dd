// The unpaid-workspace refusal: its record and its parser.
#include "models/WorkspacePayment.hpp"

#include <boost/url/parse.hpp>

#include "models/JsonCodec.hpp"

namespace quarro::app {

using Refusal = WorkspacePayment::Refusal;
using Then = WorkspacePayment::Then;
using Note = WorkspacePayment::Note;
namespace {

bool readText(const json::Json& object, const char* key, std::optional<std::string>& out) {
  const json::Json* v = json::present(object, key);
  if (!v) return true;
  if (!v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}

// The checkout page opens in the browser with the user's session, so only an https link is kept.
std::optional<std::string> checkoutLink(const std::string& text) {
  auto url = boost::urls::parse_absolute_uri(text);
  if (!url || url->scheme() != "https" || url->host().empty()) return std::nullopt;
  return text;
}

}  // namespace

std::optional<Refusal> WorkspacePayment::refusal(int status, std::string_view body) {
  if (status != 402) return std::nullopt;
  json::Json j = json::parse(body);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  std::optional<std::string> message, code, checkout;
  if (!readText(j, "error", message) || !readText(j, "code", code) || !readText(j, "checkout_url", checkout))
    return std::nullopt;
  if (code != "workspace_unpaid") return std::nullopt;
  Refusal out{message.value_or(""), std::nullopt};
  if (checkout) out.checkoutUrl = checkoutLink(*checkout);
  return out;
}

}  // namespace quarro::app
