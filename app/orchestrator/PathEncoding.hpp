// Percent-encoding of values put into orchestrator paths and queries, and the organization query.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarro::app {

// One path segment: letters, digits and ! $ & ' ( ) * + , - . : = @ _ ~ stay, everything else is
// "%XX" per UTF-8 byte. A value of "." or ".." is written with its dots escaped too, so no value
// can step to another resource.
std::string segment(std::string_view value);
// A query value: the segment set plus "/", ";" and "?".
std::string queryValue(std::string_view value);
// "?org=" and the encoded id, or nothing when there is no organization.
std::string orgQuery(std::optional<std::string_view> orgId);

}  // namespace quarro::app
