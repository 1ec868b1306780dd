// The app's side of the file-provider manager: registers domains, starts and stops their hosts, lists them
// (restarting hosts that do not answer), signals a domain's working set and tells where its folder is.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "quarro/platform/fileprovider/Domain.hpp"
#include "quarro/platform/fileprovider/DomainLayout.hpp"

namespace quarro::platform::fileprovider {

struct DomainServiceError {
  enum class Kind { fuseUnavailable, hostFailed, notRegistered, storage };
  Kind kind;
  std::string message;
};

class DomainService {
 public:
  struct Settings {
    std::filesystem::path hostExecutable;  // quarro-files-host beside the running executable by default
    DomainRoots roots;
    std::vector<std::string> hostArguments;  // added to every host's command line
    std::chrono::milliseconds startTimeout{20'000};
    std::chrono::milliseconds stopTimeout{10'000};
  };
  static Settings defaultSettings();

  explicit DomainService(Settings settings) : settings_(std::move(settings)) {}

  // Writes the registry entry (0600) and starts the domain's host, which mounts the folder. A running host
  // of the same domain is stopped first, so a new display name takes effect.
  std::expected<void, DomainServiceError> addDomain(const Domain& domain);
  // Stops the host (unmounting), then deletes the registry entry and the domain's cache and state. Files
  // kept after a failed upload stay.
  std::expected<void, DomainServiceError> removeDomain(const std::string& identifier);
  // Every registered domain; a registered host that does not answer is started again.
  std::vector<Domain> getDomains();
  std::expected<void, DomainServiceError> signalWorkingSet(const std::string& identifier);
  // The folder the file manager shows for the domain's root.
  std::expected<std::filesystem::path, DomainServiceError> userVisibleUrl(const std::string& identifier);

  // Whether this computer can mount: /dev/fuse opens and fusermount3 is installed.
  static std::expected<void, std::string> fuseAvailable();

 private:
  std::expected<void, DomainServiceError> startHost(const Domain& domain);
  bool waitUntilStopped(const DomainLayout& layout);

  Settings settings_;
};

}  // namespace quarro::platform::fileprovider
