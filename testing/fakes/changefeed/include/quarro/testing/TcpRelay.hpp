// TCP relay on 127.0.0.1 in front of a server: counts connections and can cut one after a number of bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace quarro::testing {

class TcpRelay {
 public:
  explicit TcpRelay(std::uint16_t targetPort);
  ~TcpRelay();
  TcpRelay(const TcpRelay&) = delete;
  TcpRelay& operator=(const TcpRelay&) = delete;

  void start();
  void stop();
  std::uint16_t port() const;
  // Drops connection `index` (0-based, in accept order) once it relayed `bytes` from the server.
  void cutAfter(std::size_t index, std::size_t bytes);
  std::size_t connectionsAccepted() const;
  std::size_t maxConcurrent() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarro::testing
