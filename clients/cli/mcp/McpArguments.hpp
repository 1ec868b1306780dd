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

}  // namespace quarro::cli
