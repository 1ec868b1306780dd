// Browser hand-off: checks the address, then starts xdg-open with the address as its only argument.
#include "quarro/platform/ui/UrlOpener.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <thread>

#include <spdlog/spdlog.h>
#include <boost/url/parse.hpp>

extern char** environ;

namespace quarro::platform::ui {

bool isWebAddress(const std::string& url) {
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed) return false;
  std::string scheme(parsed->scheme());
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return (scheme == "http" || scheme == "https") && parsed->has_authority() && !parsed->host().empty();
}

std::expected<void, OpenUrlError> openInBrowser(const std::string& url) {
  if (!isWebAddress(url)) return std::unexpected(OpenUrlError::notWebAddress);
  std::string program = "xdg-open";
  std::string arg = url;
  char* argv[] = {program.data(), arg.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) {
    spdlog::warn("ui: could not start xdg-open");
    return std::unexpected(OpenUrlError::launchFailed);
  }
  // Reap the helper without holding up the main thread.
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  return {};
}

}  // namespace quarro::platform::ui
