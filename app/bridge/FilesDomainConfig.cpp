// JSON form of a domain's configuration, and the strict base64 it carries the pinned certificate in.
#include "FilesDomainConfig.hpp"

#include <nlohmann/json.hpp>

namespace quarro::bridge {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) |
                            (i + 1 < bytes.size() ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                            (i + 2 < bytes.size() ? std::uint32_t{bytes[i + 2]} : 0);
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=');
    out.push_back(i + 2 < bytes.size() ? kAlphabet[n & 63] : '=');
  }
  return out;
}

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Padded standard base64 only: no line breaks, no other characters.
std::optional<std::vector<std::uint8_t>> unbase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return std::nullopt;
      v[k] = sextet(c);
      if (v[k] < 0) return std::nullopt;
    }
    const std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (pad < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(n));
  }
  return out;
}

}  // namespace

std::string FilesDomainConfig::encode() const {
  const nlohmann::json object = {
      {"host", host},
      {"port", port},
      {"displayName", displayName},
      {"pinnedServerCertDER", base64(pinnedServerCertDer)},
      {"clientCertPEM", clientCertPEM},
      {"clientKeyPEM", clientKeyPEM},
  };
  const std::string compact = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // Outside strings the compact form holds no "/", so every one found is inside a string.
  std::string out;
  out.reserve(compact.size() + 64);
  for (char c : compact) {
    if (c == '/') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::optional<FilesDomainConfig> FilesDomainConfig::decode(std::string_view json) {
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
  if (!port->is_number_integer()) return std::nullopt;
  if (port->is_number_unsigned() && port->get<std::uint64_t>() > std::uint64_t{INT64_MAX})
    return std::nullopt;
  auto der = unbase64(*pin);
  if (!der) return std::nullopt;
  return FilesDomainConfig{*host, port->get<std::int64_t>(), *displayName, std::move(*der), *cert, *key};
}

std::string FilesDomainConfig::pinnedServerCertPEM() const {
  const std::string b64 = base64(pinnedServerCertDer);
  std::string pem = "-----BEGIN CERTIFICATE-----\n";
  for (std::size_t i = 0; i < b64.size(); i += 64) pem.append(b64, i, 64).push_back('\n');
  pem += "-----END CERTIFICATE-----\n";
  return pem;
}

}  // namespace quarro::bridge
