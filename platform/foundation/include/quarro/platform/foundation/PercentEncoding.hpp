// Percent-encoding of URL parts: every byte outside a named set of kept characters becomes "%XX" (upper-case
// hex, one escape per UTF-8 byte).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarro::platform::foundation {

// Letters, digits and "-._~" always stay; a set names what else stays.
struct PercentSet {
  std::string_view extra;

  constexpr bool keeps(unsigned char c) const {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' ||
           (c != 0 && extra.find(static_cast<char>(c)) != std::string_view::npos);
  }

  // Only the unreserved characters: safe as a path segment, a query name or value and a form value alike.
  static constexpr PercentSet unreserved() { return {""}; }
  // A path segment as RFC 3986 writes it: the sub-delimiters, ":" and "@".
  static constexpr PercentSet pathSegment() { return {"!$&'()*+,;=:@"}; }
  // A path segment without ";", which some servers read as the start of parameters.
  static constexpr PercentSet pathSegmentNoSemicolon() { return {"!$&'()*+,=:@"}; }
  // A whole path: the unreserved characters and "/".
  static constexpr PercentSet path() { return {"/"}; }
  // A whole query: the segment characters plus "/" and "?" ("&" and "=" stay, so it is no pair's value).
  static constexpr PercentSet query() { return {"!$&'()*+,;=:@/?"}; }
  // One name or value of a query pair: "&", "=", "+" and "#" are escaped so they cannot split the pair.
  static constexpr PercentSet queryValue() { return {"!$'()*,;:@/?"}; }
  // A host or the label of an otpauth link: the sub-delimiters, ":" and the square brackets.
  static constexpr PercentSet host() { return {"!$&'()*+,;=:[]"}; }
};

std::string percentEncode(std::string_view value, PercentSet set);
// As percentEncode, but "." and ".." become "%2E" / "%2E%2E" so the value cannot name this or the parent
// folder.
std::string percentEncodeSegment(std::string_view value, PercentSet set = PercentSet::unreserved());
// Decodes %XX escapes (and nothing else); nothing on a malformed escape.
std::optional<std::string> percentDecode(std::string_view value);
// Decodes %XX escapes as a lenient server does: a "%" not followed by two hex digits stays as it is.
std::string percentDecodeLoosely(std::string_view value);

// A name or value of an HTML form body: the unreserved characters stay, a blank becomes "+", every other
// byte "%XX".
std::string percentEncodeForm(std::string_view value);
// The inverse: "+" is a blank and %XX a byte; nothing on a malformed escape.
std::optional<std::string> percentDecodeForm(std::string_view value);

}  // namespace quarro::platform::foundation
