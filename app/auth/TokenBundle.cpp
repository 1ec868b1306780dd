/*
 * Converts the token bundle to and from its stored JSON text, reporting failure as an empty
 * optional. The expiry is moved between the system clock's epoch and the stored one on the way.
 */
#include "auth/TokenBundle.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

namespace quarro::app {
namespace {

// 2001-01-01 00:00:00 UTC, the epoch of the stored expiry.
constexpr std::chrono::seconds kReferenceEpoch{978'307'200};

// One minute past the reference epoch gives 60.0; earlier times come out negative.
double referenceSeconds(std::chrono::system_clock::time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch() - kReferenceEpoch).count();
}

// The fraction below one clock tick is cut off, so an expiry that went through JSON may differ
// slightly from the original and compare unequal.
std::chrono::system_clock::time_point fromReferenceSeconds(double seconds) {
  auto offset =
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(seconds));
  return std::chrono::system_clock::time_point(kReferenceEpoch + offset);
}

}  // namespace

std::optional<std::string> TokenBundle::toJson() const {
  // The ordered variant writes the keys in the order they are set here.
  nlohmann::ordered_json j;
  j["access"] = access;
  j["refresh"] = refresh;
  j["id"] = id;
  j["expiresAt"] = referenceSeconds(expiresAt);
  j["subject"] = subject;
  try {
    return j.dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;  // a token that is not UTF-8
  }
}

std::optional<TokenBundle> TokenBundle::fromJson(std::string_view text) {
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  // The pointers lead into `j` and save a copy; they hold only while `j` lives unchanged, and the
  // return below copies the texts out.
  auto text_of = [&](const char* key) -> const std::string* {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
  };
  auto expires = j.find("expiresAt");
  const auto *access = text_of("access"), *refresh = text_of("refresh"), *id = text_of("id"),
             *subject = text_of("subject");
  if (!access || !refresh || !id || !subject || expires == j.end() || !expires->is_number())
    return std::nullopt;
  double seconds = expires->get<double>();
  if (!std::isfinite(seconds) || std::abs(seconds) > 1e11) return std::nullopt;
  return TokenBundle{*access, *refresh, *id, fromReferenceSeconds(seconds), *subject};
}

}  // namespace quarro::app
