// The WebDAV servers a test can run its client against, each over mutual TLS on a loopback port of its
// own, behind one interface so a test can be parameterised over all of them.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarro/testing/TestIdentity.hpp"

namespace quarro::testing {

enum class DavServerKind { apache, nginx, lighttpd, rclone };

inline constexpr std::array<DavServerKind, 4> kDavServerKinds = {
    DavServerKind::apache, DavServerKind::nginx, DavServerKind::lighttpd, DavServerKind::rclone};

// "apache", "nginx", "lighttpd" or "rclone": usable in test names.
std::string_view davServerName(DavServerKind kind);

class DavServer {
 public:
  virtual ~DavServer() = default;

  virtual DavServerKind kind() const = 0;
  virtual std::expected<void, std::string> start() = 0;
  virtual void stop() = 0;

  // The loopback address it listens on, "127.0.0.1" or "::1".
  virtual std::string address() const = 0;
  virtual std::uint16_t port() const = 0;
  // "https://127.0.0.1:port/" or "https://[::1]:port/": the share's root.
  std::string url() const;
  // The certificate the server presents (the one to pin) and the one client certificate it accepts.
  virtual const TestIdentity& serverIdentity() const = 0;
  virtual const TestIdentity& clientIdentity() const = 0;
  virtual std::filesystem::path documentRoot() const = 0;
  // Writes a file (or folder, with a trailing "/") below the share, behind the server's back, readable
  // and writable by it, with times older than a second.
  virtual void put(const std::string& relativePath, const std::string& content = {}) = 0;
  // One line per request answered so far: "METHOD /path|Range|If-Range|status|body bytes" ("-" for none);
  // none for a server that keeps no such log at once (lighttpd, rclone).
  virtual std::optional<std::vector<std::string>> requestLog() const = 0;
};

struct DavServerOptions {
  std::string address = "127.0.0.1";  // or "::1"
};

// Whether the server and the modules it needs are installed.
bool davServerAvailable(DavServerKind kind);
// Not yet started.
std::unique_ptr<DavServer> makeDavServer(DavServerKind kind, DavServerOptions options = {});

// One "OPTIONS /" on a fresh TLS connection that presents `client` (or no certificate at all) and accepts
// only `pinned` from the server: the reply's status line, or why none came.
std::expected<std::string, std::string> tlsStatusLine(const std::string& address, std::uint16_t port,
                                                      const TestIdentity& pinned, const TestIdentity* client);

}  // namespace quarro::testing
