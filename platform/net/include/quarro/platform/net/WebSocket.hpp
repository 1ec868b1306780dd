// WebSocket client (ws and wss) carrying text frames.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "quarro/platform/net/Http.hpp"

namespace quarro::platform::net {

class WebSocketTask {
 public:
  ~WebSocketTask();
  WebSocketTask(const WebSocketTask&) = delete;
  WebSocketTask& operator=(const WebSocketTask&) = delete;

  // Opens a connection to a ws:// or wss:// URL with extra handshake headers; the time-out covers
  // connecting and the handshake. (No defaulted options argument: g++ 12 mis-moves an aggregate
  // temporary that lives across a co_await, so callers pass a named HttpClientOptions.)
  static boost::asio::awaitable<std::expected<std::unique_ptr<WebSocketTask>, NetError>> connect(
      boost::asio::any_io_executor executor, std::string url, HeaderList headers,
      std::chrono::milliseconds timeout = std::chrono::seconds(30));
  static boost::asio::awaitable<std::expected<std::unique_ptr<WebSocketTask>, NetError>> connect(
      boost::asio::any_io_executor executor, std::string url, HeaderList headers,
      std::chrono::milliseconds timeout, HttpClientOptions options);

  // Next text frame; NetErrorCode::closed once the peer closed.
  boost::asio::awaitable<std::expected<std::string, NetError>> receive();
  boost::asio::awaitable<std::expected<void, NetError>> send(std::string text);
  // Sends a close frame with the code and waits briefly for the peer's.
  boost::asio::awaitable<void> close(std::uint16_t code = 1000);

 private:
  struct Impl;
  explicit WebSocketTask(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarro::platform::net
