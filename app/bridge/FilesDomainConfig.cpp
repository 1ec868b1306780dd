// JSON form of a domain's configuration, and the strict base64 it carries the pinned certificate in.
#include "FilesDomainConfig.hpp"

#include <nlohmann/json.hpp>

#include "quarro/platform/foundation/Base64.hpp"

namespace quarro::bridge {

namespace foundation = platform::foundation;

namespace {}  // namespace

// Turns a domain's configuration into JSON text and back, and rewrites the pinned certificate as
// PEM for the TLS client. The certificate is held as raw DER bytes, so it travels as base64 in the
// JSON. Encoding and decoding must use the same six keys, because decoding rejects an object that
// lacks one of them.
std::string FilesDomainConfig::encode() const {
  const nlohmann::json object = {
      {"host", host},
      {"port", port},
      {"displayName", displayName},
      {"pinnedServerCertDER", foundation::base64Encode(pinnedServerCertDER)},
      {"clientCertPEM", clientCertPEM},
      {"clientKeyPEM", clientKeyPEM},
  };
  // The replace handler swaps invalid UTF-8 for the replacement character; the default handler
  // would throw.
  const std::string compact = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // Outside strings the compact form holds no "/", so every one found is inside a string.
  std::string out;
  out.reserve(compact.size() + 64);
  for (char c : compact) {
    // A host of "a/b" is written as "a\/b", which a JSON parser reads back as "a/b".
    if (c == '/') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::optional<FilesDomainConfig> FilesDomainConfig::decode(std::string_view json) {
  // With exceptions turned off, malformed text comes back as a discarded value, which the next
  // line turns into nothing.
  const nlohmann::json object = nlohmann::json::parse(json, nullptr, false);
  if (object.is_discarded() || !object.is_object()) return std::nullopt;
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto host = text("host");
  auto displayName = text("displayName");
  auto pin = text("pinnedServerCertDER");
  auto cert = text("clientCertPEM");
  auto key = text("clientKeyPEM");
  auto port = object.find("port");
  if (!host || !displayName || !pin || !cert || !key || port == object.end()) return std::nullopt;
  // Rejects 443.0 and "443" alike. The range is not narrowed to real ports here; the watcher
  // checks that before it connects.
  if (!port->is_number_integer()) return std::nullopt;
  // The JSON library keeps non-negative integers as unsigned, so a value above INT64_MAX would
  // otherwise turn negative in the signed field.
  if (port->is_number_unsigned() && port->get<std::uint64_t>() > std::uint64_t{INT64_MAX})
    return std::nullopt;
  // Padded standard base64 only: no line breaks, no other characters.
  auto der = foundation::base64Decode(*pin);
  if (!der) return std::nullopt;
  return FilesDomainConfig{*host,        port->get<std::int64_t>(),
                           *displayName, std::vector<std::uint8_t>(der->begin(), der->end()),
                           *cert,        *key};
}

std::string FilesDomainConfig::pinnedServerCertPEM() const {
  const std::string b64 = foundation::base64Encode(pinnedServerCertDER);
  std::string pem = "-----BEGIN CERTIFICATE-----\n";
  // The append stops at the end of the text, so the last line may be shorter: 100 bytes give 136
  // characters, in lines of 64, 64 and 8.
  for (std::size_t i = 0; i < b64.size(); i += 64) pem.append(b64, i, 64).push_back('\n');
  pem += "-----END CERTIFICATE-----\n";
  return pem;
}

}  // namespace quarro::bridge
