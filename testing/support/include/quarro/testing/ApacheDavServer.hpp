// Apache with mod_dav over mutual TLS on a loopback port, in a temporary ServerRoot of its own.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quarro/testing/DavServer.hpp"
#include "quarro/testing/TestIdentity.hpp"

namespace quarro::testing {

class ApacheDavServer final : public DavServer {
 public:
  struct Options {
    int keepAliveTimeoutSeconds = 5;
    // Presented in place of a certificate made for the run (a paired host's own, say); its key as PEM.
    std::optional<TestIdentity> serverIdentity;
    std::string address = "127.0.0.1";  // or "::1"
  };

  // Whether apache2 and the modules it needs are installed.
  static bool available();

  ApacheDavServer();
  explicit ApacheDavServer(Options options);
  ~ApacheDavServer() override;
  ApacheDavServer(const ApacheDavServer&) = delete;
  ApacheDavServer& operator=(const ApacheDavServer&) = delete;

  DavServerKind kind() const override { return DavServerKind::apache; }
  std::expected<void, std::string> start() override;
  void stop() override;

  std::string address() const override { return options_.address; }
  std::uint16_t port() const override { return port_; }
  const TestIdentity& serverIdentity() const override { return server_; }
  const TestIdentity& clientIdentity() const override { return client_; }  // the one client Apache accepts
  std::filesystem::path documentRoot() const override { return root_ / "share"; }
  // Writes a file (or folder, with a trailing "/") below the share, readable and writable by the server.
  void put(const std::string& relativePath, const std::string& content = {}) override;
  // Accepts these client certificates (PEM) from now on, besides clientIdentity(); Apache reloads them
  // gracefully, so requests under way finish.
  std::expected<void, std::string> trustClients(const std::vector<std::string>& certPems);
  // One line per request answered so far: "METHOD /path|Range|If-Range|status|body bytes" ("-" for none).
  std::vector<std::string> accessLog() const;
  std::optional<std::vector<std::string>> requestLog() const override { return accessLog(); }

 private:
  Options options_;
  std::filesystem::path root_;
  TestIdentity server_;
  TestIdentity client_;
  std::uint16_t port_ = 0;
  int pid_ = -1;
};

}  // namespace quarro::testing
