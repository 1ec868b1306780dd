// Browser and file-manager hand-off: checks the address or folder, then starts xdg-open with it as its only
// argument.
#include "quarro/platform/ui/UrlOpener.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <thread>

#include <spdlog/spdlog.h>
#include <boost/url/parse.hpp>

extern char** environ;

namespace quarro::platform::ui {

namespace {

std::expected<void, OpenUrlError> launchXdgOpen(const std::string& argument) {
  std::string program = "xdg-open";
  std::string arg = argument;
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

}  // namespace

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
  return launchXdgOpen(url);
}

std::expected<void, OpenUrlError> openFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  // Absolute and resolved, so the argument never reads as an option of xdg-open.
  auto resolved = std::filesystem::canonical(folder, ec);
  if (ec || !std::filesystem::is_directory(resolved, ec)) return std::unexpected(OpenUrlError::notFolder);
  return launchXdgOpen(resolved.string());
}

}  // namespace quarro::platform::ui
