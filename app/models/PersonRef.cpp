// A person as other organization and billing records refer to one.
#include "models/PersonRef.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

// An empty text counts as missing, but one made only of spaces does not and is returned as it is.
std::string PersonRef::displayName() const {
  if (!name.empty()) return name;
  if (!email.empty()) return email;
  return "Someone";
}

// Leading spaces are skipped first: "  Jane Doe" starts at 2, the next space is at 6, and the four
// characters between give "Jane". A text without a later space, such as an e-mail address, is
// returned whole from its start.
std::string PersonRef::firstName() const {
  std::string shown = displayName();
  auto start = shown.find_first_not_of(' ');
  if (start == std::string::npos) return shown;
  auto end = shown.find(' ', start);
  return shown.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

namespace {
auto personRefFields() {
  using json::defaulted;
  return std::tuple{defaulted("sub", &PersonRef::sub, ""), defaulted("name", &PersonRef::name, ""),
                    defaulted("email", &PersonRef::email, "")};
}
}  // namespace

json::Decoded<PersonRef> PersonRef::fromJson(const json::Json& j) {
  return json::decodeRecord<PersonRef>(j, personRefFields());
}
json::Json PersonRef::toJson() const {
  return json::encodeRecord(*this, personRefFields());
}

}  // namespace quarro::app
