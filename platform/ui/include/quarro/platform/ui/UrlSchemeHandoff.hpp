// Hands "app.quarro:" links to the running instance: a second launch (from the desktop's scheme handler)
// sends its link over a local socket owned by the user, and the running app receives it.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace boost::asio {
class io_context;
}

namespace quarro::platform::ui {

class UrlSchemeHandoff {
 public:
  // `socketPath` defaults to $XDG_RUNTIME_DIR/quarro/url-handoff.sock.
  static std::filesystem::path defaultSocketPath();
  static bool isAppLink(const std::string& url);

  // Sends a link to a running instance; false when none listens.
  static bool sendToRunningInstance(const std::string& url,
                                    const std::filesystem::path& socketPath = defaultSocketPath());

  // Listens for links on the main context; only links of our scheme from our own user are delivered.
  static std::expected<std::unique_ptr<UrlSchemeHandoff>, std::string> listen(
      boost::asio::io_context& io, std::function<void(const std::string& url)> onLink,
      const std::filesystem::path& socketPath = defaultSocketPath());
  ~UrlSchemeHandoff();

  // The desktop entry that registers the scheme handler for `executable`.
  static std::string desktopEntry(const std::string& executable);

 private:
  UrlSchemeHandoff() = default;
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace quarro::platform::ui
