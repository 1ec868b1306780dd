// The host's control socket: one line in ("signal", "url", "stop"), one line out. The server sits in the
// 0700 runtime folder and answers only peers of its own user.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace quarro::platform::fileprovider {

namespace control {
inline constexpr const char* kSignal = "signal";
inline constexpr const char* kUrl = "url";
inline constexpr const char* kStop = "stop";
inline constexpr const char* kOk = "ok";

// Sends one command and returns the reply line; an error text when nothing answers within `timeout`.
std::expected<std::string, std::string> request(const std::filesystem::path& socket,
                                                const std::string& command,
                                                std::chrono::milliseconds timeout = std::chrono::seconds(5));
}  // namespace control

class ControlServer {
 public:
  using Handler = std::function<std::string(const std::string& command)>;

  ControlServer() = default;
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  // Replaces a stale socket file (the caller holds the domain's lock) and answers on a thread of its own.
  std::expected<void, std::string> start(const std::filesystem::path& socket, Handler handler);
  void stop();

 private:
  void serve();
  void answer(int client);

  Handler handler_;
  std::filesystem::path path_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace quarro::platform::fileprovider
