// A person as other organization and billing records refer to one.
#include "models/PersonRef.hpp"

namespace quarro::app {

std::string PersonRef::displayName() const {
  if (!name.empty()) return name;
  if (!email.empty()) return email;
  return "Someone";
}

std::string PersonRef::firstName() const {
  std::string shown = displayName();
  auto start = shown.find_first_not_of(' ');
  if (start == std::string::npos) return shown;
  auto end = shown.find(' ', start);
  return shown.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace quarro::app
