// The system's file-provider calls the files controller makes: list, add and remove domains, signal a
// domain's working set and find its folder. Blocking; the controller calls them off the main thread.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarro/platform/fileprovider/Domain.hpp"
#include "quarro/platform/fileprovider/DomainService.hpp"

namespace quarro::app {

class FilesDomains {
 public:
  virtual ~FilesDomains() = default;
  // Every registered domain of this application; none when the query fails.
  virtual std::vector<platform::fileprovider::Domain> domains() = 0;
  // True when the system took the domain (also replacing one of the same identifier).
  virtual bool addDomain(const platform::fileprovider::Domain& domain) = 0;
  virtual void removeDomain(const std::string& identifier) = 0;
  // Any thread; failures are ignored.
  virtual void signalWorkingSet(const std::string& identifier) = 0;
  // The folder the file manager shows for the domain's root; none on any failure.
  virtual std::optional<std::filesystem::path> userVisibleUrl(const std::string& identifier) = 0;

  // The file-provider manager of this computer (quarro-files-host beside the executable).
  static std::shared_ptr<FilesDomains> system();
  // A manager with its own settings (host executable, folders), for tests.
  static std::shared_ptr<FilesDomains> over(platform::fileprovider::DomainService::Settings settings);
};

}  // namespace quarro::app
