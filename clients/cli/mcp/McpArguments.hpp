// Lenient-by-name, strict-by-type reading of the JSON objects the MCP server receives.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quarro::cli {

// The member of that name: an exact match first, else one equal under case folding; null when absent.
const nlohmann::json* findMember(const nlohmann::json& object, const std::string& key);
// A string member: absent or null gives "", another type gives nullopt.
std::optional<std::string> decodeString(const nlohmann::json& object, const std::string& key);

// The JSON text of a member of an object's text, exactly as sent less white space outside strings; the
// same member choice as findMember. nullopt when the text is not an object or lacks the member.
std::optional<std::string> rawMember(std::string_view objectText, const std::string& key);

// How deep arrays and objects may nest in one request.
inline constexpr std::size_t maxRequestNesting = 512;

// One request line as a JSON value, discarded when it is not valid JSON or nests deeper than
// maxRequestNesting. Strings with invalid UTF-8 or unpaired surrogates read with U+FFFD in their place and
// numbers beyond the range of a double read as the largest one, so that a member nobody reads cannot
// make a whole request unreadable.
nlohmann::json parseRequest(std::string_view text);

}  // namespace quarro::cli
