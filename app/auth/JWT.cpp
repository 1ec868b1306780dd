/*
 * Turns the middle part of a token into a JSON object and picks the user's details out of it. The
 * getters all go through claims(), which answers bad input with an empty object, so they need no
 * failure path of their own: to their callers a missing claim and an unreadable token look the
 * same. Nothing is cached, and each getter call decodes the token again.
 */
#include "auth/JWT.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>
#include "quarro/platform/foundation/Base64.hpp"

namespace quarro::app {
namespace {

std::string textClaim(const nlohmann::json& claims, const char* key) {
  auto it = claims.find(key);
  return it != claims.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool isArrayOfObjects(const nlohmann::json& value) {
  return value.is_array() && std::ranges::all_of(value, [](const auto& e) { return e.is_object(); });
}

std::string lowerCase(std::string text) {
  // std::tolower is undefined for a negative char, so each byte goes in as an unsigned char.
  std::ranges::transform(text, text.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

nlohmann::json JWT::claims(std::string_view token) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // A token that ends in a dot takes one more turn with start == size(), where substr still gives
  // an empty piece instead of throwing.
  while (start <= token.size()) {
    auto dot = token.find('.', start);
    auto piece = token.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (!piece.empty()) pieces.push_back(piece);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (pieces.size() < 2) return nlohmann::json::object();
  std::string payload(pieces[1]);
  // The payload is base64url without padding, so it is put into the standard alphabet and filled
  // up to a multiple of four: 6 characters get two "=".
  std::ranges::replace(payload, '-', '+');
  std::ranges::replace(payload, '_', '/');
  while (payload.size() % 4 != 0) payload.push_back('=');
  auto bytes = platform::foundation::base64Decode(payload);
  if (!bytes) return nlohmann::json::object();
  // With exceptions turned off, bad JSON gives a discarded value, which fails the is_object() test
  // below.
  auto parsed = nlohmann::json::parse(*bytes, nullptr, false);
  return parsed.is_object() ? parsed : nlohmann::json::object();
}

std::string JWT::subject(std::string_view token) {
  return textClaim(claims(token), "sub");
}

std::string JWT::email(std::string_view token) {
  return textClaim(claims(token), "email");
}

std::string JWT::picture(std::string_view token) {
  return textClaim(claims(token), "picture");
}

std::string JWT::name(std::string_view token) {
  auto c = claims(token);
  if (auto full = textClaim(c, "name"); !full.empty()) return full;
  std::string joined;
  for (const char* key : {"given_name", "family_name"}) {
    auto part = textClaim(c, key);
    if (part.empty()) continue;
    if (!joined.empty()) joined += ' ';
    joined += part;
  }
  if (!joined.empty()) return joined;
  auto mail = textClaim(c, "email");
  // Without an "@" find gives npos and the whole text is returned.
  return mail.substr(0, mail.find('@'));
}

SignInProvider JWT::provider(std::string_view token) {
  auto c = claims(token);
  nlohmann::json identities = nlohmann::json::array();
  if (auto it = c.find("identities"); it != c.end()) {
    // The claim may be an array or a text that holds one; in any other form `identities` stays
    // empty and the user name decides.
    if (isArrayOfObjects(*it)) {
      identities = *it;
    } else if (it->is_string()) {
      auto parsed = nlohmann::json::parse(it->get<std::string>(), nullptr, false);
      if (isArrayOfObjects(parsed)) identities = std::move(parsed);
    }
  }
  for (const auto& entry : identities) {
    // The first entry with a text here settles the provider, even when the name is an unfamiliar
    // one.
    if (auto name = entry.find("providerName"); name != entry.end() && name->is_string()) {
      return SignInProvider::fromProviderName(name->get<std::string>());
    }
  }
  std::optional<std::string> user;
  for (const char* key : {"cognito:username", "username"}) {
    if (auto it = c.find(key); it != c.end() && it->is_string()) {
      user = it->get<std::string>();
      break;
    }
  }
  if (!user) return SignInProvider::emailPassword();
  auto lower = lowerCase(*user);
  // The match ignores case and needs the underscore: "Google_123" is Google, while a user who
  // chose the name "google" is not.
  if (lower.starts_with("google_")) return SignInProvider::google();
  if (lower.starts_with("signinwithapple_")) return SignInProvider::apple();
  if (lower.starts_with("github_")) return SignInProvider::github();
  return SignInProvider::emailPassword();
}

}  // namespace quarro::app
