// Percent-encoding of values put into orchestrator paths and queries, and the shared path helpers.
#include "orchestrator/PathEncoding.hpp"

namespace quarro::app {
namespace {

bool inPathSegmentSet(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case '-':
    case '.':
    case ':':
    case '=':
    case '@':
    case '_':
    case '~':
      return true;
    default:
      return false;
  }
}

std::string encode(std::string_view value, bool (*keep)(unsigned char)) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (unsigned char c : value) {
    if (keep(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

}  // namespace

std::string segment(std::string_view value) {
  if (value == "." || value == "..") return value == "." ? "%2E" : "%2E%2E";
  return encode(value, inPathSegmentSet);
}

std::string queryValue(std::string_view value) {
  return encode(value,
                [](unsigned char c) { return inPathSegmentSet(c) || c == '/' || c == ';' || c == '?'; });
}

std::string orgQuery(std::optional<std::string_view> orgId) {
  if (!orgId || orgId->empty()) return "";
  return "?org=" + queryValue(*orgId);
}

std::string sessionPath(std::string_view workspaceId, std::optional<std::string_view> machine) {
  if (machine && !machine->empty())
    return "/v1/workspaces/" + segment(workspaceId) + "/machines/" + segment(*machine) + "/session";
  return "/v1/workstations/" + segment(workspaceId) + "/session";
}

}  // namespace quarro::app
