// Apache with mod_dav over mutual TLS on a loopback port, in a temporary ServerRoot of its own.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quarro/testing/TestIdentity.hpp"

namespace quarro::testing {

class ApacheDavServer {
 public:
  struct Options {
    int keepAliveTimeoutSeconds = 5;
    // Presented in place of a certificate made for the run (a paired host's own, say); its key as PEM.
    std::optional<TestIdentity> serverIdentity;
  };

  // Whether apache2 and the modules it needs are installed.
  static bool available();

  ApacheDavServer();
  explicit ApacheDavServer(Options options);
  ~ApacheDavServer();
  ApacheDavServer(const ApacheDavServer&) = delete;
  ApacheDavServer& operator=(const ApacheDavServer&) = delete;

  std::expected<void, std::string> start();
  void stop();

  std::uint16_t port() const { return port_; }
  const TestIdentity& serverIdentity() const { return server_; }
  const TestIdentity& clientIdentity() const { return client_; }  // the one client Apache accepts
  std::filesystem::path documentRoot() const { return root_ / "share"; }
  // Writes a file (or folder, with a trailing "/") below the share, readable and writable by the server.
  void put(const std::string& relativePath, const std::string& content = {});
  // Accepts these client certificates (PEM) from now on, besides clientIdentity(); Apache reloads them
  // gracefully, so requests under way finish.
  std::expected<void, std::string> trustClients(const std::vector<std::string>& certPems);
  // One line per request answered so far: "METHOD /path|Range|If-Range|status|body bytes" ("-" for none).
  std::vector<std::string> accessLog() const;

 private:
  Options options_;
  std::filesystem::path root_;
  TestIdentity server_;
  TestIdentity client_;
  std::uint16_t port_ = 0;
  int pid_ = -1;
};

}  // namespace quarro::testing
