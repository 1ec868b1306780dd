// What the app tells the file-provider extension about one domain: where its WebDAV service is, the name to
// show, the pinned host certificate and the client identity, and that value's JSON form on disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarro::bridge {

struct FilesDomainConfig {
  std::string host;
  std::int64_t port = 0;
  std::string displayName;
  std::vector<std::uint8_t> pinnedServerCertDER;
  std::string clientCertPEM;
  std::string clientKeyPEM;  // PKCS#1 RSA key; the file holding it is owner-only

  bool operator==(const FilesDomainConfig&) const = default;

  // Compact JSON with "/" written as "\/".
  std::string encode() const;
  // Nothing when a key is missing or of the wrong type, the port is not an integer or the base64 is bad.
  static std::optional<FilesDomainConfig> decode(std::string_view json);

  // PEM text of the pinned certificate: 64-character base64 lines, every line ended by a line feed.
  std::string pinnedServerCertPEM() const;
};

}  // namespace quarro::bridge
