// Which finished jobs the account is e-mailed about.
#include "jobs/JobEmailSetting.hpp"
#include "models/JsonCodec.hpp"

#include <string>

namespace quarro::app {

// Maps the four e-mail settings to their service texts and back, with this switch as the one place
// where the texts are written.
std::string_view JobEmailSetting::rawValue() const noexcept {
  switch (value) {
    case long_:
      return "long";
    case all:
      return "all";
    case failures:
      return "failures";
    case none:
      return "none";
  }
  return "long";
}

std::optional<JobEmailSetting> JobEmailSetting::fromRaw(std::string_view text) noexcept {
  for (auto v : allCases) {
    // Compares with rawValue for each listed case, so a new value must also join allCases or its
    // text won't be read.
    if (JobEmailSetting{v}.rawValue() == text) return JobEmailSetting{v};
  }
  return std::nullopt;
}

json::Decoded<JobEmailSetting> JobEmailSetting::fromJson(const json::Json& j) {
  // Checked first because get_ref throws on a value that isn't a string.
  if (!j.is_string()) return std::unexpected(json::typeMismatch("text"));
  if (auto v = fromRaw(j.get_ref<const std::string&>())) return *v;
  return std::unexpected(DecodeError{"not a job e-mail setting"});
}

json::Json JobEmailSetting::toJson() const {
  return json::Json(std::string(rawValue()));
}

}  // namespace quarro::app
